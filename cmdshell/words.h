// The words of a command line: split at blanks and tabs, joined by one blank, trimmed.
#pragma once

#include <string>
#include <vector>

namespace cmdshell {

// The words of a command line, split at blanks and tabs.
std::vector<std::string> splitWords(const std::string& s);
// words[from..] joined by one blank.
std::string join(const std::vector<std::string>& words, size_t from);

// s without the blanks, tabs and line ends around it.
std::string trim(const std::string& s);

}  // namespace cmdshell
