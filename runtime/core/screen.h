// The 80x25 colour text screen model: cells, cursor (with the full-row column 81), attribute,
// the scrolling viewport of rows 1-24 and row 25, the screen control codes and the key label
// row. Pure: the host renders it from the cells and the dirty-row mask.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace rt {

using Opt = std::optional<int>;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 7;
    bool operator==(const Cell&) const = default;
};

// What the screen needs from outside: the console bell of control code 7.
class BellSink {
public:
    virtual ~BellSink() = default;
    // Waits for a sounding tone to end, then sounds the bell.
    virtual void bell() = 0;
};

class TextScreen {
public:
    static constexpr int Rows = 25;
    static constexpr int Cols = 80;
    static constexpr int ViewportLast = 24;

    TextScreen();

    // Screen operations; a bad argument raises error 5.
    void clearScreen(int selector = -1);
    void locate(Opt row, Opt column, Opt cursorShown = {}, Opt startLine = {}, Opt stopLine = {});
    // The border is checked as the others are, and not kept: a terminal has no border to
    // colour.
    void setColor(Opt foreground, Opt background = {}, Opt border = {});
    void toggleKeyLabels();

    // Character output at the cursor: line advance, wrap, control codes.
    void putChar(uint8_t c);
    void putText(std::string_view text);
    void lineAdvance();

    // Writes a glyph at the cursor without interpreting control codes (the line editor echoes
    // control characters as their glyphs).
    void putGlyph(uint8_t c);

    // A number counted up in its cells. After a number item (sign position, digits, trailing
    // blank) was written at row, column and followed by a line end, notePlacedNumber remembers
    // it; countUpPlacedNumber then shows value, one more than it, as the same locate, item and
    // line end would: the same cells, cursor and dirty row, without formatting the number. It
    // declines (returns false, changing nothing) when anything else wrote to the screen since,
    // the attribute changed, or the number needs one more digit.
    void notePlacedNumber(int row, int column, int64_t value);
    bool countUpPlacedNumber(int row, int column, int64_t value) {
        Placed& p = placed_;
        if (value != p.value + 1 || row != p.row || column != p.column || p.stamp != stamp_ ||
            p.attr != attr_ || p.row == 0)
            return false;
        Cell* digits = &cells_[(row - 1) * Cols + column];  // the cell after the sign position
        int i = p.digits - 1;
        while (i >= 0 && digits[i].ch == '9') --i;
        if (i < 0) return false;
        digits[i].ch = static_cast<uint8_t>(digits[i].ch + 1);
        for (int j = i + 1; j < p.digits; ++j) digits[j].ch = '0';
        dirty_ |= 1u << (row - 1);
        row_ = row + 1;
        col_ = 1;
        p.value = value;
        return true;
    }

    const Cell& cell(int row, int column) const { return cells_[(row - 1) * Cols + (column - 1)]; }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return col_; }  // 1 to 81
    uint8_t attribute() const { return attr_; }
    int foreground() const { return fg_; }
    int background() const { return bg_; }
    bool cursorShown() const { return cursorShown_; }
    int cursorStart() const { return cursorStart_; }
    int cursorStop() const { return cursorStop_; }
    bool keyLabelsShown() const { return labels_; }

    // Moves the cursor without argument checks (the host's cursor after a child program, the
    // line editor's own moves). Row 1-25, column 1-81.
    void setCursor(int row, int column);
    void setCursorShape(int start, int stop);
    void setCursorShown(bool shown) { cursorShown_ = shown; }

    void setBellSink(BellSink* sink) { bell_ = sink; }

    // Rows changed since the renderer last took them: bit r-1 for row r.
    uint32_t dirtyRows() const { return dirty_; }
    uint32_t takeDirtyRows() {
        uint32_t d = dirty_;
        dirty_ = 0;
        return d;
    }
    void markAllDirty() { dirty_ = (1u << Rows) - 1; }

    // After another program has used the terminal its contents are unknown: every cell is set
    // to this marker, which the renderer never draws, so only what is written afterwards shows.
    static constexpr Cell Unknown{0, 0xFF};
    void forgetCells();

private:
    Cell* rowCells(int row) { return &cells_[(row - 1) * Cols]; }
    void blankRow(int row);
    void scrollViewport();
    void drawLabelRow();
    void controlCode(uint8_t c);
    void storeAtCursor(uint8_t c);

    struct Placed {
        int row = 0, column = 0, digits = 0;
        int64_t value = 0;
        uint8_t attr = 0;
        uint64_t stamp = 0;
    };

    std::array<Cell, Rows * Cols> cells_{};
    // Counts every write to the cells other than a placed number's count.
    uint64_t stamp_ = 0;
    Placed placed_;
    int row_ = 1;
    int col_ = 1;
    uint8_t attr_ = 7;
    int fg_ = 7, bg_ = 0;
    bool cursorShown_ = false;
    int cursorStart_ = 7, cursorStop_ = 7;
    bool labels_ = false;
    uint32_t dirty_ = 0;
    BellSink* bell_ = nullptr;
};

}  // namespace rt
