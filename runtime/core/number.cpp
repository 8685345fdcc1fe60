// The conversions' slow paths: values the draws never give.
#include "runtime/core/number.h"

#include <cmath>

#include "runtime/core/error.h"

namespace rt {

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
