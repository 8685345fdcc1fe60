// The line editor of the PC console: overwrite and insert mode, cursor and word moves,
// typed-ahead runs, the 255-character limit, and the text kept on the screen from where the
// prompt ended (scrolling with it when it runs off the bottom row).
#pragma once

#include <cstddef>

#include "runtime/core/error.h"
#include "runtime/core/keys.h"
#include "runtime/core/screen.h"
#include "runtime/core/text.h"

namespace rt {

// The longest line the editor takes (and the longest redirected line the statement keeps).
inline constexpr size_t MaxLineLength = 255;

// What the editor and the input statement need from the console around them.
class LineInputHost {
public:
    virtual ~LineInputHost() = default;
    // Blocks until a key arrives (the host draws a frame first).
    virtual KeyEvent waitKey() = 0;
    // Whether another key is already waiting (typed-ahead runs).
    virtual bool keyWaiting() = 0;
    // The console bell, after a sounding tone has ended.
    virtual void beep() = 0;
    // Standard input is not the console: lines come from readLine instead of the editor.
    virtual bool inputRedirected() = 0;
    // One line of redirected input, without its line end, cut to MaxLineLength characters
    // where it is read (the console asks the platform for no more); at the end of input the
    // host ends the program.
    virtual Text readLine() = 0;
};

// Edits one line from the screen's cursor until Enter; returns the text. The screen's cursor
// shape and visibility are given back however it ends (Ctrl-C throws BreakRequest, from error.h).
Text editLine(TextScreen& screen, LineInputHost& host);

}  // namespace rt
