// Date and time texts and seconds since midnight, over fixed readings and a fake time source.
#include "runtime/core/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rt {
namespace {

// Fills in only the time of day; the date fields keep SystemTime's defaults, so it suits checks
// that don't look at the date.
SystemTime at(int hour, int minute, int second, int hundredths) {
    SystemTime t;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.hundredths = hundredths;
    return t;
}

// The counterpart of at(): the time of day keeps its defaults until a test sets it.
SystemTime on(int year, int month, int day) {
    SystemTime t;
    t.year = year;
    t.month = month;
    t.day = day;
    return t;
}

TEST(Clock, DateText) {
    struct Case {
        int year, month, day;
        const char* text;
    };
    const Case cases[] = {
        {1990, 3, 7, "03-07-1990"}, {2000, 1, 1, "01-01-2000"},   {1999, 12, 31, "12-31-1999"},
        {1980, 1, 1, "01-01-1980"}, {2099, 12, 31, "12-31-2099"}, {2024, 10, 9, "10-09-2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dateText(on(c.year, c.month, c.day)), c.text);
    }
}

TEST(Clock, TimeTextRoundsToTheSecond) {
    struct Case {
        SystemTime t;
        const char* text;
    };
    // Hundredths of 50 and above carry into the second, and the carry runs on through minutes and
    // hours: 10:59:59.50 becomes 11:00:00. At the end of the day it stops at 24:00:00 and does not
    // wrap to 00:00:00.
    const Case cases[] = {
        {at(9, 5, 3, 33), "09:05:03"},    {at(12, 34, 56, 78), "12:34:57"},
        {at(23, 59, 59, 49), "23:59:59"}, {at(23, 59, 59, 50), "24:00:00"},
        {at(23, 59, 59, 99), "24:00:00"}, {at(10, 59, 59, 50), "11:00:00"},
        {at(0, 0, 0, 0), "00:00:00"},     {at(8, 15, 29, 50), "08:15:30"},
        {at(8, 15, 59, 50), "08:16:00"},  {at(1, 2, 3, 49), "01:02:03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(timeText(c.t), c.text);
    }
}

TEST(Clock, WaitToTheNextSecondShownEndsJustPastItsChange) {
    // Whatever the hundredths, a wait of this long ends with timeText showing the next second,
    // and no more than a hundredth past that change.
    for (int h = 0; h < 100; ++h) {
        SCOPED_TRACE(h);
        const SystemTime t = at(8, 15, 29, h);
        const int ms = millisToClockTextChange(t);
        const int hundredthsThen = h + ms / 10;
        const SystemTime later = at(8, 15, 29 + hundredthsThen / 100, hundredthsThen % 100);
        EXPECT_NE(timeText(later), timeText(t));
        const SystemTime justBefore =
            at(8, 15, 29 + (hundredthsThen - 2) / 100, (hundredthsThen - 2) % 100);
        EXPECT_EQ(timeText(justBefore), timeText(t));
    }
}

// Readings a hundredth apart: from 23:59:58.00 on day, 200 of them, then from 00:00:00.00 on
// the next day.
std::vector<SystemTime> readingsAcrossMidnight(SystemTime day, SystemTime nextDay, int count) {
    std::vector<SystemTime> readings;
    for (int i = 0; i < count; ++i) {
        SystemTime t = i < 200 ? day : nextDay;
        const int h = i < 200 ? (23 * 3600 + 59 * 60 + 58) * 100 + i : i - 200;
        t.hour = h / 360000;
        t.minute = h / 6000 % 60;
        t.second = h / 100 % 60;
        t.hundredths = h % 100;
        readings.push_back(t);
    }
    return readings;
}

TEST(Clock, WaitToTheNextChangeShownEndsJustPastItAcrossMidnight) {
    // From any reading of the last two seconds of a day or the first of the next (a year's end,
    // a leap day), a wait of this long ends with the date or the time shown changed, and no
    // more than a hundredth past that change; so waits from one change to the next show every
    // text, midnight's new date with 00:00:00 among them.
    const struct {
        SystemTime day, nextDay;
        const char* newDate;
    } cases[] = {
        {on(1999, 12, 31), on(2000, 1, 1), "01-01-2000"},
        {on(2024, 2, 28), on(2024, 2, 29), "02-29-2024"},
        {on(2024, 2, 29), on(2024, 3, 1), "03-01-2024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newDate);
        const std::vector<SystemTime> readings = readingsAcrossMidnight(c.day, c.nextDay, 400);
        auto shown = [&](size_t i) { return dateText(readings[i]) + " " + timeText(readings[i]); };
        for (size_t i = 0; i < 300; ++i) {
            SCOPED_TRACE(shown(i) + " +" + std::to_string(readings[i].hundredths) + "/100");
            const size_t then = i + static_cast<size_t>(millisToClockTextChange(readings[i]) / 10);
            ASSERT_LT(then, readings.size());
            EXPECT_NE(shown(then), shown(i));
            EXPECT_EQ(shown(then - 2), shown(i));
        }
        std::vector<std::string> woken;
        for (size_t i = 10; i < 300;
             i += static_cast<size_t>(millisToClockTextChange(readings[i]) / 10))
            woken.push_back(shown(i));
        const std::string midnight = std::string(c.newDate) + " 00:00:00";
        EXPECT_NE(std::find(woken.begin(), woken.end(), midnight), woken.end())
            << testing::PrintToString(woken);
    }
}

TEST(Clock, SecondsSinceMidnightExactValues) {
    struct Case {
        SystemTime t;
        double seconds;  // the single's exact value
    };
    // Hundredths are rounded to the nearest single. Near 86399.99 singles lie 1/128 apart, so the
    // result is 86399 + 127/128 = 86399.9921875.
    const Case cases[] = {
        {at(0, 0, 0, 0), 0.0},
        {at(0, 0, 0, 5), 0.0500000007450580596923828125},
        {at(9, 5, 3, 33), 32703.330078125},
        {at(12, 34, 56, 78), 45296.78125},
        {at(18, 12, 16, 0), 65536.0},
        {at(23, 59, 59, 99), 86399.9921875},
        {at(12, 0, 0, 0), 43200.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        // Widening a single to a double is exact, so equality needs no tolerance.
        EXPECT_EQ(static_cast<double>(secondsSinceMidnight(c.t)), c.seconds);
    }
}

class FakeTimeSource : public TimeSource {
public:
    SystemTime now() override {
        // Counted so that a test can tell how often an operation asks for the time.
        ++reads;
        return time;
    }
    SystemTime time;
    int reads = 0;
};

TEST(Clock, CachedTextsFollowEveryChangeTheyShow) {
    // Readings in the order a run may take them: the same second twice, its second half, the
    // next minute, hour and day; the cache gives what formatting each reading gives.
    SystemTime t = on(1999, 12, 31);
    std::vector<SystemTime> readings;
    for (int s : {0, 0, 1, 59})
        for (int h : {0, 49, 50, 99}) {
            SystemTime r = t;
            r.hour = 23;
            r.minute = 59;
            r.second = s;
            r.hundredths = h;
            readings.push_back(r);
        }
    readings.push_back(on(2000, 1, 1));
    readings.push_back(on(1999, 12, 31));
    readings.push_back(on(1999, 1, 31));
    readings.push_back(on(2099, 12, 31));
    SystemTime noon = on(2000, 1, 1);
    noon.hour = 12;
    readings.push_back(noon);
    noon.minute = 1;
    readings.push_back(noon);
    // One cache serves the whole sequence, so a text kept too long from an earlier reading differs
    // from the fresh one.
    ClockTexts cache;
    for (const SystemTime& r : readings) {
        EXPECT_EQ(cache.date(r), dateText(r));
        EXPECT_EQ(cache.time(r), timeText(r));
    }
}

TEST(Clock, TheSecondsReadTheSourceOnce) {
    FakeTimeSource clock;
    clock.time = on(1999, 12, 31);
    clock.time.hour = 23;
    clock.time.minute = 59;
    clock.time.second = 59;
    clock.time.hundredths = 99;
    EXPECT_EQ(static_cast<double>(secondsSinceMidnight(clock)), 86399.9921875);
    EXPECT_EQ(clock.reads, 1);
}

}  // namespace
}  // namespace rt
