// POSIX helpers; a failed exec is reported to the parent through a close-on-exec pipe (the
// rule: posix.h).
#include "runtime/posix/posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fstream>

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

// The child being waited for, and a signal to end that came meanwhile: written and read by
// handlers that may run on any thread, so lock-free atomics.
std::atomic<pid_t> g_waitedChild{0};
std::atomic<int> g_endWhileWaiting{0};

// A handler leaves errno as it found it: the code it interrupted may be about to read it.
struct ErrnoKept {
    int saved = errno;
    ~ErrnoKept() { errno = saved; }
};

// Sent by a process (kill, sigqueue), not by the terminal's keys, which reach the whole
// foreground family by themselves.
bool sentByAProcess(const siginfo_t* info) {
    return info != nullptr && info->si_code <= 0;
}

void onSignalWhileWaiting(int sig, siginfo_t* info, void*) {
    ErrnoKept kept;
    bool fromProcess = sentByAProcess(info);
    // The interrupt key belongs to the child; only an interrupt sent to this process counts.
    if (sig == SIGINT && !fromProcess) return;
    g_endWhileWaiting = sig;
    // A hang-up of the terminal reaches its session's leader alone: passed on too. The child
    // takes one that reached it as well for the same request.
    bool passOn = fromProcess || sig == SIGHUP;
    if (passOn && g_waitedChild > 0) {
        // A stopped child could not act on it: it is continued after it.
        kill(g_waitedChild.load(), sig);
        kill(g_waitedChild.load(), SIGCONT);
    }
}

constexpr int EndSignals[] = {SIGTERM, SIGHUP, SIGINT};

}  // namespace

namespace {

// Reaps the children of this process that have ended; true while one of them in its process
// group still has the terminal on standard input as this process has.
bool leftOnTheTerminal() {
    for (;;) {
        int status;
        pid_t r = waitpid(0, &status, WNOHANG);
        if (r <= 0 && !(r < 0 && errno == EINTR)) break;
    }
    struct stat terminal;
    if (fstat(0, &terminal) != 0 || !S_ISCHR(terminal.st_mode)) return false;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return false;
    const pid_t self = getpid();
    const pid_t group = getpgrp();
    bool found = false;
    while (!found) {
        dirent* entry = readdir(proc);
        if (entry == nullptr) break;
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != 0 || pid == self) continue;
        if (getpgid(static_cast<pid_t>(pid)) != group) continue;
        std::string dir = std::string("/proc/") + entry->d_name;
        std::ifstream stat(dir + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size()) continue;
        // Only this process's children can be reaped here; one that ended since the reaping
        // above is reaped on the next round.
        char state = line[close + 2];
        long parent = strtol(line.c_str() + close + 4, nullptr, 10);
        if (parent != self) continue;
        struct stat input;
        found = state == 'Z' || (::stat((dir + "/fd/0").c_str(), &input) == 0 &&
                                 S_ISCHR(input.st_mode) && input.st_rdev == terminal.st_rdev);
    }
    closedir(proc);
    return found;
}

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
        // The child; whatever of its family is left in this process group is reaped as it
        // ends (a print command runs in a group of its own and is not waited for here).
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
                break;
            }
        }
        g_waitedChild = 0;
        // Left behind on the terminal (a program the child started, now ending with it) it
        // would fight this one for the keys: waited for. Left in the background (its input not
        // the terminal), it is not.
        while (leftOnTheTerminal()) {
            timespec pause{0, 10'000'000};
            nanosleep(&pause, nullptr);
        }
    }
    close(report[0]);
    int ended = g_endWhileWaiting;
    for (int i = 0; i < 3; ++i) sigaction(EndSignals[i], &oldEnd[i], nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    // Asked to end while the family ran: now that it has ended, this process ends the same way.
    if (ended != 0) raise(ended);
    return run;
}

void continueWaitedChild() {
    if (g_waitedChild > 0) kill(g_waitedChild.load(), SIGCONT);
}

namespace {
// The parent of pid, from /proc (open and read are async-signal-safe); 0 when unknown.
pid_t parentOf(pid_t pid) {
    if (pid == getpid()) return getppid();
    char path[32] = "/proc/";
    char digits[16];
    int n = 0;
    for (unsigned v = static_cast<unsigned>(pid); v != 0 && n < 15; v /= 10)
        digits[n++] = static_cast<char>('0' + v % 10);
    int at = 6;
    while (n > 0) path[at++] = digits[--n];
    const char tail[] = "/stat";
    for (char c : tail) path[at++] = c;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buf[512];
    ssize_t got = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (got <= 0) return 0;
    // "pid (name) state ppid ...": the name may hold anything, so from its last ')'.
    ssize_t i = got - 1;
    while (i > 0 && buf[i] != ')') --i;
    i += 4;  // ") S "
    pid_t ppid = 0;
    for (; i < got && buf[i] >= '0' && buf[i] <= '9'; ++i) ppid = ppid * 10 + (buf[i] - '0');
    return ppid;
}

}  // namespace

bool stopCanBeContinued() {
    // Someone outside this process group but in its session (a job-control shell) can continue
    // it; without one (an orphaned group) a stop would be for good. Up the line of parents in
    // this group to the first one outside it.
    pid_t group = getpgrp();
    pid_t session = getsid(0);
    pid_t pid = getpid();
    for (int depth = 0; depth < 64; ++depth) {
        pid_t parent = parentOf(pid);
        if (parent <= 0) return false;
        pid_t parentGroup = getpgid(parent);
        if (parentGroup < 0) return false;
        if (parentGroup != group) return getsid(parent) == session;
        pid = parent;
    }
    return false;
}

namespace {
std::atomic<int> g_familyStopped{0};
}  // namespace

void stopFamily(bool alone) {
    if (!alone) {
        raise(SIGSTOP);
        return;
    }
    g_familyStopped = 1;
    kill(0, SIGSTOP);
}

void continueFamily() {
    if (g_familyStopped) {
        g_familyStopped = 0;
        kill(0, SIGCONT);
    }
}

namespace {
void onFamilyStop(int, siginfo_t* info, void*) {
    ErrnoKept kept;
    // Nobody could continue a stopped family here: the stop is ignored.
    if (!stopCanBeContinued()) return;
    stopFamily(info != nullptr && info->si_code <= 0);
}

void onFamilyContinue(int) {
    ErrnoKept kept;
    continueFamily();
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

SystemTime localCalendarTime(std::time_t seconds, long nanoseconds) {
    struct tm local {};
    localtime_r(&seconds, &local);
    return SystemTime{local.tm_year + 1900,
                      local.tm_mon + 1,
                      local.tm_mday,
                      local.tm_hour,
                      local.tm_min,
                      local.tm_sec,
                      static_cast<int>(nanoseconds / 10'000'000)};
}

}  // namespace rt::posix
