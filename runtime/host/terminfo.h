// The terminal's description from the terminfo database (libtinfo): whether it can place the
// cursor the way the renderer does (ANSI cursor motion and clears; others are refused), its
// colours and attributes, its keypad mode, the key strings it sends and how its
// cursor style is reset.
//
// The one rule: it is asked once, before anything is written to the terminal, and it writes
// nothing itself and keeps nothing loaded afterwards.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "runtime/core/keys.h"

namespace rt::host {

struct TerminalDescription {
    bool usable = false;  // the cursor can be placed (cup), with ANSI sequences
    int colours = 0;      // the terminal's colour count (0: none stated)
    // Direct (24-bit) colour is taken: the RGB or Tc capability, or 256 colours or more on a
    // terminal that is not GNU screen (which passes no direct colour on).
    bool directColour = false;
    // When not usable: the one line for standard error, naming TERM.
    std::string problem;
    // Keypad application mode on and off (smkx, rmkx; empty when the terminal has none).
    std::string keypadOn;
    std::string keypadOff;
    // The terminal's own cursor style back (Se; empty when it has none).
    std::string cursorStyleReset;
    // The alternate character set: its characters (acsc), how to make it ready (enacs), to
    // enter it (smacs) and to leave it (rmacs).
    std::string alternateChars, alternateEnable, alternateEnter, alternateLeave;
    // Its way to give the cursor's colour back to its own (Cr; empty when it has none).
    std::string cursorColourReset;
    // It takes the cursor style and colour queries and the keyboard flags query. GNU screen's
    // descriptions say no: screen shows the style query as text and passes none of them on,
    // so only the device attributes are asked there.
    bool takesQueries = true;
    // Attributes a terminal without colours can show (bold, smul, rev).
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    // The strings the terminal sends for PC keys in keypad mode (kdch1, kich1, khome, ...).
    std::vector<std::pair<std::string, KeyEvent>> keys;
};

// Looks up term (null: TERM is unset) for the program of that name.
TerminalDescription describeTerminal(const char* term, const std::string& programName);

}  // namespace rt::host
