// The menu's record of what its programs printed (the rule: menu_tally.h).
#include "runtime/host/menu_tally.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>

namespace rt::host {

namespace {

// The token's hexadecimal digits; the record starts with them and a line feed.
constexpr size_t TokenDigits = 32;

int g_tally = -1;
std::string g_token;

std::string drawToken() {
    uint8_t bytes[TokenDigits / 2] = {};
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof bytes) {
        // No random source: the clock and the process still make a token no other value has.
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        uint64_t mix = static_cast<uint64_t>(ts.tv_nsec) ^
                       (static_cast<uint64_t>(ts.tv_sec) << 30) ^
                       (static_cast<uint64_t>(::getpid()) << 48);
        for (uint8_t& b : bytes) {
            mix = mix * 6364136223846793005ull + 1442695040888963407ull;
            b = static_cast<uint8_t>(b ^ (mix >> 56));
        }
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string token;
    for (uint8_t b : bytes) {
        token += Hex[b >> 4];
        token += Hex[b & 15];
    }
    return token;
}

struct Named {
    int fd;
    std::string_view token;
};

// "<descriptor>:<token>", the descriptor above the standard streams.
std::optional<Named> parse(std::string_view value) {
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 6) return std::nullopt;
    if (value[0] == '0') return std::nullopt;
    int fd = 0;
    for (char c : value.substr(0, colon)) {
        if (c < '0' || c > '9') return std::nullopt;
        fd = fd * 10 + (c - '0');
    }
    const std::string_view token = value.substr(colon + 1);
    if (fd <= 2 || token.size() != TokenDigits) return std::nullopt;
    for (char c : token)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return Named{fd, token};
}

// A memory file made for a record (sealable), holding the token at its start.
bool isRecord(const Named& named) {
    if (::fcntl(named.fd, F_GET_SEALS) < 0) return false;
    char start[TokenDigits + 1];
    ssize_t n;
    do {
        n = ::pread(named.fd, start, sizeof start, 0);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof start) && start[TokenDigits] == '\n' &&
           std::string_view(start, TokenDigits) == named.token;
}

bool writeAllAt(int fd, std::string_view bytes, off_t at) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
        at += n;
    }
    return true;
}

}  // namespace

std::string openMenuTally() {
    if (g_tally < 0) {
        // Inherited by the interpreter and the programs it starts: no close-on-exec.
        const int fd = ::memfd_create("menu-printed", MFD_ALLOW_SEALING);
        if (fd < 0) return std::string(NoMenuTally);
        const std::string token = drawToken();
        if (!writeAllAt(fd, token + "\n", 0)) {
            ::close(fd);
            return std::string(NoMenuTally);
        }
        // Written by the programs, never shrunk from outside.
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK);
        g_tally = fd;
        g_token = token;
    }
    return std::to_string(g_tally) + ":" + g_token;
}

std::string readMenuTally() {
    std::string text;
    if (g_tally < 0) return text;
    char buf[4096];
    off_t at = TokenDigits + 1;
    for (;;) {
        ssize_t n = ::pread(g_tally, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

bool namesMenuTally(std::string_view value) {
    if (value == NoMenuTally) return true;
    const std::optional<Named> named = parse(value);
    return named && isRecord(*named);
}

void addToMenuTally(std::string_view value, std::string_view line) {
    const std::optional<Named> named = parse(value);
    if (!named || !isRecord(*named)) return;
    // At the record's end, without moving the offset the descriptor shares with the menu's.
    struct stat st {};
    if (::fstat(named->fd, &st) != 0) return;
    writeAllAt(named->fd, line, st.st_size);
}

}  // namespace rt::host
