// The input thread when the system has no memory left for it: its own executable, as it
// replaces the allocator. Once armed, every allocation on a thread other than the test's fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "runtime/host/input.h"
#include "runtime/host/terminal.h"
#include "tests/support/failing_allocations.h"

namespace {

using namespace rt;

// Standard input from a pipe while it lives.
class InputFromPipe {
public:
    InputFromPipe() : saved_(dup(0)) {
        if (pipe(fds_) == 0 && saved_ >= 0) ok_ = dup2(fds_[0], 0) == 0;
    }
    ~InputFromPipe() {
        if (saved_ >= 0) dup2(saved_, 0);
        for (int fd : {saved_, fds_[0], fds_[1]})
            if (fd >= 0) close(fd);
    }
    bool ok() const { return ok_; }
    void type(const std::string& bytes) const {
        ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }

private:
    int saved_;
    int fds_[2] = {-1, -1};
    bool ok_ = false;
};

TEST(InputMemory, KeysTypedOnceNoMemoryIsLeftAreTakenAllTheSame) {
    // Started while memory is there, then none for the input thread (other threads took the
    // address space a limit leaves): the keys typed are still decoded and handed on, none
    // dropped. Esc included: it is what ends drawrun's draws.
    InputFromPipe input;
    ASSERT_TRUE(input.ok());
    std::atomic<bool> attention{false};
    host::InputThread thread(attention);
    ASSERT_TRUE(thread.open());
    thread.setEscDelay(10);
    thread.start();
    rt::testsupport::failAllocationsOffThisThread(true);
    input.type("ab\x1b");
    KeyBuffer keys;
    for (int waits = 0; keys.size() < 3 && waits < 50; ++waits) {
        thread.waitForInput(100, host::repaintCount());
        thread.takeKeys(keys);
    }
    rt::testsupport::failAllocationsOffThisThread(false);
    thread.stop();
    EXPECT_FALSE(keys.takeDropped());
    ASSERT_EQ(keys.size(), 3u);
    const std::vector<KeyEvent> taken = keys.takeAll();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken[0].charCode, 'a');
    EXPECT_EQ(taken[1].charCode, 'b');
    EXPECT_EQ(taken[2].charCode, 27);
}

}  // namespace
