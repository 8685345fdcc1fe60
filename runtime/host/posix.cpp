// POSIX helpers. One rule: the child runs only async-signal-safe calls before exec, and a
// failed exec is reported to the parent through a close-on-exec pipe.
#include "runtime/host/posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace rt::posix {

// The link text comes back without a terminating null, so the string is built from the returned
// length. "/usr/bin/x" gives "/usr/bin" and "/x" gives "/"; a link that can't be read gives an
// empty string.
std::string executableDirectory() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : exe.substr(0, slash);
}

// The regular-file test is needed because a directory with search permission also passes X_OK.
bool isExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// An empty dir leaves the name relative; adding the slash regardless would point it at the root.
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
        // An empty entry in PATH means the current directory: "/a::/b" gives "/a", "." and "/b".
        dirs.push_back(entry.empty() ? "." : entry);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return dirs;
}

ChildRun runAndWait(const std::vector<std::string>& args) {
    ChildRun run;
    std::vector<char*> argv;
    // Built before the fork, since allocating is not async-signal-safe; the pointers borrow from
    // args.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        run.startError = errno;
        return run;
    }

    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Ignored before the fork, so a Ctrl-C meant for the child can't end the parent while it
    // waits.
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        // An ignored signal stays ignored across exec, so the child takes back the earlier
        // handling first.
        sigaction(SIGINT, &oldInt, nullptr);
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
    // Saved at once, as close may change errno.
    int forkErrno = errno;
    // While the parent held this write end, the read below would never see the end of the pipe.
    close(report[1]);

    if (pid < 0) {
        run.startError = forkErrno;
    } else {
        run.forked = true;
        int err = 0;
        ssize_t n;
        do {
            // Blocks until exec succeeds, which closes the pipe and gives 0 bytes, or until the
            // child sends its errno.
            n = read(report[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof err)) run.startError = err;
        int status = 0;
        pid_t r;
        do {
            // Done after a failed exec too, so that the child is reaped.
            r = waitpid(pid, &status, 0);
        } while (r < 0 && errno == EINTR);
        if (r == pid && !run.startError)
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    close(report[0]);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return run;
}

CalendarTime localCalendarTime(std::time_t seconds, long nanoseconds) {
    struct tm local {};
    localtime_r(&seconds, &local);
    // The last field is hundredths of a second, cut off, not rounded: 987,654,321 ns gives 98.
    return CalendarTime{local.tm_year + 1900,
                        local.tm_mon + 1,
                        local.tm_mday,
                        local.tm_hour,
                        local.tm_min,
                        local.tm_sec,
                        static_cast<int>(nanoseconds / 10'000'000)};
}

}  // namespace rt::posix
