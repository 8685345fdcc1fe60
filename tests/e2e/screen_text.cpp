// The screen read back: code page 437 as the console shows it, the texts of rows and cells,
// and the comparison with an expected layout.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/e2e/harness_detail.h"
#include "tests/e2e/pty_harness.h"

namespace e2e {

using namespace detail;

namespace {

// Code page 437 as the console shows it: control codes as their glyphs too.
constexpr char32_t kCp437[256] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// One character per cell, so that the colour strings in dump line up with the columns of the text.
// The digit is picked by index without an upper check, so colour must not exceed 15.
std::string hexDigit(int colour) {
    if (colour == -1) return ".";
    if (colour < 0) return "?";
    return std::string(1, "0123456789ABCDEF"[colour]);
}

}  // namespace

// An unsigned char cannot exceed 255, so every argument has an entry in the 256-entry table.
char32_t cp437ToUnicode(unsigned char code) {
    return kCp437[code];
}

int unicodeToCp437(char32_t ch) {
    // Built once, on the first call, by inverting kCp437; later calls only look glyphs up.
    static const std::map<char32_t, int> reverse = [] {
        std::map<char32_t, int> m;
        for (int i = 255; i >= 0; --i) m[kCp437[i]] = i;  // the blank maps to 32, not 0
        // Codes 0 and 32 share the blank glyph, and the downward loop writes 0 last. Without this
        // line a blank cell would read as 0, and the tests against ' ' in rowBlank and
        // compareScreen would fail for it.
        m[U' '] = 32;
        return m;
    }();
    // A cell holding no character counts as a blank; the table has no entry for 0, so the lookup
    // would give -1.
    if (ch == 0) return 32;
    auto it = reverse.find(ch);
    return it == reverse.end() ? -1 : it->second;
}

// The first byte carries the length mark and the top bits, each further byte six more bits. U+2588
// takes the three-byte branch: 0xE0 | 2, 0x80 | 0x16, 0x80 | 0x08, which is E2 96 88.
std::string utf8Encode(char32_t ch) {
    std::string s;
    uint32_t c = ch;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

// One byte per column, so index i in the result is column col + i. The result is shorter than
// length when the row ends first: text(1, 76, 10) gives the 5 characters of columns 76 to 80. Row
// and col must be at least 1, as cell does not check them.
std::string Screen::text(int row, int col, int length) const {
    std::string s;
    for (int c = col; c < col + length && c <= kCols; ++c) {
        int code = cp437(row, c);
        // A glyph outside the code page looks the same here as a real question mark; cp437 tells
        // them apart with -1.
        s += code < 0 ? '?' : char(code);
    }
    return s;
}

// Looks at characters only: a row of blanks on a coloured background is blank. The no-break space
// is not, since it reads as 255.
bool Screen::rowBlank(int row) const {
    for (int c = 1; c <= kCols; ++c) {
        if (cp437(row, c) != ' ') return false;
    }
    return true;
}

// Each row is searched by itself, so a text that wraps onto the next row is not found. The needle
// is in code page 437 bytes, and an empty one matches at from.
int Screen::findRow(std::string_view needle, int from) const {
    for (int r = from; r <= kRows; ++r) {
        if (rowText(r).find(needle) != std::string::npos) return r;
    }
    return 0;
}

// Builds the whole 80-column row and compares it in one go: a 25-character text at column 25
// becomes 24 blanks, the text and 31 blanks. The resize also cuts a text that would run past
// column 80. col must be at least 1, or the blank count wraps round to a huge size.
bool Screen::rowIs(int row, int col, std::string_view text) const {
    std::string expected = std::string(size_t(col - 1), ' ') + std::string(text);
    expected.resize(kCols, ' ');
    return rowText(row) == expected;
}

std::string Screen::dump() const {
    std::ostringstream out;
    out << "screen (cursor row " << cursorRow << " col " << cursorCol
        << (cursorVisible ? ", shown" : ", hidden") << "):\n";
    out << "    " << std::string(kCols, '-') << "\n";
    for (int r = 1; r <= kRows; ++r) {
        out << (r < 10 ? " " : "") << r << " |";
        // Written as UTF-8 rather than through text, so that a glyph outside code page 437 shows
        // as itself and not as '?'.
        for (int c = 1; c <= kCols; ++c) out << utf8(r, c);
        out << "|\n";
    }
    out << "colours of the rows with text (fg / bg, hex; '.' terminal default):\n";
    for (int r = 1; r <= kRows; ++r) {
        if (rowBlank(r)) continue;
        std::string fgs, bgs;
        for (int c = 1; c <= kCols; ++c) {
            fgs += hexDigit(fg(r, c));
            bgs += hexDigit(bg(r, c));
        }
        // The number, blank and letter take four characters, like the prefix of the text rows
        // above, so a colour digit stands at the same offset as its cell.
        out << (r < 10 ? " " : "") << r << " f" << fgs << "\n";
        out << (r < 10 ? " " : "") << r << " b" << bgs << "\n";
    }
    return out.str();
}

std::string compareScreen(const Screen& screen, const std::vector<Placed>& expected,
                          bool othersBlank) {
    // Cells covered by an expected text, blanks in it included; the othersBlank pass skips them.
    // The index is zero-based: row 2, column 1 is 80.
    std::array<bool, kRows * kCols> placed{};
    std::ostringstream diff;
    int differences = 0;
    // Counts every difference but writes out only the first 12, so a wholly wrong screen still
    // gives a readable message. One cell can add up to three: character, foreground and
    // background.
    auto note = [&](const std::string& what) {
        if (differences++ < 12) diff << what << "\n";
    };
    // Overlapping entries are each checked in full, so one can give a whole stretch of text and
    // another the colours of a part of it, as menuLayout does with the clock.
    for (const auto& p : expected) {
        for (size_t i = 0; i < p.text.size(); ++i) {
            int col = p.col + int(i);
            // The part of a text beyond column 80 is not checked; going on would index into the
            // next row's cells.
            if (col > kCols) break;
            placed[size_t((p.row - 1) * kCols + col - 1)] = true;
            // Where char is signed, byte 0xDB would become -37 and never equal the 219 that cp437
            // returns.
            int want = static_cast<unsigned char>(p.text[i]);
            int got = screen.cp437(p.row, col);
            std::ostringstream where;
            where << "row " << p.row << " col " << col << ": ";
            if (got != want) {
                note(where.str() + "char " + std::to_string(got) + " ('" + screen.utf8(p.row, col) +
                     "'), expected " + std::to_string(want) + " ('" + std::string(1, p.text[i]) +
                     "') of \"" + p.text + "\"");
            }
            // A cell in the terminal's default colour holds -1, so it does not pass for an
            // expected 7, even if it would look alike.
            if (p.fg >= 0 && screen.fg(p.row, col) != p.fg) {
                note(where.str() + "foreground " + std::to_string(screen.fg(p.row, col)) +
                     ", expected " + std::to_string(p.fg) + " in \"" + p.text + "\"");
            }
            if (p.bg >= 0 && screen.bg(p.row, col) != p.bg) {
                note(where.str() + "background " + std::to_string(screen.bg(p.row, col)) +
                     ", expected " + std::to_string(p.bg) + " in \"" + p.text + "\"");
            }
        }
    }
    // Only characters are checked here; the colours of the remaining blanks do not matter.
    if (othersBlank) {
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) {
                if (placed[size_t((r - 1) * kCols + c - 1)]) continue;
                if (screen.cp437(r, c) != ' ') {
                    note("row " + std::to_string(r) + " col " + std::to_string(c) + ": '" +
                         screen.utf8(r, c) + "' where a blank was expected");
                }
            }
        }
    }
    // With 15 differences the text ends in "... 3 more". With none, nothing was written and the
    // result is empty, which callers take as a match.
    if (differences > 12) diff << "... " << differences - 12 << " more\n";
    return diff.str();
}

}  // namespace e2e
