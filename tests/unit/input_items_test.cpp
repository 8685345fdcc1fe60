// Tests of the input statement's item parsers, as tables of lines and results.
#include "runtime/core/input_items.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <string>

#include "runtime/core/error.h"

namespace rt {
namespace {

// Gives parseInputLine lines of typed text with a list of wanted types, then compares the returned
// status and the values it fills in. Two tables cover lines holding one integer or one string. The
// tests after them cover items split by commas and what a refused line does to the caller's
// vector. A status of 0 means the line was accepted, and the table tests look at a value after
// that status alone.
constexpr int Redo = RedoFromStart;

struct IntegerCase {
    const char* line;
    int result;     // 0 accepted, -1 "Redo from start", else the error number
    int16_t value;  // when accepted
};

// Blanks between decimal digits are skipped, so "2 5" is 25, but "&H 19" is Redo. Rounding comes
// before the range check: "-32768.5" goes to the even -32768 and fits, while "32767.5" goes to
// 32768 and is Overflow. Hex and octal fill 16 bits, so &HFFFF is -1 and &H10000 is Overflow. With
// a % suffix 40000 is TypeMismatch rather than Overflow, yet "1E10&" is Overflow.
const IntegerCase integerCases[] = {
    {"25", 0, 25},
    {"  25  ", 0, 25},
    {"2 5", 0, 25},
    {"+25", 0, 25},
    {"25.4", 0, 25},
    {"2.5E1", 0, 25},
    {"&H19", 0, 25},
    {"\t25\n", 0, 25},
    {"- 5", 0, -5},
    {"2\r5", 0, 25},
    {"250e-1", 0, 25},
    {"2.5d+1", 0, 25},
    {"1D2", 0, 100},
    {"25E", 0, 25},
    {"25.", 0, 25},
    {"&h19", 0, 25},
    {"&O31", 0, 25},
    {"&31", 0, 25},
    {"&", 0, 0},
    {"25.5", 0, 26},
    {"24.5", 0, 24},
    {"2.5", 0, 2},
    {"3.5", 0, 4},
    {"-2.5", 0, -2},
    {"0.00001", 0, 0},
    {"1E-400", 0, 0},
    {"", 0, 0},
    {"   ", 0, 0},
    {"-", 0, 0},
    {".", 0, 0},
    {"E5", 0, 0},
    {"32767", 0, 32767},
    {"-32768", 0, -32768},
    {"-32768.5", 0, -32768},
    {"32767.4", 0, 32767},
    {"3.2767E4", 0, 32767},
    {"&HFFFF", 0, -1},
    {"&hffff", 0, -1},
    {"&H8000", 0, -32768},
    {"&O177777", 0, -1},
    {"25%", 0, 25},
    {"25 %", 0, 25},
    {"2.5E1%", 0, 25},
    {"25&", 0, 25},
    {"25.5!", 0, 26},
    {"25#", 0, 25},
    {"&H19%", 0, 25},
    {"-32768%", 0, -32768},
    {"abc", Redo, 0},
    {"25x", Redo, 0},
    {"25 dollars", Redo, 0},
    {"25,", Redo, 0},
    {",25", Redo, 0},
    {"&H 19", Redo, 0},
    {"&H1G", Redo, 0},
    {"&O8", Redo, 0},
    {"25%%", Redo, 0},
    {"2.5.3", Redo, 0},
    {"\"25\"", Redo, 0},
    {"32768", Overflow, 0},
    {"-32769", Overflow, 0},
    {"32767.5", Overflow, 0},
    {"99999", Overflow, 0},
    {"&H10000", Overflow, 0},
    {"&O200000", Overflow, 0},
    {"1E10", Overflow, 0},
    {"1E10&", Overflow, 0},
    {"2147483648", Overflow, 0},
    {"-1E300", Overflow, 0},
    {"1E400", Overflow, 0},
    {"2.5%", TypeMismatch, 0},
    {"40000%", TypeMismatch, 0},
    {"32768%", TypeMismatch, 0},
    {"2.5&", TypeMismatch, 0},
};

TEST(LineInputParse, IntegerItems) {
    for (const auto& c : integerCases) {
        SCOPED_TRACE(std::string("line \"") + c.line + "\"");
        std::vector<InputValue> values;
        int result = parseInputLine(c.line, {TargetType::Integer}, values);
        EXPECT_EQ(result, c.result);
        // Both must be 0: a line wrongly accepted has no expected value, and one wrongly refused
        // may have left the vector empty.
        if (result == 0 && c.result == 0) {
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values[0].integer, c.value);
        }
    }
}

// The same table whatever rounding mode the floating-point environment was left in: halves go
// to the even neighbour, as every conversion's do.
TEST(LineInputParse, IntegerItemsRoundTheSameInEveryRoundingMode) {
    const int before = std::fegetround();
    // The default mode, to nearest, is left to the test above; these are the other three. A
    // conversion that followed FE_UPWARD would turn 24.5 into 25, where the table wants 24.
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        for (const auto& c : integerCases) {
            std::vector<InputValue> values;
            const int result = parseInputLine(c.line, {TargetType::Integer}, values);
            EXPECT_EQ(result, c.result) << "mode " << mode << " line \"" << c.line << "\"";
            if (result == 0 && c.result == 0) {
                EXPECT_EQ(values.at(0).integer, c.value)
                    << "mode " << mode << " line \"" << c.line << "\"";
            }
        }
    }
    // The mode belongs to the thread, not to the test, so a changed one would carry over into
    // tests that run later.
    std::fesetround(before);
}

TEST(LineInputParse, NumberBeyondDoubleRangeWrittenInDigitsIsOverflow) {
    std::vector<InputValue> values;
    // 400 nines are about 1E400, past the largest double of about 1.8E308, reached here without an
    // exponent.
    EXPECT_EQ(parseInputLine(std::string(400, '9'), {TargetType::Integer}, values), Overflow);
}

struct StringCase {
    const char* line;
    int result;
    const char* text;
};

// Leading blanks, tabs and newlines are dropped, but a tab after unquoted text stays part of it.
// Quotes keep blanks and commas, and a missing closing quote ends the item at the end of the line.
// After a closing quote only blank space may follow, so "abc"x is Redo.
const StringCase stringCases[] = {
    {"", 0, ""},
    {"  yes  ", 0, "yes"},
    {"\"  yes  \"", 0, "  yes  "},
    {"\"a, b\"", 0, "a, b"},
    {"\"open", 0, "open"},
    {"\"abc\" \t", 0, "abc"},
    {"yes\t", 0, "yes\t"},
    {"\t\n yes", 0, "yes"},
    {"it's a  b", 0, "it's a  b"},
    {"yes,no", Redo, ""},
    {"\"abc\"x", Redo, ""},
    {",", Redo, ""},
};

TEST(LineInputParse, StringItems) {
    for (const auto& c : stringCases) {
        SCOPED_TRACE(std::string("line \"") + c.line + "\"");
        std::vector<InputValue> values;
        int result = parseInputLine(c.line, {TargetType::String}, values);
        EXPECT_EQ(result, c.result);
        if (result == 0 && c.result == 0) {
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values[0].text, c.text);
        }
    }
}

TEST(LineInputParse, SeveralTargetsNeedOneCommaBetweenItems) {
    const std::vector<TargetType> targets{TargetType::Integer, TargetType::String};
    std::vector<InputValue> values;
    ASSERT_EQ(parseInputLine(" 12 , hello  ", targets, values), 0);
    EXPECT_EQ(values[0].integer, 12);
    EXPECT_EQ(values[1].text, "hello");
    // Too few items, a missing comma and too many items are all Redo.
    EXPECT_EQ(parseInputLine("12", targets, values), Redo);
    EXPECT_EQ(parseInputLine("12 hello", targets, values), Redo);
    EXPECT_EQ(parseInputLine("12,a,b", targets, values), Redo);
    ASSERT_EQ(parseInputLine("\"x,y\",z", {TargetType::String, TargetType::String}, values), 0);
    EXPECT_EQ(values[0].text, "x,y");
    EXPECT_EQ(values[1].text, "z");
}

TEST(LineInputParse, RefusedLineLeavesEveryTargetUnchanged) {
    const std::vector<TargetType> targets{TargetType::Integer, TargetType::Integer};
    // The first item is good in each line, so the refusal comes after a 12 or a 7 has already been
    // read.
    const char* refused[] = {"12, 99999", "12, abc", "12", "12,3,", "7, 2.5%"};
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        // 111 and 222 occur in no line, so an early store into either target would show.
        std::vector<InputValue> values(2);
        values[0].integer = 111;
        values[1].integer = 222;
        EXPECT_NE(parseInputLine(line, targets, values), 0);
        EXPECT_EQ(values[0].integer, 111);
        EXPECT_EQ(values[1].integer, 222);
    }
}

}  // namespace
}  // namespace rt
