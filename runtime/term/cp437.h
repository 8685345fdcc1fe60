// Code page 437: the glyph of every character code as a Unicode code point, its UTF-8 bytes for
// the terminal, and the way back from a typed Unicode character to its code.
#pragma once

#include <cstdint>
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

}  // namespace rt
