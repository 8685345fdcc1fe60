// LPT1 on Linux: a spool file, a device node or a pipe to a print command, with write
// failures mapped onto the printer's run-time errors.
#include "runtime/host/lpt1.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#if __has_include(<linux/lp.h>)
#include <linux/lp.h>
#include <sys/ioctl.h>
#define HAVE_LINUX_LP 1
#endif

#include "runtime/error.h"

extern char** environ;

namespace rt {

namespace {

constexpr const char* DefaultFile = "lpt1.prn";
constexpr int ParallelPortMajor = 6;

std::optional<std::string> processEnv(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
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

Lpt1Sink::Lpt1Sink() : env_(processEnv) {}
Lpt1Sink::Lpt1Sink(EnvLookup env) : env_(std::move(env)) {}

Lpt1Sink::~Lpt1Sink() {
    close();
}

void Lpt1Sink::open() {
    if (fd_ >= 0) return;
    std::optional<std::string> setting = env_ ? env_("LPT1") : std::nullopt;
    if (!setting || setting->empty()) {
        openPath(DefaultFile);
    } else if ((*setting)[0] == '|') {
        openCommand(setting->substr(1));
    } else {
        openPath(*setting);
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
    fd_ = fd;
}

void Lpt1Sink::openCommand(const std::string& command) {
    if (command.empty()) raiseError(DeviceUnavailable);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) raiseError(DeviceUnavailable);
    // dup2 onto itself would keep close-on-exec set.
    if (fds[0] == STDIN_FILENO) {
        int moved = ::fcntl(fds[0], F_DUPFD_CLOEXEC, 3);
        ::close(fds[0]);
        fds[0] = moved;
        if (moved < 0) {
            ::close(fds[1]);
            raiseError(DeviceUnavailable);
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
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
    std::string cmd = command;
    char* argv[] = {shell, dashC, cmd.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, shell, &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        raiseError(DeviceUnavailable);
    }
    child_ = pid;
    fd_ = fds[1];
    parallelPort_ = false;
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

void Lpt1Sink::write(const uint8_t* bytes, size_t n) {
    if (fd_ < 0) raiseError(DeviceUnavailable);
    while (n > 0) {
        ssize_t r = ::write(fd_, bytes, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            raiseError(writeError(errno));
        }
        if (r == 0) raiseError(DeviceIOError);
        delivered_ += static_cast<uint64_t>(r);
        bytes += r;
        n -= static_cast<size_t>(r);
    }
}

void Lpt1Sink::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (child_ > 0) {
        int status;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = -1;
    }
    parallelPort_ = false;
}

}  // namespace rt
