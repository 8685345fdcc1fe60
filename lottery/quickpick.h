// The draw core of both programs: six distinct numbers from 1 to 54 into a table of marks,
// and the ascending text of a quick pick.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/core/number.h"
#include "runtime/core/random.h"
#include "runtime/core/text.h"

namespace selector {

// The lottery's numbers run from 1 to this.
inline constexpr int HighestNumber = 54;

// One flag per lottery number 1 to HighestNumber (index 0 unused).
struct MarkTable {
    std::array<int16_t, HighestNumber + 1> flag{};
};

// The MarkTable as the fast core keeps it: bit n set when number n is marked.
using MarkMask = uint64_t;

// Six numbers in draw order.
using Pick = std::array<int16_t, 6>;

// Clears the marks, draws six distinct numbers with floor(r * HighestNumber + 1), redrawing numbers
// already taken, sets their marks and returns them in draw order.
Pick drawSix(MarkTable& marks, rt::RandomSource& random);

// The number floor(v / 2^24 * HighestNumber + 1) of a 24-bit value v, in integers:
// v * HighestNumber < 2^30.
inline int lotteryNumberOf(uint32_t value) {
    return static_cast<int>((value * static_cast<uint32_t>(HighestNumber)) >> 24) + 1;
}

// drawSix on a mask: the same values taken, the same numbers in the same order, and no table
// to clear. The random source is best a local copy, so its state stays in registers; any
// source of the same values will do (the draw engine's workers take theirs in batches).
template <class Source = rt::RandomSource>
inline MarkMask drawSixMask(Pick& pick, Source& random) {
    // Six values are always taken, and three draws in four need no more: six distinct numbers.
    uint32_t six[6];
    random.nextSix(six);
    MarkMask marks = 0, repeated = 0;
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i) {
        int n = lotteryNumberOf(six[i]);
        MarkMask bit = MarkMask{1} << n;
        repeated |= marks & bit;
        marks |= bit;
        pick[i] = static_cast<int16_t>(n);
    }
    if (repeated == 0) [[likely]]
        return marks;
    // A number came twice: the six again in order, each repeat redrawn from the values after.
    marks = 0;
    int k = 0;
    auto take = [&](uint32_t value) {
        int n = lotteryNumberOf(value);
        MarkMask bit = MarkMask{1} << n;
        pick[k] = static_cast<int16_t>(n);
        k += (marks & bit) == 0;
        marks |= bit;
    };
    for (uint32_t v : six) take(v);
    while (k < 6) take(random.nextValue());
    return marks;
}

inline MarkMask maskOf(const Pick& pick) {
    MarkMask m = 0;
    for (int16_t n : pick) m |= MarkMask{1} << n;
    return m;
}

// The numberText of each marked number in ascending order: " 1 9 13 22 38 54".
rt::Text pickTextOf(const MarkTable& marks);

}  // namespace selector
