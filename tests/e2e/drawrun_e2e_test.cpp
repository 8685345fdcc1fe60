// drawrun under a pseudo-terminal with the clock frozen at 06-15-1990 12:00:00: title and draw
// number, the printed log (header, winner lines, summary), printer failure, and its ways out
// on signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/simulation_steps.h"

namespace e2e {
namespace {

// In an 80x24 window drawrun shows its title and counts as at 80x25, and Esc ends it with
// the summary printed.
TEST(DrawrunWindow80x24, ShowsItsCountsAndEscEndsItWithTheSummary) {
    Options options;
    options.rows = 24;
    PtyProgram p("drawrun", options);
    long long first = -1;
    ASSERT_TRUE(p.waitFor(
        [&](const Screen& s) {
            first = drawNumberShown(s);
            return first > 0 && titleShown(s);
        },
        "the title and a draw number"));
    EXPECT_EQ(p.transcript().find("needs a window"), std::string::npos);
    EXPECT_TRUE(p.waitFor([&](const Screen& s) { return drawNumberShown(s) > first; },
                          "a later draw number"));
    p.press(keys::Esc);
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_TRUE(summaryPrinted(p.readLpt1()));
    expectTerminalRestored(p);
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

TEST(DrawrunTitle, TheLastNumberShownBeforeTheClearIsTheSummarysCount) {
    // Esc at a moment of its own in each run, or the end of a --draws run: the terminal's last
    // draw number before the screen is cleared (the output replayed) is the number of draws the
    // summary gives, on one thread and on workers.
    struct Case {
        const char* threads;  // nullptr: every CPU
        long long draws;      // --draws; 0: ended by Esc
    };
    std::vector<Case> cases;
    for (int run = 0; run < 5; ++run) {
        cases.push_back({"1", 0});
        cases.push_back({nullptr, 0});
    }
    cases.push_back({"4", 1'234'567});
    cases.push_back({"1", 1'234'567});
    std::mt19937 random(std::random_device{}());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("threads ") + (c.threads ? c.threads : "(every CPU)") +
                     (c.draws ? ", --draws " + std::to_string(c.draws) : ", Esc"));
        Options options;
        if (c.threads) options.env.emplace_back("DRAWRUN_THREADS", c.threads);
        if (c.draws) options.args = {"--draws", std::to_string(c.draws)};
        PtyProgram p("drawrun", options);
        if (!c.draws) {
            // Esc once the screen has shown a draw past a number picked at random.
            const long long past = std::uniform_int_distribution<long long>(0, 20'000'000)(random);
            ASSERT_TRUE(p.waitFor([&](const Screen& s) { return drawNumberShown(s) > past; },
                                  "draws past " + std::to_string(past)));
            p.press(keys::Esc);
        }
        ASSERT_EQ(p.waitExit(), 0);
        const long long total = readLog(p.readLpt1()).total;
        if (c.draws) {
            EXPECT_EQ(total, c.draws);
        }
        EXPECT_GT(total, 0);
        EXPECT_EQ(lastDrawNumberBeforeTheClear(p.transcript()), total);
    }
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

TEST(DrawrunLog, KeysTypedAheadAreReadOneADrawAndALoneEscDrawsNothing) {
    // Typed before drawrun reads its terminal, and read before the loop's first pass (the log
    // header's first byte is held until then): a pass is one draw while a key waits, and none
    // while a lone Esc waits to be told from the start of a sequence, so k keys and then Esc
    // give k draws, on one thread and on every CPU.
    const struct {
        const char* typed;
        const char* escDelay;  // nullptr: the default
        long long draws;
    } cases[] = {
        {"\x1b", nullptr, 0},
        {"abc\x1b", nullptr, 3},
        // The Esc still undecided when the draws would begin: no answer to the start-up
        // queries comes after it (their Esc would tell it from a sequence at once).
        {"\x1b", "1000", 0},
        {"abc\x1b", "1000", 3},
    };
    for (const auto& c : cases) {
        for (const char* threads : {"1", static_cast<const char*>(nullptr)}) {
            SCOPED_TRACE(testing::PrintToString(std::string(c.typed)) +
                         " ESCDELAY=" + (c.escDelay ? c.escDelay : "(unset)") + " threads " +
                         (threads ? threads : "(every CPU)"));
            HeldPrinter printer;
            Options options;
            options.lpt1 = printer.path();
            options.typeAhead = c.typed;
            if (c.escDelay) {
                options.env.emplace_back("ESCDELAY", c.escDelay);
                options.answers = Options::Answers::Nothing;
            }
            if (threads) options.env.emplace_back("DRAWRUN_THREADS", threads);
            PtyProgram p("drawrun", options);
            ASSERT_TRUE(p.waitRawMode());
            EXPECT_TRUE(p.waitInputConsumed()) << "the keys typed ahead were not read";
            EXPECT_TRUE(p.waitFor([&](const Screen&) { return inputThreadWaiting(p.pid()); },
                                  "the input thread past the keys"));
            EXPECT_TRUE(p.waitFor([&](const Screen&) { return hasOpen(p.pid(), printer.path()); },
                                  "the printer opened for the header"));
            printer.release();
            EXPECT_TRUE(printer.readUntil(kPageEject)) << testing::PrintToString(printer.bytes());
            EXPECT_EQ(p.waitExit(), 0);
            EXPECT_EQ(readLog(printer.bytes()).total, c.draws);
        }
    }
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
    // The rows left blank were cleared in the terminal's own colours after that repaint.
    const Screen s = p.screen();
    for (int row = 2; row <= kRows; ++row)
        for (int col = 1; col <= kCols; ++col)
            ASSERT_TRUE(s.fg(row, col) == -1 && s.bg(row, col) == -1) << row << "," << col << "\n"
                                                                      << s.dump();
    expectTerminalRestored(p);
}

TEST(DrawrunSlowTerminal, TheFinalCountReachesATerminalThatFellBehindBeforeTheClear) {
    // Esc while the terminal takes nothing: the end waits a while for it before the summary,
    // and a terminal that takes output again in that time is shown the final count before the
    // screen is cleared. A run in which the test saw the program wait
    // only after its summary was printed (too late, on a loaded machine) is tried again.
    bool caught = false;
    for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
        PtyProgram p("drawrun");
        ASSERT_TRUE(
            p.waitFor([](const Screen& s) { return titleShown(s) && drawNumberShown(s) > 0; },
                      "the simulation running"));
        // From here the terminal takes nothing: the frame with the final count finds no room
        // (after any frames due before the Esc, kept or dropped), and the end waits for it.
        p.holdOutput();
        p.press(keys::Esc);
        ASSERT_TRUE(p.waitFor([&](const Screen&) { return programThreadWaitingForOutput(p.pid()); },
                              "drawrun waiting for the terminal"));
        caught = p.readLpt1().find(kPageEject) == std::string::npos;
        p.releaseOutput();
        ASSERT_EQ(p.waitExit(), 0);
        if (!caught) continue;
        const long long total = readLog(p.readLpt1()).total;
        EXPECT_GT(total, 0);
        EXPECT_EQ(lastDrawNumberBeforeTheClear(p.transcript()), total);
        expectTerminalRestored(p);
    }
    EXPECT_TRUE(caught) << "drawrun did not wait for the terminal before its summary";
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
        EXPECT_NE(said.find("Printer output: " + *options.lpt1 + " (+" +
                            rt::host::sizeText(log.size()) + c.closing),
                  std::string::npos)
            << testing::PrintToString(said.substr(said.size() > 400 ? said.size() - 400 : 0));
    }
}

TEST(DrawrunLog, AfterThePrinterFailsTheNumberShownIsTheFailingLinesDraw) {
    // The screen shows a draw's number before its winner line is printed, so the number left
    // there when a line no longer fits is at least that of the last line the log kept, on one
    // thread and on every CPU, whatever the gathering of the lines did meanwhile.
    for (const char* threads : {"1", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(threads ? "1 thread" : "every CPU");
        TempDir dir;
        rt::testsupport::SmallFileSystem small(dir.path(), "64k");
        if (!small.mounted()) GTEST_SKIP() << small.why();
        Options options;
        options.lpt1 = small.path() + "/lpt1.prn";
        options.env.emplace_back("LPT1_RESERVE", "0");
        if (threads) options.env.emplace_back("DRAWRUN_THREADS", threads);
        PtyProgram p("drawrun", options);
        ASSERT_TRUE(p.waitFor(
            [](const Screen& s) { return errorReportRow(s, "Out of paper", "DRAWRUN ") > 0; },
            "Out of paper"));
        const long long shown = drawNumberShown(p.screen());
        EXPECT_EQ(p.pressUntilExit("x"), 0);
        const Log log = readLog(p.readLpt1());
        ASSERT_FALSE(log.draws.empty()) << "no winner line fitted";
        EXPECT_GE(shown, log.draws.back());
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

TEST(DrawrunSignals, SignalToEndPrintsTheSummaryThenEndsByIt) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        PtyProgram p("drawrun");
        ASSERT_TRUE(
            p.waitFor([](const Screen& s) { return titleShown(s) && drawNumberShown(s) > 0; },
                      "the simulation running"));
        kill(p.pid(), sig);
        EXPECT_EQ(p.waitExit(), killedBy(sig));
        EXPECT_TRUE(summaryPrinted(p.readLpt1()))
            << testing::PrintToString(p.readLpt1().substr(0, 400));
        // The line on where the log went, as after Esc, before the signal ends it.
        const std::string line = "Printer output: " + p.lpt1() + " (+" +
                                 rt::host::sizeText(p.readLpt1().size()) +
                                 " this run: 1 simulation log)";
        EXPECT_NE(p.transcript().find(line + "\r\n"), std::string::npos)
            << line << "\n"
            << testing::PrintToString(p.transcript().substr(p.transcript().size() - 300));
        expectTerminalRestored(p);
    }
}

// A destination that becomes a FIFO between the look at it and its open (made certain by a
// preloaded shim) does not block the open for a partner that never comes: the printer is
// unavailable, reported at once, and the program ends as after any report.
TEST(DrawrunPrinted, ADestinationThatBecomesAFifoBeforeItsOpenIsUnavailableAtOnce) {
    TempDir dir;
    const std::string path = dir.file("lpt1.prn");
    writeFile(path, "");
    Options options;
    options.lpt1 = path;
    options.env.emplace_back("SHIM_FIFO_PATH", path);
    options.env.emplace_back("LD_PRELOAD",
                             std::string(FIFO_AFTER_STAT_SHIM) + ":" + FAKETIME_LIBRARY);
    PtyProgram p("drawrun", options);
    ASSERT_TRUE(p.waitFor(
        [](const Screen& s) { return errorReportRow(s, "Device unavailable", "DRAWRUN ") > 0; },
        "the Device unavailable report"));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the shim did not make the race";
    Screen s = p.screen();
    const int r = errorReportRow(s, "Device unavailable", "DRAWRUN ");
    EXPECT_NE(s.rowText(r - 1).find(path + ": "), std::string::npos) << s.dump();
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    expectTerminalRestored(p);
}

// A menu value that names no record of numpick's is as if it were not set: nothing is written
// to the descriptor it names (a shared-memory file, another program's memory file, whose
// offset stays too), and drawrun says where its log went itself.
TEST(DrawrunPrinted, AMenuValueNamingNoRecordOfTheMenusIsNotWrittenTo) {
    const std::string zeros(32, '0');
    const struct {
        const char* label;
        bool shm;  // a /dev/shm file; else a sealable memory file
        std::string value;
    } cases[] = {
        {"a /dev/shm file", true, "7"},
        {"a /dev/shm file, the value 07", true, "07"},
        {"another program's memory file", false, "7"},
        {"a memory file, a token not at its start", false, "7:" + zeros},
        {"an empty value", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        const std::string before = "a file of someone else's\n";
        int fd = -1;
        std::string shmPath;
        if (c.shm) {
            shmPath = "/dev/shm/drawrun-e2e-" + std::to_string(getpid());
            fd = open(shmPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0) GTEST_SKIP() << "no /dev/shm";
        } else {
            fd = memfd_create("someone-else", MFD_ALLOW_SEALING | MFD_CLOEXEC);
            ASSERT_GE(fd, 0);
        }
        ASSERT_EQ(write(fd, before.data(), before.size()), ssize_t(before.size()));
        const off_t offset = lseek(fd, 3, SEEK_SET);
        Options options;
        options.passedFds = {{7, fd}};
        options.env.emplace_back("NUMPICK_MENU", c.value);
        options.args = {"--draws", "2000"};
        PtyProgram p("drawrun", options);
        EXPECT_EQ(p.waitExit(), 0);
        std::string after(200, '\0');
        after.resize(size_t(std::max<ssize_t>(0, pread(fd, after.data(), after.size(), 0))));
        EXPECT_EQ(after, before);
        EXPECT_EQ(lseek(fd, 0, SEEK_CUR), offset);
        close(fd);
        if (!shmPath.empty()) unlink(shmPath.c_str());
        EXPECT_NE(p.transcript().find("Printer output: " + p.lpt1() + " (+"), std::string::npos)
            << testing::PrintToString(p.transcript().substr(p.transcript().size() - 300));
    }
}

// Another of the three end signals right after the first (a logout's SIGTERM, then the hang-up
// of the terminal its shell's end closes) is the same request: the summary is printed, and the
// program ends by the first.
TEST(DrawrunSignals, AnotherEndSignalRightAfterTheFirstIsTheSameRequest) {
    const std::pair<int, int> pairs[] = {
        {SIGTERM, SIGHUP}, {SIGHUP, SIGTERM}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}};
    for (auto [first, second] : pairs) {
        SCOPED_TRACE(std::string(strsignal(first)) + ", then " + strsignal(second));
        PtyProgram p("drawrun");
        ASSERT_TRUE(simulationRunning(p));
        kill(p.pid(), first);
        // Taken and recorded: a second one sent while the first's handler has yet to run
        // would be the first the program records.
        ASSERT_TRUE(p.waitFor(
            [&](const Screen&) { return signalTaken(p.pid(), first) && endHandlersDone(p.pid()); },
            "the first request taken"));
        kill(p.pid(), second);
        EXPECT_EQ(p.waitExit(), killedBy(first));
        EXPECT_TRUE(summaryPrinted(p.readLpt1()))
            << testing::PrintToString(p.readLpt1().substr(0, 400));
        expectTerminalRestored(p);
    }
}

// A logout, `loginctl terminate-session` or a shutdown: SIGTERM to the group the window's shell
// leads, whose end then hangs the terminal up. The summary is still printed, under the menu too.
TEST(DrawrunSignals, AnEndToTheShellsWholeGroupLeavesTheSummary) {
    for (std::string_view program : {"drawrun", "numpick"}) {
        SCOPED_TRACE(program);
        Options options;
        options.groupShell = true;
        PtyProgram p(program, options);
        pid_t shell = 0, draw = p.pid();
        if (program == "numpick") {
            ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
        } else {
            ASSERT_TRUE(simulationRunning(p));
        }
        ASSERT_EQ(getpgid(p.pid()), p.shellPid());
        kill(-p.shellPid(), SIGTERM);
        // The shell's own end.
        EXPECT_EQ(p.waitExit(), killedBy(SIGTERM));
        EXPECT_TRUE(waitForFile(p.lpt1(), summaryPrinted, "the summary in the log"));
        EXPECT_TRUE(waitGone(draw, "drawrun"));
        EXPECT_TRUE(waitGone(p.pid(), program));
    }
}

// Three end requests at once (the first two are one request) end the program at once while
// its printer takes nothing: no second of waiting, no report, and an unfinished print job's
// whole command ended with it, not left running without its program.
TEST(DrawrunSignals, AThirdEndRequestWhileThePrinterWaitsEndsAtOnceWithThePrintJob) {
    for (bool command : {false, true}) {
        SCOPED_TRACE(command ? "a print command" : "a printer port");
        HeldPrinter printer;
        Options options;
        options.lpt1 = command ? std::string("|exec sleep 3600") : printer.path();
        options.env.emplace_back("LPT1_TIMEOUT", "3600");
        PtyProgram p("drawrun", options);
        pid_t job = 0;
        if (command) {
            // The log's first page fills the command's pipe at once.
            job = waitForChild(p.pid(), "sleep");
            ASSERT_GT(job, 0);
        } else {
            printer.release();
            ASSERT_TRUE(p.waitFor(
                [&](const Screen& s) {
                    printer.readAvailable();
                    return titleShown(s) && drawNumberShown(s) > 0;
                },
                "the simulation running"));
            printer.hold();
        }
        const auto sent = std::chrono::steady_clock::now();
        for (int sig : {SIGTERM, SIGHUP, SIGINT}) kill(p.pid(), sig);
        // At once (the bound is load-proof; the wait for the printer would be a second).
        EXPECT_LT(secondsUntilExit(p, sent), 2.0);
        const std::optional<int> status = p.waitExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(*status == killedBy(SIGTERM) || *status == killedBy(SIGHUP) ||
                    *status == killedBy(SIGINT))
            << *status;
        Screen s = p.screen();
        EXPECT_EQ(s.findRow("Device timeout"), 0) << s.dump();
        EXPECT_EQ(s.findRow("Asked to end"), 0) << s.dump();
        expectTerminalRestored(p);
        if (job) {
            EXPECT_TRUE(waitGone(job, "the print command"));
        }
    }
}

// The same three requests the moment the print command has started, before the call that
// started it has returned (made certain by a preloaded shim): the command is ended with the
// program all the same.
TEST(DrawrunSignals, AThirdEndRequestAsThePrintCommandStartsEndsItToo) {
    TempDir dir;
    const std::string pidFile = dir.file("job");
    Options options;
    options.lpt1 = std::string("|exec sleep 3600");
    options.env.emplace_back("LPT1_TIMEOUT", "3600");
    options.env.emplace_back("SHIM_SPAWNED_PID_FILE", pidFile);
    options.env.emplace_back("LD_PRELOAD",
                             std::string(END_AFTER_SPAWN_SHIM) + ":" + FAKETIME_LIBRARY);
    PtyProgram p("drawrun", options);
    const std::optional<int> status = p.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(*status == killedBy(SIGTERM) || *status == killedBy(SIGHUP) ||
                *status == killedBy(SIGINT))
        << *status;
    const std::string started = readFile(pidFile);
    ASSERT_FALSE(started.empty()) << "the shim saw no command start";
    EXPECT_TRUE(waitGone(static_cast<pid_t>(std::stol(started)), "the print command"));
    expectTerminalRestored(p);
}

TEST(DrawrunSignals, TheSameSignalTwiceAtOnceIsOneRequestAndTheSummaryIsPrinted) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        PtyProgram p("drawrun");
        ASSERT_TRUE(simulationRunning(p));
        kill(p.pid(), sig);
        kill(p.pid(), sig);
        EXPECT_EQ(p.waitExit(), killedBy(sig));
        EXPECT_TRUE(summaryPrinted(p.readLpt1()))
            << testing::PrintToString(p.readLpt1().substr(0, 400));
        expectTerminalRestored(p);
    }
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
        // The shell's own end, before the program's.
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
        EXPECT_EQ(p.waitExit(), killedBy(SIGHUP));
        EXPECT_TRUE(waitGone(draw, "drawrun"));
        if (shell) {
            EXPECT_TRUE(waitGone(shell, "cmdshell"));
        }
    }
}

// Asked to end while "Hit any key to return to system" waits: nobody is waited for.
TEST(DrawrunSignals, SignalToEndDuringTheClosingKeyWaitEndsItAtOnce) {
    // Also where the terminal's last answer never comes, which an ordinary end would wait for.
    for (const auto answers : {Options::Answers::Libvterm, Options::Answers::StyleOnly})
        for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(strsignal(sig));
            SCOPED_TRACE(answers == Options::Answers::StyleOnly ? "style only" : "all answers");
            Options options;
            options.answers = answers;
            options.lpt1 = std::string("/nonexistent/lpt1.prn");
            PtyProgram p("drawrun", options);
            ASSERT_TRUE(p.waitFor(
                [](const Screen& s) { return s.findRow("Hit any key to return to system") > 0; },
                "the closing key wait"));
            const auto sent = std::chrono::steady_clock::now();
            kill(p.pid(), sig);
            EXPECT_LT(secondsUntilExit(p, sent), 2.0);
            EXPECT_EQ(p.waitExit(), killedBy(sig));
            expectTerminalRestored(p);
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
    EXPECT_EQ(p.waitExit(), killedBy(SIGHUP));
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
        EXPECT_EQ(p.waitExit(), killedBy(sig));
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

// A slow but steady printer (128 bytes a tenth of a second) is given the same second, and the
// line above the report does not say it took nothing.
TEST(DrawrunSignals, SignalToEndWithASlowPrinterEndsWithinASecondAndSaysWhatItDid) {
    Options options;
    options.lpt1 =
        "|while :; do n=$(dd bs=128 count=1 status=none | wc -c); "
        "[ \"$n\" -gt 0 ] || exit 0; sleep 0.1; done";
    options.env.emplace_back("LPT1_TIMEOUT", "3600");
    PtyProgram p("drawrun", options);
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return titleShown(s); }, "the title"));
    const pid_t command = waitForChild(p.pid(), "sh");
    ASSERT_GT(command, 0);
    // The command's pipe all but full: what is left takes the reader seconds.
    const int input =
        open(("/proc/" + std::to_string(command) + "/fd/0").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(input, 0);
    int queued = 0;
    EXPECT_TRUE(pollUntil([&] { return ioctl(input, FIONREAD, &queued) == 0 && queued > 3000; }))
        << queued;
    close(input);
    const auto sent = std::chrono::steady_clock::now();
    kill(p.pid(), SIGTERM);
    EXPECT_LT(secondsUntilExit(p, sent), 5.0);
    EXPECT_EQ(p.waitExit(), killedBy(SIGTERM));
    Screen s = p.screen();
    const int r = s.findRow("Device timeout in module DRAWRUN ");
    ASSERT_GT(r, 1) << s.dump();
    EXPECT_TRUE(isErrorReport(s.rowText(r), "Device timeout", "DRAWRUN ")) << s.dump();
    EXPECT_NE(s.rowText(r - 1).find(
                  "Asked to end: the printer had not taken it all in a second; job cancelled."),
              std::string::npos)
        << s.dump();
    EXPECT_EQ(s.findRow("took nothing"), 0) << s.dump();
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
    const auto sent = std::chrono::steady_clock::now();
    kill(p.pid(), SIGTERM);
    // Within a second of the signal (a load-proof bound).
    EXPECT_LT(secondsUntilExit(p, sent), 5.0);
    EXPECT_EQ(p.waitExit(), killedBy(SIGTERM));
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
