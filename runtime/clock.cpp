// STUB: to be implemented.
#include "runtime/clock.h"
namespace rt {
// Each TimeSource overload takes its own reading and passes it to the SystemTime one, so separate
// date and time calls may straddle midnight.
Text dateText(TimeSource& c) { return dateText(c.now()); }
Text timeText(TimeSource& c) { return timeText(c.now()); }
float secondsSinceMidnight(TimeSource& c) { return secondsSinceMidnight(c.now()); }
Text dateText(const SystemTime&) { return "01-01-1980"; }
Text timeText(const SystemTime&) { return "00:00:00"; }
float secondsSinceMidnight(const SystemTime&) { return 0; }
}  // namespace rt
