// Runs the command interpreter as a child process: argv from the command tail, fork and execv,
// start failures reported back through a close-on-exec pipe, and the wait for the child.
#include "runtime/host/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#ifndef CMDSHELL_NAME
#define CMDSHELL_NAME "cmdshell"
#endif

namespace rt {
namespace {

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
    return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// A bare name is looked up beside the running executable, then on PATH; empty when absent.
std::string resolve(const std::string& path) {
    if (path.find('/') != std::string::npos) return path;
    if (path.empty()) return "";
    std::string dir = executableDirectory();
    if (!dir.empty() && isExecutableFile(joinPath(dir, path))) return joinPath(dir, path);
    const char* env = std::getenv("PATH");
    if (!env) return "";
    std::string list = env;
    size_t start = 0;
    for (;;) {
        size_t colon = list.find(':', start);
        std::string entry = list.substr(start, colon == std::string::npos ? colon : colon - start);
        std::string candidate = joinPath(entry.empty() ? "." : entry, path);
        if (isExecutableFile(candidate)) return candidate;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return "";
}

// The command after the switch goes over as one argument; the interpreter takes it whole.
std::vector<std::string> argumentsFor(const std::string& path, std::string tail) {
    while (!tail.empty() && (tail.back() == '\r' || tail.back() == '\n')) tail.pop_back();
    std::vector<std::string> args{path};
    if (tail.empty()) return args;
    bool isSwitch = tail.size() >= 2 && tail[0] == '/' && (tail[1] == 'C' || tail[1] == 'c') &&
                    (tail.size() == 2 || tail[2] == ' ');
    if (!isSwitch) {
        args.push_back(tail);
        return args;
    }
    args.push_back(tail.substr(0, 2));
    if (tail.size() > 3) args.push_back(tail.substr(3));
    return args;
}

int errorFor(int err) {
    return err == ENOMEM || err == E2BIG ? 7 : 5;
}

void waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int runInterpreterProcess(const std::string& path, const std::string& tail) {
    std::string program = resolve(path);
    if (program.empty()) return 5;
    std::vector<std::string> args = argumentsFor(program, tail);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) return errorFor(errno);

    // While the child runs, Ctrl-C and Ctrl-\ at the terminal are the child's affair.
    struct sigaction ignore {
    }, oldInt{}, oldQuit{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);
    sigaction(SIGQUIT, &ignore, &oldQuit);

    pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        close(status[0]);
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(argv[0], argv.data());
        int err = errno;
        ssize_t ignored = write(status[1], &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    int forkErrno = errno;
    close(status[1]);

    int result = 0;
    if (pid < 0) {
        result = errorFor(forkErrno);
    } else {
        int err = 0;
        ssize_t n;
        do {
            n = read(status[0], &err, sizeof err);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof err)) result = errorFor(err);
        waitFor(pid);
    }
    close(status[0]);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return result;
}

std::string defaultInterpreterPath() {
    std::string dir = executableDirectory();
    if (dir.empty()) return CMDSHELL_NAME;
    return joinPath(dir, CMDSHELL_NAME);
}

}  // namespace rt
