// Code page 437 glyph table and its UTF-8 and reverse lookups. The table is the one source; the
// UTF-8 strings and the sorted reverse index are derived from it.
#include "runtime/term/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace rt {
namespace {

constexpr std::array<char32_t, 256> Glyphs = {
    // 0-31: code 0 is a blank; the rest are the pictures of the control positions.
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  //
    // 32-127: ASCII, with the house at 127.
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  //
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  //
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  //
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  //
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  //
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  //
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  //
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  //
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  //
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  //
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  //
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  //
    // 128-175: accented letters, currency, punctuation.
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 176-223: shades, box drawing, blocks.
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    // 224-255: Greek letters and mathematics, the square and the no-break space.
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

struct Utf8Glyph {
    char bytes[4] = {};
    uint8_t length = 0;
};

constexpr Utf8Glyph encodeUtf8(char32_t u) {
    Utf8Glyph g;
    if (u < 0x80) {
        g.bytes[0] = static_cast<char>(u);
        g.length = 1;
    } else if (u < 0x800) {
        g.bytes[0] = static_cast<char>(0xC0 | (u >> 6));
        g.bytes[1] = static_cast<char>(0x80 | (u & 0x3F));
        g.length = 2;
    } else {
        // Every glyph of the code page lies in the Basic Multilingual Plane.
        g.bytes[0] = static_cast<char>(0xE0 | (u >> 12));
        g.bytes[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        g.bytes[2] = static_cast<char>(0x80 | (u & 0x3F));
        g.length = 3;
    }
    return g;
}

constexpr std::array<Utf8Glyph, 256> Utf8Glyphs = [] {
    std::array<Utf8Glyph, 256> table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = encodeUtf8(Glyphs[i]);
    return table;
}();

using ReverseEntry = std::pair<char32_t, int>;

// Look-alikes that keyboards and input methods produce for glyphs of the code page.
constexpr std::array<ReverseEntry, 3> Aliases = {{
    {0x03B2, 225},  // Greek small beta for the sharp s
    {0x03BC, 230},  // Greek small mu for the micro sign
    {0x2126, 234},  // ohm sign for Greek capital omega
}};

// Sorted by code point; code 0 is left out so that a blank always maps to 32.
constexpr auto ReverseIndex = [] {
    std::array<ReverseEntry, 255 + Aliases.size()> index{};
    size_t n = 0;
    for (int c = 1; c < 256; ++c) index[n++] = {Glyphs[c], c};
    for (const auto& a : Aliases) index[n++] = a;
    std::sort(index.begin(), index.end());
    return index;
}();

// ASCII stand-ins, by range: the pictures of 0-31, 128-175 (letters without their accents),
// 176-223 (lines and blocks) and 224-255.
constexpr std::string_view AsciiLow = " oo****oooo**!**><|!PS-|^v><L-^v";
constexpr std::string_view AsciiLetters =
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--?"
    "?!<>";
constexpr std::string_view AsciiLines =
    "###|"
    "++++++"
    "|"
    "+++++++++"
    "-"
    "++++++++"
    "="
    "+++++++++++++"
    "#####";
constexpr std::string_view AsciiHigh = "aBGpSsutFOOd8fen=+><()/~o..vn2# ";
static_assert(AsciiLow.size() == 32 && AsciiLetters.size() == 48 && AsciiLines.size() == 48 &&
              AsciiHigh.size() == 32);

// The VT100 line-drawing set: single and double lines alike, blocks, and a few symbols.
struct AlternateEntry {
    char32_t glyph;
    char letter;
};
constexpr AlternateEntry Alternates[] = {
    {0x2500, 'q'}, {0x2550, 'q'}, {0x2502, 'x'}, {0x2551, 'x'}, {0x250C, 'l'}, {0x2554, 'l'},
    {0x2552, 'l'}, {0x2553, 'l'}, {0x2510, 'k'}, {0x2557, 'k'}, {0x2555, 'k'}, {0x2556, 'k'},
    {0x2514, 'm'}, {0x255A, 'm'}, {0x2558, 'm'}, {0x2559, 'm'}, {0x2518, 'j'}, {0x255D, 'j'},
    {0x255B, 'j'}, {0x255C, 'j'}, {0x251C, 't'}, {0x2560, 't'}, {0x255E, 't'}, {0x255F, 't'},
    {0x2524, 'u'}, {0x2563, 'u'}, {0x2561, 'u'}, {0x2562, 'u'}, {0x252C, 'w'}, {0x2566, 'w'},
    {0x2564, 'w'}, {0x2565, 'w'}, {0x2534, 'v'}, {0x2569, 'v'}, {0x2567, 'v'}, {0x2568, 'v'},
    {0x253C, 'n'}, {0x256C, 'n'}, {0x256A, 'n'}, {0x256B, 'n'}, {0x2591, 'h'}, {0x2592, 'a'},
    {0x2593, 'a'}, {0x2588, '0'}, {0x2584, '0'}, {0x258C, '0'}, {0x2590, '0'}, {0x2580, '0'},
    {0x25A0, '0'}, {0x00B0, 'f'}, {0x00B1, 'g'}, {0x2219, '~'}, {0x00B7, '~'}, {0x2264, 'y'},
    {0x2265, 'z'}, {0x03C0, '{'}, {0x00A3, '}'}, {0x2666, '`'}, {0x2191, '-'}, {0x2193, '.'},
    {0x2192, '+'}, {0x2190, ','},
};

}  // namespace

char cp437AlternateChar(uint8_t c) {
    for (const auto& a : Alternates)
        if (a.glyph == Glyphs[c]) return a.letter;
    return 0;
}

char cp437Ascii(uint8_t c) {
    if (c < 32) return AsciiLow[c];
    if (c < 127) return static_cast<char>(c);
    if (c == 127) return '^';
    if (c < 176) return AsciiLetters[c - 128];
    if (c < 224) return AsciiLines[c - 176];
    return AsciiHigh[c - 224];
}

GlyphSet narrowGlyphs(const std::function<std::string(char32_t)>& encode, std::string_view acsc,
                      std::string_view enable, std::string_view enter, std::string_view leave) {
    GlyphSet set;
    set.enable = enable;
    set.enter = enter;
    set.leave = leave;
    const bool haveAlternate = !enter.empty() && !leave.empty();
    for (int c = 0; c < 256; ++c) {
        const auto code = static_cast<uint8_t>(c);
        std::string& text = set.text[c];
        if (c >= 32 && c < 127) {
            text.assign(1, static_cast<char>(c));
            continue;
        }
        text = code == 0 ? std::string(" ") : encode(Glyphs[c]);
        if (!text.empty()) continue;
        // acsc lists pairs: the VT100 character, then what this terminal sends for it.
        const char letter = cp437AlternateChar(code);
        if (haveAlternate && letter != 0) {
            for (size_t i = 0; i + 1 < acsc.size(); i += 2) {
                if (acsc[i] == letter) {
                    text.assign(1, acsc[i + 1]);
                    set.alternate.set(c);
                    break;
                }
            }
        }
        if (text.empty()) text.assign(1, cp437Ascii(code));
    }
    return set;
}

char32_t cp437Glyph(uint8_t c) {
    return Glyphs[c];
}

std::string_view cp437Utf8(uint8_t c) {
    const Utf8Glyph& g = Utf8Glyphs[c];
    return std::string_view(g.bytes, g.length);
}

int cp437FromUnicode(char32_t u) {
    auto it = std::lower_bound(ReverseIndex.begin(), ReverseIndex.end(), ReverseEntry{u, 0});
    if (it == ReverseIndex.end() || it->first != u) return -1;
    return it->second;
}

}  // namespace rt
