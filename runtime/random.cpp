// The seeding of the random source from a double's bit pattern, and the floor and
// round-half-to-even conversions every drawn number passes through.
#include "runtime/random.h"

#include <bit>
#include <cmath>

#include "runtime/error.h"

namespace rt {

void RandomSource::reseed(double value) {
    uint64_t bits = std::bit_cast<uint64_t>(value);
    uint32_t w2 = static_cast<uint32_t>(bits >> 32) & 0xFFFFu;
    uint32_t w3 = static_cast<uint32_t>(bits >> 48) & 0xFFFFu;
    // Only bits 8 to 23 are replaced; the low byte carries over from earlier draws.
    state_ = (state_ & 0xFFu) | ((w2 ^ w3) << 8);
}

double floorOfSlow(double value) {
    return std::floor(value);
}

int16_t toIntegerSlow(double value) {
    // Explicit halves-to-even, independent of the floating-point rounding mode.
    double whole = std::floor(value);
    double rest = value - whole;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    // The range is tested after rounding; NaN fails both comparisons.
    if (!(whole >= -32768.0 && whole <= 32767.0)) raiseError(Overflow);
    return static_cast<int16_t>(whole);
}

}  // namespace rt
