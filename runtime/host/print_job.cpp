// A print command's job: started, fed, waited for, cancelled and reaped.
#include "runtime/host/print_job.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "runtime/host/terminal.h"

extern char** environ;

namespace rt::host {

namespace {

// The longest single wait, so that the owner is asked soon.
constexpr int PollSliceMs = 50;
// What is kept of a print command's output.
constexpr size_t CapturedBytes = 400;
constexpr int PipeBytes = 4096;
// How long an ended print command has to go after SIGTERM before it is killed.
constexpr int CancelWaitMs = 500;

uint64_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1'000'000;
}

void shortPause() {
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
}

void closeFd(int& fd) {
    if (fd < 0) return;
    ::close(fd);
    fd = -1;
}

// waitpid(child, status, WNOHANG) for the job's command, with the end signals' note of its
// group cleared before it is reaped: until then the ended command still holds its group's id,
// so a signal's end never sends to a group of that id the system has since given to others.
pid_t reapEnded(pid_t child, int& status) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return -1;
    if (info.si_pid != child) return 0;
    notePrintGroup(0);
    return ::waitpid(child, &status, WNOHANG);
}

}  // namespace

PrintJob::~PrintJob() {
    closeFd(input_);
    closeFd(output_);
}

int PrintJob::start(const std::string& command) {
    reapLeftBehind();
    captured_.clear();
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return errno;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(in[0]);
        ::close(in[1]);
        return err;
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
    std::string cmd = command;
    char* argv[] = {shell, dashC, cmd.data(), nullptr};
    pid_t pid = -1;
    int rc;
    {
        // A signal that ends the program ends the job with it: one that came between the
        // job's start and its note would leave the job running without its program, so the
        // signals wait for the note (the command starts with none blocked).
        ModeSignalsBlocked noted;
        rc = posix_spawn(&pid, shell, &actions, &attr, argv, environ);
        if (rc == 0) notePrintGroup(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return rc;
    }
    // A pipe of one page: the report flows at the command's pace, so a command that takes
    // nothing, or stops taking, is found out while the report is printed.
    ::fcntl(in[1], F_SETPIPE_SZ, PipeBytes);
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    child_ = pid;
    input_ = in[1];
    output_ = out[0];
    return 0;
}

void PrintJob::readOutput() {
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
        if (n == 0) closeFd(output_);
        return;
    }
}

int PrintJob::unread() const {
    int queued = 0;
    if (input_ < 0 || ::ioctl(input_, FIONREAD, &queued) != 0) return 0;
    return queued;
}

void PrintJob::pause(int ms) {
    if (output_ >= 0) {
        pollfd p{output_, POLLIN, 0};
        ::poll(&p, 1, ms);
    } else {
        shortPause();
    }
}

void PrintJob::cancel() {
    if (child_ <= 0) return;
    closeFd(input_);
    pid_t child = child_;
    child_ = -1;
    ::kill(-child, SIGTERM);
    ::kill(-child, SIGCONT);
    bool ended = false;
    for (uint64_t start = nowMs(); !ended;) {
        int status;
        pid_t r = reapEnded(child, status);
        ended = r == child || (r < 0 && errno != EINTR);
        if (ended || nowMs() - start >= static_cast<uint64_t>(CancelWaitMs)) break;
        shortPause();
    }
    if (!ended) {
        ::kill(-child, SIGKILL);
        leftRunning_.push_back(child);
    }
    notePrintGroup(0);
    closeFd(output_);
}

PrintJob::Outcome PrintJob::finish(int timeoutMs, const std::function<bool()>& stop) {
    const auto timeout = static_cast<uint64_t>(timeoutMs);
    int status = 0;
    bool ended = false;
    // The job's input is ended once the command has taken all of it, so that what it left
    // unread when it ended can be told. Any byte taken starts the time-out again.
    bool drainTimedOut = false;
    int unreadAtEnd = 0;
    if (input_ >= 0 && child_ > 0) {
        uint64_t lastTaken = nowMs();
        int lastQueued = unread();
        while (lastQueued > 0) {
            readOutput();
            pid_t r = reapEnded(child_, status);
            if (r == child_) {
                ended = true;
                break;
            }
            if (r < 0 && errno != EINTR) break;
            if (nowMs() - lastTaken >= timeout) {
                drainTimedOut = true;
                break;
            }
            if (stop()) {
                cancel();
                return {End::Cancelled};
            }
            pause(10);
            int queued = unread();
            if (queued < lastQueued) lastTaken = nowMs();
            lastQueued = queued;
        }
        if (ended) unreadAtEnd = lastQueued;
    }
    closeFd(input_);
    if (child_ <= 0) return {End::Done};
    // A command that took nothing for the whole time-out gets no second one to end.
    uint64_t start = nowMs() - (drainTimedOut ? timeout : 0);
    while (!ended) {
        readOutput();
        pid_t r = reapEnded(child_, status);
        if (r == child_ || (r < 0 && errno != EINTR)) {
            ended = r == child_;
            break;
        }
        uint64_t waited = nowMs() - start;
        if (waited >= timeout) break;
        if (stop()) {
            cancel();
            return {End::Cancelled};
        }
        pause(static_cast<int>(std::min<uint64_t>(PollSliceMs, timeout - waited)));
    }
    pid_t child = child_;
    child_ = -1;
    // Ended, or left to finish with the whole job in its input.
    notePrintGroup(0);
    readOutput();
    closeFd(output_);
    if (!ended) {
        // Still at work after its input ended: left to finish, and reaped when it has.
        leftRunning_.push_back(child);
        return {End::StillRunning};
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {End::Failed, status};
    if (unreadAtEnd > 0) return {End::LeftUnread, status, unreadAtEnd};
    return {End::Done};
}

void PrintJob::reapLeftBehind() {
    for (size_t i = 0; i < leftRunning_.size();) {
        int status;
        if (::waitpid(leftRunning_[i], &status, WNOHANG) != 0) {
            leftRunning_.erase(leftRunning_.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}

}  // namespace rt::host
