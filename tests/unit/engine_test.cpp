// The parallel draw engine against the one-thread engine: the same winner events for many
// draws, across the generator's switch, for several worker counts and odd block sizes; joins
// across block borders inside a draw; parsing again when a join is not found; and drawrun
// itself stopped at any draw on workers and on one thread.
#include "drawrun/engine.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include "drawrun/simulation.h"
#include "tests/support/program_test_support.h"

namespace {

using namespace simulation;
using rt::RandomSource;

// Heavy loops run at full length in optimised builds, a hundredth under the sanitizers.
#if defined(NDEBUG)
constexpr int64_t Scale = 1;
#else
constexpr int64_t Scale = 100;
#endif

// The reference: the winner events of the first `draws` draws on one thread, as one parse from
// the start finds them (draw 0 first), written plainly beside the engine.
std::vector<WinnerEvent> drawSequentially(const DrawInput& input, int64_t draws) {
    std::vector<WinnerEvent> events;
    RandomSource random = input.random;
    const selector::MarkMask one = selector::maskOf(input.pickOne);
    const selector::MarkMask two = selector::maskOf(input.pickTwo);
    selector::Pick winning;
    for (int64_t n = 0; n < draws; ++n) {
        const uint64_t position = random.valuesTaken();
        const selector::MarkMask marks = selector::drawSixMask(winning, random);
        const int m1 = std::popcount(one & marks);
        const int m2 = std::popcount(two & marks);
        if (m1 >= 4) events.push_back({n, position, 0, static_cast<uint8_t>(m1), winning});
        if (m2 >= 4) events.push_back({n, position, 1, static_cast<uint8_t>(m2), winning});
    }
    return events;
}

// The picks drawn from a seed as drawrun draws them, and the source then moved on so that the
// switch to the long-period generator comes after `drawsToSwitch` draws or so.
DrawInput inputFrom(double seed, int64_t drawsToSwitch) {
    DrawInput in;
    in.random.reseed(seed);
    selector::drawSixMask(in.pickOne, in.random);
    selector::drawSixMask(in.pickTwo, in.random);
    uint64_t values = static_cast<uint64_t>(drawsToSwitch) * 63 / 10;
    uint64_t taken = in.random.valuesTaken();
    if (RandomSource::ShortPeriod > taken + values)
        in.random.discard(RandomSource::ShortPeriod - taken - values);
    return in;
}

// A run's winner with its draw's index counted from the engine's first draw instead.
WinnerEvent fromStart(const WinnerEvent& e, const DrawRun& run, int64_t handed) {
    WinnerEvent w = e;
    w.draw = handed + (e.draw - run.first);
    return w;
}

// The engine's events for the first `draws` draws.
std::vector<WinnerEvent> engineEvents(DrawSource& engine, int64_t draws) {
    std::vector<WinnerEvent> events;
    int64_t handed = 0;
    while (handed < draws) {
        DrawRun run = engine.next();
        EXPECT_GT(run.draws, 0);
        for (const WinnerEvent* e = run.begin; e != run.end; ++e) {
            EXPECT_GE(e->draw, run.first);
            EXPECT_LT(e->draw, run.first + run.draws);
            const WinnerEvent w = fromStart(*e, run, handed);
            if (w.draw < draws) events.push_back(w);
        }
        handed += run.draws;
    }
    return events;
}

TEST(DrawEngine, EventsEqualTheOneThreadEngines) {
    // 10^8 draws in all in an optimised build: 8 M for each of the twelve cases.
    const int64_t draws = 8'000'000 / Scale;
    struct Case {
        int workers;
        uint64_t blockValues;
    } cases[] = {{1, 1'000'003}, {2, 65'537}, {3, 4'194'301}, {8, 300'007}};
    for (double seed : {43200.0, 0.0, 86399.9921875}) {
        const DrawInput input = inputFrom(seed, draws / 2);
        const std::vector<WinnerEvent> expected = drawSequentially(input, draws);
        ASSERT_GT(expected.size(), static_cast<size_t>(draws / 1000));
        for (const auto& c : cases) {
            DrawEngine engine(input, c.workers, c.blockValues);
            std::vector<WinnerEvent> got = engineEvents(engine, draws);
            ASSERT_EQ(got.size(), expected.size())
                << "seed " << seed << ", " << c.workers << " workers, blocks " << c.blockValues;
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(got[i], expected[i])
                    << "event " << i << ", seed " << seed << ", " << c.workers << " workers";
        }
    }
}

TEST(DrawEngine, TheSourceAfterAnyDrawOfARunIsOneThreads) {
    // Runs of some 160,000 draws, so the last known boundary before a draw is a winner's or
    // the run's first; the switch comes inside the second block. At both ends of each run, at
    // and after its first winners and past the switch.
    const DrawInput input = inputFrom(4242.0, 200'000);
    RandomSource oracle = input.random;
    int64_t oracleDraws = 0;
    selector::Pick winning;
    auto oracleAt = [&](int64_t draws) {
        for (; oracleDraws < draws; ++oracleDraws) selector::drawSixMask(winning, oracle);
        return oracle;
    };
    DrawEngine engine(input, 2, 1'000'003);
    int64_t handed = 0;
    while (handed < 600'000 / Scale) {
        const DrawRun run = engine.next();
        // In order, as the oracle only moves on.
        std::vector<int64_t> counts = {0, 1, 4095, run.draws / 2, run.draws - 1, run.draws};
        for (const WinnerEvent* e = run.begin; e != run.end && e - run.begin < 4; ++e)
            for (int64_t after : {0, 1, 2}) counts.push_back(e->draw - run.first + after);
        std::sort(counts.begin(), counts.end());
        counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
        for (int64_t made : counts) {
            if (made < 0 || made > run.draws) continue;
            RandomSource got = randomAfter(input, run, made);
            RandomSource expected = oracleAt(handed + made);
            ASSERT_EQ(got.valuesTaken(), expected.valuesTaken())
                << "run from draw " << handed << ", " << made << " draws made";
            ASSERT_EQ(got.nextValue(), expected.nextValue()) << handed << " + " << made;
        }
        handed += run.draws;
    }
}

TEST(DrawEngine, BlocksSmallerThanTheOverlapAndParsesThatNeverMeet) {
    // Blocks of a few draws, so joins reach past several of them; and an overlap of one or two
    // draws, so most joins fail and the next block is parsed again from a true boundary.
    const int64_t draws = 2'000'000 / Scale;
    const DrawInput input = inputFrom(1234.5, draws / 2);
    const std::vector<WinnerEvent> expected = drawSequentially(input, draws);
    struct Case {
        int workers;
        uint64_t blockValues;
        int overlap;
    } cases[] = {{3, 997, BlockParse::DefaultOverlap},
                 {2, 61, BlockParse::DefaultOverlap},
                 {4, 50'021, 1},
                 {2, 7'919, 2},
                 {1, 1'009, 3}};
    for (const auto& c : cases) {
        DrawEngine engine(input, c.workers, c.blockValues, c.overlap);
        EXPECT_EQ(engineEvents(engine, draws), expected)
            << c.workers << " workers, blocks " << c.blockValues << ", overlap " << c.overlap;
    }
}

// The true draw boundaries (values taken before each draw) of the first `draws` draws.
std::vector<uint64_t> trueBoundaries(const DrawInput& input, int64_t draws) {
    std::vector<uint64_t> b;
    RandomSource r = input.random;
    selector::Pick p;
    for (int64_t i = 0; i < draws; ++i) {
        b.push_back(r.valuesTaken());
        selector::drawSixMask(p, r);
    }
    return b;
}

TEST(DrawEngine, AParseStartedInsideADrawFallsIntoStep) {
    const DrawInput input = inputFrom(43200.0, 3000);
    const std::vector<uint64_t> truth = trueBoundaries(input, 7000);
    const uint64_t origin = input.random.valuesTaken();
    // Borders inside draws, before, at and after the switch to the long-period generator.
    const uint64_t switchAt = RandomSource::ShortPeriod;
    for (uint64_t near : {origin + 1001, origin + 5003, switchAt - 2, switchAt + 1, switchAt + 2,
                          origin + 40'009}) {
        // Two values into the draw that covers `near` (a draw takes six values or more).
        uint64_t border = *(std::upper_bound(truth.begin(), truth.end(), near) - 1) + 2;
        ASSERT_FALSE(std::binary_search(truth.begin(), truth.end(), border)) << border;
        BlockParse a, b;
        parseBlock(input, origin, border, a);
        parseBlock(input, border, border + 100'000, b);
        int64_t aEnd = -1, bStart = -1;
        ASSERT_TRUE(joinBlocks(a, 0, b, aEnd, bStart)) << border;
        ASSERT_GE(aEnd, a.mainDraws);
        // The shared boundary is a true one, and from it both parses agree.
        const uint64_t shared = a.tail[static_cast<size_t>(aEnd - a.mainDraws)];
        ASSERT_TRUE(std::binary_search(truth.begin(), truth.end(), shared)) << border;
        const int64_t overlapLeft = a.mainDraws + static_cast<int64_t>(a.tail.size()) - aEnd;
        for (int64_t k = 0; k < overlapLeft && bStart + k < BlockParse::DefaultOverlap; ++k)
            ASSERT_EQ(a.tail[static_cast<size_t>(aEnd - a.mainDraws + k)],
                      b.head[static_cast<size_t>(bStart + k)])
                << border << ", " << k << " draws after the join";
        // The winners after the join are the same draws in both, shifted by the join.
        for (const WinnerEvent& w : a.winners) {
            if (w.draw < aEnd) continue;
            WinnerEvent shifted = w;
            shifted.draw = w.draw - aEnd + bStart;
            EXPECT_NE(std::find(b.winners.begin(), b.winners.end(), shifted), b.winners.end());
        }
    }
}

TEST(DrawEngine, TheProgramsOwnDrawsAreTheOneThreadEngines) {
    // Blocks from a true boundary each, growing from small to the workers' size, across the
    // generator's switch.
    const int64_t draws = 4'000'000 / Scale;
    const DrawInput input = inputFrom(606.0, draws / 3);
    OwnDraws own(input);
    EXPECT_EQ(engineEvents(own, draws), drawSequentially(input, draws));
}

TEST(DrawEngine, WithFewWorkersTheCallerParsesBlocksWhileItWouldWait) {
    // A caller that only takes the draws is faster than the workers: with few of them it waits,
    // and parses the next free blocks meanwhile; the draws are the same. With many it waits.
    const int64_t draws = 500'000 / Scale;
    const DrawInput input = inputFrom(2024.0, draws / 2);
    const std::vector<WinnerEvent> expected = drawSequentially(input, draws);
    for (int workers : {1, DrawEngine::MostWorkersHelped, DrawEngine::MostWorkersHelped + 1}) {
        if (workers <= DrawEngine::MostWorkersHelped) {
            // Whether the caller waits at all is the scheduler's: a caller kept off the CPU
            // while the workers made every block never waits. Some run of a few shows it.
            int64_t helped = 0;
            for (int run = 0; run < 20 && helped == 0; ++run) {
                DrawEngine engine(input, workers, 20'011);
                EXPECT_EQ(engineEvents(engine, draws), expected) << workers << " workers";
                helped = engine.blocksParsedHere();
            }
            EXPECT_GT(helped, 0) << workers << " workers";
        } else {
            DrawEngine engine(input, workers, 20'011);
            EXPECT_EQ(engineEvents(engine, draws), expected) << workers << " workers";
            EXPECT_EQ(engine.blocksParsedHere(), 0) << workers << " workers";
        }
    }
}

TEST(DrawEngine, StopsAtOnceWhateverIsInFlight) {
    // Engines made and dropped at once, and after a run: every worker is joined, none hangs.
    const DrawInput input = inputFrom(5.0, 1000);
    for (int workers : {1, 3, 16}) {
        { DrawEngine idle(input, workers, 10'007); }
        DrawEngine engine(input, workers, 10'007);
        EXPECT_GT(engine.next().draws, 0);
    }
}

TEST(DrawEngine, ACancelledParseStopsWithinAFewDrawsOfAHugeBlock) {
    // A block of 2^30 values is some 170 million draws; cancelled, its parse ends within the
    // first 65536 and is left incomplete (no main draws, no tail), so a stop never waits for it.
    const DrawInput input = inputFrom(7.0, 1000);
    const uint64_t start = input.random.valuesTaken();
    std::atomic<bool> cancel{true};
    BlockParse parse;
    parseBlock(input, start, start + (uint64_t{1} << 30), parse, &cancel);
    EXPECT_TRUE(parse.cancelled);
    EXPECT_EQ(parse.mainDraws, 0);
    EXPECT_TRUE(parse.tail.empty());
    // The cancel is looked at every 4096 draws: past the overlap, at the first look.
    EXPECT_GT(parse.drawsParsed, 0);
    EXPECT_LE(parse.drawsParsed, 4096);
    EXPECT_LE(parse.winners.size(), 65536u);
}

// ---- parses by lanes ----

// Forces a lane kernel for one scope.
struct ForcedKernel {
    explicit ForcedKernel(LaneKernel k) { forceLaneKernelForTests(k); }
    ~ForcedKernel() { resetLaneKernelForTests(); }
};

// The kernels this CPU runs.
std::vector<LaneKernel> kernelsHere() {
    std::vector<LaneKernel> k = {LaneKernel::Portable};
    if (cpuHasWideLanes()) k.push_back(LaneKernel::Wide);
    if (cpuHasAvx2Lanes()) k.push_back(LaneKernel::Avx2);
    return k;
}

TEST(LaneParse, EveryKernelParsesABlockAsTheScalarParseDoes) {
    // Blocks begun inside a draw, on each side of the generator's switch and across it; zones
    // so small that most joins fail and the scalar parse takes those segments again; segments
    // so short that a block is several runs of lanes.
    const uint64_t large = std::max<uint64_t>((uint64_t{1} << 22) / Scale, 400'000);
    struct Case {
        const char* what;
        double seed;
        int64_t switchAfter;  // draws from the input's source; -1: passed
        uint64_t values;
        int zone, segment;
    } cases[] = {
        {"the 24-bit generator", 43200.0, static_cast<int64_t>(large), large,
         BlockParse::DefaultLaneZone, BlockParse::DefaultLaneSegment},
        {"the long-period generator", 0.0, -1, large, BlockParse::DefaultLaneZone,
         BlockParse::DefaultLaneSegment},
        {"across the switch", 86399.9921875, static_cast<int64_t>(large / 6), 3 * large,
         BlockParse::DefaultLaneZone, BlockParse::DefaultLaneSegment},
        {"zones of 8 values", 7.0, -1, large, 8, 4096},
        {"zones of one value", 1234.5, static_cast<int64_t>(large), large / 4, 1, 64},
        {"runs of short segments", 5.0, -1, large, 256, 1024},
    };
    for (const Case& c : cases) {
        DrawInput input = inputFrom(c.seed, std::max<int64_t>(c.switchAfter, 0));
        if (c.switchAfter < 0) input.random.discard(12'345);
        const uint64_t start = input.random.valuesTaken() + 3;
        BlockParse scalar;
        scalar.laneZone = 0;
        parseBlock(input, start, start + c.values, scalar);
        ASSERT_GT(scalar.winners.size(), 20u) << c.what;
        for (LaneKernel kernel : kernelsHere()) {
            ForcedKernel forced(kernel);
            BlockParse lanes;
            lanes.laneZone = c.zone;
            lanes.laneSegment = c.segment;
            const uint64_t before = valuesParsedBy(kernel);
            parseBlock(input, start, start + c.values, lanes);
            const std::string what =
                std::string(c.what) + ", kernel " + std::to_string(static_cast<int>(kernel));
            // Most of the block went through the lanes (the rest: the ends, the switch).
            EXPECT_GT(valuesParsedBy(kernel) - before, c.values / 4) << what;
            EXPECT_EQ(lanes.mainDraws, scalar.mainDraws) << what;
            EXPECT_EQ(lanes.drawsParsed, scalar.drawsParsed) << what;
            EXPECT_EQ(lanes.head, scalar.head) << what;
            EXPECT_EQ(lanes.tail, scalar.tail) << what;
            EXPECT_EQ(lanes.winners, scalar.winners) << what;
        }
    }
}

TEST(LaneParse, EachLaneReportsExactlyItsDrawsThatMatchedFourOrMoreAndWhereItsDrawsEnd) {
    // One run of lanes against each lane parsed plainly, draw by draw, from the same value:
    // its winners (a pick's four or more, none else), the draws it ends before its segment's
    // last step, and the steps where its draws end in the lead and the trail. The picks share
    // no number, so many draws hold four of both together without four of either: those must
    // not be reported, and a draw with four of one pick and none of the other must.
    const uint32_t segment = uint32_t{1} << (Scale == 1 ? 16 : 14);
    const uint32_t zone = BlockParse::DefaultLaneZone;
    const selector::MarkMask one = selector::maskOf(selector::Pick{3, 11, 19, 27, 35, 43});
    const selector::MarkMask two = selector::maskOf(selector::Pick{6, 14, 22, 30, 38, 46});
    for (bool longPeriod : {false, true}) {
        RandomSource at;
        at.reseed(2024.5);
        at.discard(longPeriod ? RandomSource::ShortPeriod + 777 : 777);
        LaneInput in;
        in.longPeriod = longPeriod;
        in.segment = segment;
        in.zone = zone;
        in.one = one;
        in.two = two;
        // The reference: what each lane must report.
        LaneOutput expected;
        expected.lead.assign(zone - 1, 0);
        expected.trail.assign(zone, 0);
        size_t nearMisses = 0, fourOfOneAlone = 0;
        for (int lane = 0; lane < Lanes; ++lane) {
            in.state[lane] = longPeriod ? at.longPeriodState() : at.state();
            RandomSource r = at;
            const uint64_t laneStart = r.valuesTaken();
            const uint64_t steps = uint64_t{segment} - 1 + zone;
            selector::Pick winning;
            for (int64_t draw = 0;; ++draw) {
                const uint64_t start = r.valuesTaken() - laneStart;
                const selector::MarkMask marks = selector::drawSixMask(winning, r);
                const uint64_t endStep = r.valuesTaken() - laneStart - 1;
                if (endStep >= steps) break;
                const int m1 = std::popcount(marks & one), m2 = std::popcount(marks & two);
                if (std::max(m1, m2) >= 4)
                    expected.winners.push_back(
                        {static_cast<uint32_t>(lane), static_cast<uint32_t>(start), draw});
                else if (m1 + m2 >= 4)
                    ++nearMisses;
                if (std::min(m1, m2) == 0 && std::max(m1, m2) == 4) ++fourOfOneAlone;
                if (endStep + 2 <= segment) expected.mainEnds[lane] = draw + 1;
                if (endStep + 1 < zone) expected.lead[endStep] |= uint32_t{1} << lane;
                if (endStep + 1 >= segment) expected.trail[endStep - (segment - 1)] |= 1u << lane;
            }
            at.discard(segment);
        }
        // The cases that tell a wrong filter or a wrong lane from a right one are there.
        ASSERT_GT(expected.winners.size(), 50u);
        ASSERT_GT(nearMisses, 200u);
        ASSERT_GT(fourOfOneAlone, 10u);
        auto byLaneAndDraw = [](std::vector<LaneWinner> w) {
            std::sort(w.begin(), w.end(), [](const LaneWinner& a, const LaneWinner& b) {
                return a.lane != b.lane ? a.lane < b.lane : a.index < b.index;
            });
            std::vector<std::tuple<uint32_t, uint32_t, int64_t>> t;
            for (const LaneWinner& x : w) t.emplace_back(x.lane, x.start, x.index);
            return t;
        };
        for (LaneKernel kernel : kernelsHere()) {
            LaneOutput out;
            parseLanes(kernel, in, out);
            const std::string what = "kernel " + std::to_string(static_cast<int>(kernel)) +
                                     (longPeriod ? ", long period" : ", 24-bit");
            EXPECT_FALSE(out.cancelled) << what;
            EXPECT_EQ(byLaneAndDraw(out.winners), byLaneAndDraw(expected.winners)) << what;
            for (int lane = 0; lane < Lanes; ++lane)
                EXPECT_EQ(out.mainEnds[lane], expected.mainEnds[lane]) << what << ", lane " << lane;
            EXPECT_EQ(out.lead, expected.lead) << what;
            EXPECT_EQ(out.trail, expected.trail) << what;
        }
    }
}

// CPU time a thread has run, in nanoseconds; -1 once it cannot be read.
int64_t cpuNanoseconds(std::thread& thread) {
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &t) != 0)
        return -1;
    return int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

TEST(LaneParse, ARunLooksAtItsCancelFlagAsItGoesNotOnlyAtItsStart) {
    // A run of 32 segments of 2^26 values (two billion values, a second or more on every
    // kernel): the flag is set once the parse has run for 5 ms of its own CPU time, long past
    // the run's start and far short of its end, and every kernel gives the run up. A stop with
    // many threads on few CPUs waits for each thread's run in flight.
    constexpr uint32_t Segment = uint32_t{1} << 26;
    constexpr int64_t Begun = 5'000'000;
    for (LaneKernel kernel : kernelsHere()) {
        for (bool longPeriod : {false, true}) {
            LaneInput in;
            RandomSource at;
            for (uint64_t& state : in.state) {
                state = longPeriod ? at.longPeriodState() : at.state();
                at.discard(Segment);
            }
            in.longPeriod = longPeriod;
            in.segment = Segment;
            in.zone = BlockParse::DefaultLaneZone;
            in.one = selector::maskOf(selector::Pick{1, 2, 3, 4, 5, 6});
            in.two = selector::maskOf(selector::Pick{49, 50, 51, 52, 53, 54});
            std::atomic<bool> cancel{false}, ended{false};
            in.cancel = &cancel;
            LaneOutput out;
            std::thread parse([&] {
                parseLanes(kernel, in, out);
                ended.store(true);
            });
            // Its CPU time, not the wall clock's, so that a loaded machine only makes it slower.
            for (int64_t used = 0; used >= 0 && used < Begun && !ended.load();
                 used = cpuNanoseconds(parse))
                std::this_thread::yield();
            cancel.store(true);
            parse.join();
            EXPECT_TRUE(out.cancelled)
                << "kernel " << static_cast<int>(kernel) << (longPeriod ? ", long period" : "");
        }
    }
}

TEST(LaneParse, TheWorkersTakeTheWideLanesWhereTheCpuHasThem) {
    // The widest kernel this CPU has: AVX-512, else AVX2.
    if (!cpuHasWideLanes() && !cpuHasAvx2Lanes()) GTEST_SKIP() << "this CPU has no wide lanes";
    const LaneKernel widest = cpuHasWideLanes() ? LaneKernel::Wide : LaneKernel::Avx2;
    const DrawInput input = inputFrom(99.0, 0);
    const uint64_t wide = valuesParsedBy(widest);
    const uint64_t portable = valuesParsedBy(LaneKernel::Portable);
    DrawEngine engine(input, 2);
    int64_t handed = 0;
    while (handed < 3'000'000 / Scale) handed += engine.next().draws;
    // A draw takes six values or more: nine tenths of them through the wide lanes at least.
    EXPECT_GE(valuesParsedBy(widest) - wide, static_cast<uint64_t>(handed) * 6 * 9 / 10);
    EXPECT_EQ(valuesParsedBy(LaneKernel::Portable), portable);
    // And the program's own thread, drawing alone: at every scale far enough for its blocks to
    // have grown past the first, too small for lanes.
    const uint64_t wideBefore = valuesParsedBy(widest);
    OwnDraws own(input);
    handed = 0;
    while (handed < 3'000'000) handed += own.next().draws;
    EXPECT_GE(valuesParsedBy(widest) - wideBefore, static_cast<uint64_t>(handed) * 6 * 9 / 10);
}

// What the workers did, seen through the engine's test hooks.
struct WorkerLog {
    std::mutex mutex;
    std::condition_variable changed;
    int started = 0;
    struct Parsed {
        int64_t block, drawsParsed;
        bool cancelled;
        std::thread::id thread = std::this_thread::get_id();
    };
    std::vector<Parsed> parsed;
    int64_t failFrom = INT64_MAX;   // blocks from this one on fail
    std::vector<int64_t> failOnce;  // these blocks fail the first time they are parsed
    // A thread on which blocks from failFrom on do not fail (the program's: the workers alone
    // find no memory).
    std::optional<std::thread::id> spared;
    bool failWithBadAlloc = true;
    bool failuresHeld = false;  // a failing block waits until the test lets it fail
};

// Lets held failures go however the test ends; declared after the engine, so it acts before
// the engine joins its workers.
struct FailuresLetGo {
    WorkerLog& log;
    void now() {
        {
            std::lock_guard lock(log.mutex);
            log.failuresHeld = false;
        }
        log.changed.notify_all();
    }
    ~FailuresLetGo() { now(); }
};
WorkerLog* workerLog = nullptr;

// Sets the hooks for one test and resets them however it ends.
struct HookedWorkers {
    WorkerLog log;
    HookedWorkers() {
        workerLog = &log;
        setWorkerHooksForTests(
            {[](int64_t block) {
                 {
                     std::lock_guard lock(workerLog->mutex);
                     ++workerLog->started;
                 }
                 workerLog->changed.notify_all();
                 bool once = false;
                 {
                     std::lock_guard lock(workerLog->mutex);
                     auto& failOnce = workerLog->failOnce;
                     auto it = std::find(failOnce.begin(), failOnce.end(), block);
                     once = it != failOnce.end();
                     if (once) failOnce.erase(it);
                 }
                 if (!once && block < workerLog->failFrom) return;
                 if (!once && workerLog->spared == std::this_thread::get_id()) return;
                 {
                     std::unique_lock lock(workerLog->mutex);
                     workerLog->changed.wait(lock, [] { return !workerLog->failuresHeld; });
                 }
                 if (workerLog->failWithBadAlloc) throw std::bad_alloc();
                 throw std::runtime_error("worker failed");
             },
             [](int64_t block, const BlockParse& parse) {
                 std::lock_guard lock(workerLog->mutex);
                 workerLog->parsed.push_back({block, parse.drawsParsed, parse.cancelled});
             }});
    }
    ~HookedWorkers() {
        setWorkerHooksForTests({});
        workerLog = nullptr;
    }
};

TEST(DrawEngine, StoppingCancelsEveryParseInFlightOfHugeBlocks) {
    // Blocks of 2^30 values (some 170 million draws each): the engine is dropped as soon as
    // both workers are inside their first block, and both parses end cancelled, far short of
    // their block, instead of the stop waiting for them.
    HookedWorkers hooked;
    const DrawInput input = inputFrom(9.0, 1000);
    {
        DrawEngine engine(input, 2, uint64_t{1} << 30);
        std::unique_lock lock(hooked.log.mutex);
        hooked.log.changed.wait(lock, [&] { return hooked.log.started == 2; });
    }
    const int64_t wholeBlock = (int64_t{1} << 30) / 6;  // a draw takes six values or more
    ASSERT_EQ(hooked.log.parsed.size(), 2u);
    for (const WorkerLog::Parsed& p : hooked.log.parsed) {
        EXPECT_TRUE(p.cancelled) << "block " << p.block;
        EXPECT_LT(p.drawsParsed, wholeBlock) << "block " << p.block;
    }
}

TEST(DrawEngine, AFailedWorkerEndsTheDrawsWhereItsBlockBegins) {
    // Blocks from the tenth on fail (past the slots' first round, so a slot still holds an
    // older block): the runs handed out are the true draws up to the failure, then the
    // worker's error, never a block left from before.
    // Ten blocks of 65537 values are some 104000 draws, at every scale.
    const int64_t draws = 200'000;
    const DrawInput input = inputFrom(321.0, draws / 2);
    const std::vector<WinnerEvent> expected = drawSequentially(input, draws);
    for (bool badAlloc : {true, false}) {
        HookedWorkers hooked;
        hooked.log.failFrom = 10;
        hooked.log.failWithBadAlloc = badAlloc;
        // A worker may fail while the program still waits for an earlier block, and the error
        // is raised at that wait: held until eight blocks' worth are out, so that the run gets
        // as far as the slots' second round.
        hooked.log.failuresHeld = true;
        DrawEngine engine(input, 3, 65'537);
        FailuresLetGo letGo{hooked.log};
        std::vector<WinnerEvent> got;
        int64_t handed = 0;
        bool failed = false;
        try {
            for (;;) {
                DrawRun run = engine.next();
                for (const WinnerEvent* e = run.begin; e != run.end; ++e)
                    got.push_back(fromStart(*e, run, handed));
                handed += run.draws;
                if (handed > 8 * 65'537 / 8) letGo.now();
                ASSERT_LT(handed, draws);
            }
        } catch (const std::bad_alloc&) {
            failed = badAlloc;
        } catch (const std::runtime_error&) {
            failed = !badAlloc;
        }
        EXPECT_TRUE(failed) << badAlloc;
        // Nine blocks' draws at most, and more than eight's less a join's overlap.
        EXPECT_LE(handed, 10 * 65'537 / 6);
        EXPECT_GT(handed, 8 * 65'537 / 8);
        std::vector<WinnerEvent> truth;
        for (const WinnerEvent& e : expected)
            if (e.draw < handed) truth.push_back(e);
        EXPECT_EQ(got, truth) << badAlloc;
    }
}

TEST(DrawEngine, WorkersWithoutMemoryGiveTheirBlocksBackAndTheDrawsGoOn) {
    // However many workers find no memory, the draws handed out are the true ones: the workers
    // left take the blocks given back, and with none left the program's thread parses them.
    const int64_t draws = 300'000;  // some 29 blocks of 65537 values
    const DrawInput input = inputFrom(55.0, draws / 2);
    const std::vector<WinnerEvent> expected = drawSequentially(input, draws);
    const struct {
        const char* name;
        int64_t failFrom;
        std::vector<int64_t> failOnce;
        bool workerLeft;
    } cases[] = {
        {"two of three workers find none", INT64_MAX, {3, 7}, true},
        {"none finds any from block 4 on", 4, {}, false},
        {"none finds any for its first block", 0, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookedWorkers hooked;
        hooked.log.failFrom = c.failFrom;
        hooked.log.failOnce = c.failOnce;
        hooked.log.spared = std::this_thread::get_id();
        std::vector<WinnerEvent> got;
        int64_t handed = 0;
        {
            DrawEngine engine(input, 3, 65'537);
            while (handed < draws) {
                DrawRun run = engine.next();
                for (const WinnerEvent* e = run.begin; e != run.end; ++e) {
                    const WinnerEvent w = fromStart(*e, run, handed);
                    if (w.draw < draws) got.push_back(w);
                }
                handed += run.draws;
            }
        }
        EXPECT_EQ(got, expected);
        const auto onThisThread = std::count_if(
            hooked.log.parsed.begin(), hooked.log.parsed.end(),
            [](const WorkerLog::Parsed& p) { return p.thread == std::this_thread::get_id(); });
        // A worker left does all the parsing; without one, this thread does what is left.
        if (c.workerLeft)
            EXPECT_EQ(onThisThread, 0);
        else
            EXPECT_GT(onThisThread, 20);
    }
}

// ---- drawrun on workers ----

using rt::FakeHost;

struct RunResult {
    std::string printed;
    std::string screenRow12;
    std::string out;
};

// A run of `draws` draws (0: Esc typed ahead, no draw), ended as Esc ends it.
RunResult runDrawrun(int threads, int64_t draws, uint64_t blockValues = 65'537,
                     size_t failAfter = SIZE_MAX, int32_t seed = -1) {
    FakeHost host;
    if (draws == 0) host.key(27);
    host.typeWhenWaiting("k");
    host.printerSink.failAfter = failAfter;
    host.printerSink.failError = rt::DeviceFault;
    rt::testsupport::runUntilIdle(host, "DRAWRUN", [&] {
        simulationMain(threads, blockValues, {draws, seed});
    });
    return {host.printerSink.bytes, rt::testsupport::rowText(host.screen, 12), host.out};
}

TEST(DrawrunOnWorkers, StoppedAtAnyDrawPrintsWhatOneThreadPrints) {
    // n draws made: the log and summary up to them, whatever the chunks of each way.
    for (int n : {0, 1, 93, 94, 2486, 4097, 150'000, 400'000 / static_cast<int>(Scale)}) {
        RunResult one = runDrawrun(1, n);
        for (int threads : {2, 4}) {
            RunResult many = runDrawrun(threads, n);
            EXPECT_EQ(many.printed, one.printed) << n << " draws, " << threads << " threads";
            EXPECT_NE(many.printed.find("There were a total of " + std::to_string(n) + " draws"),
                      std::string::npos)
                << n;
            EXPECT_EQ(rt::testsupport::trimmed(many.screenRow12),
                      rt::testsupport::trimmed(one.screenRow12))
                << n;
        }
    }
}

TEST(DrawrunOnWorkers, AcrossTheGeneratorsSwitchTheLogIsOneThreadsByteForByte) {
    // The 24-bit generator gives out after some 2.66 million draws; a seeded run past it, on
    // a frozen clock, prints the same bytes on one thread and on many.
    const int64_t draws = 3'000'000 / Scale;
    RunResult one = runDrawrun(1, draws, 65'537, SIZE_MAX, 4321);
    for (int threads : {3, 8}) {
        RunResult many = runDrawrun(threads, draws, uint64_t{1} << 20, SIZE_MAX, 4321);
        EXPECT_EQ(many.printed, one.printed) << threads << " threads";
    }
    // The scalar parse a CPU without AVX-512 takes, and the lanes every CPU runs.
    for (LaneKernel kernel : {LaneKernel::Scalar, LaneKernel::Portable}) {
        ForcedKernel forced(kernel);
        EXPECT_EQ(runDrawrun(3, draws, uint64_t{1} << 20, SIZE_MAX, 4321).printed, one.printed)
            << static_cast<int>(kernel);
    }
    EXPECT_NE(one.printed.find("There were a total of " + std::to_string(draws) + " draws"),
              std::string::npos);
}

TEST(DrawrunOnWorkers, EscIsTakenAtAChunkBoundary) {
    // Esc read by the third poll: two whole chunks drawn, as the screen shows.
    for (int threads : {1, 2, 8}) {
        FakeHost host;
        host.key(27, 0, 2);
        host.typeWhenWaiting("k");
        rt::testsupport::runUntilIdle(host, "DRAWRUN", [&] { simulationMain(threads, 65'537); });
        const int64_t chunk =
            threads == 1 ? OneThreadChunk : std::min(MaxWorkerChunk, WorkerChunk * (threads - 1));
        const std::string made = std::to_string(2 * chunk);
        EXPECT_NE(host.printerSink.bytes.find("There were a total of " + made + " draws"),
                  std::string::npos)
            << threads;
    }
}

TEST(DrawrunOnWorkers, RedirectedKeysArePolledForEveryDraw) {
    // Each byte of redirected input is one poll, so n bytes before Esc give n draws.
    for (int threads : {1, 4}) {
        FakeHost host;
        host.stdinConsole = false;
        host.stdinBytes = std::string(300, 'x') + "\x1b";
        rt::testsupport::runUntilIdle(host, "DRAWRUN", [&] { simulationMain(threads, 65'537); });
        EXPECT_NE(host.printerSink.bytes.find("There were a total of 300 draws"), std::string::npos)
            << threads;
    }
}

// The oracle: the source moved on by `draws` plain draws.
RandomSource afterPlainDraws(RandomSource source, int64_t draws) {
    selector::Pick winning;
    for (int64_t d = 0; d < draws; ++d) selector::drawSixMask(winning, source);
    return source;
}

// Where a loop leaves the random source: `threads` 1 is the one-thread loop, more are the
// workers' loop; ended after `draws` draws, or by Esc at the poll `escAtPoll` (-1: never).
struct LoopEnd {
    int64_t drawsMade;
    RandomSource random;
};
LoopEnd loopEnd(int threads, int64_t draws, int escAtPoll, const DrawInput& input) {
    FakeHost host;
    if (escAtPoll >= 0) host.key(27, 0, escAtPoll);
    DrawState state;
    state.pickOne = input.pickOne;
    state.pickTwo = input.pickTwo;
    state.random = input.random;
    rt::testsupport::runUntilIdle(host, "DRAWRUN", [&] {
        if (threads == 1) {
            runDrawLoop(state, draws);
        } else {
            EXPECT_TRUE(runDrawLoopOnWorkers(state, threads - 1, 65'537, draws));
        }
    });
    return {state.drawNumber - 1, state.random};
}

TEST(DrawrunOnWorkers, BothLoopsLeaveTheRandomSourceAfterTheLastDrawMade) {
    // The oracle: the source moved on by as many plain draws. The switch to the long-period
    // generator comes after some 20,000 draws here, and a block of 65,537 values holds about
    // 10,000 draws, so the loops end in the first block, in a later one and past the switch.
    const DrawInput input = inputFrom(777.0, 20'000);
    struct Case {
        int64_t draws;
        int escAtPoll;
    } cases[] = {{1, -1}, {5'000, -1}, {10'400, -1}, {31'999, -1}, {200'000, -1}, {INT64_MAX, 3}};
    for (const Case& c : cases) {
        for (int threads : {1, 2, 5}) {
            const LoopEnd end = loopEnd(threads, c.draws, c.escAtPoll, input);
            if (c.escAtPoll < 0) {
                EXPECT_EQ(end.drawsMade, c.draws);
            }
            RandomSource expected = afterPlainDraws(input.random, end.drawsMade);
            RandomSource got = end.random;
            EXPECT_EQ(got.valuesTaken(), expected.valuesTaken())
                << threads << " threads, " << end.drawsMade << " draws";
            EXPECT_EQ(got.nextValue(), expected.nextValue()) << threads << " threads";
        }
    }
}

TEST(DrawrunOnWorkers, AWorkerWithoutMemoryLeavesTheRandomSourceAfterTheLastDrawMade) {
    // Blocks from the fifth on find no memory: on the workers alone, and the program's thread
    // parses them; or on every thread, and the program's thread draws on by itself from the
    // last draw made. Either way the run goes to its end and leaves the source after it.
    const DrawInput input = inputFrom(31.0, 100'000);
    for (bool programsThreadToo : {false, true}) {
        SCOPED_TRACE(programsThreadToo ? "no thread finds memory" : "the workers find none");
        HookedWorkers hooked;
        hooked.log.failFrom = 4;
        if (!programsThreadToo) hooked.log.spared = std::this_thread::get_id();
        const int64_t draws = 100'000;  // some ten blocks of 65537 values
        const LoopEnd end = loopEnd(3, draws, -1, input);
        EXPECT_EQ(end.drawsMade, draws);
        const RandomSource expected = afterPlainDraws(input.random, draws);
        RandomSource got = end.random, want = expected;
        EXPECT_EQ(got.valuesTaken(), want.valuesTaken()) << end.drawsMade << " draws";
        EXPECT_EQ(got.nextValue(), want.nextValue());
    }
}

// A loop ended before its first draw leaves the source as it found it.
TEST(DrawrunOnWorkers, EscBeforeTheFirstDrawLeavesTheRandomSourceAsItWas) {
    const DrawInput input = inputFrom(12.0, 1'000);
    for (int threads : {1, 3}) {
        const LoopEnd end = loopEnd(threads, INT64_MAX, 0, input);
        EXPECT_EQ(end.drawsMade, 0);
        EXPECT_EQ(end.random.valuesTaken(), input.random.valuesTaken()) << threads;
    }
}

TEST(DrawrunOnWorkers, PrinterFailureStopsTheWorkersAndReports) {
    // The header is 369 bytes; the printer fails inside the first winner line (draw 94).
    RunResult one = runDrawrun(1, 5000, 65'537, 369 + 5);
    RunResult many = runDrawrun(4, 5000, 65'537, 369 + 5);
    EXPECT_EQ(many.printed, one.printed);
    EXPECT_EQ(many.out, one.out);
    EXPECT_EQ(many.out.rfind("\r\nDevice fault in module DRAWRUN  at address ", 0), 0u) << many.out;
    EXPECT_EQ(many.screenRow12, one.screenRow12);
}

// The draws a log's summary counts.
int64_t drawsInSummary(const std::string& log) {
    const std::string total = "There were a total of ";
    const size_t at = log.find(total);
    return at == std::string::npos ? -1 : std::stoll(log.substr(at + total.size()));
}

TEST(DrawrunOnWorkers, DrawsNoThreadHasMemoryToComputeAheadAreDrawnOnTheProgramsThread) {
    // From the tenth block on no thread finds memory for a block: the run goes on on the
    // program's thread alone and prints what one thread prints, with no report.
    HookedWorkers hooked;
    hooked.log.failFrom = 10;
    RunResult many = runDrawrun(4, 400'000);
    setWorkerHooksForTests({});
    RunResult one = runDrawrun(1, 400'000);
    EXPECT_EQ(drawsInSummary(many.printed), 400'000);
    EXPECT_EQ(many.printed, one.printed);
    EXPECT_EQ(many.out.find("Out of memory"), std::string::npos) << many.out;
}

// The worker starts a test makes fail: from failFrom on, with std::bad_alloc or the system's
// refusal of a thread.
struct FailedStarts {
    int failFrom = INT32_MAX;
    bool badAlloc = false;
    std::atomic<int> tried{0};
    std::mutex mutex;
    std::vector<std::thread::id> parsedOn;  // the threads that parsed blocks, once each
};
FailedStarts* failedStarts = nullptr;

TEST(DrawrunOnWorkers, WorkersTheSystemWillNotStartAreDoneWithout) {
    // A start refused for want of threads, or of memory (the thread's state, or even the error
    // saying so, is allocated): the run goes on on the workers started, or on the program's
    // thread where not one started, prints what one thread prints, and reports nothing. The
    // starts end at the first refused.
    const RunResult one = runDrawrun(1, 200'000);
    ASSERT_EQ(drawsInSummary(one.printed), 200'000);
    for (int failFrom : {2, 0}) {
        for (bool badAlloc : {false, true}) {
            SCOPED_TRACE(std::string(badAlloc ? "no memory" : "no thread") + " from start " +
                         std::to_string(failFrom));
            FailedStarts starts;
            starts.failFrom = failFrom;
            starts.badAlloc = badAlloc;
            failedStarts = &starts;
            setWorkerHooksForTests(
                {nullptr,
                 [](int64_t, const BlockParse&) {
                     std::lock_guard lock(failedStarts->mutex);
                     auto& on = failedStarts->parsedOn;
                     if (std::find(on.begin(), on.end(), std::this_thread::get_id()) == on.end())
                         on.push_back(std::this_thread::get_id());
                 },
                 [](int worker) {
                     ++failedStarts->tried;
                     if (worker < failedStarts->failFrom) return;
                     if (failedStarts->badAlloc) throw std::bad_alloc();
                     throw std::system_error(
                         std::make_error_code(std::errc::resource_unavailable_try_again));
                 }});
            const RunResult many = runDrawrun(4, 200'000);
            setWorkerHooksForTests({});
            failedStarts = nullptr;
            EXPECT_EQ(starts.tried, failFrom + 1);
            EXPECT_EQ(many.printed, one.printed);
            EXPECT_EQ(many.out, one.out);
            // The blocks were parsed by the workers started (which of them is the scheduler's
            // affair: one may take every block before another runs), never by one more; with
            // none started, by the program's thread alone.
            const bool here = std::find(starts.parsedOn.begin(), starts.parsedOn.end(),
                                        std::this_thread::get_id()) != starts.parsedOn.end();
            const size_t workers = starts.parsedOn.size() - (here ? 1 : 0);
            EXPECT_LE(workers, size_t(failFrom));
            EXPECT_EQ(workers > 0, failFrom > 0);
        }
    }
}

TEST(DrawrunOnWorkers, AWorkerThatFailsEndsTheRunWithAReportAndNoStaleDraws) {
    // Any other failure of a worker: the report, and what was printed is the start of one
    // thread's log, with no summary built from a block left from before.
    HookedWorkers hooked;
    hooked.log.failFrom = 10;
    hooked.log.failWithBadAlloc = false;
    RunResult many = runDrawrun(4, 400'000);
    setWorkerHooksForTests({});
    RunResult one = runDrawrun(1, 400'000);
    EXPECT_EQ(many.out.rfind("\r\nIllegal function call in module DRAWRUN", 0), 0u) << many.out;
    EXPECT_EQ(drawsInSummary(many.printed), -1);
    ASSERT_GT(many.printed.size(), 369u);
    EXPECT_EQ(one.printed.compare(0, many.printed.size(), many.printed), 0);
}

}  // namespace
