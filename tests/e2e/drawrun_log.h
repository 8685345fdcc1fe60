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
