// Draw parses by lanes: 32 stretches of values (segments) parsed at once, one per lane, each
// from a start that may fall inside a draw. A lane takes one value a step, ORs its number's
// bit into its draw's mask and ends the draw when the mask holds six numbers (a repeated
// number adds nothing: the redraw). Where lane i's parse runs on past the next lane's start,
// and at each lane's own start, the steps at which its draws end are kept for `zone` values:
// the two parses share a boundary there (they fall into step within a few draws), and from it
// lane i + 1's draws are the true ones. Where they share none, the draws from lane i's first
// true boundary on are parsed again by the scalar code.
//
// The kernels: AVX-512 (eight lanes to a register, four registers interleaved) where the CPU
// has it, else AVX2 (four lanes to a register, two interleaved, a lane's distinct numbers and
// matches of either pick counted as they come), both chosen at start. Both take a finished
// draw's matches with both picks together first: four of one pick are four of both, and only
// the few draws with four or more have each pick's counted. Without either, the parses are the
// scalar one's alone. A portable kernel of plain integers, which every CPU runs, costs more a
// draw than the scalar parse (it scores every value, where that scores every draw): tests force
// it and every kernel the CPU has, and compare them with the scalar parse.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "lottery/quickpick.h"

namespace simulation {

using selector::MarkMask;

// Scalar: no lanes, the parse draw by draw.
enum class LaneKernel : uint8_t { Scalar, Portable, Wide, Avx2 };

// Whether the CPU runs the AVX-512 kernel (with the vector popcount).
bool cpuHasWideLanes();
// Whether the CPU runs the AVX2 kernel (with POPCNT).
bool cpuHasAvx2Lanes();
// The kernel the parses use: the CPU's best, unless a test forced one.
LaneKernel laneKernel();
// A seam for tests: every parse uses `kernel` until reset (the portable one runs on any CPU).
void forceLaneKernelForTests(LaneKernel kernel);
void resetLaneKernelForTests();
// Values parsed by each kernel in this process, counted once a run of lanes: whether the wide
// kernel is taken where it should be.
uint64_t valuesParsedBy(LaneKernel kernel);

inline constexpr int Lanes = 32;

// One run of the lanes: lane i starts at the run's offset i * segment, in the generator state
// state[i] (the 24-bit state, or the long-period one), and takes segment - 1 + zone values.
struct LaneInput {
    uint64_t state[Lanes];
    bool longPeriod = false;
    uint32_t segment = 0;  // at least zone
    uint32_t zone = 0;     // at least 1
    MarkMask one = 0, two = 0;
    // Looked at every CancelSteps steps: a run given up on the way leaves its output cancelled.
    const std::atomic<bool>* cancel = nullptr;
};

// A run's steps between looks at its cancel flag: with many threads sharing few CPUs, each
// thread the scheduler gives a turn stops within tens of microseconds, not a whole run.
inline constexpr uint32_t CancelSteps = 4096;

// A draw of a lane that matched four or more of a pick's numbers.
struct LaneWinner {
    uint32_t lane;
    uint32_t start;  // where the draw begins, from the lane's start
    int64_t index;   // the draw's index in the lane's parse (0: the one at the lane's start)
};

// What the lanes found. Bit i of a step's word: lane i's draw ended with that step's value.
struct LaneOutput {
    std::vector<uint32_t> lead;    // steps 0 to zone - 2
    std::vector<uint32_t> trail;   // steps segment - 1 to segment + zone - 2
    int64_t mainEnds[Lanes] = {};  // draws ended in steps 0 to segment - 2
    std::vector<LaneWinner> winners;
    bool cancelled = false;  // the run was given up: nothing else here holds
};

void parseLanes(LaneKernel kernel, const LaneInput& in, LaneOutput& out);

// A run of lanes joined into the true draws, the run's offset 0 being a true boundary.
struct JoinedLanes {
    bool joined = false;  // every lane met the next: the true draws go on at `resume`
    uint64_t resume = 0;  // a true boundary (offset from the run's start)
    int64_t draws = 0;    // true draws from the run's start to `resume`
    // Where not joined: the scalar parse goes from `resume` at least to here before lanes
    // take over again (past the zone where the parses did not meet).
    uint64_t scalarUntil = 0;
};

// A true draw of the run that matched: its index from the run's start and where it begins.
struct LaneHit {
    int64_t draw;
    uint64_t start;
};

// Joins the lanes in order; the true draws' winners go to hits, in draw order. Sorts
// out.winners.
JoinedLanes joinLanes(const LaneInput& in, LaneOutput& out, std::vector<LaneHit>& hits);

}  // namespace simulation
