// A host for running programs in-process: scripted keys, a fixed clock, a monotonic clock that
// moves only when waited on, and captured standard output and printer bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/platform.h"

namespace rt {

// Thrown when the program waits for a key after the script has run out.
struct ScriptExhausted {};

class FakeClock : public TimeSource {
public:
    SystemTime time{1990, 6, 15, 12, 0, 0, 0};
    // Readings handed out first, one per call, before `time` takes over.
    std::deque<SystemTime> first;
    SystemTime now() override {
        if (first.empty()) return time;
        SystemTime t = first.front();
        first.pop_front();
        return t;
    }
};

class FakeMonotonic : public MonotonicClock {
public:
    uint64_t now = 0;
    uint64_t pauseStep = 100'000;  // 0.1 ms per pause
    uint64_t nanos() override { return now; }
    void pause() override { now += pauseStep; }
};

class RecordingToneSink : public ToneSink {
public:
    struct Played {
        uint32_t divisor, periods;
    };
    std::vector<Played> played;
    int silenced = 0;
    // Called at each tone, before it is recorded (a device that takes a while to open).
    std::function<void()> onPlay;
    void play(uint32_t divisor, uint32_t periods) override {
        if (onPlay) onPlay();
        played.push_back({divisor, periods});
    }
    void silence() override { ++silenced; }
};

class RecordingSink : public ByteSink {
public:
    std::string bytes;
    bool opened = false;
    int opens = 0;
    bool closed = false;
    int failOpen = 0;             // error number raised by open()
    size_t failAfter = SIZE_MAX;  // bytes accepted before writes fail
    int failError = 0;
    int writes = 0;
    // Every write's bytes in order, one entry per write.
    std::vector<std::string> writeLog;
    uint64_t total = 0;
    bool logWrites = false;
    void open() override;
    void write(const uint8_t* data, size_t n) override;
    void close() override { closed = true; }
    uint64_t delivered() const override { return total; }
};

class FakeHost : public Platform {
public:
    struct ScriptedKey {
        KeyEvent key;
        // Delivered once inputPending has been asked this many more times; a negative count:
        // only when the program blocks waiting for input.
        int afterPolls;
    };

    bool stdinConsole = true;
    bool stdoutConsole = true;
    bool failStart = false;
    std::deque<ScriptedKey> script;
    std::string stdinBytes;  // redirected input
    size_t stdinPos = 0;
    std::string out;  // standard output
    FakeClock wallClock;
    FakeMonotonic mono;
    RecordingToneSink tones;
    RecordingSink printerSink;
    std::map<std::string, std::string> env;
    TextScreen screen;  // the screen as last presented
    int bells = 0;
    int frames = 0;
    bool ended = false;
    struct Command {
        std::string path, tail;
    };
    std::vector<Command> commands;
    // The child: given the screen as last presented, says how it ended.
    std::function<InterpreterEnd(const std::string&, const std::string&, const TextScreen&)>
        interpreter;
    std::vector<KeyEvent> handedOver;  // keys typed ahead that went to the last child

    // Script helpers: text as typed keys, and extended keys by scan code.
    void type(std::string_view text, int afterPolls = 0);
    void key(uint8_t charCode, uint8_t scanCode = 0, int afterPolls = 0);
    void extended(uint8_t scanCode, int afterPolls = 0) { key(0, scanCode, afterPolls); }
    // A key pressed while the program waits for one (after what it has already read).
    void typeWhenWaiting(std::string_view text) { type(text, -1); }

    // The terminal hung up: input reports it gone, and a wait for input returns at once, as
    // the real host's do. A program that kept waiting would spin: after `spinLimit` such
    // waits the script ends (ScriptExhausted), so a test sees it.
    bool hungUp = false;
    int waitsAfterHangUp = 0;
    static constexpr int spinLimit = 1000;

    bool graceful = false;  // the program asked to end in its own way on a signal
    int signalled = 0;      // the signal that came (set by a test)
    void endGracefullyOnSignals() override { graceful = true; }
    int endSignal() override { return graceful ? signalled : 0; }

    bool stdinIsConsole() override { return stdinConsole; }
    bool stdoutIsConsole() override { return stdoutConsole; }
    // Thrown from startConsole, as a host that cannot have memory or a thread throws.
    std::function<void()> startThrows;
    bool startConsole() override {
        if (startThrows) startThrows();
        return !failStart;
    }
    void endConsole() override { ended = true; }
    bool endedBelowTheScreen = false;
    void endBelowTheScreen() override { endedBelowTheScreen = true; }
    void present(const TextScreen& s) override {
        ++frames;
        screen = s;
        if (onPresent) onPresent();
    }
    // The window is too small to show the screen (set by a test, or by onPresent).
    bool hidden = false;
    std::function<void()> onPresent;  // called after each frame
    bool screenHidden() override { return hidden; }
    // When the blank rows were cleared for the end: the frames drawn by then and the bytes
    // written to standard output.
    struct Moment {
        int frames;
        size_t outBytes;
    };
    std::vector<Moment> blankRowsCleared;
    void clearBlankRows() override { blankRowsCleared.push_back({frames, out.size()}); }
    // Each wait for the terminal to take the frames: the screen they showed, the longest the
    // wait may take and the bytes printed by then.
    struct Shown {
        TextScreen screen;
        int timeoutMs;
        size_t printed;
    };
    std::vector<Shown> waitsUntilShown;
    void waitUntilShown(int timeoutMs) override {
        waitsUntilShown.push_back({screen, timeoutMs, printerSink.bytes.size()});
    }
    // Every poll looks at the script, so delays count polls: the flag is raised again at
    // each look, unless the host is quiet (raised only at the start, like a terminal host
    // with nothing happening).
    bool quiet = false;
    std::atomic<bool> attentionFlag{true};
    std::atomic<bool>& attention() override { return attentionFlag; }
    bool frameDue() override { return false; }
    bool inputPending() override;
    // Bytes not yet decided (a lone Esc within ESCDELAY): until the program waits for input.
    bool undecided = false;
    bool inputUndecided() override { return undecided; }
    bool takeKeys(KeyBuffer& keys) override;
    void waitForInput(int timeoutMs) override;
    int readStdinByte() override;
    bool readStdinLine(std::string& line, size_t maxLength) override;
    void writeStdout(std::string_view bytes) override { out.append(bytes); }
    void flushStdout() override {}
    void ringBell() override { ++bells; }
    TimeSource& clock() override { return wallClock; }
    MonotonicClock& monotonic() override { return mono; }
    ToneSink* toneSink() override { return &tones; }
    ByteSink& printer() override { return printerSink; }
    InterpreterEnd runInterpreter(const std::string& path, const std::string& tail,
                                  std::vector<KeyEvent> typedAhead) override;
    bool environment(std::string_view name, std::string& value) override;
};

}  // namespace rt
