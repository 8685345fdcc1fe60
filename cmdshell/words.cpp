/*
 * Splits, trims and joins command text, with blanks and tabs as separators; trim strips line ends
 * too, while splitWords keeps them inside words.
 */
#include "cmdshell/words.h"

namespace cmdshell {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (isBlank(s[b]) || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (isBlank(s[e - 1]) || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

std::vector<std::string> splitWords(const std::string& s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isBlank(s[i])) ++i;
        size_t start = i;
        while (i < s.size() && !isBlank(s[i])) ++i;
        // Trailing blanks leave start equal to i, so no empty word is added.
        if (i > start) words.push_back(s.substr(start, i - start));
    }
    return words;
}

std::string join(const std::vector<std::string>& words, size_t from) {
    std::string out;
    for (size_t i = from; i < words.size(); ++i) {
        // Tests the text so far, not the index: {"", "a"} gives "a" without a leading blank.
        if (!out.empty()) out += ' ';
        out += words[i];
    }
    return out;
}

}  // namespace cmdshell
