// Frames and output: the screen model drawn on the terminal on standard output, the bell, and
// the repaint after a resize or a return from a stop.
//
// The one rule: only the program thread writes to the terminal, one frame at a time with what
// changed, and anything that may have changed the terminal behind the renderer's back is
// followed by a full repaint. A frame never blocks: what a slow terminal does not take is
// kept and sent when it has room, frames due meanwhile are dropped, and once it has caught up
// the next frame repaints everything from the model.
#pragma once

#include <optional>
#include <string>

#include "runtime/core/screen.h"
#include "runtime/host/terminal.h"
#include "runtime/term/renderer.h"
#include "runtime/term/sequence_tracker.h"

namespace rt::host {

class FrameOutput {
public:
    // depth: how the terminal shows colours; programName: for the small-window notice.
    FrameOutput(ColorDepth depth, std::string_view programName);
    ~FrameOutput();
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    // What the terminal shows without colours (bold, underline, reverse video), and whether
    // the cursor takes the colour of the text under it; set before start().
    void setTraits(bool bold, bool underline, bool reverse, bool cursorColour) {
        renderer_.setMonoAttributes(bold, underline, reverse);
        renderer_.setCursorColour(cursorColour);
    }
    // The cursor takes the colour of the text under it from the next frame on.
    void setCursorColour(bool on) { renderer_.setCursorColour(on); }
    // The terminal's character set is not UTF-8: its glyphs; set before start().
    void setGlyphs(GlyphSet glyphs) {
        renderer_.setGlyphs(std::move(glyphs));
        taken_.setUtf8(false);
    }
    // Takes the terminal's size and a non-blocking way to it; the first frame repaints
    // everything.
    void start();
    // Draws what changed since the last frame (everything after a resize, a continue or a
    // terminal that fell behind). Returns at once whatever the terminal takes.
    void present(const TextScreen& screen);
    // The terminal may have changed behind the frames' back: the next frame repaints
    // everything.
    void invalidate();
    // Another program had the terminal: the next frame repaints everything, its rows the
    // terminal's from the top.
    void tookBack() {
        renderer_.tookBack();
        noteClosing();
    }
    // The end clears the rows left blank (false: a program whose screen a menu goes on with);
    // set before start().
    void setClearsAtEnd(bool on) { clearsAtEnd_ = on; }
    // The last frame is a notice instead of the screen (the window is too small).
    bool hidden() const { return renderer_.small(); }
    // At the end: the rows the last frame left blank cleared in the terminal's own colours,
    // unless text was written at the cursor since.
    void clearBlankRows();
    void ringBell();
    // A frame is still on its way to a terminal that has not taken it all.
    bool behind() const { return !unsent_.empty(); }
    // Where the bytes the terminal has taken leave its stream: inside a sequence or a
    // character, or on ground.
    SequenceTracker::State streamState() const { return taken_.state(); }
    // The repaint count (resize, continue) the last frame drew.
    unsigned repainted() const { return repainted_; }
    // Before others write to the terminal: sends what is still on its way and, when frames
    // were dropped, a repaint of the screen last presented, waiting at most timeoutMs for the
    // terminal to take them; what it does not take by then is dropped, but for the rest of a
    // sequence or character cut there, which may take restMs more, or else goes first with
    // whoever writes next.
    void drain(int timeoutMs, int restMs = CutRestMs);
    // How long the rest of a sequence cut at a drain's deadline may still take: a few bytes,
    // to a terminal that is slow rather than gone.
    static constexpr int CutRestMs = 250;
    // As drain, but what the terminal has not taken by then stays on its way (the frames go
    // on): a frame that should be seen before the next replaces it.
    void catchUp(int timeoutMs);
    // The terminal's cursor to the model's, for whoever writes there next (a child, the shell
    // after the end); nothing when text was written there since the last frame.
    void park();
    // Text is about to go to the terminal at its cursor (a report): the cursor goes to the
    // model's first, and afterwards where it is is not known.
    void beforeText();

private:
    void updateSize();
    // Queues frame_ behind what is still on its way and sends as much as the terminal takes.
    void send();
    // Sends unsent_ (its first limit bytes at most) as far as the terminal takes it now, and
    // notes where the terminal's stream stands after what it took.
    void sendUnsent(size_t limit = std::string::npos);
    // Sends the rest of a sequence or character the terminal took only the start of, waiting
    // at most timeoutMs.
    void finishCutWithin(int timeoutMs);
    // Sends what is on its way, and the repaint once caught up after dropped frames, waiting
    // at most timeoutMs for the terminal to take them.
    void catchUpWithin(int timeoutMs);
    // Hands the clears an end by a signal writes to the signal handlers: those for the
    // terminal as the frames left it, or none where it may hold something else.
    void noteClosing();

    // The stops and ends held back (ModeSignalsBlocked) while one lives, once however
    // nested: a frame's send inside present's hold costs no second pair of system calls.
    class SignalsHeld {
    public:
        explicit SignalsHeld(FrameOutput& out) : out_(out) {
            if (out_.held_++ == 0) blocked_.emplace();
        }
        ~SignalsHeld() { --out_.held_; }
        SignalsHeld(const SignalsHeld&) = delete;
        SignalsHeld& operator=(const SignalsHeld&) = delete;

    private:
        FrameOutput& out_;
        std::optional<ModeSignalsBlocked> blocked_;
    };
    int held_ = 0;

    Renderer renderer_;
    std::string frame_;
    std::string unsent_;
    SequenceTracker taken_;  // where the bytes the terminal took leave its stream
    size_t cutRest_ = 0;     // unsent_'s first bytes that finish what it took (0: on ground)
    const TextScreen* last_ = nullptr;  // the screen last presented (the program's model)
    int fd_ = -1;                  // the terminal, opened anew without blocking; -1 before start
    bool ownFd_ = false;           // fd_ is this output's own, closed with it
    bool dropped_ = false;         // a frame was dropped while the terminal was behind
    unsigned repainted_ = 0;       // the repaint count the last frame drew
    bool textSinceFrame_ = false;  // text was written at the cursor after the last frame
    bool clearsAtEnd_ = true;
    bool clearsDue_ = false;  // the end's clears wait for the repaint after a fall behind
    std::string closing_;     // the clears last handed to the signal handlers
};

}  // namespace rt::host
