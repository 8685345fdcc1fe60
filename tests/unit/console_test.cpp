/*
 * Runs small programs, written as lambdas, through runProgram against a FakeHost and checks what
 * the host recorded: output bytes, the screen, frames, beeps and child commands. A test sets the
 * host's state first (typed keys, signals, redirection, start failures), because the program reads
 * it while it runs, and looks at the results mostly after runProgram returns. Within the lambda
 * the runtime calls act on the current console, so values a test needs later are captured by
 * reference. The PrintLongAt tests work by comparison: one script runs in two ways and the screens
 * after every step must agree.
 */
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/core/line_editor.h"
#include "tests/support/program_test_support.h"

namespace {

using namespace rt;

// Numbers 1 and 255 stand for those without a text of their own: both must give the general
// "Unprintable error" and not an empty string.
TEST(ErrorText, KnownNumbersAndTheRest) {
    struct Case {
        int number;
        const char* text;
    } cases[] = {
        {5, "Illegal function call"}, {6, "Overflow"},
        {7, "Out of memory"},         {13, "Type mismatch"},
        {14, "Out of string space"},  {24, "Device timeout"},
        {25, "Device fault"},         {27, "Out of paper"},
        {57, "Device I/O error"},     {68, "Device unavailable"},
        {70, "Permission denied"},    {1, "Unprintable error"},
        {255, "Unprintable error"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorText(c.number), c.text) << c.number;
}

// locate(26, 1) asks for a row below the 25 of the screen, so it raises "Illegal function call".
// Other tests here use the same call whenever they need a run-time error.
TEST(ErrorReport, NamesTheProgramsCallSite) {
    FakeHost host;
    // The report ends by waiting for a key, and this supplies it.
    host.typeWhenWaiting("k");
    runProgram(host, "DRAWRUN", [] { locate(26, 1); });
    std::smatch m;
    // regex_match must cover the whole output, so this also proves that nothing is written before
    // the report or after its closing line. The two blanks before "at" are part of the format.
    ASSERT_TRUE(std::regex_match(host.out, m,
                                 std::regex("\r\nIllegal function call in module DRAWRUN  at "
                                            "address ([0-9A-F]{4}):([0-9A-F]{4})\r\n"
                                            "\r\nHit any key to return to system\r\n")))
        << host.out;
    // A different call site gives a different address.
    FakeHost other;
    other.typeWhenWaiting("k");
    // The error comes from setColor here, after another call, so that the failing call sits at a
    // different place from the locate above.
    runProgram(other, "DRAWRUN", [] {
        clearScreen();
        setColor(40, 0);
    });
    // Before the address stand 2 + 21 + 11 + 7 + 13 = 54 characters: line end, message, " in
    // module ", the name and "  at address ". The address takes the next 9, so 68 characters
    // include all of it. Module and message are the same in both runs, which leaves the address to
    // make the difference.
    EXPECT_NE(other.out.substr(0, 68), host.out.substr(0, 68));
}

TEST(ErrorReport, TheClosingWaitEndsWhenTheTerminalHangsUp) {
    // Nobody can press the key: the wait ends, whether or not the program takes a signal's
    // end as a key (drawrun does: there a wait that returns at once would spin a core).
    for (bool endsLikeKey : {false, true}) {
        SCOPED_TRACE(endsLikeKey);
        FakeHost host;
        host.hungUp = true;
        // A false result means the program was still waiting, so a closing wait that never ends
        // shows as a failed check with its count of waits.
        EXPECT_TRUE(rt::testsupport::runUntilIdle(host, "DRAWRUN",
                                                  [&] {
                                                      // This has to come before locate, which raises the
                                                      // error and so ends the lambda.
                                                      if (endsLikeKey)
                                                          signalEndsLikeKey(charText(27));
                                                      locate(26, 1);
                                                  }))
            << "still waiting after " << host.waitsAfterHangUp << " waits";
        // rfind with position 0 can match only at the very start, so this tests for a prefix. The
        // address digits are left out because they vary.
        EXPECT_EQ(host.out.rfind("\r\nIllegal function call in module DRAWRUN  at address ", 0), 0u)
            << host.out;
        EXPECT_NE(host.out.find("\r\nHit any key to return to system"), std::string::npos)
            << host.out;
    }
}

// A program that asks signals to end it (numpick) ends at its next operation once one came, as
// its own end does (no report), and leaves the cursor below the screen; one that did not ask,
// or with no signal, goes on.
TEST(EndBySignal, TheNextOperationEndsTheProgramBelowTheScreen) {
    // Each operation is a point where a pending signal has to be noticed. The printer case adds a
    // key poll, so it asks only that the program has ended by the time of the poll, not during the
    // print itself.
    const struct {
        const char* label;
        std::function<void()> operation;
    } operations[] = {
        {"a key poll", [] { (void)pollKey(); }},
        {"a wait", [] { idleFor(10); }},
        {"a print on the screen", [] { printString("x", LineEnd); }},
        {"a line's input", [] { (void)inputString("?", true); }},
        {"a print to the printer, then a key poll",
         [] {
             usePrinter();
             printString("x", LineEnd);
             (void)pollKey();
         }},
    };
    for (const auto& op : operations) {
        for (bool asked : {true, false}) {
            // 0 stands for no signal. With the five operations and the asked flag this makes 5 x 2
            // x 2 = 20 runs.
            for (int sig : {SIGTERM, 0}) {
                SCOPED_TRACE(std::string(op.label) + (asked ? ", asked" : ", not asked") +
                             (sig != 0 ? ", a signal" : ", no signal"));
                FakeHost host;
                // Where the program goes on, the line input needs an Enter to finish. The same
                // keys serve the other operations, which may leave them unread.
                host.typeWhenWaiting("k\r");
                bool wentOn = false;
                runProgram(host, "NUMPICK", [&] {
                    // Only the first branch asks through the runtime. The second prepares the host
                    // alone, so a program that did not ask can still be given a signal and must
                    // carry on.
                    if (asked) {
                        signalsEndProgram();
                    } else {
                        host.endGracefullyOnSignals();
                    }
                    // Set after the request and just before the operation, so that the operation
                    // under test is the first to meet the signal.
                    host.signalled = sig;
                    op.operation();
                    // Reached only if the operation returns to the program, so the flag tells an
                    // end inside the operation from one after it.
                    wentOn = true;
                });
                // True for one of the four combinations: asked, with SIGTERM. The cursor is
                // expected below the screen only then, while the host is ended and the output free
                // of a report in all of them.
                const bool ends = asked && sig != 0;
                EXPECT_EQ(wentOn, !ends);
                EXPECT_EQ(host.endedBelowTheScreen, ends);
                EXPECT_TRUE(host.ended);
                EXPECT_EQ(host.out.find(" in module "), std::string::npos) << host.out;
            }
        }
    }
}

// Each clock operation takes one reading of the host's clock: the date and the time a program
// reads one after the other across midnight are those of two readings, one each.
TEST(ClockOperations, EachReadsTheHostsClockOnce) {
    FakeHost host;
    // These two readings are handed out first, and the time set below serves after them. If the
    // date took two readings, the time would come from the third and read 12:00:00 instead of
    // 00:00:10.
    host.wallClock.first = {{1999, 12, 31, 23, 59, 59, 99}, {2000, 1, 1, 0, 0, 10, 0}};
    host.wallClock.time = {2000, 1, 1, 12, 0, 0, 0};
    Text date, time;
    float seconds = 0;
    runProgram(host, "NUMPICK", [&] {
        date = dateText();
        time = timeText();
        seconds = secondsSinceMidnight();
    });
    EXPECT_EQ(date, "12-31-1999");
    EXPECT_EQ(time, "00:00:10");
    // Noon is 12 x 3600 = 43200 seconds, a whole number that a float holds exactly, so comparing
    // for equality is sound.
    EXPECT_EQ(static_cast<double>(seconds), 43200.0);
}

// A line of redirected input is cut to the editor's 255 characters where it is read, as a
// typed line cannot be longer.
TEST(RedirectedInput, ALineIsCutToTheLengthOfATypedOne) {
    FakeHost host;
    host.stdinConsole = false;
    // The first line is 45 characters too long. They must be dropped with their line: if they
    // stayed, the second input would return 45 sevens and not "next".
    host.stdinBytes = std::string(300, '7') + "\nnext\n";
    Text first, second;
    runProgram(host, "NUMPICK", [&] {
        first = inputString("", true);
        second = inputString("", true);
    });
    EXPECT_EQ(first, std::string(255, '7'));
    EXPECT_EQ(second, "next");
}

// The labels stand on row 25, outside what the program prints, so each way of ending has to blank
// them itself.
TEST(KeyLabels, RowBlankedOnEveryWayOut) {
    const struct {
        const char* name;
        std::function<void()> end;
        const char* report;
    } cases[] = {
        {"normal end", [] { endProgram(); }, ""},
        {"run-time error", [] { locate(26, 1); }, "\r\nIllegal function call in module "},
        {"break", [] { throw BreakRequest{}; }, "*Break*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.typeWhenWaiting("k");
        runProgram(host, "NUMPICK", [&] {
            clearScreen();
            console().screen().toggleKeyLabels();
            printString("x", LineEnd);
            // host.screen holds what was last presented, so without this frame the labels would
            // not be there to check, and a blank row at the end would prove nothing.
            console().showBeforeBlocking();  // a frame with the labels shown
            // A failed ASSERT returns from the lambda only. The program then ends normally and the
            // checks after runProgram still run.
            ASSERT_EQ(testsupport::rowText(host.screen, 25, 1, 10), "1       2 ");
            c.end();
        });
        EXPECT_EQ(testsupport::trimmed(testsupport::rowText(host.screen, 25)), "");
        // The normal end has an empty report, which any output starts with, so this check tells
        // something only for the error and the break.
        EXPECT_TRUE(host.out.starts_with(c.report)) << host.out;
    }
}

// While the screen cannot be seen (a window too small: a notice stands instead), a program
// whose keys act on what it shows gets none: they wait in the buffer until the screen shows.
// One that does not ask for it (drawrun, whose Esc ends the draws) gets them at once.
TEST(KeyPoll, KeysWaitWhileTheScreenIsHiddenWhereTheProgramAsks) {
    // The flag is passed to runProgram as its last argument. With one key typed, waiting gives "",
    // "", "5": two polls while hidden find nothing and the third gets the key. Without waiting the
    // first poll takes it, giving "5", "", "".
    for (bool waits : {true, false}) {
        SCOPED_TRACE(waits ? "keys wait" : "keys taken");
        FakeHost host;
        host.hidden = true;
        host.type("5");
        std::vector<Text> polled;
        runProgram(
            host, "NUMPICK",
            [&] {
                console().showBeforeBlocking();  // a frame that cannot show the screen
                polled.push_back(pollKey());
                polled.push_back(pollKey());
                host.hidden = false;
                console().showBeforeBlocking();  // the window is large enough again
                polled.push_back(pollKey());
            },
            waits);
        const std::vector<Text> expected =
            waits ? std::vector<Text>{"", "", "5"} : std::vector<Text>{"5", "", ""};
        EXPECT_EQ(polled, expected);
    }
}

// Line input waits the same way: nothing typed is echoed under the notice, and the line typed
// meanwhile is taken whole once the screen shows.
TEST(KeyPoll, ALineTypedWhileTheScreenIsHiddenIsTakenOnceItShows) {
    FakeHost host;
    host.hidden = true;
    host.type("ab");
    // Enter is typed only once the program waits, so the line cannot be complete before the input
    // has begun to wait.
    host.typeWhenWaiting("\r");
    bool echoedWhileHidden = false;
    // The echo check comes before the window grows, so the third frame is still examined as a
    // hidden one. With the two lines swapped, an echo in that frame would be missed.
    host.onPresent = [&] {
        if (host.hidden && testsupport::rowText(host.screen, 1, 1, 2) != "  ")
            echoedWhileHidden = true;
        // The window grows at the third frame.
        if (host.frames == 3) host.hidden = false;
    };
    Text line;
    runProgram(
        host, "NUMPICK",
        [&] {
            clearScreen();
            console().showBeforeBlocking();
            line = inputString("", true);
        },
        true);
    EXPECT_FALSE(echoedWhileHidden);
    // Fewer than three frames would mean that the line was taken while the screen was still
    // hidden.
    EXPECT_GE(host.frames, 3);
    EXPECT_EQ(line, "ab");
}

// Every way out clears the rows the program left blank (the host knows which) once, after the
// last frame and before a report, so the report and the closing text stay; with redirected
// output there is no screen to clear.
TEST(WaysOut, TheBlankRowsAreClearedAfterTheLastFrameAndBeforeAnyReport) {
    const struct {
        const char* name;
        std::function<void()> end;
        bool console;
    } cases[] = {
        {"normal end", [] { endProgram(); }, true},
        {"return from the entry", [] {}, true},
        {"run-time error", [] { locate(26, 1); }, true},
        {"break", [] { throw BreakRequest{}; }, true},
        {"redirected output", [] { endProgram(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        // The host is told before the run whether its output is a console. Only the last case
        // redirects it, and there no clearing at all may be recorded.
        host.stdoutConsole = c.console;
        host.typeWhenWaiting("k");
        runProgram(host, "NUMPICK", [&] {
            clearScreen();
            printString("last words", LineEnd);
            c.end();
        });
        if (!c.console) {
            EXPECT_TRUE(host.blankRowsCleared.empty());
            continue;
        }
        // ASSERT and not EXPECT, since the lines below index the first record.
        ASSERT_EQ(host.blankRowsCleared.size(), 1u);
        // Each record holds the frame count and the bytes written at the moment of clearing. An
        // equal count now means no frame followed, and 0 bytes means any report was still to come.
        EXPECT_EQ(host.blankRowsCleared[0].frames, host.frames) << "a frame after the clear";
        EXPECT_EQ(testsupport::rowText(host.screen, 1, 1, 10), "last words");
        EXPECT_EQ(host.blankRowsCleared[0].outBytes, 0u) << "the report came first";
    }
}

// Two keys more than the buffer holds arrive together. Both are lost, but they cost one beep
// between them, and it sounds within the first poll.
TEST(KeyPoll, KeysBeyondTheBufferAreDroppedWithABeep) {
    FakeHost host;
    host.type(std::string(KeyBuffer::Capacity, 'a') + "bc");
    std::string read;
    int bellsAtFirstPoll = -1;
    runProgram(host, "NUMPICK", [&] {
        read += pollKey();
        bellsAtFirstPoll = host.bells;
        // pollKey gives an empty text when no key is left, which ends the loop. What was read must
        // be the first keys typed, in full, without "b" or "c".
        for (Text k = pollKey(); !k.empty(); k = pollKey()) read += k;
    });
    EXPECT_EQ(bellsAtFirstPoll, 1);
    EXPECT_EQ(host.bells, 1);
    EXPECT_EQ(read, std::string(KeyBuffer::Capacity, 'a'));
}

// The tail is "/C " and the command, so 124 characters make 127, the longest that runs, and 125
// make 128 and raise the error. An empty command still starts the interpreter, with an empty tail
// and no "/C ".
TEST(RunCommand, TailRulesAndLengthLimit) {
    struct Case {
        size_t length;
        bool runs;
    } cases[] = {{0, true}, {4, true}, {124, true}, {125, false}, {200, false}};
    for (const auto& c : cases) {
        FakeHost host;
        host.typeWhenWaiting("k");
        runProgram(host, "NUMPICK", [&] { runCommand(std::string(c.length, 'x')); });
        if (c.runs) {
            ASSERT_EQ(host.commands.size(), 1u) << c.length;
            const std::string& tail = host.commands[0].tail;
            EXPECT_EQ(tail, c.length ? "/C " + std::string(c.length, 'x') : "");
            EXPECT_EQ(tail.size(), c.length ? c.length + 3 : 0u);
            EXPECT_TRUE(host.out.empty());
        } else {
            EXPECT_TRUE(host.commands.empty()) << c.length;
            EXPECT_EQ(host.out.rfind("\r\nIllegal function call in module NUMPICK", 0), 0u);
        }
    }
}

// The variable's name is matched with its case. Under the other two spellings the command still
// starts, but with an empty path.
TEST(RunCommand, InterpreterFromComspecExactlyNamed) {
    struct Case {
        const char* name;
        const char* expectedPath;
    } cases[] = {{"COMSPEC", "/opt/shell"}, {"Comspec", ""}, {"comspec", ""}};
    for (const auto& c : cases) {
        FakeHost host;
        host.env[c.name] = "/opt/shell";
        runProgram(host, "NUMPICK", [] { runCommand("date"); });
        ASSERT_EQ(host.commands.size(), 1u);
        EXPECT_EQ(host.commands[0].path, c.expectedPath) << c.name;
        EXPECT_EQ(host.commands[0].tail, "/C date");
    }
}

TEST(RunCommand, CursorLeftOnRow25ComesBackWithOneLineEnd) {
    struct Case {
        int row;
        int expectedRow;
        bool scrolled;
    } cases[] = {{25, 24, true}, {24, 24, false}, {3, 3, false}};
    for (const auto& c : cases) {
        FakeHost host;
        host.interpreter = [&](const std::string&, const std::string&, const TextScreen&) {
            return InterpreterEnd{InterpreterStart::Ran, c.row, 7, false, {}};
        };
        runProgram(host, "NUMPICK", [] {
            clearScreen();
            printString("top", LineEnd);
            runCommand("date");
        });
        EXPECT_EQ(host.screen.cursorRow(), c.expectedRow) << c.row;
        EXPECT_EQ(host.screen.cursorColumn(), c.scrolled ? 1 : 7) << c.row;
        EXPECT_EQ(host.screen.cell(1, 1).ch, c.scrolled ? ' ' : 't') << c.row;
    }
}

// After a child that may have written on the screen, the model cannot vouch for its cells, so they
// become Unknown. If nothing changed, the "t" of "top" must still be known.
TEST(RunCommand, ModelForgetsTheCellsAChildMayHaveChanged) {
    for (bool changed : {true, false}) {
        FakeHost host;
        host.interpreter = [&](const std::string&, const std::string&, const TextScreen&) {
            InterpreterEnd end;
            end.screenChanged = changed;
            return end;
        };
        runProgram(host, "NUMPICK", [] {
            clearScreen();
            printString("top", LineEnd);
            runCommand("date");
        });
        EXPECT_EQ(host.screen.cell(1, 1) == TextScreen::Unknown, changed) << changed;
    }
}

TEST(RunCommand, StopsTheToneBeforeTheChildRuns) {
    FakeHost host;
    runProgram(host, "NUMPICK", [] {
        tone(440, 4.0f);
        runCommand("time");
    });
    EXPECT_GE(host.tones.silenced, 1);
}

// With output redirected, locate sends nothing and 100 characters go out without a break. The
// column is still counted: after "ab" the tab leads to column 9, "c" makes it 10, and tab(12) adds
// the two blanks seen before "x". A "\n" inside a string goes out as "\r\n".
TEST(RedirectedOutput, ScreenTextAsBytesWithItsOwnColumn) {
    FakeHost host;
    host.stdoutConsole = false;
    runProgram(host, "NUMPICK", [] {
        locate(10, 10);
        printString(std::string(100, 'a'), LineEnd);
        printString("ab\tc", Semicolon);
        tab(12);
        printString("x", LineEnd);
        printString("1\n2", LineEnd);
    });
    EXPECT_EQ(host.out, std::string(100, 'a') + "\r\nab\tc  x\r\n1\r\n2\r\n");
}

// The screen as a test sees it after each step: cells, cursor and the rows changed.
struct ScreenState {
    std::vector<Cell> cells;
    int row, column;
    uint32_t dirty;
    // The comparison includes the changed rows, so two ways of printing that end with equal cells
    // still differ if one marks more rows than the other.
    bool operator==(const ScreenState&) const = default;
};

// Takes the changed rows out of the screen, which is why it needs a non-const reference: each
// state then holds the changes of its own step. Cells are stored row by row, and rows and columns
// count from 1.
ScreenState takeState(TextScreen& s) {
    ScreenState st{{}, s.cursorRow(), s.cursorColumn(), s.takeDirtyRows()};
    for (int r = 1; r <= TextScreen::Rows; ++r)
        for (int c = 1; c <= TextScreen::Cols; ++c) st.cells.push_back(s.cell(r, c));
    return st;
}

// A step of a script: show a number at a place, or write text over the screen, or set colour.
struct NumberStep {
    // Show uses the value and the place, Poke the text and the place, and Colour the value alone
    // as the colour number. The defaults below let a step leave out what it doesn't use.
    enum Kind { Show, Poke, Colour } kind;
    int64_t value;
    int row = 12, column = 35;
    const char* text = "";
};

// Runs the script with printLongAt (inPlace) or with locate and printLong, recording the
// screen after every step.
std::vector<ScreenState> runNumberScript(const std::vector<NumberStep>& script, bool inPlace) {
    std::vector<ScreenState> states;
    FakeHost host;
    runProgram(host, "DRAWRUN", [&] {
        clearScreen();
        for (const NumberStep& s : script) {
            switch (s.kind) {
                case NumberStep::Show:
                    if (inPlace) {
                        printLongAt(s.row, s.column, s.value);
                    } else {
                        locate(s.row, s.column);
                        printLong(s.value, LineEnd);
                    }
                    break;
                case NumberStep::Poke:
                    locate(s.row, s.column);
                    // Semicolon leaves the cursor right after the text, so the step changes
                    // nothing beyond the characters written.
                    printString(s.text, Semicolon);
                    break;
                case NumberStep::Colour:
                    setColor(static_cast<int>(s.value));
                    break;
            }
            // Recorded inside the program, while its console is current and before the way out can
            // touch the screen. An error in a step ends the run and leaves fewer states, which the
            // caller's size check can notice.
            states.push_back(takeState(console().screen()));
        }
    });
    return states;
}

// Both ends are included, so counting(1, 12) gives twelve steps.
std::vector<NumberStep> counting(int64_t from, int64_t to, int row = 12, int column = 35) {
    std::vector<NumberStep> steps;
    for (int64_t v = from; v <= to; ++v) steps.push_back({NumberStep::Show, v, row, column});
    return steps;
}

std::vector<NumberStep> operator+(std::vector<NumberStep> a, const std::vector<NumberStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PrintLongAt, CountsUpInPlaceAsLocateAndPrintLongShowIt) {
    using S = NumberStep;
    // A number is shown with a blank before and after it: 42 at column 35 has its digits in 36 and
    // 37 and its trailing blank in 38. So "77" at 37 covers the last digit and the blank, and "#"
    // at 37 covers the blank after a 6. Scripts then count on, to show that the next number is
    // right although the cells, colour or place are no longer those the last one left.
    struct Case {
        const char* what;
        std::vector<NumberStep> script;
    } cases[] = {
        {"one digit to two", counting(1, 12)},
        {"two to three", counting(97, 102)},
        {"carry through every digit", counting(1999, 2001)},
        {"nine digits to ten", counting(999'999'997, 1'000'000'002)},
        {"beyond 32 bits", counting(9'999'999'998, 10'000'000'001)},
        {"text written over the digits",
         counting(40, 42) + std::vector<S>{{S::Poke, 0, 12, 37, "77"}} + counting(43, 45)},
        {"a character written after a control code", counting(40, 42) +
                                                         std::vector<S>{{S::Poke, 0, 12, 38,
                                                                         "\x1d"
                                                                         "5"}} +
                                                         counting(43, 45)},
        {"text written over the trailing blank",
         counting(5, 6) + std::vector<S>{{S::Poke, 0, 12, 37, "#"}} + counting(7, 8)},
        {"colour changed", counting(18, 20) + std::vector<S>{{S::Colour, 14}} + counting(21, 23)},
        {"not one more", counting(50, 52) + counting(40, 41) + counting(52, 53)},
        {"another place between", counting(8, 9) + counting(3, 4, 5, 10) + counting(10, 11)},
        {"another place, the same value",
         counting(8, 9) + counting(10, 10, 12, 36) + counting(10, 11)},
        {"rows that scroll", counting(98, 101, 24, 1) + counting(5, 7, 25, 60)},
        {"at the end of a row", counting(8, 11, 3, 78) + counting(98, 100, 4, 77)},
        {"negative numbers", counting(-3, 2)},
    };
    for (const auto& c : cases) {
        // The plain locate and printLong run is the reference. Each script starts from a cleared
        // screen in a new host, so nothing carries over between the two runs.
        std::vector<ScreenState> inPlace = runNumberScript(c.script, true);
        std::vector<ScreenState> written = runNumberScript(c.script, false);
        ASSERT_EQ(inPlace.size(), written.size()) << c.what;
        for (size_t i = 0; i < inPlace.size(); ++i)
            ASSERT_TRUE(inPlace[i] == written[i]) << c.what << ", step " << i + 1;
    }
}

TEST(PrintLongAt, RedirectedOutputGetsTheSameBytes) {
    auto output = [](bool inPlace) {
        FakeHost host;
        host.stdoutConsole = false;
        runProgram(host, "DRAWRUN", [&] {
            for (int64_t v = 8; v <= 11; ++v) {
                if (inPlace) {
                    printLongAt(12, 35, v);
                } else {
                    locate(12, 35);
                    printLong(v, LineEnd);
                }
            }
        });
        return host.out;
    };
    // Equality alone would also hold if both ways wrote nothing, so the next line fixes the actual
    // bytes. The place leaves no trace in them.
    EXPECT_EQ(output(true), output(false));
    EXPECT_EQ(output(true), " 8 \r\n 9 \r\n 10 \r\n 11 \r\n");
}

TEST(StartUp, MemoryOrThreadsThatCannotBeHadGiveTheStartUpReport) {
    const struct {
        const char* name;
        std::function<void()> failure;
        const char* report;
    } cases[] = {
        {"memory", [] { throw std::bad_alloc(); }, "\r\nError during run-time initialization\r\n"},
        {"a thread",
         [] {
             // This is the error std::thread raises when the system cannot give it another thread.
             throw std::system_error(
                 std::make_error_code(std::errc::resource_unavailable_try_again));
         },
         "\r\nError during run-time initialization\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost host;
        // The exception is thrown while the host starts, before the program's first statement, so
        // the program must not run and runProgram must still return 0.
        host.startThrows = c.failure;
        bool ran = false;
        EXPECT_EQ(runProgram(host, "NUMPICK", [&] { ran = true; }), 0);
        EXPECT_FALSE(ran);
        EXPECT_EQ(host.out, c.report);
    }
}

TEST(StartUp, AReportThatFindsNoMemoryStillGivesTheTerminalBack) {
    // Every frame, the report's own included, finds no memory.
    FakeHost host;
    bool ran = false;
    // Throws only once the program has begun, since a failure during start-up would give the
    // start-up report instead. From then on each frame fails, those of the error report too.
    host.onPresent = [&] {
        if (ran) throw std::bad_alloc();
    };
    EXPECT_EQ(runProgram(host, "NUMPICK",
                         [&] {
                             ran = true;
                             throw RuntimeError(IllegalFunctionCall);
                         }),
              0);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(host.ended);
    // The program's own error is "Illegal function call", but showing it runs out of memory, so
    // the output must end with that message. Only the end is compared, because part of the first
    // report may already have been written.
    EXPECT_TRUE(host.out.ends_with("\r\nOut of memory\r\n")) << host.out;
}

TEST(StartUp, TerminalThatCannotBeSetUpGivesTheStartUpReport) {
    FakeHost host;
    // Here the start fails by a flag of the host and not by an exception the test supplies, and
    // the outcome must be the same: the program does not run, the result is 0 and the report is
    // the whole output.
    host.failStart = true;
    bool ran = false;
    EXPECT_EQ(runProgram(host, "NUMPICK", [&] { ran = true; }), 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(host.out, "\r\nError during run-time initialization\r\n");
}

}  // namespace
