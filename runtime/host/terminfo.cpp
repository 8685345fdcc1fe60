// The terminfo look-up. One rule: asked once, it writes nothing to the terminal and keeps
// nothing loaded afterwards.
#include "runtime/host/terminfo.h"

#include <curses.h>
#include <term.h>
// curses names a macro timeout, as the key decoder names a member.
#undef timeout

#include <string_view>

#include "runtime/term/keydecoder.h"

namespace rt::host {

namespace {

// A string capability without its padding ($<5>, $<2/>): the bytes the terminal takes.
std::string stringCap(const char* name) {
    const char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
    std::string out;
    for (const char* p = s; *p; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = p + 2;
            while (*end && *end != '>') ++end;
            if (*end == '>') {
                p = end;
                continue;
            }
        }
        out += *p;
    }
    return out;
}

// RGB may be a flag, a number or a string; Tc is tmux's flag.
bool hasDirectColour() {
    for (const char* name : {"RGB", "Tc"}) {
        if (tigetflag(const_cast<char*>(name)) > 0) return true;
        if (tigetnum(const_cast<char*>(name)) > 0) return true;
        if (!stringCap(name).empty()) return true;
    }
    return false;
}

}  // namespace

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
    const bool canPlace = !stringCap("cup").empty();
    const int colours = tigetnum(const_cast<char*>("colors"));
    d.colours = colours > 0 ? colours : 0;
    d.directColour =
        hasDirectColour() || (d.colours >= 256 && std::string_view(term).substr(0, 6) != "screen");
    d.keypadOn = stringCap("smkx");
    d.keypadOff = stringCap("rmkx");
    d.cursorStyleReset = stringCap("Se");
    d.cursorColourReset = !stringCap("Cr").empty();
    d.alternateChars = stringCap("acsc");
    d.alternateEnable = stringCap("enacs");
    d.alternateEnter = stringCap("smacs");
    d.alternateLeave = stringCap("rmacs");
    d.bold = !stringCap("bold").empty();
    d.underline = !stringCap("smul").empty();
    d.reverse = !stringCap("rev").empty();
    for (const auto& [cap, key] : KeyDecoder::terminfoKeys()) {
        std::string bytes = stringCap(cap);
        if (!bytes.empty()) d.keys.emplace_back(std::move(bytes), key);
    }
    del_curterm(cur_term);
    if (!canPlace) {
        d = TerminalDescription{};
        d.problem = programName + ": " + named + " cannot place the cursor; " + needs;
        return d;
    }
    d.usable = true;
    return d;
}

}  // namespace rt::host
