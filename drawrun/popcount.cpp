/*
 * Asks the CPU about POPCNT once, and only where the build doesn't require it.
 */
#include "drawrun/popcount.h"

namespace simulation {

bool cpuHasPopcount() {
#if defined(__x86_64__) && !defined(__POPCNT__)
    static const bool has = __builtin_cpu_supports("popcnt");
    return has;
#else
    return true;
#endif
}

}  // namespace simulation
