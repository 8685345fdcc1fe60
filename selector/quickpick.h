// The draw core of both programs: six distinct numbers from 1 to 54 into a table of marks,
// and the ascending text of a quick pick.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/random.h"
#include "runtime/text.h"

namespace selector {

// One flag per lottery number 1 to 54 (index 0 unused).
struct MarkTable {
    std::array<int16_t, 55> flag{};
};

// Six numbers in draw order.
using Pick = std::array<int16_t, 6>;

// Clears the marks, draws six distinct numbers with floor(r * 54 + 1), redrawing numbers
// already taken, sets their marks and returns them in draw order.
Pick drawSix(MarkTable& marks, rt::RandomSource& random);

// The numberText of each marked number in ascending order: " 1 9 13 22 38 54".
rt::Text pickTextOf(const MarkTable& marks);

}  // namespace selector
