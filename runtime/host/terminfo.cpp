// The terminfo look-up. One rule: asked once, it writes nothing to the terminal and keeps
// nothing loaded afterwards.
#include "runtime/host/terminfo.h"

#include <curses.h>
#include <term.h>

namespace rt::host {

TerminalDescription describeTerminal(const char* term, const std::string& programName) {
    TerminalDescription d;
    const std::string needs = programName + " needs a terminal that can place the cursor";
    if (term == nullptr || *term == '\0') {
        d.problem = programName + ": TERM is not set; " + needs + " (such as TERM=xterm)";
        return d;
    }
    const std::string named = "TERM=" + std::string(term);
    int status = 0;
    if (setupterm(term, 1, &status) != OK) {
        d.problem = programName + ": " + named + " is not in the terminfo database; " + needs;
        return d;
    }
    const char* cup = tigetstr(const_cast<char*>("cup"));
    const bool canPlace = cup != nullptr && cup != reinterpret_cast<const char*>(-1);
    const int colours = tigetnum(const_cast<char*>("colors"));
    del_curterm(cur_term);
    if (!canPlace) {
        d.problem = programName + ": " + named + " cannot place the cursor; " + needs;
        return d;
    }
    d.usable = true;
    d.colours = colours > 0 ? colours : 0;
    return d;
}

}  // namespace rt::host
