// Clocks, through clock_gettime and the shared local-time conversion (the rule: clocks.h).
#include "runtime/host/clocks.h"

#include <time.h>

#include "runtime/posix/posix.h"

namespace rt::host {

uint64_t monotonicNanos() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

SystemTime RealClock::now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // The broken-down time changes once a second; winner lines read the clock twice each.
    if (ts.tv_sec != cachedSecond_) {
        cached_ = posix::localCalendarTime(ts.tv_sec, 0);
        cachedSecond_ = ts.tv_sec;
    }
    SystemTime t = cached_;
    t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000);
    return t;
}

void RealMonotonic::pause() {
    timespec ts{0, 1'000'000};
    nanosleep(&ts, nullptr);
}

}  // namespace rt::host
