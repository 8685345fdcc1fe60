// drawrun: the simulation run and its printed log.
#pragma once

#include <cstdint>

#include "selector/quickpick.h"

namespace simulation {

using selector::Pick;

// Draw numbers and winner counts are kept in 64 bits: at tens of millions of draws a second a
// 32-bit count would wrap within minutes and the log would print negative draws.
struct WinnerCounts {
    int64_t fourMatches = 0;
    int64_t fiveMatches = 0;
    int64_t sixMatches = 0;
};

void printLogHeader(const Pick& pickOne, const Pick& pickTwo);
void printWinnerLine(const Pick& winning, int16_t matches, int64_t drawNumber);
void printSummary(int64_t drawsMade, const WinnerCounts& counts);

// The program's entry: title, picks, the draws until Esc, the summary.
void simulationMain();

}  // namespace simulation
