// LPT1 on Linux: a spool file, a device node or a pipe to a print command, with write
// failures mapped onto the printer's run-time errors.
#include "runtime/host/lpt1.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>

#if __has_include(<linux/lp.h>)
#include <linux/lp.h>
#include <sys/ioctl.h>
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
    if (!setting.empty() && setting[0] == '|') {
        if (setting.size() == 1) raiseError(DeviceUnavailable);
        command_ = setting.substr(1);
        startCommand();
    } else {
        openPath(setting);
    }
}

void Lpt1Sink::openPath(const std::string& path) {
    // A device node is never created: O_CREAT only for a missing path or a regular file.
    struct stat st;
    int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) raiseError(lpt1OpenError(errno));
        flags |= O_CREAT | O_APPEND;
    } else if (S_ISREG(st.st_mode)) {
        flags |= O_CREAT | O_APPEND;
    } else if (!S_ISCHR(st.st_mode)) {
        raiseError(DeviceUnavailable);
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) raiseError(lpt1OpenError(errno));
    // The path may have changed between the look and the open.
    if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
        ::close(fd);
        raiseError(DeviceUnavailable);
    }
    parallelPort_ = S_ISCHR(st.st_mode) && major(st.st_rdev) == ParallelPortMajor;
    // Opened as a device expects; written without blocking, so that a wait can be broken.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = fd;
}

void Lpt1Sink::startCommand() {
    reapLeftBehind();
    captured_.clear();
    detail_.clear();
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) raiseError(DeviceUnavailable);
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        raiseError(DeviceUnavailable);
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    // Its input is the job; its output and errors come back here, never to the terminal.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawnattr_init(&attr);
    // The runtime ignores SIGPIPE and may block signals; the command gets the defaults.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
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
        raiseError(DeviceUnavailable);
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
    if (hooks_.breakCount && hooks_.breakCount() != breaksAtStart) throw BreakRequest{};
}

void Lpt1Sink::fail(int error) {
    // A command that went away may have said why.
    if (command_) {
        readOutput();
        detail_ = shownLines(captured_);
    }
    raiseError(error);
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
    while (n > 0) {
        ssize_t r = ::write(fd_, bytes, n);
        if (r > 0) {
            delivered_ += static_cast<uint64_t>(r);
            bytes += r;
            n -= static_cast<size_t>(r);
            lastTaken = nowMs();
            continue;
        }
        if (r == 0) fail(DeviceIOError);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) fail(writeError(errno));
        // Full: wait for room, for the user's Ctrl-C, or for the time-out.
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
    if (!command_) {
        if (fd_ < 0) raiseError(DeviceUnavailable);
        send(bytes, n);
        return;
    }
    // Each page eject ends a print job; the bytes after it start the next one.
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = bytes[i];
        bool ejected = false;
        if (b == 12)
            ejectState_ = 1;
        else if (ejectState_ == 1 && b == 13)
            ejectState_ = 2;
        else if (ejectState_ == 2 && b == 10) {
            ejectState_ = 0;
            ejected = true;
        } else
            ejectState_ = 0;
        if (!ejected) continue;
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
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (child_ <= 0) return;
    unsigned breaks = hooks_.breakCount ? hooks_.breakCount() : 0;
    uint64_t start = nowMs();
    int status = 0;
    bool ended = false;
    for (;;) {
        readOutput();
        pid_t r = ::waitpid(child_, &status, WNOHANG);
        if (r == child_ || (r < 0 && errno != EINTR)) {
            ended = r == child_;
            break;
        }
        uint64_t waited = nowMs() - start;
        if (waited >= static_cast<uint64_t>(timeoutMs_)) break;
        if (raiseOnFailure) checkBreak(breaks);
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
            raiseError(DeviceTimeout);
        }
        if (hooks_.notice)
            hooks_.notice("\r\nThe print command is still running; it is left to finish.\r\n");
        return;
    }
    bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    if (failed && raiseOnFailure) {
        detail_ = shownLines(captured_);
        raiseError(DeviceFault);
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
    ejectState_ = 0;
    parallelPort_ = false;
}

}  // namespace rt
