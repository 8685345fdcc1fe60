// numpick under a pseudo-terminal with the clock frozen at 06-15-1990 12:00:00: title screen,
// menu loop, exit, redirected runs, the screen listing and the printed report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/e2e/drawrun_log.h"
#include "tests/e2e/pty_harness.h"
#include "tests/e2e/screens.h"
#include "tests/support/small_fs_support.h"

namespace e2e {
namespace {

// Runs numpick, and drawrun in the start-up tests, under a pseudo-terminal or with redirected
// streams, and checks the screen, the printed bytes, the exit status and the terminal left behind.
// Most menu tests take one path: reach the menu, press a key, wait for the prompt, send an amount,
// then compare the result with text built by the helpers here. The waits between keys carry that
// order, since a key sent too early could be taken by the wrong screen. Tests share no program:
// each starts its own, so the known first picks hold again.
constexpr std::string_view kScreenPrompt = "How many dollars do you wish to bet? ";
// Differs from the screen prompt by one word, "want" for "wish", so waiting for it also proves
// that key 2 and not key 1 was acted on. Both prompts are 37 characters long with their final
// blank, which puts the cursor at column 38.
constexpr std::string_view kPrinterPrompt = "How many dollars do you want to bet? ";
constexpr std::string_view kPressEnter = "Press ENTER to continue";
// A form feed on a line of its own. Split into lines it gives "\x0c" and, when it ends the text,
// one empty string after it.
constexpr std::string_view kPageEject = "\x0c\r\n";

// Cuts at each CR LF pair and pushes what follows the last one even when that is empty, so
// "a\r\nb\r\n" gives three entries. The line counts in the tests include this extra entry: a
// one-dollar report is four header lines, a pick line, an empty line, the eject and the empty
// tail, 8 in all.
std::vector<std::string> splitLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            return lines;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
}

// The report's three header lines and its rule, for an amount of dollars.
std::string reportHeader(int dollars) {
    // Only whole dollars can be given, so the cents are fixed text.
    std::string amount = "Amount Bet:  $ " + std::to_string(dollars) + ".00";
    // Pads the amount to 54 characters so that the pick count starts at column 55 whatever the
    // amount: "Amount Bet:  $ 1.00" has 19 characters and gets 35 blanks, the one for 1000 dollars
    // has 22 and gets 32. Each dollar buys two picks, and the line ends in a blank that the
    // comparison needs.
    std::string line3 = amount + blanks(54 - amount.size()) +
                        "Number of Picks:   " + std::to_string(2 * dollars) + " ";
    return std::string(kDate) + blanks(9) + "Mirva Zentola Quick Pick Computer Choices" +
           blanks(10) + std::string(kTime) + "\r\n" + "\r\n" + line3 + "\r\n" +
           std::string(80, '-') + "\r\n";
}

// Puts the second pick at column 40, as on the screen: the first pick fills 16 columns and 23
// blanks follow. It matches only the first line drawn by a freshly started program under the
// frozen clock.
std::string firstPickLine() {
    return std::string(kFirstPick) + blanks(39 - kFirstPick.size()) + std::string(kSecondPick);
}

// The listing of n rows as the screen shows it, row 1 holding the known first picks.
void expectListing(PtyProgram& p, int rows) {
    std::string what = "a listing of " + std::to_string(rows) + " rows";
    p.waitFor(
        [&](const Screen& s) {
            // The prompt stands four rows below the last pick, leaving three blank rows: row 5 for
            // one row of picks, row 24 for twenty. Its text is 23 characters long, so the cursor
            // waits at column 24.
            if (!s.rowIs(rows + 4, 1, kPressEnter)) return false;
            if (s.cursorRow != rows + 4 || s.cursorCol != 24) return false;
            // The row text runs to the screen's right edge, so the blanks after the second pick
            // are trimmed before the line is matched.
            for (int r = 1; r <= rows; ++r) {
                if (!isPickLine(trimRight(s.rowText(r)))) return false;
            }
            // With every other row required to be blank, neither the amount prompt nor an earlier
            // refusal may remain on the screen.
            for (int r = rows + 1; r <= kRows; ++r) {
                if (r != rows + 4 && !s.rowBlank(r)) return false;
            }
            return s.text(1, 1, 16) == kFirstPick && s.text(1, 40, 16) == kSecondPick;
        },
        what);
    // Colour is sampled at one cell inside each pick, since the wait above looks at characters and
    // the cursor only.
    Screen s = p.screen();
    EXPECT_EQ(s.fg(1, 2), 7);
    EXPECT_EQ(s.bg(1, 2), 0);
    EXPECT_EQ(s.fg(1, 41), 7);
}

// Most windows open at 80x24: numpick runs there as at 80x25, the screen shown through a view
// of rows 1-24 (row 25 holds nothing): the title, the menu with its clock ticking, a listing,
// and the end.
TEST(NumpickWindow80x24, TitleMenuWithItsClockListingAndExit) {
    TempDir clockDir;
    const std::string clock = clockDir.file("now");
    auto setClock = [&](int second) {
        char text[32];
        std::snprintf(text, sizeof text, "1990-06-15 12:00:%02d\n", second);
        writeFile(clock + ".new", text);
        ASSERT_EQ(std::rename((clock + ".new").c_str(), clock.c_str()), 0);
    };
    setClock(0);
    Options options;
    options.rows = 24;
    options.unset.push_back("FAKETIME");
    options.env.emplace_back("FAKETIME_TIMESTAMP_FILE", clock);
    options.env.emplace_back("FAKETIME_NO_CACHE", "1");
    PtyProgram p("numpick", options);
    ASSERT_TRUE(p.waitForScreen({{12, 15, std::string(kSelectorTitle), 15, 0},
                                 {14, 20, "Copyright (C) 1990 Halcyn Software", 7, 0},
                                 {15, 30, "Halcyn Software", 7, 0},
                                 {18, 35, "V1.1.2", 7, 0},
                                 {24, 25, std::string(kPressAnyKey), 0, 7}},
                                true, "the title, on the rows the program gave it"));
    EXPECT_EQ(p.transcript().find("needs a window"), std::string::npos);
    p.press("x");
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu"));
    setClock(1);
    ASSERT_TRUE(p.waitForScreen(menuLayout(kDate, "12:00:01"), true, "the clock a second on"));
    p.press("1");
    ASSERT_TRUE(p.waitForScreen({{1, 1, std::string(kScreenPrompt)}}, true, "the prompt"));
    p.send("5\r");
    expectListing(p, 5);
    p.press("\r");
    ASSERT_TRUE(p.waitForScreen(menuLayout(kDate, "12:00:01"), true, "the menu again"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_TRUE(p.waitFor([](const Screen& s) { return s.rowIs(1, 1, kGoodbye); }, "goodbye"));
    expectTerminalRestored(p);
}

TEST(NumpickTitle, ShowsEveryTextInPlaceAndColour) {
    // 16 ANSI colours by default; the exact IBM palette when the terminal says it has 24 bits.
    for (const char* colorterm : {"", "truecolor", "24bit"}) {
        SCOPED_TRACE(std::string("COLORTERM=") + colorterm);
        Options options;
        // The empty case adds no COLORTERM entry at all, rather than one with an empty value.
        if (*colorterm != 0) options.env.emplace_back("COLORTERM", colorterm);
        PtyProgram p("numpick", options);
        const std::vector<Placed> texts = {
            {12, 15, std::string(kSelectorTitle), 15, 0},
            {15, 30, "Halcyn Software", 7, 0},
            {18, 35, "V1.1.2", 7, 0},
            {24, 25, std::string(kPressAnyKey), 0, 7},
        };
        // The copyright line is the program's own text: it starts at column 20, ends by 54.
        auto withCopyright = [&](const Screen& s) {
            std::vector<Placed> all = texts;
            all.push_back({14, 20, trimRight(s.text(14, 20, 35)), 7, 0});
            return all;
        };
        bool shown = p.waitFor(
            [&](const Screen& s) {
                return !s.cursorVisible && s.cp437(14, 20) != ' ' &&
                       compareScreen(s, withCopyright(s), true).empty();
            },
            "the title screen");
        Screen s = p.screen();
        // Compares again on the later snapshot, so that a failed wait also lists which texts
        // differ.
        if (!shown) ADD_FAILURE() << compareScreen(s, withCopyright(s), true);
        EXPECT_NE(s.cp437(14, 20), ' ') << "no copyright line at row 14 col 20";
        EXPECT_FALSE(s.cursorVisible);
        for (int c = 1; c <= kCols; ++c) {
            if (c < 20 || c > 54) {
                EXPECT_EQ(s.cp437(14, c), ' ') << "row 14 col " << c;
            }
        }
        EXPECT_FALSE(p.exited()) << "the title waits for a key";
    }
}

TEST(NumpickTitle, AnyKeyLeadsToTheMenu) {
    const struct {
        const char* name;
        std::string_view key;
    } cases[] = {
        {"letter", "x"},
        {"Up", keys::Up},
        {"F1", keys::F1},
        {"Esc", keys::Esc},
        {"menu key 5 is not a selection", "5"},
        {"menu key 1 is not a selection", "1"},
    };
    // Each case needs a new program, as the title is shown once per run. The digits are the
    // telling cases: a title key passed on to the menu would bring up the goodbye for 5, or the
    // amount prompt for 1, instead of the plain menu.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PtyProgram p("numpick");
        // The key must not be sent before the title asks for it, or the test would not show that
        // the title took it.
        ASSERT_TRUE(p.waitForText(24, 25, kPressAnyKey));
        p.press(c.key);
        EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu"));
        EXPECT_FALSE(p.screen().cursorVisible);
        EXPECT_FALSE(p.exited());
    }
}

TEST(NumpickMenu, OtherKeysChangeNothing) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    const struct {
        const char* name;
        std::string_view key;
    } cases[] = {
        {"6", "6"},      {"a", "a"},     {"Esc", keys::Esc}, {"Up", keys::Up},
        {"Enter", "\r"}, {"space", " "}, {"F1", keys::F1},   {"0", "0"},
    };
    // All the keys go to one running program. The menu is already on the screen when each key is
    // sent, so a wait may succeed before the key is handled; a late effect would then show in a
    // later round or at the final key 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.press(c.key);
        EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the unchanged menu"));
        EXPECT_FALSE(p.exited());
    }
    // Still in the menu loop: key 5 is acted on.
    p.press("5");
    EXPECT_TRUE(p.waitFor([](const Screen& s) { return s.rowIs(1, 1, kGoodbye); }, "goodbye"));
    EXPECT_EQ(p.waitExit(), 0);
}

TEST(NumpickMenu, TheClockShowsMidnightsNewDateWithTheTimeAt000000) {
    // A clock running at real speed from 2 s before midnight, row 1 looked at every few
    // milliseconds: the day's last half second shows as 24:00:00 under the old date, the next
    // half second as 00:00:00 under the new one.
    Options options;
    options.faketime = "@1990-06-15 23:59:58";
    options.typeAhead = "x";  // past the title at once
    PtyProgram p("numpick", options);
    std::vector<std::string> shown;  // row 1's date and time, each change of them
    ASSERT_TRUE(p.waitFor(
        [&](const Screen& s) {
            const std::string texts = s.text(1, 24, 10) + " " + s.text(1, 43, 8);
            if (shown.empty() || shown.back() != texts) shown.push_back(texts);
            return s.text(1, 24, 10) == "06-16-1990" && s.text(1, 43, 8) >= "00:00:01";
        },
        "the new date past its first second"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    auto showed = [&](const std::string& texts) {
        return std::find(shown.begin(), shown.end(), texts) != shown.end();
    };
    EXPECT_TRUE(showed("06-15-1990 23:59:59")) << "the menu came after midnight";
    EXPECT_TRUE(showed("06-15-1990 24:00:00")) << testing::PrintToString(shown);
    EXPECT_TRUE(showed("06-16-1990 00:00:00")) << testing::PrintToString(shown);
}

TEST(NumpickMenu, Key5SaysGoodbyeAndRestoresTheTerminal) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.press("5");
    // Waiting for the exit first makes the screen read below the final one, with nothing more to
    // be written by the program.
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_TRUE(p.waitForScreen({{1, 1, std::string(kGoodbye)}}, true, "the goodbye alone"));
    Screen s = p.screen();
    // The goodbye ends with a line end, so whatever the shell writes next starts on a row of its
    // own.
    EXPECT_EQ(s.cursorRow, 2);
    EXPECT_EQ(s.cursorCol, 1);
    expectTerminalRestored(p);
}

TEST(NumpickRedirected, PipedKeysGiveTheScreenTextsAsBytes) {
    TempDir dir;
    // The "x" answers the title and the "5" leaves the menu. Without a terminal, the output is
    // compared as plain bytes.
    RunResult r = runRedirected("numpick", "x5", std::nullopt, dir);
    ASSERT_EQ(r.status, 0) << "stderr: " << r.err;
    const std::string& out = r.out;
    ASSERT_EQ(out.compare(0, kSelectorTitle.size(), kSelectorTitle), 0)
        << testing::PrintToString(out);
    // The copyright line follows the title; an item that does not fit in the 34 columns left
    // after it starts a new line first.
    std::string rest = out.substr(kSelectorTitle.size());
    const std::string afterCopyright = "\r\nHalcyn Software\r\n";
    size_t end = rest.find(afterCopyright);
    ASSERT_NE(end, std::string::npos) << testing::PrintToString(out);
    size_t start = rest.starts_with("\r\n") ? 2 : 0;
    std::string copyright = rest.substr(start, end - start);
    EXPECT_FALSE(copyright.empty());
    EXPECT_LE(copyright.size(), 35u);
    EXPECT_EQ(copyright.find_first_of("\r\n"), std::string::npos);
    // Checks the wrapping in both directions: a text of 34 characters must follow the title on the
    // same line, and one of 35 must start a new one.
    EXPECT_EQ(start == 2, copyright.size() > 34) << "copyright " << copyright;
    // Texts that the screen places by row and column come out here in writing order, so two with
    // no line end between them run together, as the menu's title and "Please Enter Your Selection"
    // do.
    const std::string expected =
        afterCopyright + "V1.1.2\r\n" + std::string(kPressAnyKey) +
        // the menu's clock row continues the open line: Comma from column 35 to 42
        std::string(kDate) + blanks(7) + std::string(kTime) + "\r\n" +
        "Mirva Zentola Quick Pick Number Selector" + "Please Enter Your Selection" + "\r\n" +
        "<1> List Quick Pick Numbers to Screen\r\n" + "<2> List Quick Pick Numbers to Printer\r\n" +
        "<3> Lottery Simulation\r\n" + "<4> Change Time and Date\r\n" + "<5> Exit to DOS\r\n" +
        std::string(kGoodbye) + "\r\n";
    // Both sides go through PrintToString so that a failure shows the line ends and control bytes
    // in readable form.
    EXPECT_EQ(testing::PrintToString(rest.substr(end)), testing::PrintToString(expected));
}

TEST(NumpickRedirected, EndOfInputEndsTheProgram) {
    const struct {
        const char* name;
        std::string input;
        std::optional<std::string> path;
        std::string_view lastText;
    } cases[] = {
        {"/dev/null at the title", "", std::string("/dev/null"), kPressAnyKey},
        {"input ends in the menu", "x", std::nullopt, "<5> Exit to DOS\r\n"},
    };
    // The last text printed tells where the input ran out: at the title's key prompt, or after the
    // menu's last line. Since the output must end there, the goodbye of key 5 must not follow, yet
    // the status is still 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunResult r = runRedirected("numpick", c.input, c.path, dir);
        EXPECT_EQ(r.status, 0) << "stderr: " << r.err;
        EXPECT_TRUE(r.out.starts_with(kSelectorTitle)) << testing::PrintToString(r.out);
        EXPECT_TRUE(r.out.ends_with(c.lastText)) << testing::PrintToString(r.out);
    }
}

// Asked to end by a signal while it waits for redirected input that does not come (a pipe
// whose writer is still there and silent), a program ends in its own way (the simulation with
// its summary), and ends by the signal.
TEST(RedirectedInput, ASignalEndsTheWaitForInputThatDoesNotCome) {
    const struct {
        const char* program;
        std::string_view waiting;  // the last text written before it waits for a key
    } cases[] = {
        {"numpick", kPressAnyKey},
        {"drawrun", "Press <ESC> to end simulation\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        const std::string keys = dir.file("keys");
        ASSERT_EQ(mkfifo(keys.c_str(), 0600), 0);
        const int writer = open(keys.c_str(), O_RDWR | O_CLOEXEC);  // held open; writes nothing
        ASSERT_GE(writer, 0);
        std::thread sender([&] {
            const pid_t pid = waitForChild(getpid(), c.program);
            if (pid > 0 && waitForFile(
                               dir.file("stdout.out"),
                               [&](const std::string& s) { return s.ends_with(c.waiting); },
                               "the key waited for"))
                kill(pid, SIGTERM);
        });
        Options options;
        options.lpt1 = dir.file("lpt1.prn");
        RunResult r = runRedirected(c.program, "", keys, dir, options);
        sender.join();
        close(writer);
        EXPECT_EQ(r.status, killedBy(SIGTERM)) << "stderr: " << r.err;
        if (std::string_view(c.program) == "drawrun") {
            const std::string log = readFile(*options.lpt1);
            EXPECT_NE(log.find("Total Number of Winners -- "), std::string::npos)
                << testing::PrintToString(log);
        }
    }
}

// What the program did not read stays for the command after it, from a pipe and from a file.
TEST(NumpickRedirected, UnreadInputIsLeftForTheNextCommand) {
    const bool fromFile[] = {false, true};
    for (bool file : fromFile) {
        SCOPED_TRACE(file ? "a file" : "a pipe");
        TempDir dir;
        const std::string input = "x5REST";
        std::optional<std::string> path;
        if (file) {
            path = dir.file("input");
            writeFile(*path, input);
        }
        Options options;
        // The shell hands the same standard input to both commands in turn. If numpick read ahead
        // past "x5", the bytes taken would be missing from what cat copies after the goodbye.
        options.args = {"-c", "numpick; cat"};
        RunResult r = runRedirected("/bin/sh", input, path, dir, options);
        EXPECT_EQ(r.status, 0) << "stderr: " << r.err;
        EXPECT_TRUE(r.out.starts_with(kSelectorTitle)) << testing::PrintToString(r.out);
        EXPECT_TRUE(r.out.ends_with(std::string(kGoodbye) + "\r\nREST"))
            << testing::PrintToString(r.out);
    }
}

TEST(NumpickRedirected, ClosedStandardStreamsNeverReceiveThePrinter) {
    // The printer is opened after start; a closed standard stream must not lend it its number.
    // Without the clock library, which would take the free number first itself.
    const struct {
        const char* name;
        std::vector<int> closed;
    } cases[] = {
        {"standard output closed", {1}},
        {"standard output and error closed", {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Options options;
        options.closedStreams = c.closed;
        // This also lifts the frozen clock, so the date, the time and the picks are not known
        // here; the checks below look only at the amount, the rule and the form of a pick line.
        options.unset.push_back("LD_PRELOAD");
        // Title key, menu key 2, one dollar, the report's two polls for Esc, menu key 5.
        RunResult r = runRedirected("numpick", "x21\nxx5", std::nullopt, dir, options);
        EXPECT_EQ(r.status, 0);
        std::string printed = readFile(dir.file("lpt1.prn"));
        std::vector<std::string> lines = splitLines(printed);
        // Four header lines, the pick line, an empty line, the eject and the empty tail make 8.
        // Screen text that landed in the printer file would change the count or the contents.
        ASSERT_EQ(lines.size(), 8u) << testing::PrintToString(printed);
        EXPECT_TRUE(lines[2].starts_with("Amount Bet:  $ 1.00")) << lines[2];
        EXPECT_EQ(lines[3], std::string(80, '-'));
        EXPECT_TRUE(isPickLine(lines[4])) << lines[4];
        EXPECT_EQ(lines[6], "\x0c");
        // The goodbye is written after the report, when the printer has already been opened, so it
        // would turn up in this file if standard output and the printer shared a descriptor.
        EXPECT_EQ(printed.find(kGoodbye), std::string::npos);
    }
}

TEST(StartUp, TooLittleMemoryForTheThreadsGivesTheStartUpReport) {
    // As `ulimit -v 8000`: the program loads but its threads' stacks do not fit.
    for (const char* program : {"numpick", "drawrun"}) {
        SCOPED_TRACE(program);
        Options options;
        options.addressSpaceKb = 8000;
        PtyProgram p(program, options);
        EXPECT_EQ(p.waitExit(), 0);
        Screen s = p.screen();
        EXPECT_GT(s.findRow("Error during run-time initialization"), 0) << s.dump();
        EXPECT_EQ(p.transcript().find("terminate called"), std::string::npos);
        expectTerminalRestored(p);
    }
}

TEST(StartUp, NoLimitOnTheAddressSpaceEndsInAnAbort) {
    // From the limit the loader needs to past the one the threads need, every 100 KB: whatever
    // a limit leaves the program (a locale's data may take 3 MB of it first), the run ends in
    // the start-up report or runs, never in an abort.
    struct Case {
        const char* program;
        long limitKb;
    };
    std::vector<Case> cases;
    for (const char* program : {"numpick", "drawrun"})
        for (long kb = 4000; kb <= 10000; kb += 100) cases.push_back({program, kb});
    std::map<std::string, int> reports;
    // Side by side, a batch at a time: most of them end at once.
    constexpr size_t Together = 16;
    for (size_t from = 0; from < cases.size(); from += Together) {
        const size_t to = std::min(cases.size(), from + Together);
        std::vector<std::unique_ptr<PtyProgram>> started;
        for (size_t i = from; i < to; ++i) {
            Options options;
            options.addressSpaceKb = cases[i].limitKb;
            options.unset.push_back("LD_PRELOAD");  // as a shell starts it
            options.lpt1 = "/dev/null";
            started.push_back(std::make_unique<PtyProgram>(cases[i].program, options));
        }
        for (size_t i = from; i < to; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(c.program) + " under " + std::to_string(c.limitKb) + " KB");
            PtyProgram& p = *started[i - from];
            // A limit the program runs under shows its first screen: it is then ended.
            p.waitFor(
                [&](const Screen& s) {
                    return p.exited() || s.findRow(kSelectorTitle) > 0 || drawNumberShown(s) >= 0;
                },
                "the end or the first screen");
            if (!p.exited()) p.signal(SIGTERM);
            const std::optional<int> status = p.waitExit();
            ASSERT_TRUE(status.has_value());
            EXPECT_NE(*status, killedBy(SIGABRT));
            const std::string said = p.transcript();
            EXPECT_EQ(said.find("terminate called"), std::string::npos) << said;
            if (said.find("Error during run-time initialization") != std::string::npos) {
                ++reports[c.program];
                EXPECT_EQ(*status, 0);
            }
        }
    }
    // The limits reached the programs: most were too little for them.
    EXPECT_GT(reports["numpick"], 20);
    EXPECT_GT(reports["drawrun"], 20);
}

TEST(NumpickListing, OneDollarListsTheFirstTwoPicks) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.press("1");
    ASSERT_TRUE(p.waitForScreen({{1, 1, std::string(kScreenPrompt)}}, true, "the amount prompt"));
    p.send("1\r");
    // One row of picks puts the key prompt on row 5, four rows below it. The layout is written out
    // here instead of using the listing helper, so that the picks' colours and the blank rest are
    // compared as a whole.
    EXPECT_TRUE(p.waitForScreen({{1, 1, std::string(kFirstPick), 7, 0},
                                 {1, 40, std::string(kSecondPick), 7, 0},
                                 {5, 1, std::string(kPressEnter)}},
                                true, "the listing of one dollar"));
    Screen s = p.screen();
    EXPECT_EQ(s.cursorRow, 5);
    EXPECT_EQ(s.cursorCol, 24);
    p.press("\r");
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu on a clear screen"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

TEST(NumpickListing, LinesThatAreNoNumberAreRefused) {
    const std::string prompt(kScreenPrompt);
    const struct {
        const char* line;
        std::vector<Placed> layout;
        int promptRow;
    } cases[] = {
        {"abc", {{1, 1, prompt + "abc"}, {3, 1, "Redo from start"}, {4, 1, prompt}}, 4},
        {"99999",
         {{1, 1, prompt + "99999"}, {3, 1, "Overflow"}, {4, 1, "Redo from start"}, {5, 1, prompt}},
         5},
    };
    // Both lines are refused below the typed one and the prompt is asked again without clearing.
    // The number that is too large gets an extra "Overflow" row, which moves the new prompt from
    // row 4 to row 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        PtyProgram p("numpick");
        ASSERT_TRUE(reachMenu(p));
        p.press("1");
        ASSERT_TRUE(p.waitForScreen({{1, 1, prompt}}, true, "the amount prompt"));
        p.send(std::string(c.line) + "\r");
        EXPECT_TRUE(p.waitFor(
            [&](const Screen& s) {
                // Column 38 is the cell right after the 37-character prompt, so nothing of the
                // refused line has been carried over into the new one.
                return compareScreen(s, c.layout, true).empty() && s.cursorRow == c.promptRow &&
                       s.cursorCol == 38;
            },
            "the refusal layout"));
        EXPECT_TRUE(p.screen().cursorVisible) << "the cursor shows while a line is typed";
        // The prompt asks again and takes a good amount; nothing was drawn in between.
        p.send("1\r");
        expectListing(p, 1);
    }
}

TEST(NumpickListing, AmountsOutOfRangeBringBackTheClearedPrompt) {
    // These lines are read as amounts but refused, and unlike text that is no number they clear
    // the screen. 21 is one above the largest listing, 20; 1000 is refused here though the printed
    // report takes it; an empty line is handled like 0.
    for (const char* amount : {"0", "21", "-5", "1000", ""}) {
        SCOPED_TRACE(std::string("amount \"") + amount + "\"");
        PtyProgram p("numpick");
        ASSERT_TRUE(reachMenu(p));
        p.press("1");
        ASSERT_TRUE(p.waitForScreen({{1, 1, std::string(kScreenPrompt)}}, true, "the prompt"));
        p.send(std::string(amount) + "\r");
        // The prompt alone is also what the screen shows before the amount is echoed. Without
        // waiting for the input to be taken, the check below could pass on that earlier screen.
        ASSERT_TRUE(p.waitInputConsumed());
        EXPECT_TRUE(p.waitFor(
            [](const Screen& s) {
                return compareScreen(s, {{1, 1, std::string(kScreenPrompt)}}, true).empty() &&
                       s.cursorRow == 1 && s.cursorCol == 38;
            },
            "the cleared prompt"));
        p.send("1\r");
        expectListing(p, 1);
    }
}

TEST(NumpickListing, RowsFollowTheAmount) {
    // 2.6 must give three rows, so a fraction is rounded and not cut off. 20 is the fullest
    // listing, with its key prompt on row 24.
    const struct {
        const char* typed;
        int rows;
    } cases[] = {{"2.6", 3}, {"19", 19}, {"20", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        PtyProgram p("numpick");
        ASSERT_TRUE(reachMenu(p));
        p.press("1");
        ASSERT_TRUE(p.waitForScreen({{1, 1, std::string(kScreenPrompt)}}, true, "the prompt"));
        p.send(std::string(c.typed) + "\r");
        expectListing(p, c.rows);
        p.press("\r");
        EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu on a clear screen"));
    }
}

TEST(NumpickReport, OneDollarPrintsTheReportByteForByte) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.press("2");
    ASSERT_TRUE(p.waitForScreen({{1, 1, std::string(kPrinterPrompt)}}, true, "the prompt"));
    p.send("1\r");
    // The eject is the last thing a report prints, so a file that ends with it holds the whole
    // report and can be compared.
    ASSERT_TRUE(waitForFile(
        p.lpt1(), [](const std::string& s) { return s.ends_with(kPageEject); }, "the page eject"));
    const std::string expected =
        reportHeader(1) + firstPickLine() + "\r\n" + "\r\n" + std::string(kPageEject);
    EXPECT_EQ(testing::PrintToString(p.readLpt1()), testing::PrintToString(expected));
    // The menu comes back over the notice, leaving no trace of it.
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the report"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

TEST(NumpickReport, ThousandDollarsPrintThousandLinesOfPicks) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.press("2");
    ASSERT_TRUE(p.waitForScreen({{1, 1, std::string(kPrinterPrompt)}}, true, "the prompt"));
    p.send("1000\r");
    // Ten seconds are allowed, as a thousand lines have to be drawn and printed first.
    ASSERT_TRUE(waitForFile(
        p.lpt1(), [](const std::string& s) { return s.ends_with(kPageEject); }, "the page eject",
        10000));
    std::string report = p.readLpt1();
    std::string header = reportHeader(1000);
    // The header is compared before it is cut off, because the cut below relies on the report
    // starting with exactly that many bytes.
    ASSERT_EQ(testing::PrintToString(report.substr(0, header.size())),
              testing::PrintToString(header));
    std::vector<std::string> lines = splitLines(report.substr(header.size()));
    // 1000 pick lines, each followed by an empty line, the eject, and nothing after its line end.
    ASSERT_EQ(lines.size(), 2002u);
    EXPECT_EQ(lines[0], firstPickLine());
    // Entries come in pairs, picks at even places and the empty line after them at odd ones: 1000
    // pairs fill places 0 to 1999, the eject is 2000 and the empty tail 2001.
    for (size_t i = 0; i < 2000; i += 2) {
        EXPECT_TRUE(isPickLine(lines[i])) << "line " << i << ": " << lines[i];
        EXPECT_EQ(lines[i + 1], "") << "line " << i + 1;
    }
    EXPECT_EQ(lines[2000], "\x0c");
    EXPECT_EQ(lines[2001], "");
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

TEST(NumpickReport, OnlyEscTypedAheadStopsTheReport) {
    const struct {
        const char* name;
        std::string_view key;
        bool stops;
    } cases[] = {
        {"Esc", keys::Esc, true},
        {"letter", "x", false},
        {"Up, an extended key", keys::Up, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the program, so it is destroyed after it and the printer's path outlasts
        // the process that writes to it.
        HeldPrinter printer;
        Options options;
        options.lpt1 = printer.path();
        // A lone Esc is a key as soon as it is read.
        options.env.emplace_back("ESCDELAY", "0");
        PtyProgram p("numpick", options);
        ASSERT_TRUE(reachMenu(p));
        p.press("2");
        ASSERT_TRUE(p.waitForScreen({{1, 1, std::string(kPrinterPrompt)}}, true, "the prompt"));
        // The key comes right after the amount; the printer is held at the report's first
        // byte until the program has read the key and handed it on.
        p.send("3\r" + std::string(c.key));
        // Three things must hold before the printer is let go: the bytes have left the terminal,
        // the input thread has passed the key on and waits again, and the report has opened the
        // printer. Releasing earlier would let the report run ahead of the key, and the Esc case
        // would then depend on timing.
        EXPECT_TRUE(p.waitInputConsumed());
        EXPECT_TRUE(p.waitFor([&](const Screen&) { return inputThreadWaiting(p.pid()); },
                              "the input thread past the key"));
        EXPECT_TRUE(p.waitFor([&](const Screen&) { return hasOpen(p.pid(), printer.path()); },
                              "the printer opened for the report"));
        printer.release();
        ASSERT_TRUE(printer.readUntil(kPageEject)) << testing::PrintToString(printer.bytes());
        std::string expected = reportHeader(3);
        // Three dollars give three pick lines, each with its empty line, then the eject and the
        // empty tail: 8 entries.
        if (!c.stops) {
            std::string report = printer.bytes();
            std::vector<std::string> lines = splitLines(report.substr(expected.size()));
            ASSERT_EQ(lines.size(), 8u) << testing::PrintToString(report);
            EXPECT_EQ(lines[0], firstPickLine());
            for (size_t i = 0; i < 6; i += 2) {
                EXPECT_TRUE(isPickLine(lines[i])) << lines[i];
                EXPECT_EQ(lines[i + 1], "");
            }
        } else {
            // A waiting Esc stops the report before its first pick line, but the header and the
            // page eject are still printed.
            EXPECT_EQ(testing::PrintToString(printer.bytes()),
                      testing::PrintToString(expected + std::string(kPageEject)));
        }
        EXPECT_TRUE(printer.bytes().starts_with(expected))
            << testing::PrintToString(printer.bytes());
        EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the report"));
        p.press("5");
        EXPECT_EQ(p.waitExit(), 0);
    }
}

TEST(NumpickSlowTerminal, KeysAreActedOnWhileNobodyReadsTheTerminal) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.holdOutput();
    // Key 2's cleared screen and prompt cannot reach the terminal; the keys still work.
    p.press("2");
    // No prompt can be waited for while the output is held, so the amount follows the key directly
    // and the printed file is the evidence that both were acted on.
    p.send("1\r");
    EXPECT_TRUE(waitForFile(
        p.lpt1(), [](const std::string& s) { return s.ends_with(kPageEject); },
        "the report, printed while the terminal takes nothing"));
    p.releaseOutput();
    // Caught up, the terminal shows the menu the model holds, not the frames it missed.
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the terminal drained"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
}

TEST(NumpickReport, PrinterFailuresEndTheProgramWithTheirReport) {
    const struct {
        const char* lpt1;
        const char* message;
        const char* reason;
    } cases[] = {
        {"/dev/full", "Out of paper", "/dev/full: No space left on device"},
        {"/nonexistent/dir/x", "Device unavailable",
         "/nonexistent/dir/x: No such file or directory"},
    };
    // The two destinations fail at different moments: /dev/full can be opened but refuses what is
    // written, while the other path cannot be opened at all. Both must give the same layout, with
    // the reason on row 14 and the report on row 15.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lpt1);
        Options options;
        options.lpt1 = c.lpt1;
        PtyProgram p("numpick", options);
        ASSERT_TRUE(reachMenu(p));
        p.press("2");
        ASSERT_TRUE(p.waitForScreen({{1, 1, std::string(kPrinterPrompt)}}, true, "the prompt"));
        p.send("1\r");
        // The report stands below the notice, where the cursor was, under the line naming the
        // destination and the reason; the key wait follows.
        EXPECT_TRUE(p.waitFor(
            [&](const Screen& s) {
                return s.rowIs(12, 23, "Press <ESC> to abort printing.") &&
                       s.rowIs(14, 1, c.reason) && errorReportRow(s, c.message, "NUMPICK ") == 15;
            },
            std::string(c.message) + " report on row 15 under its reason, key wait on row 17"));
        EXPECT_FALSE(p.exited()) << "the closing key wait waits for a key";
        // A printer failure still ends with status 0 once a key has answered the closing wait.
        EXPECT_EQ(p.pressUntilExit("x"), 0);
        expectTerminalRestored(p);
    }
}

TEST(NumpickReport, PrintCommandThatStopsReadingIsADeviceFault) {
    // The command keeps the first 100 bytes and ends; a report larger than a pipe holds must
    // find the pipe broken.
    Options options;
    // The relative name puts the file in the program's own directory, where it is read back below.
    options.lpt1 = "|head -c 100 > got";
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    p.press("2");
    ASSERT_TRUE(p.waitForScreen({{1, 1, std::string(kPrinterPrompt)}}, true, "the prompt"));
    p.send("1000\r");
    // Row 12 holds the notice about Esc, so a report found further down has left it standing.
    EXPECT_TRUE(p.waitFor(
        [](const Screen& s) { return errorReportRow(s, "Device fault", "NUMPICK ") > 12; },
        "the Device fault report"));
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    expectTerminalRestored(p);
    // The first 100 bytes lie within the header, so the expected text needs no knowledge of the
    // picks.
    EXPECT_EQ(readFile(p.dir() + "/got"), reportHeader(1000).substr(0, 100));
}

// Key 2 with an amount, from the menu.
void printReport(PtyProgram& p, int dollars) {
    // The menu must be on the screen when this is called. A failed ASSERT returns from this helper
    // only and the calling test goes on, so callers still need a wait of their own. It returns
    // once the amount is sent, not when the report is printed.
    p.press("2");
    ASSERT_TRUE(p.waitForScreen({{1, 1, std::string(kPrinterPrompt)}}, true, "the prompt"));
    p.send(std::to_string(dollars) + "\r");
}

TEST(NumpickReport, OnASmallFileSystemTheReportStopsOutOfPaperOnAWholeLine) {
    for (const char* reserve : {"8K", "0"}) {
        SCOPED_TRACE(reserve);
        TempDir dir;
        // Stands between the directory and the program, so that the program is destroyed first and
        // the file system goes before the directory that holds it.
        rt::testsupport::SmallFileSystem small(dir.path(), "48k");
        // Skipping returns from the whole test, so the second reserve is not tried either.
        if (!small.mounted()) GTEST_SKIP() << small.why();
        Options options;
        options.lpt1 = small.path() + "/lpt1.prn";
        options.env.emplace_back("LPT1_RESERVE", reserve);
        PtyProgram p("numpick", options);
        ASSERT_TRUE(reachMenu(p));
        // A thousand dollars: some 60 KB, more than the file system holds.
        printReport(p, 1000);
        EXPECT_TRUE(p.waitFor(
            [](const Screen& s) { return errorReportRow(s, "Out of paper", "NUMPICK ") > 0; },
            "Out of paper"));
        EXPECT_EQ(p.pressUntilExit("x"), 0);
        expectTerminalRestored(p);
        const std::string report = p.readLpt1();
        // At least 16 KB must have been printed, so that an early failure does not pass for a full
        // file system.
        ASSERT_GT(report.size(), 16u << 10);
        EXPECT_TRUE(report.ends_with("\r\n"))
            << testing::PrintToString(report.substr(report.size() - 100));
        // Every line of picks after the header is whole: two picks, or empty.
        size_t at = report.find(std::string(80, '-') + "\r\n");
        ASSERT_NE(at, std::string::npos);
        // Steps over the rule: 80 dashes and the two bytes of its line end.
        at += 82;
        int picks = 0;
        while (at < report.size()) {
            const size_t end = report.find("\r\n", at);
            // Each line must have its own line end, so a report cut off inside a line fails here
            // even if the part kept looks right.
            ASSERT_NE(end, std::string::npos);
            const std::string line = report.substr(at, end - at);
            if (!line.empty()) {
                ASSERT_TRUE(isPickLine(line)) << line;
                ++picks;
            }
            at = end + 2;
        }
        EXPECT_GT(picks, 100);
        // With a reserve of 8K, at least 8192 bytes must still be free after the report has
        // stopped. With "0" nothing is set aside, so the free space is not checked.
        if (std::string(reserve) != "0") {
            EXPECT_GE(small.freeBytes(), 8u << 10);
        }
    }
}

TEST(NumpickReport, PrintCommandThatFailsIsADeviceFaultShowingWhatItSaid) {
    const struct {
        const char* command;
        const char* reason;  // after the command, on the row above what it said
        const char* said;    // on the row above the report; nullptr: nothing said
        // A command gone before the report reaches it: its status, or the broken pipe when
        // the report's bytes come first.
        const char* orReason = nullptr;
    } cases[] = {
        {"|false", ": exit status 1", nullptr, ": the print command stopped reading"},
        {"|cat > /dev/null; echo 'lp: Error - no such printer' >&2; exit 1", ": exit status 1",
         "lp: Error - no such printer"},
        {"|no-such-print-command-here", ": exit status 127",
         "no-such-print-command-here: not found", ": the print command stopped reading"},
        {"|cat > /dev/null; kill -TERM $$", ": ended by signal 15", nullptr},
    };
    // Commands that first copy the report to /dev/null read all of it, so their exit is what gets
    // reported. The other two may end before the bytes arrive and thus have a second accepted
    // reason. Status 127 is the shell's for a command it cannot find, and $$ is the shell's own
    // process, which ends itself with signal 15.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        Options options;
        options.lpt1 = c.command;
        PtyProgram p("numpick", options);
        ASSERT_TRUE(reachMenu(p));
        printReport(p, 1);
        int row = 0;
        EXPECT_TRUE(p.waitFor(
            [&](const Screen& s) {
                // Keeps the row of the last screen looked at, so the checks after the wait can use
                // it; if no report appeared, it fails them as well.
                row = errorReportRow(s, "Device fault", "NUMPICK ");
                return row > 12;
            },
            "the Device fault report after the page eject"));
        // Below the notice on row 12, as any report: the command and why on row 14, then
        // the report on row 15, or on 16 under what was said.
        Screen s = p.screen();
        EXPECT_TRUE(s.rowIs(12, 23, "Press <ESC> to abort printing.")) << s.dump();
        EXPECT_TRUE(s.rowIs(14, 1, std::string(c.command) + c.reason) ||
                    (c.orReason && s.rowIs(14, 1, std::string(c.command) + c.orReason)))
            << s.dump();
        // What the command said takes row 15 and pushes the report down to row 16; when nothing
        // was said, the report itself stands on row 15.
        if (c.said) {
            EXPECT_EQ(row, 16) << s.dump();
            EXPECT_NE(s.rowText(15).find(c.said), std::string::npos) << s.dump();
        } else {
            EXPECT_EQ(row, 15) << s.dump();
        }
        EXPECT_EQ(p.pressUntilExit("x"), 0);
        expectTerminalRestored(p);
    }
}

TEST(NumpickReport, PrintCommandOutputNeverReachesTheScreen) {
    Options options;
    // Writes to both of its output streams and then succeeds, so neither an error report nor its
    // words may appear.
    options.lpt1 = "|cat > got; echo chatter; echo more chatter >&2";
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    printReport(p, 1);
    ASSERT_TRUE(waitForFile(
        p.dir() + "/got", [](const std::string& s) { return s.ends_with(kPageEject); },
        "the report"));
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu, and nothing else"));
    // The transcript is searched as well as the screen, because text that was shown and then
    // painted over would be gone from the screen.
    EXPECT_EQ(p.transcript().find("chatter"), std::string::npos);
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

TEST(NumpickReport, EachPageEjectEndsOnePrintJob) {
    // Every run of the command writes a file of its own: two reports, two jobs.
    Options options;
    // The shell replaces $$ with its own process number, so each run of the command creates a
    // separate file.
    options.lpt1 = "|cat > job-$$";
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    // Directory entries come in no fixed order, so the list does not tell which job was first; the
    // loop below applies to both jobs only what holds for either.
    auto jobs = [&] {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(p.dir()))
            if (e.path().filename().string().starts_with("job-"))
                found.push_back(readFile(e.path().string()));
        return found;
    };
    const std::string expected =
        reportHeader(1) + firstPickLine() + "\r\n" + "\r\n" + std::string(kPageEject);
    for (int report = 1; report <= 2; ++report) {
        SCOPED_TRACE(report);
        printReport(p, 1);
        // The job is complete when its report ends, before the program ends.
        ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the report"));
        std::vector<std::string> found = jobs();
        ASSERT_EQ(found.size(), size_t(report));
        for (const std::string& job : found) {
            // The full text is known only for the first report, which holds the first picks. Once
            // there are two files, only the header and the eject are compared.
            if (report == 1) {
                EXPECT_EQ(testing::PrintToString(job), testing::PrintToString(expected));
            }
            EXPECT_TRUE(job.ends_with(kPageEject));
            EXPECT_TRUE(job.starts_with(reportHeader(1)));
        }
    }
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

TEST(NumpickReport, PrinterThatTakesNothingIsADeviceTimeoutAndCommandIsLeftRunning) {
    Options options;
    // With exec, the sleep takes the shell's place and is itself the print command. It reads
    // nothing for 8 seconds, well past the time-out of 2.
    options.lpt1 = "|exec sleep 8";
    options.env.emplace_back("LPT1_TIMEOUT", "2");
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    printReport(p, 1000);  // far more than a pipe holds
    EXPECT_TRUE(p.waitFor(
        [](const Screen& s) {
            // The three lines must stand in this order. Each later search starts from the report's
            // row, so a match further up the screen does not count.
            int r = s.findRow("Device timeout in module NUMPICK  at address ");
            return r > 12 && isErrorReport(s.rowText(r), "Device timeout", "NUMPICK ") &&
                   s.findRow("The print command is still running; it is left to finish.", r) > r &&
                   s.findRow(std::string(kHitAnyKey), r) > r;
        },
        "the Device timeout report, then the command left running, then the key wait", 9000));
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    expectTerminalRestored(p);
}

TEST(NumpickReport, CtrlCWhileThePrinterTakesNothingIsABreak) {
    Options options;
    options.lpt1 = "|exec sleep 8";
    options.env.emplace_back("LPT1_TIMEOUT", "2");
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    // A thousand dollars are needed to fill the pipe, because the printer only blocks once no more
    // bytes fit in it.
    printReport(p, 1000);
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return s.findRow("Press <ESC> to abort") > 0; },
                          "the notice"));
    // Ctrl-C keys before the printer blocks are keys the report ignores; one while it blocks
    // breaks the wait. Sent until the wait has ended one way or the other (the bound is only
    // for a hang).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        p.send("\x03");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Screen now = p.screen();
        // Either ending leaves the loop, so a time-out that came first is reported by the checks
        // below and not as a hang. The pause before each look gives the screen time to show the
        // result of the key.
        ended = now.findRow("*Break*") > 0 || now.findRow("Device timeout") > 0;
    }
    EXPECT_TRUE(p.waitFor([](const Screen& s) { return s.findRow(std::string(kHitAnyKey)) > 0; },
                          "*Break* and the key wait", 9000));
    Screen s = p.screen();
    EXPECT_GT(s.findRow("*Break*"), 0) << s.dump();
    // The keys have to win against the two-second time-out: its report must be absent, not merely
    // come after the break.
    EXPECT_EQ(s.findRow("Device timeout"), 0) << s.dump();
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    expectTerminalRestored(p);
}

// A refused value is echoed with its control characters as '?': it cannot set the window's
// title or clear the screen of the terminal it is refused on.
TEST(StartUp, ARefusedValueIsShownWithoutItsControlCharacters) {
    const std::string value = "\x1b]2;owned\x07\x1b[2J";
    const std::pair<const char*, const char*> cases[] = {
        {"numpick", "LPT1_TIMEOUT"},    {"drawrun", "LPT1_RESERVE"},  {"drawrun", "ESCDELAY"},
        {"numpick", "DRAWRUN_THREADS"}, {"numpick", "NUMPICK_SOUND"},
    };
    for (const auto& [program, variable] : cases) {
        SCOPED_TRACE(std::string(program) + " " + variable);
        Options options;
        options.lpt1 = "/dev/null";
        options.env.emplace_back(variable, value);
        PtyProgram p(program, options);
        EXPECT_EQ(p.waitExit(), 2);
        const std::string said = p.transcript();
        EXPECT_NE(said.find(std::string(variable) + " must be "), std::string::npos) << said;
        EXPECT_NE(said.find("\"?]2;owned??[2J\""), std::string::npos)
            << testing::PrintToString(said);
        EXPECT_EQ(said.find_first_of("\x1b\x07"), std::string::npos)
            << testing::PrintToString(said);
    }
}

TEST(StartUp, BadSettingsAreRefusedBeforeTheTerminalIsTouched) {
    // What each setting must be, as its refusal says it.
    const std::map<std::string, std::string> rules = {
        {"ESCDELAY", "a whole number of milliseconds from 0 to 10000"},
        {"DRAWRUN_THREADS", "a whole number of threads from 1 up"},
        {"LPT1_TIMEOUT", "a whole number of seconds from 1 to 3600"},
        {"LPT1_RESERVE", "a size in bytes, with K, M or G after it if wanted, or 0 for none"},
    };
    const struct {
        const char* program;
        const char* variable;
        const char* value;
    } cases[] = {
        {"numpick", "ESCDELAY", "abc"},
        {"numpick", "ESCDELAY", "20000"},
        {"drawrun", "ESCDELAY", "-1"},
        // What the simulation of key 3 would refuse is refused by numpick at its start.
        {"numpick", "DRAWRUN_THREADS", "abc"},
        {"numpick", "DRAWRUN_THREADS", "0"},
        {"numpick", "LPT1_TIMEOUT", "abc"},
        {"numpick", "LPT1_TIMEOUT", "0"},
        {"numpick", "LPT1_TIMEOUT", "-5"},
        {"numpick", "LPT1_TIMEOUT", "2.5"},
        {"numpick", "LPT1_TIMEOUT", "99999"},
        {"numpick", "LPT1_TIMEOUT", " 3"},
        {"drawrun", "LPT1_TIMEOUT", "3601"},
    };
    std::vector<std::tuple<std::string, std::string, std::string>> all;
    for (const auto& c : cases) all.emplace_back(c.program, c.variable, c.value);
    for (const char* program : {"numpick", "drawrun"})
        for (const char* value : {"abc", "-1", "1.5G", "1MB", " 1M", "1T"})
            all.emplace_back(program, "LPT1_RESERVE", value);
    for (const auto& [program, variable, value] : all) {
        SCOPED_TRACE(program + " " + variable + "=" + value);
        Options options;
        options.env.emplace_back(variable, value);
        // A value taken by mistake starts the program: a drawrun that draws logs no more than a
        // megabyte.
        options.fileSizeLimit = 1 << 20;
        PtyProgram p(program, options);
        EXPECT_EQ(p.waitExit(), 2);
        // One line, and not one byte to the terminal before it.
        EXPECT_EQ(p.transcript(), program + ": " + variable + " must be " + rules.at(variable) +
                                      ", not \"" + value + "\"\r\n");
        EXPECT_EQ(p.termiosNow().c_lflag, p.termiosBefore().c_lflag);
    }
}

// An empty value is the same as an unset one: the default, and no refusal.
TEST(StartUp, EmptySettingsAreTheDefaults) {
    Options options;
    for (const char* variable : {"LPT1_TIMEOUT", "ESCDELAY", "DRAWRUN_THREADS"})
        options.env.emplace_back(variable, "");
    PtyProgram p("numpick", options);
    // Reaching the menu shows that none of the empty values was refused, and the report then runs
    // on the defaults.
    ASSERT_TRUE(reachMenu(p));
    printReport(p, 1);
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the report"));
    EXPECT_EQ(splitLines(p.readLpt1()).size(), 8u) << testing::PrintToString(p.readLpt1());
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

// Until the print command (the child of pid by that name) holds `bytes` unread on its input,
// as seen through /proc; its pid, or 0 and a failure.
pid_t waitForUnreadInput(pid_t pid, std::string_view name, size_t bytes) {
    pid_t command = waitForChild(pid, name);
    if (command == 0) return 0;
    std::string input = "/proc/" + std::to_string(command) + "/fd/0";
    // Opening the descriptor through /proc gives a second reader of the same pipe, which allows
    // the fill level to be read from outside. Non-blocking mode keeps the open itself from
    // waiting.
    int fd = open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "cannot open " << input;
        return 0;
    }
    int queued = 0;
    // FIONREAD counts the queued bytes without taking any, so the command's input is left as it
    // was.
    pollUntil([&] { return ioctl(fd, FIONREAD, &queued) == 0 && size_t(queued) >= bytes; });
    // Has to be closed before returning: while this reader is open, the pipe would not count as
    // broken even if the command had ended.
    close(fd);
    // Judges by the last count read, so a wait that ran out and a failed ioctl both end here with
    // a failure and 0.
    if (size_t(queued) < bytes) {
        ADD_FAILURE() << "the print command's input holds " << queued << " bytes, not " << bytes;
        return 0;
    }
    return command;
}

// The whole first report of a fresh program. Its length also serves as the number of bytes a print
// command has to find waiting.
std::string oneDollarReport() {
    return reportHeader(1) + firstPickLine() + "\r\n" + "\r\n" + std::string(kPageEject);
}

TEST(NumpickReport, PrintCommandThatEndsWithoutReadingTheJobIsADeviceFault) {
    // It reads nothing, and ends well once the whole job waits in its input.
    Options options;
    // Holds the command until the file "go" appears, without touching its input, and then ends it
    // with status 0.
    options.lpt1 = "|while [ ! -e go ]; do sleep 0.01; done; exit 0";
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    printReport(p, 1);
    const size_t size = oneDollarReport().size();
    // Only when the whole job is in the pipe may the command be let go. The number of unread bytes
    // is then exactly the report's size, and the program cannot meet a broken pipe while still
    // writing.
    ASSERT_GT(waitForUnreadInput(p.pid(), "sh", size), 0);
    writeFile(p.dir() + "/go", "");
    // A status of 0 alone does not count as printed: bytes left in the pipe make it a Device
    // fault, with their number on the row above the report.
    const std::string said =
        "The print command ended without reading " + std::to_string(size) + " bytes.";
    EXPECT_TRUE(p.waitFor(
        [&](const Screen& s) {
            int r = errorReportRow(s, "Device fault", "NUMPICK ");
            return r > 1 && s.rowText(r - 1).find(said) != std::string::npos;
        },
        "the Device fault report under the line with the bytes left unread"));
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    expectTerminalRestored(p);
}

TEST(NumpickReport, ASlowButSteadyPrinterIsNotADeviceTimeout) {
    // 128 bytes every tenth of a second: a page of the pipe takes three seconds, longer than
    // the time-out, but a byte is taken far more often than that.
    Options options;
    // Each round copies up to 128 bytes to "got" and counts them; a count of 0 means the input has
    // ended, and the command exits with 0. The pick lines of 100 dollars come to some 5900 bytes,
    // so at least 47 rounds and over four seconds, twice the time-out.
    options.lpt1 =
        "|while :; do n=$(dd bs=128 count=1 status=none | tee -a got | wc -c); "
        "[ \"$n\" -gt 0 ] || exit 0; sleep 0.1; done";
    options.env.emplace_back("LPT1_TIMEOUT", "2");
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    printReport(p, 100);
    EXPECT_TRUE(waitForFile(
        p.dir() + "/got", [](const std::string& s) { return s.ends_with(kPageEject); },
        "the whole report taken", 30000));
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the report", 10000));
    EXPECT_EQ(p.screen().findRow("Device timeout"), 0);
    std::string got = readFile(p.dir() + "/got");
    EXPECT_TRUE(got.starts_with(reportHeader(100)));
    // 100 pairs of a pick line and an empty line, then the eject and the empty tail, make 202.
    EXPECT_EQ(splitLines(got.substr(reportHeader(100).size())).size(), 202u);
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

// The drain at the page eject: a report that fits in the command's pipe (under 4 KB) to a
// reader taking 128 bytes every tenth of a second takes longer than the time-out to be read,
// but a byte is taken far more often: it prints whole.
TEST(NumpickReport, ASlowPrinterTakesAReportThatFitsInThePipeWholeAtItsPageEject) {
    constexpr int Dollars = 45;
    Options options;
    options.lpt1 =
        "|while :; do n=$(dd bs=128 count=1 status=none | tee -a got | wc -c); "
        "[ \"$n\" -gt 0 ] || exit 0; sleep 0.1; done";
    options.env.emplace_back("LPT1_TIMEOUT", "1");
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    printReport(p, Dollars);
    EXPECT_TRUE(waitForFile(
        p.dir() + "/got", [](const std::string& s) { return s.ends_with(kPageEject); },
        "the whole report taken"));
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the report"));
    EXPECT_EQ(p.screen().findRow("Device timeout"), 0) << p.screen().dump();
    const std::string got = readFile(p.dir() + "/got");
    // Under a page of the pipe, and more than the time-out's worth of the reader's pace.
    EXPECT_LT(got.size(), 4096u);
    EXPECT_GT(got.size(), 1280u * 2);
    EXPECT_TRUE(got.starts_with(reportHeader(Dollars)));
    EXPECT_EQ(splitLines(got.substr(reportHeader(Dollars).size())).size(), 2u * Dollars + 2);
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

// Ctrl-C during a report to a pipeline (a stand-in for `iconv | lp`) ends the whole command,
// not its shell alone: the rest of the pipeline would print the cancelled job.
TEST(NumpickReport, CtrlCDuringAReportToAPipelineLeavesNothingPrinted) {
    Options options;
    options.lpt1 = "|(sleep 5; cat) | (cat > spool.tmp; mv spool.tmp printed.txt)";
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    printReport(p, 1000);
    // The command's pipe all but full; the key breaks the printer wait once it has begun (a
    // Ctrl-C before it is a key the report ignores), so it is typed until it has.
    const pid_t command = waitForUnreadInput(p.pid(), "sh", 4000);
    ASSERT_GT(command, 0);
    EXPECT_TRUE(p.waitFor(
        [&](const Screen& s) {
            if (s.findRow("*Break*") > 0) return true;
            p.send("\x03");
            return false;
        },
        "*Break*"));
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return s.findRow(std::string(kHitAnyKey)) > 0; },
                          "the key wait"));
    EXPECT_GT(p.screen().findRow("*Break*"), 0) << p.screen().dump();
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    // Every process of the command's group has ended; none went on to print.
    EXPECT_TRUE(pollUntil([&] { return kill(-command, 0) != 0 && errno == ESRCH; }))
        << "the print command's group still runs";
    EXPECT_FALSE(std::filesystem::exists(p.dir() + "/printed.txt"));
}

TEST(NumpickReport, CtrlCWhileAJobWaitsForItsCommandEndsTheCommandAtOnce) {
    // A job that fits in the pipe and a command that never reads it nor ends within the hour.
    Options options;
    // Because of exec, the child runs under the name "sleep", which is the name looked for below.
    options.lpt1 = "|exec sleep 3600";
    options.env.emplace_back("LPT1_TIMEOUT", "3600");
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    printReport(p, 1);
    // Once the whole report is in the pipe, the program has nothing left to write and can only be
    // waiting for the command. One Ctrl-C at this point is enough, unlike with a full pipe, where
    // the moment of blocking is not known.
    pid_t command = waitForUnreadInput(p.pid(), "sleep", oneDollarReport().size());
    ASSERT_GT(command, 0);
    p.send("\x03");
    EXPECT_TRUE(p.waitFor(
        [](const Screen& s) {
            int r =
                s.findRow("The unfinished print job was cancelled: its print command was ended.");
            // The line about the cancelled job comes first, then the break, then the key wait.
            return r > 0 && s.findRow("*Break*", r) > r &&
                   s.findRow(std::string(kHitAnyKey), r) > r;
        },
        "the line about the job, *Break* and the key wait"));
    char state = processState(command);
    // Z is a process that has ended but has not yet been collected by its parent, so it counts as
    // ended. The sleep would otherwise run for an hour, so it cannot have finished by itself.
    EXPECT_TRUE(state == 0 || state == 'Z') << "the print command still runs: " << state;
    EXPECT_EQ(p.pressUntilExit("x"), 0);
    expectTerminalRestored(p);
}

}  // namespace
}  // namespace e2e
