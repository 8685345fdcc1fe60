// Frames and output: the screen model drawn on the terminal on standard output, the bell, and
// the repaint after a resize or a return from a stop.
//
// The one rule: only the program thread writes to the terminal, one frame at a time with what
// changed, and anything that may have changed the terminal behind the renderer's back is
// followed by a full repaint.
#pragma once

#include <string>

#include "runtime/screen.h"
#include "runtime/term/renderer.h"

namespace rt::host {

class FrameOutput {
public:
    // trueColor: the terminal takes 24-bit colour.
    explicit FrameOutput(bool trueColor);

    // Takes the terminal's size; the first frame repaints everything.
    void start();
    // Draws what changed since the last frame (everything after a resize or a continue).
    void present(const TextScreen& screen);
    // The terminal was used by another program: the next frame repaints everything.
    void invalidate();
    void ringBell();

private:
    void updateSize();

    Renderer renderer_;
    std::string frame_;
    unsigned repainted_ = 0;  // the repaint count the last frame drew
};

}  // namespace rt::host
