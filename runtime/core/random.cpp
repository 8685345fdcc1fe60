// The seeding of the random source from a double's bit pattern, and its jumps.
#include "runtime/core/random.h"

#include <bit>
#include <cmath>

namespace rt {

namespace {

// splitmix64's finaliser: a bijection, so every 24-bit state seeds its own long-period state.
uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

void RandomSource::reseed(double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    uint32_t w2 = static_cast<uint32_t>(bits >> 32) & 0xFFFFu;
    uint32_t w3 = static_cast<uint32_t>(bits >> 48) & 0xFFFFu;
    // Only bits 8 to 23 are replaced; the low byte carries over from earlier draws.
    setState((state() & 0xFFu) | ((w2 ^ w3) << 8));
}

void RandomSource::setState(uint32_t s) {
    x_ = s & Mask;
    count_ = 0;
    pcg_ = mix64(0x5DEECE66Dull ^ (uint64_t{x_} << 20) ^ x_);
}

uint32_t RandomSource::state() const {
    if (count_ <= ShortPeriod) return x_;
    return static_cast<uint32_t>(affineJump(x_, Multiplier, Increment, count_ - ShortPeriod)) &
           Mask;
}

void RandomSource::discard(uint64_t n) {
    if (count_ < ShortPeriod) {
        uint64_t shortSteps = n < ShortPeriod - count_ ? n : ShortPeriod - count_;
        x_ = static_cast<uint32_t>(affineJump(x_, Multiplier, Increment, shortSteps)) & Mask;
        count_ += shortSteps;
        n -= shortSteps;
    }
    if (n == 0) return;
    pcg_ = affineJump(pcg_, PcgMultiplier, PcgIncrement, n);
    count_ += n;
}

}  // namespace rt
