// LPT1 on Linux: a spool file, a device node or a print command's jobs (print_job.cpp); a
// failure is reported as what happened (PrinterFailure), with a line naming the destination.
#include "runtime/host/lpt1.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "runtime/core/text.h"

#if __has_include(<linux/lp.h>)
#include <linux/lp.h>
#define HAVE_LINUX_LP 1
#endif

namespace rt::host {

namespace {

constexpr int ParallelPortMajor = 6;
// The longest single wait, so that a Ctrl-C is seen soon.
constexpr int PollSliceMs = 50;
// What is shown of a print command's output.
constexpr size_t ShownBytes = 300;
constexpr int ShownLines = 5;
// The free space is read again after this many bytes, so the reserve costs no call per write;
// and sooner near the reserve: what is written between two looks (the write that looks
// included) is at most a sixteenth of the room it saw above the reserve, so that as many
// programs writing to the file system at the same moment keep the reserve too.
constexpr uint64_t RecheckBytes = uint64_t{4} << 20;
constexpr uint64_t RoomShare = 16;
// Blocks kept aside beyond the reserve: a write may start a new block, and the file system
// may need one for itself.
constexpr uint64_t SpareBlocks = 4;
// Once the program is asked to end, how long the printer may take what is left.
constexpr int EndingWaitMs = 1000;

using What = PrinterFailure::What;

uint64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

// A command's output as report lines: control characters shown as '?', a few lines at most.
std::string shownLines(const std::string& output) {
    std::string shown;
    int lines = 0;
    std::string line;
    auto endLine = [&] {
        if (lines < ShownLines) shown += line + "\r\n";
        ++lines;
        line.clear();
    };
    for (size_t i = 0; i < output.size() && i < ShownBytes; ++i) {
        unsigned char c = static_cast<unsigned char>(output[i]);
        if (c == '\n')
            endLine();
        else if (c == '\r')
            continue;
        else
            line += (c < 32 || c == 127) ? '?' : static_cast<char>(c);
    }
    if (!line.empty()) endLine();
    return shown;
}

std::string secondsText(int seconds) {
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

}  // namespace

PrinterFailure openFailure(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            return {What::PermissionDenied};
        default:
            return {What::Unavailable};
    }
}

PrinterFailure writeFailure(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:  // past the file size limit: as full as a full disk
            return {What::NoPaper};
        case EPIPE:
            return {What::Fault};
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case ETIMEDOUT:
            return {What::TimedOut};
        case EACCES:
        case EPERM:
        case EROFS:
            return {What::PermissionDenied};
        default:
            return {What::IOError};
    }
}

std::string sizeText(uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    const char* units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // 1023.96 KB would read 1024.0 KB: that is 1.0 MB.
    while (value >= 1023.95 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %s", value, units[unit]);
    return buf;
}

Lpt1Sink::Lpt1Sink(PrinterSettings settings) : settings_(std::move(settings)) {}

Lpt1Sink::~Lpt1Sink() {
    close();
}

void Lpt1Sink::open() {
    if (isOpen()) return;
    timeoutMs_ = settings_.timeoutSeconds * 1000;
    const std::string& setting = settings_.destination;
    destination_ = setting;
    if (settings_.defaultFile) {
        openDefaultFile();
    } else if (!setting.empty() && setting[0] == '|') {
        if (setting.size() == 1) failBecause({What::Unavailable}, "no print command after |");
        command_ = setting.substr(1);
        startCommand();
    } else {
        openPath(setting);
    }
}

void Lpt1Sink::openDefaultFile() {
    // A link planted where the default file goes (in a shared directory, say) is not followed:
    // the log would go to whatever file it names, with this user's rights.
    int fd;
    do {
        fd = ::open(DefaultPrinterDestination,
                    O_WRONLY | O_NOCTTY | O_CLOEXEC | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK,
                    0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ELOOP) {
        detail_ =
            std::string(DefaultPrinterDestination) + " is a symbolic link; it is not followed.\r\n";
        failBecause({What::PermissionDenied}, "a symbolic link, not followed");
    }
    if (fd < 0) failOpen(errno);
    adopt(fd);
}

void Lpt1Sink::openPath(const std::string& path) {
    // A device node is never created: O_CREAT only for a missing path or a regular file.
    struct stat st;
    // Never waiting in the open itself: for a FIFO's reader, a line's carrier, or a device
    // that takes its time (the type is checked again on what was opened).
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) failOpen(errno);
        flags |= O_CREAT | O_APPEND;
    } else if (S_ISREG(st.st_mode)) {
        flags |= O_CREAT | O_APPEND;
    } else if (!S_ISCHR(st.st_mode)) {
        failBecause({What::Unavailable}, "not a file or a character device");
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) failOpen(errno);
    adopt(fd);
}

void Lpt1Sink::adopt(int fd) {
    // The path may have changed between the look and the open.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
        ::close(fd);
        failBecause({What::Unavailable}, "not a file or a character device");
    }
    parallelPort_ = S_ISCHR(st.st_mode) && major(st.st_rdev) == ParallelPortMajor;
    file_ = S_ISREG(st.st_mode);
    if (file_) {
        const std::optional<uint64_t>& wanted = settings_.reserve;
        struct statvfs fsInfo {};
        if (wanted) {
            reserve_ = *wanted;
        } else if (::fstatvfs(fd, &fsInfo) == 0) {
            const uint64_t size = uint64_t{fsInfo.f_blocks} * fsInfo.f_frsize;
            reserve_ = std::min(DefaultReserveBytes, size / 100 * DefaultReservePercent);
        }
        allowance_ = 0;  // the free space is read before the first write
    }
    // Opened as a device expects; written without blocking, so that a wait can be broken.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = fd;
}

void Lpt1Sink::startCommand() {
    detail_.clear();
    reason_.clear();
    jobCounted_ = false;
    if (int err = job_.start(*command_)) failBecause({What::Unavailable}, std::strerror(err));
    parallelPort_ = false;
}

void Lpt1Sink::checkBreak(unsigned breaksAtStart) {
    if (hooks_.breakCount && hooks_.breakCount() != breaksAtStart) {
        if (job_.running()) {
            job_.cancel();
            detail_ = "The unfinished print job was cancelled: its print command was ended.\r\n";
        }
        throw PrinterFailure{What::Break};
    }
    if (!endingWaitOver()) return;
    job_.cancel();
    // A slow printer that took bytes meanwhile is not said to have taken nothing.
    detail_ = takenSinceMs_ > endingSince_
                  ? "Asked to end: the printer had not taken it all in a second; job "
                    "cancelled.\r\n"
                  : "Asked to end: the printer took nothing for a second, and the job was "
                    "cancelled.\r\n";
    throw PrinterFailure{What::TimedOut};
}

bool Lpt1Sink::endingWaitOver() {
    if (!hooks_.ending || !hooks_.ending()) return false;
    uint64_t now = nowMs();
    if (endingSince_ == 0) endingSince_ = now;
    return now - endingSince_ >= static_cast<uint64_t>(EndingWaitMs);
}

void Lpt1Sink::fail(PrinterFailure failure) {
    const int err = errno;
    // A command that went away may have said why.
    if (command_) {
        job_.readOutput();
        detail_ = shownLines(job_.captured());
        jobFailed();
    }
    if (reason_.empty()) {
        if (failure.what == What::TimedOut)
            reason_ = destination_ + ": took nothing for " + secondsText(timeoutMs_ / 1000) +
                      " (LPT1_TIMEOUT)";
        else if (err == EPIPE && command_)
            reason_ = destination_ + ": the print command stopped reading";
        else
            reason_ = destination_ + ": " + std::strerror(err);
    }
    throw failure;
}

void Lpt1Sink::failOpen(int err) {
    failBecause(openFailure(err), std::strerror(err));
}

void Lpt1Sink::failBecause(PrinterFailure failure, std::string reason) {
    reason_ = destination_ + ": " + reason;
    throw failure;
}

void Lpt1Sink::jobFailed() {
    if (jobCounted_) return;
    jobCounted_ = true;
    ++failedJobs_;
}

std::string Lpt1Sink::failureDetail() const {
    if (reason_.empty()) return detail_;
    // The destination as set, shown as the command's own lines are.
    return controlsShown(reason_) + "\r\n" + detail_;
}

PrinterFailure Lpt1Sink::portWriteFailure(int err) {
#ifdef HAVE_LINUX_LP
    // A parallel port tells more through its status lines than the driver's errno.
    if (parallelPort_) {
        int status = 0;
        if (::ioctl(fd_, LPGETSTATUS, &status) == 0) {
            if (status & LP_POUTPA) return {What::NoPaper};
            if (!(status & LP_PSELECD)) return {What::TimedOut};
            if (!(status & LP_PERRORP)) return {What::Fault};
        }
    }
#endif
    return writeFailure(err);
}

void Lpt1Sink::send(const uint8_t* bytes, size_t n) {
    unsigned breaks = hooks_.breakCount ? hooks_.breakCount() : 0;
    uint64_t lastTaken = nowMs();
    int lastQueued = command_ ? job_.unread() : 0;
    while (n > 0) {
        const int fd = command_ ? job_.input() : fd_;
        ssize_t r = ::write(fd, bytes, n);
        if (r > 0) {
            delivered_ += static_cast<uint64_t>(r);
            bytes += r;
            n -= static_cast<size_t>(r);
            lastTaken = takenSinceMs_ = nowMs();
            continue;
        }
        if (r == 0) {
            errno = EIO;
            fail({What::IOError});
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) fail(portWriteFailure(errno));
        // Full: wait for room, for the user's Ctrl-C, or for the time-out. A print command
        // that takes any byte meanwhile is slow, not dead: the time-out starts again.
        if (command_) {
            int queued = job_.unread();
            if (queued < lastQueued) lastTaken = takenSinceMs_ = nowMs();
            lastQueued = queued;
        }
        uint64_t waited = nowMs() - lastTaken;
        if (waited >= static_cast<uint64_t>(timeoutMs_)) fail({What::TimedOut});
        checkBreak(breaks);
        int slice = static_cast<int>(
            std::min<uint64_t>(PollSliceMs, static_cast<uint64_t>(timeoutMs_) - waited));
        const int output = command_ ? job_.output() : -1;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {output, POLLIN, 0}};
        int ready = ::poll(fds, output >= 0 ? 2 : 1, slice);
        if (ready > 0 && output >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) job_.readOutput();
        // A device that says it has room but takes nothing (no poll support) is not spun on.
        if (ready > 0 && (fds[0].revents & POLLOUT) && !command_) {
            timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
    }
}

void Lpt1Sink::write(const uint8_t* bytes, size_t n) {
    const uint64_t before = delivered_;
    try {
        if (!command_) {
            if (fd_ < 0) failBecause({What::Unavailable}, "not open");
            if (file_)
                writeFile(bytes, n);
            else
                send(bytes, n);
        } else {
            writeJobs(bytes, n);
        }
    } catch (...) {
        // A failing write still took its first bytes.
        count(bytes, static_cast<size_t>(delivered_ - before));
        throw;
    }
    count(bytes, n);
}

void Lpt1Sink::count(const uint8_t* bytes, size_t n) {
    const uint8_t* p = bytes;
    const uint8_t* end = bytes + n;
    while (p < end) {
        if (pageEjects_.midway()) {
            // Inside an eject: byte by byte until it completes or is broken.
            const uint8_t b = *p++;
            if (pageEjects_.completedBy(b)) {
                ++pages_;
                pageStarted_ = false;
            } else if (b != 13 && b != 10 && b != 12) {
                pageStarted_ = true;
            }
            continue;
        }
        // Up to the next form feed nothing can complete an eject: a page starts at the first
        // byte that is not a line end.
        const void* ff = std::memchr(p, 12, static_cast<size_t>(end - p));
        const uint8_t* stop = ff ? static_cast<const uint8_t*>(ff) : end;
        if (!pageStarted_) {
            for (const uint8_t* q = p; q < stop; ++q) {
                if (*q != 13 && *q != 10) {
                    pageStarted_ = true;
                    break;
                }
            }
        }
        if (!ff) return;
        pageEjects_.completedBy(12);
        p = stop + 1;
    }
}

PrintedFigures Lpt1Sink::figures() const {
    PrintedFigures f;
    f.destination = destination_;
    f.file = file_;
    f.bytes = delivered_;
    f.pages = pages_ + (pageStarted_ ? 1 : 0);
    f.failedJobs = failedJobs_;
    f.reserve = reserve_;
    f.stoppedByReserve = stoppedByReserve_;
    return f;
}

void Lpt1Sink::writeFile(const uint8_t* bytes, size_t n) {
    keepReserve(n);
    const uint64_t before = delivered_;
    try {
        send(bytes, n);
    } catch (...) {
        cutBackTorn(bytes, static_cast<size_t>(delivered_ - before));
        throw;
    }
}

void Lpt1Sink::keepReserve(size_t n) {
    if (reserve_ == 0) return;
    if (n <= allowance_) {
        allowance_ -= n;
        return;
    }
    struct statvfs fsInfo {};
    if (::fstatvfs(fd_, &fsInfo) != 0) {
        // Not known: the file system's own limit still holds.
        allowance_ = RecheckBytes;
        return;
    }
    const uint64_t block = fsInfo.f_frsize != 0 ? fsInfo.f_frsize : 4096;
    const uint64_t available = uint64_t{fsInfo.f_bavail} * block;
    const uint64_t kept = reserve_ + SpareBlocks * block;
    const uint64_t room = available > kept ? available - kept : 0;
    if (n > room / RoomShare) {
        stoppedByReserve_ = true;
        failBecause({What::NoPaper},
                    sizeText(reserve_) + " free-space reserve reached (LPT1_RESERVE)");
    }
    allowance_ = std::min(room / RoomShare - n, RecheckBytes);
}

void Lpt1Sink::cutBackTorn(const uint8_t* bytes, size_t taken) {
    size_t kept = taken;
    while (kept > 0 && !(bytes[kept - 1] == 10 && kept >= 2 && bytes[kept - 2] == 13)) --kept;
    if (kept == taken) return;
    // Only the bytes this write added, and only while nobody has written after them.
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    struct stat st {};
    if (end < 0 || ::fstat(fd_, &st) != 0 || st.st_size != end) return;
    if (::ftruncate(fd_, end - static_cast<off_t>(taken - kept)) != 0) return;
    delivered_ -= taken - kept;
}

void Lpt1Sink::writeJobs(const uint8_t* bytes, size_t n) {
    // Each page eject ends a print job; the bytes after it start the next one.
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!jobEjects_.completedBy(bytes[i])) continue;
        if (!job_.running()) startCommand();
        send(bytes + start, i + 1 - start);
        start = i + 1;
        endJob(true);
    }
    if (start < n) {
        if (!job_.running()) startCommand();
        send(bytes + start, n - start);
    }
}

void Lpt1Sink::endJob(bool raiseOnFailure) {
    unsigned breaks = hooks_.breakCount ? hooks_.breakCount() : 0;
    // While the job is waited for at its page eject a Ctrl-C breaks the wait; at the close a
    // request to end cancels it.
    int lastQueued = job_.unread();
    const PrintJob::Outcome outcome = job_.finish(timeoutMs_, [&] {
        if (const int queued = job_.unread(); queued < lastQueued) {
            takenSinceMs_ = nowMs();
            lastQueued = queued;
        }
        if (!raiseOnFailure) return endingWaitOver();
        checkBreak(breaks);
        return false;
    });
    switch (outcome.end) {
        case PrintJob::End::Done:
        case PrintJob::End::Cancelled:
            return;
        case PrintJob::End::StillRunning:
            if (raiseOnFailure) {
                // Whether the job printed is not known: not taken as done, but said.
                detail_ = shownLines(job_.captured());
                jobFailed();
                failBecause({What::TimedOut}, "still running " + secondsText(timeoutMs_ / 1000) +
                                                  " after its page eject (LPT1_TIMEOUT)");
            }
            if (hooks_.notice)
                hooks_.notice("\r\nThe print command is still running; it is left to finish.\r\n");
            return;
        case PrintJob::End::Failed:
        case PrintJob::End::LeftUnread:
            break;
    }
    jobFailed();
    if (!raiseOnFailure) return;
    detail_ = shownLines(job_.captured());
    // Ended well but without reading all of the job: the rest is lost, which is a fault too.
    if (outcome.end == PrintJob::End::LeftUnread) {
        const std::string unread = std::to_string(outcome.unread) + " bytes";
        detail_ += "The print command ended without reading " + unread + ".\r\n";
        failBecause({What::Fault}, "exit status 0 with " + unread + " not read");
    }
    const int status = outcome.status;
    failBecause({What::Fault}, WIFEXITED(status)
                                   ? "exit status " + std::to_string(WEXITSTATUS(status))
                                   : "ended by signal " + std::to_string(WTERMSIG(status)));
}

void Lpt1Sink::close() {
    if (command_) {
        endJob(false);
        job_.reapLeftBehind();
        command_.reset();
    } else if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    jobEjects_.reset();
    parallelPort_ = false;
}

}  // namespace rt::host
