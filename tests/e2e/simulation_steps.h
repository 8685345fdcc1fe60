// The steps and oracles the tests of drawrun, and of numpick's menu keys that run it, share:
// the log of a start at 12:00:00 on the frozen clock (header, winner lines, summary), the
// simulation's title, the menu key that starts it, and the waits on its processes.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/host/lpt1.h"
#include "tests/e2e/drawrun_log.h"
#include "tests/e2e/pty_harness.h"
#include "tests/e2e/screens.h"
#include "tests/support/small_fs_support.h"

namespace e2e {

using Numbers = std::vector<int>;

// The two computer picks of a start at 12:00:00, in draw order.
inline const Numbers kPickOne = {30, 28, 5, 22, 4, 15};
inline const Numbers kPickTwo = {13, 1, 22, 54, 9, 38};
inline constexpr std::string_view kPageEject = "\x0c\r\n";

inline std::string numberItems(const Numbers& numbers) {
    std::string s;
    for (int n : numbers) s += " " + std::to_string(n) + " ";
    return s;
}

inline std::string padTo(std::string s, size_t column) {
    if (s.size() < column) s.resize(column, ' ');
    return s;
}

inline std::string logHeader() {
    const std::string rule(80, '_');
    return "The computer selected Mirva*Zentola picks are:" + blanks(13) + std::string(kDate) +
           " " + std::string(kTime) + "\r\n" + numberItems(kPickOne) + "\r\n" +
           numberItems(kPickTwo) + "\r\n" + rule + "\r\n" + "\r\n" + "Winning Numbers Drawn" +
           blanks(3) + "Number of Matches" + blanks(8) + "Draw #" + blanks(4) + "Time of Draw" +
           "\r\n" + rule + "\r\n" + "\r\n";
}

// A winner line: numbers from position 1, the match count's blank at 32, the draw number's
// at 50, the date and time from 60.
inline std::string winnerLine(const Numbers& winning, int matches, long long draw) {
    std::string s = padTo(numberItems(winning), 31) + " " + std::to_string(matches) + " ";
    s = padTo(s, 49) + " " + std::to_string(draw) + " ";
    return padTo(s, 59) + std::string(kDate) + " " + std::string(kTime);
}

inline std::string logSummary(long long draws, long long four, long long five, long long six) {
    auto item = [](long long v) { return " " + std::to_string(v) + " "; };
    return "\r\n\r\n\r\nLottery simulation concluded at " + std::string(kDate) + " " +
           std::string(kTime) + ".\r\n" + "There were a total of" + item(draws) +
           "draws in this simulation.\r\n" + "\r\n" +
           "There were the following number of winners:\r\n" + "Four Matches --" + item(four) +
           "\r\n" + "Five Matches --" + item(five) + "\r\n" + "Six Matches (Jackpot) --" +
           item(six) + "\r\n" + "Total Number of Winners --" + item(four + five + six) + "\r\n" +
           std::string(kPageEject);
}

inline int matchCount(const Numbers& winning, const Numbers& pick) {
    int count = 0;
    for (int n : pick) count += std::count(winning.begin(), winning.end(), n) > 0 ? 1 : 0;
    return count;
}

struct Winner {
    Numbers winning;
    int matches = 0;
    long long draw = 0;
};

// Reads a winner line back; false when it is not laid out as one.
inline bool parseWinner(const std::string& line, Winner& w) {
    if (line.size() != 78) return false;
    std::istringstream numbers(line.substr(0, 31));
    w.winning.clear();
    for (int n; numbers >> n;) w.winning.push_back(n);
    std::istringstream matches(line.substr(31, 3));
    std::istringstream draw(line.substr(49, 10));
    if (!(matches >> w.matches) || !(draw >> w.draw) || w.winning.size() != 6) return false;
    return line == winnerLine(w.winning, w.matches, w.draw);
}

inline const std::vector<Placed> kSimulationTitle = {
    {5, 23, "Mirva*Zentola Lottery Simulation", 7, 0},
    {7, 30, "Halcyn Software", 7, 0},
    {15, 24, "Press <ESC> to end simulation", 7, 0},
};

inline bool titleShown(const Screen& s) {
    return compareScreen(s, kSimulationTitle, false).empty();
}

// Keys for a closing key wait that ends a child of numpick: pressed until pred holds.
inline bool pressUntil(PtyProgram& p, std::string_view key,
                       const std::function<bool(const Screen&)>& pred, std::string_view what) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        p.send(key);
        auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (std::chrono::steady_clock::now() < next) {
            if (pred(p.screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return p.waitFor(pred, what, 0);
}

// A log the printer cut off: the header, then whole winner lines in draw order, to the end.
inline void expectWholeWinnerLines(const std::string& log) {
    ASSERT_TRUE(log.starts_with(logHeader())) << testing::PrintToString(log.substr(0, 300));
    ASSERT_TRUE(log.ends_with("\r\n")) << testing::PrintToString(log.substr(log.size() - 100));
    const std::string_view rest = std::string_view(log).substr(logHeader().size());
    size_t at = 0;
    long long lastDraw = 0;
    int lines = 0;
    while (at < rest.size()) {
        const size_t end = rest.find("\r\n", at);
        ASSERT_NE(end, std::string_view::npos);
        Winner w;
        const std::string line(rest.substr(at, end - at));
        ASSERT_TRUE(parseWinner(line, w)) << "line " << lines << ": " << line;
        ASSERT_GE(w.draw, lastDraw);
        lastDraw = w.draw;
        at = end + 2;
        ++lines;
    }
    EXPECT_GT(lines, 1000);
}

// Esc ends the simulation of menu key 3, the menu comes back, and key 5 ends numpick.
inline void endSimulationAndNumpick(PtyProgram& p) {
    p.press(keys::Esc);
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the simulation"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

inline bool summaryPrinted(const std::string& log) {
    return log.ends_with(kPageEject) &&
           log.find("Lottery simulation concluded at ") != std::string::npos;
}

// Menu key 3, until drawrun draws; the interpreter's and drawrun's process ids.
inline bool startSimulationFromTheMenu(PtyProgram& p, pid_t& shell, pid_t& draw) {
    if (!reachMenu(p)) return false;
    p.press("3");
    if (!p.waitFor([](const Screen& s) { return titleShown(s) && drawNumberShown(s) > 0; },
                   "the simulation running"))
        return false;
    shell = waitForChild(p.pid(), "cmdshell");
    draw = shell ? waitForChild(shell, "drawrun") : 0;
    return draw > 0;
}

// The signal has reached the program's handler: it is no longer pending.
inline bool signalTaken(pid_t pid, int sig) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ull << (sig - 1);
    bool taken = true;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
            taken = taken && (std::stoull(line.substr(7), nullptr, 16) & bit) == 0;
    }
    return taken;
}

// No thread of the program is inside an end request's handler, which holds the end signals
// back until it returns: a signal taken (no longer pending) has then been recorded too.
inline bool endHandlersDone(pid_t pid) {
    const unsigned long long ends =
        (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1)) | (1ull << (SIGINT - 1));
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("SigBlk:") && (std::stoull(line.substr(7), nullptr, 16) & ends))
                return false;
    }
    return !error;
}

// Until every process is in the state (bounded); false and a failure otherwise.
inline bool waitForStates(const std::vector<pid_t>& pids, char state, std::string_view what) {
    auto all = [&] {
        for (pid_t pid : pids)
            if (processState(pid) != state) return false;
        return true;
    };
    if (pollUntil(all)) return true;
    std::string states;
    for (pid_t pid : pids) states += processName(pid) + ":" + processState(pid) + " ";
    ADD_FAILURE() << "timed out waiting for " << what << "; states " << states;
    return false;
}

// Every mode of the terminal as it was before the program started (what `stty -a` shows).
inline void expectModesIdentical(PtyProgram& p) {
    const termios& before = p.termiosBefore();
    termios after = p.termiosNow();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(0, memcmp(after.c_cc, before.c_cc, sizeof after.c_cc)) << "control characters";
}

// Until the process is gone (or a zombie nobody has reaped yet).
inline bool waitGone(pid_t pid, std::string_view what) {
    auto gone = [&] {
        const char state = processState(pid);
        return state == 0 || state == 'Z';
    };
    if (pollUntil(gone)) return true;
    ADD_FAILURE() << "timed out waiting for " << what << " to end";
    kill(pid, SIGKILL);
    return false;
}

// Seconds from since (when the cause was sent) until the program has ended, for a stated
// duration; the wait itself is bounded only against a hang.
inline double secondsUntilExit(PtyProgram& p, std::chrono::steady_clock::time_point since) {
    pollUntil([&] { return p.exited(); });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline bool simulationRunning(PtyProgram& p) {
    return p.waitFor([](const Screen& s) { return titleShown(s) && drawNumberShown(s) > 0; },
                     "the simulation running");
}

}  // namespace e2e
