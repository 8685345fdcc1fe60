// The seeded random source: a 24-bit linear congruential generator, and the two conversions
// every lottery number goes through.
#pragma once

#include <cstdint>

namespace rt {

class RandomSource {
public:
    static constexpr uint32_t InitialState = 327680;

    void reseed(double value);
    float nextSingle() {
        state_ = (state_ * 16598013u + 12820163u) & 0xFFFFFFu;
        return static_cast<float>(state_) * (1.0f / 16777216.0f);
    }
    uint32_t state() const { return state_; }
    void setState(uint32_t s) { state_ = s & 0xFFFFFFu; }

private:
    uint32_t state_ = InitialState;
};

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
