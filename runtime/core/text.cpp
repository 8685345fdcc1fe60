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
        // Held just above limit, so any number of digits cannot overflow.
        value = value > (limit - digit) / 10 ? limit + 1 : value * 10 + digit;
    }
    return value;
}

}  // namespace rt
