// STUB: to be implemented.
#include "runtime/tone.h"
namespace rt {
// Keeps the clock and sink it is given; the queries report an idle, silent queue, and waiting for
// it returns at once.
ToneQueue::ToneQueue(MonotonicClock& clock, ToneSink* sink) : clock_(clock), sink_(sink) {}
void ToneQueue::tone(int, float) {}
void ToneQueue::stop() {}
void ToneQueue::waitUntilStopped() {}
int ToneQueue::tonesWaiting() { return 0; }
uint32_t ToneQueue::periodsLeft() { return 0; }
bool ToneQueue::playing() { return false; }
void ToneQueue::advance() {}
}  // namespace rt
