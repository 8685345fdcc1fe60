// Code page 437 glyphs: known entries, their UTF-8 bytes and the way back from Unicode.
#include "runtime/term/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace rt {
namespace {

TEST(Cp437, KnownGlyphs) {
    struct Case {
        int code;
        char32_t glyph;
        const char* utf8;
    };
    const Case cases[] = {
        {0, U' ', " "},
        {1, U'☺', "\xE2\x98\xBA"},
        {7, U'•', "\xE2\x80\xA2"},
        {13, U'♪', "\xE2\x99\xAA"},
        {27, U'←', "\xE2\x86\x90"},
        {31, U'▼', "\xE2\x96\xBC"},
        {32, U' ', " "},
        {65, U'A', "A"},
        {126, U'~', "~"},
        {127, U'⌂', "\xE2\x8C\x82"},
        {128, U'Ç', "\xC3\x87"},
        {158, U'₧', "\xE2\x82\xA7"},
        {176, U'░', "\xE2\x96\x91"},
        {196, U'─', "\xE2\x94\x80"},
        {201, U'╔', "\xE2\x95\x94"},
        {219, U'█', "\xE2\x96\x88"},
        {224, U'α', "\xCE\xB1"},
        {225, U'ß', "\xC3\x9F"},
        {227, U'π', "\xCF\x80"},
        {254, U'■', "\xE2\x96\xA0"},
        {255, U'\u00A0', "\xC2\xA0"},
    };
    for (const auto& c : cases) {
        const auto code = static_cast<uint8_t>(c.code);
        EXPECT_EQ(cp437Glyph(code), c.glyph) << c.code;
        EXPECT_EQ(std::string(cp437Utf8(code)), std::string(c.utf8)) << c.code;
    }
}

TEST(Cp437, EveryCodeRoundTripsExceptTheBlankOfCodeZero) {
    for (int c = 1; c < 256; ++c) {
        EXPECT_EQ(cp437FromUnicode(cp437Glyph(static_cast<uint8_t>(c))), c) << c;
    }
    EXPECT_EQ(cp437FromUnicode(cp437Glyph(0)), 32);
}

TEST(Cp437, GlyphsAreDistinctApartFromTheTwoBlanks) {
    std::set<char32_t> seen;
    for (int c = 1; c < 256; ++c) seen.insert(cp437Glyph(static_cast<uint8_t>(c)));
    EXPECT_EQ(seen.size(), 255u);
}

TEST(Cp437, Utf8IsWellFormedAndDecodesToTheGlyph) {
    for (int c = 0; c < 256; ++c) {
        std::string_view s = cp437Utf8(static_cast<uint8_t>(c));
        ASSERT_FALSE(s.empty()) << c;
        const auto b0 = static_cast<uint8_t>(s[0]);
        char32_t u = 0;
        size_t expected = 1;
        if (b0 < 0x80) {
            u = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            u = b0 & 0x1F;
            expected = 2;
        } else {
            ASSERT_EQ(b0 & 0xF0, 0xE0) << c;
            u = b0 & 0x0F;
            expected = 3;
        }
        ASSERT_EQ(s.size(), expected) << c;
        for (size_t i = 1; i < s.size(); ++i) {
            const auto b = static_cast<uint8_t>(s[i]);
            ASSERT_EQ(b & 0xC0, 0x80) << c;
            u = (u << 6) | (b & 0x3F);
        }
        EXPECT_EQ(u, cp437Glyph(static_cast<uint8_t>(c))) << c;
    }
}

TEST(Cp437, AbsentAndLookAlikeCodePoints) {
    struct Case {
        char32_t u;
        int code;
    };
    const Case cases[] = {
        {U'€', -1},  {U'ő', -1},  {U'😀', -1},  {0x0000, -1}, {0x0080, -1},   {U'β', 225},
        {U'μ', 230}, {U'Ω', 234}, {U'µ', 230}, {U'ÿ', 152},  {0x10FFFF, -1}, {0x110000, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp437FromUnicode(c.u), c.code) << static_cast<uint32_t>(c.u);
    }
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// A set with no characters beyond ASCII (LANG=C) on a VT100: lines and blocks through the
// alternate character set where its acsc has them (the VT100 has no solid block or arrows),
// single for double, everything else an ASCII stand-in.
TEST(NarrowGlyphs, LinesThroughTheAlternateSetTheRestAsciiStandIns) {
    const std::string acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
    const GlyphSet set =
        narrowGlyphs([](char32_t) { return std::string(); }, acsc, "\x1b(B\x1b)0", "\x0e", "\x0f");
    struct Case {
        uint8_t code;
        std::string text;
        bool alternate;
    };
    const Case cases[] = {
        {'A', "A", false}, {0, " ", false},   {196, "q", true},  {205, "q", true},
        {179, "x", true},  {186, "x", true},  {201, "l", true},  {188, "j", true},
        {206, "n", true},  {219, "#", false}, {177, "a", true},  {248, "f", true},
        {130, "e", false}, {142, "A", false}, {1, "o", false},   {225, "B", false},
        {127, "^", false}, {24, "^", false},  {255, " ", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set.text[c.code], c.text) << int(c.code);
        EXPECT_EQ(set.alternate[c.code], c.alternate) << int(c.code);
    }
    for (int c = 0; c < 256; ++c) {
        ASSERT_EQ(set.text[c].size(), 1u) << c;
        EXPECT_TRUE(set.text[c][0] >= 32 && set.text[c][0] < 127) << c;
    }
    // Without an alternate set (or its acsc), the lines are stand-ins too.
    const GlyphSet plain = narrowGlyphs([](char32_t) { return std::string(); }, "", "", "", "");
    EXPECT_EQ(plain.text[196], "-");
    EXPECT_EQ(plain.text[205], "=");
    EXPECT_EQ(plain.text[201], "+");
    EXPECT_EQ(plain.text[219], "#");
    EXPECT_TRUE(plain.alternate.none());
    // A set that has the glyph (Latin-1's e acute) sends it as is.
    const GlyphSet latin =
        narrowGlyphs([](char32_t u) { return u == 0xE9 ? std::string("\xe9") : std::string(); },
                     acsc, "", "\x0e", "\x0f");
    EXPECT_EQ(latin.text[130], "\xe9");
    EXPECT_FALSE(latin.alternate[130]);
}

// Every code has a stand-in that is printable ASCII, and the line-drawing letters are ones the
// VT100 set has.
TEST(NarrowGlyphs, EveryCodeHasAStandInAndAlternateLettersAreVt100s) {
    const std::string_view vt100 = "`afgjklmnopqrstuvwxyz{|}~+,-.0h";
    for (int c = 0; c < 256; ++c) {
        const char a = cp437Ascii(static_cast<uint8_t>(c));
        EXPECT_TRUE(a >= 32 && a < 127) << c;
        const char alt = cp437AlternateChar(static_cast<uint8_t>(c));
        if (alt != 0) {
            EXPECT_NE(vt100.find(alt), std::string_view::npos) << c;
        }
    }
    EXPECT_EQ(cp437Ascii('z'), 'z');
}

}  // namespace
}  // namespace rt
