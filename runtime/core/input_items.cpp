// The item parsers of the input statement: integer items (decimal with the number rules,
// &H and &O radix forms, type suffixes) and text items (quoted or up to the comma), and the
// whole-line fit. Pure.
#include "runtime/core/input_items.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/core/error.h"
#include "runtime/core/number.h"

namespace rt {

namespace {

struct ItemError {
    int number;
};

bool isBlankTabLf(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
bool isNumberSpace(char c) {
    return isBlankTabLf(c) || c == '\r';
}
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class ItemScanner {
public:
    explicit ItemScanner(std::string_view line) : line_(line) {}

    bool atEnd() const { return pos_ >= line_.size(); }
    char peek() const { return atEnd() ? '\0' : line_[pos_]; }
    void skipBlankTabLf() {
        while (!atEnd() && isBlankTabLf(line_[pos_])) ++pos_;
    }
    // Consumes the comma between items; false when something else (or nothing) stands there.
    bool takeComma() {
        skipBlankTabLf();
        if (peek() != ',') return false;
        ++pos_;
        return true;
    }

    int16_t integerItem() {
        skipBlankTabLf();
        if (peek() == '&') return radixNumber();
        return decimalNumber();
    }

    Text stringItem() {
        skipBlankTabLf();
        if (peek() == '"') {
            ++pos_;
            size_t close = line_.find('"', pos_);
            if (close == std::string_view::npos) close = line_.size();
            Text item(line_.substr(pos_, close - pos_));
            pos_ = std::min(close + 1, line_.size());
            return item;
        }
        size_t comma = line_.find(',', pos_);
        if (comma == std::string_view::npos) comma = line_.size();
        std::string_view item = line_.substr(pos_, comma - pos_);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        pos_ = comma;
        return Text(item);
    }

private:
    // Inside a decimal number every blank, tab, line feed and carriage return is skipped.
    char peekInNumber() {
        while (!atEnd() && isNumberSpace(line_[pos_])) ++pos_;
        return upper(peek());
    }

    // &H hexadecimal, &O or a bare & octal. Blanks end the number here.
    int16_t radixNumber() {
        ++pos_;
        unsigned base = 8;
        char letter = upper(peek());
        if (letter == 'H')
            base = 16, ++pos_;
        else if (letter == 'O')
            ++pos_;
        uint32_t value = 0;
        for (;;) {
            char c = upper(peek());
            unsigned digit;
            if (isDigit(c))
                digit = static_cast<unsigned>(c - '0');
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                break;
            if (digit >= base) break;
            value = value * base + digit;
            if (value > 0xFFFF) throw ItemError{Overflow};
            ++pos_;
        }
        // The unsigned pattern is taken as the 16-bit value: &HFFFF is -1.
        auto result = static_cast<int16_t>(static_cast<uint16_t>(value));
        char suffix = peek();
        if (suffix == '%' || suffix == '&' || suffix == '!' || suffix == '#') ++pos_;
        return result;
    }

    int16_t decimalNumber() {
        std::string digits;  // what strtod reads: sign, mantissa, exponent
        bool mantissaDigits = false;
        bool written_whole = true;  // no decimal point and no exponent
        char c = peekInNumber();
        if (c == '+' || c == '-') {
            digits += c;
            ++pos_;
            c = peekInNumber();
        }
        while (isDigit(c)) {
            digits += c, mantissaDigits = true, ++pos_;
            c = peekInNumber();
        }
        if (c == '.') {
            written_whole = false;
            digits += c, ++pos_;
            c = peekInNumber();
            while (isDigit(c)) {
                digits += c, mantissaDigits = true, ++pos_;
                c = peekInNumber();
            }
        }
        if (c == 'E' || c == 'D') {
            written_whole = false;
            ++pos_;
            std::string exponent = "e";
            c = peekInNumber();
            if (c == '+' || c == '-') {
                exponent += c, ++pos_;
                c = peekInNumber();
            }
            bool exponentDigits = false;
            while (isDigit(c)) {
                exponent += c, exponentDigits = true, ++pos_;
                c = peekInNumber();
            }
            if (exponentDigits) digits += exponent;
        }

        // A number without digits is 0 (an empty line, a lone sign or point, even E5).
        double value = mantissaDigits ? std::strtod(digits.c_str(), nullptr) : 0.0;
        if (std::isinf(value)) throw ItemError{Overflow};

        if (c == '%') {
            ++pos_;
            if (value != std::trunc(value) || value < -32768.0 || value > 32767.0)
                throw ItemError{TypeMismatch};
        } else if (c == '&') {
            ++pos_;
            if (value != std::trunc(value)) throw ItemError{TypeMismatch};
        } else if (c == '!' || c == '#') {
            ++pos_;
        }

        if (written_whole && value >= -32768.0 && value <= 32767.0)
            return static_cast<int16_t>(value);
        // Halves go to the even neighbour, as every conversion does. Everything outside the
        // 16-bit range is Overflow, including magnitudes of 2^31 and more that still fit a
        // double: that band is refused like its neighbours rather than mimicking the 32-bit FPU
        // conversion.
        const double rounded = roundHalfEven(value);
        if (!(rounded >= -32768.0 && rounded <= 32767.0)) throw ItemError{Overflow};
        return static_cast<int16_t>(rounded);
    }

    std::string_view line_;
    size_t pos_ = 0;
};

}  // namespace

int parseInputLine(std::string_view line, const std::vector<TargetType>& targets,
                   std::vector<InputValue>& values) {
    // Values are held here until the whole line fits; a refused line stores nothing.
    std::vector<InputValue> holding(targets.size());
    ItemScanner scan(line);
    try {
        for (size_t i = 0; i < targets.size(); ++i) {
            if (targets[i] == TargetType::Integer)
                holding[i].integer = scan.integerItem();
            else
                holding[i].text = scan.stringItem();
            if (i + 1 < targets.size()) {
                if (!scan.takeComma()) return RedoFromStart;
            } else {
                scan.skipBlankTabLf();
                if (!scan.atEnd()) return RedoFromStart;
            }
        }
    } catch (const ItemError& e) {
        return e.number;
    }
    values = std::move(holding);
    return 0;
}

}  // namespace rt
