// The frame differ and the escape sequences it sends: cursor position (CUP, CUF), colours and
// blink (SGR), autowrap (DECAWM), cursor visibility (DECTCEM) and shape (DECSCUSR).
#include "runtime/term/renderer.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "runtime/term/cp437.h"

namespace rt {
namespace {

struct Rgb {
    int r, g, b;
};

// The IBM PC text palette.
constexpr Rgb Palette[16] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
};

// The PC orders its colours blue-green-red from bit 0, ANSI red-green-blue.
constexpr int AnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

constexpr std::string_view AutowrapOff = "\x1b[?7l";
constexpr std::string_view AutowrapOn = "\x1b[?7h";
constexpr std::string_view CursorHide = "\x1b[?25l";
constexpr std::string_view CursorShow = "\x1b[?25h";
constexpr std::string_view AttributesOff = "\x1b[0m";
constexpr std::string_view ClearToLineEnd = "\x1b[K";
// A line feed on the bottom row scrolls the terminal up a row; a reverse index on the top row
// scrolls it down.
constexpr std::string_view ScrollUp = "\n";
constexpr std::string_view ScrollDown = "\x1bM";
constexpr int CursorBlockSteady = 2;
constexpr int CursorUnderlineSteady = 4;

void appendNumber(std::string& out, int n) {
    out += std::to_string(n);
}

// Cursor position (CUP), its defaults left out.
void appendCursorTo(std::string& out, int row, int col) {
    out += "\x1b[";
    if (row != 1 || col != 1) appendNumber(out, row);
    if (col != 1) {
        out += ';';
        appendNumber(out, col);
    }
    out += 'H';
}

void appendParam(std::string& params, std::string_view p) {
    if (!params.empty()) params += ';';
    params += p;
}

void appendColour(std::string& params, ColorDepth depth, bool background, int colour) {
    std::string p;
    if (depth == ColorDepth::TrueColor) {
        const Rgb& c = Palette[colour];
        p = (background ? "48;2;" : "38;2;") + std::to_string(c.r) + ';' + std::to_string(c.g) +
            ';' + std::to_string(c.b);
    } else if (background) {
        p = std::to_string(40 + AnsiOrder[colour & 7]);
    } else if (depth == ColorDepth::Ansi8) {
        // The bright half is the bold attribute, set apart.
        p = std::to_string(30 + AnsiOrder[colour & 7]);
    } else {
        p = std::to_string((colour < 8 ? 30 : 90) + AnsiOrder[colour & 7]);
    }
    appendParam(params, p);
}

// Columns a UTF-8 text takes (every character one column).
int columnsOf(std::string_view text) {
    int n = 0;
    for (char c : text)
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first cols columns of a UTF-8 text.
std::string firstColumns(std::string_view text, int cols) {
    std::string out;
    int n = 0;
    for (char c : text) {
        if ((static_cast<uint8_t>(c) & 0xC0) != 0x80 && n++ == cols) break;
        out += c;
    }
    return out;
}

}  // namespace

Renderer::Renderer(ColorDepth depth, std::string_view programName)
    : depth_(depth), programName_(programName) {}

ColorDepth Renderer::colorDepthFor(const char* colorterm, int terminfoColours, bool direct) {
    if (terminfoColours < 8) return ColorDepth::Mono;
    if (direct && trueColorFor(colorterm)) return ColorDepth::TrueColor;
    return terminfoColours >= 16 ? ColorDepth::Ansi16 : ColorDepth::Ansi8;
}

void Renderer::setMonoAttributes(bool bold, bool underline, bool reverse) {
    monoBold_ = bold;
    monoUnderline_ = underline;
    monoReverse_ = reverse;
}

std::vector<std::string> Renderer::noticeLines(std::string_view programName, int rows, int cols,
                                               bool utf8) {
    const std::string times = utf8 ? "\u00d7" : "x";
    const std::string need = std::string(programName) + " needs a window of 80" + times + "24;";
    const std::string size = "this one is " + std::to_string(cols) + times + std::to_string(rows);
    std::vector<std::string> lines;
    if (columnsOf(need) + 1 + columnsOf(size) <= cols) {
        lines.push_back(need + " " + size);
    } else {
        lines.push_back(firstColumns(need, cols));
        if (rows > 1) lines.push_back(firstColumns(size, cols));
    }
    return lines;
}

bool Renderer::trueColorFor(const char* value) {
    if (!value) return false;
    const std::string_view v(value);
    return v == "truecolor" || v == "24bit";
}

void Renderer::invalidate() {
    full_ = true;
    noticeCurrent_ = false;
    cursorRow_ = cursorCol_ = 0;
    attr_ = -1;
    cursorShown_ = -1;
    cursorStyle_ = -1;
    cursorColourSent_ = -1;
}

void Renderer::tookBack() {
    top_ = 1;
    invalidate();
}

void Renderer::setSize(int rows, int cols) {
    rows = std::max(rows, 1);
    cols = std::max(cols, 1);
    if (rows == rows_ && cols == cols_) return;
    rows_ = rows;
    cols_ = cols;
    invalidate();
}

void Renderer::moveTo(int row, int col, std::string& out) {
    if (row == cursorRow_ && col == cursorCol_) return;
    if (row == cursorRow_ && cursorCol_ != 0 && col > cursorCol_) {
        out += "\x1b[";
        if (col - cursorCol_ > 1) appendNumber(out, col - cursorCol_);
        out += 'C';
    } else {
        appendCursorTo(out, row, col);
    }
    cursorRow_ = row;
    cursorCol_ = col;
}

void Renderer::setAttribute(uint8_t attr, std::string& out) {
    if (attr == attr_) return;
    const int fg = attr & 15, bg = (attr >> 4) & 7;
    const bool blink = attr & 128;
    if (depth_ == ColorDepth::Mono) {
        // As a monochrome display shows the attribute; the whole of it each time.
        out += "\x1b[0";
        if (monoBold_ && fg >= 8) out += ";1";
        if (monoUnderline_ && (fg & 7) == 1 && bg == 0) out += ";4";
        if (blink) out += ";5";
        if (monoReverse_ && bg != 0 && (fg & 7) == 0) out += ";7";
        out += 'm';
        attr_ = attr;
        return;
    }
    const bool eight = depth_ == ColorDepth::Ansi8;
    std::string params;
    if (attr_ < 0) {
        appendParam(params, "0");
        if (eight && fg >= 8) appendParam(params, "1");
        appendColour(params, depth_, false, fg);
        appendColour(params, depth_, true, bg);
        if (blink) appendParam(params, "5");
    } else {
        const int oldFg = attr_ & 15;
        if (eight && (fg >= 8) != (oldFg >= 8)) appendParam(params, fg >= 8 ? "1" : "22");
        if (eight ? (fg & 7) != (oldFg & 7) : fg != oldFg) appendColour(params, depth_, false, fg);
        if (bg != ((attr_ >> 4) & 7)) appendColour(params, depth_, true, bg);
        if (blink != bool(attr_ & 128)) appendParam(params, blink ? "5" : "25");
    }
    out += "\x1b[";
    out += params;
    out += 'm';
    attr_ = attr;
}

void Renderer::drawCell(int row, int col, const Cell& cell, std::string& out) {
    moveTo(row, col, out);
    setAttribute(cell.attr, out);
    if (glyphs_) {
        const bool alternate = glyphs_->alternate[cell.ch];
        if (alternate != alternate_) {
            out += alternate ? glyphs_->enter : glyphs_->leave;
            alternate_ = alternate;
        }
        out += glyphs_->text[cell.ch];
    } else {
        out += cp437Utf8(cell.ch);
    }
    // With autowrap off the cursor stays put in the last column.
    if (col < cols_) cursorCol_ = col + 1;
}

void Renderer::placeCursor(const TextScreen& screen, std::string& out) {
    // Column 81 (a full row) shows on column 80; the view always holds the cursor's row.
    const int modelRow = screen.cursorRow();
    wantRow_ = std::clamp(modelRow - top_ + 1, 1, viewRows());
    wantCol_ = std::min({screen.cursorColumn(), TextScreen::Cols, cols_});
    const bool shown = screen.cursorShown();
    // A hidden cursor is not sent: an idle screen costs nothing but what changed.
    if (shown) {
        moveTo(wantRow_, wantCol_, out);
        // A start line in the upper half is the insert-mode block; anything lower an underline.
        const int style = screen.cursorStart() <= 4 ? CursorBlockSteady : CursorUnderlineSteady;
        if (style != cursorStyle_) {
            out += "\x1b[";
            appendNumber(out, style);
            out += " q";
            cursorStyle_ = style;
        }
    }
    if (shown && cursorColour_) {
        // The cursor of the old display took the foreground of the cell it stood on.
        const int colour = screen.cell(modelRow, wantCol_).attr & 15;
        if (colour != cursorColourSent_) {
            const Rgb& c = Palette[colour];
            char text[32];
            std::snprintf(text, sizeof text, "\x1b]12;#%02x%02x%02x\x07", c.r, c.g, c.b);
            out += text;
            cursorColourSent_ = colour;
        }
    }
    if (int(shown) != cursorShown_) {
        out += shown ? CursorShow : CursorHide;
        cursorShown_ = shown;
    }
}

void Renderer::clearOutside(int rows, std::string& out) {
    // Blank in the terminal's own colours whatever lies beyond the 80x25 screen; the screen
    // area itself is drawn cell by cell.
    if (cols_ <= TextScreen::Cols && rows_ <= TextScreen::Rows) return;
    out += "\x1b[0m";
    attr_ = -1;
    if (cols_ > TextScreen::Cols) {
        for (int r = 1; r <= rows; ++r) {
            moveTo(r, TextScreen::Cols + 1, out);
            out += "\x1b[K";
        }
    }
    if (rows_ > TextScreen::Rows) {
        moveTo(TextScreen::Rows + 1, 1, out);
        out += "\x1b[J";
    }
}

void Renderer::park(std::string& out) {
    if (noticeShown_) {
        moveTo(rows_, 1, out);
        return;
    }
    moveTo(wantRow_, wantCol_, out);
}

void Renderer::forgetCursor() {
    cursorRow_ = cursorCol_ = 0;
}

namespace {
// A blank the old display showed as nothing: no glyph, on black.
bool blankCell(const Cell& cell) {
    return (cell.ch == ' ' || cell.ch == 0 || cell.ch == 255) && (cell.attr & 0x70) == 0 &&
           cell != TextScreen::Unknown;
}
}  // namespace

bool Renderer::blankOnTerminal(const Cell& cell) const {
    // Without colours blue on black is underlined, a blank too.
    if (depth_ == ColorDepth::Mono && monoUnderline_ && (cell.attr & 7) == 1) return false;
    return blankCell(cell);
}

int Renderer::lastTextColumn(int terminalRow) const {
    const Cell* row = &shown_[(terminalRow + top_ - 2) * TextScreen::Cols];
    for (int c = std::min(cols_, TextScreen::Cols); c >= 1; --c)
        if (!blankOnTerminal(row[c - 1])) return c;
    return 0;
}

void Renderer::closingClears(std::string& out) const {
    out.clear();
    if (small() && noticeCurrent_) {
        out += AttributesOff;
        for (int r = noticeTop_; r < noticeTop_ + noticeRows_; ++r) {
            appendCursorTo(out, r, 1);
            out += ClearToLineEnd;
        }
        return;
    }
    if (small() || noticeShown_ || full_) return;
    const int cols = std::min(cols_, TextScreen::Cols);
    for (int t = 1; t <= viewRows(); ++t) {
        const int last = lastTextColumn(t);
        if (last >= cols) continue;
        if (out.empty()) out += AttributesOff;
        appendCursorTo(out, t, last + 1);
        out += ClearToLineEnd;
    }
}

void Renderer::clearBlankRows(std::string& out) {
    // The notice's rows, where it stands as drawn (the rest of the terminal was cleared for it).
    if (small() && noticeCurrent_) {
        out += AttributesOff;
        attr_ = -1;
        for (int r = noticeTop_; r < noticeTop_ + noticeRows_; ++r) {
            moveTo(r, 1, out);
            out += ClearToLineEnd;
        }
        // Gone from the terminal: a frame while the window is still small draws it again.
        noticeCurrent_ = false;
        return;
    }
    // Only over a terminal known to hold the last frame.
    if (small() || noticeShown_ || full_) return;
    const int cols = std::min(cols_, TextScreen::Cols);
    bool reset = false;
    for (int t = 1; t <= viewRows(); ++t) {
        Cell* row = &shown_[(t + top_ - 2) * TextScreen::Cols];
        const int last = lastTextColumn(t);
        if (last >= cols) continue;
        if (!reset) {
            out += AttributesOff;
            attr_ = -1;
            reset = true;
        }
        moveTo(t, last + 1, out);
        out += ClearToLineEnd;
        // What the terminal shows there now is no attribute of the model's.
        for (int c = last + 1; c <= cols; ++c) row[c - 1] = TextScreen::Unknown;
    }
}

bool Renderer::rowChanged(const TextScreen& screen, uint32_t dirtyRows, int row) const {
    if (!full_ && !(dirtyRows & (1u << (row - 1)))) return false;
    const Cell* seen = &shown_[(row - 1) * TextScreen::Cols];
    for (int c = 1; c <= TextScreen::Cols; ++c)
        if (screen.cell(row, c) != seen[c - 1]) return true;
    return false;
}

int Renderer::chooseTop(const TextScreen& screen, uint32_t dirtyRows) const {
    const int rows = viewRows();
    const int last = TextScreen::Rows - rows + 1;  // the lowest first row a view can have
    if (last == 1) return 1;
    // The cursor's row is always in view.
    const int cursor = screen.cursorRow();
    if (cursor < top_) return cursor;
    if (cursor >= top_ + rows) return cursor - rows + 1;
    if (cursor == 1) return 1;
    // Nothing below row 24: the screen as the programs lay it out, from the top.
    bool bottomEmpty = true;
    for (int c = 1; c <= TextScreen::Cols && bottomEmpty; ++c)
        bottomEmpty = blankCell(screen.cell(TextScreen::Rows, c)) ||
                      screen.cell(TextScreen::Rows, c) == TextScreen::Unknown;
    if (bottomEmpty) return 1;
    // New text on the row out of view brings it in; on both, the view stays.
    const bool first = rowChanged(screen, dirtyRows, 1);
    const bool bottom = rowChanged(screen, dirtyRows, TextScreen::Rows);
    if (bottom && !first) return last;
    if (first && !bottom) return 1;
    return top_;
}

void Renderer::drawNotice(std::string& out) {
    out += "\x1b[0m";
    out += CursorHide;
    out += "\x1b[2J";
    attr_ = -1;
    cursorShown_ = 0;
    const std::vector<std::string> lines = noticeLines(programName_, rows_, cols_, !glyphs_);
    const int top = std::max(1, (rows_ - static_cast<int>(lines.size())) / 2 + 1);
    noticeTop_ = top;
    noticeRows_ = static_cast<int>(lines.size());
    out += AutowrapOff;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int col = std::max(1, (cols_ - columnsOf(lines[i])) / 2 + 1);
        cursorRow_ = cursorCol_ = 0;
        moveTo(top + static_cast<int>(i), col, out);
        out += lines[i];
    }
    out += AutowrapOn;
    cursorRow_ = cursorCol_ = 0;
    noticeShown_ = true;
    noticeCurrent_ = true;
}

void Renderer::render(const TextScreen& screen, uint32_t dirtyRows, std::string& out) {
    if (small()) {
        // The model goes on underneath; what the terminal holds is the notice.
        if (!noticeCurrent_) drawNotice(out);
        full_ = true;
        return;
    }
    if (noticeShown_) {
        // The notice goes: cells another program left are gone with it.
        out += "\x1b[0m\x1b[2J";
        attr_ = -1;
        noticeShown_ = false;
        full_ = true;
    }
    std::string cells;
    const int rows = viewRows();
    if (const int top = chooseTop(screen, dirtyRows); top != top_) {
        // The view moves by whole rows: over a terminal known to hold the last frame its rows
        // move too, so that cells another program left move with them; then all is drawn.
        if (!full_) {
            for (int n = top; n > top_; --n) {
                moveTo(rows, 1, cells);
                cells += ScrollUp;
            }
            for (int n = top; n < top_; ++n) {
                moveTo(1, 1, cells);
                cells += ScrollDown;
            }
        }
        top_ = top;
        full_ = true;
    }
    const bool full = full_;
    const int cols = std::min(cols_, TextScreen::Cols);
    if (full) {
        clearOutside(rows, cells);
        // The alternate set made ready, and known to be off.
        if (glyphs_) {
            cells += glyphs_->enable;
            cells += glyphs_->leave;
            alternate_ = false;
        }
    }
    for (int r = 1; r <= TextScreen::Rows; ++r) {
        if (!full && !(dirtyRows & (1u << (r - 1)))) continue;
        // A row out of view is only noted, to tell when new text comes to it.
        const bool inView = r >= top_ && r < top_ + rows;
        for (int c = 1; c <= (inView ? cols : TextScreen::Cols); ++c) {
            const Cell& cell = screen.cell(r, c);
            Cell& shown = shown_[(r - 1) * TextScreen::Cols + (c - 1)];
            if (!full && cell == shown) continue;
            shown = cell;
            // What another program left there stays until the model writes the cell.
            if (!inView || cell == TextScreen::Unknown) continue;
            drawCell(r - top_ + 1, c, cell, cells);
        }
    }
    full_ = false;
    if (!cells.empty()) {
        // Hide the cursor while it runs over the screen, and keep the last column from
        // wrapping or scrolling.
        if (cursorShown_ != 0) {
            out += CursorHide;
            cursorShown_ = 0;
        }
        out += AutowrapOff;
        out += cells;
        if (alternate_) {
            out += glyphs_->leave;
            alternate_ = false;
        }
        out += AutowrapOn;
    }
    placeCursor(screen, out);
}

}  // namespace rt
