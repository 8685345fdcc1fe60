// The fast draw core against the draw as written (floor of a single times 54 plus 1 into a
// table of marks), the counters of matches, and the draws over several periods of the 24-bit
// generator: no replay, and match counts as the odds give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "drawrun/popcount.h"
#include "drawrun/values.h"
#include "lottery/quickpick.h"

namespace {

using selector::drawSix;
using selector::drawSixMask;
using selector::MarkMask;
using selector::MarkTable;
using selector::Pick;

// Heavy loops run at full length in optimised builds, a tenth under the sanitizers.
#ifdef NDEBUG
constexpr int64_t Scale = 1;
#else
constexpr int64_t Scale = 10;
#endif

TEST(DrawCore, IntegerMappingEqualsTheFloorForEveryValue) {
    uint32_t mismatches = 0, first = 0;
    for (uint32_t v = 0; v < (1u << 24); ++v) {
        float r = static_cast<float>(v) * (1.0f / 16777216.0f);
        int written = rt::toInteger(rt::floorOf(static_cast<double>(r) * 54.0 + 1.0));
        if (selector::lotteryNumberOf(v) != written && mismatches++ == 0) first = v;
    }
    EXPECT_EQ(mismatches, 0u) << "first at " << first;
    EXPECT_EQ(selector::lotteryNumberOf(0), 1);
    EXPECT_EQ(selector::lotteryNumberOf((1u << 24) - 1), 54);
}

TEST(DrawCore, FastDrawEqualsTheWrittenDrawFromThreeSeeds) {
    // About 3.3 M draws a seed, started so that the switch to the long-period generator
    // falls in their middle (a run of 3.3 M draws from the seed passes it anyway).
    const int64_t draws = 10'000'000 / 3 / Scale;
    const uint64_t values = static_cast<uint64_t>(draws) * 63 / 10;
    const uint64_t skip =
        rt::RandomSource::ShortPeriod > values / 2 ? rt::RandomSource::ShortPeriod - values / 2 : 0;
    for (double seed : {0.0, 43200.0, 86399.9921875}) {
        rt::RandomSource written, fast;
        written.reseed(seed);
        fast.reseed(seed);
        written.discard(skip);
        fast.discard(skip);
        MarkTable table;
        int64_t bad = -1;
        for (int64_t d = 0; d < draws && bad < 0; ++d) {
            Pick a = drawSix(table, written);
            Pick b;
            MarkMask m = drawSixMask(b, fast);
            MarkMask fromTable = 0;
            for (int n = 0; n <= 54; ++n)
                if (table.flag[n]) fromTable |= MarkMask{1} << n;
            if (a != b || m != fromTable) bad = d;
        }
        EXPECT_EQ(bad, -1) << "seed " << seed;
        EXPECT_EQ(fast.valuesTaken(), written.valuesTaken());
        EXPECT_GT(fast.valuesTaken(), rt::RandomSource::ShortPeriod) << "passed the switch";
    }
}

TEST(DrawCore, BothMatchCountersCountEveryMask) {
    const uint64_t cases[] = {0,
                              1,
                              0x7Eull,
                              0x8000000000000000ull,
                              0xFFFFFFFFFFFFFFFFull,
                              0x007FFFFFFFFFFFFEull,
                              0x0123456789ABCDEFull,
                              (1ull << 54) | (1ull << 1) | (1ull << 27)};
    for (uint64_t x : cases) {
        int expected = 0;
        for (int b = 0; b < 64; ++b) expected += (x >> b) & 1;
        EXPECT_EQ(simulation::PortablePopcount::count(x), expected) << std::hex << x;
        if (simulation::cpuHasPopcount()) {
            EXPECT_EQ(simulation::HardwarePopcount::count(x), expected) << std::hex << x;
        }
    }
}

// A draw as one 36-bit key: its six numbers in draw order.
uint64_t keyOf(const Pick& p) {
    uint64_t k = 0;
    for (int16_t n : p) k = k << 6 | static_cast<uint64_t>(n);
    return k;
}

// Pairs of consecutive draws, looked up through a bitmap of their hashes first.
class PairSet {
public:
    void add(uint64_t pair) {
        sorted_.push_back(pair);
        bits_[slot(pair) >> 6] |= uint64_t{1} << (slot(pair) & 63);
    }
    void seal() { std::sort(sorted_.begin(), sorted_.end()); }
    bool contains(uint64_t pair) const {
        if (!(bits_[slot(pair) >> 6] >> (slot(pair) & 63) & 1)) return false;
        return std::binary_search(sorted_.begin(), sorted_.end(), pair);
    }

private:
    static uint64_t slot(uint64_t pair) { return (pair * 0xD6E8FEB86659FD93ull) >> 38; }
    std::vector<uint64_t> sorted_;
    std::vector<uint64_t> bits_ = std::vector<uint64_t>((uint64_t{1} << 26) / 64);
};

uint64_t pairOf(uint64_t previous, uint64_t key) {
    return previous << 28 ^ key;
}

TEST(DrawCore, DrawsAfterTheSwitchDoNotReplayTheFirstPeriod) {
    rt::RandomSource random;
    random.reseed(43200.0);
    // Every pair of consecutive draws of the first period; a replay would repeat them all.
    PairSet firstPeriod;
    Pick p;
    drawSixMask(p, random);
    uint64_t previous = keyOf(p);
    while (random.valuesTaken() < rt::RandomSource::ShortPeriod) {
        drawSixMask(p, random);
        uint64_t k = keyOf(p);
        firstPeriod.add(pairOf(previous, k));
        previous = k;
    }
    firstPeriod.seal();
    // Two more periods' worth of values (a fifth of it under the sanitizers).
    const uint64_t end =
        rt::RandomSource::ShortPeriod +
        2 * rt::RandomSource::ShortPeriod / static_cast<uint64_t>(Scale > 1 ? 5 : 1);
    int64_t repeats = 0, pairs = 0;
    while (random.valuesTaken() < end) {
        drawSixMask(p, random);
        uint64_t k = keyOf(p);
        repeats += firstPeriod.contains(pairOf(previous, k));
        previous = k;
        ++pairs;
    }
    ASSERT_GT(pairs, 100'000);
    EXPECT_EQ(repeats, 0) << "of " << pairs;
}

TEST(DrawCore, MatchCountsFollowTheOdds) {
    // Two picks drawn as drawrun draws them, then 10^8 draws; per pick per draw the odds are
    // 1 in 1,526 for four matches, 1 in 89,678 for five and 1 in 25,827,165 for six.
    const int64_t draws = 100'000'000 / Scale;
    rt::RandomSource random;
    random.reseed(43200.0);
    Pick one, two, w;
    const MarkMask picks[2] = {drawSixMask(one, random), drawSixMask(two, random)};
    int64_t counts[2][7] = {};
    for (int64_t d = 0; d < draws; ++d) {
        MarkMask m = drawSixMask(w, random);
        ++counts[0][simulation::PortablePopcount::count(picks[0] & m)];
        ++counts[1][simulation::PortablePopcount::count(picks[1] & m)];
    }
    const double combinations = 25827165.0;
    const double odds[7] = {
        0, 0, 0, 0, 15.0 * 1128.0 / combinations, 288.0 / combinations, 1.0 / combinations};
    for (int pick = 0; pick < 2; ++pick) {
        for (int m = 4; m <= 6; ++m) {
            double mean = static_cast<double>(draws) * odds[m];
            double sd = std::sqrt(mean * (1.0 - odds[m]));
            EXPECT_LE(std::fabs(static_cast<double>(counts[pick][m]) - mean), 4.0 * sd)
                << "pick " << pick + 1 << ", " << m << " matches: " << counts[pick][m]
                << ", expected " << mean;
        }
    }
}

TEST(DrawCore, ValueBatchesEqualTheSourcesOwnValuesAcrossTheSwitch) {
    // Batches starting before, across, at and after the switch to the long-period generator,
    // made both ways (the wide way only where the CPU has it): the values, and the position
    // after them, are those of the source's own calls.
    using rt::RandomSource;
    const uint64_t switchAt = RandomSource::ShortPeriod;
    for (double seed : {0.0, 43200.0}) {
        for (uint64_t start : {uint64_t{0}, uint64_t{5}, switchAt - 4096, switchAt - 1000,
                               switchAt - 16, switchAt, switchAt + 7, uint64_t{1} << 40}) {
            RandomSource truth;
            truth.reseed(seed);
            truth.discard(start);
            for (bool wide : {false, true}) {
                if (wide && !simulation::cpuHasWideValues()) continue;
                RandomSource batched = truth, own = truth;
                std::vector<uint32_t> got(4096);
                for (size_t at = 0; at < got.size(); at += 1024)
                    simulation::fillValues(batched, got.data() + at, 1024, wide);
                std::vector<uint32_t> expected(got.size());
                for (uint32_t& v : expected) v = own.nextValue();
                ASSERT_EQ(got, expected)
                    << "seed " << seed << ", from " << start << ", wide " << wide;
                EXPECT_EQ(batched.valuesTaken(), own.valuesTaken());
                EXPECT_EQ(batched.nextValue(), own.nextValue());
            }
        }
    }
}

TEST(DrawCore, DrawsFromValueBatchesEqualTheSourcesDraws) {
    // The draws a worker makes from batches, across the switch: the same numbers, masks and
    // positions as drawSixMask on the source itself.
    const int64_t draws = 3'000'000 / Scale;
    rt::RandomSource source;
    source.reseed(1234.0);
    source.discard(rt::RandomSource::ShortPeriod - static_cast<uint64_t>(draws) * 3);
    simulation::ValueBatches batches(source, simulation::cpuHasWideValues());
    simulation::BatchedValues fromBatches(batches);
    Pick a, b;
    for (int64_t d = 0; d < draws; ++d) {
        const MarkMask want = drawSixMask(a, source);
        const MarkMask got = drawSixMask(b, fromBatches);
        ASSERT_EQ(got, want) << "draw " << d;
        ASSERT_EQ(b, a) << "draw " << d;
        ASSERT_EQ(fromBatches.valuesTaken(), source.valuesTaken()) << "draw " << d;
    }
}

}  // namespace
