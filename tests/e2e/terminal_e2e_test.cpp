// The terminal around the screen: terminals that cannot show it, windows below 80x25, the
// idle byte rate, the Esc wait and split sequences, the kitty keyboard protocol, the line on
// where the printout went, and runs under the Linux console's and screen's descriptions.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/screens.h"
#include "tests/e2e/simulation_steps.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

constexpr std::string_view kScreenPrompt = "How many dollars do you wish to bet? ";
constexpr std::string_view kPrinterPrompt = "How many dollars do you want to bet? ";

// A row as UTF-8, trailing blanks dropped (for texts outside code page 437).
std::string rowUtf8(const Screen& s, int row, int cols = kCols) {
    std::string out;
    for (int c = 1; c <= cols; ++c) out += s.utf8(row, c);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

size_t count(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
    return n;
}

TEST(TerminalCheck, NoCursorAddressingIsOneLineOnStandardErrorAndStatus1) {
    struct Case {
        const char* program;
        std::optional<std::string> term;  // nullopt: TERM unset
        std::string message;
    };
    const std::string needs = " needs a terminal that can place the cursor";
    const Case cases[] = {
        {"numpick", "dumb", "numpick: TERM=dumb cannot place the cursor; numpick" + needs},
        {"numpick", std::nullopt,
         "numpick: TERM is not set; numpick" + needs + " (such as TERM=xterm)"},
        {"drawrun", "dumb", "drawrun: TERM=dumb cannot place the cursor; drawrun" + needs},
        {"drawrun", std::nullopt,
         "drawrun: TERM is not set; drawrun" + needs + " (such as TERM=xterm)"},
        {"numpick", "no-such-terminal-here",
         "numpick: TERM=no-such-terminal-here is not in the terminfo database; numpick" + needs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " TERM=" + c.term.value_or("(unset)"));
        Options options;
        if (c.term)
            options.env.emplace_back("TERM", *c.term);
        else
            options.unset.push_back("TERM");
        PtyProgram p(c.program, options);
        EXPECT_EQ(p.waitExit(), 1);
        // The terminal turns the line end into CR LF.
        EXPECT_EQ(p.transcript(), c.message + "\r\n");
        EXPECT_EQ(p.transcript().find('\x1b'), std::string::npos);
        EXPECT_EQ(p.readLpt1(), "") << "nothing printed";
    }
}

// Redirected output needs no terminal, whatever TERM says.
TEST(TerminalCheck, RedirectedOutputRunsWithoutATerminalDescription) {
    TempDir dir;
    Options options;
    options.unset.push_back("TERM");
    RunResult r = runRedirected("numpick", "x5", std::nullopt, dir, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string(kGoodbye)), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(SmallWindow, ANoticeWhileTooSmallTheProgramRunsOnAndTheScreenComesBack) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.resize(20, 60);
    const std::string notice = "numpick needs a window of 80\u00d724; this one is 60\u00d720";
    EXPECT_TRUE(p.waitFor(
        [&](const Screen& s) {
            for (int r = 1; r <= 20; ++r) {
                std::string text = rowUtf8(s, r, 60);
                if (r == 10 ? text != std::string(5, ' ') + notice : !text.empty()) return false;
            }
            return !s.cursorVisible;
        },
        "the notice alone, centred on row 10"));
    // A key waits while the screen cannot be seen: it is read from the terminal, and the
    // notice for the next small size is drawn after that, alone.
    p.press("1");
    p.resize(22, 70);
    const std::string narrower = "numpick needs a window of 80\u00d724; this one is 70\u00d722";
    EXPECT_TRUE(p.waitFor(
        [&](const Screen& s) {
            for (int r = 1; r <= 22; ++r) {
                std::string text = rowUtf8(s, r, 70);
                if (r == 11 ? text != std::string(10, ' ') + narrower : !text.empty()) return false;
            }
            return !s.cursorVisible;
        },
        "the notice stays while the window is small"));
    const size_t whileSmall = p.transcript().size();
    p.resize(25, 80);
    EXPECT_TRUE(p.waitForScreen({{1, 1, std::string(kScreenPrompt)}}, true,
                                "the whole screen, with the prompt the key brought"));
    EXPECT_EQ(p.transcript().substr(0, whileSmall).find(kScreenPrompt), std::string::npos)
        << "the key acted while the notice stood";
    p.send("1\r");
    EXPECT_TRUE(p.waitFor([](const Screen& s) { return s.rowIs(5, 1, "Press ENTER to continue"); },
                          "the listing"));
    p.press("\r");
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu"));
    // Larger than 80x25: the screen at the top left, as before.
    p.resize(30, 100);
    EXPECT_TRUE(p.waitForScreen(menuLayout(), true, "the menu at the top left"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
}

// While the notice stands numpick takes no key: the 5 that ends it waits until the screen can
// be seen, here at 80x24.
TEST(SmallWindow, NumpicksKeysWaitUntilTheScreenCanBeSeen) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.resize(20, 60);
    auto noticeFor = [&](const char* size) {
        const std::string text =
            std::string("numpick needs a window of 80\u00d724; this one is ") + size;
        return p.waitFor(
            [&](const Screen& s) {
                for (int r = 1; r <= 12; ++r)
                    if (rowUtf8(s, r, 80).find(text) != std::string::npos) return true;
                return false;
            },
            text);
    };
    ASSERT_TRUE(noticeFor("60\u00d720"));
    p.press("5");
    // A frame drawn after the key was read: the program runs on, and the key has not acted.
    p.resize(22, 70);
    ASSERT_TRUE(noticeFor("70\u00d722"));
    EXPECT_FALSE(p.exited());
    EXPECT_EQ(p.transcript().find(std::string(kGoodbye)), std::string::npos);
    p.resize(24, 80);
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_TRUE(p.waitFor([](const Screen& s) { return s.rowIs(1, 1, kGoodbye); }, "goodbye"));
    expectTerminalRestored(p);
}

// drawrun's Esc is taken under the notice: the draws end and the summary is printed.
TEST(SmallWindow, DrawrunsEscEndsItWhileTheNoticeStands) {
    Options options;
    options.rows = 20;
    options.cols = 60;
    PtyProgram p("drawrun", options);
    ASSERT_TRUE(p.waitFor(
        [](const Screen& s) {
            return rowUtf8(s, 10, 60).find("drawrun needs a window of 80\u00d724") !=
                   std::string::npos;
        },
        "the notice"));
    ASSERT_TRUE(p.waitInputConsumed());
    p.press(keys::Esc);
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_TRUE(summaryPrinted(p.readLpt1()));
}

// A program that ends while the notice stands leaves no notice behind: its rows take the
// terminal's own colours, by the program's own end and by a signal's.
TEST(SmallWindow, AnEndUnderTheNoticeClearsItInTheTerminalsColours) {
    const struct {
        const char* program;
        int signal;  // 0: Esc
    } cases[] = {
        {"drawrun", 0},
        {"drawrun", SIGTERM},
        {"numpick", SIGTERM},
        {"numpick", SIGUSR1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.signal ? " ended by " : " ended by Esc") +
                     (c.signal ? strsignal(c.signal) : ""));
        Options options;
        options.rows = 20;
        options.cols = 60;
        PtyProgram p(c.program, options);
        const std::string notice = std::string(c.program) + " needs a window of 80\u00d724";
        ASSERT_TRUE(p.waitFor(
            [&](const Screen& s) { return rowUtf8(s, 10, 60).find(notice) != std::string::npos; },
            "the notice"));
        ASSERT_TRUE(p.waitInputConsumed());
        if (c.signal) {
            kill(p.pid(), c.signal);
            EXPECT_EQ(p.waitExit(), killedBy(c.signal));
        } else {
            p.press(keys::Esc);
            EXPECT_EQ(p.waitExit(), 0);
        }
        const Screen s = p.screen();
        for (int r = 1; r <= 20; ++r) {
            EXPECT_EQ(rowUtf8(s, r, 60).find(notice), std::string::npos) << "row " << r << "\n"
                                                                         << s.dump();
            for (int col = 1; col <= 60; ++col)
                ASSERT_TRUE(s.fg(r, col) == -1 && s.bg(r, col) == -1)
                    << "row " << r << " column " << col << "\n"
                    << s.dump();
        }
        expectTerminalRestored(p);
    }
}

// Ended by a signal at the menu, numpick's blank rows and the blanks after its texts take the
// terminal's own colours (a light theme keeps no black slab); the texts keep theirs, and the
// shell's line below the screen is the terminal's too.
TEST(WaysOut, ASignalAtTheMenuLeavesTheBlankRowsInTheTerminalsColours) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.waitExit(), killedBy(SIGTERM));
    const Screen s = p.screen();
    const int title = s.findRow("Mirva Zentola Quick Pick Number Selector");
    ASSERT_GT(title, 0) << s.dump();
    EXPECT_EQ(s.fg(title, 17), 15);
    EXPECT_EQ(s.bg(title, 17), 0);
    int blankRows = 0;
    for (int r = 1; r <= kRows; ++r) {
        // After the last glyph of a row (all of a blank one), the terminal's colours.
        int last = 0;
        for (int c = 1; c <= kCols; ++c)
            if (s.cell(r, c).ch != U' ') last = c;
        if (last == 0) ++blankRows;
        for (int c = last + 1; c <= kCols; ++c) {
            ASSERT_EQ(s.fg(r, c), -1) << "row " << r << " column " << c << "\n" << s.dump();
            ASSERT_EQ(s.bg(r, c), -1) << "row " << r << " column " << c << "\n" << s.dump();
        }
    }
    EXPECT_GE(blankRows, 10);
    expectTerminalRestored(p);
}

// A window smaller than 80x25 is asked to grow before the first frame, and asked back to its
// size at the end only when it still has the size asked for. Below 80x24 a notice stands
// meanwhile; at 80x24 the screen is shown through its view.
TEST(SmallWindow, AskedToGrowAtStartAndBackAtTheEndIfItGrew) {
    struct Case {
        const char* name;
        int rows, cols;                    // at start
        int grantRows, grantCols;          // what the terminal makes of the request (0: ignores it)
        int userRows, userCols;            // a size the user chooses afterwards (0: none)
        const char* asked;                 // the request at start, or empty
        const char* givenBack;             // the request at the end, or empty
        int laterRows = 0, laterCols = 0;  // and a size the user chooses after that (0: none)
    };
    const Case cases[] = {
        {"24 rows, granted", 24, 80, 25, 80, 0, 0, "\x1b[8;25;80t", "\x1b[8;24;80t"},
        {"narrow and short, granted", 20, 100, 25, 100, 0, 0, "\x1b[8;25;100t", "\x1b[8;20;100t"},
        {"ignored by the terminal", 24, 80, 0, 0, 0, 0, "\x1b[8;25;80t", ""},
        {"resized by the user since", 24, 80, 25, 80, 30, 100, "\x1b[8;25;80t", ""},
        {"resized by the user since, then to the size asked", 24, 80, 25, 80, 30, 100,
         "\x1b[8;25;80t", "", 25, 80},
        {"large enough already", 25, 80, 0, 0, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options options;
        options.rows = c.rows;
        options.cols = c.cols;
        PtyProgram p("numpick", options);
        const bool small = c.rows < 25 || c.cols < 80;
        const bool notice = c.rows < 24 || c.cols < 80;
        if (notice) {
            ASSERT_TRUE(p.waitFor(
                [&](const Screen& s) {
                    for (int r = 1; r <= c.rows; ++r)
                        if (rowUtf8(s, r, c.cols).find("needs a window") != std::string::npos)
                            return true;
                    return false;
                },
                "the small-window notice"));
            const std::string t = p.transcript();
            const size_t request = t.find(c.asked);
            ASSERT_NE(request, std::string::npos) << "no request to grow";
            EXPECT_LT(request, t.find("needs")) << "asked only after the notice";
        }
        if (small && !notice) {
            // Shown through its view meanwhile; asked to grow before the first frame.
            ASSERT_TRUE(p.waitForText(24, 25, kPressAnyKey));
            const std::string t = p.transcript();
            const size_t request = t.find(c.asked);
            ASSERT_NE(request, std::string::npos) << "no request to grow";
            EXPECT_LT(request, t.find(std::string(kPressAnyKey))) << "asked after the title";
        }
        if (c.grantRows != 0) {
            p.resize(c.grantRows, c.grantCols);
            ASSERT_TRUE(reachMenu(p));
        } else if (notice) {
            p.press("x");  // the title screen's key, under the notice
        } else {
            ASSERT_TRUE(reachMenu(p));
        }
        // The user's sizes, each seen by the program: the menu drawn anew after it.
        for (auto [rows, cols] : {std::pair{c.userRows, c.userCols}, {c.laterRows, c.laterCols}}) {
            if (rows == 0) continue;
            const size_t before = p.transcript().size();
            p.resize(rows, cols);
            ASSERT_TRUE(p.waitFor(
                [&](const Screen&) {
                    return p.transcript().find("Please Enter Your Selection", before) !=
                           std::string::npos;
                },
                "the menu drawn after the user's resize"));
            ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the user's resize"));
        }
        p.press("5");
        ASSERT_EQ(p.waitExit(), 0);
        const std::string t = p.transcript();
        const std::regex sizeRequest("\x1b\\[8;[0-9]+;[0-9]+t");
        const auto requests = static_cast<size_t>(
            std::distance(std::sregex_iterator(t.begin(), t.end(), sizeRequest), {}));
        EXPECT_EQ(requests, (*c.asked ? 1u : 0u) + (*c.givenBack ? 1u : 0u));
        if (*c.givenBack) {
            const size_t back = t.rfind(c.givenBack);
            ASSERT_NE(back, std::string::npos) << "the old size not asked back";
            EXPECT_GT(back, t.find(c.asked));
        }
    }
}

// The menu's clock ticks once a second; everything else on it stands still, and so must the
// bytes sent for it and the times the program wakes. The test moves the clock on a second at
// a time.
TEST(IdleMenu, TenSecondsCostLittleMoreThanTheClocksDigits) {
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
    options.unset.push_back("FAKETIME");
    options.env.emplace_back("FAKETIME_TIMESTAMP_FILE", clock);
    options.env.emplace_back("FAKETIME_NO_CACHE", "1");
    PtyProgram p("numpick", options);
    ASSERT_TRUE(p.waitForText(24, 25, kPressAnyKey));
    p.press("x");
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu at 12:00:00"));
    const size_t before = p.transcript().size();
    const long switchesBefore = voluntarySwitches(p.pid());
    const auto start = std::chrono::steady_clock::now();
    for (int second = 1; second <= 10; ++second) {
        setClock(second);
        char shown[16];
        std::snprintf(shown, sizeof shown, "12:00:%02d", second);
        ASSERT_TRUE(p.waitForScreen(menuLayout(kDate, shown), true, shown));
    }
    const size_t sent = p.transcript().size() - before;
    const long wakeUps = voluntarySwitches(p.pid()) - switchesBefore;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(sent, 1000u) << "bytes sent by an idle menu over 10 seconds of its clock";
    RecordProperty("idle_bytes_10s", std::to_string(sent));
    // Its frame ticks and its clock's changes, no loop that polls; counted over the seconds
    // the test took, which a loaded machine only makes longer.
    EXPECT_LE(static_cast<double>(wakeUps), 25 * seconds)
        << wakeUps << " wake-ups in " << seconds << " s";
    RecordProperty("idle_wakeups_per_second", std::to_string(wakeUps / seconds));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

// An arrow key whose bytes arrive 100 ms apart: one key when ESCDELAY waits far longer than
// that (Left, and the 3 typed over the 2), Alt-[ (dropped) and a typed D with the default
// wait. The long wait is the longest there is, so that a loaded machine cannot stretch the gap
// past it; the gap starts once the program has read the first part.
TEST(EscDelay, AnArrowSplitAcrossASlowLinkIsOneKeyWithinTheWait) {
    struct Case {
        std::optional<std::string> escdelay;
        std::string typed;
    };
    const Case cases[] = {{"10000", "13"}, {std::nullopt, "12D3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("ESCDELAY=" + c.escdelay.value_or("(unset)"));
        Options options;
        if (c.escdelay) options.env.emplace_back("ESCDELAY", *c.escdelay);
        PtyProgram p("numpick", options);
        ASSERT_TRUE(reachMenu(p));
        p.press("1");
        ASSERT_TRUE(p.waitForText(1, 1, kScreenPrompt));
        p.press("12");
        p.press("\x1b[");
        std::this_thread::sleep_for(milliseconds(100));
        p.send("D");
        p.press("3");
        EXPECT_TRUE(p.waitForText(1, 1, std::string(kScreenPrompt) + c.typed + " "));
    }
}

TEST(KittyKeyboard, AnsweredQueryTurnsTheFlagsOnAndCsi27uIsEscAtOnce) {
    Options options;
    options.kittyKeyboard = true;
    // A lone Esc byte would wait ten seconds: only the protocol's own Esc ends the run in time.
    options.env.emplace_back("ESCDELAY", "10000");
    PtyProgram p("drawrun", options);
    ASSERT_TRUE(p.waitFor(
        [&](const Screen&) { return p.transcript().find("\x1b[>1u") != std::string::npos; },
        "the keyboard flags pushed"));
    const std::string t = p.transcript();
    EXPECT_LT(t.find("\x1b[?u\x1b[c"), t.find("\x1b[>1u")) << "query first";
    p.send("\x1b[27u");
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
    const std::string end = p.transcript();
    EXPECT_GT(end.rfind("\x1b[<u"), end.rfind("\x1b[>1u")) << "flags given back at the end";
}

TEST(KittyKeyboard, OnlyTheAttributesAnsweredKeepsThePresentDecoding) {
    PtyProgram p("drawrun");
    ASSERT_TRUE(p.waitFor(
        [&](const Screen&) { return p.transcript().find("\x1b[?u\x1b[c") != std::string::npos; },
        "the queries"));
    // The answer to the attributes query has been read, and frames have been drawn after it.
    EXPECT_TRUE(p.waitInputConsumed());
    EXPECT_TRUE(p.waitFor([&](const Screen&) { return inputThreadWaiting(p.pid()); },
                          "the input thread past the answer"));
    for (int frame = 0; frame < 2; ++frame) {
        const size_t sent = p.transcript().size();
        EXPECT_TRUE(p.waitFor([&](const Screen&) { return p.transcript().size() > sent; },
                              "a frame after the answer"));
    }
    p.press(keys::Esc);
    EXPECT_EQ(p.waitExit(), 0);
    const std::string t = p.transcript();
    EXPECT_EQ(t.find("\x1b[>1u"), std::string::npos);
    EXPECT_EQ(t.find("\x1b[<u"), std::string::npos);
    expectTerminalRestored(p);
}

TEST(KittyKeyboard, FlagsAreGivenBackAroundAChildAndTakenAgain) {
    Options options;
    options.kittyKeyboard = true;
    PtyProgram p("numpick", options);
    ASSERT_TRUE(p.waitFor(
        [&](const Screen&) { return p.transcript().find("\x1b[>1u") != std::string::npos; },
        "the keyboard flags pushed"));
    ASSERT_TRUE(p.waitForText(24, 25, kPressAnyKey));
    // Keys in the protocol's form work as any other: Ctrl-A leaves the title screen too.
    p.send("\x1b[97;5u");
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu"));
    p.press("4");
    const std::string datePrompt = "Enter new date (mm-dd-yy): ";
    ASSERT_TRUE(p.waitFor([&](const Screen& s) { return s.findRow(datePrompt) > 0; }, "date"));
    const std::string during = p.transcript();
    // Popped before the child's first words.
    const size_t child = during.find("Current date is");
    ASSERT_NE(child, std::string::npos);
    EXPECT_EQ(count(during.substr(0, child), "\x1b[>1u"), 1u);
    EXPECT_EQ(count(during.substr(0, child), "\x1b[<u"), 1u);
    EXPECT_LT(during.rfind("\x1b[>1u", child), during.rfind("\x1b[<u", child));
    p.press("\r");
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return s.findRow("Enter new time: ") > 0; },
                          "the time dialog"));
    p.press("\r");
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu again"));
    // Two children, date and time: given back and taken again around each.
    const std::string after = p.transcript();
    EXPECT_EQ(count(after, "\x1b[>1u"), 3u);
    EXPECT_EQ(count(after, "\x1b[<u"), 2u);
    EXPECT_GT(after.rfind("\x1b[>1u"), after.rfind("Enter new time"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
}

// The kitty keyboard flags the terminal is left with, replaying its stack of flags from what
// was sent: pushes, pops and flags set on the entry on top. The user's level starts at 0.
unsigned flagsLeft(const std::string& t) {
    std::vector<unsigned> stack{0};
    static const std::regex op("\x1b\\[([<>=])([0-9]*)(;[0-9]+)?u");
    for (auto it = std::sregex_iterator(t.begin(), t.end(), op); it != std::sregex_iterator();
         ++it) {
        const std::string kind = (*it)[1];
        const unsigned value = (*it)[2].length() ? unsigned(std::stoul((*it)[2])) : 0;
        if (kind == ">") {
            stack.push_back(value);
        } else if (kind == "<") {
            for (unsigned n = std::max(value, 1u); n > 0 && stack.size() > 1; --n) stack.pop_back();
        } else {
            stack.back() = value;
        }
    }
    return stack.back();
}

TEST(KittyKeyboard, AChildKilledOutrightLeavesNoFlagsOfItsOwn) {
    Options options;
    options.kittyKeyboard = true;
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    p.press("3");
    pid_t shell = waitForChild(p.pid(), "cmdshell");
    pid_t draw = shell ? waitForChild(shell, "drawrun") : 0;
    ASSERT_GT(draw, 0);
    // numpick's flags given back, drawrun's pushed.
    ASSERT_TRUE(p.waitFor([&](const Screen&) { return count(p.transcript(), "\x1b[>1u") >= 2; },
                          "drawrun's flags pushed"));
    kill(draw, SIGKILL);
    // Painted over what the killed simulation left on the screen.
    ASSERT_TRUE(p.waitForScreen(menuLayout(), false, "the menu after the simulation"));
    EXPECT_EQ(flagsLeft(p.transcript()), 1u) << "numpick's own flags while its menu is shown";
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_EQ(flagsLeft(p.transcript()), 0u) << "flags left to the user's shell";
}

TEST(KittyKeyboard, AStopGivesTheFlagsBackAndAContinueTakesThemAgain) {
    Options options;
    options.kittyKeyboard = true;
    options.jobShell = true;
    PtyProgram p("drawrun", options);
    auto sent = [&](std::string_view what, size_t n) {
        return p.waitFor([&](const Screen&) { return count(p.transcript(), what) >= n; },
                         std::string(what.substr(1)) + " x" + std::to_string(n));
    };
    ASSERT_TRUE(sent("\x1b[>1u", 1));
    p.signal(SIGTSTP);
    ASSERT_TRUE(sent("\x1b[<u", 1));
    // As a shell does, the continue comes once the program has stopped: one sent while its
    // stop handler still runs would be lost to the stop that follows.
    ASSERT_TRUE(
        p.waitFor([&](const Screen&) { return processState(p.pid()) == 'T'; }, "drawrun stopped"));
    p.signal(SIGCONT);
    ASSERT_TRUE(sent("\x1b[>1u", 2));
    p.send("\x1b[27u");
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
}

// The program's thread is in a write to its standard output that the terminal does not take.
bool blockedWritingStdout(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    std::string fd;
    in >> number >> fd;
    return number == SYS_write && fd == "0x1";
}

// A stop that lands while the flags' push is on its way to the terminal comes after it: the
// stop pops them, and the continue pushes them once.
TEST(KittyKeyboard, AStopDuringThePushPopsTheFlagsAndTheContinuePushesThemOnce) {
    Options options;
    options.jobShell = true;  // a stop is taken only where a shell could continue it
    PtyProgram p("drawrun", options);
    ASSERT_TRUE(p.waitFor(
        [&](const Screen&) { return p.transcript().find("\x1b[?u\x1b[c") != std::string::npos; },
        "the queries"));
    // The terminal takes nothing more; then it says it has the protocol, and the push blocks.
    p.holdOutput();
    p.send("\x1b[?0u");
    ASSERT_TRUE(p.waitFor([&](const Screen&) { return blockedWritingStdout(p.pid()); },
                          "the push blocked on the full terminal"));
    p.signal(SIGTSTP);
    p.releaseOutput();
    ASSERT_TRUE(
        p.waitFor([&](const Screen&) { return processState(p.pid()) == 'T'; }, "drawrun stopped"));
    ASSERT_TRUE(p.waitFor([&](const Screen&) { return p.transcript().ends_with("\x1b[?25h"); },
                          "the terminal given back at the stop"));
    std::string t = p.transcript();
    EXPECT_EQ(count(t, "\x1b[>1u"), 1u) << "the push went out before the stop";
    EXPECT_EQ(count(t, "\x1b[<u"), 1u) << "the stop popped the flags";
    p.signal(SIGCONT);
    ASSERT_TRUE(p.waitFor([&](const Screen&) { return count(p.transcript(), "\x1b[>1u") >= 2; },
                          "the flags pushed again"));
    p.send("\x1b[27u");
    EXPECT_EQ(p.waitExit(), 0);
    t = p.transcript();
    EXPECT_EQ(count(t, "\x1b[>1u"), 2u) << "pushed once at the start and once at the continue";
    expectTerminalRestored(p);
}

TEST(PrintedLine, AStandaloneRunSaysWhereThePrintoutWent) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    for (int report = 0; report < 2; ++report) {
        p.press("2");
        ASSERT_TRUE(p.waitForText(1, 1, kPrinterPrompt));
        p.send("1\r");
        ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu after the report"));
    }
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    const size_t bytes = p.readLpt1().size();
    ASSERT_GT(bytes, 0u);
    const std::string line = "Printer output: " + p.lpt1() + " (+" + std::to_string(bytes) +
                             " bytes this run: 2 reports)";
    EXPECT_TRUE(
        p.waitFor([&](const Screen& s) { return s.rowIs(1, 1, kGoodbye) && s.rowIs(2, 1, line); },
                  "the goodbye, then the printed-output line"));
    expectTerminalRestored(p);
}

TEST(PrintedLine, APrintCommandIsNamed) {
    Options options;
    options.lpt1 = std::string("|cat >/dev/null");
    PtyProgram p("drawrun", options);
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return s.findRow("Mirva") > 0; }, "the title"));
    p.press(keys::Esc);
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_TRUE(p.waitFor(
        [](const Screen& s) {
            return s.rowIs(1, 1, "Printer output sent to |cat >/dev/null (1 job)");
        },
        "the line naming the command"));
}

TEST(PrintedLine, NothingPrintedNothingSaid) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    EXPECT_EQ(p.transcript().find("Printer output"), std::string::npos);
}

// The Linux console and screen: the same screen, with the bright colours as bold where the
// terminal has only 8.
TEST(OtherTerminals, LinuxConsoleAndScreenShowTheMenu) {
    struct Case {
        const char* term;
        bool eightColours;
    };
    const Case cases[] = {
        {"linux", true}, {"screen", true}, {"xterm", true}, {"xterm-256color", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        Options options;
        options.env.emplace_back("TERM", c.term);
        PtyProgram p("numpick", options);
        ASSERT_TRUE(p.waitForText(24, 25, kPressAnyKey));
        p.press("x");
        std::vector<Placed> menu = menuLayout();
        for (Placed& placed : menu) placed.fg = placed.fg >= 8 ? -1 : placed.fg;
        ASSERT_TRUE(p.waitForScreen(menu, true, "the menu"));
        Screen s = p.screen();
        // The white heading (colour 15) and a light grey entry (7).
        EXPECT_EQ(s.fg(5, 17), c.eightColours ? 7 : 15);
        EXPECT_EQ(s.cell(5, 17).bold, c.eightColours);
        EXPECT_EQ(s.fg(10, 18), 7);
        EXPECT_FALSE(s.cell(10, 18).bold);
        p.press("5");
        EXPECT_EQ(p.waitExit(), 0);
        expectTerminalRestored(p);
    }
}

}  // namespace
}  // namespace e2e
