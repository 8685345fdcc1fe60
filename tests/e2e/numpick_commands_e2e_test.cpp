// numpick's menu keys 3 and 4 under a pseudo-terminal: the simulation and the date and time
// dialogs run through the command interpreter, and the family of processes on signals, stops
// and continues.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/simulation_steps.h"

namespace e2e {
namespace {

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
    const std::string line = "Printer output: " + p.lpt1() + " (+" +
                             rt::host::sizeText(log.size()) + " this run: 1 simulation log)";
    EXPECT_TRUE(p.waitFor([&](const Screen& s) { return s.rowIs(2, 1, line); }, line));
    EXPECT_EQ(p.transcript().find("Printer output"), p.transcript().rfind("Printer output"))
        << "one line, numpick's";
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
                             rt::host::sizeText(file.size() - before.size()) +
                             " this run: 1 report, 1 simulation log)";
    EXPECT_NE(p.transcript().find(line + "\r\n"), std::string::npos)
        << line << "\n"
        << testing::PrintToString(p.transcript().substr(p.transcript().size() - 300));
}

TEST(NumpickCommands, SignalToNumpickEndsTheSimulationAndTheInterpreterFirst) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        PtyProgram p("numpick");
        pid_t shell = 0, draw = 0;
        ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
        kill(p.pid(), sig);
        EXPECT_EQ(p.waitExit(), killedBy(sig));
        // Nothing of the family is left running, and the simulation ended as Esc ends it.
        EXPECT_EQ(processState(shell), 0);
        EXPECT_EQ(processState(draw), 0);
        EXPECT_TRUE(summaryPrinted(p.readLpt1()));
        expectTerminalRestored(p);
    }
}

// Started without standard error (`numpick 2>&-`): the stream is filled before the menu's
// record is made, so the record is not taken for it, and the closing line counts the log.
TEST(NumpickCommands, WithoutStandardErrorTheClosingLineStillCountsTheSimulation) {
    Options options;
    options.closedStreams = {2};
    // As a shell starts it: the frozen clock's library would take the descriptor at start.
    options.unset.push_back("LD_PRELOAD");
    PtyProgram p("numpick", options);
    const auto menuShown = [](const Screen& s) { return s.rowIs(18, 18, "<5> Exit to DOS"); };
    ASSERT_TRUE(p.waitForText(24, 25, kPressAnyKey));
    p.press("x");
    ASSERT_TRUE(p.waitFor(menuShown, "the menu"));
    p.press("3");
    ASSERT_TRUE(simulationRunning(p));
    p.press(keys::Esc);
    ASSERT_TRUE(p.waitFor(menuShown, "the menu after the simulation"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    const std::string log = p.readLpt1();
    ASSERT_TRUE(summaryPrinted(log)) << testing::PrintToString(log.substr(0, 400));
    const std::string line = "Printer output: " + p.lpt1() + " (+" +
                             rt::host::sizeText(log.size()) + " this run: 1 simulation log)";
    EXPECT_NE(p.transcript().find(line + "\r\n"), std::string::npos)
        << line << "\n"
        << testing::PrintToString(p.transcript().substr(p.transcript().size() - 300));
    // numpick's, after its goodbye, not one drawrun said for itself as if it ran alone.
    const std::string t = p.transcript();
    EXPECT_EQ(t.find("Printer output"), t.rfind("Printer output"));
    EXPECT_GT(t.find(line), t.rfind(kGoodbye));
}

// The simulation ended by a signal of its own still adds its log to numpick's closing line.
TEST(NumpickCommands, TheSimulationEndedByASignalIsCountedInTheClosingLine) {
    PtyProgram p("numpick");
    pid_t shell = 0, draw = 0;
    ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
    kill(draw, SIGTERM);
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the simulation"));
    const std::string log = p.readLpt1();
    EXPECT_TRUE(summaryPrinted(log)) << testing::PrintToString(log.substr(0, 400));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    const std::string line = "Printer output: " + p.lpt1() + " (+" +
                             rt::host::sizeText(log.size()) + " this run: 1 simulation log)";
    EXPECT_NE(p.transcript().find(line + "\r\n"), std::string::npos)
        << line << "\n"
        << testing::PrintToString(p.transcript().substr(p.transcript().size() - 300));
}

// Ended by a signal at the menu, numpick leaves the cursor below the screen, so the shell's
// message and prompt do not land over the menu's rows.
TEST(NumpickCommands, SignalAtTheMenuLeavesTheCursorBelowTheScreen) {
    for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        PtyProgram p("numpick");
        ASSERT_TRUE(reachMenu(p));
        kill(p.pid(), sig);
        EXPECT_EQ(p.waitExit(), killedBy(sig));
        Screen s = p.screen();
        EXPECT_EQ(s.cursorRow, kRows) << s.dump();
        EXPECT_EQ(s.cursorCol, 1) << s.dump();
        EXPECT_TRUE(s.rowBlank(kRows)) << s.dump();
        expectTerminalRestored(p);
    }
}

// Asked to end by a signal, numpick ends as its own way out does: its closing line counts what
// it printed, below the screen it leaves as it was, and the process then ends by the signal.
TEST(NumpickCommands, SignalToEndGivesTheClosingLineThenEndsByIt) {
    enum When { AtTheMenuAfterAReport, DuringAReport, DuringTheSimulation };
    const struct {
        int sig;
        When when;
        const char* label;
    } cases[] = {
        {SIGTERM, AtTheMenuAfterAReport, "SIGTERM at the menu after a report"},
        {SIGHUP, AtTheMenuAfterAReport, "SIGHUP at the menu after a report"},
        {SIGINT, AtTheMenuAfterAReport, "SIGINT at the menu after a report"},
        {SIGTERM, DuringAReport, "SIGTERM while a report is printed"},
        {SIGTERM, DuringTheSimulation, "SIGTERM while key 3 runs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Options options;
        // More than the pipe holds, taken a few lines at a time: the signal comes while the
        // report is printed.
        if (c.when == DuringAReport)
            options.lpt1 =
                "|while :; do n=$(dd bs=128 count=1 status=none | tee -a got | wc -c); "
                "[ \"$n\" -gt 0 ] || exit 0; sleep 0.1; done";
        PtyProgram p("numpick", options);
        pid_t shell = 0, draw = 0;
        if (c.when == DuringTheSimulation) {
            ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
        } else {
            ASSERT_TRUE(reachMenu(p));
            p.press("2");
            ASSERT_TRUE(
                p.waitFor([](const Screen& s) { return s.findRow("How many dollars") == 1; },
                          "the amount's prompt"));
            p.send(c.when == DuringAReport ? "1000\r" : "1\r");
        }
        if (c.when == AtTheMenuAfterAReport) {
            ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the report"));
        } else if (c.when == DuringAReport) {
            ASSERT_TRUE(p.waitFor(
                [&](const Screen& s) {
                    return s.findRow("Press <ESC> to abort printing.") > 0 &&
                           !readFile(p.dir() + "/got").empty();
                },
                "the report being printed"));
        }
        kill(p.pid(), c.sig);
        EXPECT_EQ(p.waitExit(), killedBy(c.sig));
        const std::string t = p.transcript();
        const Screen s = p.screen();
        if (c.when == DuringAReport) {
            // A printer that has not taken it all within a second of the request: the job is
            // cancelled with its report, and the closing line still counts it.
            EXPECT_GT(s.findRow("Asked to end: the printer had not taken it all in a second"), 0)
                << s.dump();
            EXPECT_NE(t.find("Printer output sent to " + *options.lpt1 + " (1 job)\r\n"),
                      std::string::npos)
                << testing::PrintToString(t.substr(t.size() - 300));
        } else {
            const std::string printed = p.readLpt1();
            const std::string line =
                "Printer output: " + p.lpt1() + " (+" + rt::host::sizeText(printed.size()) +
                " this run: " + (c.when == DuringTheSimulation ? "1 simulation log)" : "1 report)");
            EXPECT_NE(t.find(line + "\r\n"), std::string::npos)
                << line << "\n"
                << testing::PrintToString(t.substr(t.size() - 300));
            // Below the screen, which is left as it was.
            EXPECT_TRUE(s.rowIs(kRows - 1, 1, line)) << s.dump();
            if (c.when == AtTheMenuAfterAReport) {
                EXPECT_GT(s.findRow("<5> Exit to DOS"), 0) << s.dump();
            }
        }
        EXPECT_EQ(t.find("Printer output"), t.rfind("Printer output")) << "one line, numpick's";
        // The shell's line goes below the screen; after a report, below the report (as after
        // any report).
        if (c.when != DuringAReport) {
            EXPECT_EQ(s.cursorRow, kRows) << s.dump();
        }
        EXPECT_EQ(s.cursorCol, 1) << s.dump();
        EXPECT_TRUE(s.rowBlank(s.cursorRow)) << s.dump();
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
    // Above it, why.
    const Screen s = p.screen();
    EXPECT_TRUE(s.rowIs(errorReportRow(s, "Illegal function call", "NUMPICK ") - 1, 1,
                        "/nonexistent: No such file or directory"))
        << s.dump();
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    expectTerminalRestored(p);
}

// With too few descriptors to start the command interpreter (`ulimit -n` of a few), the
// report says why above it. A limit too low for numpick itself ends it at start instead.
TEST(NumpickCommands, AnInterpreterWithoutDescriptorsToStartGivesTheReason) {
    int reports = 0;
    for (long limit = 5; limit <= 12; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        Options options;
        options.openFilesLimit = limit;
        options.lpt1 = "/dev/null";
        PtyProgram p("numpick", options);
        if (!p.waitFor([&](const Screen& s) { return p.exited() || s.rowIs(24, 25, kPressAnyKey); },
                       "the title or the end"))
            continue;
        if (p.exited()) continue;
        p.press("x");
        ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu"));
        p.press("3");
        int row = 0;
        ASSERT_TRUE(p.waitFor(
            [&](const Screen& s) {
                row = errorReportRow(s, "Illegal function call", "NUMPICK ");
                return row > 0 || (titleShown(s) && drawNumberShown(s) > 0);
            },
            "the report, or the simulation running"));
        if (row == 0) break;  // enough descriptors from here on
        ++reports;
        const Screen s = p.screen();
        // The interpreter's path may be long enough (a package's build tree) to wrap the line.
        const std::string above = s.rowText(row - 2) + s.rowText(row - 1);
        EXPECT_NE(above.find(": Too many open files"), std::string::npos) << s.dump();
        EXPECT_EQ(p.pressUntilExit("x"), 0);
    }
    EXPECT_GT(reports, 0) << "no limit left numpick without descriptors for the interpreter";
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

TEST(NumpickCommands, SignalToTheWholeGroupEndsTheSimulationWithItsSummary) {
    PtyProgram p("numpick");
    pid_t shell = 0, draw = 0;
    ASSERT_TRUE(startSimulationFromTheMenu(p, shell, draw));
    // Each gets it directly, and cmdshell and drawrun again from their parents.
    kill(-getpgid(p.pid()), SIGTERM);
    EXPECT_EQ(p.waitExit(), killedBy(SIGTERM));
    EXPECT_EQ(processState(shell), 0);
    EXPECT_EQ(processState(draw), 0);
    EXPECT_TRUE(summaryPrinted(p.readLpt1()))
        << testing::PrintToString(p.readLpt1().substr(0, 400));
    expectTerminalRestored(p);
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
    EXPECT_EQ(p.waitExit(), killedBy(SIGTERM));
    EXPECT_EQ(processState(draw), 0);
    EXPECT_TRUE(summaryPrinted(p.readLpt1()));
    expectTerminalRestored(p);
}

}  // namespace
}  // namespace e2e
