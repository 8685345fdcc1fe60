// The locale's character set: its name, and the glyphs and typed bytes of a set that is not
// UTF-8, through iconv.
//
// The one rule: the locale is asked once, at start, and left as it was; nothing here writes to
// the terminal.
#pragma once

#include <array>
#include <string>

#include "runtime/host/terminfo.h"
#include "runtime/term/cp437.h"

namespace rt::host {

// The character set of the environment's LC_CTYPE (nl_langinfo(CODESET): "UTF-8",
// "ANSI_X3.4-1968" under LANG=C, "ISO-8859-1"...).
std::string localeCodeset();
bool isUtf8(const std::string& codeset);

struct NarrowCharset {
    GlyphSet glyphs;                   // what the screen's codes are sent as
    std::array<char32_t, 128> high{};  // what the bytes 128-255 typed mean (0: nothing)
};

// The glyphs and typed bytes of a single-byte set, with the terminal's alternate character set
// (acsc, smacs, rmacs, enacs) for the lines and blocks the set lacks.
NarrowCharset narrowCharset(const std::string& codeset, const TerminalDescription& terminal);

}  // namespace rt::host
