// Clocks: the local date and time of day, and the monotonic clock behind frames, waits and
// tones.
//
// The one rule: clocks are only read here, never set.
#pragma once

#include <cstdint>

#include "runtime/core/clock.h"
#include "runtime/core/tone.h"

namespace rt::host {

uint64_t monotonicNanos();

class RealClock : public TimeSource {
public:
    SystemTime now() override;

private:
    long cachedSecond_ = -1;
    SystemTime cached_{};
};

class RealMonotonic : public MonotonicClock {
public:
    uint64_t nanos() override { return monotonicNanos(); }
    void pause() override;
};

}  // namespace rt::host
