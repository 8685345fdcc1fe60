// A local calendar date and time of day, truncated to hundredths: the one form of it the core's
// clock texts, the host's clock and the command interpreter's dialogs share.
#pragma once

namespace rt {

struct SystemTime {
    int year = 1980;  // four digits
    int month = 1;    // 1..12
    int day = 1;      // 1..31
    int hour = 0;     // 0..23
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};

}  // namespace rt
