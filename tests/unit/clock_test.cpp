// Date and time texts and seconds since midnight, over fixed readings and a fake time source.
#include "runtime/core/clock.h"

#include <gtest/gtest.h>

namespace rt {
namespace {

SystemTime at(int hour, int minute, int second, int hundredths) {
    SystemTime t;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    t.hundredths = hundredths;
    return t;
}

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

TEST(Clock, SecondsSinceMidnightExactValues) {
    struct Case {
        SystemTime t;
        double seconds;  // the single's exact value
    };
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
        EXPECT_EQ(static_cast<double>(secondsSinceMidnight(c.t)), c.seconds);
    }
}

class FakeTimeSource : public TimeSource {
public:
    SystemTime now() override {
        ++reads;
        return time;
    }
    SystemTime time;
    int reads = 0;
};

TEST(Clock, EachOperationReadsTheSourceOnce) {
    FakeTimeSource clock;
    clock.time = on(1999, 12, 31);
    clock.time.hour = 23;
    clock.time.minute = 59;
    clock.time.second = 59;
    clock.time.hundredths = 99;
    EXPECT_EQ(dateText(clock), "12-31-1999");
    EXPECT_EQ(timeText(clock), "24:00:00");
    EXPECT_EQ(static_cast<double>(secondsSinceMidnight(clock)), 86399.9921875);
    EXPECT_EQ(clock.reads, 3);
}

}  // namespace
}  // namespace rt
