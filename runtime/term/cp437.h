// Code page 437: the glyph of every character code as a Unicode code point, its UTF-8 bytes for
// the terminal, and the way back from a typed Unicode character to its code.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace rt {

// The glyph shown for code c. Code 0 shows as a blank; codes 1-31 and 127 show their pictures
// (smileys, card suits, arrows, the house), never a control action.
char32_t cp437Glyph(uint8_t c);

// The same glyph as UTF-8, precomputed (1 to 3 bytes).
std::string_view cp437Utf8(uint8_t c);

// The code whose glyph is u, or -1 when code page 437 has no such glyph. A blank maps to 32,
// never 0. A few look-alike code points are accepted too (Greek beta for the sharp s, the
// micro and ohm signs for Greek mu and omega).
int cp437FromUnicode(char32_t u);

// For a terminal whose character set is not UTF-8: the bytes of every code's glyph, and which
// of them are sent in the terminal's alternate character set (between enter and leave; enable
// is sent once before them).
struct GlyphSet {
    std::array<std::string, 256> text;
    std::bitset<256> alternate;
    std::string enable, enter, leave;
};

// The glyph set for a character set: encode gives a glyph's bytes in it (empty where it has
// none); box, block and a few other characters it lacks go through the alternate character set
// where the terminal's acsc maps them, and the rest get an ASCII stand-in.
GlyphSet narrowGlyphs(const std::function<std::string(char32_t)>& encode, std::string_view acsc,
                      std::string_view enable, std::string_view enter, std::string_view leave);
// The VT100 line-drawing character that stands for the code's glyph, or 0.
char cp437AlternateChar(uint8_t c);
// A printable ASCII character that stands for the code's glyph.
char cp437Ascii(uint8_t c);

}  // namespace rt
