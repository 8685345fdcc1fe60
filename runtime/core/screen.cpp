// The text screen model. All coordinates are 1-based; the cursor column 81 is the full-row
// state after a character in column 80.
#include "runtime/core/screen.h"

#include <algorithm>

#include "runtime/core/error.h"

namespace rt {

namespace {
// An omitted argument passes, so each caller keeps its current value for it.
bool inByte(const Opt& v) {
    return !v || (*v >= 0 && *v <= 255);
}
}  // namespace

// With every row dirty, the first takeDirtyRows covers the whole screen.
TextScreen::TextScreen() {
    markAllDirty();
}

// The blanks take the current attribute, so a cleared or scrolled-in row shows the colours set
// last. The new stamp makes countUpPlacedNumber decline a number noted earlier.
void TextScreen::blankRow(int row) {
    Cell* r = rowCells(row);
    std::fill(r, r + Cols, Cell{' ', attr_});
    dirty_ |= 1u << (row - 1);
    ++stamp_;
}

void TextScreen::scrollViewport() {
    // Rows 2 to 24 move to rows 1 to 23. The source ends at cell 1920, the first cell of row 25,
    // so that row never scrolls. Copying forwards is valid for this overlap because the
    // destination starts first.
    std::copy(&cells_[Cols], &cells_[ViewportLast * Cols], &cells_[0]);
    dirty_ |= (1u << ViewportLast) - 1;
    blankRow(ViewportLast);
}

void TextScreen::lineAdvance() {
    col_ = 1;
    // From row 25 the cursor goes back to row 24 and the viewport scrolls, while row 25 keeps its
    // text.
    if (row_ == Rows) {
        row_ = ViewportLast;
        scrollViewport();
    } else if (row_ == ViewportLast) {
        scrollViewport();
    } else {
        ++row_;
    }
}

void TextScreen::storeAtCursor(uint8_t c) {
    // The wrap waits for the next character: one written in column 80 leaves col_ at 81, so
    // filling row 24 does not scroll by itself.
    if (col_ > Cols) lineAdvance();
    rowCells(row_)[col_ - 1] = Cell{c, attr_};
    dirty_ |= 1u << (row_ - 1);
    ++stamp_;
    ++col_;
}

void TextScreen::putGlyph(uint8_t c) {
    storeAtCursor(c);
}

void TextScreen::putChar(uint8_t c) {
    switch (c) {
        // Each of the two advances a line, so a 13 10 pair moves down twice.
        case 10:
        case 13:
            lineAdvance();
            return;
        case 7:
        case 9:
        case 11:
        case 12:
        case 28:
        case 29:
        case 30:
        case 31:
            controlCode(c);
            return;
        default:
            storeAtCursor(c);
    }
}

void TextScreen::putText(std::string_view text) {
    // Fast path: the text fits on the row and holds no control code; written in one piece.
    const int n = static_cast<int>(text.size());
    // Five characters from column 76 still fit and leave the cursor at 81. From column 81 nothing
    // fits, and the loop below does the wrap.
    if (n > 0 && col_ + n <= Cols + 1) {
        Cell* r = rowCells(row_) + (col_ - 1);
        int i = 0;
        for (; i < n; ++i) {
            auto ch = static_cast<uint8_t>(text[i]);
            if (ch < 32) break;
            r[i] = Cell{ch, attr_};
        }
        if (i == n) {
            col_ += n;
            dirty_ |= 1u << (row_ - 1);
            ++stamp_;
            return;
        }
        // A control code: undo nothing (the cells written so far are what character output
        // would have written too) and go on character by character from there.
        col_ += i;
        if (i > 0) {
            dirty_ |= 1u << (row_ - 1);
            ++stamp_;
        }
        text.remove_prefix(static_cast<size_t>(i));
    }
    for (char ch : text) putChar(static_cast<uint8_t>(ch));
}

void TextScreen::controlCode(uint8_t c) {
    switch (c) {
        case 7:
            if (bell_) bell_->bell();
            break;
        case 9:
            // At least one blank is written, up to the next column of 1, 9, 17 and so on: column 9
            // goes to 17. From column 73 it stops at 81, the full-row state.
            do storeAtCursor(' ');
            while ((col_ - 1) % 8 != 0);
            break;
        case 11:
            row_ = 1, col_ = 1;
            break;
        case 12:
            clearScreen(-1);
            break;
        case 28:
            // Past the right edge the cursor goes to the next row, but on rows 24 and 25 it stays
            // at column 80 and nothing scrolls.
            if (col_ >= Cols) {
                if (row_ < ViewportLast)
                    ++row_, col_ = 1;
                else
                    col_ = std::min(col_, Cols);
            } else {
                ++col_;
            }
            break;
        case 29:
            // The full-row state counts as column 80, so one step left from 81 lands on 79.
            if (col_ > Cols) col_ = Cols;
            if (col_ > 1) {
                --col_;
            } else if (row_ != 1 && row_ != Rows) {
                --row_;
                col_ = Cols;
            }
            break;
        case 30:
            // An explicit move ends the full-row state, as locate does.
            if (col_ > Cols) col_ = Cols;
            if (row_ != 1 && row_ != Rows) --row_;
            break;
        case 31:
            if (col_ > Cols) col_ = Cols;
            if (row_ < ViewportLast) ++row_;
            break;
    }
}

void TextScreen::clearScreen(int selector) {
    switch (selector) {
        case -1:
        case 0:
            for (int r = 1; r <= ViewportLast; ++r) blankRow(r);
            if (labels_)
                drawLabelRow();
            else
                blankRow(Rows);
            break;
        case 2:
            for (int r = 1; r <= ViewportLast; ++r) blankRow(r);
            break;
        // Returns before the cursor is homed, so selector 1 changes nothing.
        case 1:
            return;
        default:
            raiseError(IllegalFunctionCall);
    }
    row_ = 1;
    col_ = 1;
}

void TextScreen::locate(Opt row, Opt column, Opt cursorShown, Opt startLine, Opt stopLine) {
    // The programs' form, row and column in range: nothing else to check.
    if (row && column && !cursorShown && !startLine && !stopLine && *row >= 1 &&
        *row <= (labels_ ? ViewportLast : Rows) && *column >= 1 && *column <= Cols) {
        row_ = *row;
        col_ = *column;
        return;
    }
    for (const Opt* v : {&row, &column, &cursorShown, &startLine, &stopLine})
        if (!inByte(*v)) raiseError(IllegalFunctionCall);
    if (cursorShown && *cursorShown > 1) raiseError(IllegalFunctionCall);
    if ((startLine && *startLine > 31) || (stopLine && *stopLine > 31))
        raiseError(IllegalFunctionCall);
    if (stopLine && !startLine) raiseError(IllegalFunctionCall);
    // Visibility and shape are set before the row and column limits are checked, so a row of 30
    // raises the error with these already changed.
    if (cursorShown) cursorShown_ = *cursorShown == 1;
    if (startLine) setCursorShape(*startLine, stopLine ? *stopLine : *startLine);
    int lastRow = labels_ ? ViewportLast : Rows;
    if (row && (*row < 1 || *row > lastRow)) raiseError(IllegalFunctionCall);
    if (column && (*column < 1 || *column > Cols)) raiseError(IllegalFunctionCall);
    row_ = row.value_or(row_);
    // An omitted column keeps the current one, except that 81 becomes 80, which ends the full-row
    // state.
    col_ = column.value_or(std::min(col_, Cols));
}

void TextScreen::setColor(Opt foreground, Opt background, Opt border) {
    if (!foreground && !background && !border) raiseError(IllegalFunctionCall);
    for (const Opt* v : {&foreground, &background, &border})
        if (!inByte(*v)) raiseError(IllegalFunctionCall);
    if ((foreground && *foreground > 31) || (background && *background > 15) ||
        (border && *border > 15))
        raiseError(IllegalFunctionCall);
    fg_ = foreground.value_or(fg_);
    bg_ = background.value_or(bg_);
    // Foreground 16 to 31 is colour 0 to 15 with bit 7 set, and only the low three background bits
    // count. Foreground 20 on background 1 gives 16 + 4 + 128 = 148.
    attr_ = static_cast<uint8_t>((bg_ & 7) * 16 + (fg_ & 15) + (fg_ >= 16 ? 128 : 0));
}

void TextScreen::drawLabelRow() {
    Cell* r = rowCells(Rows);
    std::fill(r, r + Cols, Cell{' ', attr_});
    if (labels_) {
        // Labels stand eight columns apart: key 9 at index 64, key 10 at 72 and 73.
        for (int k = 1; k <= 9; ++k) r[(k - 1) * 8].ch = static_cast<uint8_t>('0' + k);
        r[72].ch = '1';
        r[73].ch = '0';
    }
    dirty_ |= 1u << (Rows - 1);
    ++stamp_;
}

void TextScreen::toggleKeyLabels() {
    labels_ = !labels_;
    drawLabelRow();
}

void TextScreen::notePlacedNumber(int row, int column, int64_t value) {
    // Cleared first, so every early return leaves row 0, which countUpPlacedNumber declines.
    placed_ = Placed{};
    // Counting up covers non-negative numbers whose item stood whole on the row and whose line
    // end only moved the cursor down (rows below 24 do not scroll).
    if (value < 0 || row < 1 || row >= ViewportLast || column < 1 || row_ != row + 1 || col_ != 1)
        return;
    uint64_t v = static_cast<uint64_t>(value);
    int digits = 1;
    while (v >= 10) v /= 10, ++digits;
    // The item takes digits + 2 cells: three digits at column 76 end at column 80 and pass, at 77
    // they do not.
    if (column + digits + 1 > Cols) return;
    const Cell* c = &cell(row, column);
    // The cells themselves are compared, since countUpPlacedNumber later changes digits in place
    // without looking at the rest.
    if (c[0] != Cell{' ', attr_} || c[digits + 1] != Cell{' ', attr_}) return;
    v = static_cast<uint64_t>(value);
    for (int i = digits; i >= 1; --i, v /= 10)
        if (c[i] != Cell{static_cast<uint8_t>('0' + v % 10), attr_}) return;
    // Later cell writes move stamp_ on and so end the counting. A count leaves stamp_ alone, so
    // one note serves a whole run of counts.
    placed_ = Placed{row, column, digits, value, attr_, stamp_};
}

void TextScreen::setCursor(int row, int column) {
    // Unlike locate, this accepts column 81, and row 25 even while the key labels are shown.
    row_ = std::clamp(row, 1, Rows);
    col_ = std::clamp(column, 1, Cols + 1);
}

void TextScreen::forgetCells() {
    cells_.fill(Unknown);
    markAllDirty();
    // Without this, a number noted earlier could still be counted up over the unknown cells.
    ++stamp_;
}

// Nothing is checked here; locate limits both lines to 0 to 31 before it calls.
void TextScreen::setCursorShape(int start, int stop) {
    cursorStart_ = start;
    cursorStop_ = stop;
}

}  // namespace rt
