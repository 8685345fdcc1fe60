// The random source's values a batch at a time, for the workers' parses: a batch is computed
// lane by lane from jumps of the generator (each value from the state before it by one multiply
// and add, no lane waiting for another), with AVX-512 where the CPU has it (chosen once at start,
// like the popcount) and the source's own steps otherwise. Values and positions are exactly
// those of the source's own calls, across the switch to the long-period generator too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/core/random.h"

namespace simulation {

// Whether the CPU runs the AVX-512 batches (64-bit multiplies and 32-bit rotates).
bool cpuHasWideValues();

// Fills out with the next n values of r (n a multiple of 16) and moves r past them; wide: the
// AVX-512 batches where they apply (tests compare both ways).
void fillValues(rt::RandomSource& r, uint32_t* out, size_t n, bool wide);

// Batches of values kept for a parse: the values not yet taken and one more batch after them.
class ValueBatches {
public:
    static constexpr size_t Batch = 1024;

    ValueBatches(const rt::RandomSource& from, bool wide) : after_(from), wide_(wide) {}

    // Drops the values kept: the next batch starts where `from` stands.
    void restart(const rt::RandomSource& from) {
        after_ = from;
        end_ = values_;
    }

    // Keeps the values from `from` to end() and adds a batch after them; where they now start.
    const uint32_t* refill(const uint32_t* from);
    const uint32_t* end() const { return end_; }
    // The position (values taken) after the last value batched.
    uint64_t positionAfter() const { return after_.valuesTaken(); }

private:
    rt::RandomSource after_;  // at the value after the last one batched
    bool wide_;
    const uint32_t* end_ = values_;
    alignas(64) uint32_t values_[Batch + 8];
};

// drawSixMask's random source over value batches. Small and kept in locals by the parse, so
// its cursor stays in registers.
struct BatchedValues {
    ValueBatches& batches;
    const uint32_t* at;
    const uint32_t* end;
    uint64_t endPosition;

    explicit BatchedValues(ValueBatches& b)
        : batches(b), at(b.end()), end(b.end()), endPosition(b.positionAfter()) {}

    uint32_t nextValue() {
        if (at == end) [[unlikely]]
            refill();
        return *at++;
    }
    void nextSix(uint32_t out[6]) {
        if (end - at < 6) [[unlikely]]
            refill();
        std::memcpy(out, at, 6 * sizeof(uint32_t));
        at += 6;
    }
    uint64_t valuesTaken() const { return endPosition - static_cast<uint64_t>(end - at); }
    // The values from where `from` stands on (the parse jumped ahead).
    void restartAt(const rt::RandomSource& from) {
        batches.restart(from);
        at = end = batches.end();
        endPosition = batches.positionAfter();
    }

private:
    void refill() {
        at = batches.refill(at);
        end = batches.end();
        endPosition = batches.positionAfter();
    }
};

}  // namespace simulation
