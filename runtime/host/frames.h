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
    // depth: how the terminal shows colours; programName: for the small-window notice.
    FrameOutput(ColorDepth depth, std::string_view programName);

    // Takes the terminal's size; the first frame repaints everything.
    void start();
    // Draws what changed since the last frame (everything after a resize or a continue).
    void present(const TextScreen& screen);
    // The terminal was used by another program: the next frame repaints everything.
    void invalidate();
    void ringBell();
    // The terminal's cursor to the model's, for whoever writes there next (a child, the shell
    // after the end); nothing when text was written there since the last frame.
    void park();
    // Text is about to go to the terminal at its cursor (a report): the cursor goes to the
    // model's first, and afterwards where it is is not known.
    void beforeText();

private:
    void updateSize();
    void send();

    Renderer renderer_;
    std::string frame_;
    unsigned repainted_ = 0;       // the repaint count the last frame drew
    bool textSinceFrame_ = false;  // text was written at the cursor after the last frame
};

}  // namespace rt::host
