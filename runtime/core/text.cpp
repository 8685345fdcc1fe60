// Text values: one-character texts and appending within the 32767-character limit.
#include "runtime/core/text.h"

#include "runtime/core/error.h"

namespace rt {

Text charText(int code) {
    if (code < 0 || code > 255) raiseError(IllegalFunctionCall);
    return Text(1, static_cast<char>(code));
}

void append(Text& a, std::string_view b) {
    if (a.size() + b.size() > MaxTextLength) raiseError(IllegalFunctionCall);
    a.append(b);
}

std::optional<long long> parseWholeNumber(std::string_view text, long long limit) {
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Held just above limit, so any number of digits cannot overflow (a digit above the
        // limit itself too: the division would round its negative quotient up to 0).
        value = digit > limit || value > (limit - digit) / 10 ? limit + 1 : value * 10 + digit;
    }
    return value;
}

std::string controlsShown(std::string_view text) {
    const auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = at(i);
        // A whole UTF-8 sequence is kept, but for U+0080 to U+009F, which a terminal in UTF-8
        // may take as C1 controls.
        const size_t length = b >= 0xf0 && b <= 0xf4 ? 4 : b >= 0xe0 ? 3 : b >= 0xc2 ? 2 : 1;
        bool sequence = length > 1 && b <= 0xf4 && i + length <= text.size();
        for (size_t k = 1; sequence && k < length; ++k)
            sequence = at(i + k) >= 0x80 && at(i + k) <= 0xbf;
        if (sequence) {
            if (b == 0xc2 && at(i + 1) <= 0x9f)
                shown += '?';
            else
                shown.append(text.substr(i, length));
            i += length;
            continue;
        }
        // A byte alone: C0, DEL and the 8-bit C1 controls.
        shown += b < 0x20 || b == 0x7f || (b >= 0x80 && b <= 0x9f) ? '?' : static_cast<char>(b);
        ++i;
    }
    return shown;
}

}  // namespace rt
