// Date and time of day as the programs show them: mm-dd-yyyy, hh:mm:ss rounded to the
// second, and seconds since midnight as a single.
#include "runtime/core/clock.h"

namespace rt {

namespace {

// Two decimal digits with a leading zero; values outside 0-99 keep their last two digits so
// the text never changes length.
void appendTwoDigits(Text& t, int v) {
    v %= 100;
    if (v < 0) v = -v;
    t += static_cast<char>('0' + v / 10);
    t += static_cast<char>('0' + v % 10);
}

}  // namespace

float secondsSinceMidnight(TimeSource& c) {
    return secondsSinceMidnight(c.now());
}

const Text& ClockTexts::date(const SystemTime& t) {
    const int key = (t.year * 16 + t.month) * 32 + t.day;
    if (key != dateKey_) {
        date_ = dateText(t);
        dateKey_ = key;
    }
    return date_;
}

const Text& ClockTexts::time(const SystemTime& t) {
    // The text rounds at the half second: which half is part of what it shows.
    const int64_t key = ((t.hour * 64 + t.minute) * 64 + t.second) * 2 + (t.hundredths >= 50);
    if (key != timeKey_) {
        time_ = timeText(t);
        timeKey_ = key;
    }
    return time_;
}

int millisToClockTextChange(const SystemTime& t) {
    const int h = t.hundredths < 0 ? 0 : t.hundredths > 99 ? 99 : t.hundredths;
    const bool lastHalfSecond = t.hour == 23 && t.minute == 59 && t.second >= 59 && h >= 50;
    const int hundredthsToChange = lastHalfSecond ? 100 - h : (h < 50 ? 50 : 150) - h;
    // The reading is truncated to hundredths: one more makes sure the change has happened.
    return hundredthsToChange * 10 + 10;
}

Text dateText(const SystemTime& t) {
    Text s;
    s.reserve(10);
    appendTwoDigits(s, t.month);
    s += '-';
    appendTwoDigits(s, t.day);
    s += '-';
    int y = t.year - 1900;
    if (y < 100) {
        s += "19";
        appendTwoDigits(s, y);
    } else {
        s += "20";
        appendTwoDigits(s, y - 100);
    }
    return s;
}

Text timeText(const SystemTime& t) {
    int hour = t.hour, minute = t.minute, second = t.second;
    // Half a second rounds up; the carry stops at the hour, so the day's last half second
    // reads 24:00:00.
    if (t.hundredths >= 50) ++second;
    if (second >= 60) {
        second = 0;
        ++minute;
    }
    if (minute >= 60) {
        minute = 0;
        ++hour;
    }
    Text s;
    s.reserve(8);
    appendTwoDigits(s, hour);
    s += ':';
    appendTwoDigits(s, minute);
    s += ':';
    appendTwoDigits(s, second);
    return s;
}

float secondsSinceMidnight(const SystemTime& t) {
    long hundredths = ((t.hour * 60L + t.minute) * 60L + t.second) * 100L + t.hundredths;
    // The double quotient rounded once to single is the single nearest the exact value.
    return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

}  // namespace rt
