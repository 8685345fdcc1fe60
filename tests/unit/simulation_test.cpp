#include "drawrun/simulation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "drawrun/winner_log.h"
#include "tests/support/program_test_support.h"

namespace {

using namespace rt;
using rt::testsupport::rowText;
using rt::testsupport::runUntilIdle;
using rt::testsupport::trimmed;
using simulation::Pick;

// With the default of 0 the draw count does not end the run, so a test that leaves it out has to
// script an Esc or a printer failure.
bool runSimulation(FakeHost& host, int64_t draws = 0) {
    return runUntilIdle(host, "DRAWRUN", [&] { simulation::simulationMain(1, 0, {draws, -1}); });
}

std::vector<std::string> lines(const std::string& bytes) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t p; (p = bytes.find("\r\n", start)) != std::string::npos; start = p + 2)
        out.push_back(bytes.substr(start, p - start));
    // Whatever follows the last line break is kept, even when empty. Bytes that end in a line
    // break therefore give a final "", and no bytes at all give a single "".
    out.push_back(bytes.substr(start));
    return out;
}

// The parentheses matter: with braces this would be a string of two characters instead of 80
// underscores.
const std::string Underscores(80, '_');

// Eight entries, which is why winner lines start at index 8 of the split log. The picks appear in
// the order they were drawn, not sorted.
std::vector<std::string> headerLines() {
    return {
        "The computer selected Mirva*Zentola picks are:" + std::string(13, ' ') +
            "06-15-1990 12:00:00",
        " 30  28  5  22  4  15 ",
        " 13  1  22  54  9  38 ",
        Underscores,
        "",
        "Winning Numbers Drawn   Number of Matches        Draw #    Time of Draw",
        Underscores,
        "",
    };
}

TEST(Simulation, EscTypedAheadLogsHeaderAndEmptySummary) {
    FakeHost host;
    // Esc is waiting before the run starts, so not a single draw is made, yet header and summary
    // are printed in full and the screen is cleared at the end.
    host.key(27);
    EXPECT_TRUE(runSimulation(host));
    std::vector<std::string> expected = headerLines();
    // The underscore rows end by the printer's own line break, followed by an empty line.
    for (const char* l :
         {"", "", "", "Lottery simulation concluded at 06-15-1990 12:00:00.",
          "There were a total of 0 draws in this simulation.", "",
          "There were the following number of winners:", "Four Matches -- 0 ", "Five Matches -- 0 ",
          "Six Matches (Jackpot) -- 0 ", "Total Number of Winners -- 0 ", "\x0c", ""})
        expected.push_back(l);
    EXPECT_EQ(lines(host.printerSink.bytes), expected);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(trimmed(rowText(host.screen, r)), "") << r;
}

TEST(Simulation, KeysTypedAheadAreReadOneAPassOfOneDraw) {
    // While a key waits a pass is one draw, and while bytes that may still be a key wait (a
    // lone Esc within ESCDELAY, decided when the program waits) it draws nothing; otherwise a
    // pass is a chunk. A run that never saw the Esc stops at its limit.
    const struct {
        const char* typed;  // typed ahead
        bool undecided;     // then a lone Esc, decided only when the program waits
        int64_t draws;
    } cases[] = {
        {"\x1b", false, 0},
        {"abc\x1b", false, 3},
        {"", true, 0},
        {"ab", true, 2},
        {"a\x1b"
         "b",
         false, 1},
    };
    for (const auto& c : cases) {
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::PrintToString(std::string(c.typed)) +
                         (c.undecided ? " +Esc" : "") + ", " + std::to_string(threads) +
                         " threads");
            FakeHost host;
            host.type(c.typed);
            if (c.undecided) {
                host.undecided = true;
                host.key(27, 0, -1);
            }
            EXPECT_TRUE(runUntilIdle(host, "DRAWRUN", [&] {
                simulation::simulationMain(threads, 0, {3 * simulation::MaxWorkerChunk, -1});
            }));
            EXPECT_NE(host.printerSink.bytes.find("There were a total of " +
                                                  std::to_string(c.draws) + " draws"),
                      std::string::npos)
                << host.printerSink.bytes.substr(host.printerSink.bytes.size() - 300);
        }
    }
}

// A run of `draws` draws, ended as Esc ends it.
bool runDraws(FakeHost& host, int64_t draws) {
    return runSimulation(host, draws);
}

TEST(Simulation, WorkedRunGivesTheKnownWinnersInTheLogLayout) {
    FakeHost host;
    // The fifth winner falls on draw 2486, so the run stops exactly on a winning draw and that
    // draw must still be logged and counted.
    EXPECT_TRUE(runDraws(host, 2486));
    std::vector<std::string> log = lines(host.printerSink.bytes);
    std::vector<std::string> header = headerLines();
    ASSERT_GT(log.size(), header.size() + 5);
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 8), header);
    // Builds a line by columns, counted from 0: numbers from 0, matches from 31, draw number from
    // 49, time stamp from 59. resize pads with blanks, but would also cut a field that is too
    // long.
    auto winner = [](const std::string& numbers, int matches, int draw) {
        std::string l = numbers;
        l.resize(31, ' ');
        l += " " + std::to_string(matches) + " ";
        l.resize(49, ' ');
        l += " " + std::to_string(draw) + " ";
        l.resize(59, ' ');
        return l + "06-15-1990 12:00:00";
    };
    std::vector<std::string> expected = {
        winner(" 15  4  3  30  22  36 ", 4, 94),
        winner(" 40  51  1  9  13  22 ", 4, 904),
    };
    // Draw 94 shares 4, 15, 22 and 30 with the first pick, and draw 904 shares 1, 9, 13 and 22
    // with the second, so each has four matches.
    EXPECT_EQ(log[8], expected[0]);
    EXPECT_EQ(log[9], expected[1]);
    std::vector<int> draws;
    // The first empty line ends the winners. stoi skips the blank before the number and stops at
    // the one behind it.
    for (size_t i = 8; i < log.size() && !log[i].empty(); ++i)
        draws.push_back(std::stoi(log[i].substr(49, 10)));
    ASSERT_GE(draws.size(), 5u);
    EXPECT_EQ(std::vector<int>(draws.begin(), draws.begin() + 5),
              (std::vector<int>{94, 904, 1224, 1970, 2486}));
    // Index 12 is the fifth winner. Of its numbers 38, 22, 54, 1 and 13 are in the second pick,
    // and only 23 is not.
    EXPECT_EQ(log[12].substr(0, 23), " 38  22  54  23  1  13 ");
    EXPECT_EQ(log[12].substr(31, 3), " 5 ");

    // The summary agrees with the lines printed.
    size_t s = 8 + draws.size();
    int fours = 0, fives = 0;
    // Every count other than 4 goes to fives, so the comparison with the summary holds only as
    // long as the run has no six-match winner.
    for (size_t i = 8; i < s; ++i) (log[i].substr(31, 3) == " 4 " ? fours : fives)++;
    EXPECT_EQ(log[s + 4], "There were a total of 2486 draws in this simulation.");
    EXPECT_EQ(log[s + 7], "Four Matches -- " + std::to_string(fours) + " ");
    EXPECT_EQ(log[s + 8], "Five Matches -- " + std::to_string(fives) + " ");
    EXPECT_EQ(log[s + 10], "Total Number of Winners -- " + std::to_string(fours + fives) + " ");
}

TEST(Simulation, TitleAndDrawNumberOnScreen) {
    FakeHost host;
    host.key(27, 0, 50);
    host.interpreter = nullptr;
    // Stop just before the end to look at the running screen: the closing clear is checked
    // elsewhere, so here the printer fails at the summary instead.
    host.printerSink.failAfter = 0;
    host.printerSink.failError = OutOfPaper;
    host.typeWhenWaiting("k");
    EXPECT_TRUE(runSimulation(host));
    const TextScreen& s = host.screen;
    EXPECT_EQ(trimmed(rowText(s, 5)), std::string(22, ' ') + "Mirva*Zentola Lottery Simulation");
    EXPECT_EQ(trimmed(rowText(s, 7)), std::string(29, ' ') + "Halcyn Software");
    EXPECT_EQ(trimmed(rowText(s, 15)), std::string(23, ' ') + "Press <ESC> to end simulation");
    EXPECT_NE(trimmed(rowText(s, 6)), "");
    EXPECT_EQ(trimmed(rowText(s, 12)), "") << "no draw before the printer failed";
    EXPECT_EQ(host.out.rfind("\r\nOut of paper in module DRAWRUN  at address ", 0), 0u) << host.out;
    EXPECT_TRUE(host.printerSink.bytes.empty());
}

TEST(Simulation, DrawNumberShownAtRow12Column35) {
    // The screen shows the last draw of each chunk; a printer that fails in a winner line of
    // the second chunk leaves that line's draw there (its number is shown before its line is
    // printed), on one thread and on workers.
    const int64_t chunk = simulation::OneThreadChunk;
    FakeHost whole;
    ASSERT_TRUE(runDraws(whole, 2 * chunk));
    EXPECT_EQ(trimmed(rowText(whole.screen, 12)), "") << "cleared at the end";
    const std::string& log = whole.printerSink.bytes;
    size_t failAt = std::string::npos;
    long long failingDraw = 0;
    for (size_t p = log.find("\r\n"); p != std::string::npos; p = log.find("\r\n", p + 2)) {
        if (log.size() > p + 60 && log[p + 2] == ' ' &&
            std::atoll(log.c_str() + p + 2 + 49) > chunk) {
            failAt = p + 2 + 5;
            failingDraw = std::atoll(log.c_str() + p + 2 + 49);
            break;
        }
    }
    ASSERT_NE(failAt, std::string::npos);

    for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        FakeHost host;
        host.key(27, 0, 5000);
        host.printerSink.failAfter = failAt;
        host.printerSink.failError = DeviceFault;
        host.typeWhenWaiting("k");
        EXPECT_TRUE(runUntilIdle(host, "DRAWRUN", [&] { simulation::simulationMain(threads); }));
        EXPECT_EQ(trimmed(rowText(host.screen, 12)),
                  std::string(35, ' ') + std::to_string(failingDraw));
        EXPECT_EQ(host.out.rfind("\r\nDevice fault in module DRAWRUN  at address ", 0), 0u)
            << host.out;
    }
}

TEST(Simulation, TheFinalCountIsShownAndWaitedForBeforeTheSummaryAndTheClear) {
    // A terminal that fell behind is given a while, and no more, to take the frame with the
    // final count; the summary and the clear come after it.
    for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        FakeHost host;
        EXPECT_TRUE(runUntilIdle(host, "DRAWRUN", [&] {
            simulation::simulationMain(threads, 0, {12345, -1});
        }));
        ASSERT_EQ(host.waitsUntilShown.size(), 1u);
        const FakeHost::Shown& shown = host.waitsUntilShown[0];
        EXPECT_EQ(trimmed(rowText(shown.screen, 12)), std::string(35, ' ') + "12345");
        EXPECT_EQ(trimmed(rowText(shown.screen, 5)),
                  std::string(22, ' ') + "Mirva*Zentola Lottery Simulation");
        EXPECT_GT(shown.timeoutMs, 0);
        EXPECT_LE(shown.timeoutMs, 1000);
        const size_t summary = host.printerSink.bytes.find("Lottery simulation concluded at ");
        ASSERT_NE(summary, std::string::npos);
        EXPECT_LE(shown.printed, summary);
        EXPECT_EQ(trimmed(rowText(host.screen, 12)), "") << "cleared at the end";
    }
}

TEST(Simulation, WinnerLineKeepsColumnsAndCarriesLongDrawNumbers) {
    FakeHost host;
    struct Case {
        int64_t draw;
        std::vector<std::string> expected;
        Pick winning = {1, 2, 3, 4, 5, 6};
        int16_t matches = 4;
    } cases[] = {
        {1,
         {" 1  2  3  4  5  6 " + std::string(13, ' ') + " 4 " + std::string(15, ' ') + " 1 " +
          std::string(7, ' ') + "06-15-1990 12:00:00"}},
        {9'223'372'036'854'775'806,
         {" 54  53  52  51  50  49 " + std::string(7, ' ') + " 6 " + std::string(15, ' ') +
              " 9223372036854775806 ",
          std::string(59, ' ') + "06-15-1990 12:00:00"},
         {54, 53, 52, 51, 50, 49},
         6},
        {1234567,
         {" 10  2  33  4  50  6 " + std::string(10, ' ') + " 5 " + std::string(15, ' ') +
          " 1234567 " + " 06-15-1990 12:00:00"},
         {10, 2, 33, 4, 50, 6},
         5},
        {12345678,
         {" 1  2  3  4  5  6 " + std::string(13, ' ') + " 4 " + std::string(15, ' ') +
          " 12345678 06-15-1990 12:00:00"}},
        {123456789,
         {" 1  2  3  4  5  6 " + std::string(13, ' ') + " 4 " + std::string(15, ' ') +
              " 123456789 ",
          std::string(59, ' ') + "06-15-1990 12:00:00"}},
        {5'000'000'000,
         {" 1  2  3  4  5  6 " + std::string(13, ' ') + " 4 " + std::string(15, ' ') +
              " 5000000000 ",
          std::string(59, ' ') + "06-15-1990 12:00:00"}},
    };
    for (const auto& c : cases) {
        host.printerSink.bytes.clear();
        // Run printWinnerLine inside a program so it has a console.
        runProgram(host, "DRAWRUN",
                   [&] { simulation::printWinnerLine(c.winning, c.matches, c.draw); });
        std::vector<std::string> got = lines(host.printerSink.bytes);
        got.pop_back();
        EXPECT_EQ(got, c.expected) << c.draw;
        // The draw loops' own printing of the line, built whole where it fits.
        host.printerSink.bytes.clear();
        runProgram(host, "DRAWRUN", [&] {
            simulation::WinnerLog log;
            log.print(c.winning, c.matches, c.draw);
        });
        got = lines(host.printerSink.bytes);
        got.pop_back();
        EXPECT_EQ(got, c.expected) << "the loops' line, draw " << c.draw;
    }
}

TEST(Simulation, TheWinnerLinesOfAChunkShareOneReadingOfTheClock) {
    // Every reading of the clock a second later than the one before: the lines of one chunk
    // show the time of its first line, those of the next chunk a later one.
    FakeHost host;
    for (int s = 1; s <= 8; ++s) host.wallClock.first.push_back({1990, 6, 15, 12, 0, s, 0});
    runProgram(host, "DRAWRUN", [&] {
        simulation::WinnerLog log;
        log.print({1, 2, 3, 4, 5, 6}, 4, 99);
        log.print({1, 2, 3, 4, 5, 6}, 5, 123'456'789);
        log.print({7, 8, 9, 10, 11, 12}, 4, 100);
        log.newChunk();
        log.print({1, 2, 3, 4, 5, 6}, 6, 5000);
    });
    std::vector<std::string> got = lines(host.printerSink.bytes);
    ASSERT_EQ(got.size(), 6u) << host.printerSink.bytes;
    // The date is one reading, the time the next.
    for (size_t line : {0u, 2u, 3u}) EXPECT_EQ(got[line].substr(59), "06-15-1990 12:00:02") << line;
    EXPECT_EQ(got[4].substr(59), "06-15-1990 12:00:04");
}

}  // namespace
