/*
 * Runs the whole menu program against a fake host and checks what it leaves on the screen, on the
 * printer, in the list of commands and in the output text. A test queues its keys and sets up
 * clock, printer or interpreter first, since the run consumes them, and then calls runSelector.
 * True means that the program ended, false that it was left waiting for a key. The first key only
 * leaves the title screen, so most scripts begin with an x. With the clock at noon the picks are
 * known in advance.
 */
#include "numpick/selector.h"

#include <gtest/gtest.h>

#include "tests/support/program_test_support.h"

namespace {

using namespace rt;
using rt::testsupport::rowText;
using rt::testsupport::runUntilIdle;
using rt::testsupport::trimmed;

// The program name given here is the one that the error texts quote after "in module".
bool runSelector(FakeHost& host) {
    return runUntilIdle(host, "NUMPICK", selector::selectorMain);
}

TEST(Selector, TitleScreenLayoutColoursAndTone) {
    FakeHost host;
    // No key is queued, so the run stops at the title screen and leaves it to be examined.
    EXPECT_FALSE(runSelector(host));
    const TextScreen& s = host.screen;
    EXPECT_EQ(rowText(s, 12, 15, 60), "Mirva*Zentola Quick Pick Lucky Number Selector");
    EXPECT_EQ(s.cell(12, 15).attr, 15);
    EXPECT_EQ(s.cell(12, 60).attr, 15);
    // Row 14 is pinned only by its extent: blank up to column 19 and from 55, with something in
    // between.
    EXPECT_EQ(trimmed(rowText(s, 14, 1, 19)), "");
    EXPECT_EQ(trimmed(rowText(s, 14, 55)), "");
    EXPECT_NE(trimmed(rowText(s, 14)), "");
    EXPECT_EQ(trimmed(rowText(s, 15)), std::string(29, ' ') + "Halcyn Software");
    EXPECT_EQ(trimmed(rowText(s, 18)), std::string(34, ' ') + "V1.1.2");
    EXPECT_EQ(rowText(s, 24, 25, 49), "PRESS ANY KEY TO CONTINUE");
    EXPECT_EQ(s.cell(24, 25).attr, 112);
    // The 25 characters of the prompt fill columns 25 to 49 in reverse video (112); the cell after
    // them must be back to the normal 7.
    EXPECT_EQ(s.cell(24, 50).attr, 7);
    EXPECT_EQ(s.cursorRow(), 24);
    EXPECT_EQ(s.cursorColumn(), 50);
    ASSERT_EQ(host.tones.played.size(), 1u);
    EXPECT_EQ(host.tones.played[0].divisor, 2711u);
    EXPECT_EQ(host.tones.played[0].periods, 132u);
}

// Row 1 is compared without trimming: 23 + 10 + 9 + 8 + 30 = 80 columns, so text left over from an
// earlier screen fails the check too.
void expectMenu(const TextScreen& s, const std::string& time = "12:00:00") {
    EXPECT_EQ(rowText(s, 1), std::string(23, ' ') + "06-15-1990" + std::string(9, ' ') + time +
                                 std::string(30, ' '));
    EXPECT_EQ(rowText(s, 5, 17, 56), "Mirva Zentola Quick Pick Number Selector");
    EXPECT_EQ(s.cell(5, 17).attr, 15);
    EXPECT_EQ(rowText(s, 8, 22, 48), "Please Enter Your Selection");
    EXPECT_EQ(s.cell(8, 22).attr, 112);
    EXPECT_EQ(trimmed(rowText(s, 10)),
              std::string(17, ' ') + "<1> List Quick Pick Numbers to Screen");
    EXPECT_EQ(trimmed(rowText(s, 12)),
              std::string(17, ' ') + "<2> List Quick Pick Numbers to Printer");
    EXPECT_EQ(trimmed(rowText(s, 14)), std::string(17, ' ') + "<3> Lottery Simulation");
    EXPECT_EQ(trimmed(rowText(s, 16)), std::string(17, ' ') + "<4> Change Time and Date");
    EXPECT_EQ(trimmed(rowText(s, 18)), std::string(17, ' ') + "<5> Exit to DOS");
    EXPECT_EQ(s.cursorRow(), 23);
    EXPECT_EQ(s.cursorColumn(), 1);
    // The prompt on row 8 is in reverse video, so this shows that the colour was set back
    // afterwards.
    EXPECT_EQ(s.attribute(), 7);
}

TEST(Selector, AnyKeyLeadsToMenuAndIsNotASelection) {
    struct Case {
        const char* name;
        // Keys without a character carry 0 and a scan code. The digit 5 is the telling case: taken
        // as a selection, it would end the program.
        KeyEvent key;
    } cases[] = {{"digit 5", {'5', 0}}, {"F1", {0, 59}}, {"Up", {0, 72}}, {"Esc", {27, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.key(c.key.charCode, c.key.scanCode);
        EXPECT_FALSE(runSelector(host));
        expectMenu(host.screen);
    }
}

TEST(Selector, KeysThatAreNoMenuEntryChangeNothing) {
    FakeHost host;
    host.type("x");
    // 6 is the first digit past the last menu entry; a letter, Enter, Esc and a space follow, then
    // an arrow key.
    host.type("6a\r\x1b ");
    host.extended(72);
    EXPECT_FALSE(runSelector(host));
    expectMenu(host.screen);
    EXPECT_TRUE(host.commands.empty());
    EXPECT_TRUE(host.printerSink.bytes.empty());
}

TEST(Selector, KeyFiveSaysGoodbye) {
    FakeHost host;
    host.type("x5");
    EXPECT_TRUE(runSelector(host));
    EXPECT_EQ(trimmed(rowText(host.screen, 1)), "Good Luck in playing Mirva Zentola!");
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(trimmed(rowText(host.screen, r)), "") << r;
    EXPECT_EQ(host.screen.cursorRow(), 2);
    EXPECT_EQ(host.screen.cursorColumn(), 1);
    EXPECT_TRUE(host.ended);
    EXPECT_TRUE(host.out.empty());
}

TEST(Selector, TitleIsOnTheTerminalBeforeTheFirstTone) {
    // The sound device may take its time to open at the first tone: the title is shown first.
    FakeHost host;
    std::string shownAtTone;
    host.tones.onPlay = [&] {
        // The row text is padded with spaces, so even a blank row would be recorded here and the
        // guard keeps the view at the first tone.
        if (shownAtTone.empty()) shownAtTone = rowText(host.screen, 12, 15, 60);
    };
    host.type("x5");
    EXPECT_TRUE(runSelector(host));
    EXPECT_EQ(shownAtTone, "Mirva*Zentola Quick Pick Lucky Number Selector");
}

TEST(Selector, IdleMenuSleepsUntilItsClockShowsTheNextSecond) {
    // Three quarters into a second that shows as the next one (rounded): the idle menu waits
    // until half past, once, not a pass every few milliseconds.
    for (int hundredths : {75, 10}) {
        FakeHost host;
        host.wallClock.time.hundredths = hundredths;
        host.type("x");
        // The 5 is held back until the program waits, so the menu has to idle once before it can
        // end.
        host.typeWhenWaiting("5");
        const uint64_t start = host.mono.now;
        EXPECT_TRUE(runSelector(host));
        // The shown second changes at hundredth 50. From 75 the next change is at 150, so (150 -
        // 75) * 10 + 10 = 760 ms; from 10 it is (50 - 10) * 10 + 10 = 410 ms.
        const int expectedMs = ((hundredths < 50 ? 50 : 150) - hundredths) * 10 + 10;
        EXPECT_EQ(host.mono.now - start, static_cast<uint64_t>(expectedMs) * 1'000'000)
            << hundredths;
        EXPECT_TRUE(host.ended);
    }
}

TEST(Selector, ScreenListingOfOneDollar) {
    FakeHost host;
    host.type("x1");
    host.type("1\r", 1);
    EXPECT_FALSE(runSelector(host));
    const TextScreen& s = host.screen;
    // One dollar buys two picks, side by side from columns 1 and 40. They are the two worked picks
    // of the draw core's test, since the clock stands at noon.
    EXPECT_EQ(trimmed(rowText(s, 1, 1, 39)), " 4 5 15 22 28 30");
    EXPECT_EQ(trimmed(rowText(s, 1, 40)), " 1 9 13 22 38 54");
    for (int r = 2; r <= 4; ++r) EXPECT_EQ(trimmed(rowText(s, r)), "");
    // The closing prompt comes four rows below the last row of picks: 1 + 4 = 5 here, 20 + 4 = 24
    // for the largest bet.
    EXPECT_EQ(trimmed(rowText(s, 5)), "Press ENTER to continue");
    EXPECT_EQ(s.cursorRow(), 5);
    EXPECT_EQ(s.cursorColumn(), 24);
}

TEST(Selector, ScreenListingReturnsToMenuOnAClearScreen) {
    FakeHost host;
    host.type("x1");
    host.type("3\r", 1);
    host.type("\r", 1);
    EXPECT_FALSE(runSelector(host));
    expectMenu(host.screen);
    // The menu writes nothing on these rows. Three dollars put picks on rows 1 to 3 and the prompt
    // on row 7, so leftovers would show here.
    for (int r : {2, 3, 4, 6, 7, 9, 11, 13, 24}) EXPECT_EQ(trimmed(rowText(host.screen, r)), "");
}

TEST(Selector, AmountsOutOfRangeBringTheClearedPromptBack) {
    // The values lie just outside the accepted 1 to 20, with a negative amount and a bare Enter
    // besides.
    for (const char* amount : {"0\r", "21\r", "-5\r", "\r"}) {
        SCOPED_TRACE(amount);
        FakeHost host;
        host.type("x1");
        host.type(amount, 1);
        EXPECT_FALSE(runSelector(host));
        EXPECT_EQ(rowText(host.screen, 1, 1, 37), "How many dollars do you wish to bet? ");
        EXPECT_EQ(trimmed(rowText(host.screen, 2)), "");
        EXPECT_EQ(host.screen.cursorRow(), 1);
        EXPECT_EQ(host.screen.cursorColumn(), 38);
    }
}

TEST(Selector, PrinterAmountsOutOfRangeBringTheClearedPromptBackAndPrintNothing) {
    // The printer takes up to 1000 dollars, so 1001 is the first amount refused at the top.
    for (const char* amount : {"0\r", "1001\r", "-5\r", "\r"}) {
        SCOPED_TRACE(amount);
        FakeHost host;
        host.type("x2");
        host.type(amount, 1);
        EXPECT_FALSE(runSelector(host));
        EXPECT_EQ(rowText(host.screen, 1, 1, 37), "How many dollars do you want to bet? ");
        // The prompt ends at column 37; blanks after it show that the refused amount was wiped.
        EXPECT_EQ(trimmed(rowText(host.screen, 1, 38)), "");
        EXPECT_EQ(trimmed(rowText(host.screen, 2)), "");
        EXPECT_EQ(host.screen.cursorRow(), 1);
        EXPECT_EQ(host.screen.cursorColumn(), 38);
        EXPECT_EQ(host.printerSink.bytes, "");
    }
}

TEST(Selector, TwentyDollarsPutTheClosingPromptOnRow24) {
    FakeHost host;
    host.type("x1");
    host.type("20\r", 1);
    EXPECT_FALSE(runSelector(host));
    for (int r = 1; r <= 20; ++r) {
        // Each number brings its own leading space, so the picks' first digits stand in columns 2
        // and 41.
        EXPECT_EQ(host.screen.cell(r, 1).ch, ' ');
        EXPECT_NE(host.screen.cell(r, 2).ch, ' ');
        EXPECT_NE(host.screen.cell(r, 41).ch, ' ');
    }
    EXPECT_EQ(trimmed(rowText(host.screen, 24)), "Press ENTER to continue");
}

const std::string CRLF = "\r\n";

TEST(Selector, PrinterReportOfOneDollarByteForByte) {
    FakeHost host;
    // Seeded at 12:00:00.00; the report is printed at 14:03:27.
    host.wallClock.first.push_back({1990, 6, 15, 12, 0, 0, 0});
    // The readings queued in first are used up before this time applies. Only the seed sees noon,
    // which keeps the picks known while the report shows the later time.
    host.wallClock.time = {1990, 6, 15, 14, 3, 27, 0};
    host.type("x2");
    host.type("1\r", 1);
    EXPECT_FALSE(runSelector(host));
    // The left pick takes 16 characters and 23 spaces follow, so the right one starts at column 40
    // as on the screen. A form feed closes the report.
    std::string expected = "06-15-1990" + std::string(9, ' ') +
                           "Mirva Zentola Quick Pick Computer Choices          14:03:27" + CRLF +
                           CRLF + "Amount Bet:  $ 1.00" + std::string(35, ' ') +
                           "Number of Picks:   2 " + CRLF + std::string(80, '-') + CRLF +
                           " 4 5 15 22 28 30" + std::string(23, ' ') + " 1 9 13 22 38 54" + CRLF +
                           CRLF + "\x0c" + CRLF;
    EXPECT_EQ(host.printerSink.bytes, expected);
    expectMenu(host.screen, "14:03:27");
}

TEST(Selector, PrinterReportStopsOnEscOnly) {
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        int pickLines;
    } cases[] = {
        {"Esc typed ahead", {{27, 0}}, 0},
        {"other keys do not stop it", {{'a', 0}, {0, 59}, {13, 0}}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.type("x2");
        host.type("3\r", 1);
        // These keys are queued behind the amount, so they are already waiting when printing
        // starts.
        for (KeyEvent k : c.keys) host.key(k.charCode, k.scanCode);
        EXPECT_FALSE(runSelector(host));
        const std::string& b = host.printerSink.bytes;
        std::string rule = std::string(80, '-') + CRLF;
        size_t ruleAt = b.find(rule);
        ASSERT_NE(ruleAt, std::string::npos);
        std::string body = b.substr(ruleAt + rule.size());
        size_t lines = 0;
        for (size_t p = 0; (p = body.find(CRLF, p)) != std::string::npos; p += 2) ++lines;
        // Each row of picks is followed by an empty line, and the form feed has a line of its own:
        // 3 * 2 + 1 = 7 lines, or 1 when Esc stops the report before its first row.
        EXPECT_EQ(lines, static_cast<size_t>(c.pickLines * 2 + 1));
        EXPECT_EQ(body.substr(body.size() - 3), "\x0c\r\n");
    }
}

TEST(Selector, ThousandDollarsPrintTwoThousandPicks) {
    FakeHost host;
    host.type("x2");
    host.type("1000\r", 1);
    EXPECT_FALSE(runSelector(host));
    const std::string& b = host.printerSink.bytes;
    EXPECT_NE(b.find("Number of Picks:   2000 \r\n"), std::string::npos);
    EXPECT_NE(b.find("Amount Bet:  $ 1000.00"), std::string::npos);
    size_t lines = 0;
    for (size_t p = 0; (p = b.find(CRLF, p)) != std::string::npos; p += 2) ++lines;
    // Four heading lines, then 1000 rows of two picks with two line ends each, then the form
    // feed's line.
    EXPECT_EQ(lines, 4u + 2000u + 1u);
}

TEST(Selector, PrinterMissingEndsWithTheReport) {
    FakeHost host;
    host.printerSink.failOpen = DeviceUnavailable;
    host.type("x2");
    host.type("1\r", 1);
    host.typeWhenWaiting("q");  // the closing key wait
    EXPECT_TRUE(runSelector(host)) << host.out;
    EXPECT_TRUE(host.printerSink.bytes.empty());
    // rfind with position 0 tests for a prefix; the address that follows is left open.
    EXPECT_EQ(host.out.rfind("\r\nDevice unavailable in module NUMPICK  at address ", 0), 0u)
        << host.out;
    EXPECT_NE(host.out.find("\r\nHit any key to return to system\r\n"), std::string::npos);
    EXPECT_EQ(trimmed(rowText(host.screen, 12)),
              std::string(22, ' ') + "Press <ESC> to abort printing.");
}

TEST(Selector, CommandsFromTheMenu) {
    FakeHost host;
    host.type("x3");
    // A 4 typed right behind the 3 would go to the command, so it is held back until the menu
    // waits again. It then runs two commands, date before time.
    host.typeWhenWaiting("4");
    EXPECT_FALSE(runSelector(host));
    ASSERT_EQ(host.commands.size(), 3u);
    EXPECT_EQ(host.commands[0].tail, "/C DRAWRUN");
    EXPECT_EQ(host.commands[1].tail, "/C date");
    EXPECT_EQ(host.commands[2].tail, "/C time");
    EXPECT_EQ(host.commands[0].path, "");  // the host's own interpreter
    expectMenu(host.screen);
}

TEST(Selector, DateAndTimeRunOnAClearedScreenFromRowOne) {
    FakeHost host;
    std::vector<std::pair<int, int>> cursorAt;
    std::vector<std::string> row10;
    // The callback stands in for the interpreter and notes the screen as each command finds it,
    // which the menu drawn afterwards would hide.
    host.interpreter = [&](const std::string&, const std::string&, const TextScreen& s) {
        cursorAt.push_back({s.cursorRow(), s.cursorColumn()});
        row10.push_back(trimmed(rowText(s, 10)));
        return InterpreterEnd{};
    };
    host.type("x4");
    EXPECT_FALSE(runSelector(host));
    ASSERT_EQ(cursorAt.size(), 2u);
    EXPECT_EQ(cursorAt[0], std::make_pair(1, 1));
    // Row 10 holds the first menu entry, so a blank row shows that the menu was cleared away
    // before the command ran.
    EXPECT_EQ(row10[0], "");
}

TEST(Selector, KeysTypedAheadOfACommandBelongToIt) {
    FakeHost host;
    // The 5 typed right after the 3 is the command's, so the menu does not end on it.
    host.type("x35");
    EXPECT_FALSE(runSelector(host));
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.handedOver, (std::vector<KeyEvent>{{'5', 0}}));
    EXPECT_FALSE(host.ended);
    expectMenu(host.screen);
}

TEST(Selector, InterpreterThatCannotStartEndsWithIllegalFunctionCall) {
    FakeHost host;
    // COMSPEC names the interpreter to start. The attempt is recorded with this path although it
    // fails, and the failure becomes a runtime error that ends the program.
    host.env["COMSPEC"] = "/nonexistent/cmdshell";
    host.interpreter = [](const std::string&, const std::string&, const TextScreen&) {
        return InterpreterEnd{InterpreterStart::Failed};
    };
    host.type("x3");
    host.typeWhenWaiting("k");
    EXPECT_TRUE(runSelector(host));
    ASSERT_EQ(host.commands.size(), 1u);
    EXPECT_EQ(host.commands[0].path, "/nonexistent/cmdshell");
    EXPECT_EQ(host.out.rfind("\r\nIllegal function call in module NUMPICK  at address ", 0), 0u)
        << host.out;
}

}  // namespace

namespace {

TEST(Selector, CtrlCAtThePromptBreaksWithTheClosingWait) {
    FakeHost host;
    host.type("x1");
    host.type("12\x03", 1);
    host.typeWhenWaiting("k");
    EXPECT_TRUE(runSelector(host));
    // The whole output is compared: a break names no module or address, unlike the runtime errors,
    // but still waits for a key.
    EXPECT_EQ(host.out, "*Break*\r\nHit any key to return to system\r\n");
    EXPECT_EQ(rt::testsupport::trimmed(rt::testsupport::rowText(host.screen, 1)),
              "How many dollars do you wish to bet? 12");
    EXPECT_TRUE(host.ended);
}

TEST(Selector, ReportWithoutConsoleHasNoClosingWait) {
    FakeHost host;
    host.stdinConsole = false;
    // With no console the same script comes from standard input: x for the title, 2 for the
    // printer, then the amount, ended by a line feed instead of Enter.
    host.stdinBytes =
        "x2"
        "1\n";
    host.printerSink.failOpen = rt::OutOfPaper;
    EXPECT_TRUE(runSelector(host));
    EXPECT_EQ(host.out.find("Hit any key"), std::string::npos);
    EXPECT_EQ(host.out.rfind("\r\nOut of paper in module NUMPICK  at address ", 0), 0u) << host.out;
}

}  // namespace

namespace {

TEST(Selector, AKeyThatGivesNothingDoesNotHoldBackTypedCharacters) {
    // "12" then keypad 5 arrive together; the run of typed characters must not wait for a
    // further key because of the dropped one.
    FakeHost host;
    host.type("x1");
    host.type("12", 1);
    host.extended(76);
    // No Enter was typed, so the program is still at the prompt, with both digits echoed.
    EXPECT_FALSE(runSelector(host));
    EXPECT_EQ(rt::testsupport::trimmed(rt::testsupport::rowText(host.screen, 1)),
              "How many dollars do you wish to bet? 12");
}

}  // namespace
