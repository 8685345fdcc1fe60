#include "runtime/console.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/program_test_support.h"

namespace {

using namespace rt;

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

TEST(ErrorReport, NamesTheProgramsCallSite) {
    FakeHost host;
    host.typeWhenWaiting("k");
    runProgram(host, "DRAWRUN", [] { locate(26, 1); });
    std::smatch m;
    ASSERT_TRUE(std::regex_match(host.out, m,
                                 std::regex("\r\nIllegal function call in module DRAWRUN  at "
                                            "address ([0-9A-F]{4}):([0-9A-F]{4})\r\n"
                                            "\r\nHit any key to return to system\r\n")))
        << host.out;
    // A different call site gives a different address.
    FakeHost other;
    other.typeWhenWaiting("k");
    runProgram(other, "DRAWRUN", [] {
        clearScreen();
        setColor(40, 0);
    });
    EXPECT_NE(other.out.substr(0, 68), host.out.substr(0, 68));
}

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
            return InterpreterEnd{0, c.row, 7};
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

TEST(StartUp, TerminalThatCannotBeSetUpGivesTheStartUpReport) {
    FakeHost host;
    host.failStart = true;
    bool ran = false;
    EXPECT_EQ(runProgram(host, "NUMPICK", [&] { ran = true; }), 0);
    EXPECT_FALSE(ran);
    EXPECT_EQ(host.out, "\r\nError during run-time initialization\r\n");
}

}  // namespace
