// What the front door learns of the terminal before it takes it: the terminfo look-up.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/host/terminfo.h"

namespace rt::host {
namespace {

// Types that every Debian system describes (ncurses-base).
TEST(TerminalDescription, CursorAddressingAndColoursFromTerminfo) {
    struct Case {
        const char* term;
        bool usable;
        int colours;
        std::string problem;
    };
    const std::string needs = "; numpick needs a terminal that can place the cursor";
    const Case cases[] = {
        {"xterm-256color", true, 256, ""},
        {"xterm", true, 8, ""},
        {"linux", true, 8, ""},
        {"screen", true, 8, ""},
        {"vt100", true, 0, ""},
        {"dumb", false, 0, "numpick: TERM=dumb cannot place the cursor" + needs},
        {nullptr, false, 0, "numpick: TERM is not set" + needs + " (such as TERM=xterm)"},
        {"", false, 0, "numpick: TERM is not set" + needs + " (such as TERM=xterm)"},
        {"no-such-terminal-here", false, 0,
         "numpick: TERM=no-such-terminal-here is not in the terminfo database" + needs},
    };
    for (const Case& c : cases) {
        TerminalDescription d = describeTerminal(c.term, "numpick");
        const char* label = c.term ? c.term : "(unset)";
        EXPECT_EQ(d.usable, c.usable) << label;
        EXPECT_EQ(d.colours, c.colours) << label;
        EXPECT_EQ(d.problem, c.problem) << label;
    }
}

}  // namespace
}  // namespace rt::host
