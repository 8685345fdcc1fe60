// Waits on states outside the program's output: a condition, a file, and processes as /proc
// shows them (state, name, children, open files, the input thread's wait).
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/e2e/harness_detail.h"
#include "tests/e2e/pty_harness.h"

namespace e2e {

using namespace detail;

// Reads /proc afresh on each call to answer questions about other processes, and turns such checks
// into waits by polling them against a deadline. readStat() is the parser behind childrenOf(),
// processState() and processName(), and waitForChild() polls the first and last of these together.
// The answers are snapshots: a process that ends between being listed and being read simply does
// not match.
bool pollUntil(const std::function<bool()>& cond, int timeoutMs, int everyMs) {
    auto deadline = deadlineAfter(timeoutMs);
    while (true) {
        // Tried before the clock is read, so the condition runs at least once even with a zero
        // timeout.
        if (cond()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(everyMs));
    }
}

bool waitForFile(const std::string& path, const std::function<bool(const std::string&)>& pred,
                 std::string_view what, int timeoutMs) {
    std::string contents;
    // A log may be large: read every 10 ms.
    if (pollUntil([&] { return pred(contents = readFile(path)); }, timeoutMs, 10)) return true;
    // contents still holds what the predicate last rejected, so the message shows that very read,
    // cut to 600 bytes.
    ADD_FAILURE() << "timed out waiting for " << what << " in " << path << "; it holds "
                  << contents.size()
                  << " bytes: " << testing::PrintToString(contents.substr(0, 600));
    return false;
}

namespace {
// The fields of /proc/pid/stat after the name: state, parent, ...; false when it is gone.
bool readStat(pid_t pid, std::string& name, char& state, pid_t& parent) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The name may itself hold spaces and parentheses, hence the first '(' and the last ')': "42
    // (a) b) S 7" gives the name "a) b", state S and parent 7.
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    long ppid = 0;
    if (!(rest >> state >> ppid)) return false;
    parent = pid_t(ppid);
    return true;
}
}  // namespace

std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        // /proc also lists entries such as meminfo; only names made of digits are pids, which
        // keeps stol() from throwing on the others.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm;
        char state;
        pid_t ppid;
        pid_t pid = pid_t(std::stol(name));
        if (readStat(pid, comm, state, ppid) && ppid == parent) children.push_back(pid);
    }
    return children;
}

bool inputThreadWaiting(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
        // The main thread's id equals the pid, so this leaves only the other threads.
        if (entry.path().filename() == std::to_string(pid)) continue;
        std::ifstream in(entry.path() / "syscall");
        long number = -1;
        std::string fds, count;
        in >> number >> fds >> count;
        // The file gives the call number and then its arguments in hex; the second argument of
        // poll and ppoll is the number of descriptors, here two. A thread that is running shows no
        // number and does not match.
        if ((number == SYS_poll || number == SYS_ppoll) && count == "0x2") return true;
    }
    return false;
}

bool programThreadWaitingForOutput(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fds, count;
    in >> number >> fds >> count;
    // The same test on the main thread, for a wait on a single descriptor.
    return (number == SYS_poll || number == SYS_ppoll) && count == "0x1";
}

long voluntarySwitches(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    long total = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
        std::ifstream in(entry.path() / "status");
        // The prefix must start the line, so nonvoluntary_ctxt_switches is not counted.
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
    }
    return total;
}

bool hasOpen(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
        std::error_code linkError;
        // Compares the link's text, so path must be absolute and spelled as the kernel reports it.
        if (std::filesystem::read_symlink(entry.path(), linkError) == path) return true;
    }
    return false;
}

// Gives 0 once the process is gone; one that has ended but is not yet reaped still reads as 'Z'.
char processState(pid_t pid) {
    std::string name;
    char state;
    pid_t ppid;
    return readStat(pid, name, state, ppid) ? state : 0;
}

std::string processName(pid_t pid) {
    std::string name;
    char state;
    pid_t ppid;
    return readStat(pid, name, state, ppid) ? name : std::string();
}

// Linux keeps only 15 bytes of a process name, so a longer name never matches. Returns 0 after a
// time-out.
pid_t waitForChild(pid_t parent, std::string_view name, int timeoutMs) {
    pid_t found = 0;
    auto named = [&] {
        for (pid_t child : childrenOf(parent))
            if (processName(child) == name) found = child;
        return found != 0;
    };
    if (!pollUntil(named, timeoutMs)) ADD_FAILURE() << "no child " << name << " of " << parent;
    return found;
}

}  // namespace e2e
