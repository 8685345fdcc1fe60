// Screens and report pieces the end-to-end tests expect, shared by the numpick and drawrun
// tests: the selector's title and menu, pick texts, run-time error reports, terminal modes.
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"

namespace e2e {

inline constexpr std::string_view kDate = "06-15-1990";
inline constexpr std::string_view kTime = "12:00:00";
inline constexpr std::string_view kSelectorTitle = "Mirva*Zentola Quick Pick Lucky Number Selector";
inline constexpr std::string_view kPressAnyKey = "PRESS ANY KEY TO CONTINUE";
inline constexpr std::string_view kGoodbye = "Good Luck in playing Mirva Zentola!";
inline constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// The first two quick picks after a start at 12:00:00.
inline constexpr std::string_view kFirstPick = " 4 5 15 22 28 30";
inline constexpr std::string_view kSecondPick = " 1 9 13 22 38 54";

inline std::string blanks(size_t n) {
    return std::string(n, ' ');
}

// The selector's menu with the clock at date and time.
inline std::vector<Placed> menuLayout(std::string_view date = kDate,
                                      std::string_view time = kTime) {
    std::string clock = std::string(date) + blanks(9) + std::string(time);
    return {
        {1, 1, blanks(23) + clock},
        {1, 24, clock, 7, 0},
        {5, 17, "Mirva Zentola Quick Pick Number Selector", 15, 0},
        {8, 22, "Please Enter Your Selection", 0, 7},
        {10, 18, "<1> List Quick Pick Numbers to Screen", 7, 0},
        {12, 18, "<2> List Quick Pick Numbers to Printer", 7, 0},
        {14, 18, "<3> Lottery Simulation", 7, 0},
        {16, 18, "<4> Change Time and Date", 7, 0},
        {18, 18, "<5> Exit to DOS", 7, 0},
    };
}

// Starts from the title screen: any key, then the menu (with nothing else on the screen).
inline bool reachMenu(PtyProgram& p) {
    if (!p.waitForText(24, 25, kPressAnyKey)) return false;
    p.press("x");
    return p.waitForScreen(menuLayout(), true, "the menu");
}

// A quick pick's text: six ascending numbers 1 to 54, each after exactly one blank.
inline bool isPickText(std::string_view text) {
    std::vector<int> numbers;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != ' ') return false;
        ++i;
        size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == start || i - start > 2) return false;
        numbers.push_back(std::stoi(std::string(text.substr(start, i - start))));
    }
    if (numbers.size() != 6) return false;
    for (size_t k = 0; k < 6; ++k) {
        if (numbers[k] < 1 || numbers[k] > 54) return false;
        if (k > 0 && numbers[k] <= numbers[k - 1]) return false;
    }
    return true;
}

inline std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A line of two picks: the first from column 1, blanks, the second from column 40, and
// nothing after it.
inline bool isPickLine(const std::string& line) {
    if (line.size() < 40) return false;
    std::string left = trimRight(line.substr(0, 39));
    std::string right = line.substr(39);
    return isPickText(left) && isPickText(right) && line == left + blanks(39 - left.size()) + right;
}

// The run-time error report line: message, module and a location of the form SSSS:OOOO.
inline bool isErrorReport(const std::string& rowText, std::string_view message,
                          std::string_view module) {
    std::string prefix =
        std::string(message) + " in module " + std::string(module) + " at address ";
    if (rowText.compare(0, prefix.size(), prefix) != 0) return false;
    static const std::regex location("[0-9A-F]{4}:[0-9A-F]{4} *");
    return std::regex_match(rowText.substr(prefix.size()), location);
}

// The report on some row and the closing key wait's text two rows below it; returns the row.
inline int errorReportRow(const Screen& s, std::string_view message, std::string_view module) {
    for (int r = 1; r + 2 <= kRows; ++r) {
        if (isErrorReport(s.rowText(r), message, module) && s.rowIs(r + 2, 1, kHitAnyKey)) {
            return r;
        }
    }
    return 0;
}

// The terminal is back in the modes it had before the program started.
// cursorStyle: the DECSCUSR parameter the end must give back (empty: any).
inline void expectTerminalRestored(PtyProgram& p, std::string_view cursorStyle = "") {
    const termios& before = p.termiosBefore();
    termios after = p.termiosNow();
    const tcflag_t lflags = ICANON | ECHO | ISIG | IEXTEN;
    EXPECT_EQ(after.c_lflag & lflags, before.c_lflag & lflags) << "local modes not restored";
    EXPECT_TRUE(after.c_lflag & ICANON);
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_EQ(after.c_iflag & (ICRNL | IXON), before.c_iflag & (ICRNL | IXON))
        << "input modes not restored";
    EXPECT_EQ(after.c_oflag & (OPOST | ONLCR), before.c_oflag & (OPOST | ONLCR))
        << "output modes not restored";
    EXPECT_TRUE(p.screen().cursorVisible) << "the cursor was left hidden";
    // The last thing sent that is not text: default colours for the shell's line, autowrap,
    // the terminal's own cursor colour and shape, the cursor shown, the shell's line cleared.
    const std::string t = p.transcript();
    const std::string_view restoreStart = "\x1b[0m\x1b[?7h";
    const size_t restore = t.rfind(restoreStart);
    ASSERT_NE(restore, std::string::npos) << "no restore sequence";
    static const std::regex restoreRest(
        "(\x1b\\]112\x07|\x1b\\]12;[^\x07\x1b]+\x07)?\x1b\\[([0-9]*) "
        "q\x1b\\[\\?25h(\x1b\\[K)?[^\x1b]*"
        "(\x1b\\[K)?");
    std::smatch m;
    const std::string rest = t.substr(restore + restoreStart.size());
    ASSERT_TRUE(std::regex_match(rest, m, restoreRest))
        << "not the restore sequence, or escape sequences after it: " << rest;
    if (!cursorStyle.empty()) {
        EXPECT_EQ(m[2].str(), cursorStyle) << "the cursor style given back";
    }
    // Every cursor colour set is reset.
    if (t.find("\x1b]12;#") != std::string::npos) {
        EXPECT_TRUE(m[1].matched) << "cursor colour";
    }
    // Kitty keyboard flags pushed are popped again.
    auto count = [&](std::string_view what) {
        size_t n = 0;
        for (size_t i = t.find(what); i != std::string::npos; i = t.find(what, i + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\x1b[>1u"), count("\x1b[<u")) << "keyboard flags left pushed";
    // Keypad application mode (xterm's smkx and rmkx) switched on is switched off again.
    EXPECT_EQ(count("\x1b[?1h\x1b="), count("\x1b[?1l\x1b>")) << "keypad mode left on";
    EXPECT_GE(t.rfind("\x1b[?1l\x1b>") + 1, t.rfind("\x1b[?1h\x1b=") + 1) << "keypad mode on last";
}

}  // namespace e2e
