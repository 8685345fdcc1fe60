// The terminal's description from the terminfo database (libtinfo): whether it can place the
// cursor and how many colours it has.
//
// The one rule: it is asked once, before anything is written to the terminal, and it writes
// nothing itself.
#pragma once

#include <string>

namespace rt::host {

struct TerminalDescription {
    bool usable = false;  // the cursor can be placed (cup)
    int colours = 0;      // the terminal's colour count (0: none stated)
    // When not usable: the one line for standard error, naming TERM.
    std::string problem;
};

// Looks up term (null: TERM is unset) for the program of that name.
TerminalDescription describeTerminal(const char* term, const std::string& programName);

}  // namespace rt::host
