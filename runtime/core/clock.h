// Date and time of day from an injected time source, and their texts.
#pragma once

#include <cstdint>

#include "runtime/core/calendar.h"
#include "runtime/core/text.h"

namespace rt {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Local date and time, truncated to hundredths.
    virtual SystemTime now() = 0;
};

// One reading of the source.
float secondsSinceMidnight(TimeSource& clock);

// The texts and the seconds of a reading.
Text dateText(const SystemTime& t);  // mm-dd-yyyy
Text timeText(const SystemTime& t);  // hh:mm:ss, rounded, 24:00:00 in the last half second
float secondsSinceMidnight(const SystemTime& t);
// The date and time texts of the last reading, formatted again only when what they show
// changes (a program's winner lines may read them hundreds of thousands of times a second).
class ClockTexts {
public:
    const Text& date(const SystemTime& t);
    const Text& time(const SystemTime& t);

private:
    int dateKey_ = -1;
    int64_t timeKey_ = -1;
    Text date_, time_;
};

// Milliseconds from the reading until what dateText or timeText shows has changed, and a
// little beyond, so a wait of this long wakes once on the change. timeText rounds at the half
// second; in the day's last half second it reads 24:00:00, and the next change is midnight's,
// where the date changes and the time reads 00:00:00.
int millisToClockTextChange(const SystemTime& t);

}  // namespace rt
