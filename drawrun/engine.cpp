// The draw engine: block parses on worker threads, joined in order on the program's thread.
#include "drawrun/engine.h"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>

#include "drawrun/lanes.h"
#include "drawrun/popcount.h"
#include "drawrun/values.h"

namespace simulation {

using selector::drawSixMask;
using selector::maskOf;

namespace {

// What the workers' first blocks may need while the system is short of address space.
constexpr size_t WorkerHeadroomBytes = size_t{16} << 20;

rt::RandomSource sourceAt(const DrawInput& input, uint64_t position) {
    rt::RandomSource random = input.random;
    random.discard(position - input.random.valuesTaken());
    return random;
}

// The segments of a run of lanes that starts at `pos`: 0 where the block is too near its end.
// A run stays on one side of the generator's switch (the lanes run one generator), ending short
// of it; near it, `switchNear` (the scalar parse takes the values across).
uint32_t laneSegmentAt(const BlockParse& out, uint64_t pos, uint64_t end, bool& switchNear) {
    switchNear = false;
    const uint64_t zone = static_cast<uint64_t>(out.laneZone);
    if (zone == 0 || pos + zone >= end) return 0;
    uint64_t room = end - pos;
    if (pos < rt::RandomSource::ShortPeriod && rt::RandomSource::ShortPeriod < end) {
        room = rt::RandomSource::ShortPeriod - pos;
        switchNear = true;
    }
    const uint64_t segment =
        room > zone
            ? std::min<uint64_t>(static_cast<uint64_t>(out.laneSegment), (room - zone) / Lanes)
            : 0;
    if (segment < 2 * zone) return 0;
    switchNear = false;
    return static_cast<uint32_t>(segment);
}

template <class Popcount>
void parseWith(const DrawInput& input, uint64_t start, uint64_t end, BlockParse& out,
               const std::atomic<bool>* cancel, LaneScratch& scratch) {
    const MarkMask one = maskOf(input.pickOne), two = maskOf(input.pickTwo);
    ValueBatches batches(sourceAt(input, start), cpuHasWideValues());
    BatchedValues random(batches);
    Pick winning;
    int64_t d = 0;
    uint64_t pos = random.valuesTaken();
    // pos is where draw d begins.
    auto score = [&](MarkMask marks, uint64_t at) {
        int m1 = Popcount::count(one & marks);
        int m2 = Popcount::count(two & marks);
        // One test of both, without a second branch.
        if (static_cast<int>(isWinning(m1)) | static_cast<int>(isWinning(m2))) [[unlikely]] {
            if (isWinning(m1)) out.winners.push_back({d, at, 0, static_cast<uint8_t>(m1), winning});
            if (isWinning(m2)) out.winners.push_back({d, at, 1, static_cast<uint8_t>(m2), winning});
        }
    };
    auto draw = [&] {
        score(drawSixMask(winning, random), pos);
        ++d;
    };
    auto cancelled = [&] {
        if (!cancel || !cancel->load(std::memory_order_relaxed)) return false;
        out.drawsParsed = d;
        out.cancelled = true;
        return true;
    };
    const int64_t overlap = out.overlap;
    while (pos < end && d < overlap) {
        out.head.push_back(pos);
        draw();
        pos = random.valuesTaken();
    }
    // The middle by lanes, a run of at most 32 segments at a time, from a true boundary each.
    const LaneKernel kernel = laneKernel();
    if (d == overlap && kernel != LaneKernel::Scalar) {
        for (;;) {
            bool switchNear = false;
            const uint32_t segment = laneSegmentAt(out, pos, end, switchNear);
            if (switchNear) {
                while (pos < rt::RandomSource::ShortPeriod && pos < end) {
                    draw();
                    pos = random.valuesTaken();
                }
                continue;
            }
            if (segment == 0) break;
            if (cancelled()) return;
            LaneInput lanes;
            lanes.segment = segment;
            lanes.zone = static_cast<uint32_t>(out.laneZone);
            lanes.one = one;
            lanes.two = two;
            lanes.longPeriod = pos >= rt::RandomSource::ShortPeriod;
            lanes.cancel = cancel;
            const rt::RandomSource runStart = sourceAt(input, pos);
            rt::RandomSource at = runStart;
            for (int i = 0; i < Lanes; ++i) {
                lanes.state[i] = lanes.longPeriod ? at.longPeriodState() : at.state();
                at.discard(segment);
            }
            parseLanes(kernel, lanes, scratch.lanes);
            if (scratch.lanes.cancelled && cancelled()) return;
            scratch.hits.clear();
            const JoinedLanes joined = joinLanes(lanes, scratch.lanes, scratch.hits);
            // The winners again from where their draws begin, for their numbers in draw order.
            const int64_t first = d;
            for (const LaneHit& hit : scratch.hits) {
                // A jump from the run's start is shorter than one from the input's.
                rt::RandomSource r = runStart;
                r.discard(hit.start);
                d = first + hit.draw;
                score(drawSixMask(winning, r), pos + hit.start);
            }
            d = first + joined.draws;
            const uint64_t until = pos + joined.scalarUntil;
            pos += joined.resume;
            rt::RandomSource resume = runStart;
            resume.discard(joined.resume);
            random.restartAt(resume);
            if (!joined.joined)
                while (pos < until && pos < end) {
                    draw();
                    pos = random.valuesTaken();
                }
        }
    }
    while (pos < end) {
        draw();
        pos = random.valuesTaken();
        if ((d & 0xFFF) == 0 && cancelled()) return;
    }
    out.mainDraws = d;
    for (int i = 0;; ++i) {
        if (d < overlap) out.head.push_back(pos);
        out.tail.push_back(pos);
        if (i == overlap - 1) break;
        draw();
        pos = random.valuesTaken();
    }
    out.drawsParsed = d;
}

// Where draw d of a parse begins. A run begins at a draw whose boundary the parse keeps: one of
// its head (its first, or where the block before joins it) or of its tail (past its grid end).
uint64_t boundaryOf(const BlockParse& parse, int64_t d) {
    if (d < static_cast<int64_t>(parse.head.size())) return parse.head[static_cast<size_t>(d)];
    return parse.tail[static_cast<size_t>(d - parse.mainDraws)];
}

// Set by tests before an engine starts and reset after it is gone; read once per block.
std::atomic<void (*)(int64_t)> beforeHook{nullptr};
std::atomic<void (*)(int64_t, const BlockParse&)> afterHook{nullptr};
std::atomic<void (*)(int)> startingHook{nullptr};

}  // namespace

void parseBlock(const DrawInput& input, uint64_t start, uint64_t end, BlockParse& out,
                const std::atomic<bool>* cancel, LaneScratch* scratch) {
    out.start = start;
    out.end = end;
    out.mainDraws = 0;
    out.drawsParsed = 0;
    out.cancelled = false;
    out.head.clear();
    out.tail.clear();
    out.winners.clear();
    if (out.overlap < 1) out.overlap = 1;
    out.head.reserve(static_cast<size_t>(out.overlap));
    out.tail.reserve(static_cast<size_t>(out.overlap));
    std::optional<LaneScratch> own;
    if (scratch == nullptr) scratch = &own.emplace();
    withPopcount([&](auto popcount) {
        parseWith<decltype(popcount)>(input, start, end, out, cancel, *scratch);
    });
}

void setWorkerHooksForTests(WorkerHooks hooks) {
    beforeHook.store(hooks.before);
    afterHook.store(hooks.after);
    startingHook.store(hooks.starting);
}

bool joinBlocks(const BlockParse& a, int64_t aFrom, const BlockParse& b, int64_t& aEnd,
                int64_t& bStart) {
    const int64_t tailEnd = a.mainDraws + static_cast<int64_t>(a.tail.size());
    for (int64_t d = std::max(aFrom, a.mainDraws); d < tailEnd; ++d) {
        uint64_t pos = a.tail[static_cast<size_t>(d - a.mainDraws)];
        auto it = std::lower_bound(b.head.begin(), b.head.end(), pos);
        if (it == b.head.end()) return false;
        if (*it == pos) {
            aEnd = d;
            bStart = it - b.head.begin();
            return true;
        }
    }
    return false;
}

rt::RandomSource randomAfter(const DrawInput& input, const DrawRun& run, int64_t drawsMade) {
    const int64_t target = run.first + drawsMade;
    int64_t from = run.first;
    uint64_t position = run.position;
    // The last winner whose draw was made.
    const WinnerEvent* last = std::lower_bound(
        run.begin, run.end, target, [](const WinnerEvent& e, int64_t d) { return e.draw < d; });
    if (last != run.begin) {
        from = (last - 1)->draw;
        position = (last - 1)->position;
    }
    rt::RandomSource random = input.random;
    random.discard(position - input.random.valuesTaken());
    Pick winning;
    for (int64_t d = from; d < target; ++d) drawSixMask(winning, random);
    return random;
}

OwnDraws::OwnDraws(const DrawInput& input) : input_(input), start_(input.random.valuesTaken()) {
    // One boundary past the block is all the next block needs: where it starts.
    parse_.overlap = 1;
}

DrawRun OwnDraws::next() {
    parseBlock(input_, start_, start_ + blockValues_, parse_, nullptr, &scratch_);
    blockValues_ = std::min(blockValues_ * 2, MostBlockValues);
    DrawRun run;
    run.draws = parse_.mainDraws;
    run.first = 0;
    run.position = start_;
    run.begin = parse_.winners.data();
    run.end = parse_.winners.data() + parse_.winners.size();
    start_ = parse_.tail.back();
    return run;
}

DrawEngine::DrawEngine(const DrawInput& input, int workers, uint64_t blockValues, int overlap)
    : input_(input),
      origin_(input.random.valuesTaken()),
      blockValues_(std::max<uint64_t>(blockValues, 1)),
      // Two blocks for each worker (one in hand, one done ahead), the two the program's thread
      // joins, two to spare: one block that is late to finish does not stall the program's
      // thread while the others are done.
      slotCount_(2 * static_cast<int64_t>(std::max(workers, 1)) + 4),
      overlap_(std::max(overlap, 1)) {
    for (int64_t i = 0; i < slotCount_; ++i) {
        slots_.push_back(std::make_unique<Slot>());
        slots_.back()->parse.overlap = overlap_;
    }
    for (BlockParse& r : redo_) r.overlap = overlap_;
    givenBack_.reserve(static_cast<size_t>(slotCount_));
    try {
        workers_.reserve(static_cast<size_t>(std::max(workers, 1)));
        // Under a limit on the address space the thread stacks could take all of it, and the
        // workers' first blocks would then find no memory: some is kept aside while they are
        // created, and given back before any of them begins (without even that, the workers
        // are tried all the same).
        void* headroom = nullptr;
        try {
            headroom = ::operator new(WorkerHeadroomBytes);
        } catch (const std::bad_alloc&) {
        }
        for (int i = 0; i < std::max(workers, 1); ++i) {
            try {
                if (auto starting = startingHook.load(std::memory_order_relaxed)) starting(i);
                workers_.emplace_back([this] { work(); });
            } catch (const std::exception&) {
                // The system gives no more threads (limits on processes or memory), or no
                // memory for one more (its state, or even the error saying so, is allocated):
                // draw on those it gave. With none, the caller draws on its own thread.
                if (workers_.empty()) {
                    ::operator delete(headroom);
                    throw;
                }
                break;
            }
        }
        ::operator delete(headroom);
        {
            std::lock_guard lock(mutex_);
            started_ = true;
            working_ = static_cast<int>(workers_.size());
            helps_ = working_ <= MostWorkersHelped;
        }
        workReady_.notify_all();
    } catch (...) {
        // The ones started are stopped before the error goes on.
        stop();
        throw;
    }
}

DrawEngine::~DrawEngine() {
    stop();
}

void DrawEngine::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cancel_.store(true, std::memory_order_relaxed);
    workReady_.notify_all();
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
}

void DrawEngine::work() {
    LaneScratch scratch;
    try {
        for (;;) {
            int64_t block;
            {
                std::unique_lock lock(mutex_);
                workReady_.wait(lock, [&] {
                    return stopping_ || (started_ && (!givenBack_.empty() ||
                                                      nextBlock_ < released_ + slotCount_));
                });
                if (stopping_) return;
                block = takeBlock();
            }
            Slot& slot = *slots_[static_cast<size_t>(block % slotCount_)];
            try {
                if (auto before = beforeHook.load(std::memory_order_relaxed)) before(block);
                parseBlock(input_, gridStart(block), gridStart(block + 1), slot.parse, &cancel_,
                           &scratch);
            } catch (const std::bad_alloc&) {
                // The draws go on without this worker: a system short of memory (a limit on
                // the address space) is no reason to end them while one thread can draw.
                giveBack(block, slot);
                return;
            }
            if (auto after = afterHook.load(std::memory_order_relaxed)) after(block, slot.parse);
            // A cancelled parse is incomplete: never offered as the block.
            if (slot.parse.cancelled) return;
            {
                std::lock_guard lock(mutex_);
                slot.block = block;
            }
            // Only the program's thread waits for blocks.
            blockReady_.notify_one();
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
        }
        blockReady_.notify_all();
    }
}

// The lowest block given back, or the next new one. Under the mutex.
int64_t DrawEngine::takeBlock() {
    if (givenBack_.empty()) return nextBlock_++;
    const int64_t block = givenBack_.front();
    givenBack_.erase(givenBack_.begin());
    return block;
}

void DrawEngine::giveBack(int64_t block, Slot& slot) {
    // What the parse holds goes back to the system with the block.
    std::vector<uint64_t>().swap(slot.parse.head);
    std::vector<uint64_t>().swap(slot.parse.tail);
    std::vector<WinnerEvent>().swap(slot.parse.winners);
    {
        std::lock_guard lock(mutex_);
        // Within the room kept for it.
        givenBack_.insert(std::lower_bound(givenBack_.begin(), givenBack_.end(), block), block);
        --working_;
    }
    // Another worker takes it; with none left, the program's thread.
    workReady_.notify_all();
    blockReady_.notify_all();
}

bool DrawEngine::canHelp() const {
    // Not while a test holds the workers through its hooks: it may hold a block this thread
    // would take.
    return helps_ && beforeHook.load(std::memory_order_relaxed) == nullptr &&
           afterHook.load(std::memory_order_relaxed) == nullptr &&
           (!givenBack_.empty() || nextBlock_ < released_ + slotCount_);
}

const BlockParse& DrawEngine::waitFor(int64_t block) {
    Slot& slot = *slots_[static_cast<size_t>(block % slotCount_)];
    for (;;) {
        int64_t helped;
        {
            std::unique_lock lock(mutex_);
            blockReady_.wait(lock, [&] {
                return slot.block == block || failure_ || working_ == 0 || canHelp();
            });
            if (slot.block == block) return slot.parse;
            if (failure_) std::rethrow_exception(failure_);
            if (working_ == 0) break;
            // With few workers this thread would wait most of the time: it parses the next
            // block a worker would take, while the one it waits for is being parsed.
            helped = takeBlock();
        }
        Slot& mine = *slots_[static_cast<size_t>(helped % slotCount_)];
        try {
            parseBlock(input_, gridStart(helped), gridStart(helped + 1), mine.parse, nullptr,
                       &ownScratch_);
        } catch (const std::bad_alloc&) {
            // Left to the workers, and this thread helps no more.
            std::vector<uint64_t>().swap(mine.parse.head);
            std::vector<uint64_t>().swap(mine.parse.tail);
            std::vector<WinnerEvent>().swap(mine.parse.winners);
            {
                std::lock_guard lock(mutex_);
                givenBack_.insert(std::lower_bound(givenBack_.begin(), givenBack_.end(), helped),
                                  helped);
                helps_ = false;
            }
            workReady_.notify_all();
            continue;
        }
        std::lock_guard lock(mutex_);
        mine.block = helped;
        ++blocksParsedHere_;
    }
    {
        std::lock_guard lock(mutex_);
        // No worker is left: this thread parses the block, as one thread draws. Blocks are
        // waited for in order, so every one before it is parsed or given back.
        auto given = std::find(givenBack_.begin(), givenBack_.end(), block);
        if (given != givenBack_.end())
            givenBack_.erase(given);
        else
            nextBlock_ = std::max(nextBlock_, block + 1);
    }
    if (auto before = beforeHook.load(std::memory_order_relaxed)) before(block);
    parseBlock(input_, gridStart(block), gridStart(block + 1), slot.parse, nullptr, &ownScratch_);
    if (auto after = afterHook.load(std::memory_order_relaxed)) after(block, slot.parse);
    std::lock_guard lock(mutex_);
    slot.block = block;
    ++blocksParsedHere_;
    return slot.parse;
}

int64_t DrawEngine::blocksParsedHere() {
    std::lock_guard lock(mutex_);
    return blocksParsedHere_;
}

void DrawEngine::release(int64_t block) {
    {
        std::lock_guard lock(mutex_);
        released_ = block + 1;
    }
    // One slot came free: one worker can take one more block.
    workReady_.notify_one();
}

DrawRun DrawEngine::runOf(const BlockParse& parse, int64_t first, int64_t end) {
    // An empty run is not handed out: the run before it, and what it points to, stay valid
    // until a run is.
    if (end <= first) return DrawRun{};
    // Copied, as the block's slot is released before the program reads the run.
    auto it = std::lower_bound(parse.winners.begin(), parse.winners.end(), first,
                               [](const WinnerEvent& e, int64_t d) { return e.draw < d; });
    auto last = std::lower_bound(it, parse.winners.end(), end,
                                 [](const WinnerEvent& e, int64_t d) { return e.draw < d; });
    runEvents_.assign(it, last);
    DrawRun run;
    run.draws = end - first;
    run.first = first;
    run.position = boundaryOf(parse, first);
    run.begin = runEvents_.data();
    run.end = runEvents_.data() + runEvents_.size();
    return run;
}

DrawRun DrawEngine::next() {
    for (;;) {
        const BlockParse& block =
            redoCurrent_ >= 0 ? redo_[redoCurrent_] : waitFor(blockHandedOut_);
        // Draws before the next block's grid start belong to this block whatever the join.
        if (nextDrawOfBlock_ < block.mainDraws) {
            const int64_t first = nextDrawOfBlock_;
            nextDrawOfBlock_ = block.mainDraws;
            return runOf(block, first, block.mainDraws);
        }
        const BlockParse& following = waitFor(blockHandedOut_ + 1);
        int64_t end = 0, nextFirst = 0;
        int redo = -1;
        if (!joinBlocks(block, nextDrawOfBlock_, following, end, nextFirst)) {
            // No shared boundary in the overlap: the next block is parsed again from this
            // block's last true boundary.
            redo = redoCurrent_ == 0 ? 1 : 0;
            end = block.mainDraws + static_cast<int64_t>(block.tail.size()) - 1;
            nextFirst = 0;
            parseBlock(input_, block.tail.back(), gridStart(blockHandedOut_ + 2), redo_[redo],
                       nullptr, &ownScratch_);
        }
        DrawRun run = runOf(block, nextDrawOfBlock_, end);
        release(blockHandedOut_);
        ++blockHandedOut_;
        nextDrawOfBlock_ = nextFirst;
        redoCurrent_ = redo;
        if (run.draws > 0) return run;
    }
}

}  // namespace simulation
