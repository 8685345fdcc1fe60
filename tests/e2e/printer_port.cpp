// The held printer port: a FIFO as LPT1 that the test reads, or stops reading, at will.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>

#include <cstring>
#include <string>
#include <thread>

#include "tests/e2e/harness_detail.h"
#include "tests/e2e/pty_harness.h"

namespace e2e {

using namespace detail;

// A raw pseudo-terminal plays the printer port: its output starts suspended, so a blocking write
// to path_ waits until release(), and hold() suspends it again. Released bytes queue in the
// terminal until readAvailable() or readUntil() appends them to bytes_, which the two share.
HeldPrinter::HeldPrinter() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    setCloexec(master_);
    setCloexec(slave_);
    path_ = name;
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);  // the bytes pass untranslated, as to a printer port
    tcsetattr(slave_, TCSANOW, &t);
    tcflow(slave_, TCOOFF);  // writes block until release()
}

HeldPrinter::~HeldPrinter() {
    if (slave_ >= 0) {
        // Output is resumed first, so a writer stopped by the hold is let go before the
        // descriptors close.
        tcflow(slave_, TCOON);
        close(slave_);
    }
    if (master_ >= 0) close(master_);
}

void HeldPrinter::release() {
    tcflow(slave_, TCOON);
}

void HeldPrinter::hold() {
    tcflow(slave_, TCOOFF);
}

void HeldPrinter::readAvailable() {
    char buf[8192];
    while (true) {
        pollfd p{master_, POLLIN, 0};
        // The zero timeout makes this a check without waiting, so the loop ends once nothing is
        // queued.
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return;
        bytes_.append(buf, size_t(n));
    }
}

bool HeldPrinter::readUntil(std::string_view suffix, int timeoutMs) {
    auto deadline = deadlineAfter(timeoutMs);
    char buf[8192];
    // The suffix must end everything gathered so far, earlier calls included; an empty one matches
    // at once.
    while (!bytes_.ends_with(suffix)) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{master_, POLLIN, 0};
        // With 500 ms left this waits up to 20, with 7 left up to 7.
        if (poll(&p, 1, int(std::min<long>(left, 20))) > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) bytes_.append(buf, size_t(n));
        }
    }
    return true;
}

}  // namespace e2e
