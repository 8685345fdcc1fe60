// The two conversions every lottery number goes through: the greatest whole number not above
// a value, and the nearest 16-bit integer.
#pragma once

#include <cstdint>

namespace rt {

// The nearest whole number, halves to the even one, whatever the floating-point environment's
// rounding mode: the one rounding of the runtime (conversions, input, tone lengths). NaN and
// the infinities give NaN.
double roundHalfEven(double value);

double floorOfSlow(double value);
int16_t toIntegerSlow(double value);

// Greatest whole number not above the value. Inline: every lottery number passes through it.
inline double floorOf(double value) {
    if (value > -4.5e15 && value < 4.5e15) {
        double t = static_cast<double>(static_cast<int64_t>(value));
        return t > value ? t - 1.0 : t;
    }
    return floorOfSlow(value);
}

// Nearest, halves to even; error 6 outside -32768..32767 (and for NaN).
inline int16_t toInteger(double value) {
    // Whole numbers in range, as the draws give, need no rounding.
    if (value >= -32768.0 && value <= 32767.0) {
        auto i = static_cast<int16_t>(value);
        if (static_cast<double>(i) == value) return i;
    }
    return toIntegerSlow(value);
}

}  // namespace rt
