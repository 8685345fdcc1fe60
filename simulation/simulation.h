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

    // One pick's winning score: 4, 5 or 6 matches.
    void count(int matches) {
        if (matches == 4) ++fourMatches;
        if (matches == 5) ++fiveMatches;
        if (matches == 6) ++sixMatches;
    }
};

// drawrun's draw loop between its passes.
struct DrawState {
    Pick pickOne{}, pickTwo{};
    rt::RandomSource random;
    // The number of the next draw; after the loop, one more than the draws made.
    int64_t drawNumber = 1;
    WinnerCounts counts;
    // Esc was read.
    bool ended = false;
};

// Passes of the draw loop: poll once for Esc, show the draw number, draw six winning numbers,
// score both picks and print a winner line for four or more matches. Runs until Esc (then
// `ended`) or until `limit` draws were made in this call.
void runDrawLoop(DrawState& state, int64_t limit = INT64_MAX);

// The same loop until Esc, with the draws computed ahead by `workers` threads (blockValues: the
// values between the starts of their blocks). The picks, the numbers shown and printed and the
// counts are those of runDrawLoop; the random source is left where the loop began. False, with
// nothing drawn, when the system gives not one worker thread.
bool runDrawLoopOnWorkers(DrawState& state, int workers, uint64_t blockValues);

void printLogHeader(const Pick& pickOne, const Pick& pickTwo);
void printWinnerLine(const Pick& winning, int16_t matches, int64_t drawNumber);
void printSummary(int64_t drawsMade, const WinnerCounts& counts);

// The program's entry: title, picks, the draws until Esc, the summary. threads: what it draws
// on (1: the program's thread alone; n: n - 1 workers compute the draws, the program's thread
// shows and prints them); blockValues: the workers' block size (0: the engine's own).
void simulationMain(int threads = 1, uint64_t blockValues = 0);

}  // namespace simulation
