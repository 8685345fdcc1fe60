// drawrun under a pseudo-terminal with the clock frozen at 06-15-1990 12:00:00: title and draw
// number, the printed log (header, winner lines, summary), printer failure; and numpick's menu
// keys 3 and 4, which run the simulation and the date and time dialogs.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/printer.h"
#include "tests/e2e/drawrun_log.h"
#include "tests/e2e/pty_harness.h"
#include "tests/e2e/screens.h"
#include "tests/support/small_fs_support.h"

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
    const std::string printed = "Printer output: " + p.lpt1() + " (+";
    EXPECT_TRUE(p.waitFor(
        [&](const Screen& s) {
            for (int r = 2; r <= kRows; ++r)
                if (!s.rowBlank(r)) return false;
            return s.rowText(1).rfind(printed, 0) == 0 &&
                   s.rowText(1).find(" this run: 1 simulation log)") != std::string::npos;
        },
        "a clear screen but for the printed-output line"));
    expectTerminalRestored(p);
}

TEST(DrawrunLog, EscTypedAheadPrintsTheHeaderAndAnEmptySummary) {
    HeldPrinter printer;
    Options options;
    options.lpt1 = printer.path();
    options.typeAhead = std::string(keys::Esc);
    // A lone Esc is a key as soon as it is read.
    options.env.emplace_back("ESCDELAY", "0");
    PtyProgram p("drawrun", options);
    // The log header's first byte is held until the Esc has been read and handed on, and the
    // program is at the header.
    ASSERT_TRUE(p.waitRawMode());
    EXPECT_TRUE(p.waitInputConsumed()) << "the typed-ahead Esc was not read";
    EXPECT_TRUE(p.waitFor([&](const Screen&) { return inputThreadWaiting(p.pid()); },
                          "the input thread past the Esc"));
    EXPECT_TRUE(p.waitFor([&](const Screen&) { return hasOpen(p.pid(), printer.path()); },
                          "the printer opened for the header"));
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
    // cursor given back at its home, where the line on the printed output follows. What was
    // held back is read first, so this is waited for.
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
            return titleShown(s) && s.rowIs(17, 1, "/dev/full: No space left on device") &&
                   errorReportRow(s, "Out of paper", "DRAWRUN ") == 18 && s.rowBlank(12);
        },
        "the title with the Out of paper report on row 18 under its reason"));
    EXPECT_FALSE(p.exited()) << "the closing key wait waits for a key";
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    // No summary and no clearing of the screen after the error.
    Screen s = p.screen();
    EXPECT_TRUE(isErrorReport(s.rowText(18), "Out of paper", "DRAWRUN ")) << s.dump();
    expectTerminalRestored(p);
}

// A log the printer cut off: the header, then whole winner lines in draw order, to the end.
void expectWholeWinnerLines(const std::string& log) {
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

TEST(DrawrunLog, OnASmallFileSystemTheLogStopsOutOfPaperOnAWholeLine) {
    const struct {
        const char* reserve;
        const char* reason;   // after the log's path, above the report
        uint64_t keptFree;    // at least this much of the file system stays free
        const char* closing;  // in the closing line
    } cases[] = {
        {"1M", ": 1.0 MB free-space reserve reached (LPT1_RESERVE)", 1u << 20,
         " this run: 1 simulation log), stopped at the 1.0 MB free-space reserve (LPT1_RESERVE)"},
        {"0", ": No space left on device", 0, " this run: 1 simulation log)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reserve);
        TempDir dir;
        rt::testsupport::SmallFileSystem small(dir.path(), "4m");
        if (!small.mounted()) GTEST_SKIP() << small.why();
        Options options;
        options.lpt1 = small.path() + "/lpt1.prn";
        options.env.emplace_back("LPT1_RESERVE", c.reserve);
        options.unset.push_back("DRAWRUN_THREADS");  // on every core
        PtyProgram p("drawrun", options);
        EXPECT_TRUE(p.waitFor(
            [](const Screen& s) {
                return s.findRow("Out of paper in module DRAWRUN  at address ") > 0;
            },
            "Out of paper", 30000));
        EXPECT_FALSE(p.exited()) << "the closing key wait waits for a key";
        EXPECT_EQ(p.pressUntilExit("x"), 0);
        expectTerminalRestored(p);
        const std::string said = p.transcript();
        EXPECT_NE(said.find(*options.lpt1 + c.reason + "\r\n"), std::string::npos);
        const std::string log = p.readLpt1();
        expectWholeWinnerLines(log);
        EXPECT_GE(small.freeBytes(), c.keptFree);
        // The closing line counts what stayed.
        EXPECT_NE(said.find("Printer output: " + *options.lpt1 + " (+" + rt::sizeText(log.size()) +
                            c.closing),
                  std::string::npos)
            << testing::PrintToString(said.substr(said.size() > 400 ? said.size() - 400 : 0));
    }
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
    // cover it); numpick's own closing line counts it.
    const std::string line = "Printer output: " + p.lpt1() + " (+" + rt::sizeText(log.size()) +
                             " this run: 1 simulation log)";
    EXPECT_TRUE(p.waitFor([&](const Screen& s) { return s.rowIs(2, 1, line); }, line));
    EXPECT_EQ(p.transcript().find("Printer output"), p.transcript().rfind("Printer output"))
        << "one line, numpick's";
}

// Esc ends the simulation of menu key 3, the menu comes back, and key 5 ends numpick.
void endSimulationAndNumpick(PtyProgram& p) {
    p.press(keys::Esc);
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the simulation"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

TEST(NumpickCommands, TheClosingLineCountsTheReportAndTheLogOfTheSimulationAsTheFileGrew) {
    TempDir dir;
    Options options;
    options.lpt1 = dir.path() + "/lpt1.prn";
    const std::string before = "an earlier run's report\r\n\x0c\r\n";
    std::ofstream(*options.lpt1, std::ios::binary) << before;
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    p.press("2");
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return s.findRow("How many dollars") == 1; },
                          "the amount's prompt"));
    p.send("1\r");
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the report"));
    p.press("3");
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return titleShown(s) && drawNumberShown(s) > 0; },
                          "the simulation running"));
    endSimulationAndNumpick(p);
    const std::string file = p.readLpt1();
    ASSERT_TRUE(file.starts_with(before));
    const std::string line = "Printer output: " + *options.lpt1 + " (+" +
                             rt::sizeText(file.size() - before.size()) +
                             " this run: 1 report, 1 simulation log)";
    EXPECT_NE(p.transcript().find(line + "\r\n"), std::string::npos)
        << line << "\n"
        << testing::PrintToString(p.transcript().substr(p.transcript().size() - 300));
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

// The signal has reached the program's handler: it is no longer pending.
bool signalTaken(pid_t pid, int sig) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    const unsigned long long bit = 1ull << (sig - 1);
    bool taken = true;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:"))
            taken = taken && (std::stoull(line.substr(7), nullptr, 16) & bit) == 0;
    }
    return taken;
}

// The first end request waits for the printer, busy again once the draws run; a second one
// ends the program at once, with the terminal given back.
TEST(DrawrunSignals, ASecondEndRequestWhileThePrinterWaitsEndsAtOnce) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        HeldPrinter printer;
        Options options;
        options.lpt1 = printer.path();
        options.env.emplace_back("LPT1_TIMEOUT", "3600");
        PtyProgram p("drawrun", options);
        printer.release();
        ASSERT_TRUE(p.waitFor(
            [&](const Screen& s) {
                printer.readAvailable();
                return titleShown(s) && drawNumberShown(s) > 0;
            },
            "the simulation running"));
        printer.hold();
        kill(p.pid(), sig);
        ASSERT_TRUE(p.waitFor([&](const Screen&) { return signalTaken(p.pid(), sig); },
                              "the first request taken"));
        EXPECT_FALSE(p.exited()) << "the first request ended the program";
        kill(p.pid(), sig);
        EXPECT_EQ(p.waitExit(), 128 + sig);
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
                // Ended: gone, or a zombie its new parent has not reaped yet.
                const char state = processState(draw);
                drawrunGoneAtMenu = state == 0 || state == 'Z';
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

TEST(NumpickCommands, StopAtAnyDepthStopsTheFamilyAndContinueRepaints) {
    const char* depths[] = {"numpick", "cmdshell", "drawrun"};
    for (int depth = 0; depth < 3; ++depth) {
        SCOPED_TRACE(depths[depth]);
        Options options;
        options.jobShell = true;
        PtyProgram p("numpick", options);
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
        endSimulationAndNumpick(p);
    }
}

TEST(NumpickCommands, CtrlZInTheDateDialogStopsTheFamilyAndFgGoesOn) {
    Options options;
    options.jobShell = true;
    PtyProgram p("numpick", options);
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

// An Enter typed while no child runs, between the date and the time command, reaches the
// second: it ends the line that command reads. The first command holds the terminal in raw
// mode without reading, so the Enter waits for numpick, unchanged, until the command ends.
TEST(NumpickCommands, AnEnterTypedBetweenTwoCommandsEndsTheSecondOnesLine) {
    TempDir scripts;
    const std::string interpreter = scripts.file("interpreter");
    const std::string go = scripts.file("go");
    writeFile(interpreter,
              "#!/bin/sh\n"
              "case \"$2\" in\n"
              "date) saved=$(stty -g); stty raw -echo; printf 'first in raw mode\\r\\n'\n"
              "  while [ ! -e " +
                  go +
                  " ]; do sleep 0.01; done; stty \"$saved\" ;;\n"
                  "time) IFS= read -r line; printf 'read [%s]\\n' \"$line\" ;;\n"
                  "esac\n");
    ASSERT_EQ(chmod(interpreter.c_str(), 0755), 0);
    Options options;
    options.env.emplace_back("COMSPEC", interpreter);
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    p.press("4");
    auto said = [&](std::string_view what) {
        return p.waitFor(
            [&](const Screen&) { return p.transcript().find(what) != std::string::npos; }, what);
    };
    ASSERT_TRUE(said("first in raw mode"));
    p.send("\r");
    writeFile(go, "");
    EXPECT_TRUE(said("read []")) << "the second command's line ended by the Enter";
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the commands"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

// Ctrl-C at the date prompt ends that dialog alone: the time dialog follows, then the menu.
TEST(NumpickCommands, CtrlCInTheDateDialogEndsOnlyThatDialog) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.press("4");
    ASSERT_TRUE(p.waitFor(
        [](const Screen& s) { return s.findRow("Enter new date (mm-dd-yy): ") > 0; }, "date"));
    ASSERT_GT(waitForChild(p.pid(), "cmdshell"), 0);
    p.send("\x03");  // Ctrl-C, on the terminal's own line discipline
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return s.findRow("Enter new time: ") > 0; },
                          "the time dialog after the broken date dialog"));
    EXPECT_FALSE(p.exited());
    p.press("\r");
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the dialogs"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
}

// A stop and a continue sent to numpick alone stop and continue the whole family.
TEST(NumpickCommands, StopAndContinueToNumpickAloneResumeTheFamily) {
    Options options;
    options.jobShell = true;  // a stop is taken only where a shell could continue it
    PtyProgram p("numpick", options);
    pid_t shell = 0, draw = 0;
    ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
    kill(p.pid(), SIGTSTP);
    ASSERT_TRUE(waitForStates({p.pid(), shell, draw}, 'T', "the whole family stopped"));
    kill(p.pid(), SIGCONT);
    long long shown = -1;
    EXPECT_TRUE(p.waitFor(
        [&](const Screen& s) {
            long long now = drawNumberShown(s);
            if (shown < 0) shown = now;
            return processState(draw) != 'T' && processState(shell) != 'T' && now > shown;
        },
        "the simulation drawing on"));
    endSimulationAndNumpick(p);
}

// A command that leaves the cursor on row 25: the text area scrolls on the terminal as in the
// model, so the next command starts on row 24 under what the first left.
TEST(NumpickCommands, ACommandEndingOnRow25ScrollsTheTerminalAndTheModelAlike) {
    TempDir scripts;
    const std::string interpreter = scripts.file("interpreter");
    const std::string go = scripts.file("go");
    writeFile(interpreter,
              "#!/bin/sh\n"
              "case \"$2\" in\n"
              "date) printf '\\033[24;1Hrow 24\\033[25;1H' ;;\n"
              "time) printf 'second'\n"
              "  while [ ! -e " +
                  go +
                  " ]; do sleep 0.01; done ;;\n"
                  "esac\n");
    ASSERT_EQ(chmod(interpreter.c_str(), 0755), 0);
    Options options;
    options.env.emplace_back("COMSPEC", interpreter);
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    p.press("4");
    EXPECT_TRUE(p.waitFor(
        [](const Screen& s) {
            return s.rowIs(23, 1, "row 24") && s.rowIs(24, 1, "second") && s.rowBlank(25);
        },
        "the first command's row scrolled up, the second on row 24"));
    writeFile(go, "");
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the commands"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

TEST(NumpickCommands, SimulationErrorReportStaysUnderTheMenu) {
    Options options;
    options.lpt1 = "/nonexistent/x";
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    p.press("3");
    ASSERT_TRUE(p.waitFor(
        [](const Screen& s) {
            return titleShown(s) && s.rowIs(17, 1, "/nonexistent/x: No such file or directory") &&
                   errorReportRow(s, "Device unavailable", "DRAWRUN ") == 18;
        },
        "the simulation's Device unavailable report"));
    auto menuOverReport = [](const Screen& s) {
        return compareScreen(s, menuLayout(), false).empty() &&
               s.rowIs(17, 1, "/nonexistent/x: No such file or directory");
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

TEST(NumpickCommands, WhatAnInterpreterLeavesRunningInTheBackgroundIsNotWaitedFor) {
    TempDir dir;
    const std::string script = dir.file("comspec");
    writeFile(script, "#!/bin/sh\nsleep 60 &\necho $! > " + dir.file("left") + "\n");
    chmod(script.c_str(), 0755);
    Options options;
    options.env.emplace_back("COMSPEC", script);
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    p.press("3");
    ASSERT_TRUE(waitForFile(
        dir.file("left"), [](const std::string& s) { return s.ends_with("\n"); },
        "the background command started"));
    const pid_t left = std::stoi(readFile(dir.file("left")));
    bool stillRunning = false;
    EXPECT_TRUE(p.waitFor(
        [&](const Screen& s) {
            if (!compareScreen(s, menuLayout(), false).empty()) return false;
            stillRunning = processState(left) != 0;
            return true;
        },
        "the menu back while the background command runs"));
    EXPECT_TRUE(stillRunning);
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    kill(left, SIGKILL);
}

// Every mode of the terminal as it was before the program started (what `stty -a` shows).
void expectModesIdentical(PtyProgram& p) {
    const termios& before = p.termiosBefore();
    termios after = p.termiosNow();
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(0, memcmp(after.c_cc, before.c_cc, sizeof after.c_cc)) << "control characters";
}

// Until the process is gone (or a zombie nobody has reaped yet).
bool waitGone(pid_t pid, std::string_view what) {
    auto gone = [&] {
        const char state = processState(pid);
        return state == 0 || state == 'Z';
    };
    if (pollUntil(gone)) return true;
    ADD_FAILURE() << "timed out waiting for " << what << " to end";
    kill(pid, SIGKILL);
    return false;
}

bool simulationRunning(PtyProgram& p) {
    return p.waitFor([](const Screen& s) { return titleShown(s) && drawNumberShown(s) > 0; },
                     "the simulation running");
}

TEST(DrawrunSignals, TheSameSignalTwiceAtOnceIsOneRequestAndTheSummaryIsPrinted) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        PtyProgram p("drawrun");
        ASSERT_TRUE(simulationRunning(p));
        kill(p.pid(), sig);
        kill(p.pid(), sig);
        EXPECT_EQ(p.waitExit(), 128 + sig);
        EXPECT_TRUE(summaryPrinted(p.readLpt1()))
            << testing::PrintToString(p.readLpt1().substr(0, 400));
        expectTerminalRestored(p);
    }
}

TEST(NumpickCommands, SignalToTheWholeGroupEndsTheSimulationWithItsSummary) {
    PtyProgram p("numpick");
    pid_t shell = 0, draw = 0;
    ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
    // Each gets it directly, and cmdshell and drawrun again from their parents.
    kill(-getpgid(p.pid()), SIGTERM);
    EXPECT_EQ(p.waitExit(), 128 + SIGTERM);
    EXPECT_EQ(processState(shell), 0);
    EXPECT_EQ(processState(draw), 0);
    EXPECT_TRUE(summaryPrinted(p.readLpt1()))
        << testing::PrintToString(p.readLpt1().substr(0, 400));
    expectTerminalRestored(p);
}

TEST(DrawrunSignals, AHangUpThroughTheShellAndFromTheKernelLeavesTheSummary) {
    for (std::string_view program : {"drawrun", "numpick"}) {
        SCOPED_TRACE(program);
        Options options;
        options.jobShell = true;
        PtyProgram p(program, options);
        pid_t draw = p.pid();
        if (program == "numpick") {
            pid_t shell = 0;
            ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
        } else {
            ASSERT_TRUE(simulationRunning(p));
        }
        // The window closed: the shell passes the hang-up on and ends, and the kernel sends
        // the terminal's foreground group its own.
        kill(p.shellPid(), SIGHUP);
        EXPECT_EQ(p.waitExit(), 128 + SIGHUP);
        EXPECT_TRUE(waitForFile(p.lpt1(), summaryPrinted, "the summary in the log"));
        // Nothing waits for a key.
        EXPECT_TRUE(waitGone(draw, "drawrun"));
        EXPECT_TRUE(waitGone(p.pid(), program));
    }
}

TEST(DrawrunSignals, TheTerminalGoneTheSummaryIsStillPrintedAndNothingWaits) {
    for (std::string_view program : {"drawrun", "numpick"}) {
        SCOPED_TRACE(program);
        PtyProgram p(program);
        pid_t shell = 0, draw = p.pid();
        if (program == "numpick") {
            ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
        } else {
            ASSERT_TRUE(simulationRunning(p));
        }
        p.hangUp();
        EXPECT_TRUE(waitForFile(p.lpt1(), summaryPrinted, "the summary in the log"));
        EXPECT_EQ(p.waitExit(), 128 + SIGHUP);
        EXPECT_TRUE(waitGone(draw, "drawrun"));
        if (shell) {
            EXPECT_TRUE(waitGone(shell, "cmdshell"));
        }
    }
}

TEST(DrawrunSignals, TheTerminalGoneDuringTheClosingKeyWaitEndsIt) {
    // The printer cannot be opened: the report, and the wait for a key nobody can press now.
    Options options;
    options.lpt1 = std::string("/nonexistent/lpt1.prn");
    PtyProgram p("drawrun", options);
    ASSERT_TRUE(
        p.waitFor([](const Screen& s) { return s.findRow("Hit any key to return to system") > 0; },
                  "the closing key wait"));
    p.hangUp();
    EXPECT_EQ(p.waitExit(), 128 + SIGHUP);
}

TEST(DrawrunSignals, EverySignalThatEndsTheProgramGivesTheTerminalBackFirst) {
    for (int sig :
         {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGQUIT, SIGRTMIN}) {
        SCOPED_TRACE(strsignal(sig));
        Options options;
        options.kittyKeyboard = true;
        PtyProgram p("drawrun", options);
        ASSERT_TRUE(simulationRunning(p));
        ASSERT_TRUE(p.waitFor(
            [&](const Screen&) { return p.transcript().find("\x1b[>1u") != std::string::npos; },
            "the keyboard flags pushed"));
        kill(p.pid(), sig);
        EXPECT_EQ(p.waitExit(), 128 + sig);
        expectTerminalRestored(p);
        expectModesIdentical(p);
    }
}

TEST(DrawrunSignals, TheFileSizeLimitOnTheLogIsOutOfPaper) {
    Options options;
    options.fileSizeLimit = 2048;
    PtyProgram p("drawrun", options);
    ASSERT_TRUE(
        p.waitFor([](const Screen& s) { return errorReportRow(s, "Out of paper", "DRAWRUN ") > 0; },
                  "the Out of paper report"));
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    expectTerminalRestored(p);
    expectModesIdentical(p);
    EXPECT_LE(p.readLpt1().size(), 2048u);
}

TEST(NumpickCommands, CtrlZWhereNobodyCouldContinueTheStopIsIgnored) {
    // Started as `exec numpick` or `xterm -e numpick` start it: its process group is orphaned.
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.signal(SIGTSTP);
    p.press("4");
    const std::string datePrompt = "Enter new date (mm-dd-yy): ";
    ASSERT_TRUE(
        p.waitFor([&](const Screen& s) { return s.findRow(datePrompt) > 0; }, "the date dialog"));
    pid_t shell = waitForChild(p.pid(), "cmdshell");
    ASSERT_GT(shell, 0);
    p.send("\x1a");  // Ctrl-Z, on the terminal's own line discipline, to the whole group
    kill(shell, SIGTSTP);
    p.press("\r");
    p.press("\r");
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the dialogs"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
}

TEST(NumpickCommands, AnEndSignalContinuesAStoppedSimulationSoThatItEnds) {
    Options options;
    options.jobShell = true;
    PtyProgram p("numpick", options);
    pid_t shell = 0, draw = 0;
    ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
    kill(draw, SIGSTOP);
    ASSERT_TRUE(waitForStates({draw}, 'T', "drawrun stopped"));
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.waitExit(), 128 + SIGTERM);
    EXPECT_EQ(processState(draw), 0);
    EXPECT_TRUE(summaryPrinted(p.readLpt1()));
    expectTerminalRestored(p);
}

TEST(DrawrunSignals, SignalToEndWithAPrinterThatTakesNothingEndsWithinASecondAndSaysSo) {
    Options options;
    options.lpt1 = "|exec sleep 3600";
    options.env.emplace_back("LPT1_TIMEOUT", "3600");
    PtyProgram p("drawrun", options);
    // The log's first page fills the pipe at once: the draws stop before a number is shown.
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return titleShown(s); }, "the title"));
    pid_t command = waitForChild(p.pid(), "sleep");
    ASSERT_GT(command, 0);
    kill(p.pid(), SIGTERM);
    // Within a second of the signal (the wait below is only a bound).
    EXPECT_EQ(p.waitExit(), 128 + SIGTERM);
    // The report, and no key wait after it.
    Screen s = p.screen();
    int r = s.findRow("Device timeout in module DRAWRUN ");
    ASSERT_GT(r, 1) << s.dump();
    EXPECT_TRUE(isErrorReport(s.rowText(r), "Device timeout", "DRAWRUN ")) << s.dump();
    EXPECT_EQ(s.findRow(std::string(kHitAnyKey)), 0) << s.dump();
    EXPECT_NE(s.rowText(r - 1).find("Asked to end: the printer took nothing for a second"),
              std::string::npos)
        << s.dump();
    EXPECT_TRUE(waitGone(command, "the print command"));
    expectTerminalRestored(p);
}

}  // namespace
}  // namespace e2e
