// Print statements: items (texts, 16-bit and 64-bit numbers) with their separators, print
// zones, the fit rule and tab, rendered on whichever PrintChannel is current.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/core/text.h"

namespace rt {

enum class PrintSep { Semicolon, Comma, LineEnd };
using enum PrintSep;

// An output with a 0-based column and a width. Knows nothing of the statement rules.
class PrintChannel {
public:
    virtual ~PrintChannel() = default;
    virtual int column() const = 0;
    virtual int width() const = 0;
    virtual void lineEnd() = 0;
    virtual void putChar(uint8_t c) = 0;
    virtual void putText(std::string_view text) {
        for (char c : text) putChar(static_cast<uint8_t>(c));
    }
    virtual void putBlanks(int n) {
        for (int i = 0; i < n; ++i) putChar(' ');
    }
    // Called after every item and every tab: a channel that collects bytes hands them on here.
    virtual void flush() {}
};

// Sign position and digits: " 5", "-12".
Text numberText(int64_t value);
// Writes the number item (sign position, digits, trailing blank) into buf; returns its length.
// buf must hold 22 bytes.
int numberItem(int64_t value, char* buf);

// The statement state: the screen channel, and the channel current until the statement ends.
class PrintFormatter {
public:
    explicit PrintFormatter(PrintChannel& screen) : screen_(&screen), current_(&screen) {}

    // Directs the rest of the current statement to another channel (the printer).
    void use(PrintChannel& channel) { current_ = &channel; }
    PrintChannel& current() { return *current_; }

    void printString(std::string_view text, PrintSep sep);
    void printInteger(int16_t value, PrintSep sep);
    void printLong(int64_t value, PrintSep sep);
    void tab(int n);
    void endStatement() { current_ = screen_; }

private:
    void item(std::string_view text, PrintSep sep);
    PrintChannel* screen_;
    PrintChannel* current_;
};

}  // namespace rt
