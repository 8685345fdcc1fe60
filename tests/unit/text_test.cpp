// Text values: one-character texts, appending up to the length limit, equality, texts shown
// on a terminal, and whole numbers as people type them.
#include "runtime/core/text.h"

#include <gtest/gtest.h>

#include <optional>

#include "runtime/core/error.h"
#include "tests/support/error_support.h"

namespace rt {
namespace {

using rt::testsupport::errorOf;

// Checks texts as counted byte strings: codes 0 to 255 make one-byte texts, an append stops at
// 32767 bytes, and equality covers length and zero bytes.
TEST(Text, CharTextOfEveryCode) {
    for (int code : {0, 12, 27, 53, 255}) {
        Text t = charText(code);
        ASSERT_EQ(t.size(), 1u);
        // Without the cast, code 255 would compare as -1 where char is signed.
        EXPECT_EQ(static_cast<uint8_t>(t[0]), code);
    }
}

TEST(Text, CharTextOutOfRangeIsError5) {
    for (int code : {256, -1, 1000, -32768}) {
        EXPECT_EQ(errorOf([&] { charText(code); }), IllegalFunctionCall) << code;
    }
}

TEST(Text, AppendUpToTheLimit) {
    struct Case {
        size_t a, b;
        bool ok;
    };
    // 32766 + 1 = 32767 just fits; 16384 + 16384 = 32768 is one too many, though either part alone
    // is allowed.
    const Case cases[] = {
        {32766, 1, true},  {32767, 0, true},      {0, 32767, true},
        {32767, 1, false}, {16384, 16384, false}, {0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " + " << c.b);
        Text a(c.a, 'a'), b(c.b, 'b');
        if (c.ok) {
            // Taken before the append, which changes a.
            const Text expected = a + b;
            append(a, b);
            EXPECT_EQ(a.size(), c.a + c.b);
            EXPECT_EQ(a, expected);
        } else {
            EXPECT_EQ(errorOf([&] { append(a, b); }), IllegalFunctionCall);
            EXPECT_EQ(a.size(), c.a);  // unchanged by the failed append
        }
    }
}

TEST(Text, EqualityIsExact) {
    EXPECT_EQ(Text("5"), charText(53));
    EXPECT_NE(Text("a"), Text("A"));
    // Two bytes, 0 and 59: a comparison that stopped at the zero byte would find it equal to
    // charText(0).
    Text extended{'\0', 59};
    EXPECT_NE(extended, charText(0));
    EXPECT_NE(extended, charText(59));
    EXPECT_EQ(Text(), Text(""));
    EXPECT_NE(Text(), charText(0));
    EXPECT_NE(Text(), Text(" "));
}

// What a setting, a record or a path shows on a terminal: no control can act there.
TEST(Text, ControlsShownAsQuestionMarks) {
    const struct {
        std::string_view from;
        std::string_view shown;
    } cases[] = {
        {"\x1b]2;title\x07\x1b[2J", "?]2;title??[2J"},  // the window's title, then a clear
        {"a\tb\rc\nd\x7f", "a?b?c?d?"},                 // C0 and DEL
        {"\x9b"
         "2J",
         "?2J"},  // an 8-bit CSI
        {"\xc2\x9b"
         "2J",
         "?2J"},  // the same as UTF-8
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xa8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x96\xa8"},
        {"\xc2\xa0\xe2\x82", "\xc2\xa0\xe2?"},  // a sequence cut short: its C1-valued byte
        {"lpt1.prn", "lpt1.prn"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controlsShown(c.from), c.shown) << testing::PrintToString(std::string(c.from));
}

// A whole number as people type one: digits only, and a number above the limit, of any
// length, reads as the limit plus one, for any limit.
TEST(Text, AWholeNumberIsDigitsOnlyAndAnyAboveTheLimitReadsAsTheLimitPlusOne) {
    struct Case {
        const char* text;
        long long limit;
        std::optional<long long> value;
    } cases[] = {
        {"0", 100, 0},
        {"007", 100, 7},
        {"100", 100, 100},
        {"101", 100, 101},
        {"99999999999999999999999999", 100, 101},
        {"9223372036854775806", 9223372036854775806LL, 9223372036854775806LL},
        {"99999999999999999999999999", 9223372036854775806LL, 9223372036854775807LL},
        {"5", 0, 1},
        {"57", 3, 4},
        {"10", 9, 10},
        {"", 100, std::nullopt},
        {"+1", 100, std::nullopt},
        {"-1", 100, std::nullopt},
        {" 1", 100, std::nullopt},
        {"1 ", 100, std::nullopt},
        {"1e9", 100, std::nullopt},
        {"12x", 100, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseWholeNumber(c.text, c.limit), c.value)
            << '"' << c.text << "\" up to " << c.limit;
}

}  // namespace
}  // namespace rt
