// The programs in an 80x24 tmux pane, as most users first meet them (tmux cannot grow its
// panes): the screen through its view of 24 rows, the menu's row 1 after the simulation, and
// the rows left in the terminal's own colours at the end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/e2e/simulation_steps.h"
#include "tests/e2e/tmux_pane.h"

namespace e2e {
namespace {

constexpr std::string_view kScreenPrompt = "How many dollars do you wish to bet? ";
constexpr std::string_view kPressEnter = "Press ENTER to continue";

// The clock running from 06-15-1990 12:00:00 on.
Options runningClock() {
    Options options;
    options.faketime = "@1990-06-15 12:00:00";
    return options;
}

// The menu as it stands, whatever the time on row 1 shows (returned in time).
bool menuShown(const Screen& s, std::string& time) {
    time = s.text(1, 43, 8);
    std::vector<Placed> layout = menuLayout(kDate, time);
    return time.size() == 8 && time[2] == ':' && time[5] == ':' &&
           compareScreen(s, layout, true).empty();
}

// Every cell of the row has the console's light grey on black.
bool rowInConsoleColours(const Screen& s, int row) {
    for (int c = 1; c <= kCols; ++c)
        if (s.fg(row, c) != 7 || s.bg(row, c) != 0) return false;
    return true;
}

#define SKIP_WITHOUT_TMUX() \
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed"

TEST(TmuxPane80x24, NumpickFromItsTitleToItsEnd) {
    SKIP_WITHOUT_TMUX();
    TmuxPane pane("numpick", runningClock(), 24, 80);
    ASSERT_EQ(pane.size(), "24 80");
    ASSERT_TRUE(pane.waitFor(
        [](const Screen& s) {
            return compareScreen(s,
                                 {{12, 15, std::string(kSelectorTitle), 15, 0},
                                  {14, 20, "Copyright (C) 1990 Halcyn Software", 7, 0},
                                  {15, 30, "Halcyn Software", 7, 0},
                                  {18, 35, "V1.1.2", 7, 0},
                                  {24, 25, std::string(kPressAnyKey), 0, 7}},
                                 true)
                .empty();
        },
        "the title"));
    pane.sendKeys({"x"});
    std::string first, later;
    ASSERT_TRUE(pane.waitFor([&](const Screen& s) { return menuShown(s, first); }, "the menu"));
    ASSERT_TRUE(pane.waitFor([&](const Screen& s) { return menuShown(s, later) && later != first; },
                             "the menu's clock going on"));
    pane.sendKeys({"1"});
    ASSERT_TRUE(pane.waitFor(
        [](const Screen& s) {
            return compareScreen(s, {{1, 1, std::string(kScreenPrompt)}}, true).empty();
        },
        "the prompt"));
    pane.sendKeys({"5", "Enter"});
    ASSERT_TRUE(pane.waitFor(
        [](const Screen& s) {
            for (int r = 1; r <= 5; ++r)
                if (!isPickLine(trimRight(s.rowText(r)))) return false;
            return s.rowIs(9, 1, kPressEnter) && s.rowBlank(6) && s.rowBlank(10);
        },
        "a listing of 5 rows"));
    pane.sendKeys({"Enter"});
    ASSERT_TRUE(pane.waitFor([&](const Screen& s) { return menuShown(s, later); }, "the menu"));
    pane.sendKeys({"5"});
    EXPECT_EQ(pane.waitExit(), 0);
    // The goodbye in the console's colours; every other cell in the terminal's own.
    const Screen s = pane.screen();
    EXPECT_TRUE(s.rowIs(1, 1, kGoodbye)) << s.dump();
    for (int r = 1; r <= 24; ++r) {
        for (int c = r == 1 ? int(kGoodbye.size()) + 1 : 1; c <= kCols; ++c) {
            EXPECT_EQ(s.fg(r, c), -1) << r << "," << c;
            EXPECT_EQ(s.bg(r, c), -1) << r << "," << c;
        }
    }
    EXPECT_EQ(s.fg(1, 1), 7);
    EXPECT_EQ(s.bg(1, 1), 0);
}

TEST(TmuxPane80x24, DrawrunShowsItsCountsAndEscEndsItWithTheSummary) {
    SKIP_WITHOUT_TMUX();
    TmuxPane pane("drawrun", runningClock(), 24, 80);
    long long first = -1;
    ASSERT_TRUE(pane.waitFor(
        [&](const Screen& s) {
            first = drawNumberShown(s);
            return first > 0 && s.findRow("Mirva*Zentola Lottery Simulation") == 5;
        },
        "the title and a draw number"));
    ASSERT_TRUE(pane.waitFor([&](const Screen& s) { return drawNumberShown(s) > first; },
                             "a later draw number"));
    pane.sendKeys({"Escape"});
    EXPECT_EQ(pane.waitExit(), 0);
    EXPECT_TRUE(summaryPrinted(readFile(pane.dir() + "/lpt1.prn")));
}

// A logout, `loginctl terminate-session` or a shutdown while the simulation of key 3 runs:
// SIGTERM to the group the pane's shell leads, and the pane's terminal closed by its end. The
// log still ends with the summary, every time.
TEST(TmuxPane80x24, AnEndToThePanesGroupDuringKey3LeavesTheSummary) {
    SKIP_WITHOUT_TMUX();
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TmuxPane pane("numpick", runningClock(), 24, 80);
        ASSERT_TRUE(pane.waitFor([](const Screen& s) { return s.findRow(kPressAnyKey) == 24; },
                                 "the title"));
        pane.sendKeys({"x"});
        std::string time;
        ASSERT_TRUE(pane.waitFor([&](const Screen& s) { return menuShown(s, time); }, "the menu"));
        pane.sendKeys({"3"});
        ASSERT_TRUE(pane.waitFor([](const Screen& s) { return drawNumberShown(s) > 0; },
                                 "the simulation running"));
        const pid_t shell = pane.panePid();
        ASSERT_GT(shell, 0);
        const pid_t numpick = waitForChild(shell, "numpick");
        const pid_t cmdshell = numpick ? waitForChild(numpick, "cmdshell") : 0;
        const pid_t draw = cmdshell ? waitForChild(cmdshell, "drawrun") : 0;
        ASSERT_GT(draw, 0);
        ASSERT_EQ(getpgid(draw), shell) << "the pane's shell leads the group";
        kill(-shell, SIGTERM);
        EXPECT_TRUE(
            waitForFile(pane.dir() + "/lpt1.prn", summaryPrinted, "the summary in the log"));
        EXPECT_TRUE(waitGone(draw, "drawrun"));
        EXPECT_TRUE(waitGone(numpick, "numpick"));
    }
}

// After the simulation run from the menu (key 3) the menu's row 1 is the console's colours in
// every cell, the blanks around the clock too: the child leaves its screen to the menu, and
// the menu's model and the terminal agree again.
TEST(TmuxPane80x24, AfterTheSimulationTheMenusFirstRowIsInTheConsolesColours) {
    SKIP_WITHOUT_TMUX();
    TmuxPane pane("numpick", runningClock(), 24, 80);
    std::string time;
    ASSERT_TRUE(
        pane.waitFor([](const Screen& s) { return s.findRow(kPressAnyKey) == 24; }, "the title"));
    pane.sendKeys({"x"});
    ASSERT_TRUE(pane.waitFor([&](const Screen& s) { return menuShown(s, time); }, "the menu"));
    pane.sendKeys({"3"});
    ASSERT_TRUE(pane.waitFor([](const Screen& s) { return drawNumberShown(s) > 0; },
                             "the simulation's draws"));
    pane.sendKeys({"Escape"});
    std::string back;
    ASSERT_TRUE(pane.waitFor([&](const Screen& s) { return menuShown(s, back); }, "the menu back"));
    // Three seconds on, by the clock the menu shows.
    for (int tick = 0; tick < 3; ++tick) {
        const std::string before = back;
        ASSERT_TRUE(
            pane.waitFor([&](const Screen& s) { return menuShown(s, back) && back != before; },
                         "the clock's next second"));
    }
    const Screen s = pane.screen();
    EXPECT_TRUE(rowInConsoleColours(s, 1)) << s.dump();
    for (int c = 1; c <= kCols; ++c) {
        EXPECT_EQ(s.fg(1, c), 7) << "column " << c;
        EXPECT_EQ(s.bg(1, c), 0) << "column " << c;
    }
    pane.sendKeys({"5"});
    EXPECT_EQ(pane.waitExit(), 0);
}

}  // namespace
}  // namespace e2e
