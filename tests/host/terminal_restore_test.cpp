// Giving the terminal back while the input thread notes what the terminal answered at start:
// the cursor's style and colour reach every way out whole, or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "runtime/host/terminal.h"
#include "tests/support/temp_dir_support.h"

namespace {

using namespace rt::host;

// Standard output into a file while it lives.
class OutputToFile {
public:
    explicit OutputToFile(const std::string& path)
        : fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)), saved_(dup(1)) {
        if (fd_ >= 0 && saved_ >= 0) dup2(fd_, 1);
    }
    ~OutputToFile() { back(); }
    void back() {
        if (saved_ < 0) return;
        dup2(saved_, 1);
        close(saved_);
        saved_ = -1;
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_, saved_;
};

TEST(GivingTheTerminalBack, AStyleAndColourNotedMeanwhileGoOutWholeOrNotAtAll) {
    // Answers of different lengths, so that one read while the other is written shows as a
    // sequence neither is.
    const char* const styles[] = {"1", "22222"};
    const char* const colours[] = {"#fff", "rgb:aaaa/bbbb/cccc"};
    setTerminalStrings("", "", "", "");
    restoreOutputOnExit();
    rt::testsupport::TempDir dir;
    const std::string path = dir.path() + "/out";
    constexpr int Restores = 20000;
    {
        OutputToFile out(path);
        ASSERT_TRUE(out.ok());
        std::atomic<bool> done{false};
        std::atomic<int> notes{0};
        std::thread input([&] {
            for (int i = 0; !done.load(); ++i) {
                noteCursorStyle(styles[i % 2]);
                noteCursorColour(colours[i % 2]);
                notes.fetch_add(1);
            }
        });
        while (notes.load() == 0) std::this_thread::yield();
        for (int i = 0; i < Restores; ++i) releaseOutput();
        done = true;
        input.join();
    }
    const std::string written = rt::testsupport::readFile(path);
    std::set<std::string> allowed;
    for (const std::string& colour : {std::string(), std::string("\x1b]12;#fff\x07"),
                                      std::string("\x1b]12;rgb:aaaa/bbbb/cccc\x07")})
        for (const char* style : {"1", "22222", "0"})
            allowed.insert(std::string(RestoreStart) + colour + "\x1b[" + style + " q" +
                           RestoreEnd);
    int restores = 0, withReported = 0;
    size_t at = 0;
    while (at < written.size()) {
        const size_t end = written.find(RestoreEnd, at);
        ASSERT_NE(end, std::string::npos) << "cut short: " << written.substr(at, 80);
        const std::string one = written.substr(at, end + sizeof RestoreEnd - 1 - at);
        ASSERT_TRUE(allowed.count(one))
            << "restore " << restores << ": " << testing::PrintToString(one);
        if (one.find("\x1b]12;") != std::string::npos) ++withReported;
        ++restores;
        at = end + sizeof RestoreEnd - 1;
    }
    EXPECT_EQ(restores, Restores);
    // The notes did reach the restores (almost every one: a changing string is left out).
    EXPECT_GT(withReported, 0);
}

}  // namespace
