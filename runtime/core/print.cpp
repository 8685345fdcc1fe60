// Print statements: the number item text, the fit rule, print zones, tab and the end of a
// statement, on whichever channel is current. Nothing here allocates on the item paths.
#include "runtime/core/print.h"

namespace rt {

namespace {

constexpr int ZoneWidth = 14;

// Sign position and digits into buf; returns the length (at most 20 for 64-bit values).
int signAndDigits(int64_t value, char* buf) {
    // The magnitude as unsigned, so the most negative value renders too.
    uint64_t magnitude =
        value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    char digits[20];
    int n = 0;
    // Draw numbers pass through here once a draw: 32-bit division is the cheaper one.
    while (magnitude > UINT32_MAX) {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    }
    auto small = static_cast<uint32_t>(magnitude);
    do {
        digits[n++] = static_cast<char>('0' + small % 10);
        small /= 10;
    } while (small != 0);
    int len = 0;
    buf[len++] = value < 0 ? '-' : ' ';
    while (n > 0) buf[len++] = digits[--n];
    return len;
}

// Whether an item of length len can start at the channel's column without a line end.
bool fits(const PrintChannel& ch, int len) {
    int w = ch.width();
    int c = ch.column();
    return len < 256 && c <= w && w - c >= len;
}

}  // namespace

Text numberText(int64_t value) {
    char buf[22];
    return Text(buf, static_cast<size_t>(signAndDigits(value, buf)));
}

int numberItem(int64_t value, char* buf) {
    int len = signAndDigits(value, buf);
    buf[len++] = ' ';
    return len;
}

void PrintFormatter::printString(std::string_view text, PrintSep sep) {
    item(text, sep);
}

void PrintFormatter::printInteger(int16_t value, PrintSep sep) {
    char buf[22];
    item(std::string_view(buf, static_cast<size_t>(numberItem(value, buf))), sep);
}

void PrintFormatter::printLong(int64_t value, PrintSep sep) {
    char buf[22];
    item(std::string_view(buf, static_cast<size_t>(numberItem(value, buf))), sep);
}

void PrintFormatter::item(std::string_view text, PrintSep sep) {
    PrintChannel& ch = *current_;
    // The empty item always fits, even on a full line, and sends nothing.
    if (!text.empty()) {
        if (!fits(ch, static_cast<int>(text.size())) && ch.column() != 0) ch.lineEnd();
        ch.putText(text);
    }
    switch (sep) {
        case Semicolon:
            break;
        case LineEnd:
            ch.lineEnd();
            break;
        case Comma: {
            int s = ZoneWidth - ch.column() % ZoneWidth;
            // Only move to the next zone when a whole zone still fits behind it.
            if (fits(ch, s + ZoneWidth)) {
                ch.putBlanks(s);
            } else if (ch.column() != 0) {
                ch.lineEnd();
            }
            break;
        }
    }
    ch.flush();
    if (sep == LineEnd) endStatement();
}

void PrintFormatter::tab(int n) {
    PrintChannel& ch = *current_;
    // Every position below 1 is position 1 (so -32768 does not wrap round to 32767).
    int target = n < 1 ? 0 : static_cast<int16_t>(static_cast<uint16_t>(n - 1));
    target %= ch.width();
    int c = ch.column();
    if (target < c) {
        ch.lineEnd();
        c = 0;
    }
    if (target > c) ch.putBlanks(target - c);
    ch.flush();
}

}  // namespace rt
