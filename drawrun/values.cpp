#include "drawrun/values.h"

namespace simulation {

namespace {

using rt::RandomSource;

struct Affine {
    uint64_t mult, inc;
};

// k steps of x -> x * mult + inc as one map.
constexpr Affine steps(uint64_t mult, uint64_t inc, int k) {
    Affine a{1, 0};
    for (int i = 0; i < k; ++i) a = {a.mult * mult, a.inc * mult + inc};
    return a;
}

#if defined(__x86_64__)
// Vectors of lanes, in the compiler's own vector types: with the target below it emits the
// AVX-512 multiplies, shifts and rotates for them.
using U32x16 = uint32_t __attribute__((vector_size(64)));
using U64x8 = uint64_t __attribute__((vector_size(64)));
using U32x8 = uint32_t __attribute__((vector_size(32)));

// The 24-bit generator, sixteen values a step: lane i holds the value i + 1 after x.
__attribute__((target("avx512f"))) void shortValuesWide(uint32_t x, uint32_t* out, size_t n) {
    constexpr Affine sixteen = steps(RandomSource::Multiplier, RandomSource::Increment, 16);
    U32x16 v;
    for (int i = 0; i < 16; ++i) {
        x = (x * RandomSource::Multiplier + RandomSource::Increment) & RandomSource::Mask;
        v[i] = x;
    }
    const auto mult = static_cast<uint32_t>(sixteen.mult);
    const auto inc = static_cast<uint32_t>(sixteen.inc);
    for (size_t i = 0; i < n; i += 16) {
        std::memcpy(out + i, &v, sizeof v);
        v = (v * mult + inc) & RandomSource::Mask;
    }
}

// The long-period generator, eight values a step: lane i holds the state i steps after s,
// whose output is the value; PCG32's output (xorshift, random rotation), its top 24 bits.
__attribute__((target("avx512f,avx512dq,avx512vl"))) void longValuesWide(uint64_t s, uint32_t* out,
                                                                         size_t n) {
    constexpr Affine eight = steps(RandomSource::PcgMultiplier, RandomSource::PcgIncrement, 8);
    U64x8 v;
    for (int i = 0; i < 8; ++i) {
        v[i] = s;
        s = s * RandomSource::PcgMultiplier + RandomSource::PcgIncrement;
    }
    for (size_t i = 0; i < n; i += 8) {
        const U32x8 x = __builtin_convertvector(((v >> 18) ^ v) >> 27, U32x8);
        const U32x8 rot = __builtin_convertvector(v >> 59, U32x8);
        const U32x8 value = ((x >> rot) | (x << ((32 - rot) & 31))) >> 8;
        std::memcpy(out + i, &value, sizeof value);
        v = v * eight.mult + eight.inc;
    }
}
#endif

}  // namespace

bool cpuHasWideValues() {
#if defined(__x86_64__)
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512dq") &&
                            __builtin_cpu_supports("avx512vl");
    return has;
#else
    return false;
#endif
}

void fillValues(RandomSource& r, uint32_t* out, size_t n, bool wide) {
#if defined(__x86_64__)
    if (wide) {
        const uint64_t taken = r.valuesTaken();
        if (taken + n <= RandomSource::ShortPeriod) {
            shortValuesWide(r.state(), out, n);
            r.discard(n);
            return;
        }
        if (taken >= RandomSource::ShortPeriod) {
            longValuesWide(r.longPeriodState(), out, n);
            r.discard(n);
            return;
        }
    }
#else
    (void)wide;
#endif
    // The batch that spans the switch, and CPUs without the wide batches.
    for (size_t i = 0; i < n; ++i) out[i] = r.nextValue();
}

const uint32_t* ValueBatches::refill(const uint32_t* from) {
    const size_t left = static_cast<size_t>(end_ - from);
    std::memmove(values_, from, left * sizeof(uint32_t));
    fillValues(after_, values_ + left, Batch, wide_);
    end_ = values_ + left + Batch;
    return values_;
}

}  // namespace simulation
