// Running the programs in-process on the fake host, and reading what they left.
#pragma once

#include <string>

#include "runtime/console.h"
#include "tests/support/fake_host.h"

namespace rt::testsupport {

inline std::string rowText(const TextScreen& s, int row, int from = 1, int to = 80) {
    std::string t;
    for (int c = from; c <= to; ++c) t += static_cast<char>(s.cell(row, c).ch);
    return t;
}

inline std::string trimmed(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// Runs entry until it ends or the scripted keys run out. Returns true when it ended by itself.
inline bool runUntilIdle(FakeHost& host, std::string_view module,
                         const std::function<void()>& entry) {
    try {
        runProgram(host, module, entry);
        return true;
    } catch (const ScriptExhausted&) {
        return false;
    }
}

}  // namespace rt::testsupport
