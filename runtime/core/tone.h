// The tone queue of the PC speaker, as a model over an injected monotonic clock: up to 38
// queued tones, lengths in timer periods (1193180/2048 per second), pitch divisors, and the
// waits of a second tone and of a full queue. Sound itself goes to a ToneSink.
#pragma once

#include <cstdint>

namespace rt {

// The PC timer: its input clock, the counts in one period of the tone queue, and the divisor
// that sounds far above hearing (the queue's pause).
inline constexpr uint64_t TimerHz = 1193180;
inline constexpr uint64_t TimerCountsPerPeriod = 2048;
inline constexpr uint32_t PauseDivisor = 18;

class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual uint64_t nanos() = 0;
    // One short pause while the program polls the tone player (real: about a millisecond;
    // a fake clock advances itself).
    virtual void pause() = 0;
};

// Where tones go: the speaker (a sound device), the terminal's bell, or nowhere.
enum class ToneOutput { Speaker, Bell, Off };

class ToneSink {
public:
    virtual ~ToneSink() = default;
    // A tone queued to follow whatever is sounding: pitch 1193180/divisor Hz (divisor 18 is a
    // pause), for the given number of timer periods.
    virtual void play(uint32_t divisor, uint32_t periods) = 0;
    // Everything queued or sounding is cut off.
    virtual void silence() = 0;
};

class ToneQueue {
public:
    static constexpr int Capacity = 38;
    static constexpr double PeriodsPerSecond = double(TimerHz) / double(TimerCountsPerPeriod);

    ToneQueue(MonotonicClock& clock, ToneSink* sink);

    // Raises error 5 for a bad duration or frequency.
    void tone(int frequency, float duration);
    // Cuts off a sounding tone and discards the queue.
    void stop();
    // Waits, polling, until the player has stopped (the bell and the editor's beep).
    void waitUntilStopped();

    // The shared counters, brought up to date with the clock.
    int tonesWaiting();
    uint32_t periodsLeft();
    bool playing();

private:
    struct Entry {
        uint32_t divisor;
        uint32_t periods;
    };
    // Whole timer periods since the player started.
    uint64_t periodsSinceStart();
    // Lets the player catch up with the clock: counts periods down and starts the next tones.
    // Returns the period it caught up to.
    uint64_t advance();
    void discardAll();

    MonotonicClock& clock_;
    ToneSink* sink_;
    Entry queue_[Capacity];     // tones waiting, oldest at head_
    int head_ = 0, count_ = 0;  // ring of waiting tones
    bool sounding_ = false;     // the player is running (a tone sounds)
    uint64_t startNanos_ = 0;   // clock when the player started: period 0
    uint64_t soundingEnd_ = 0;  // period at which the sounding tone's count reaches 0
};

}  // namespace rt
