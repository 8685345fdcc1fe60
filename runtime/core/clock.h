// Date and time of day from an injected time source, and their texts.
#pragma once

#include "runtime/core/text.h"

namespace rt {

struct SystemTime {
    int year = 1980, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Local date and time, truncated to hundredths.
    virtual SystemTime now() = 0;
};

Text dateText(TimeSource& clock);  // mm-dd-yyyy
Text timeText(TimeSource& clock);  // hh:mm:ss, rounded, 24:00:00 in the last half second
float secondsSinceMidnight(TimeSource& clock);

// The same over a given reading (for tests and for callers that read once).
Text dateText(const SystemTime& t);
Text timeText(const SystemTime& t);
float secondsSinceMidnight(const SystemTime& t);

}  // namespace rt
