// Frames and output (the rule: frames.h).
#include "runtime/host/frames.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/host/clocks.h"
#include "runtime/host/terminal.h"
#include "runtime/host/window.h"

namespace rt::host {

FrameOutput::FrameOutput(ColorDepth depth, std::string_view programName)
    : renderer_(depth, programName) {}

FrameOutput::~FrameOutput() {
    if (ownFd_) close(fd_);
}

void FrameOutput::start() {
    repainted_ = repaintCount();
    updateSize();
    renderer_.invalidate();
    if (fd_ >= 0) return;
    // A description of the terminal of its own, so that not blocking is this program's
    // affair alone: the flag on standard output would be shared with the shell and children.
    fd_ = open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ownFd_ = fd_ >= 0;
    if (!ownFd_) fd_ = 1;
}

void FrameOutput::sendUnsent(size_t limit) {
    // What the terminal took and what the other writers are told of it land together.
    SignalsHeld together(*this);
    if (cutRest_ > 0 && cutRestSent()) {
        // Another writer sent the rest of the cut sequence (a report, the end, a handler):
        // the terminal is on ground, and those bytes are not sent again.
        unsent_.erase(0, cutRest_);
        cutRest_ = 0;
        taken_.reset();
    }
    const size_t end = std::min(limit, unsent_.size());
    size_t done = 0;
    bool gone = false;
    while (done < end) {
        ssize_t w = ::write(fd_, unsent_.data() + done, end - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            // Full (EAGAIN): kept for later. Gone (EIO after a hang-up): nothing will take it.
            gone = errno != EAGAIN && errno != EWOULDBLOCK;
            break;
        }
        taken_.feed(std::string_view(unsent_.data() + done, static_cast<size_t>(w)));
        done += static_cast<size_t>(w);
    }
    if (gone) {
        done = unsent_.size();
        taken_.reset();
    }
    unsent_.erase(0, done);
    if (done == 0 && !gone) return;
    // Where the terminal now stands inside a sequence or a character: its rest, for whoever
    // writes next. A frame is whole, so its rest is in what is still on its way.
    const size_t rest = taken_.restLength(unsent_);
    if (rest == SequenceTracker::NoEnd) {
        // Not there to send (frames are whole, so never): CAN ends it all the same.
        cutRest_ = unsent_.size();
        setCutRest("\x18");
        return;
    }
    cutRest_ = rest;
    setCutRest(std::string_view(unsent_.data(), rest));
}

void FrameOutput::present(const TextScreen& screen) {
    if (fd_ < 0) start();
    last_ = &screen;
    if (!unsent_.empty()) {
        sendUnsent();
        if (!unsent_.empty()) {
            // Still behind: this frame is dropped, and the model repainted once caught up.
            dropped_ = true;
            noteClosing();
            return;
        }
    }
    uint32_t dirty = screen.dirtyRows();
    if (unsigned r = repaintCount(); r != repainted_) {
        repainted_ = r;
        updateSize();
        renderer_.invalidate();
    }
    if (dropped_) {
        dropped_ = false;
        renderer_.invalidate();
    }
    frame_.clear();
    renderer_.render(screen, dirty, frame_);
    textSinceFrame_ = false;
    if (frame_.empty()) {
        noteClosing();
        return;
    }
    // The frame and the clears for the terminal it leaves reach the signal handlers together.
    SignalsHeld together(*this);
    send();
    noteClosing();
}

void FrameOutput::noteClosing() {
    if (clearsAtEnd_ && !textSinceFrame_ && !dropped_ && unsent_.empty())
        renderer_.closingClears(closing_);
    else
        closing_.clear();
    setClosingClears(closing_);
}

void FrameOutput::send() {
    if (frame_.empty()) return;
    // The renderer counts the bytes as shown: they go out whole, now or later, so the
    // terminal never gets a sequence cut in two.
    if (unsent_.empty())
        unsent_.swap(frame_);
    else
        unsent_ += frame_;
    sendUnsent();
}

void FrameOutput::park() {
    if (textSinceFrame_) return;
    frame_.clear();
    renderer_.park(frame_);
    send();
}

void FrameOutput::clearBlankRows() {
    if (textSinceFrame_) return;
    // Behind a terminal that fell behind: after the repaint once it has caught up.
    if (dropped_) {
        clearsDue_ = true;
        return;
    }
    frame_.clear();
    renderer_.clearBlankRows(frame_);
    SignalsHeld together(*this);
    send();
    noteClosing();
}

void FrameOutput::beforeText() {
    park();
    textSinceFrame_ = true;
    renderer_.forgetCursor();
    noteClosing();
}

void FrameOutput::drain(int timeoutMs, int restMs) {
    if (unsent_.empty() && !dropped_) return;
    catchUpWithin(timeoutMs);
    if (!unsent_.empty()) {
        // Cut inside a sequence or a character: its rest still goes, so that whoever writes
        // next is not read as its continuation. Only those bytes, and not for long: the
        // terminal is slow, perhaps gone. Where even they do not go, they are all that is
        // left on its way, and the next writer sends them first (setCutRest).
        finishCutWithin(restMs);
        unsent_.erase(cutRest_);
        dropped_ = true;
    }
    noteClosing();
}

void FrameOutput::finishCutWithin(int timeoutMs) {
    const uint64_t deadline = monotonicNanos() + static_cast<uint64_t>(timeoutMs) * 1'000'000;
    for (;;) {
        sendUnsent(cutRest_);
        const uint64_t now = monotonicNanos();
        if (cutRest_ == 0 || now >= deadline) return;
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, static_cast<int>((deadline - now) / 1'000'000) + 1);
    }
}

void FrameOutput::catchUp(int timeoutMs) {
    if (unsent_.empty() && !dropped_) return;
    catchUpWithin(timeoutMs);
    noteClosing();
}

void FrameOutput::catchUpWithin(int timeoutMs) {
    uint64_t deadline = monotonicNanos() + static_cast<uint64_t>(timeoutMs) * 1'000'000;
    for (;;) {
        sendUnsent();
        if (unsent_.empty() && dropped_ && last_) {
            // Caught up: the screen as the model has it now.
            dropped_ = false;
            renderer_.invalidate();
            frame_.clear();
            renderer_.render(*last_, ~0u, frame_);
            if (clearsDue_) renderer_.clearBlankRows(frame_);
            clearsDue_ = false;
            // The cursor where the program's is, for whoever writes next.
            if (!textSinceFrame_) renderer_.park(frame_);
            unsent_.swap(frame_);
            continue;
        }
        uint64_t now = monotonicNanos();
        if (unsent_.empty() || now >= deadline) break;
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, static_cast<int>((deadline - now) / 1'000'000) + 1);
    }
}

void FrameOutput::invalidate() {
    renderer_.invalidate();
    noteClosing();
}

void FrameOutput::ringBell() {
    // Behind the frame still on its way, or dropped with a terminal that takes nothing.
    unsent_ += '\a';
    sendUnsent();
}

void FrameOutput::updateSize() {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        renderer_.setSize(ws.ws_row, ws.ws_col);
        noteWindowSize(ws.ws_row, ws.ws_col);
    }
}

}  // namespace rt::host
