// drawrun read back in the end-to-end tests: the draw number on the screen, and the printed
// log split into its header, winner lines and total.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "tests/e2e/pty_harness.h"

namespace e2e {

// The draw number the screen shows at row 12, column 35 (sign position, digits), or -1.
inline long long drawNumberShown(const Screen& s) {
    static const std::regex layout(" {35}([0-9]+) *");
    std::smatch m;
    std::string row = s.rowText(12);
    if (!std::regex_match(row, m, layout)) return -1;
    return std::stoll(m[1].str());
}

// The draw number the terminal showed last before drawrun cleared its title away, from all
// the program wrote to it, replayed a byte at a time; -1 when it showed none.
inline long long lastDrawNumberBeforeTheClear(std::string_view transcript) {
    static const std::regex layout(" {35}([0-9]+) *");
    ReplayTerminal terminal;
    bool titled = false;
    long long shown = -1;
    std::string last;
    for (size_t i = 0; i < transcript.size(); ++i) {
        terminal.feed(transcript.substr(i, 1));
        const bool title =
            terminal.rowText(5).find("Mirva*Zentola Lottery Simulation") != std::string::npos;
        if (titled && !title) break;
        titled = title;
        std::string row = terminal.rowText(12);
        if (!title || row == last) continue;
        last.swap(row);
        std::smatch m;
        if (std::regex_match(last, m, layout)) shown = std::stoll(m[1].str());
    }
    return shown;
}

struct Log {
    std::string header;              // up to and with the second underscore rule's empty line
    std::vector<std::string> lines;  // winner lines
    std::vector<long long> draws;    // their draw numbers
    long long total = -1;            // from the summary
};

inline Log readLog(const std::string& bytes) {
    Log log;
    size_t pos = 0;
    for (int i = 0; i < 8; ++i) pos = bytes.find("\r\n", pos) + 2;
    log.header = bytes.substr(0, pos);
    while (pos < bytes.size()) {
        size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos || end == pos) break;
        std::string line = bytes.substr(pos, end - pos);
        // From draw 100,000,000 on the number passes column 60: the tab to the time of draw
        // goes on to the next line.
        if (line.find_first_not_of(' ') == 59 && !log.lines.empty()) {
            log.lines.back() += "\r\n" + line;
            pos = end + 2;
            continue;
        }
        log.lines.push_back(line);
        log.draws.push_back(std::stoll(line.substr(49, 10)));
        pos = end + 2;
    }
    std::smatch m;
    static const std::regex total("There were a total of ([0-9]+) draws");
    std::string rest = bytes.substr(pos);
    if (std::regex_search(rest, m, total)) log.total = std::stoll(m[1].str());
    return log;
}

}  // namespace e2e
