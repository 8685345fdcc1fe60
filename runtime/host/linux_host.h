// The Linux host: the platform the console runtime runs on, put together from the parts in
// this folder (terminal modes and signals, the input thread, frames, the child hand-over,
// redirected standard streams, clocks, the printer destinations and sound).
//
// The one rule: the host only makes system calls and hands their results over; what a key,
// a frame or a program's end means is decided above it.
#pragma once

#include <memory>
#include <string>

#include "runtime/host/terminfo.h"
#include "runtime/platform.h"
#include "runtime/printer.h"
#include "runtime/term/renderer.h"

namespace rt::host {

// Settings the host is given once, at start-up.
struct HostSettings {
    ColorDepth colorDepth = ColorDepth::Ansi16;
    std::string programName;  // for the small-window notice
    int escDelayMs = 25;      // the wait after a lone Esc
    // What the terminal's description says of keys, keypad mode and the cursor.
    TerminalDescription terminal;
    // The cursor takes the colour of the text under it (OSC 12), reset at every way out.
    bool cursorColour = false;
    ToneOutput tones = ToneOutput::Speaker;  // where the tone goes (NUMPICK_SOUND)
    std::string codeset = "UTF-8";           // the locale's character set
};

// COLORTERM (trusted where the description agrees) and ESCDELAY read from the environment,
// with the terminal's description.
HostSettings settingsFromEnvironment(std::string programName, const TerminalDescription& term,
                                     ToneOutput tones = ToneOutput::Speaker,
                                     std::string codeset = "UTF-8");

// The platform, and what the front door asks of it after the run.
class LinuxPlatform : public Platform {
public:
    // What the run sent to the printer.
    virtual PrintedFigures printed() const = 0;
};

std::unique_ptr<LinuxPlatform> makeLinuxHost(const HostSettings& settings);

}  // namespace rt::host
