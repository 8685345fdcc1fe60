// POSIX helpers. One rule: the child runs only async-signal-safe calls before exec, and a
// failed exec is reported to the parent through a close-on-exec pipe.
#include "runtime/posix/posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace rt::posix {

std::string executableDirectory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : exe.substr(0, slash);
}

bool isExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::vector<std::string> pathDirectories() {
    std::vector<std::string> dirs;
    const char* env = std::getenv("PATH");
    if (!env) return dirs;
    std::string list = env;
    size_t start = 0;
    for (;;) {
        size_t colon = list.find(':', start);
        std::string entry = list.substr(start, colon == std::string::npos ? colon : colon - start);
        dirs.push_back(entry.empty() ? "." : entry);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return dirs;
}

std::vector<std::string> programDirectories() {
    std::vector<std::string> dirs;
    std::string own = executableDirectory();
    if (!own.empty()) dirs.push_back(std::move(own));
    for (std::string& entry : pathDirectories()) dirs.push_back(std::move(entry));
    return dirs;
}

namespace {

// The child being waited for, and a signal to end that came meanwhile: read by the handler.
volatile sig_atomic_t g_waitedChild = 0;
volatile sig_atomic_t g_endWhileWaiting = 0;

// Sent by a process (kill, sigqueue), not by the terminal's keys or its hang-up, which reach
// the whole foreground family by themselves.
bool sentByAProcess(const siginfo_t* info) {
    return info != nullptr && info->si_code <= 0;
}

void onSignalWhileWaiting(int sig, siginfo_t* info, void*) {
    bool fromProcess = sentByAProcess(info);
    // The interrupt key belongs to the child; only an interrupt sent to this process counts.
    if (sig == SIGINT && !fromProcess) return;
    g_endWhileWaiting = sig;
    if (fromProcess && g_waitedChild > 0) kill(static_cast<pid_t>(g_waitedChild), sig);
}

constexpr int EndSignals[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

ChildRun runAndWait(const std::vector<std::string>& args) {
    ChildRun run;
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        run.startError = errno;
        return run;
    }

    // What the child leaves running when it ends becomes this process's to wait for.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    struct sigaction ignore {
    }, forward{}, oldQuit{}, oldEnd[3]{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    forward.sa_sigaction = onSignalWhileWaiting;
    forward.sa_flags = SA_SIGINFO;
    sigemptyset(&forward.sa_mask);
    g_waitedChild = 0;
    g_endWhileWaiting = 0;
    sigaction(SIGQUIT, &ignore, &oldQuit);
    for (int i = 0; i < 3; ++i) sigaction(EndSignals[i], &forward, &oldEnd[i]);

    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        // The child ends with its parent, whatever ends the parent.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        for (int i = 0; i < 3; ++i) sigaction(EndSignals[i], &oldEnd[i], nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(argv[0], argv.data());
        int err = errno;
        ssize_t ignored = write(report[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    int forkErrno = errno;
    close(report[1]);

    if (pid < 0) {
        run.startError = forkErrno;
    } else {
        g_waitedChild = pid;
        run.forked = true;
        int err = 0;
        ssize_t n;
        do {
            n = read(report[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof err)) run.startError = err;
        // The child, then whatever of its family is left in this process group (a print
        // command runs in a group of its own and is not waited for here).
        for (;;) {
            int status = 0;
            pid_t r = waitpid(0, &status, 0);
            if (r < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (r == pid) {
                g_waitedChild = 0;
                if (!run.startError)
                    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        g_waitedChild = 0;
    }
    close(report[0]);
    int ended = g_endWhileWaiting;
    for (int i = 0; i < 3; ++i) sigaction(EndSignals[i], &oldEnd[i], nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    // Asked to end while the family ran: now that it has ended, this process ends the same way.
    if (ended != 0) raise(ended);
    return run;
}

namespace {
volatile sig_atomic_t g_familyStopped = 0;

void onFamilyStop(int, siginfo_t* info, void*) {
    // The keyboard's stop reaches the whole group by itself.
    if (info == nullptr || info->si_code > 0) {
        raise(SIGSTOP);
        return;
    }
    g_familyStopped = 1;
    kill(0, SIGSTOP);
}

void onFamilyContinue(int) {
    if (g_familyStopped) {
        g_familyStopped = 0;
        kill(0, SIGCONT);
    }
}
}  // namespace

void stopWithFamily() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | SA_SIGINFO;
    sa.sa_sigaction = onFamilyStop;
    sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = onFamilyContinue;
    sigaction(SIGCONT, &sa, nullptr);
}

CalendarTime localCalendarTime(std::time_t seconds, long nanoseconds) {
    struct tm local {};
    localtime_r(&seconds, &local);
    return CalendarTime{local.tm_year + 1900,
                        local.tm_mon + 1,
                        local.tm_mday,
                        local.tm_hour,
                        local.tm_min,
                        local.tm_sec,
                        static_cast<int>(nanoseconds / 10'000'000)};
}

}  // namespace rt::posix
