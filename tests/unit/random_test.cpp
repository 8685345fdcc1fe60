// The random source: the worked sequences, seeding from a clock reading, and the floor and
// round-half-to-even conversions.
#include "runtime/core/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/number.h"
#include "tests/support/error_support.h"

namespace rt {
namespace {

using rt::testsupport::errorOf;

// Turns a value from 0 up to but not including 1 into 1 to 54. For example 0.70554 * 54 + 1 =
// 39.0996, whose floor is 39.
int lotteryNumber(float r) {
    return toInteger(floorOf(static_cast<double>(r) * 54.0 + 1.0));
}

// The state whose successor is x (the step inverted: a is odd, so it has an inverse mod 2^24).
uint32_t predecessor(uint32_t x) {
    // An odd number is its own inverse modulo 8, so the first guess is right in its lowest 3 bits.
    uint32_t a = 16598013u, inv = a;
    // Each round doubles the number of correct low bits: 3, 6, 12, 24, 48. Four rounds already
    // cover 32 bits and the fifth changes nothing.
    for (int i = 0; i < 5; ++i) inv *= 2u - a * inv;
    return ((x - 12820163u) * inv) & 0xFFFFFFu;
}

// What one draw must leave behind: the state after it, that state divided by 2^24, and the lottery
// number made from the value.
struct Step {
    uint32_t state;
    double value;
    int number;
};

void expectSteps(RandomSource& random, std::initializer_list<Step> steps) {
    int k = 1;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << k++);
        float r = random.nextSingle();
        EXPECT_EQ(random.state(), s.state);
        // Exact comparison is sound here: a 24-bit state divided by 2^24 fits a float without
        // rounding, and widening to double changes nothing.
        EXPECT_EQ(static_cast<double>(r), s.value);
        EXPECT_EQ(lotteryNumber(r), s.number);
    }
}

TEST(RandomSource, WorkedSequenceWithoutReseed) {
    RandomSource random;
    EXPECT_EQ(random.state(), 327680u);
    expectSteps(random, {{11837123, 0.7055475115776062, 39},
                         {8949370, 0.5334240198135376, 29},
                         {9722709, 0.5795186161994934, 32},
                         {4858052, 0.289562463760376, 16}});
}

TEST(RandomSource, WorkedSequenceReseededWithZero) {
    RandomSource random;
    random.reseed(0.0);
    EXPECT_EQ(random.state(), 0u);
    // From state 0 the multiplication contributes nothing, so the first new state is the addend
    // itself.
    expectSteps(random, {{12820163, 0.7641412615776062, 42},
                         {6000250, 0.3576427698135376, 20},
                         {1792853, 0.10686236619949341, 6},
                         {11870404, 0.707531213760376, 39}});
}

TEST(RandomSource, SeedingFromTheClockReading) {
    RandomSource random;
    // This is 12 * 3600 + 34 * 60 + 56.78 seconds, as the nearest float. It fills the upper two
    // bytes of the state, and the low byte stays 0 as in the initial state.
    random.reseed(static_cast<double>(45296.78125f));
    EXPECT_EQ(random.state(), 6225664u);  // 5EFF00
    float first = random.nextSingle();
    EXPECT_EQ(random.state(), 6463939u);
    EXPECT_EQ(static_cast<double>(first), 0.3852807879447937);
    int numbers[8];
    numbers[0] = lotteryNumber(first);
    for (int i = 1; i < 8; ++i) numbers[i] = lotteryNumber(random.nextSingle());
    const int expected[8] = {21, 16, 50, 25, 17, 19, 38, 35};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(numbers[i], expected[i]) << "draw " << i + 1;
}

TEST(RandomSource, NegativeSeedDiffersInBit23Only) {
    RandomSource plus, minus;
    plus.reseed(1.0);
    minus.reseed(-1.0);
    // Both sources start from the same state, so the sign of the seed is the sole difference and
    // it lands in the top bit.
    EXPECT_EQ(plus.state() ^ minus.state(), 1u << 23);
}

TEST(RandomSource, ReseedKeepsTheLowByte) {
    RandomSource random;
    // The low byte EF must survive both reseeds while the two bytes above it are replaced each
    // time.
    random.setState(0xABCDEFu);
    random.reseed(0.0);
    EXPECT_EQ(random.state(), 0xEFu);
    random.reseed(static_cast<double>(45296.78125f));
    EXPECT_EQ(random.state(), 0x5EFFEFu);
}

TEST(RandomSource, ExtremeValues) {
    RandomSource random;
    random.setState(predecessor(0));
    EXPECT_EQ(random.nextSingle(), 0.0f);
    random.setState(predecessor(0xFFFFFFu));
    float top = random.nextSingle();
    // The highest state gives 1 - 2^-24, which a float holds exactly. Since 1.0 itself is not
    // reached, the lottery number stops at 54.
    EXPECT_EQ(static_cast<double>(top), 1.0 - std::ldexp(1.0, -24));
    EXPECT_EQ(lotteryNumber(top), 54);
}

// The 24-bit generator as written: x <- (x * a + c) mod 2^24.
uint32_t lcgStep(uint32_t x) {
    // The 32-bit product may wrap, which is harmless: 2^32 is a multiple of 2^24, so the masked
    // low 24 bits are still right.
    return (x * 16598013u + 12820163u) & 0xFFFFFFu;
}

TEST(RandomSource, FirstFullPeriodAfterAReseedIsThe24BitGenerator) {
    struct Case {
        bool reseeded;
        double seed;
    } cases[] = {{false, 0.0}, {true, static_cast<double>(45296.78125f)}, {true, -1.0}};
    for (const auto& c : cases) {
        RandomSource random;
        // Values taken before the reseed do not count towards its period.
        for (int i = 0; i < 1000; ++i) random.nextValue();
        // Setting the state must restart the period just as a reseed does. If the 1,000 earlier
        // values still counted, the switch would come too early and the comparison below would
        // find mismatches.
        if (c.reseeded)
            random.reseed(c.seed);
        else
            random.setState(RandomSource::InitialState);
        uint32_t x = random.state();
        const uint32_t start = x;
        // Mismatches are added up and checked once, so that a break early in this very long loop
        // does not print a message for each value.
        uint32_t mismatches = 0;
        for (uint64_t i = 0; i < RandomSource::ShortPeriod; ++i) {
            x = lcgStep(x);
            mismatches += random.nextValue() != x;
        }
        EXPECT_EQ(mismatches, 0u) << c.seed;
        EXPECT_EQ(x, start) << "the 24-bit generator is back at its start";
        // Where it would start over, the long-period generator takes over.
        uint32_t again[4], next[4];
        for (int i = 0; i < 4; ++i) {
            x = lcgStep(x);
            again[i] = x;
            next[i] = random.nextValue();
        }
        // Compared as groups of four, because a single value could agree by chance.
        EXPECT_NE(std::vector<uint32_t>(again, again + 4), std::vector<uint32_t>(next, next + 4));
        for (uint32_t v : next) EXPECT_LT(v, 1u << 24);
        // The 24-bit state runs on in step past the switch.
        EXPECT_EQ(random.state(), x);
    }
}

TEST(RandomSource, ReseedStartsThePeriodAgain) {
    RandomSource a, b;
    a.reseed(1.0);
    // Takes the source ten values past the switch, so the reseed has to bring it back from the
    // long-period generator.
    for (uint64_t i = 0; i < RandomSource::ShortPeriod + 10; ++i) a.nextValue();
    // The low byte of the state where it stands now is kept, as always.
    b.setState(a.state());
    // b has never passed the switch, so equal values afterwards show that nothing of a's history
    // survives the reseed except the low byte.
    b.reseed(2.0);
    a.reseed(2.0);
    EXPECT_EQ(a.state(), b.state());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a.nextValue(), b.nextValue()) << i;
}

// After the switch the values follow the 24-bit state at the reseed: two seeds, two
// sequences (a generator seeded alike for every run would draw the same numbers there).
TEST(RandomSource, TheLongPeriodGeneratorFollowsTheSeed) {
    auto afterSwitch = [](double seed) {
        RandomSource random;
        random.reseed(seed);
        // Skips exactly the first period, so the next value is the first one from the long-period
        // generator.
        random.discard(RandomSource::ShortPeriod);
        std::vector<uint32_t> values;
        for (int i = 0; i < 4; ++i) values.push_back(random.nextValue());
        return values;
    };
    // Pinned values, so a change in how the long-period generator is seeded or stepped is noticed
    // even if different seeds still give different sequences.
    EXPECT_EQ(afterSwitch(1.0), (std::vector<uint32_t>{7227112u, 1550757u, 4155275u, 9417072u}));
    EXPECT_EQ(afterSwitch(2.0), (std::vector<uint32_t>{15657005u, 3459936u, 2033825u, 4984606u}));
    for (double seed : {3.0, 45296.78125, -1.0})
        EXPECT_NE(afterSwitch(seed), afterSwitch(1.0)) << seed;
}

TEST(RandomSource, DiscardEqualsSteppingAcrossTheSwitch) {
    // Jumps from several starting points, before, onto and past the switch.
    const uint64_t period = RandomSource::ShortPeriod;
    // From period - 3, a jump of 3 ends exactly on the last 24-bit value and a jump of 4 takes one
    // value beyond it. From period - 1, a jump of 10 takes one value before the switch and nine
    // after it.
    struct Case {
        uint64_t before, jump;
    } cases[] = {{0, 0},          {0, 1},           {5, 1000},   {period - 3, 3},
                 {period - 3, 4}, {period - 1, 10}, {period, 1}, {period + 7, 123457},
                 {1, period + 5}};
    for (const auto& c : cases) {
        RandomSource stepped, jumped;
        stepped.reseed(3.5);
        jumped.reseed(3.5);
        stepped.discard(c.before);
        jumped.discard(c.before);
        for (uint64_t i = 0; i < c.jump; ++i) stepped.nextValue();
        jumped.discard(c.jump);
        // Skipped values count as taken, so the position in the period stays right after a jump.
        EXPECT_EQ(jumped.valuesTaken(), c.before + c.jump);
        EXPECT_EQ(jumped.state(), stepped.state()) << c.before << "+" << c.jump;
        // The 24-bit state alone would not reveal a wrong position in the long-period generator,
        // so the following values are compared too.
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(jumped.nextValue(), stepped.nextValue()) << c.before << "+" << c.jump;
    }
}

TEST(RandomSource, LongJumpsAgreeWithShortOnes) {
    // 2^40 values in one jump equal 2^20 jumps of 2^20: the jump is exact at any distance.
    RandomSource one, many;
    one.reseed(7.25);
    many.reseed(7.25);
    one.discard(uint64_t{1} << 40);
    // About a million jumps of the same length, which is practical only because a jump does not
    // step through its values one at a time.
    for (int i = 0; i < (1 << 20); ++i) many.discard(uint64_t{1} << 20);
    EXPECT_EQ(one.valuesTaken(), many.valuesTaken());
    for (int i = 0; i < 8; ++i) ASSERT_EQ(one.nextValue(), many.nextValue());
}

TEST(AffineJump, MatchesRepeatedSteps) {
    uint64_t x = 12345;
    for (uint64_t n = 0; n < 300; ++n) {
        // Compared before x is advanced, so the first round checks that zero steps return the
        // start value. Both sides work modulo 2^64 through unsigned wrapping.
        ASSERT_EQ(affineJump(12345, RandomSource::PcgMultiplier, RandomSource::PcgIncrement, n), x);
        x = x * RandomSource::PcgMultiplier + RandomSource::PcgIncrement;
    }
}

TEST(FloorOf, GreatestWholeNumberNotAbove) {
    struct Case {
        double in, out;
    };
    // Negative fractions go down, not towards zero: -0.5 and even -1e-300 give -1. The values
    // 70000.7 and 1e300 show that the result is not limited to the 16-bit range.
    const Case cases[] = {{1.0, 1.0},     {54.99, 54.0},   {-0.5, -1.0},
                          {54.0, 54.0},   {0.0, 0.0},      {-2.0, -2.0},
                          {1e300, 1e300}, {-1e-300, -1.0}, {70000.7, 70000.0}};
    for (const auto& c : cases) EXPECT_EQ(floorOf(c.in), c.out) << c.in;
}

TEST(ToInteger, RoundsHalvesToEven) {
    struct Case {
        double in;
        int out;
    };
    // The value just below one half must give 0, though adding 0.5 and taking the floor would give
    // 1 because the sum rounds up. The range is checked after rounding, so -32768.5 is accepted:
    // its even neighbour is -32768.
    const Case cases[] = {{2.5, 2},
                          {3.5, 4},
                          {-2.5, -2},
                          {-0.5, 0},
                          {0.5, 0},
                          {1.5, 2},
                          {2.4, 2},
                          {2.6, 3},
                          {-2.6, -3},
                          {32767.4, 32767},
                          {-32768.5, -32768},
                          {54.0, 54},
                          {0.49999999999999994, 0},
                          {-32767.5, -32768}};
    for (const auto& c : cases) EXPECT_EQ(toInteger(c.in), c.out) << c.in;
}

TEST(ToInteger, OverflowAfterRounding) {
    // 32767.5 lies between 32767 and 32768 and goes to the even one, which no longer fits.
    // Infinities and NaN must raise the same error instead of being converted.
    const double cases[] = {32767.5,
                            32768.0,
                            -32768.6,
                            -32769.0,
                            1e10,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
    for (double v : cases) EXPECT_EQ(errorOf([&] { toInteger(v); }), Overflow) << v;
}

}  // namespace
}  // namespace rt
