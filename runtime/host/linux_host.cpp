// The Linux host put together (the rule: linux_host.h).
#include "runtime/host/linux_host.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "runtime/host/charset.h"
#include "runtime/host/child.h"
#include "runtime/host/clocks.h"
#include "runtime/host/frames.h"
#include "runtime/host/handover.h"
#include "runtime/host/input.h"
#include "runtime/host/lpt1.h"
#include "runtime/host/redirect.h"
#include "runtime/host/sound.h"
#include "runtime/host/terminal.h"
#include "runtime/host/window.h"
#include "runtime/term/keydecoder.h"
#include "runtime/term/renderer.h"

namespace rt::host {

namespace {

// How long after the start-up queries the end or a hand-over still waits for their answers.
constexpr int ReplyWaitMs = 200;
// How long after them an answer is still taken for one, not for keys (a slow link's).
constexpr int LateReplyMs = 5000;
// How long the terminal may take to accept a frame still on its way before something else is
// written to it (a report, the hand-over, the end).
constexpr int DrainMs = 500;
// At the end the last frame matters more: the screen the program leaves.
constexpr int EndDrainMs = 2000;
// The longest wait for input while a frame is on its way to a slow terminal.
constexpr int BehindWaitMs = 20;

class LinuxHost : public LinuxPlatform {
public:
    explicit LinuxHost(const HostSettings& settings)
        : frames_(settings.colorDepth, settings.programName),
          tones_(makeToneSink(settings.tones, [this] { ringBell(); })),
          printer_(settings.printer),
          terminal_(settings.terminal),
          cursorColour_(settings.cursorColour),
          askCursorColour_(settings.askCursorColour && !settings.cursorColour),
          clearsAtEnd_(settings.clearsAtEnd),
          interpreter_(settings.interpreter),
          interpreterDir_(settings.interpreterDir) {
        input_.setEscDelay(settings.escDelayMs);
        input_.addKeys(terminal_.keys);
        frames_.setClearsAtEnd(clearsAtEnd_);
        frames_.setTraits(terminal_.bold, terminal_.underline, terminal_.reverse, cursorColour_);
        if (!isUtf8(settings.codeset)) {
            NarrowCharset set = narrowCharset(settings.codeset, terminal_);
            input_.setSingleByteSet(set.high);
            alternateLeave_ = set.glyphs.alternate.any() ? set.glyphs.leave : "";
            frames_.setGlyphs(std::move(set.glyphs));
        }
        printer_.setHooks({[this] { return input_.breakCount(); },
                           [this](std::string_view line) {
                               writeStdout(line);
                               flushStdout();
                           },
                           [] { return host::endSignal() != 0; }});
    }
    ~LinuxHost() override { input_.stop(); }

    bool stdinIsConsole() override { return inTty_; }
    bool stdoutIsConsole() override { return outTty_; }

    // A thread or memory that cannot be had throws, after the terminal is given back.
    bool startConsole() override {
        setTerminalStrings(terminal_.keypadOn.c_str(), terminal_.keypadOff.c_str(),
                           terminal_.cursorStyleReset.c_str(),
                           cursorColour_ ? terminal_.cursorColourReset.c_str() : "",
                           alternateLeave_.c_str());
        installSignalHandlers();
        if (inTty_) {
            if (!saveModes()) return false;
            if (outTty_) input_.expectAnswers(terminal_.takesQueries, asksColour());
            if (!enterRaw() || !input_.open()) {
                restoreTerminal();
                return false;
            }
            try {
                input_.start();
            } catch (...) {
                if (outTty_) restoreOutputOnExit();
                restoreTerminal();
                throw;
            }
        }
        if (outTty_) {
            restoreOutputOnExit();
            // Before the first frame, so that a terminal that grants it never shows the notice.
            askWindowToFitConsole(1);
            frames_.start();
            // Answered while the program runs; the input thread notes the answer.
            if (inTty_) {
                keypadOn();
                const std::string queries = startQueries();
                writeAll(1, queries.data(), queries.size());
                input_.expectReplies(ReplyWaitMs, LateReplyMs);
            }
        }
        return true;
    }

    void endConsole() override {
        input_.stop();
        // A slow link's last answers may still be on their way; an end asked for by a signal
        // does not wait for them longer than a terminal at hand takes to answer.
        input_.awaitReplies(host::endSignal() != 0 ? ReplyWaitMs : -1);
        if (outTty_) {
            frames_.park();
            frames_.drain(EndDrainMs);
            giveBackWindowSize(1);
            if (belowTheScreen_) writeAll(1, BelowTheScreen, sizeof BelowTheScreen - 1);
        }
        restoreTerminal(clearsAtEnd_);
        streams_.flush();
        // What was read ahead of a file and not used is the next command's.
        streams_.giveBackInput();
    }

    void endBelowTheScreen() override { belowTheScreen_ = true; }
    void endGracefullyOnSignals() override { host::endGracefullyOnSignals(attention_); }
    int endSignal() override { return host::endSignal(); }

    void present(const TextScreen& screen) override {
        if (!outTty_) return;
        drawnBeforeWait_ = true;
        input_.frameDrawn();
        if (!keyboardFlags_ && input_.keyboardProtocol()) {
            keyboardFlags_ = true;
            pushKeyboardFlags();
        }
        if (!cursorColour_ && askCursorColour_ && input_.cursorColourKnown()) {
            cursorColour_ = true;
            frames_.setCursorColour(true);
        }
        frames_.present(screen);
    }
    bool screenHidden() override { return outTty_ && frames_.hidden(); }
    void clearBlankRows() override {
        if (outTty_ && clearsAtEnd_) frames_.clearBlankRows();
    }
    void waitUntilShown(int timeoutMs) override {
        if (outTty_) frames_.catchUp(timeoutMs);
    }

    std::atomic<bool>& attention() override { return attention_; }
    bool frameDue() override { return input_.frameDue(); }
    bool inputPending() override { return input_.inputPending(); }
    bool inputUndecided() override { return inTty_ && input_.inputUndecided(); }
    bool takeKeys(KeyBuffer& keys) override { return input_.takeKeys(keys); }
    void waitForInput(int timeoutMs) override {
        // A frame still on its way is sent on from the next pass, when the terminal has room.
        if (frames_.behind() && (timeoutMs < 0 || timeoutMs > BehindWaitMs))
            timeoutMs = BehindWaitMs;
        // A resize that came after the frame drawn just before this wait (its size read) ends
        // the wait at once, so it is drawn. Without such a frame (the closing key wait), or
        // while a frame is behind (the repaint after catching up draws it), a resize ends one
        // wait from now on.
        const bool drawn = drawnBeforeWait_ && !frames_.behind();
        drawnBeforeWait_ = false;
        input_.waitForInput(timeoutMs, drawn ? frames_.repainted() : repaintCount());
    }

    int readStdinByte() override { return streams_.readByte(); }
    bool readStdinLine(std::string& line, size_t maxLength) override {
        return streams_.readLine(line, maxLength);
    }
    void writeStdout(std::string_view bytes) override {
        // A report lands at the program's cursor, wherever the frames left the terminal's, and
        // after the frame it stands under.
        if (outTty_) {
            frames_.beforeText();
            frames_.drain(DrainMs);
        }
        streams_.write(bytes);
    }
    void flushStdout() override { streams_.flush(); }

    void ringBell() override {
        if (outTty_) frames_.ringBell();
    }

    TimeSource& clock() override { return clock_; }
    MonotonicClock& monotonic() override { return mono_; }
    ToneSink* toneSink() override { return tones_.get(); }
    ByteSink& printer() override { return printer_; }
    PrintedFigures printed() const override { return printer_.figures(); }

    InterpreterEnd runInterpreter(const std::string& path, const std::string& tail,
                                  std::vector<KeyEvent> typedAhead) override {
        // The child starts at the program's cursor, and the terminal's answers are not its.
        if (outTty_) {
            frames_.park();
            frames_.drain(DrainMs);
        }
        input_.stop();
        input_.awaitReplies();
        const std::string program =
            path.empty() ? defaultInterpreterPath(interpreter_, interpreterDir_) : path;
        InterpreterEnd end = handOverToChild(input_, streams_, inTty_, outTty_, program, tail,
                                             std::move(typedAhead));
        frames_.tookBack();
        return end;
    }

    bool environment(std::string_view name, std::string& value) override {
        const char* v = getenv(std::string(name).c_str());
        if (!v) return false;
        value = v;
        return true;
    }

private:
    // The cursor's colour is asked for where it can be given back only as it was reported.
    bool asksColour() const { return askCursorColour_ && terminal_.takesQueries; }
    // What the terminal is asked at start; the device attributes come last, always.
    std::string startQueries() const {
        std::string q;
        if (terminal_.takesQueries) q += CursorStyleQuery;
        if (asksColour()) q += CursorColourQuery;
        if (terminal_.takesQueries) q += KeyboardFlagsQuery;
        return q + DeviceAttributesQuery;
    }

    std::atomic<bool> attention_{true};
    bool inTty_ = isatty(0) == 1;
    bool outTty_ = isatty(1) == 1;
    InputThread input_{attention_};
    FrameOutput frames_;
    StandardStreams streams_{outTty_};
    RealClock clock_;
    RealMonotonic mono_;
    std::unique_ptr<ToneSink> tones_;
    Lpt1Sink printer_;
    bool keyboardFlags_ = false;    // the kitty keyboard flags are pushed
    bool drawnBeforeWait_ = false;  // a frame was presented since the last wait for input
    TerminalDescription terminal_;
    bool cursorColour_ = false;     // the frames give the cursor the colour under it
    bool askCursorColour_ = false;  // once the terminal has reported its own
    bool clearsAtEnd_ = true;
    std::string interpreter_;     // the program's own interpreter, and
    std::string interpreterDir_;  // its directory relative to the program's
    bool belowTheScreen_ = false;
    std::string alternateLeave_;  // rmacs, where the frames use the alternate character set
};

}  // namespace

std::unique_ptr<LinuxPlatform> makeLinuxHost(const HostSettings& settings) {
    // Before the host looks at its streams or opens anything.
    openMissingStandardStreams();
    return std::make_unique<LinuxHost>(settings);
}

}  // namespace rt::host
