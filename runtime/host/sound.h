// Sound: the speaker on a Linux host as a square wave through the ALSA "default" device, and
// the terminal bell for hosts without a sound device.
//
// The one rule: every device call is made on the sink's own worker thread, so queuing a tone
// never holds up the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/core/tone.h"

namespace rt::host {

// One bell per tone (a pause rings nothing): all a terminal can do. The callback runs on the
// caller's thread, so it may write to the terminal.
class BellToneSink : public ToneSink {
public:
    explicit BellToneSink(std::function<void()> ringBell) : ringBell_(std::move(ringBell)) {}
    void play(uint32_t divisor, uint32_t periods) override;
    void silence() override {}

private:
    std::function<void()> ringBell_;
};

#ifdef HAVE_ALSA
// Square waves at 1193180/divisor Hz for periods*2048/1193180 seconds each, back to back, on
// the ALSA "default" PCM. The library and the device are loaded and opened by the worker at the
// first tone; when either cannot be had, every tone rings the fallback bell instead (on the
// caller's thread).
class AlsaToneSink : public ToneSink {
public:
    static constexpr unsigned SampleRate = 44100;
    static constexpr const char* Library = "libasound.so.2";

    explicit AlsaToneSink(std::function<void()> fallbackBell = {}, std::string library = Library);
    ~AlsaToneSink() override;  // cuts off whatever sounds
    AlsaToneSink(const AlsaToneSink&) = delete;
    AlsaToneSink& operator=(const AlsaToneSink&) = delete;

    void play(uint32_t divisor, uint32_t periods) override;
    void silence() override;
    // Blocks until every queued tone has been played out; false when the device could not be
    // opened or failed (tones then go to the fallback bell).
    bool drain();

    struct State;

private:
    std::unique_ptr<State> state_;
};
#endif

// The sink for where tones go. The speaker is the best this host has: ALSA when built with it,
// the bell otherwise (and whenever the sound device cannot be opened). Off: none (null).
std::unique_ptr<ToneSink> makeToneSink(ToneOutput output, std::function<void()> ringBell);

}  // namespace rt::host
