// Tone sinks of the Linux host. The ALSA sink keeps all device work on its own worker thread:
// the program thread only appends to a list or clears it, so a tone never delays the program,
// and silence() cuts off by dropping what the device has buffered. libasound itself is loaded
// by that worker at the first tone, not by the program's start: a program that never sounds a
// tone never loads it, and a system without it gets the bell.
#include "runtime/host/sound.h"

#ifdef HAVE_ALSA
#include <alsa/asoundlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#endif

namespace rt::host {

void BellToneSink::play(uint32_t divisor, uint32_t) {
    if (divisor != PauseDivisor && ringBell_) ringBell_();
}

#ifdef HAVE_ALSA
namespace {

constexpr unsigned LatencyMicros = 50000;  // what silence() can still let through, at most
constexpr size_t ChunkFrames = 256;        // between two looks at silence()
constexpr int16_t Amplitude = 6000;        // a square wave is loud; keep it well below full
// How long the first tone may wait for the device to open before it is queued regardless.
constexpr auto OpenWait = std::chrono::milliseconds(100);

// libasound reports on stderr by default, which would land in the middle of the screen.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The functions of libasound the sink calls, found in the library loaded at the first tone.
struct AlsaLibrary {
    decltype(&snd_lib_error_set_handler) setErrorHandler = nullptr;
    decltype(&snd_pcm_open) open = nullptr;
    decltype(&snd_pcm_nonblock) nonblock = nullptr;
    decltype(&snd_pcm_set_params) setParams = nullptr;
    decltype(&snd_pcm_writei) writei = nullptr;
    decltype(&snd_pcm_recover) recover = nullptr;
    decltype(&snd_pcm_state) state = nullptr;
    decltype(&snd_pcm_start) start = nullptr;
    decltype(&snd_pcm_drop) drop = nullptr;
    decltype(&snd_pcm_drain) drain = nullptr;
    decltype(&snd_pcm_prepare) prepare = nullptr;
    decltype(&snd_pcm_close) close = nullptr;

    // False when the library or one of its functions is missing. The library stays loaded for
    // the rest of the process: it may keep state of its own (its parsed configuration).
    bool load(const char* name) {
        void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return false;
        auto find = [&](auto& function, const char* symbol) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                dlsym(library, symbol));
            return function != nullptr;
        };
        return find(setErrorHandler, "snd_lib_error_set_handler") && find(open, "snd_pcm_open") &&
               find(nonblock, "snd_pcm_nonblock") && find(setParams, "snd_pcm_set_params") &&
               find(writei, "snd_pcm_writei") && find(recover, "snd_pcm_recover") &&
               find(state, "snd_pcm_state") && find(start, "snd_pcm_start") &&
               find(drop, "snd_pcm_drop") && find(drain, "snd_pcm_drain") &&
               find(prepare, "snd_pcm_prepare") && find(close, "snd_pcm_close");
    }
};

}  // namespace

struct AlsaToneSink::State {
    enum class Device { NotStarted, Opening, Open, Failed };
    struct Tone {
        uint32_t divisor;
        uint32_t periods;
    };

    State(std::function<void()> ringBell, std::string library)
        : bell(std::move(ringBell)), libraryName(std::move(library)) {}

    void run();
    bool open();
    void writeTone(const Tone& tone, uint64_t generationAtStart);
    bool writeFrames(const int16_t* frames, size_t count);

    // Shared, under mutex.
    std::mutex mutex;
    std::condition_variable changed;
    Device device = Device::NotStarted;
    std::deque<Tone> tones;               // queued, not yet taken by the worker
    bool drainWanted = false;             // drain() waits for the worker to play everything out
    std::atomic<uint64_t> generation{0};  // bumped by silence(): what was written is void
    std::atomic<bool> quit{false};
    BellToneSink bell;  // when the device cannot be opened
    std::thread worker;

    // The worker's own.
    const std::string libraryName;
    AlsaLibrary alsa;
    snd_pcm_t* pcm = nullptr;
    uint64_t countsWritten = 0;  // timer counts of all tones written, for drift-free lengths
    uint64_t framesWritten = 0;
    double phase = 0;  // of the square wave, in cycles, carried across tones
};

bool AlsaToneSink::State::open() {
    if (!alsa.load(libraryName.c_str())) return false;
    alsa.setErrorHandler(ignoreAlsaError);
    // Non-blocking open: a busy device must fail, not hang the worker (and the program's end).
    if (alsa.open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
        pcm = nullptr;
        return false;
    }
    if (alsa.nonblock(pcm, 0) < 0 ||
        alsa.setParams(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, SampleRate, 1,
                       LatencyMicros) < 0) {
        alsa.close(pcm);
        pcm = nullptr;
        return false;
    }
    return true;
}

bool AlsaToneSink::State::writeFrames(const int16_t* frames, size_t count) {
    int failures = 0;
    while (count > 0) {
        snd_pcm_sframes_t written = alsa.writei(pcm, frames, count);
        if (written < 0) {
            // An underrun after a quiet spell is normal; recover and go on.
            if (++failures > 3 || alsa.recover(pcm, static_cast<int>(written), 1) < 0) {
                return false;
            }
            continue;
        }
        failures = 0;
        frames += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

void AlsaToneSink::State::writeTone(const Tone& tone, uint64_t generationAtStart) {
    // Lengths are summed in timer counts so that back-to-back tones do not drift.
    countsWritten += uint64_t{tone.periods} * TimerCountsPerPeriod;
    uint64_t target = (countsWritten * SampleRate + TimerHz / 2) / TimerHz;
    uint64_t frames = target - framesWritten;
    framesWritten = target;

    double frequency = static_cast<double>(TimerHz) / tone.divisor;
    // A pitch the device cannot make (the pause among them) is silence.
    bool audible = frequency < SampleRate / 2.0;
    double step = frequency / SampleRate;
    int16_t buffer[ChunkFrames];
    while (frames > 0) {
        if (generation.load() != generationAtStart || quit.load()) return;
        size_t n = static_cast<size_t>(std::min<uint64_t>(frames, ChunkFrames));
        for (size_t i = 0; i < n; ++i) {
            buffer[i] = audible ? (phase < 0.5 ? Amplitude : -Amplitude) : 0;
            phase += step;
            phase -= std::floor(phase);  // a step can exceed a whole cycle (a pause)
        }
        if (!writeFrames(buffer, n)) return;
        frames -= n;
    }
}

void AlsaToneSink::State::run() {
    bool opened = false;
    try {
        opened = open();
    } catch (const std::exception&) {
        // No memory for the library's name or its loading: the bell, as without a device.
    }
    {
        std::lock_guard lock(mutex);
        device = opened ? Device::Open : Device::Failed;
        if (!opened) tones.clear();
    }
    changed.notify_all();
    if (!opened) return;

    uint64_t seen = generation.load();
    for (;;) {
        Tone tone{};
        bool haveTone = false;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] {
                return quit.load() || !tones.empty() || drainWanted || generation.load() != seen;
            });
            if (quit.load()) break;
            if (generation.load() != seen) {
                seen = generation.load();
                lock.unlock();
                alsa.drop(pcm);  // the buffered samples go at once
                alsa.prepare(pcm);
                continue;
            }
            if (!tones.empty()) {
                tone = tones.front();
                tones.pop_front();
                haveTone = true;
            }
        }
        if (haveTone) {
            writeTone(tone, seen);
            // A tone shorter than the device's start threshold would otherwise wait in the
            // buffer for the next one.
            if (alsa.state(pcm) == SND_PCM_STATE_PREPARED) alsa.start(pcm);
            continue;
        }
        // Nothing queued and a drain is wanted.
        alsa.drain(pcm);
        alsa.prepare(pcm);
        {
            std::lock_guard lock(mutex);
            drainWanted = false;
        }
        changed.notify_all();
    }
    alsa.drop(pcm);
    alsa.close(pcm);
    pcm = nullptr;
}

AlsaToneSink::AlsaToneSink(std::function<void()> fallbackBell, std::string library)
    : state_(std::make_unique<State>(std::move(fallbackBell), std::move(library))) {}

AlsaToneSink::~AlsaToneSink() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.quit = true;
    }
    s.changed.notify_all();
    if (s.worker.joinable()) s.worker.join();
}

void AlsaToneSink::play(uint32_t divisor, uint32_t periods) {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    if (s.device == State::Device::NotStarted) {
        s.device = State::Device::Opening;
        try {
            s.worker = std::thread([&s] { s.run(); });
        } catch (const std::exception&) {
            // No thread to spare: the tone falls back to the bell, quietly.
            s.device = State::Device::Failed;
        }
    }
    // Only the first tone can wait here, and only briefly: long enough to know whether to
    // fall back to the bell in the usual case.
    if (s.device == State::Device::Opening) {
        s.changed.wait_for(lock, OpenWait, [&] { return s.device != State::Device::Opening; });
    }
    if (s.device == State::Device::Failed) {
        lock.unlock();
        s.bell.play(divisor, periods);
        return;
    }
    s.tones.push_back({divisor, periods});
    lock.unlock();
    s.changed.notify_all();
}

void AlsaToneSink::silence() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.tones.clear();
        ++s.generation;
    }
    s.changed.notify_all();
}

bool AlsaToneSink::drain() {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.changed.wait(lock, [&] { return s.device != State::Device::Opening; });
    if (s.device == State::Device::Open) {
        s.drainWanted = true;
        s.changed.notify_all();
        s.changed.wait(lock, [&] { return !s.drainWanted; });
    }
    return s.device != State::Device::Failed;
}
#endif

std::unique_ptr<ToneSink> makeToneSink(ToneOutput output, std::function<void()> ringBell) {
    if (output == ToneOutput::Off) return nullptr;
    if (output == ToneOutput::Bell) return std::make_unique<BellToneSink>(std::move(ringBell));
#ifdef HAVE_ALSA
    return std::make_unique<AlsaToneSink>(std::move(ringBell));
#else
    return std::make_unique<BellToneSink>(std::move(ringBell));
#endif
}

}  // namespace rt::host
