// The terminfo look-up (the rule: terminfo.h).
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

// The renderer writes ANSI (ECMA-48) cursor motion and clears: a terminal whose description
// says it moves or clears otherwise (a VT52's Esc Y) would get wrong output.
bool ansiMotion(const std::string& cup) {
    const char* moved = tiparm(cup.c_str(), 4, 9);
    if (moved == nullptr || std::string_view(moved) != "\x1b[5;10H") return false;
    const std::string el = stringCap("el"), ed = stringCap("ed");
    return (el.empty() || el == "\x1b[K") && (ed.empty() || ed == "\x1b[J");
}

// The first name of the entry found (its own, whatever alias TERM gave).
std::string_view entryName() {
    const std::string_view names = ttytype;
    return names.substr(0, names.find('|'));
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
    const std::string cup = stringCap("cup");
    const bool canPlace = !cup.empty();
    const bool ansi = canPlace && ansiMotion(cup);
    const bool screen = entryName().substr(0, 6) == "screen";
    const int colours = tigetnum(const_cast<char*>("colors"));
    d.colours = colours > 0 ? colours : 0;
    d.directColour = hasDirectColour() || (d.colours >= 256 && !screen);
    d.takesQueries = !screen;
    d.keypadOn = stringCap("smkx");
    d.keypadOff = stringCap("rmkx");
    d.cursorStyleReset = stringCap("Se");
    d.cursorColourReset = stringCap("Cr");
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
    if (!ansi) {
        d = TerminalDescription{};
        d.problem = programName + ": " + named + " places the cursor without ANSI sequences; " +
                    programName + " needs an ANSI terminal (such as TERM=xterm)";
        return d;
    }
    d.usable = true;
    return d;
}

}  // namespace rt::host
