// The tone queue over a fake clock: lengths and divisors, the wait of a following tone, the
// cut-off, and the argument checks in the order the player makes them.
#include "runtime/core/tone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/core/error.h"
#include "tests/support/error_support.h"

namespace rt {
namespace {

// Time stands still until the queue pauses; each pause is 100 microseconds.
class FakeClock : public MonotonicClock {
public:
    uint64_t nanos() override { return now; }
    void pause() override {
        now += 100000;
        ++pauses;
    }
    uint64_t now = 5000000000;  // not zero: the player must not assume it starts at 0
    int pauses = 0;
};

struct SinkEvent {
    bool silence;
    uint32_t divisor;
    uint32_t periods;
    bool operator==(const SinkEvent&) const = default;
};

class RecordingSink : public ToneSink {
public:
    void play(uint32_t divisor, uint32_t periods) override {
        events.push_back({false, divisor, periods});
    }
    void silence() override { events.push_back({true, 0, 0}); }
    std::vector<SinkEvent> events;
};

SinkEvent played(uint32_t divisor, uint32_t periods) {
    return {false, divisor, periods};
}
const SinkEvent Silenced{true, 0, 0};

using rt::testsupport::errorOf;

class ToneQueueTest : public ::testing::Test {
protected:
    // Whole timer periods the fake clock has moved since the test began.
    double periodsElapsed() const {
        return std::floor(static_cast<double>(clock.now - begin) * ToneQueue::PeriodsPerSecond /
                          1e9);
    }
    FakeClock clock;
    uint64_t begin = clock.now;
    RecordingSink sink;
    ToneQueue queue{clock, &sink};
};

TEST_F(ToneQueueTest, SelectorToneQueuesAndReturnsAtOnce) {
    queue.tone(440, 4.0f);
    EXPECT_EQ(clock.pauses, 0);
    EXPECT_EQ(sink.events, (std::vector<SinkEvent>{played(2711, 132)}));
    EXPECT_TRUE(queue.playing());
    EXPECT_EQ(queue.periodsLeft(), 132u);
    EXPECT_EQ(queue.tonesWaiting(), 0);
}

TEST_F(ToneQueueTest, SecondToneWaitsUntilTheFirstHasOnePeriodLeft) {
    queue.tone(440, 4.0f);
    queue.tone(440, 4.0f);
    EXPECT_GT(clock.pauses, 0);
    EXPECT_EQ(periodsElapsed(), 131);
    EXPECT_EQ(queue.periodsLeft(), 1u);
    EXPECT_EQ(queue.tonesWaiting(), 1);
    EXPECT_EQ(sink.events, (std::vector<SinkEvent>{played(2711, 132), played(2711, 132)}));
}

TEST_F(ToneQueueTest, QueuedTonesFollowWithoutGapAndThePlayerStopsByItself) {
    queue.tone(440, 4.0f);
    queue.tone(0, 4.0f);
    queue.waitUntilStopped();
    EXPECT_EQ(periodsElapsed(), 264);
    EXPECT_FALSE(queue.playing());
    EXPECT_EQ(queue.periodsLeft(), 0u);
    EXPECT_EQ(queue.tonesWaiting(), 0);
}

TEST_F(ToneQueueTest, WaitTestsTheCountersOrEdNotAdded) {
    queue.tone(440, 4.0f);  // sounds
    queue.tone(440, 4.0f);  // waits until 1 period is left, then waits in the queue
    int pausesBefore = clock.pauses;
    // 1 waiting | 1 period left is 1: the third tone does not wait.
    queue.tone(523, 4.0f);
    EXPECT_EQ(clock.pauses, pausesBefore);
    EXPECT_EQ(queue.tonesWaiting(), 2);
    // With two waiting the fourth waits until the second tone has one period left.
    queue.tone(659, 4.0f);
    EXPECT_EQ(periodsElapsed(), 132 + 131);
    EXPECT_EQ(queue.tonesWaiting(), 2);
    ASSERT_EQ(sink.events.size(), 4u);
    EXPECT_EQ(sink.events[2], played(1193180 / 523, 132));
    EXPECT_EQ(sink.events[3], played(1193180 / 659, 132));
}

TEST_F(ToneQueueTest, ManyTonesNeverFillTheQueueAndAllPlayInOrder) {
    // The or-ed wait keeps at most two tones waiting, far below the capacity.
    constexpr int Tones = 2 * ToneQueue::Capacity + 5;
    for (int i = 0; i < Tones; ++i) {
        queue.tone(100 + i, 1.0f);  // 22 -> 33 periods
        EXPECT_LE(queue.tonesWaiting(), 2);
    }
    queue.waitUntilStopped();
    EXPECT_EQ(periodsElapsed(), Tones * 33);
    ASSERT_EQ(sink.events.size(), static_cast<size_t>(Tones));
    for (int i = 0; i < Tones; ++i) {
        EXPECT_EQ(sink.events[i], played(1193180 / (100 + i), 33)) << "tone " << i;
    }
}

TEST_F(ToneQueueTest, ZeroDurationSilencesAndDiscardsTheQueue) {
    queue.tone(440, 4.0f);
    queue.tone(440, 4.0f);
    queue.tone(440, 0.0f);
    EXPECT_EQ(sink.events.back(), Silenced);
    EXPECT_FALSE(queue.playing());
    EXPECT_EQ(queue.tonesWaiting(), 0);
    EXPECT_EQ(queue.periodsLeft(), 0u);
    // The next tone starts the player afresh, at once.
    int pausesBefore = clock.pauses;
    queue.tone(440, 4.0f);
    EXPECT_EQ(clock.pauses, pausesBefore);
    EXPECT_EQ(queue.periodsLeft(), 132u);
}

TEST_F(ToneQueueTest, StopCutsOffAndDiscards) {
    queue.tone(440, 4.0f);
    queue.tone(880, 4.0f);
    queue.stop();
    EXPECT_EQ(sink.events.back(), Silenced);
    EXPECT_FALSE(queue.playing());
    EXPECT_EQ(queue.tonesWaiting(), 0);
    int pausesBefore = clock.pauses;
    queue.waitUntilStopped();
    EXPECT_EQ(clock.pauses, pausesBefore);
}

TEST_F(ToneQueueTest, ToneAfterThePlayerStoppedStartsAtOnce) {
    queue.tone(440, 4.0f);
    clock.now += 1000000000;  // a second later: long over
    EXPECT_FALSE(queue.playing());
    int pausesBefore = clock.pauses;
    queue.tone(440, 1.0f);
    EXPECT_EQ(clock.pauses, pausesBefore);
    EXPECT_EQ(queue.periodsLeft(), 33u);
}

TEST_F(ToneQueueTest, TooShortToneDoesNothing) {
    queue.tone(440, 0.01f);  // 0.22 rounds to 0
    EXPECT_TRUE(sink.events.empty());
    EXPECT_FALSE(queue.playing());
}

TEST_F(ToneQueueTest, WorksWithoutASink) {
    ToneQueue silent(clock, nullptr);
    silent.tone(440, 4.0f);
    EXPECT_EQ(silent.periodsLeft(), 132u);
    silent.stop();
    EXPECT_FALSE(silent.playing());
}

TEST(ToneQueue, LengthsAndDivisors) {
    struct Case {
        int frequency;
        float duration;
        uint32_t divisor;
        uint32_t periods;  // 0: nothing is queued
    };
    const Case cases[] = {
        {440, 4.0f, 2711, 132},
        {0, 4.0f, 18, 132},  // a pause
        {37, 4.0f, 32248, 132},
        {32767, 4.0f, 36, 132},
        {440, 0.01f, 0, 0},
        // d * 22 on a half rounds to even: 5.5 -> 6, 16.5 -> 16, 27.5 -> 28, 38.5 -> 38.
        {440, 0.25f, 2711, 9},
        {440, 0.75f, 2711, 24},
        {440, 1.25f, 2711, 42},
        {440, 1.75f, 2711, 57},
        {440, 0.05f, 2711, 1},  // 1.1 -> 1 -> 1 + 0
        {440, 1000.0f, 2711, 33000},
        {440, 2000.0f, 2711, 65535},   // 44000 + 22000, limited
        {440, 3000.0f, 2711, 65535},   // n limited first
        {440, 65535.0f, 2711, 65535},  // the longest duration allowed
    };
    for (const Case& c : cases) {
        FakeClock clock;
        RecordingSink sink;
        ToneQueue queue(clock, &sink);
        queue.tone(c.frequency, c.duration);
        SCOPED_TRACE(::testing::Message() << "tone(" << c.frequency << ", " << c.duration << ")");
        if (c.periods == 0) {
            EXPECT_TRUE(sink.events.empty());
            EXPECT_FALSE(queue.playing());
        } else {
            EXPECT_EQ(sink.events, (std::vector<SinkEvent>{played(c.divisor, c.periods)}));
            EXPECT_EQ(queue.periodsLeft(), c.periods);
        }
    }
}

TEST(ToneQueue, BadArgumentsRaiseError5AndQueueNothing) {
    struct Case {
        int frequency;
        float duration;
    };
    const Case cases[] = {
        {20, 4.0f},      {36, 4.0f},     {1, 4.0f},       {-1, 4.0f},  {32768, 4.0f},
        {440, -1.0f},    {440, -0.0f},   {440, -0.001f},  {0, -4.0f},  {440, 65535.5f},
        {440, 65536.0f}, {440, 1.0e10f}, {440, INFINITY}, {20, -0.0f}, {440, NAN},
    };
    for (const Case& c : cases) {
        FakeClock clock;
        RecordingSink sink;
        ToneQueue queue(clock, &sink);
        SCOPED_TRACE(::testing::Message() << "tone(" << c.frequency << ", " << c.duration << ")");
        EXPECT_EQ(errorOf([&] { queue.tone(c.frequency, c.duration); }), 5);
        EXPECT_TRUE(sink.events.empty());
        EXPECT_FALSE(queue.playing());
    }
}

TEST_F(ToneQueueTest, FrequencyIsCheckedOnlyWhenAToneWouldBeQueued) {
    // A silencing or too short call never looks at the frequency.
    EXPECT_EQ(errorOf([&] { queue.tone(20, 0.01f); }), 0);
    EXPECT_TRUE(sink.events.empty());
    queue.tone(440, 4.0f);
    EXPECT_EQ(errorOf([&] { queue.tone(20, 0.0f); }), 0);
    EXPECT_EQ(sink.events.back(), Silenced);
}

TEST_F(ToneQueueTest, FrequencyIsCheckedAfterTheWait) {
    queue.tone(440, 4.0f);
    EXPECT_EQ(errorOf([&] { queue.tone(20, 4.0f); }), 5);
    EXPECT_EQ(periodsElapsed(), 131);  // it waited first
    EXPECT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(queue.tonesWaiting(), 0);
}

}  // namespace
}  // namespace rt
