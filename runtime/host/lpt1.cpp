// LPT1 on Linux: a spool file, a device node or a pipe to a print command, with write
// failures mapped onto the printer's run-time errors.
#include "runtime/host/lpt1.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#if __has_include(<linux/lp.h>)
#include <linux/lp.h>
#define HAVE_LINUX_LP 1
#endif

#include "runtime/core/error.h"

extern char** environ;

namespace rt {

namespace {

constexpr int ParallelPortMajor = 6;
// The longest single wait, so that a Ctrl-C is seen soon.
constexpr int PollSliceMs = 50;
// What is kept of a print command's output, and shown of it.
constexpr size_t CapturedBytes = 400;
constexpr size_t ShownBytes = 300;
constexpr int ShownLines = 5;
constexpr int PipeBytes = 4096;
// The free space is read again after this many bytes, so the reserve costs no call per write.
constexpr uint64_t RecheckBytes = uint64_t{4} << 20;
// Blocks kept aside beyond the reserve: a write may start a new block, and the file system
// may need one for itself.
constexpr uint64_t SpareBlocks = 4;
// Once the program is asked to end, how long the printer may take what is left.
constexpr int EndingWaitMs = 1000;
// How long an ended print command has to go after SIGTERM before it is killed.
constexpr int CancelWaitMs = 500;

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

int lpt1OpenError(int err) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
            return PermissionDenied;
        default:
            return DeviceUnavailable;
    }
}

int lpt1WriteError(int err) {
    switch (err) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:  // past the file size limit: as full as a full disk
            return OutOfPaper;
        case EPIPE:
            return DeviceFault;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
        case ETIMEDOUT:
            return DeviceTimeout;
        case EACCES:
        case EPERM:
        case EROFS:
            return PermissionDenied;
        default:
            return DeviceIOError;
    }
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
        if (setting.size() == 1) failBecause(DeviceUnavailable, "no print command after |");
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
        failBecause(PermissionDenied, "a symbolic link, not followed");
    }
    if (fd < 0) failOpen(errno);
    adopt(fd);
}

void Lpt1Sink::openPath(const std::string& path) {
    // A device node is never created: O_CREAT only for a missing path or a regular file.
    struct stat st;
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) failOpen(errno);
        flags |= O_CREAT | O_APPEND;
    } else if (S_ISREG(st.st_mode)) {
        flags |= O_CREAT | O_APPEND;
    } else if (!S_ISCHR(st.st_mode)) {
        failBecause(DeviceUnavailable, "not a file or a character device");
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
        failBecause(DeviceUnavailable, "not a file or a character device");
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
    reapLeftBehind();
    captured_.clear();
    detail_.clear();
    reason_.clear();
    jobCounted_ = false;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) failBecause(DeviceUnavailable, std::strerror(errno));
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(in[0]);
        ::close(in[1]);
        failBecause(DeviceUnavailable, std::strerror(err));
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    // Its input is the job; its output and errors come back here, never to the terminal.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawnattr_init(&attr);
    // The runtime ignores SIGPIPE and SIGXFSZ and may block signals; the command gets the
    // defaults.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    // A group of its own: the interpreter's family is waited for by group, and a print job is
    // not part of it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

    char shell[] = "/bin/sh";
    char dashC[] = "-c";
    std::string cmd = *command_;
    char* argv[] = {shell, dashC, cmd.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, shell, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        failBecause(DeviceUnavailable, std::strerror(rc));
    }
    // A pipe of one page: the report flows at the command's pace, so a command that takes
    // nothing, or stops taking, is found out while the report is printed.
    ::fcntl(in[1], F_SETPIPE_SZ, PipeBytes);
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    child_ = pid;
    fd_ = in[1];
    output_ = out[0];
    parallelPort_ = false;
}

void Lpt1Sink::readOutput() {
    if (output_ < 0) return;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(output_, buf, sizeof buf);
        if (n > 0) {
            size_t room = CapturedBytes - std::min(captured_.size(), CapturedBytes);
            captured_.append(buf, std::min(room, static_cast<size_t>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            ::close(output_);
            output_ = -1;
        }
        return;
    }
}

void Lpt1Sink::checkBreak(unsigned breaksAtStart) {
    if (hooks_.breakCount && hooks_.breakCount() != breaksAtStart) {
        if (child_ > 0) {
            cancelJob();
            detail_ = "The unfinished print job was cancelled: its print command was ended.\r\n";
        }
        throw BreakRequest{};
    }
    if (!endingWaitOver()) return;
    cancelJob();
    detail_ = "Asked to end: the printer took nothing for a second, and the job was cancelled.\r\n";
    raiseError(DeviceTimeout);
}

bool Lpt1Sink::endingWaitOver() {
    if (!hooks_.ending || !hooks_.ending()) return false;
    uint64_t now = nowMs();
    if (endingSince_ == 0) endingSince_ = now;
    return now - endingSince_ >= static_cast<uint64_t>(EndingWaitMs);
}

void Lpt1Sink::cancelJob() {
    if (child_ <= 0) return;
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    pid_t child = child_;
    child_ = -1;
    ::kill(-child, SIGTERM);
    ::kill(-child, SIGCONT);
    bool ended = false;
    for (uint64_t start = nowMs(); !ended;) {
        int status;
        pid_t r = ::waitpid(child, &status, WNOHANG);
        ended = r == child || (r < 0 && errno != EINTR);
        if (ended || nowMs() - start >= static_cast<uint64_t>(CancelWaitMs)) break;
        timespec pause{0, 10'000'000};
        nanosleep(&pause, nullptr);
    }
    if (!ended) {
        ::kill(-child, SIGKILL);
        leftRunning_.push_back(child);
    }
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
}

int Lpt1Sink::unread() const {
    int queued = 0;
    if (fd_ < 0 || ::ioctl(fd_, FIONREAD, &queued) != 0) return 0;
    return queued;
}

void Lpt1Sink::fail(int error) {
    const int err = errno;
    // A command that went away may have said why.
    if (command_) {
        readOutput();
        detail_ = shownLines(captured_);
        jobFailed();
    }
    if (reason_.empty()) {
        if (error == DeviceTimeout)
            reason_ = destination_ + ": took nothing for " + secondsText(timeoutMs_ / 1000) +
                      " (LPT1_TIMEOUT)";
        else if (err == EPIPE && command_)
            reason_ = destination_ + ": the print command stopped reading";
        else
            reason_ = destination_ + ": " + std::strerror(err);
    }
    raiseError(error);
}

void Lpt1Sink::failOpen(int err) {
    failBecause(lpt1OpenError(err), std::strerror(err));
}

void Lpt1Sink::failBecause(int error, std::string reason) {
    reason_ = destination_ + ": " + reason;
    raiseError(error);
}

void Lpt1Sink::jobFailed() {
    if (jobCounted_) return;
    jobCounted_ = true;
    ++failedJobs_;
}

std::string Lpt1Sink::failureDetail() const {
    if (reason_.empty()) return detail_;
    return reason_ + "\r\n" + detail_;
}

int Lpt1Sink::writeError(int err) {
#ifdef HAVE_LINUX_LP
    // A parallel port tells more through its status lines than the driver's errno.
    if (parallelPort_) {
        int status = 0;
        if (::ioctl(fd_, LPGETSTATUS, &status) == 0) {
            if (status & LP_POUTPA) return OutOfPaper;
            if (!(status & LP_PSELECD)) return DeviceTimeout;
            if (!(status & LP_PERRORP)) return DeviceFault;
        }
    }
#endif
    return lpt1WriteError(err);
}

void Lpt1Sink::send(const uint8_t* bytes, size_t n) {
    unsigned breaks = hooks_.breakCount ? hooks_.breakCount() : 0;
    uint64_t lastTaken = nowMs();
    int lastQueued = command_ ? unread() : 0;
    while (n > 0) {
        ssize_t r = ::write(fd_, bytes, n);
        if (r > 0) {
            delivered_ += static_cast<uint64_t>(r);
            bytes += r;
            n -= static_cast<size_t>(r);
            lastTaken = nowMs();
            continue;
        }
        if (r == 0) {
            errno = EIO;
            fail(DeviceIOError);
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) fail(writeError(errno));
        // Full: wait for room, for the user's Ctrl-C, or for the time-out. A print command
        // that takes any byte meanwhile is slow, not dead: the time-out starts again.
        if (command_) {
            int queued = unread();
            if (queued < lastQueued) lastTaken = nowMs();
            lastQueued = queued;
        }
        uint64_t waited = nowMs() - lastTaken;
        if (waited >= static_cast<uint64_t>(timeoutMs_)) fail(DeviceTimeout);
        checkBreak(breaks);
        int slice = static_cast<int>(
            std::min<uint64_t>(PollSliceMs, static_cast<uint64_t>(timeoutMs_) - waited));
        pollfd fds[2] = {{fd_, POLLOUT, 0}, {output_, POLLIN, 0}};
        int ready = ::poll(fds, output_ >= 0 ? 2 : 1, slice);
        if (ready > 0 && output_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP))) readOutput();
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
            if (fd_ < 0) failBecause(DeviceUnavailable, "not open");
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
    for (size_t i = 0; i < n; ++i) {
        if (pageEjects_.completedBy(bytes[i])) {
            ++pages_;
            pageStarted_ = false;
        } else if (bytes[i] != 13 && bytes[i] != 10 && bytes[i] != 12) {
            pageStarted_ = true;
        }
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
    if (n > room) {
        stoppedByReserve_ = true;
        failBecause(OutOfPaper, sizeText(reserve_) + " free-space reserve reached (LPT1_RESERVE)");
    }
    allowance_ = std::min(room - n, RecheckBytes);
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
        if (child_ < 0) startCommand();
        send(bytes + start, i + 1 - start);
        start = i + 1;
        endJob(true);
    }
    if (start < n) {
        if (child_ < 0) startCommand();
        send(bytes + start, n - start);
    }
}

void Lpt1Sink::endJob(bool raiseOnFailure) {
    unsigned breaks = hooks_.breakCount ? hooks_.breakCount() : 0;
    int status = 0;
    bool ended = false;
    // The job's input is ended once the command has taken all of it, so that what it left
    // unread when it ended can be told. Any byte taken starts the time-out again.
    bool drainTimedOut = false;
    int unreadAtEnd = 0;
    if (fd_ >= 0 && child_ > 0) {
        uint64_t lastTaken = nowMs();
        int lastQueued = unread();
        while (lastQueued > 0) {
            readOutput();
            pid_t r = ::waitpid(child_, &status, WNOHANG);
            if (r == child_) {
                ended = true;
                break;
            }
            if (r < 0 && errno != EINTR) break;
            uint64_t waited = nowMs() - lastTaken;
            if (waited >= static_cast<uint64_t>(timeoutMs_)) {
                drainTimedOut = true;
                break;
            }
            if (raiseOnFailure) {
                checkBreak(breaks);
            } else if (endingWaitOver()) {
                cancelJob();
                return;
            }
            pollfd p{output_, POLLIN, 0};
            if (output_ >= 0) {
                ::poll(&p, 1, 10);
            } else {
                timespec pause{0, 10'000'000};
                nanosleep(&pause, nullptr);
            }
            int queued = unread();
            if (queued < lastQueued) lastTaken = nowMs();
            lastQueued = queued;
        }
        if (ended) unreadAtEnd = lastQueued;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (child_ <= 0) return;
    // A command that took nothing for the whole time-out gets no second one to end.
    uint64_t start = nowMs() - (drainTimedOut ? static_cast<uint64_t>(timeoutMs_) : 0);
    for (;;) {
        if (ended) break;
        readOutput();
        pid_t r = ::waitpid(child_, &status, WNOHANG);
        if (r == child_ || (r < 0 && errno != EINTR)) {
            ended = r == child_;
            break;
        }
        uint64_t waited = nowMs() - start;
        if (waited >= static_cast<uint64_t>(timeoutMs_)) break;
        if (raiseOnFailure) {
            checkBreak(breaks);
        } else if (endingWaitOver()) {
            cancelJob();
            return;
        }
        pollfd p{output_, POLLIN, 0};
        int slice = static_cast<int>(
            std::min<uint64_t>(PollSliceMs, static_cast<uint64_t>(timeoutMs_) - waited));
        if (output_ >= 0)
            ::poll(&p, 1, slice);
        else {
            timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    pid_t child = child_;
    child_ = -1;
    readOutput();
    if (output_ >= 0) {
        ::close(output_);
        output_ = -1;
    }
    if (!ended) {
        // Still at work after its input ended: left to finish, and reaped when it has.
        leftRunning_.push_back(child);
        if (raiseOnFailure) {
            // Whether the job printed is not known: not taken as done, but said.
            detail_ = shownLines(captured_);
            jobFailed();
            failBecause(DeviceTimeout, "still running " + secondsText(timeoutMs_ / 1000) +
                                           " after its page eject (LPT1_TIMEOUT)");
        }
        if (hooks_.notice)
            hooks_.notice("\r\nThe print command is still running; it is left to finish.\r\n");
        return;
    }
    bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (failed || unreadAtEnd > 0) jobFailed();
    if ((failed || unreadAtEnd > 0) && raiseOnFailure) {
        detail_ = shownLines(captured_);
        // Ended well but without reading all of the job: the rest is lost, which is a fault too.
        if (!failed) {
            const std::string unread = std::to_string(unreadAtEnd) + " bytes";
            detail_ += "The print command ended without reading " + unread + ".\r\n";
            failBecause(DeviceFault, "exit status 0 with " + unread + " not read");
        }
        failBecause(DeviceFault, WIFEXITED(status)
                                     ? "exit status " + std::to_string(WEXITSTATUS(status))
                                     : "ended by signal " + std::to_string(WTERMSIG(status)));
    }
}

void Lpt1Sink::reapLeftBehind() {
    for (size_t i = 0; i < leftRunning_.size();) {
        int status;
        if (::waitpid(leftRunning_[i], &status, WNOHANG) != 0) {
            leftRunning_.erase(leftRunning_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

void Lpt1Sink::close() {
    if (command_) {
        endJob(false);
        reapLeftBehind();
        command_.reset();
    } else if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    jobEjects_.reset();
    parallelPort_ = false;
}

}  // namespace rt
