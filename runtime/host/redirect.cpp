// Redirected standard input and output. redirect.h's rule is kept so: from a pipe one byte at
// a time; a file is read ahead and given back with lseek.
#include "runtime/host/redirect.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>

#include "runtime/host/terminal.h"

namespace rt::host {

namespace {

bool seekable(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

void openMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() gives the lowest free descriptor: this one, as the ones below are open.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) close(opened);
    }
}

StandardStreams::StandardStreams(bool outputIsTerminal, int inputFd)
    : outTty_(outputIsTerminal), inFd_(inputFd), inSeekable_(seekable(inputFd)) {}

int StandardStreams::readByte() {
    if (inPos_ >= inLen_ && !fill()) return -1;
    return static_cast<uint8_t>(inBuf_[inPos_++]);
}

bool StandardStreams::readLine(std::string& line, size_t maxLength) {
    line.clear();
    bool any = false;
    // One more than kept, so that a carriage return ending a line of maxLength is dropped.
    size_t keep = maxLength + 1;
    for (;;) {
        int b = readByte();
        if (b < 0) break;
        any = true;
        if (b == '\n') break;
        if (line.size() < keep) line.push_back(static_cast<char>(b));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > maxLength) line.resize(maxLength);
    return any;
}

bool StandardStreams::fill() {
    for (;;) {
        ssize_t n = ::read(inFd_, inBuf_, inSeekable_ ? sizeof inBuf_ : 1);
        if (n < 0 && errno == EINTR) {
            // Asked to end by a signal: input that may never come is not waited for; it reads
            // as the end of the input.
            if (endSignal() != 0) return false;
            continue;
        }
        if (n <= 0) return false;
        inPos_ = 0;
        inLen_ = static_cast<size_t>(n);
        return true;
    }
}

void StandardStreams::giveBackInput() {
    if (inLen_ > inPos_ &&
        lseek(inFd_, -static_cast<off_t>(inLen_ - inPos_), SEEK_CUR) != static_cast<off_t>(-1))
        inPos_ = inLen_ = 0;
}

void StandardStreams::write(std::string_view bytes) {
    if (outTty_) {
        writeAll(1, bytes.data(), bytes.size());
        return;
    }
    try {
        out_.append(bytes);
    } catch (const std::bad_alloc&) {
        // No memory to gather in (a report of the want of it): written at once, in order.
        flush();
        writeAll(1, bytes.data(), bytes.size());
        return;
    }
    if (out_.size() >= 1 << 16) flush();
}

void StandardStreams::flush() {
    if (out_.empty()) return;
    writeAll(1, out_.data(), out_.size());
    out_.clear();
}

}  // namespace rt::host
