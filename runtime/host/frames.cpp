// Frames and output. One rule: the program thread alone writes frames, and a frame holds only
// what changed unless the terminal may have changed behind the renderer's back.
#include "runtime/host/frames.h"

#include <sys/ioctl.h>

#include "runtime/host/terminal.h"

namespace rt::host {

FrameOutput::FrameOutput(ColorDepth depth, std::string_view programName)
    : renderer_(depth, programName) {}

void FrameOutput::start() {
    repainted_ = repaintCount();
    updateSize();
    renderer_.invalidate();
}

void FrameOutput::present(const TextScreen& screen) {
    uint32_t dirty = screen.dirtyRows();
    if (unsigned r = repaintCount(); r != repainted_) {
        repainted_ = r;
        updateSize();
        renderer_.invalidate();
    }
    frame_.clear();
    renderer_.render(screen, dirty, frame_);
    textSinceFrame_ = false;
    send();
}

void FrameOutput::park() {
    if (textSinceFrame_) return;
    frame_.clear();
    renderer_.park(frame_);
    send();
}

void FrameOutput::beforeText() {
    park();
    textSinceFrame_ = true;
    renderer_.forgetCursor();
}

void FrameOutput::send() {
    if (!frame_.empty()) writeAll(1, frame_.data(), frame_.size());
}

void FrameOutput::invalidate() {
    renderer_.invalidate();
}

void FrameOutput::ringBell() {
    writeAll(1, "\a", 1);
}

void FrameOutput::updateSize() {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        renderer_.setSize(ws.ws_row, ws.ws_col);
}

}  // namespace rt::host
