// Giving the terminal back while the input thread notes what the terminal answered at start:
// the cursor's style and colour reach every way out whole, or not at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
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

// A continue that comes while the terminal is being given back (from the parent that passes an
// end request on to this program with a continue after it, for a stopped one) must not turn
// its modes on again: the terminal is left as found at every way out. Standard output is a
// pipe of one page, filled so that the keypad's way back is the last write that fits: the
// program then waits in the next write of its giving back, where the continue is sent.
TEST(GivingTheTerminalBack, AContinueMeanwhileTurnsNoModeOnAgain) {
    static constexpr char KeypadOn[] = "\x1b[?1h\x1b=";
    static constexpr char KeypadOff[] = "\x1b[?1l\x1b>";
    for (bool bySignal : {false, true}) {
        SCOPED_TRACE(bySignal ? "ended by a signal" : "the program's own end");
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(fcntl(out[1], F_SETPIPE_SZ, 4096), 4096);
        const pid_t pid = fork();
        if (pid == 0) {
            close(out[0]);
            const int master = posix_openpt(O_RDWR | O_NOCTTY);
            if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) _exit(90);
            const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
            if (terminal < 0 || dup2(terminal, 0) < 0 || dup2(out[1], 1) < 0) _exit(91);
            struct termios found {};
            tcgetattr(0, &found);
            installSignalHandlers();
            setTerminalStrings(KeypadOn, KeypadOff, "", "", "");
            restoreOutputOnExit();
            if (!saveModes() || !enterRaw()) _exit(92);
            keypadOn();
            size_t fill = 4096 - (sizeof KeypadOn - 1) - (sizeof KeypadOff - 1);
            if (bySignal) fill -= sizeof BelowTheScreen - 1;
            const std::string filler(fill, '.');
            writeAll(1, filler.data(), filler.size());
            if (bySignal) raise(SIGTERM);
            restoreTerminal(false);
            struct termios left {};
            tcgetattr(0, &left);
            _exit(left.c_lflag == found.c_lflag ? 0 : 93);
        }
        close(out[1]);
        // The way back written (the pipe full), then the continue.
        int queued = 0;
        while (ioctl(out[0], FIONREAD, &queued) == 0 && queued < 4096) sched_yield();
        ASSERT_EQ(queued, 4096);
        kill(pid, SIGCONT);
        std::string written;
        char buf[4096];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;)
            if (n > 0) written.append(buf, size_t(n));
        close(out[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (bySignal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        const size_t lastOn = written.rfind(KeypadOn), lastOff = written.rfind(KeypadOff);
        ASSERT_NE(lastOff, std::string::npos);
        EXPECT_LT(lastOn, lastOff) << testing::PrintToString(written.substr(4000));
        EXPECT_EQ(written.find(KeypadOn, written.find(KeypadOff)), std::string::npos);
    }
}

}  // namespace
