// The menu's record of what its programs printed. One rule: only a record is written.
#include "runtime/host/menu_tally.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace rt::host {

namespace {

int g_tally = -1;

// A memory file made for the record, not any descriptor that happens to be open.
bool isTally(int fd) {
    return fd > 2 && ::fcntl(fd, F_GET_SEALS) >= 0;
}

}  // namespace

std::string openMenuTally() {
    // Inherited by the interpreter and the programs it starts: no close-on-exec.
    if (g_tally < 0) g_tally = ::memfd_create("menu-printed", MFD_ALLOW_SEALING);
    if (g_tally < 0) return "1";
    // Written by the programs, never grown or shrunk from outside.
    ::fcntl(g_tally, F_ADD_SEALS, F_SEAL_SHRINK);
    return std::to_string(g_tally);
}

std::string readMenuTally() {
    std::string text;
    if (g_tally < 0) return text;
    char buf[4096];
    off_t at = 0;
    for (;;) {
        ssize_t n = ::pread(g_tally, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

void addToMenuTally(std::string_view value, std::string_view line) {
    if (value.empty() || value.size() > 6) return;
    int fd = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return;
        fd = fd * 10 + (c - '0');
    }
    if (!isTally(fd)) return;
    // One write: the record's offset is shared, so the line lands after the ones before it.
    ::lseek(fd, 0, SEEK_END);
    ssize_t n;
    do {
        n = ::write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
}

}  // namespace rt::host
