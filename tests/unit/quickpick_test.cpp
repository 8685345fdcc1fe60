// The draw core: the worked picks from a 12:00:00.00 start, redraws, the extreme values and
// the shape of every pick text.
#include "lottery/quickpick.h"

#include <gtest/gtest.h>

#include "runtime/core/clock.h"

namespace selector {
namespace {

// Steps the generator backwards: solves x = a * p + 12820163 modulo 2^24 for p, so that the next
// value drawn from state p leaves state x. The inverse this needs exists because a is odd.
uint32_t predecessor(uint32_t x) {
    uint32_t a = 16598013u, inv = a;
    // Newton's method for an inverse modulo a power of two: an odd a is its own inverse in the low
    // 3 bits, and each round doubles the correct bits (3, 6, 12, 24), which covers the 24 bits
    // kept below. It relies on unsigned wraparound.
    for (int i = 0; i < 5; ++i) inv *= 2u - a * inv;
    return ((x - 12820163u) * inv) & 0xFFFFFFu;
}

rt::RandomSource seededAtNoon() {
    rt::SystemTime noon;
    noon.hour = 12;
    rt::RandomSource random;
    random.reseed(static_cast<double>(rt::secondsSinceMidnight(noon)));
    return random;
}

// The sum catches stale marks and repeated numbers: a pick holding the same number twice would set
// just five flags. Slot 0 belongs to no number and must stay clear.
void expectMarksAre(const MarkTable& marks, const Pick& pick) {
    int set = 0;
    for (int n = 1; n <= 54; ++n) set += marks.flag[n];
    EXPECT_EQ(set, 6);
    EXPECT_EQ(marks.flag[0], 0);
    for (int16_t n : pick) EXPECT_EQ(marks.flag[n], 1) << n;
}

TEST(QuickPick, WorkedPicksFromNoon) {
    rt::RandomSource random = seededAtNoon();
    MarkTable marks;

    Pick first = drawSix(marks, random);
    EXPECT_EQ(first, (Pick{30, 28, 5, 22, 4, 15}));
    expectMarksAre(marks, first);
    EXPECT_EQ(pickTextOf(marks), " 4 5 15 22 28 30");

    // The second pick redraws 13 and 54: eight values for six numbers.
    rt::RandomSource eightLater = random;
    // The copy moves on by itself, so equal states at the end show that drawSix took eight values.
    for (int i = 0; i < 8; ++i) eightLater.nextSingle();
    Pick second = drawSix(marks, random);
    EXPECT_EQ(second, (Pick{13, 1, 22, 54, 9, 38}));
    expectMarksAre(marks, second);
    EXPECT_EQ(pickTextOf(marks), " 1 9 13 22 38 54");
    EXPECT_EQ(random.state(), eightLater.state());
}

TEST(QuickPick, ExtremeValuesGiveOneAnd54) {
    struct Case {
        uint32_t stateAfter;
        int16_t number;
    };
    const Case cases[] = {{0, 1}, {0xFFFFFFu, 54}};
    for (const auto& c : cases) {
        rt::RandomSource random;
        random.setState(predecessor(c.stateAfter));
        MarkTable marks;
        Pick pick = drawSix(marks, random);
        EXPECT_EQ(pick[0], c.number);
    }
}

TEST(QuickPick, DrawSixClearsEarlierMarks) {
    rt::RandomSource random = seededAtNoon();
    MarkTable marks;
    // Slot 0 is filled as well, so clearing just 1 to 54 would fail the check.
    marks.flag.fill(1);
    Pick pick = drawSix(marks, random);
    expectMarksAre(marks, pick);
}

TEST(QuickPick, PickTextShape) {
    struct Case {
        Pick pick;
        const char* text;
    };
    const Case cases[] = {{{1, 2, 3, 4, 5, 6}, " 1 2 3 4 5 6"},
                          {{54, 53, 52, 51, 50, 49}, " 49 50 51 52 53 54"}};
    for (const auto& c : cases) {
        MarkTable marks;
        for (int16_t n : c.pick) marks.flag[n] = 1;
        EXPECT_EQ(pickTextOf(marks), c.text);
    }
}

TEST(QuickPick, EveryPickIsSixAscendingDistinctNumbers) {
    rt::RandomSource random = seededAtNoon();
    MarkTable marks;
    for (int i = 0; i < 2000; ++i) {
        Pick pick = drawSix(marks, random);
        std::string text = pickTextOf(marks);
        // A number takes a space and one or two digits: 6 * 2 = 12 characters up to 6 * 3 = 18.
        ASSERT_GE(text.size(), 12u);
        ASSERT_LE(text.size(), 18u);
        // Parse " a b c d e f" back and check the order and the draw.
        int last = 0, count = 0;
        size_t pos = 0;
        while (pos < text.size()) {
            ASSERT_EQ(text[pos], ' ');
            size_t end = text.find(' ', pos + 1);
            if (end == std::string::npos) end = text.size();
            int n = std::stoi(text.substr(pos + 1, end - pos - 1));
            // With last starting at 0, this one check rules out duplicates, wrong order and zero.
            ASSERT_GT(n, last);
            ASSERT_LE(n, 54);
            ASSERT_EQ(marks.flag[n], 1);
            last = n;
            ++count;
            pos = end;
        }
        ASSERT_EQ(count, 6);
        expectMarksAre(marks, pick);
    }
}

}  // namespace
}  // namespace selector
