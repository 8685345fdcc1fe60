// What the front door learns of the terminal before it takes it: the terminfo look-up.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/host/charset.h"
#include "runtime/host/terminfo.h"

namespace rt::host {
namespace {

// Types that every Debian system describes (ncurses-base).
TEST(TerminalDescription, CursorAddressingAndColoursFromTerminfo) {
    struct Case {
        const char* term;
        bool usable;
        int colours;
        std::string problem;
    };
    const std::string needs = "; numpick needs a terminal that can place the cursor";
    const Case cases[] = {
        {"xterm-256color", true, 256, ""},
        {"xterm", true, 8, ""},
        {"linux", true, 8, ""},
        {"screen", true, 8, ""},
        {"vt100", true, 0, ""},
        {"dumb", false, 0, "numpick: TERM=dumb cannot place the cursor" + needs},
        {nullptr, false, 0, "numpick: TERM is not set" + needs + " (such as TERM=xterm)"},
        {"", false, 0, "numpick: TERM is not set" + needs + " (such as TERM=xterm)"},
        {"no-such-terminal-here", false, 0,
         "numpick: TERM=no-such-terminal-here is not in the terminfo database" + needs},
        // It places the cursor, but not as the renderer does (Esc Y row column).
        {"vt52", false, 0,
         "numpick: TERM=vt52 places the cursor without ANSI sequences; numpick needs an ANSI "
         "terminal (such as TERM=xterm)"},
    };
    for (const Case& c : cases) {
        TerminalDescription d = describeTerminal(c.term, "numpick");
        const char* label = c.term ? c.term : "(unset)";
        EXPECT_EQ(d.usable, c.usable) << label;
        EXPECT_EQ(d.colours, c.colours) << label;
        EXPECT_EQ(d.problem, c.problem) << label;
    }
}

// What the description gives beyond cursor addressing: keypad mode, key strings, the cursor
// style reset, direct colour and the attributes of a terminal without colours.
TEST(TerminalDescription, KeypadKeysCursorStyleAndAttributes) {
    struct Case {
        const char* term;
        std::string keypadOn, keypadOff, styleReset;
        bool direct, bold, reverse;
        std::string deleteKey;         // kdch1; empty when the terminal names none
        std::string colourReset = "";  // Cr
        bool queries = true;           // the start-up queries are sent
    };
    const Case cases[] = {
        {"xterm-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\x1b[2 q", true, true, true,
         "\x1b[3~", "\x1b]112\x07"},
        {"screen-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "", false, true, true, "\x1b[3~", "",
         false},
        {"screen", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "", false, true, true, "\x1b[3~", "", false},
        // screen's entry for it on xterm: xterm's strings, screen's queries.
        {"screen.xterm-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\x1b[2 q", false, true, true,
         "\x1b[3~", "\x1b]112\x07", false},
        {"tmux-256color", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "\x1b[2 q", true, true, true, "\x1b[3~",
         "\x1b]112\x07"},
        {"rxvt-unicode-256color", "\x1b=", "\x1b>", "", true, true, true, "\x1b[3~"},
        {"linux", "", "", "", false, true, true, "\x1b[3~"},
        // Padding ($<2>) is not sent.
        {"vt100", "\x1b[?1h\x1b=", "\x1b[?1l\x1b>", "", false, true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        const TerminalDescription d = describeTerminal(c.term, "numpick");
        ASSERT_TRUE(d.usable);
        EXPECT_EQ(d.keypadOn, c.keypadOn);
        EXPECT_EQ(d.keypadOff, c.keypadOff);
        EXPECT_EQ(d.cursorStyleReset, c.styleReset);
        EXPECT_EQ(d.directColour, c.direct);
        EXPECT_EQ(d.bold, c.bold);
        EXPECT_EQ(d.reverse, c.reverse);
        std::string deleteKey;
        for (const auto& [bytes, key] : d.keys)
            if (key == KeyEvent{0, 83}) deleteKey = bytes;
        EXPECT_EQ(deleteKey, c.deleteKey);
        EXPECT_EQ(d.cursorColourReset, c.colourReset);
        EXPECT_EQ(d.takesQueries, c.queries);
    }
    // The function keys too: F1 as each terminal sends it.
    const TerminalDescription console = describeTerminal("linux", "numpick");
    bool f1 = false;
    for (const auto& [bytes, key] : console.keys)
        f1 = f1 || (bytes == "\x1b[[A" && key == KeyEvent{0, 59});
    EXPECT_TRUE(f1);
}

// The locale's set by its name: Latin-1 through iconv both ways, lines through the terminal's
// alternate set; ASCII with stand-ins for everything else.
TEST(NarrowCharset, Latin1AndAsciiThroughIconv) {
    const TerminalDescription xterm = describeTerminal("xterm", "numpick");
    const NarrowCharset latin = narrowCharset("ISO-8859-1", xterm);
    EXPECT_EQ(latin.glyphs.text[130], "\xe9");  // e acute
    EXPECT_EQ(latin.glyphs.text[225], "\xdf");  // sharp s
    EXPECT_TRUE(latin.glyphs.alternate[196]);
    EXPECT_EQ(latin.glyphs.enter, "\x1b(0");
    EXPECT_EQ(latin.high[0xE9 - 0x80], U'\u00e9');
    EXPECT_EQ(latin.high[0x85 - 0x80], 0u) << "C1 controls are no characters";
    const NarrowCharset ascii =
        narrowCharset("ANSI_X3.4-1968", describeTerminal("vt100", "numpick"));
    for (int c = 0; c < 256; ++c)
        for (char b : ascii.glyphs.text[c]) EXPECT_LT(static_cast<uint8_t>(b), 128) << c;
    EXPECT_EQ(ascii.glyphs.text[130], "e");
    EXPECT_EQ(ascii.glyphs.enter, "\x0e");
    EXPECT_EQ(ascii.glyphs.enable, "\x1b(B\x1b)0");
    for (char32_t u : ascii.high) EXPECT_EQ(u, 0u);
    for (const char* name : {"UTF-8", "utf8", "UTF8", "utf-8"}) EXPECT_TRUE(isUtf8(name)) << name;
    for (const char* name : {"ANSI_X3.4-1968", "ISO-8859-1", "UTF-16"}) EXPECT_FALSE(isUtf8(name));
}

}  // namespace
}  // namespace rt::host
