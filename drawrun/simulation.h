// drawrun: the simulation run and its printed log.
#pragma once

#include <cstdint>

#include "lottery/quickpick.h"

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
    // The program's thread alone found no memory for a block: the draws ended there.
    bool outOfMemory = false;
};

// Draws between two key polls: a chunk is some microseconds of the program's thread, so Esc and
// the frames are seen at once while the poll costs nothing per draw (on one thread the draws
// are parsed a block at a time, a few milliseconds at most, between two chunks). With keys from
// redirected input (one byte a poll) every draw is polled for, so n bytes still give exactly n
// draws.
inline constexpr int64_t OneThreadChunk = int64_t{1} << 14;
inline constexpr int64_t WorkerChunk = int64_t{1} << 12;  // per worker
inline constexpr int64_t MaxWorkerChunk = int64_t{1} << 16;

// Passes of the draw loop: poll once for Esc, take a chunk of winning draws, print a winner line
// for each pick that matches four or more, show the last draw number. Runs until Esc (then
// `ended`) or until `limit` draws were made in this call. The draws are parsed on the program's
// own thread, a block at a time (drawrun/engine.h).
void runDrawLoop(DrawState& state, int64_t limit = INT64_MAX);

// The same loop, with the draws computed ahead by `workers` threads (blockValues: the values
// between the starts of their blocks). The picks, the numbers shown and printed and the counts
// and the random source left behind are those of runDrawLoop. False, with nothing drawn, when
// the system gives not one worker thread. When no thread finds the memory for the workers'
// blocks any more, the draws go on in runDrawLoop, whose blocks start small.
bool runDrawLoopOnWorkers(DrawState& state, int workers, uint64_t blockValues,
                          int64_t limit = INT64_MAX);

void printLogHeader(const Pick& pickOne, const Pick& pickTwo);
void printWinnerLine(const Pick& winning, int16_t matches, int64_t drawNumber);
// The start of a winner line as its print items and tabs place them from the line's start:
// the winning numbers, the matches at column 32 and the draw number at column 50. Writes into
// buf (at least WinnerColumnsSize bytes) and returns the length.
inline constexpr int WinnerColumnsSize = 96;
int winnerColumns(const Pick& winning, int16_t matches, int64_t drawNumber, char* buf);
void printSummary(int64_t drawsMade, const WinnerCounts& counts);

// A scripted run: it ends after `draws` draws as Esc ends it (0: only Esc ends it), and the
// generator starts from the 24-bit state `seed` instead of the clock's seed (-1: the clock).
struct ScriptedRun {
    int64_t draws = 0;
    int32_t seed = -1;
};

// The program's entry: title, picks, the draws until Esc, the summary. threads: what it draws
// on (1: the program's thread alone; n: n - 1 workers compute the draws, the program's thread
// shows and prints them); blockValues: the workers' block size (0: the engine's own).
void simulationMain(int threads = 1, uint64_t blockValues = 0, ScriptedRun run = {});

}  // namespace simulation
