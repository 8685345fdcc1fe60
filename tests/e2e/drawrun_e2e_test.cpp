// drawrun under a pseudo-terminal with the clock frozen at 06-15-1990 12:00:00: title and draw
// number, the printed log (header, winner lines, summary), printer failure; and numpick's menu
// keys 3 and 4, which run the simulation and the date and time dialogs.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/drawrun_log.h"
#include "tests/e2e/pty_harness.h"
#include "tests/e2e/screens.h"

namespace e2e {
namespace {

using Numbers = std::vector<int>;

// The two computer picks of a start at 12:00:00, in draw order.
const Numbers kPickOne = {30, 28, 5, 22, 4, 15};
const Numbers kPickTwo = {13, 1, 22, 54, 9, 38};
constexpr std::string_view kPageEject = "\x0c\r\n";

std::string numberItems(const Numbers& numbers) {
    std::string s;
    for (int n : numbers) s += " " + std::to_string(n) + " ";
    return s;
}

std::string padTo(std::string s, size_t column) {
    if (s.size() < column) s.resize(column, ' ');
    return s;
}

std::string logHeader() {
    const std::string rule(80, '_');
    return "The computer selected Mirva*Zentola picks are:" + blanks(13) + std::string(kDate) +
           " " + std::string(kTime) + "\r\n" + numberItems(kPickOne) + "\r\n" +
           numberItems(kPickTwo) + "\r\n" + rule + "\r\n" + "\r\n" + "Winning Numbers Drawn" +
           blanks(3) + "Number of Matches" + blanks(8) + "Draw #" + blanks(4) + "Time of Draw" +
           "\r\n" + rule + "\r\n" + "\r\n";
}

// A winner line: numbers from position 1, the match count's blank at 32, the draw number's
// at 50, the date and time from 60.
std::string winnerLine(const Numbers& winning, int matches, long long draw) {
    std::string s = padTo(numberItems(winning), 31) + " " + std::to_string(matches) + " ";
    s = padTo(s, 49) + " " + std::to_string(draw) + " ";
    return padTo(s, 59) + std::string(kDate) + " " + std::string(kTime);
}

std::string logSummary(long long draws, long long four, long long five, long long six) {
    auto item = [](long long v) { return " " + std::to_string(v) + " "; };
    return "\r\n\r\n\r\nLottery simulation concluded at " + std::string(kDate) + " " +
           std::string(kTime) + ".\r\n" + "There were a total of" + item(draws) +
           "draws in this simulation.\r\n" + "\r\n" +
           "There were the following number of winners:\r\n" + "Four Matches --" + item(four) +
           "\r\n" + "Five Matches --" + item(five) + "\r\n" + "Six Matches (Jackpot) --" +
           item(six) + "\r\n" + "Total Number of Winners --" + item(four + five + six) + "\r\n" +
           std::string(kPageEject);
}

int matchCount(const Numbers& winning, const Numbers& pick) {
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
bool parseWinner(const std::string& line, Winner& w) {
    if (line.size() != 78) return false;
    std::istringstream numbers(line.substr(0, 31));
    w.winning.clear();
    for (int n; numbers >> n;) w.winning.push_back(n);
    std::istringstream matches(line.substr(31, 3));
    std::istringstream draw(line.substr(49, 10));
    if (!(matches >> w.matches) || !(draw >> w.draw) || w.winning.size() != 6) return false;
    return line == winnerLine(w.winning, w.matches, w.draw);
}

const std::vector<Placed> kSimulationTitle = {
    {5, 23, "Mirva*Zentola Lottery Simulation", 7, 0},
    {7, 30, "Halcyn Software", 7, 0},
    {15, 24, "Press <ESC> to end simulation", 7, 0},
};

bool titleShown(const Screen& s) {
    return compareScreen(s, kSimulationTitle, false).empty();
}

// Keys for a closing key wait that ends a child of numpick: pressed until pred holds.
bool pressUntil(PtyProgram& p, std::string_view key, const std::function<bool(const Screen&)>& pred,
                std::string_view what) {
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

TEST(DrawrunTitle, ShowsTheTitleAndTheRunningDrawNumber) {
    PtyProgram p("drawrun");
    long long first = -1;
    bool shown = p.waitFor(
        [&](const Screen& s) {
            first = drawNumberShown(s);
            std::vector<Placed> all = kSimulationTitle;
            all.push_back({6, 22, trimRight(s.text(6, 22, 35)), 7, 0});
            all.push_back({12, 35, trimRight(s.text(12, 35, 46))});
            return first > 0 && s.cp437(6, 22) != ' ' && compareScreen(s, all, true).empty();
        },
        "the title with a draw number at row 12 col 35 and nothing else");
    ASSERT_TRUE(shown);
    Screen s = p.screen();
    for (int c = 1; c <= kCols; ++c) {
        if (c < 22 || c > 56) {
            EXPECT_EQ(s.cp437(6, c), ' ') << "copyright line beyond columns 22-56, col " << c;
        }
    }
    EXPECT_FALSE(s.cursorVisible);
    // The draws run on by themselves.
    EXPECT_TRUE(p.waitFor([&](const Screen& s) { return drawNumberShown(s) > first; },
                          "a later draw number"));
    p.press(keys::Esc);
    EXPECT_EQ(p.waitExit(), 0);
    // The program clears the screen before it ends; after it, the line on where the log went.
    const std::string printed = "Printer output: " + p.lpt1() + " (1 report, ";
    EXPECT_TRUE(p.waitFor(
        [&](const Screen& s) {
            for (int r = 2; r <= kRows; ++r)
                if (!s.rowBlank(r)) return false;
            return s.rowText(1).rfind(printed, 0) == 0;
        },
        "a clear screen but for the printed-output line"));
    expectTerminalRestored(p);
}

TEST(DrawrunLog, EscTypedAheadPrintsTheHeaderAndAnEmptySummary) {
    HeldPrinter printer;
    Options options;
    options.lpt1 = printer.path();
    options.typeAhead = std::string(keys::Esc);
    PtyProgram p("drawrun", options);
    // The log header's first byte is held until the Esc has been read and its pause is over.
    ASSERT_TRUE(p.waitRawMode());
    EXPECT_TRUE(p.waitInputConsumed()) << "the typed-ahead Esc was not read";
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(drawNumberShown(p.screen()), -1) << "a draw before the header was printed";
    printer.release();
    EXPECT_TRUE(printer.readUntil(kPageEject)) << testing::PrintToString(printer.bytes());
    EXPECT_EQ(p.waitExit(), 0);
    printer.readAvailable();
    EXPECT_EQ(testing::PrintToString(printer.bytes()),
              testing::PrintToString(logHeader() + logSummary(0, 0, 0, 0)));
    expectTerminalRestored(p);
}

TEST(DrawrunLog, WinnerLinesAndSummaryOfTheWorkedRun) {
    PtyProgram p("drawrun");
    long long seen = 0;
    ASSERT_TRUE(p.waitFor(
        [&](const Screen& s) {
            seen = drawNumberShown(s);
            return seen > 2486;
        },
        "a draw number past 2486"));
    p.press(keys::Esc);
    ASSERT_EQ(p.waitExit(), 0);
    std::string log = p.readLpt1();
    const std::string header = logHeader();
    ASSERT_EQ(testing::PrintToString(log.substr(0, header.size())), testing::PrintToString(header));

    // Winner lines run from the header to the summary's first empty line.
    std::vector<Winner> winners;
    size_t pos = header.size();
    while (pos < log.size()) {
        size_t end = log.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos) << "unterminated line at byte " << pos;
        std::string line = log.substr(pos, end - pos);
        if (line.empty()) break;
        Winner w;
        ASSERT_TRUE(parseWinner(line, w)) << "not a winner line: \"" << line << "\"";
        winners.push_back(w);
        pos = end + 2;
    }
    ASSERT_GE(winners.size(), 5u);

    // The first winners of the worked run.
    const struct {
        long long draw;
        const Numbers* pick;
        int matches;
        Numbers winning;  // empty: not checked beyond the match count
    } expected[] = {
        {94, &kPickOne, 4, {15, 4, 3, 30, 22, 36}},
        {904, &kPickTwo, 4, {40, 51, 1, 9, 13, 22}},
        {1224, &kPickTwo, 4, {}},
        {1970, &kPickOne, 4, {}},
        {2486, &kPickTwo, 5, {38, 22, 54, 23, 1, 13}},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("winner " + std::to_string(i + 1));
        EXPECT_EQ(winners[i].draw, expected[i].draw);
        EXPECT_EQ(winners[i].matches, expected[i].matches);
        EXPECT_EQ(matchCount(winners[i].winning, *expected[i].pick), expected[i].matches);
        if (!expected[i].winning.empty()) {
            EXPECT_EQ(winners[i].winning, expected[i].winning);
        }
    }

    // Every line belongs to a pick that scored; two lines of one draw are pickOne's first.
    long long fours = 0, fives = 0, sixes = 0;
    for (size_t i = 0; i < winners.size(); ++i) {
        const Winner& w = winners[i];
        int one = matchCount(w.winning, kPickOne);
        int two = matchCount(w.winning, kPickTwo);
        bool pairFirst = i + 1 < winners.size() && winners[i + 1].draw == w.draw;
        bool pairSecond = i > 0 && winners[i - 1].draw == w.draw;
        if (pairFirst) {
            EXPECT_EQ(w.matches, one) << "draw " << w.draw;
            EXPECT_EQ(winners[i + 1].winning, w.winning) << "draw " << w.draw;
        } else if (pairSecond) {
            EXPECT_EQ(w.matches, two) << "draw " << w.draw;
        } else {
            EXPECT_TRUE((one > 3) != (two > 3)) << "draw " << w.draw;
            EXPECT_EQ(w.matches, std::max(one, two)) << "draw " << w.draw;
        }
        if (i > 0) {
            EXPECT_LE(winners[i - 1].draw, w.draw);
        }
        fours += w.matches == 4;
        fives += w.matches == 5;
        sixes += w.matches == 6;
    }

    // The summary agrees with the lines printed and with the draws shown.
    std::string rest = log.substr(pos);
    std::smatch m;
    static const std::regex total("There were a total of ([0-9]+) draws in this simulation\\.");
    ASSERT_TRUE(std::regex_search(rest, m, total)) << testing::PrintToString(rest);
    long long draws = std::stoll(m[1].str());
    EXPECT_GE(draws, seen);
    EXPECT_GE(draws, winners.back().draw);
    EXPECT_EQ(testing::PrintToString(rest),
              testing::PrintToString(logSummary(draws, fours, fives, sixes)));
}

TEST(DrawrunSlowTerminal, EscEndsTheRunWhileNobodyReadsTheTerminal) {
    PtyProgram p("drawrun");
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return titleShown(s) && drawNumberShown(s) > 0; },
                          "the simulation running"));
    // The draws go on and Esc is read although no frame can reach the terminal.
    p.holdOutput();
    p.press(keys::Esc);
    EXPECT_TRUE(waitForFile(
        p.lpt1(), [](const std::string& log) { return log.ends_with(kPageEject); },
        "the summary, printed while the terminal takes nothing"));
    EXPECT_NE(p.readLpt1().find("Lottery simulation concluded at "), std::string::npos);
    p.releaseOutput();
    // Once the terminal drains it is brought up to date: drawrun's cleared screen, then the
    // cursor given back at its home, where the line on the printed output follows. All the
    // filler is read first, so this is waited for.
    EXPECT_TRUE(p.waitFor(
        [](const Screen& s) {
            for (int row = 2; row <= kRows; ++row)
                if (!s.rowBlank(row)) return false;
            return (s.rowBlank(1) || s.rowText(1).starts_with("Printer output: ")) &&
                   s.cursorVisible;
        },
        "the cleared screen after the terminal drained"));
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
}

TEST(DrawrunLog, PrinterFailureEndsTheRunAfterTheTitle) {
    Options options;
    options.lpt1 = "/dev/full";
    PtyProgram p("drawrun", options);
    // The report follows the title's last line; the draws never start.
    EXPECT_TRUE(p.waitFor(
        [](const Screen& s) {
            return titleShown(s) && errorReportRow(s, "Out of paper", "DRAWRUN ") == 17 &&
                   s.rowBlank(12);
        },
        "the title with the Out of paper report on row 17"));
    EXPECT_FALSE(p.exited()) << "the closing key wait waits for a key";
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    // No summary and no clearing of the screen after the error.
    Screen s = p.screen();
    EXPECT_TRUE(isErrorReport(s.rowText(17), "Out of paper", "DRAWRUN ")) << s.dump();
    expectTerminalRestored(p);
}

TEST(DrawrunLog, PrintCommandThatFailsIsADeviceFaultAtTheSummarysPageEject) {
    Options options;
    options.lpt1 = "|cat > got; echo 'queue is disabled' >&2; exit 3";
    PtyProgram p("drawrun", options);
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return titleShown(s) && drawNumberShown(s) > 0; },
                          "the simulation running"));
    p.press(keys::Esc);
    int row = 0;
    EXPECT_TRUE(p.waitFor(
        [&](const Screen& s) {
            row = errorReportRow(s, "Device fault", "DRAWRUN ");
            return row > 0;
        },
        "the Device fault report under the title"));
    // Under the title, not cleared: the error came before the end's clearing.
    Screen s = p.screen();
    EXPECT_TRUE(s.rowIs(5, 23, "Mirva*Zentola Lottery Simulation")) << s.dump();
    EXPECT_NE(s.rowText(row - 1).find("queue is disabled"), std::string::npos) << s.dump();
    // The whole log went to the command before its status was known.
    std::string log = readFile(p.dir() + "/got");
    EXPECT_TRUE(log.starts_with(logHeader())) << testing::PrintToString(log.substr(0, 300));
    EXPECT_TRUE(log.ends_with(kPageEject));
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    expectTerminalRestored(p);
}

TEST(NumpickCommands, Key3RunsTheSimulationAndTheMenuComesBack) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.press("3");
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return titleShown(s) && drawNumberShown(s) > 0; },
                          "the simulation running"));
    p.press(keys::Esc);
    // The simulation cleared its screen; the menu is painted on it, and key 3 is not acted on
    // a second time.
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the simulation"));
    std::string log = p.readLpt1();
    EXPECT_TRUE(log.starts_with(logHeader())) << testing::PrintToString(log.substr(0, 400));
    EXPECT_TRUE(log.ends_with(kPageEject));
    EXPECT_NE(log.find("Lottery simulation concluded at "), std::string::npos);
    p.press("5");
    EXPECT_TRUE(p.waitFor([](const Screen& s) { return s.rowIs(1, 1, kGoodbye); }, "goodbye"));
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
    // Under the menu, drawrun says nothing of where its log went (numpick's screen would
    // cover it), and numpick itself printed nothing.
    EXPECT_EQ(p.transcript().find("Printer output"), std::string::npos);
}

bool summaryPrinted(const std::string& log) {
    return log.ends_with(kPageEject) &&
           log.find("Lottery simulation concluded at ") != std::string::npos;
}

// Menu key 3, until drawrun draws; the interpreter's and drawrun's process ids.
bool startSimulationFromTheMenu(PtyProgram& p, pid_t& shell, pid_t& draw) {
    if (!reachMenu(p)) return false;
    p.press("3");
    if (!p.waitFor([](const Screen& s) { return titleShown(s) && drawNumberShown(s) > 0; },
                   "the simulation running"))
        return false;
    shell = waitForChild(p.pid(), "cmdshell");
    draw = shell ? waitForChild(shell, "drawrun") : 0;
    return draw > 0;
}

TEST(DrawrunSignals, SignalToEndPrintsTheSummaryThenEndsByIt) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        PtyProgram p("drawrun");
        ASSERT_TRUE(
            p.waitFor([](const Screen& s) { return titleShown(s) && drawNumberShown(s) > 0; },
                      "the simulation running"));
        kill(p.pid(), sig);
        EXPECT_EQ(p.waitExit(), 128 + sig);
        EXPECT_TRUE(summaryPrinted(p.readLpt1()))
            << testing::PrintToString(p.readLpt1().substr(0, 400));
        expectTerminalRestored(p);
    }
}

TEST(NumpickCommands, SignalToNumpickEndsTheSimulationAndTheInterpreterFirst) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        PtyProgram p("numpick");
        pid_t shell = 0, draw = 0;
        ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
        kill(p.pid(), sig);
        EXPECT_EQ(p.waitExit(), 128 + sig);
        // Nothing of the family is left running, and the simulation ended as Esc ends it.
        EXPECT_EQ(processState(shell), 0);
        EXPECT_EQ(processState(draw), 0);
        EXPECT_TRUE(summaryPrinted(p.readLpt1()));
        expectTerminalRestored(p);
    }
}

TEST(NumpickCommands, InterpreterEndedAloneBringsTheMenuBackOnlyAfterTheSimulation) {
    for (int sig : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        PtyProgram p("numpick");
        pid_t shell = 0, draw = 0;
        ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
        kill(shell, sig);
        bool drawrunGoneAtMenu = false;
        EXPECT_TRUE(p.waitFor(
            [&](const Screen& s) {
                if (!compareScreen(s, menuLayout(), true).empty()) return false;
                drawrunGoneAtMenu = processState(draw) == 0;
                return true;
            },
            "the menu after the simulation"));
        EXPECT_TRUE(drawrunGoneAtMenu) << "the menu came back while drawrun ran";
        EXPECT_TRUE(summaryPrinted(p.readLpt1()));
        p.press("5");
        EXPECT_EQ(p.waitExit(), 0);
    }
}

// Until every process is in the state (bounded); false and a failure otherwise.
bool waitForStates(const std::vector<pid_t>& pids, char state, std::string_view what) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        bool all = true;
        for (pid_t pid : pids) all = all && processState(pid) == state;
        if (all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::string states;
    for (pid_t pid : pids) states += processName(pid) + ":" + processState(pid) + " ";
    ADD_FAILURE() << "timed out waiting for " << what << "; states " << states;
    return false;
}

TEST(NumpickCommands, StopAtAnyDepthStopsTheFamilyAndContinueRepaints) {
    const char* depths[] = {"numpick", "cmdshell", "drawrun"};
    for (int depth = 0; depth < 3; ++depth) {
        SCOPED_TRACE(depths[depth]);
        PtyProgram p("numpick");
        pid_t shell = 0, draw = 0;
        ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
        const pid_t family[] = {p.pid(), shell, draw};
        kill(family[depth], SIGTSTP);
        ASSERT_TRUE(waitForStates({p.pid(), shell, draw}, 'T', "the whole family stopped"));
        // The shell writes over the screen meanwhile; fg continues the job's group.
        p.showOnTerminal("\x1b[2J\x1b[H[1]+  Stopped                 numpick\r\n");
        ASSERT_TRUE(p.waitFor([](const Screen& s) { return !titleShown(s); }, "the screen used"));
        kill(-p.pid(), SIGCONT);
        long long shown = -1;
        EXPECT_TRUE(p.waitFor(
            [&](const Screen& s) {
                if (!titleShown(s) || s.findRow("Stopped") != 0) return false;
                long long now = drawNumberShown(s);
                if (shown < 0) shown = now;
                return now > shown;
            },
            "the title repainted and the draws counted on"));
        p.press(keys::Esc);
        EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the simulation"));
        p.press("5");
        EXPECT_EQ(p.waitExit(), 0);
    }
}

TEST(NumpickCommands, CtrlZInTheDateDialogStopsTheFamilyAndFgGoesOn) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.press("4");
    const std::string datePrompt = "Enter new date (mm-dd-yy): ";
    ASSERT_TRUE(
        p.waitFor([&](const Screen& s) { return s.findRow(datePrompt) > 0; }, "the date dialog"));
    pid_t shell = waitForChild(p.pid(), "cmdshell");
    ASSERT_GT(shell, 0);
    p.send("\x1a");  // Ctrl-Z, on the terminal's own line discipline
    ASSERT_TRUE(waitForStates({p.pid(), shell}, 'T', "numpick and cmdshell stopped"));
    kill(-p.pid(), SIGCONT);
    ASSERT_TRUE(waitForStates({shell}, 'S', "cmdshell waiting for its answer again"));
    p.press("\r");
    p.press("\r");
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the dialogs"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
}

TEST(NumpickCommands, SimulationErrorReportStaysUnderTheMenu) {
    Options options;
    options.lpt1 = "/nonexistent/x";
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    p.press("3");
    ASSERT_TRUE(p.waitFor(
        [](const Screen& s) {
            return titleShown(s) && errorReportRow(s, "Device unavailable", "DRAWRUN ") == 17;
        },
        "the simulation's Device unavailable report"));
    auto menuOverReport = [](const Screen& s) {
        return compareScreen(s, menuLayout(), false).empty() &&
               errorReportRow(s, "Device unavailable", "DRAWRUN ") == 17;
    };
    EXPECT_TRUE(pressUntil(p, "x", menuOverReport, "the menu painted over the report"));
    EXPECT_FALSE(p.exited());
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

TEST(NumpickCommands, Key4RunsTheDateAndTimeDialogs) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.press("4");
    const std::string datePrompt = "Enter new date (mm-dd-yy): ";
    const std::string timePrompt = "Enter new time: ";
    // On a cleared screen from row 1: the current date, then the prompt with the cursor after it.
    EXPECT_TRUE(p.waitFor(
        [&](const Screen& s) {
            int r = s.findRow(datePrompt);
            return s.rowText(1).starts_with("Current date is") &&
                   s.rowText(1).find(kDate) != std::string::npos && r > 1 &&
                   s.rowText(r).starts_with(datePrompt) && s.cursorRow == r &&
                   s.cursorCol == int(datePrompt.size()) + 1 && s.findRow("Mirva") == 0;
        },
        "the date dialog"));
    p.press("\r");
    EXPECT_TRUE(p.waitFor(
        [&](const Screen& s) {
            int current = s.findRow("Current time is");
            int r = s.findRow(timePrompt);
            return current > 0 && s.rowText(current).find(kTime) != std::string::npos &&
                   r > current && s.rowText(r).starts_with(timePrompt) && s.cursorRow == r &&
                   s.cursorCol == int(timePrompt.size()) + 1;
        },
        "the time dialog"));
    p.press("\r");
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu on a clear screen"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

TEST(NumpickCommands, MissingInterpreterIsAnIllegalFunctionCall) {
    Options options;
    options.env.emplace_back("COMSPEC", "/nonexistent");
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    p.press("3");
    EXPECT_TRUE(p.waitFor(
        [](const Screen& s) { return errorReportRow(s, "Illegal function call", "NUMPICK ") > 0; },
        "the Illegal function call report and the key wait"));
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    expectTerminalRestored(p);
}

}  // namespace
}  // namespace e2e
