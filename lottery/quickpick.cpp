#include "lottery/quickpick.h"

#include "runtime/core/print.h"

namespace selector {

Pick drawSix(MarkTable& marks, rt::RandomSource& random) {
    marks.flag.fill(0);
    Pick pick{};
    for (int k = 0; k < 6;) {
        // r is a multiple of 2^-24, so r * HighestNumber + 1 is exact in double precision.
        double r = random.nextSingle();
        int16_t n = rt::toInteger(rt::floorOf(r * HighestNumber + 1.0));
        if (marks.flag[n]) continue;
        marks.flag[n] = 1;
        pick[k++] = n;
    }
    return pick;
}

rt::Text pickTextOf(const MarkTable& marks) {
    rt::Text text;
    for (int n = 1; n <= HighestNumber; ++n)
        if (marks.flag[n]) rt::append(text, rt::numberText(n));
    return text;
}

}  // namespace selector
