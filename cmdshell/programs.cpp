// What cmdshell asks of the system: the real clock, the case-blind program lookup and the
// start of a program (the rule: programs.h).
#include "cmdshell/programs.h"

#include <dirent.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "runtime/posix/posix.h"

#ifndef PROGRAMS_DIR_FROM_CMDSHELL
#define PROGRAMS_DIR_FROM_CMDSHELL "."
#endif

namespace cmdshell {
namespace {

using rt::posix::isExecutableFile;

std::string inDir(const std::string& dir, const std::string& name) {
    return rt::posix::joinPath(dir, name);
}

}  // namespace

LocalTime RealClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return rt::posix::localCalendarTime(ts.tv_sec, ts.tv_nsec);
}

int RealClock::setLocal(const LocalTime& t) {
    tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    local.tm_isdst = -1;
    errno = 0;
    time_t secs = mktime(&local);
    if (secs == static_cast<time_t>(-1) && errno != 0) return errno;
    timespec ts{};
    ts.tv_sec = secs;
    ts.tv_nsec = static_cast<long>(t.hundredths) * 10'000'000L;
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) return errno;
    return 0;
}

Interaction terminalInteraction() {
    Interaction how;
    how.fromTerminal = isatty(STDIN_FILENO) == 1;
    if (!how.fromTerminal || isatty(STDOUT_FILENO) != 1) return how;
    how.waitForKey = [] {
        termios saved{};
        if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
        termios oneKey = saved;
        oneKey.c_lflag &= ~(ICANON | ECHO);
        oneKey.c_cc[VMIN] = 1;
        oneKey.c_cc[VTIME] = 0;
        tcsetattr(STDIN_FILENO, TCSANOW, &oneKey);
        char c;
        while (read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
        }
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    };
    return how;
}

std::string findProgram(const std::string& name, const std::vector<std::string>& dirs) {
    if (name.empty()) return "";
    // Only names are looked up; a path is not a command here.
    if (name.find('/') != std::string::npos) return "";
    for (const std::string& dir : dirs) {
        std::string exact = inDir(dir, name);
        if (isExecutableFile(exact)) return exact;
        DIR* d = opendir(dir.empty() ? "." : dir.c_str());
        if (!d) continue;
        std::vector<std::string> matches;
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, name.c_str()) == 0) matches.push_back(e->d_name);
        }
        closedir(d);
        // Directory order is arbitrary; sorting keeps the choice stable.
        std::sort(matches.begin(), matches.end());
        for (const std::string& m : matches) {
            std::string path = inDir(dir, m);
            if (isExecutableFile(path)) return path;
        }
    }
    return "";
}

std::vector<std::string> searchDirectories() {
    std::vector<std::string> dirs;
    std::string own = rt::posix::executableDirectory();
    if (!own.empty()) {
        dirs.push_back(own);  // the build tree
        // Installed, cmdshell is numpick's helper and the programs are in the games directory.
        if (std::string(PROGRAMS_DIR_FROM_CMDSHELL) != ".")
            dirs.push_back(inDir(own, PROGRAMS_DIR_FROM_CMDSHELL));
    }
    for (std::string& entry : rt::posix::pathDirectories()) dirs.push_back(std::move(entry));
    return dirs;
}

int runExternal(const std::string& path, const std::vector<std::string>& args) {
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    rt::posix::ChildRun run = rt::posix::runAndWait(argv);
    if (run.forked && run.startError) {
        // Said where the program's own output would have gone, like a child that cannot start.
        std::string msg = "Cannot run " + path + ": " + std::strerror(run.startError) + "\n";
        ssize_t ignored = write(STDOUT_FILENO, msg.data(), msg.size());
        (void)ignored;
        return 127;
    }
    return run.startError ? -1 : run.status;
}

}  // namespace cmdshell
