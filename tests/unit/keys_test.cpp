// Key texts and the key buffer: which extended keys are reported, and the dropping of the
// rest.
#include "runtime/core/keys.h"

#include <gtest/gtest.h>

#include <string>

namespace rt {
namespace {

// An ordinary key: its text is the character alone, and the scan code does not show in it.
KeyEvent ch(uint8_t c, uint8_t scan = 0) {
    return KeyEvent{c, scan};
}
// Character 0 marks an extended key, which only its scan code tells apart.
KeyEvent ext(uint8_t scan) {
    return KeyEvent{0, scan};
}
// The text of an extended key is a zero byte and then the scan code. The braces build it from two
// characters; a plain literal starting with a zero byte would convert to an empty string. The cast
// is needed because braces refuse a narrowing conversion.
std::string two(uint8_t scan) {
    return std::string{'\0', static_cast<char>(scan)};
}

TEST(Keys, ReportableScanCodesAtTheRangeEdges) {
    struct Case {
        // An int, so that a failure prints the number; a uint8_t would be streamed as a character.
        int scan;
        bool reportable;
    };
    // The rows stand on both sides of each change: 25 is reported, 26 is not, and 30 is again.
    // Between 71 and 79 the answer flips from one code to the next, and 140 is the last code
    // reported here.
    const Case cases[] = {
        {0, false},  {1, false},  {2, false},  {3, true},   {4, false},   {14, false},
        {15, true},  {25, true},  {26, false}, {29, false}, {30, true},   {38, true},
        {39, false}, {43, false}, {44, true},  {50, true},  {51, false},  {58, false},
        {59, true},  {68, true},  {69, false}, {70, false}, {71, true},   {73, true},
        {74, false}, {75, true},  {76, false}, {77, true},  {78, false},  {79, true},
        {83, true},  {114, true}, {132, true}, {140, true}, {141, false}, {255, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reportableScanCode(static_cast<uint8_t>(c.scan)), c.reportable) << c.scan;
    }
}

TEST(Keys, LineEditorBeepsAtReportableKeysWithoutAnAction) {
    struct Case {
        int scan;
        bool beeps;
    };
    // A key is silent for one of two reasons. Either the editor acts on it, as with 59 or 75, or
    // it is not reportable at all, as with 76 and 141, which the table above refuses too.
    const Case cases[] = {
        {3, true},    {15, true},   {16, true},  {38, true},   {50, true},   {59, false},
        {68, false},  {71, false},  {72, true},  {73, true},   {75, false},  {80, true},
        {81, true},   {84, true},   {113, true}, {114, true},  {115, false}, {118, true},
        {119, true},  {120, true},  {129, true}, {130, false}, {131, false}, {132, true},
        {133, false}, {134, false}, {135, true}, {140, true},  {76, false},  {141, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(editorBeepsAt(static_cast<uint8_t>(c.scan)), c.beeps) << c.scan;
}

TEST(Keys, KeyTexts) {
    struct Case {
        const char* name;
        KeyEvent key;
        // A std::string, because the extended texts contain a zero byte at which a C string would
        // end.
        std::string text;
    };
    // Ctrl-C and Ctrl-2 both involve the number 3, once as character and once as scan code, and
    // must not be confused: the first gives one byte, the second a zero byte and then 3.
    const Case cases[] = {
        {"5", ch('5', 6), "5"},        {"Esc", ch(27, 1), "\x1b"},    {"Enter", ch(13, 28), "\r"},
        {"Ctrl-C", ch(3, 46), "\x03"}, {"code 255", ch(255), "\xff"}, {"F1", ext(59), two(59)},
        {"F10", ext(68), two(68)},     {"Up", ext(72), two(72)},      {"Del", ext(83), two(83)},
        {"Alt-X", ext(45), two(45)},   {"Ctrl-2", ext(3), two(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(keyText(c.key), c.text);
        KeyBuffer buffer;
        buffer.push(c.key);
        // Reading through the buffer must give the same text as keyText does directly, and use the
        // key up.
        EXPECT_EQ(buffer.poll(), c.text);
        EXPECT_TRUE(buffer.empty());
    }
}

TEST(KeyBuffer, EmptyBufferPollsTheEmptyText) {
    KeyBuffer buffer;
    EXPECT_EQ(buffer.poll(), "");
    // Nonzero contents, so that the check below would notice take clearing its argument when it
    // has no key to give.
    KeyEvent k{9, 9};
    EXPECT_FALSE(buffer.take(k));
    EXPECT_EQ(k, (KeyEvent{9, 9}));  // untouched
}

TEST(KeyBuffer, DropsKeysThatGiveNoText) {
    KeyBuffer buffer;
    buffer.push(ext(76));  // keypad 5
    buffer.push(ch('5', 6));
    buffer.push(ext(0));   // Ctrl-Break
    buffer.push(ext(39));  // Alt-;
    buffer.push(ext(59));  // F1
    buffer.push(ext(76));
    EXPECT_EQ(buffer.poll(), "5");
    // Keys without text are dropped when read, not when pushed. Of the six pushed, the first poll
    // removed the leading 76 and the 5, and left 0, 39, 59 and 76.
    EXPECT_EQ(buffer.size(), 4u);
    EXPECT_EQ(buffer.poll(), two(59));
    // Only the second 76 was left. The poll throws it away and finds nothing behind it, so the
    // text is empty and so is the buffer.
    EXPECT_EQ(buffer.poll(), "");
    EXPECT_TRUE(buffer.empty());
}

TEST(KeyBuffer, KeysBeyondTheCapacityAreDroppedAndTold) {
    KeyBuffer buffer;
    EXPECT_FALSE(buffer.takeDropped());
    for (size_t i = 0; i < KeyBuffer::Capacity; ++i) buffer.push(ch('a', 30));
    EXPECT_FALSE(buffer.takeDropped()) << "a full buffer drops nothing yet";
    // Two keys too many, but one notice: takeDropped answers whether keys were lost, not how many,
    // and clears the answer as it gives it.
    buffer.push(ch('b', 48));
    buffer.push(ch('c', 46));
    EXPECT_EQ(buffer.size(), KeyBuffer::Capacity);
    EXPECT_TRUE(buffer.takeDropped());
    EXPECT_FALSE(buffer.takeDropped()) << "told once";
    // The keys kept are the first ones; room made by reading takes new keys again.
    EXPECT_EQ(buffer.poll(), "a");
    // The poll above freed one place, so this key fits behind the remaining ones.
    buffer.push(ch('d', 32));
    EXPECT_FALSE(buffer.takeDropped());
    KeyEvent k;
    // Starts at 1 because one 'a' has already been read; after Capacity - 1 more, only the 'd' is
    // left.
    for (size_t i = 1; i < KeyBuffer::Capacity; ++i) ASSERT_TRUE(buffer.take(k));
    EXPECT_EQ(buffer.poll(), "d");
    // The buffer is empty here, so keys lost elsewhere can be reported through the same notice
    // without any overflow of the buffer.
    buffer.noteDropped(3);
    EXPECT_TRUE(buffer.takeDropped());
}

TEST(KeyBuffer, TakeReturnsTheKeyItself) {
    KeyBuffer buffer;
    buffer.push(ext(74));
    buffer.push(ext(72));
    KeyEvent k;
    ASSERT_TRUE(buffer.take(k));
    // take passes over the unreportable 74 just as poll does, but hands out the event with its
    // scan code instead of a text.
    EXPECT_EQ(k, ext(72));
    EXPECT_FALSE(buffer.take(k));
}

}  // namespace
}  // namespace rt
