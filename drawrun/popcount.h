// Counting the numbers a pick shares with a draw: the popcount of the two masks ANDed.
// Baseline x86-64 has no POPCNT instruction, so the loops that score are instantiated for two
// counters and one is chosen once at start (run-time dispatch): the instruction itself, through
// inline assembly (which a baseline build assembles, and a CPU with POPCNT runs), or the
// bit-slicing fallback.
#pragma once

#include <bit>
#include <cstdint>

namespace simulation {

struct PortablePopcount {
    static int count(uint64_t x) {
        x = x - ((x >> 1) & 0x5555555555555555ull);
        x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
        x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
        return static_cast<int>((x * 0x0101010101010101ull) >> 56);
    }
};

struct HardwarePopcount {
    static int count(uint64_t x) {
#if defined(__x86_64__) && !defined(__POPCNT__)
        uint64_t r;
        asm("popcntq %1, %0" : "=r"(r) : "rm"(x) : "cc");
        return static_cast<int>(r);
#else
        return std::popcount(x);
#endif
    }
};

// Whether the CPU runs POPCNT (always true where the build already requires it).
bool cpuHasPopcount();

// Calls f with the faster counter this CPU has.
template <class F>
decltype(auto) withPopcount(F&& f) {
    if (cpuHasPopcount()) return f(HardwarePopcount{});
    return f(PortablePopcount{});
}

}  // namespace simulation
