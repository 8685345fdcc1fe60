// The locale's character set; iconv is opened and closed here, at start (the rule: charset.h).
#include "runtime/host/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <string_view>

namespace rt::host {

std::string localeCodeset() {
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = before != nullptr ? before : "C";
    std::string codeset = "ANSI_X3.4-1968";
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* name = nl_langinfo(CODESET);
        if (name != nullptr && *name != '\0') codeset = name;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return codeset;
}

bool isUtf8(const std::string& codeset) {
    std::string upper;
    for (char c : codeset)
        if (c != '-' && c != '_') upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return upper == "UTF8";
}

namespace {

// One conversion through an open iconv descriptor; empty when the set cannot take it.
std::string convert(iconv_t cd, std::string_view in) {
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string inBytes(in);
    char out[16];
    char* inPtr = inBytes.data();
    size_t inLeft = inBytes.size();
    char* outPtr = out;
    size_t outLeft = sizeof out;
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
        return {};
    // A stateful set may need its shift state closed.
    if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return {};
    return std::string(out, static_cast<size_t>(outPtr - out));
}

std::string utf32(char32_t u) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    return bytes;
}

}  // namespace

NarrowCharset narrowCharset(const std::string& codeset, const TerminalDescription& terminal) {
    NarrowCharset set;
    iconv_t to = iconv_open(codeset.c_str(), "UTF-32LE");
    iconv_t from = iconv_open("UTF-32LE", codeset.c_str());
    set.glyphs = narrowGlyphs(
        [&](char32_t u) {
            std::string bytes = convert(to, utf32(u));
            // Only a single printable byte: a set's own control codes would act.
            if (bytes.size() != 1 || static_cast<uint8_t>(bytes[0]) < 0xA0) return std::string();
            return bytes;
        },
        terminal.alternateChars, terminal.alternateEnable, terminal.alternateEnter,
        terminal.alternateLeave);
    for (int b = 0xA0; b < 0x100; ++b) {
        const std::string u = convert(from, std::string(1, static_cast<char>(b)));
        if (u.size() != 4) continue;
        char32_t code = 0;
        for (int i = 3; i >= 0; --i) code = (code << 8) | static_cast<uint8_t>(u[i]);
        set.high[b - 0x80] = code;
    }
    if (to != reinterpret_cast<iconv_t>(-1)) iconv_close(to);
    if (from != reinterpret_cast<iconv_t>(-1)) iconv_close(from);
    return set;
}

}  // namespace rt::host
