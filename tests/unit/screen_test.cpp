/*
 * Checks an 80-column, 25-row text screen purely through its public calls, reading back cells,
 * cursor and attribute after text, control codes, scrolling, colours and clearing. Each test or
 * table case builds its own TextScreen, so no state passes between them. Two rules recur: rows 1
 * to 24 scroll while row 25 stays put, and a filled row parks the cursor in column 81 until the
 * next character or cursor move. Argument checks go through errorOf, which yields 0 when the call
 * raises no error.
 */
#include "runtime/core/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/error.h"
#include "tests/support/error_support.h"

namespace rt {
namespace {

// Trailing blanks are dropped, so an untouched row compares equal to "" and blanks written at the
// end of a row cannot be told from empty cells. Tests that care about them must read the cells
// directly.
std::string rowText(const TextScreen& s, int row) {
    std::string t;
    for (int c = 1; c <= TextScreen::Cols; ++c) t += static_cast<char>(s.cell(row, c).ch);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

using rt::testsupport::errorOf;

// If the 80th character wrapped at once, the line end after it would leave the cursor on row 3
// with a blank row between. Parking in column 81 makes the pair advance just one row.
TEST(TextScreen, EightyCharactersLeaveColumn81ThenLineEndAdvancesOneRow) {
    TextScreen s;
    s.clearScreen();
    s.putText(std::string(80, 'x'));
    EXPECT_EQ(s.cursorRow(), 1);
    EXPECT_EQ(s.cursorColumn(), 81);
    s.lineAdvance();
    EXPECT_EQ(s.cursorRow(), 2);
    EXPECT_EQ(s.cursorColumn(), 1);
}

// The wrap happens only when the 81st character arrives. It scrolls rows 1 to 24 by one: "top" is
// lost, "second" moves from row 2 to row 1, the a's from row 24 to row 23, and 'b' takes row 24,
// column 1.
TEST(TextScreen, EightyFirstCharacterOnRow24ScrollsAndLandsAtRow24Column1) {
    TextScreen s;
    s.clearScreen();
    s.putText("top");
    s.locate(2, 1);
    s.putText("second");
    s.locate(24, 1);
    s.putText(std::string(80, 'a'));
    s.putChar('b');
    EXPECT_EQ(rowText(s, 1), "second");
    EXPECT_EQ(rowText(s, 23), std::string(80, 'a'));
    EXPECT_EQ(rowText(s, 24), "b");
    EXPECT_EQ(s.cursorRow(), 24);
    EXPECT_EQ(s.cursorColumn(), 2);
}

// The scroll is the same as from row 24, so "first" disappears, but "bottom" stays and the cursor
// moves up into the scrolling area instead of remaining on row 25.
TEST(TextScreen, LineEndOnRow25ScrollsViewportAndKeepsRow25) {
    TextScreen s;
    s.clearScreen();
    s.putText("first");
    s.locate(25, 1);
    s.putText("bottom");
    s.lineAdvance();
    EXPECT_EQ(rowText(s, 1), "");
    EXPECT_EQ(rowText(s, 25), "bottom");
    EXPECT_EQ(s.cursorRow(), 24);
    EXPECT_EQ(s.cursorColumn(), 1);
}

TEST(TextScreen, ScrolledInRowTakesCurrentAttribute) {
    TextScreen s;
    s.clearScreen();
    s.setColor(0, 15);
    s.locate(24, 1);
    s.lineAdvance();
    // Background 15 keeps only its low three bits: 7 * 16 + foreground 0 = 112. Row 23 holds the
    // former row 24, cleared before the colour change, so it carries its old attribute 7 along.
    EXPECT_EQ(s.cell(24, 1).attr, 112);
    EXPECT_EQ(s.cell(24, 80).attr, 112);
    EXPECT_EQ(s.cell(23, 1).attr, 7);
}

TEST(TextScreen, LocateArgumentChecks) {
    struct Case {
        // An empty Opt is an omitted argument. Row 25 is accepted here because the key labels are
        // off; a stop value without a start is refused, as is a start of 32, while omitting
        // everything is valid.
        Opt row, col, shown, start, stop;
        int error;
    } cases[] = {
        {25, 1, {}, {}, {}, 0},  {26, 1, {}, {}, {}, 5},  {0, 1, {}, {}, {}, 5},
        {1, 0, {}, {}, {}, 5},   {1, 81, {}, {}, {}, 5},  {1, 80, {}, {}, {}, 0},
        {-1, 1, {}, {}, {}, 5},  {256, 1, {}, {}, {}, 5}, {1, 1, 2, {}, {}, 5},
        {1, 1, 1, 32, {}, 5},    {1, 1, {}, {}, 7, 5},    {1, 1, 1, 4, 7, 0},
        {{}, {}, {}, {}, {}, 0},
    };
    for (const auto& c : cases) {
        TextScreen s;
        EXPECT_EQ(errorOf([&] { s.locate(c.row, c.col, c.shown, c.start, c.stop); }), c.error)
            << "row " << c.row.value_or(-99) << " col " << c.col.value_or(-99);
    }
}

TEST(TextScreen, SetColorAttributesAndErrors) {
    struct Case {
        Opt fg, bg, border;
        // Foreground 20 is 16 + 4, and its 16 moves to the top bit: 128 + 1 * 16 + 4 = 148. With
        // the foreground omitted the current 7 is kept, so background 1 gives 16 + 7 = 23.
        // Omitting all three is an error.
        int attr;  // -1: error 5
    } cases[] = {
        {15, 0, {}, 15}, {7, 0, {}, 7},    {0, 15, {}, 112}, {20, 1, {}, 148}, {32, 0, {}, -1},
        {0, 16, {}, -1}, {{}, {}, {}, -1}, {0, 0, 16, -1},   {{}, 1, {}, 23},
    };
    for (const auto& c : cases) {
        TextScreen s;
        int err = errorOf([&] { s.setColor(c.fg, c.bg, c.border); });
        if (c.attr < 0) {
            EXPECT_EQ(err, 5);
            EXPECT_EQ(s.attribute(), 7) << "nothing changes on error";
        } else {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(s.attribute(), c.attr);
        }
    }
}

TEST(TextScreen, ClearScreenSelectors) {
    // Selectors -1 and 0 blank row 25 as well as the text, 2 blanks the text but spares row 25,
    // and 1 leaves both alone. The last two values are refused with error 5.
    for (int sel : {-1, 0, 1, 2, 3, -2}) {
        TextScreen s;
        s.clearScreen();
        s.putText("text");
        s.locate(25, 1);
        s.putText("row25");
        s.locate(5, 5);
        int err = errorOf([&] { s.clearScreen(sel); });
        if (sel == 3 || sel == -2) {
            EXPECT_EQ(err, 5);
            continue;
        }
        EXPECT_EQ(rowText(s, 1), sel == 1 ? "text" : "");
        EXPECT_EQ(rowText(s, 25), sel == 2 || sel == 1 ? "row25" : "");
        if (sel != 1) {
            EXPECT_EQ(s.cursorRow(), 1);
            EXPECT_EQ(s.cursorColumn(), 1);
        }
    }
}

// From column 1 a tab goes to column 9. From column 80 it stops in the parked column 81 and does
// not wrap to the next row.
TEST(TextScreen, TabControlCode) {
    TextScreen s;
    s.clearScreen();
    s.putChar(9);
    EXPECT_EQ(s.cursorColumn(), 9);
    s.locate(1, 80);
    s.putChar(9);
    EXPECT_EQ(s.cursorColumn(), 81);
    EXPECT_EQ(s.cursorRow(), 1);
}

// Codes 28 and 29 step right and left and cross row ends, 30 and 31 step up and down, and 11 goes
// home. Row 24 is the floor for moves from above, the top left corner stops a left step, and on
// row 25 none of the tested steps leaves the row.
TEST(TextScreen, CursorMoveControlCodesAtEdges) {
    struct Case {
        int row, col;
        uint8_t code;
        int toRow, toCol;
    } cases[] = {
        {1, 5, 28, 1, 6},   {3, 80, 28, 4, 1},  {24, 80, 28, 24, 80}, {25, 80, 28, 25, 80},
        {3, 1, 29, 2, 80},  {1, 1, 29, 1, 1},   {25, 1, 29, 25, 1},   {3, 5, 29, 3, 4},
        {1, 5, 30, 1, 5},   {25, 5, 30, 25, 5}, {3, 5, 30, 2, 5},     {24, 5, 31, 24, 5},
        {25, 5, 31, 25, 5}, {3, 5, 31, 4, 5},   {9, 9, 11, 1, 1},
    };
    for (const auto& c : cases) {
        TextScreen s;
        s.locate(c.row, c.col);
        s.putChar(c.code);
        EXPECT_EQ(s.cursorRow(), c.toRow) << int(c.code) << " at " << c.row << "," << c.col;
        EXPECT_EQ(s.cursorColumn(), c.toCol) << int(c.code) << " at " << c.row << "," << c.col;
    }
}

// A vertical move from the parked column 81 first falls back to column 80. The 'y' therefore lands
// in the last cell of row 4 or 6 and parks the cursor again, with no wrap.
TEST(TextScreen, RowMovesFromAFullRowLeaveColumn80) {
    for (uint8_t code : {30, 31}) {
        TextScreen s;
        s.clearScreen();
        s.locate(5, 1);
        s.putText(std::string(80, 'x'));
        s.putChar(code);
        s.putChar('y');
        int row = code == 30 ? 4 : 6;
        EXPECT_EQ(s.cell(row, 80).ch, 'y') << int(code);
        EXPECT_EQ(s.cursorRow(), row) << int(code);
        EXPECT_EQ(s.cursorColumn(), 81) << int(code);
    }
}

TEST(TextScreen, FormFeedClearsAndHomeDoesNot) {
    TextScreen s;
    s.clearScreen();
    s.putText("abc");
    s.putChar(11);
    EXPECT_EQ(rowText(s, 1), "abc");
    EXPECT_EQ(s.cursorColumn(), 1);
    s.locate(3, 3);
    s.putChar(12);
    EXPECT_EQ(rowText(s, 1), "");
    EXPECT_EQ(s.cursorRow(), 1);
}

// Code 8 does not step back: it is stored as a character like code 1, and each advances the cursor
// by one column.
TEST(TextScreen, ControlCodesBelow32WithoutActionShowTheirGlyph) {
    TextScreen s;
    s.clearScreen();
    s.putChar(8);
    s.putChar(1);
    EXPECT_EQ(s.cell(1, 1).ch, 8);
    EXPECT_EQ(s.cell(1, 2).ch, 1);
    EXPECT_EQ(s.cursorColumn(), 3);
}

TEST(TextScreen, KeyLabelRow) {
    TextScreen s;
    s.clearScreen();
    s.locate(5, 5);
    s.toggleKeyLabels();
    std::string expected;
    // Nine labels of one digit and seven blanks fill 72 columns, and "10" with six blanks fills
    // the last 8. The row is compared cell by cell because rowText would drop the closing blanks.
    for (int k = 1; k <= 9; ++k) expected += std::to_string(k) + std::string(7, ' ');
    expected += "10" + std::string(6, ' ');
    std::string row25;
    for (int c = 1; c <= 80; ++c) row25 += static_cast<char>(s.cell(25, c).ch);
    EXPECT_EQ(row25, expected);
    EXPECT_EQ(s.cursorRow(), 5);
    EXPECT_EQ(s.cursorColumn(), 5);
    // While the labels are on, a full clear leaves them on row 25 and locate refuses that row.
    // Toggling them off blanks the row and opens it again.
    s.clearScreen(-1);
    EXPECT_EQ(s.cell(25, 1).ch, '1');
    EXPECT_EQ(errorOf([&] { s.locate(25, 1); }), 5);
    s.toggleKeyLabels();
    EXPECT_EQ(rowText(s, 25), "");
    EXPECT_EQ(errorOf([&] { s.locate(25, 1); }), 0);
}

class CountingBell : public BellSink {
public:
    void bell() override { ++count; }
    int count = 0;
};

TEST(TextScreen, BellCodeRingsAndWritesNothing) {
    TextScreen s;
    CountingBell bell;
    s.setBellSink(&bell);
    s.clearScreen();
    // The literal holds three characters, 'a', the bell code and 'b'. The bell reaches the sink
    // once and takes up no cell, so the letters end up side by side.
    s.putText("a\ab");
    EXPECT_EQ(bell.count, 1);
    EXPECT_EQ(rowText(s, 1), "ab");
}

}  // namespace
}  // namespace rt
