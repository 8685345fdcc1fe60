// Terminals of different kinds, told apart by their descriptions and their answers, not their
// names: xterm's long device attributes and its cursor style answer, st's keys with and
// without keypad mode, terminals that answer nothing, key strings from the description,
// terminals without colours, COLORTERM where the description does not agree, a stop, and the
// tone over ssh and on the sound device.
#include <gtest/gtest.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/pty_harness.h"
#include "tests/e2e/screens.h"
#include "tests/e2e/tmux_pane.h"

namespace e2e {
namespace {

constexpr std::string_view kScreenPrompt = "How many dollars do you wish to bet? ";
constexpr std::string_view kPressEnter = "Press ENTER to continue";

size_t count(const std::string& text, std::string_view what) {
    size_t n = 0;
    for (size_t i = text.find(what); i != std::string::npos; i = text.find(what, i + 1)) ++n;
    return n;
}

// The menu on a terminal of 8 colours or fewer: the bright ones are not checked.
bool reachMenuInAnyColours(PtyProgram& p) {
    if (!p.waitForText(24, 25, kPressAnyKey)) return false;
    p.press("x");
    std::vector<Placed> menu = menuLayout();
    for (Placed& placed : menu) placed.fg = placed.fg >= 8 ? -1 : placed.fg;
    return p.waitForScreen(menu, true, "the menu");
}

// Keypad application mode is on (DECKPAM sent after the last DECKPNM).
bool keypadApplication(const PtyProgram& p) {
    const std::string t = p.transcript();
    const size_t on = t.rfind("\x1b="), off = t.rfind("\x1b>");
    return on != std::string::npos && (off == std::string::npos || on > off);
}

// st's Delete and Insert: the VT220 keys in keypad mode, its own otherwise.
std::string stDelete(const PtyProgram& p) {
    return keypadApplication(p) ? "\x1b[3~" : "\x1b[P";
}
std::string stInsert(const PtyProgram& p) {
    return keypadApplication(p) ? "\x1b[2~" : "\x1b[4h";
}

// Each kind of terminal gets back the cursor style it reported, else its description's reset,
// else the default; keypad mode is switched off as often as on, on both programs' ways out.
TEST(TerminalKinds, TheCursorStyleGivenBackIsTheTerminalsOwn) {
    struct Case {
        const char* kind;
        Options::Answers answers;
        bool kitty;
        const char* term;
        const char* style;  // the DECSCUSR parameter expected at the end
    };
    const Case cases[] = {
        // The answer (a steady block) where the description has no reset.
        {"xterm", Options::Answers::Xterm, false, "rxvt-unicode-256color", "2"},
        {"xterm", Options::Answers::Xterm, false, "xterm-256color", "2"},
        // No answer: the description's Se, else the default.
        {"st", Options::Answers::St, false, "xterm-256color", "2"},
        {"st", Options::Answers::St, false, "rxvt-unicode-256color", "0"},
        {"silent", Options::Answers::Nothing, false, "rxvt-unicode-256color", "0"},
        // GNU screen is not asked (it would show the query): the default.
        {"xterm", Options::Answers::Xterm, false, "screen", "0"},
        // libvterm's answer: its blinking block.
        {"libvterm", Options::Answers::Libvterm, false, "xterm-256color", "1"},
        // A blinking block from a terminal with the keyboard protocol may be no more than what
        // it always says: its own default, not the description's Se.
        {"kitty", Options::Answers::Libvterm, true, "xterm-256color", "0"},
    };
    for (const Case& c : cases) {
        for (const char* program : {"numpick", "drawrun"}) {
            SCOPED_TRACE(std::string(c.kind) + " TERM=" + c.term + " " + program);
            Options options;
            options.answers = c.answers;
            options.kittyKeyboard = c.kitty;
            options.env.emplace_back("TERM", c.term);
            PtyProgram p(program, options);
            if (std::string_view(program) == "numpick") {
                ASSERT_TRUE(reachMenuInAnyColours(p));
                p.press("5");
            } else {
                ASSERT_TRUE(p.waitForText(15, 24, "Press <ESC> to end simulation"));
                p.send(c.kitty ? "\x1b[27u" : "\x1b");
            }
            EXPECT_EQ(p.waitExit(), 0);
            expectTerminalRestored(p, c.style);
            const std::string t = p.transcript();
            // DECKPAM and DECKPNM end xterm's smkx and rmkx and are urxvt's.
            EXPECT_EQ(count(t, "\x1b="), 1u) << "keypad mode on at start";
            EXPECT_EQ(count(t, "\x1b>"), 1u) << "and off at the end";
        }
    }
}

// st sends CSI P and CSI 4 h for Delete and Insert unless the keypad is in application mode.
// In the line editor: 123, Left twice, Delete (13), Insert, 9: 193.
TEST(TerminalKinds, StsDeleteAndInsertWorkInKeypadMode) {
    Options options;
    options.answers = Options::Answers::St;
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    EXPECT_TRUE(keypadApplication(p));
    p.press("1");
    ASSERT_TRUE(p.waitForText(1, 1, kScreenPrompt));
    p.press("123");
    p.press(keys::Left);
    p.press(keys::Left);
    p.press(stDelete(p));
    p.press(stInsert(p));
    p.press("9");
    EXPECT_TRUE(p.waitForText(1, 1, std::string(kScreenPrompt) + "193 "));
    // The cursor, shown at the prompt, takes the colour of the text it stands on.
    EXPECT_NE(p.transcript().find("\x1b]12;#"), std::string::npos);
}

// The child of a hand-over gets the terminal as it was: keypad mode off before its first
// words, on again when the menu is back.
TEST(TerminalKinds, KeypadModeIsOffAroundAChildAndOnAgain) {
    PtyProgram p("numpick");
    ASSERT_TRUE(reachMenu(p));
    p.press("4");
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return s.findRow("Enter new date") > 0; },
                          "the date dialog"));
    const std::string during = p.transcript();
    const size_t child = during.find("Current date is");
    ASSERT_NE(child, std::string::npos);
    const std::string before = during.substr(0, child);
    EXPECT_GT(before.rfind("\x1b[?1l\x1b>"), before.rfind("\x1b[?1h\x1b=")) << "keypad mode off";
    EXPECT_EQ(count(before, "\x1b[?1h\x1b="), 1u);
    p.press("\r");
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return s.findRow("Enter new time") > 0; },
                          "the time dialog"));
    p.press("\r");
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu again"));
    const std::string after = p.transcript();
    EXPECT_EQ(count(after, "\x1b[?1h\x1b="), 3u) << "on again after each child";
    EXPECT_EQ(count(after, "\x1b[?1l\x1b>"), 2u);
    EXPECT_GT(after.rfind("\x1b[?1h\x1b="), after.rfind("Enter new time"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
}

// A description whose Delete and Insert are strings the built-in table does not know (or
// gives another key: CSI P is F1 there) is taken at its word.
TEST(TerminalKinds, KeyStringsFromTheDescriptionComeFirst) {
    TempDir terminfo;
    writeFile(terminfo.file("keys.src"),
              "numpick-keys|a terminal with its own editing keys,\n"
              "\tkdch1=\\E[P, kich1=\\E[4h, use=xterm-256color,\n");
    const std::string compile =
        "tic -x -o " + terminfo.path() + " " + terminfo.file("keys.src") + " 2>/dev/null";
    ASSERT_EQ(std::system(compile.c_str()), 0) << compile;
    Options options;
    options.env.emplace_back("TERMINFO", terminfo.path());
    options.env.emplace_back("TERM", "numpick-keys");
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    p.press("1");
    ASSERT_TRUE(p.waitForText(1, 1, kScreenPrompt));
    p.press("123");
    p.press(keys::Left);
    p.press(keys::Left);
    p.press("\x1b[P");
    p.press("\x1b[4h");
    p.press("9");
    EXPECT_TRUE(p.waitForText(1, 1, std::string(kScreenPrompt) + "193 "));
}

// The cursor takes the colour of the text under it only where that can be given back
// exactly: with the description's reset (Cr), or as the colour the terminal reported at start.
// A terminal with neither (urxvt, st: no Cr, and OSC 112 unknown) keeps its own cursor.
TEST(TerminalKinds, TheCursorColourChangesOnlyWhereItCanBeGivenBack) {
    struct Case {
        const char* term;
        std::string reported;  // the terminal's answer to the colour query; empty: none
        bool asked;            // the colour query is sent
        std::string reset;     // what gives the colour back at the end; empty: never set
    };
    const Case cases[] = {
        {"xterm-256color", "", false, "\x1b]112\x07"},
        {"rxvt-unicode-256color", "", true, ""},
        {"rxvt-unicode-256color", "rgb:cccc/cccc/cccc", true, "\x1b]12;rgb:cccc/cccc/cccc\x07"},
        // GNU screen is asked nothing it would show.
        {"screen-256color", "rgb:cccc/cccc/cccc", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.term) + " answering " + c.reported);
        Options options;
        options.env.emplace_back("TERM", c.term);
        options.cursorColour = c.reported;
        PtyProgram p("numpick", options);
        ASSERT_TRUE(reachMenuInAnyColours(p));
        // The prompt shows the cursor.
        p.press("1");
        ASSERT_TRUE(p.waitForText(1, 1, kScreenPrompt));
        p.send("1\r");
        ASSERT_TRUE(p.waitForText(5, 1, kPressEnter));
        p.press("\r");
        ASSERT_TRUE(p.waitFor([](const Screen& s) { return s.findRow("<5> Exit to DOS") > 0; },
                              "the menu again"));
        p.press("5");
        EXPECT_EQ(p.waitExit(), 0);
        expectTerminalRestored(p);
        const std::string t = p.transcript();
        EXPECT_EQ(t.find("\x1b]12;?") != std::string::npos, c.asked);
        const size_t set = t.find("\x1b]12;#");
        EXPECT_EQ(set != std::string::npos, !c.reset.empty()) << "the cursor colour set";
        if (c.reset.empty()) {
            // Never set, in whatever form: the only OSC 12 is the query, and nothing is reset.
            for (size_t at = t.find("\x1b]12;"); at != std::string::npos;
                 at = t.find("\x1b]12;", at + 1))
                EXPECT_EQ(t.compare(at, 6, "\x1b]12;?"), 0)
                    << testing::PrintToString(t.substr(at, 24));
        }
        if (c.reset.find("\x1b]112") == std::string::npos) {
            EXPECT_EQ(t.find("\x1b]112"), std::string::npos) << "a reset the terminal lacks";
        }
        if (!c.reset.empty()) {
            const size_t reset = t.rfind(c.reset);
            ASSERT_NE(reset, std::string::npos) << "given back";
            EXPECT_GT(reset, t.rfind("\x1b]12;#")) << "given back after the last change";
        }
    }
}

// A slow link: the answers to the start-up queries come half a second late, or byte by byte
// further apart than ESCDELAY. They are answers all the same: the title stays until a key
// is typed, the menu comes, and the cursor style reported is given back at the end.
TEST(TerminalKinds, LateAnswersAreNotTakenForKeys) {
    struct Case {
        const char* kind;
        int delayMs, gapMs;
    };
    for (const Case& c : {Case{"half a second late", 500, 0}, Case{"40 ms apart", 0, 40}}) {
        SCOPED_TRACE(c.kind);
        Options options;
        options.answers = Options::Answers::Xterm;
        options.answerDelayMs = c.delayMs;
        options.answerByteGapMs = c.gapMs;
        PtyProgram p("numpick", options);
        ASSERT_TRUE(p.waitForText(24, 25, kPressAnyKey));
        ASSERT_TRUE(p.waitAnswersWritten());
        ASSERT_TRUE(p.waitInputConsumed());
        EXPECT_EQ(p.screen().findRow(std::string(kPressAnyKey)), 24) << "still the title";
        p.press("x");
        ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu"));
        p.press("5");
        EXPECT_EQ(p.waitExit(), 0);
        expectTerminalRestored(p, "2");
        EXPECT_EQ(p.transcript().find("$r"), std::string::npos) << "an answer typed";
    }
}

// While the answers are still due (this terminal never gives its attributes), Esc is held a
// little for the rest of an answer, but a lone Esc at the title still ends it at once.
TEST(TerminalKinds, ALoneEscEndsTheTitleAtOnceWhileAnswersAreDue) {
    Options options;
    options.answers = Options::Answers::Nothing;
    PtyProgram p("numpick", options);
    ASSERT_TRUE(p.waitForText(24, 25, kPressAnyKey));
    const auto pressed = std::chrono::steady_clock::now();
    p.send("\x1b");
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu"));
    const auto took = std::chrono::steady_clock::now() - pressed;
    EXPECT_LT(took, std::chrono::seconds(2)) << "at once";
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
}

// A terminal whose description moves the cursor other than the renderer does (a VT52's Esc Y)
// is refused with one line, before anything else is written to it.
TEST(TerminalKinds, ATerminalWithoutAnsiCursorMotionIsRefused) {
    for (const char* program : {"numpick", "drawrun"}) {
        SCOPED_TRACE(program);
        Options options;
        options.env.emplace_back("TERM", "vt52");
        PtyProgram p(program, options);
        EXPECT_EQ(p.waitExit(), 1);
        const std::string line = std::string(program) +
                                 ": TERM=vt52 places the cursor without ANSI sequences; " +
                                 program + " needs an ANSI terminal (such as TERM=xterm)";
        EXPECT_EQ(p.transcript(), line + "\r\n");
        EXPECT_EQ(p.termiosNow().c_lflag & (ICANON | ECHO),
                  p.termiosBefore().c_lflag & (ICANON | ECHO));
    }
}

// GNU screen passes the cursor style query's text ("$q q") on to the terminal behind its back,
// which leaves cells of row 1 in the terminal's own colours for the whole run, and passes
// none of the other queries on: under screen (here inside tmux, whose pane is read back) only
// the device attributes are asked.
TEST(TerminalKinds, UnderGnuScreenNoQueryShowsOnTheScreen) {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    if (std::system("command -v screen >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "GNU screen is not installed";
    TempDir screens;  // screen's sockets, in a directory only its owner reads
    ASSERT_EQ(chmod(screens.path().c_str(), 0700), 0);
    Options options;
    options.env.emplace_back("SCREENDIR", screens.path());
    // screen gives its window TERM=screen itself.
    TmuxPane pane("numpick", options, 25, 80, {"screen", "-q", "-c", "/dev/null"});
    ASSERT_TRUE(pane.waitFor(
        [](const Screen& s) { return s.findRow(std::string(kPressAnyKey)) > 0; }, "the title"));
    pane.sendKeys({"x"});
    ASSERT_TRUE(
        pane.waitFor([](const Screen& s) { return s.findRow("<5> Exit to DOS") > 0; }, "the menu"));
    const Screen s = pane.screen();
    EXPECT_EQ(s.findRow("$q"), 0) << s.dump();
    EXPECT_EQ(s.findRow("12;?"), 0) << s.dump();
    // Row 1 in the console's colours (light grey on black) from its first cell to its last.
    for (int c = 1; c <= kCols; ++c) {
        EXPECT_EQ(s.fg(1, c), 7) << "column " << c << "\n" << s.dump();
        EXPECT_EQ(s.bg(1, c), 0) << "column " << c;
    }
    pane.sendKeys({"5"});
    EXPECT_EQ(pane.waitExit(), 0) << "numpick, then screen, ended";
}

// The colour SGR parameters (30-49 and 90-107) in bytes.
std::vector<std::string> colourSgr(const std::string& bytes) {
    static const std::regex sgr("\x1b\\[([0-9;]*)m");
    std::vector<std::string> found;
    for (std::sregex_iterator i(bytes.begin(), bytes.end(), sgr), end; i != end; ++i) {
        const std::string params = (*i)[1];
        size_t start = 0;
        while (start <= params.size()) {
            size_t stop = params.find(';', start);
            if (stop == std::string::npos) stop = params.size();
            const int n = std::atoi(params.substr(start, stop - start).c_str());
            if ((n >= 30 && n <= 49) || (n >= 90 && n <= 107)) found.push_back(i->str());
            start = stop + 1;
        }
    }
    return found;
}

// Terminals without colours get the attributes of a monochrome display: the menu's white
// heading bold, its light grey entries plain; no colour at all, whatever COLORTERM says.
TEST(TerminalKinds, WithoutColoursNoColourIsSent) {
    for (const char* term : {"vt100", "sun", "xterm-mono"}) {
        SCOPED_TRACE(term);
        Options options;
        options.env.emplace_back("TERM", term);
        options.env.emplace_back("COLORTERM", "truecolor");
        PtyProgram p("numpick", options);
        ASSERT_TRUE(p.waitForText(24, 25, kPressAnyKey));
        p.press("x");
        std::vector<Placed> menu = menuLayout();
        for (Placed& placed : menu) placed.fg = placed.bg = -1;
        ASSERT_TRUE(p.waitForScreen(menu, true, "the menu"));
        const Screen s = p.screen();
        EXPECT_EQ(s.fg(5, 17), -1);
        EXPECT_EQ(s.cell(5, 17).bold, std::string_view(term) != "sun");
        EXPECT_FALSE(s.cell(10, 18).bold);
        p.press("5");
        EXPECT_EQ(p.waitExit(), 0);
        const std::vector<std::string> colours = colourSgr(p.transcript());
        EXPECT_TRUE(colours.empty()) << colours.front();
        EXPECT_EQ(p.transcript().find("\x1b]12;"), std::string::npos) << "no cursor colour";
    }
}

// COLORTERM=truecolor inherited into GNU screen is not believed: screen's 8 colours, bright as
// bold; a terminal whose description agrees gets the exact palette.
TEST(TerminalKinds, ColortermIsTrustedWhereTheDescriptionAgrees) {
    struct Case {
        const char* term;
        bool direct;
    };
    for (const Case& c :
         {Case{"screen", false}, Case{"screen-256color", false}, Case{"xterm-256color", true}}) {
        SCOPED_TRACE(c.term);
        Options options;
        options.env.emplace_back("TERM", c.term);
        options.env.emplace_back("COLORTERM", "truecolor");
        PtyProgram p("numpick", options);
        ASSERT_TRUE(reachMenuInAnyColours(p));
        const Screen s = p.screen();
        EXPECT_EQ(p.transcript().find("38;2;") != std::string::npos, c.direct);
        // The menu's bar (black on light grey) keeps its background.
        EXPECT_EQ(s.bg(8, 22), 7);
        p.press("5");
        EXPECT_EQ(p.waitExit(), 0);
    }
}

// On a stop the terminal's cursor goes below the screen's last row, in the terminal's own
// colours, so the shell's "Stopped" lands under the menu; a continue repaints it.
TEST(TerminalKinds, AStopLeavesTheCursorBelowTheScreen) {
    Options options;
    options.jobShell = true;  // a stop is taken only where a shell could continue it
    PtyProgram p("numpick", options);
    ASSERT_TRUE(reachMenu(p));
    p.signal(SIGTSTP);
    ASSERT_TRUE(
        p.waitFor([&](const Screen&) { return processState(p.pid()) == 'T'; }, "numpick stopped"));
    ASSERT_TRUE(p.waitFor(
        [](const Screen& s) {
            return s.cursorRow == kRows && s.cursorCol == 1 && s.rowBlank(kRows);
        },
        "the cursor on a blank line below the menu"));
    const Screen s = p.screen();
    EXPECT_EQ(s.bg(kRows, 1), -1) << "the terminal's own colours";
    EXPECT_EQ(s.findRow("Mirva Zentola Quick Pick Number Selector"), 4) << "scrolled up a row";
    p.showOnTerminal("[1]+  Stopped                 numpick");
    p.signal(SIGCONT);
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu repainted"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
}

// From the title to the menu, the small-window notice with its times sign as an x and the
// menu back, then menu key 1's prompt: the steps of a run in a character set without UTF-8.
bool throughTheNoticeInAsciiToTheScreenPrompt(PtyProgram& p) {
    if (!p.waitForText(24, 25, kPressAnyKey)) return false;
    p.press("x");
    if (!p.waitForText(18, 18, "<5> Exit to DOS")) return false;
    p.resize(20, 60);
    if (!p.waitFor(
            [](const Screen& s) {
                return s.findRow("numpick needs a window of 80x24; this one is 60x20") == 10;
            },
            "the notice in ASCII"))
        return false;
    p.resize(25, 80);
    if (!p.waitForText(18, 18, "<5> Exit to DOS")) return false;
    p.press("1");
    return p.waitForText(1, 1, kScreenPrompt);
}

// Under a Latin-1 locale the terminal gets Latin-1, never UTF-8: a typed e acute (0xE9), a
// character of the set, is taken and echoed as that one byte, and nothing goes out as UTF-8.
// Skipped where the system has no such locale (CI generates one).
TEST(TerminalKinds, UnderLatin1TheTerminalGetsLatin1) {
    constexpr const char* Latin1 = "en_US.ISO-8859-1";
    if (locale_t l = newlocale(LC_CTYPE_MASK, Latin1, nullptr); l != nullptr)
        freelocale(l);
    else
        GTEST_SKIP() << Latin1 << " is not generated (localedef -i en_US -f ISO-8859-1 " << Latin1
                     << ")";
    Options options;
    options.env.emplace_back("TERM", "xterm-256color");
    options.env.emplace_back("LANG", Latin1);
    options.unset.push_back("LC_ALL");
    options.unset.push_back("LC_CTYPE");
    PtyProgram p("numpick", options);
    // Latin-1 has a times sign, but the notice keeps to ASCII outside UTF-8.
    ASSERT_TRUE(throughTheNoticeInAsciiToTheScreenPrompt(p));
    const size_t before = p.transcript().size();
    p.press("\xe9");
    ASSERT_TRUE(p.waitFor(
        [&](const Screen&) { return p.transcript().find('\xe9', before) != std::string::npos; },
        "the e acute echoed"));
    p.send("\b3\r");
    ASSERT_TRUE(p.waitFor([](const Screen& s) { return s.findRow("Press ENTER to continue") > 0; },
                          "the listing of three dollars"));
    p.press("\r");
    ASSERT_TRUE(p.waitForText(18, 18, "<5> Exit to DOS"));
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    const std::string t = p.transcript();
    for (const char* utf8 : {"\xc3\x97", "\xc3\xa9", "\xe2\x94", "\xe2\x96"})
        EXPECT_EQ(t.find(utf8), std::string::npos) << testing::PrintToString(std::string(utf8));
    expectTerminalRestored(p);
}

// Under LANG=C nothing above ASCII reaches the terminal: the small-window notice's times
// sign is an x, a typed byte of no character is dropped; on a VT100 no colour either.
TEST(TerminalKinds, LangCWritesNoByteAbove127) {
    for (const char* term : {"xterm-256color", "vt100"}) {
        SCOPED_TRACE(term);
        Options options;
        options.env.emplace_back("TERM", term);
        options.env.emplace_back("LANG", "C");
        options.unset.push_back("LC_ALL");
        options.unset.push_back("LC_CTYPE");
        PtyProgram p("numpick", options);
        ASSERT_TRUE(throughTheNoticeInAsciiToTheScreenPrompt(p));
        p.press("\xe9");  // Latin-1's e acute: no character of this set
        p.press("3");
        EXPECT_TRUE(p.waitForText(1, 1, std::string(kScreenPrompt) + "3 "));
        p.send("\r");
        ASSERT_TRUE(
            p.waitFor([](const Screen& s) { return s.findRow("Press ENTER to continue") > 0; },
                      "the listing"));
        p.press("\r");
        ASSERT_TRUE(p.waitForText(18, 18, "<5> Exit to DOS"));
        p.press("5");
        EXPECT_EQ(p.waitExit(), 0);
        const std::string t = p.transcript();
        for (size_t i = 0; i < t.size(); ++i)
            ASSERT_LT(static_cast<uint8_t>(t[i]), 128) << "at " << i << ": " << t.substr(i, 20);
        if (std::string_view(term) == "vt100") {
            const std::vector<std::string> colours = colourSgr(t);
            EXPECT_TRUE(colours.empty()) << colours.front();
        }
        expectTerminalRestored(p);
    }
}

// The bells the terminal got (BEL outside OSC strings, whose end it may be).
size_t bells(const std::string& transcript) {
    static const std::regex osc("\x1b\\][^\x07\x1b]*(\x07|\x1b\\\\)");
    const std::string plain = std::regex_replace(transcript, osc, "");
    return count(plain, "\x07");
}

// Where the title's tone goes: the bell when asked for or over ssh, nowhere when off, and the
// setting above the guess. (The speaker, where a device opens, rings no bell.)
TEST(TerminalKinds, TheToneGoesWhereNumpickSoundSaysAndToTheBellOverSsh) {
    struct Case {
        const char* sound;  // NUMPICK_SOUND; null: unset
        const char* sshVariable;
        size_t bells;
    };
    const Case cases[] = {
        {"bell", nullptr, 1},    {"off", nullptr, 0},   {nullptr, "SSH_CONNECTION", 1},
        {nullptr, "SSH_TTY", 1}, {"off", "SSH_TTY", 0}, {"", "SSH_TTY", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sound ? c.sound : "(unset)") + " " +
                     (c.sshVariable ? c.sshVariable : ""));
        Options options;
        if (c.sound)
            options.env.emplace_back("NUMPICK_SOUND", c.sound);
        else
            options.unset.push_back("NUMPICK_SOUND");
        for (const char* v : {"SSH_TTY", "SSH_CONNECTION"}) options.unset.push_back(v);
        if (c.sshVariable) options.env.emplace_back(c.sshVariable, "/dev/pts/9");
        PtyProgram p("numpick", options);
        ASSERT_TRUE(reachMenu(p));
        EXPECT_EQ(bells(p.transcript()), c.bells);
        p.press("5");
        EXPECT_EQ(p.waitExit(), 0);
    }
}

#if NUMPICK_TONE_THROUGH_ALSA
// The speaker: numpick loads the sound library at the title's tone, and the tone reaches the
// device, caught here by ALSA's file plugin (a configuration of the test's own): a quarter
// second of a 440 Hz square wave, and no bell.
TEST(TerminalKinds, TheSpeakerPlaysTheTitleToneThroughTheSoundDevice) {
    TempDir dir;
    const std::string capture = dir.file("tone.raw");
    writeFile(dir.file("asound.conf"),
              "pcm.!default {\n"
              "    type file\n"
              "    slave.pcm { type null }\n"
              "    file \"" +
                  capture +
                  "\"\n"
                  "    format \"raw\"\n"
                  "}\n");
    Options options;
    options.env = {{"NUMPICK_SOUND", "speaker"}, {"ALSA_CONFIG_PATH", dir.file("asound.conf")}};
    PtyProgram p("numpick", options);
    ASSERT_TRUE(p.waitForText(24, 25, kPressAnyKey));
    // The device takes the tone a period at a time, so the file holds its first periods as
    // soon as it sounds; the full length is the sink's own test.
    const size_t frames = (132ull * 2048 * 44100 + 1193180 / 2) / 1193180;
    ASSERT_TRUE(waitForFile(
        capture, [&](const std::string& bytes) { return bytes.size() >= 2 * 44100 / 10; },
        "a tenth of a second of the title's tone on the sound device"));
    const std::string bytes = readFile(capture);
    EXPECT_LE(bytes.size(), 2 * frames);
    int crossings = 0;
    int last = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) |
                                                 (static_cast<uint8_t>(bytes[i + 1]) << 8));
        const int sign = (sample > 0) - (sample < 0);
        if (sign != 0 && last != 0 && sign != last) ++crossings;
        if (sign != 0) last = sign;
    }
    const double seconds = static_cast<double>(bytes.size() / 2) / 44100;
    EXPECT_NEAR(crossings / 2.0 / seconds, 1193180.0 / 2711, 10.0);
    p.press("x");
    ASSERT_TRUE(p.waitForScreen(menuLayout(), true, "the menu"));
    EXPECT_EQ(bells(p.transcript()), 0u);
    p.press("5");
    EXPECT_EQ(p.waitExit(), 0);
    expectTerminalRestored(p);
}

// Over ssh, or asked for, the tone is the bell even where a sound device would open: one bell,
// and the device is never opened (ALSA's file plugin would create its file at the open).
TEST(TerminalKinds, TheBellOverSshLeavesAWorkingSoundDeviceAlone) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> env;
    } cases[] = {
        {"over ssh", {{"SSH_TTY", "/dev/pts/9"}}},
        {"NUMPICK_SOUND=bell", {{"NUMPICK_SOUND", "bell"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string capture = dir.file("tone.raw");
        writeFile(dir.file("asound.conf"),
                  "pcm.!default {\n"
                  "    type file\n"
                  "    slave.pcm { type null }\n"
                  "    file \"" +
                      capture +
                      "\"\n"
                      "    format \"raw\"\n"
                      "}\n");
        Options options;
        options.env = c.env;
        for (const char* v : {"NUMPICK_SOUND", "SSH_TTY", "SSH_CONNECTION"})
            if (c.env.front().first != v) options.unset.push_back(v);
        options.env.emplace_back("ALSA_CONFIG_PATH", dir.file("asound.conf"));
        PtyProgram p("numpick", options);
        ASSERT_TRUE(reachMenu(p));
        p.press("5");
        EXPECT_EQ(p.waitExit(), 0);
        // Ended: whatever it sent the device has been sent.
        EXPECT_EQ(bells(p.transcript()), 1u);
        EXPECT_FALSE(std::filesystem::exists(capture));
    }
}
#endif

TEST(TerminalKinds, ABadNumpickSoundIsRefusedBeforeTheTerminalIsTouched) {
    TempDir dir;
    Options options;
    options.env.emplace_back("NUMPICK_SOUND", "loud");
    RunResult r = runRedirected("numpick", "", std::nullopt, dir, options);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "numpick: NUMPICK_SOUND must be speaker, bell or off, not \"loud\"\n");
    EXPECT_EQ(r.out, "");
    // drawrun sounds no tone and takes no notice of it.
    PtyProgram d("drawrun", options);
    ASSERT_TRUE(d.waitForText(15, 24, "Press <ESC> to end simulation"));
    d.send("\x1b");
    EXPECT_EQ(d.waitExit(), 0);
    // The help names it.
    Options help;
    help.args = {"--help"};
    const std::string text = runRedirected("numpick", "", std::nullopt, dir, help).out;
    EXPECT_NE(text.find("NUMPICK_SOUND  where the title's tone goes: speaker"), std::string::npos);
    EXPECT_NE(text.find("SSH_TTY"), std::string::npos);
}

}  // namespace
}  // namespace e2e
