// The seeded random source: a 24-bit linear congruential generator.
//
// The 24-bit generator has exactly 2^24 states, so after 2^24 values it starts over and a
// long simulation would replay its draws. Values 1 to 2^24 after a reseed are the 24-bit
// generator's, exactly; from value 2^24 + 1 on, where it would start over, they come from a
// PCG32 generator (a 64-bit LCG with a permuted output; period 2^64) seeded from the 24-bit
// state, in the same 24-bit form (its top 24 bits). Both jump ahead in O(log n).
#pragma once

#include <array>
#include <cstdint>

namespace rt {

// x -> x * mult + inc, advanced n steps, modulo 2^64 (reduce further by masking), in O(log n).
inline uint64_t affineJump(uint64_t x, uint64_t mult, uint64_t inc, uint64_t n) {
    uint64_t accMult = 1, accInc = 0;
    while (n > 0) {
        if (n & 1) {
            accMult *= mult;
            accInc = accInc * mult + inc;
        }
        inc = (mult + 1) * inc;
        mult *= mult;
        n >>= 1;
    }
    return accMult * x + accInc;
}

// A generator's steps 1 to 6, each as one multiply and add.
template <class T>
struct Jump {
    T mult, inc;
};
template <class T>
constexpr std::array<Jump<T>, 6> firstSixSteps(T mult, T inc) {
    std::array<Jump<T>, 6> j{};
    T m = mult, c = inc;
    for (int i = 0; i < 6; ++i) {
        j[i] = {m, c};
        m = m * mult;
        c = c * mult + inc;
    }
    return j;
}

class RandomSource {
public:
    static constexpr uint32_t InitialState = 327680;
    // Values per reseed taken from the 24-bit generator before the long-period one takes over.
    static constexpr uint64_t ShortPeriod = uint64_t{1} << 24;
    static constexpr uint32_t Multiplier = 16598013u;
    static constexpr uint32_t Increment = 12820163u;
    static constexpr uint32_t Mask = 0xFFFFFFu;
    static constexpr uint64_t PcgMultiplier = 6364136223846793005ull;
    static constexpr uint64_t PcgIncrement = 1442695040888963407ull;

    RandomSource() { setState(InitialState); }

    void reseed(double value);

    // The next value, an integer 0 to 2^24 - 1.
    uint32_t nextValue() {
        if (++count_ <= ShortPeriod) [[likely]] {
            x_ = (x_ * Multiplier + Increment) & Mask;
            return x_;
        }
        return nextLongPeriod();
    }
    float nextSingle() { return static_cast<float>(nextValue()) * (1.0f / 16777216.0f); }

    // The next six values, as six calls of nextValue would give them. Each is computed from
    // the state before the first by its own multiply, so they do not wait for each other.
    void nextSix(uint32_t out[6]) {
        if (count_ + 6 <= ShortPeriod) [[likely]] {
            const uint32_t x = x_;
#pragma GCC unroll 6
            for (int i = 0; i < 6; ++i) out[i] = (x * ShortJump[i].mult + ShortJump[i].inc) & Mask;
            x_ = out[5];
            count_ += 6;
        } else if (count_ >= ShortPeriod) {
            const uint64_t s = pcg_;
            out[0] = output(s);
#pragma GCC unroll 5
            for (int i = 1; i < 6; ++i)
                out[i] = output(s * LongJump[i - 1].mult + LongJump[i - 1].inc);
            pcg_ = s * LongJump[5].mult + LongJump[5].inc;
            count_ += 6;
        } else {
            for (int i = 0; i < 6; ++i) out[i] = nextValue();
        }
    }

    // Skips n values in O(log n), exactly as n calls of nextValue would.
    void discard(uint64_t n);

    // The 24-bit generator's state: where it stands after the values taken since the reseed
    // (it runs on, in step, past the switch).
    uint32_t state() const;
    // Sets the 24-bit state and starts counting afresh, as a reseed does.
    void setState(uint32_t s);
    // Values taken since the last reseed (or setState).
    uint64_t valuesTaken() const {
        return count_;
    }
    // The long-period generator's state: its next value is this state's output once the
    // switch is passed (batches of values are computed from it).
    uint64_t longPeriodState() const {
        return pcg_;
    }

private:
    // PCG32's output of a state (xorshift, then a random rotation), its top 24 bits.
    static uint32_t output(uint64_t old) {
        auto xorshifted = static_cast<uint32_t>(((old >> 18) ^ old) >> 27);
        auto rot = static_cast<uint32_t>(old >> 59);
        uint32_t out = (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
        return out >> 8;
    }
    uint32_t nextLongPeriod() {
        uint64_t old = pcg_;
        pcg_ = old * PcgMultiplier + PcgIncrement;
        return output(old);
    }

    static constexpr auto ShortJump = firstSixSteps<uint32_t>(Multiplier, Increment);
    static constexpr auto LongJump = firstSixSteps<uint64_t>(PcgMultiplier, PcgIncrement);

    // The 24-bit state; frozen at the switch, where it equals the state at the reseed again.
    uint32_t x_ = InitialState;
    uint64_t count_ = 0;
    // The long-period state, seeded from the 24-bit state at the reseed.
    uint64_t pcg_ = 0;
};

}  // namespace rt
