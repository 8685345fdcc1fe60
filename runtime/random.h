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

double floorOf(double value);
// Nearest, halves to even; error 6 outside -32768..32767 (and for NaN).
int16_t toInteger(double value);

}  // namespace rt
