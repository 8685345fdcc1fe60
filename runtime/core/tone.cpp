// The tone player and its queue. The player is not a thread: it is brought up to date with
// the monotonic clock whenever the program looks at it, which gives the same counters a timer
// interrupt would have left. The sink hears every tone as it is queued and plays them back to
// back on its own.
#include "runtime/core/tone.h"

#include <cmath>

#include "runtime/core/error.h"
#include "runtime/core/number.h"

namespace rt {
namespace {

constexpr uint64_t NanosPerSecond = 1000000000;
constexpr uint32_t MaxCount = 65535;

}  // namespace

ToneQueue::ToneQueue(MonotonicClock& clock, ToneSink* sink) : clock_(clock), sink_(sink) {}

uint64_t ToneQueue::periodsSinceStart() {
    uint64_t elapsed = clock_.nanos() - startNanos_;
    // Periods = elapsed * TimerHz / (2048 * 1e9), split so that it cannot overflow.
    constexpr uint64_t nanosScale = TimerCountsPerPeriod * NanosPerSecond;
    uint64_t whole = elapsed / nanosScale;
    uint64_t rest = elapsed % nanosScale;
    return whole * TimerHz + rest * TimerHz / nanosScale;
}

uint64_t ToneQueue::advance() {
    if (!sounding_) return 0;
    uint64_t now = periodsSinceStart();
    while (sounding_ && now >= soundingEnd_) {
        if (count_ == 0) {
            sounding_ = false;  // the queue ran empty: the player stops
            break;
        }
        const Entry& next = queue_[head_];
        head_ = (head_ + 1) % Capacity;
        --count_;
        soundingEnd_ += next.periods;
    }
    return now;
}

void ToneQueue::discardAll() {
    head_ = 0;
    count_ = 0;
    sounding_ = false;
}

void ToneQueue::tone(int frequency, float duration) {
    if (std::signbit(duration)) raiseError(IllegalFunctionCall);
    if (duration == 0) {
        stop();
        return;
    }
    double d = duration;
    if (!(roundHalfEven(d) <= MaxCount)) raiseError(IllegalFunctionCall);
    double scaled = roundHalfEven(d * 22.0);
    uint32_t n = scaled > MaxCount ? MaxCount : static_cast<uint32_t>(scaled);
    if (n == 0) return;

    // A tone follows the sounding one without a gap: the call waits until the player is
    // about to need it. The counters are or-ed, as the player's own test does.
    while ((static_cast<uint32_t>(tonesWaiting()) | periodsLeft()) >= 2) clock_.pause();
    while (tonesWaiting() >= Capacity) clock_.pause();

    if (frequency != 0 && (frequency < 37 || frequency > 32767)) {
        raiseError(IllegalFunctionCall);
    }
    uint32_t length = n + n / 2;
    if (length > MaxCount) length = MaxCount;
    uint32_t divisor = frequency == 0 ? PauseDivisor : static_cast<uint32_t>(TimerHz) / frequency;

    advance();
    if (!sounding_) {
        // Starting the player: the tone sounds from this moment.
        startNanos_ = clock_.nanos();
        sounding_ = true;
        soundingEnd_ = length;
    } else {
        queue_[(head_ + count_) % Capacity] = Entry{divisor, length};
        ++count_;
    }
    if (sink_) sink_->play(divisor, length);
}

void ToneQueue::stop() {
    discardAll();
    if (sink_) sink_->silence();
}

void ToneQueue::waitUntilStopped() {
    while (playing()) clock_.pause();
}

int ToneQueue::tonesWaiting() {
    advance();
    return count_;
}

uint32_t ToneQueue::periodsLeft() {
    uint64_t now = advance();
    if (!sounding_) return 0;
    return static_cast<uint32_t>(soundingEnd_ - now);
}

bool ToneQueue::playing() {
    advance();
    return sounding_;
}

}  // namespace rt
