// The conversions' slow paths: values the draws never give.
#include "runtime/core/number.h"

#include <cmath>

#include "runtime/core/error.h"

namespace rt {

double floorOfSlow(double value) {
    return std::floor(value);
}

double roundHalfEven(double value) {
    const double low = std::floor(value);
    const double rest = value - low;
    if (rest < 0.5) return low;
    if (rest > 0.5) return low + 1.0;
    return std::fmod(low, 2.0) == 0.0 ? low : low + 1.0;
}

int16_t toIntegerSlow(double value) {
    const double whole = roundHalfEven(value);
    // The range is tested after rounding; NaN fails both comparisons.
    if (!(whole >= -32768.0 && whole <= 32767.0)) raiseError(Overflow);
    return static_cast<int16_t>(whole);
}

}  // namespace rt
