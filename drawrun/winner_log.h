// The winner lines of drawrun's draw loops, at hundreds of thousands a second: the date and time
// read once a chunk of draws (the texts are to the second, a chunk takes microseconds), and a
// line whose columns end before the date's position built whole and printed as one item, the
// same bytes as printWinnerLine's statements give it.
#pragma once

#include <cstdint>

#include "lottery/quickpick.h"
#include "runtime/core/text.h"

namespace simulation {

class WinnerLog {
public:
    // The draws that follow are a new chunk: its first winner line reads the clock again.
    void newChunk() { clockRead_ = false; }
    // printWinnerLine, with the chunk's date and time.
    void print(const selector::Pick& winning, int16_t matches, int64_t drawNumber);

private:
    bool clockRead_ = false;
    rt::Text date_, time_;
};

}  // namespace simulation
