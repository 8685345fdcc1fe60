// What the harness's parts share: the deadline clock and two small descriptor helpers.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>

namespace e2e::detail {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline Clock::time_point deadlineAfter(int ms) {
    return Clock::now() + milliseconds(ms);
}

inline void setCloexec(int fd) {
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

inline void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

}  // namespace e2e::detail
