// The Linux host: the platform the console runtime runs on, put together from the parts in
// this folder (terminal modes and signals, the input thread, frames, the child hand-over,
// redirected standard streams, clocks, the printer destinations and sound).
//
// The one rule: the host only makes system calls and hands their results over; what a key,
// a frame or a program's end means is decided above it. The program thread makes no system
// call on its hot paths (pollKey, screen output): the input thread raises the attention flag,
// and the checks behind it are plain atomic loads.
#pragma once

#include <memory>
#include <string>

#include "runtime/host/lpt1.h"
#include "runtime/host/terminfo.h"
#include "runtime/platform.h"
#include "runtime/term/keydecoder.h"
#include "runtime/term/renderer.h"

namespace rt::host {

// The host's part of the settings, read and checked by the front door and given once, at
// construction: the host reads none itself.
struct HostSettings {
    ColorDepth colorDepth = ColorDepth::Ansi16;      // from COLORTERM and terminfo
    std::string programName;                         // for the small-window notice
    int escDelayMs = KeyDecoder::DefaultEscDelayMs;  // the wait after a lone Esc (ESCDELAY)
    PrinterSettings printer;                         // LPT1, LPT1_TIMEOUT, LPT1_RESERVE
    // What the terminal's description says of keys, keypad mode and the cursor.
    TerminalDescription terminal;
    // The cursor takes the colour of the text under it (OSC 12), given back at every way out:
    // from the start with the description's reset (terminal.cursorColourReset), or
    // (askCursorColour) once the terminal has reported its own colour, which is sent back.
    bool cursorColour = false;
    bool askCursorColour = false;
    ToneOutput tones = ToneOutput::Speaker;  // where the tone goes
    std::string codeset = "UTF-8";           // the locale's character set
    // The way out clears the rows left blank and the shell's line in the terminal's own
    // colours; not for a program run from a menu program, which goes on with the screen.
    bool clearsAtEnd = true;
    // The command interpreter installed with the program, run when the program names none
    // (COMSPEC unset): its file name and its directory relative to the program's (installed;
    // in a build tree it stands beside the program). Empty: the program has none.
    std::string interpreter;
    std::string interpreterDir;
};

// The platform, and what the front door asks of it after the run.
class LinuxPlatform : public Platform {
public:
    // What the run sent to the printer.
    virtual PrintedFigures printed() const = 0;
};

std::unique_ptr<LinuxPlatform> makeLinuxHost(const HostSettings& settings);

}  // namespace rt::host
