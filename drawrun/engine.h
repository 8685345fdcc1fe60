// The parallel draw engine: worker threads compute blocks of drawrun's draws ahead of the
// program, which only consumes them (shows each draw number, prints the winner lines).
//
// Why blocks can be computed apart although the generator and the draw are sequential: the
// generator jumps ahead in O(log n), so a worker can start at any value position; a draw parse
// started at an arbitrary position falls into step with the true parse within a few draws (it
// shares a draw boundary with it), and once two parses share a boundary they agree from then
// on. So block j is parsed from its grid position S_j (which may fall inside a draw) and past
// the next block's start; where its true boundaries first meet block j+1's parse, the true
// draws continue in block j+1. A block whose parse never meets is parsed again from a true
// boundary. The blocks that span the generator's switch to its long-period part parse across it
// exactly, since the position counts every value taken.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "drawrun/lanes.h"
#include "lottery/quickpick.h"

namespace simulation {

using selector::MarkMask;
using selector::Pick;

// A pick wins a draw with four or more of its six numbers: the one test both draw loops use.
inline constexpr bool isWinning(int matches) {
    return matches >= 4;
}

// A pick that matched four or more numbers of a draw.
struct WinnerEvent {
    int64_t draw;  // the draw's index in the parse that found it (0: the parse's first draw)
    // Where the draw begins (values taken since the reseed): the source can be set there
    // again, a winner coming every 750 draws or so.
    uint64_t position;
    uint8_t pick;  // 0 for the first pick, 1 for the second
    uint8_t matches;
    Pick winning;  // in draw order
    bool operator==(const WinnerEvent&) const = default;
};

// What the draws depend on: the two picks and the random source as it stands before the
// first draw.
struct DrawInput {
    Pick pickOne{}, pickTwo{};
    rt::RandomSource random;
};

// The draws parsed from one start position: the positions (values taken since the reseed) of
// the first boundaries, the count of draws that start before the block's end, the boundaries
// from there on (the overlap with the next block), and the winners among all of them.
struct BlockParse {
    // Draws each side of a block border that a join is looked for in; a parse falls into step
    // within a few hundred at most.
    static constexpr int DefaultOverlap = 1024;
    int overlap = DefaultOverlap;
    // The middle of a parse goes by lanes (drawrun/lanes.h): the values at each end of a lane
    // where a join is looked for (0: no lanes, the scalar parse alone), and its most values.
    static constexpr int DefaultLaneZone = 2048;
    static constexpr int DefaultLaneSegment = 1 << 17;
    int laneZone = DefaultLaneZone;
    int laneSegment = DefaultLaneSegment;
    uint64_t start = 0, end = 0;
    int64_t mainDraws = 0;
    std::vector<uint64_t> head;        // boundary of draw d, for d < overlap
    std::vector<uint64_t> tail;        // boundary of draw mainDraws + i, for i < overlap
    std::vector<WinnerEvent> winners;  // by draw index; draws up to mainDraws + overlap - 2
    // The draws parsed: mainDraws + overlap - 1 for a whole parse, fewer for a cancelled one.
    int64_t drawsParsed = 0;
    bool cancelled = false;
};

// The lanes' working space, kept by the thread that parses for its next parse (one a thread,
// not one a block slot). Never a thread_local: the C library registers a thread_local's
// destructor at its first use on a thread, and aborts the process when it finds no memory
// for that.
struct LaneScratch {
    LaneOutput lanes;
    std::vector<LaneHit> hits;
};

// Parses the draws from position start (out.overlap says how far), end the block's grid end (start
// < end, or start at or past it for a block parsed again after its grid end). cancel, when given
// and set, ends the parse early (its result is then not used). scratch: the calling thread's
// (without it, one for this parse alone).
void parseBlock(const DrawInput& input, uint64_t start, uint64_t end, BlockParse& out,
                const std::atomic<bool>* cancel = nullptr, LaneScratch* scratch = nullptr);

// Where a's true draws (those from index aFrom on) meet b's parse: a's draw index aEnd of the
// first shared boundary and b's index bStart of it. False when they do not meet in the overlap.
bool joinBlocks(const BlockParse& a, int64_t aFrom, const BlockParse& b, int64_t& aEnd,
                int64_t& bStart);

// A seam for tests only (production never sets it): called around each block of an engine on
// the thread that parses it (a worker, or the program's once no worker is left). What `before`
// throws is that thread's failure (std::bad_alloc: it found no memory); `after` sees the parse
// as the thread left it, cancelled or whole. `starting` is called on the engine's creator before
// each worker's thread is created: what it throws is that start's failure (std::system_error:
// no more threads; std::bad_alloc: no memory for one).
struct WorkerHooks {
    void (*before)(int64_t block) = nullptr;
    void (*after)(int64_t block, const BlockParse& parse) = nullptr;
    void (*starting)(int worker) = nullptr;
};
void setWorkerHooksForTests(WorkerHooks hooks);

// A run of consecutive draws handed to the program: their count, the parse's index of the first
// of them (a winner's draw less `first` is its place in the run), the position (values taken
// since the reseed) before the first, and their winners.
struct DrawRun {
    int64_t draws = 0;
    int64_t first = 0;
    uint64_t position = 0;
    const WinnerEvent* begin = nullptr;
    const WinnerEvent* end = nullptr;
};

// The random source after the first `drawsMade` draws of a run, as one thread would leave it:
// moved to where the last winner before it (or the run) begins and the draws from there made
// again, some hundreds of them as a rule.
rt::RandomSource randomAfter(const DrawInput& input, const DrawRun& run, int64_t drawsMade);

// Where the draw loop takes its draws from: the program's own thread or the workers.
class DrawSource {
public:
    virtual ~DrawSource() = default;
    // The next run of draws, in order, at least one draw. Valid until the next call that
    // returns one (one that throws leaves it valid); std::bad_alloc when no memory is found.
    virtual DrawRun next() = 0;
};

// The draws parsed on the calling thread, one block after another, each from where the one
// before it ended (a true boundary: no join). Blocks start small, so that a short run parses
// little, and grow to the workers' size.
class OwnDraws : public DrawSource {
public:
    static constexpr uint64_t FirstBlockValues = uint64_t{1} << 16;
    static constexpr uint64_t MostBlockValues = uint64_t{1} << 22;
    explicit OwnDraws(const DrawInput& input);
    DrawRun next() override;

private:
    const DrawInput input_;
    uint64_t start_;
    uint64_t blockValues_ = FirstBlockValues;
    BlockParse parse_;
    LaneScratch scratch_;
};

class DrawEngine : public DrawSource {
public:
    static constexpr uint64_t DefaultBlockValues = uint64_t{1} << 22;

    // Starts the workers. blockValues: the values of the grid between block starts; overlap:
    // the draws a join is looked for in (small ones make parsing again from a true boundary
    // common, which tests use).
    DrawEngine(const DrawInput& input, int workers, uint64_t blockValues = DefaultBlockValues,
               int overlap = BlockParse::DefaultOverlap);
    // Stops the workers and waits for them; blocks computed and not consumed are dropped.
    ~DrawEngine() override;
    DrawEngine(const DrawEngine&) = delete;
    DrawEngine& operator=(const DrawEngine&) = delete;

    // The next run of draws, in order, at least one draw; waits for the workers when they are
    // behind, and parses a block itself once no worker is left (each one that finds no memory
    // gives its block back and ends). Valid until the next call that returns one (one that
    // throws leaves it valid); std::bad_alloc when not even this thread finds memory.
    // With at most MostWorkersHelped workers, a wait for a block is spent parsing the next
    // free one (no test hooks set): the calling thread is one more worker while it would wait.
    DrawRun next() override;
    static constexpr int MostWorkersHelped = 3;
    // The blocks the calling thread parsed itself.
    int64_t blocksParsedHere();

private:
    struct Slot {
        BlockParse parse;
        int64_t block = -1;  // the block it holds, once computed
    };
    void work();
    int64_t takeBlock();
    void giveBack(int64_t block, Slot& slot);
    void stop();
    bool canHelp() const;  // under the mutex
    const BlockParse& waitFor(int64_t block);
    void release(int64_t block);
    DrawRun runOf(const BlockParse& parse, int64_t first, int64_t end);
    uint64_t gridStart(int64_t block) const {
        return origin_ + static_cast<uint64_t>(block) * blockValues_;
    }

    const DrawInput input_;
    const uint64_t origin_;  // the position of the first draw
    const uint64_t blockValues_;
    const int64_t slotCount_;
    const int overlap_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::mutex mutex_;
    std::condition_variable workReady_, blockReady_;
    int64_t nextBlock_ = 0;  // the next block a worker takes
    int64_t released_ = 0;   // blocks below this are consumed; their slots are free
    bool stopping_ = false;
    bool started_ = false;  // every worker there is has been created: they may begin
    // Blocks a worker that found no memory gave back, ascending, taken before new ones; room
    // for one per slot is kept, so that giving one back takes no memory.
    std::vector<int64_t> givenBack_;
    int working_ = 0;     // workers that have not given up for want of memory
    bool helps_ = false;  // the program's thread parses blocks while it waits
    int64_t blocksParsedHere_ = 0;
    std::exception_ptr failure_;
    std::atomic<bool> cancel_{false};
    std::vector<std::thread> workers_;

    // The program's side: the block whose true draws are being handed out, and the index (in
    // its parse) of the first of them not handed out yet.
    int64_t blockHandedOut_ = 0;
    int64_t nextDrawOfBlock_ = 0;
    // A block parsed again from a true boundary, when its parse did not meet the one before.
    BlockParse redo_[2];
    int redoCurrent_ = -1;
    std::vector<WinnerEvent> runEvents_;
    LaneScratch ownScratch_;  // for the blocks the program's thread parses
};

}  // namespace simulation
