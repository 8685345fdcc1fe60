// The terminal renderer, checked by replaying its bytes into libvterm: the terminal's cells,
// colours and cursor must equal the screen model, a diff update must give the same terminal as
// a full redraw, and a small change must cost few bytes.
#include "runtime/term/renderer.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "runtime/term/cp437.h"

namespace rt {
namespace {

constexpr int PcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
constexpr Rgb Palette[16] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

// A virtual terminal fed with the renderer's bytes.
class VirtualTerminal {
public:
    VirtualTerminal(int rows = 25, int cols = 80) : rows_(rows), cols_(cols) {
        vt_ = vterm_new(rows, cols);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        callbacks_.settermprop = &VirtualTerminal::onTermProp;
        callbacks_.sb_pushline = &VirtualTerminal::onPushLine;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~VirtualTerminal() { vterm_free(vt_); }
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    VTermScreenCell cell(int row, int col) const {
        VTermScreenCell c;
        vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
        return c;
    }
    char32_t glyph(int row, int col) const { return cell(row, col).chars[0]; }
    Rgb rgb(VTermColor colour) const {
        vterm_screen_convert_color_to_rgb(screen_, &colour);
        return {colour.rgb.red, colour.rgb.green, colour.rgb.blue};
    }
    int cursorRow() const { return cursor().row + 1; }
    int cursorCol() const { return cursor().col + 1; }
    int rows() const { return rows_; }
    int cols() const { return cols_; }

    bool cursorVisible = true;
    int cursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool cursorBlink = true;
    int linesScrolledOff = 0;

private:
    VTermPos cursor() const {
        VTermPos pos;
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    static int onTermProp(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<VirtualTerminal*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible = val->boolean;
        if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape = val->number;
        if (prop == VTERM_PROP_CURSORBLINK) self->cursorBlink = val->boolean;
        return 1;
    }
    static int onPushLine(int, const VTermScreenCell*, void* user) {
        ++static_cast<VirtualTerminal*>(user)->linesScrolledOff;
        return 1;
    }

    int rows_, cols_;
    VTerm* vt_;
    VTermScreen* screen_;
    VTermScreenCallbacks callbacks_{};
};

// Checks one terminal cell against a model cell: glyph, both colours and blink.
::testing::AssertionResult cellMatches(const VirtualTerminal& term, int row, int col,
                                       const Cell& model, ColorDepth depth) {
    const VTermScreenCell c = term.cell(row, col);
    const char32_t glyph = c.chars[0] ? c.chars[0] : U' ';
    const int fg = model.attr & 15, bg = (model.attr >> 4) & 7;
    const bool blink = model.attr & 128;
    auto where = [&] {
        return "at " + std::to_string(row) + "," + std::to_string(col) + " (char " +
               std::to_string(model.ch) + " attr " + std::to_string(model.attr) + ")";
    };
    if (glyph != cp437Glyph(model.ch)) {
        return ::testing::AssertionFailure()
               << "glyph U+" << std::hex << uint32_t(glyph) << std::dec << " " << where();
    }
    if (depth == ColorDepth::TrueColor) {
        if (!VTERM_COLOR_IS_RGB(&c.fg) || !(term.rgb(c.fg) == Palette[fg])) {
            return ::testing::AssertionFailure() << "foreground " << where();
        }
        if (!VTERM_COLOR_IS_RGB(&c.bg) || !(term.rgb(c.bg) == Palette[bg])) {
            return ::testing::AssertionFailure() << "background " << where();
        }
    } else {
        // With 8 colours the bright half is bold.
        const bool eight = depth == ColorDepth::Ansi8;
        const int fgIndex = (eight ? 0 : (fg & 8)) + PcToAnsi[fg & 7];
        if (!VTERM_COLOR_IS_INDEXED(&c.fg) || c.fg.indexed.idx != fgIndex) {
            return ::testing::AssertionFailure() << "foreground index " << where();
        }
        if (!VTERM_COLOR_IS_INDEXED(&c.bg) || c.bg.indexed.idx != PcToAnsi[bg]) {
            return ::testing::AssertionFailure() << "background index " << where();
        }
    }
    if (bool(c.attrs.blink) != blink) return ::testing::AssertionFailure() << "blink " << where();
    if (bool(c.attrs.bold) != (depth == ColorDepth::Ansi8 && fg >= 8))
        return ::testing::AssertionFailure() << "bold " << where();
    if (c.attrs.reverse || c.attrs.underline) {
        return ::testing::AssertionFailure() << "stray attribute " << where();
    }
    return ::testing::AssertionSuccess();
}

// Every cell of the model that fits on the terminal, and the cursor: its visibility, and where
// it is while it shows (a hidden one is left where drawing put it).
void expectTerminalShows(const VirtualTerminal& term, const TextScreen& screen, ColorDepth depth) {
    int failures = 0;
    for (int r = 1; r <= std::min(term.rows(), TextScreen::Rows); ++r) {
        for (int c = 1; c <= std::min(term.cols(), TextScreen::Cols); ++c) {
            auto result = cellMatches(term, r, c, screen.cell(r, c), depth);
            if (!result && ++failures <= 5) ADD_FAILURE() << result.message();
        }
    }
    EXPECT_EQ(failures, 0);
    if (screen.cursorShown()) {
        EXPECT_EQ(term.cursorRow(), std::min(screen.cursorRow(), term.rows()));
        EXPECT_EQ(term.cursorCol(), std::min({screen.cursorColumn(), 80, term.cols()}));
    }
    EXPECT_EQ(term.cursorVisible, screen.cursorShown());
}

// Two terminals hold the same cells (glyphs, colours, blink) everywhere, and the same cursor.
void expectSameCells(const VirtualTerminal& a, const VirtualTerminal& b) {
    int failures = 0;
    for (int r = 1; r <= a.rows(); ++r) {
        for (int c = 1; c <= a.cols(); ++c) {
            const VTermScreenCell x = a.cell(r, c), y = b.cell(r, c);
            const bool same = x.chars[0] == y.chars[0] && vterm_color_is_equal(&x.fg, &y.fg) &&
                              vterm_color_is_equal(&x.bg, &y.bg) && x.attrs.blink == y.attrs.blink;
            if (!same && ++failures <= 5) ADD_FAILURE() << "cells differ at " << r << "," << c;
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(a.cursorVisible, b.cursorVisible);
    // A hidden cursor is wherever drawing left it.
    if (a.cursorVisible) {
        EXPECT_EQ(a.cursorRow(), b.cursorRow());
        EXPECT_EQ(a.cursorCol(), b.cursorCol());
    }
}

void write(TextScreen& s, int row, int col, std::string_view text, int fg = 7, int bg = 0) {
    s.locate(row, col);
    s.setColor(fg, bg);
    for (char c : text) s.putGlyph(static_cast<uint8_t>(c));
}

// A screen that uses glyphs from every part of the code page and a spread of colours.
TextScreen sampleScreen() {
    TextScreen s;
    write(s, 1, 1, "  MIRVA*ZENTOLA QUICK PICK  ", 15, 1);
    write(s, 3, 5,
          "\xc9\xcd\xcd\xcd\xbb \x01\x02\x03\x04\x05\x06 \x80\x82\xe1\xe3 \xb0\xb1\xb2\xdb", 14, 4);
    write(s, 5, 10, "Blinking red on blue", 20, 1);
    write(s, 7, 1, "Reverse pair", 0, 15);
    write(s, 10, 40, std::string_view("\x00\x7f\xff\x1b\x18\x19", 6), 10, 6);
    for (int c = 1; c <= 80; ++c) {
        s.locate(12, c);
        s.setColor(c % 16, (c / 16) % 8);
        s.putGlyph(static_cast<uint8_t>(33 + c));
    }
    write(s, 25, 1, "1LIST  2PRINT 3DRAW", 0, 7);
    s.locate(15, 20);
    return s;
}

std::string renderOnce(Renderer& r, TextScreen& s) {
    std::string out;
    r.render(s, s.takeDirtyRows(), out);
    return out;
}

class RendererEveryColourDepth : public ::testing::TestWithParam<ColorDepth> {};

TEST_P(RendererEveryColourDepth, FullRedrawShowsTheModel) {
    const ColorDepth depth = GetParam();
    TextScreen s = sampleScreen();
    Renderer r(depth);
    VirtualTerminal term;
    term.feed(renderOnce(r, s));
    expectTerminalShows(term, s, depth);
    EXPECT_EQ(term.linesScrolledOff, 0);
}

TEST_P(RendererEveryColourDepth, EveryAttributeHasItsColoursAndBlink) {
    const ColorDepth depth = GetParam();
    TextScreen s;
    int n = 0;
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 32; ++fg, ++n) {
            s.locate(1 + n / 80, 1 + n % 80);
            s.setColor(fg, bg);
            s.putGlyph('#');
        }
    }
    Renderer r(depth);
    VirtualTerminal term;
    term.feed(renderOnce(r, s));
    expectTerminalShows(term, s, depth);
}

TEST_P(RendererEveryColourDepth, DiffUpdatesAfterRandomEditsEqualAFullRedraw) {
    const ColorDepth depth = GetParam();
    std::mt19937 rng(12345);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    TextScreen s = sampleScreen();
    Renderer r(depth);
    VirtualTerminal incremental;
    incremental.feed(renderOnce(r, s));
    for (int round = 0; round < 40; ++round) {
        const int edits = pick(1, 30);
        for (int e = 0; e < edits; ++e) {
            switch (pick(0, 9)) {
                case 0:
                    s.lineAdvance();
                    break;  // may scroll the viewport
                case 1:
                    if (pick(0, 5) == 0) s.clearScreen();
                    break;
                case 2:
                    s.locate({}, {}, pick(0, 1), pick(0, 31));
                    break;
                default: {
                    s.locate(pick(1, 25), pick(1, 80));
                    s.setColor(pick(0, 31), pick(0, 7));
                    const int len = pick(1, 90);
                    for (int i = 0; i < len; ++i) s.putGlyph(static_cast<uint8_t>(pick(0, 255)));
                }
            }
        }
        incremental.feed(renderOnce(r, s));
        ASSERT_EQ(incremental.linesScrolledOff, 0) << "round " << round;

        Renderer fresh(depth);
        VirtualTerminal full;
        std::string out;
        fresh.render(s, ~0u, out);
        full.feed(out);
        expectTerminalShows(incremental, s, depth);
        expectSameCells(incremental, full);
        if (HasFailure()) FAIL() << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Renderer, RendererEveryColourDepth,
                         ::testing::Values(ColorDepth::TrueColor, ColorDepth::Ansi16,
                                           ColorDepth::Ansi8),
                         [](const auto& info) {
                             switch (info.param) {
                                 case ColorDepth::TrueColor:
                                     return "TrueColor";
                                 case ColorDepth::Ansi16:
                                     return "Ansi16";
                                 default:
                                     return "Ansi8";
                             }
                         });

// Counts the control sequences with a final byte in rendered output.
int countSequences(std::string_view out, char final) {
    int n = 0;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] != '\x1b' || out[i + 1] != '[') continue;
        size_t j = i + 2;
        while (j < out.size() && static_cast<uint8_t>(out[j]) < 0x40) ++j;
        if (j < out.size() && out[j] == final) ++n;
        i = j;
    }
    return n;
}

TEST(Renderer, NothingChangedSendsNothing) {
    TextScreen s = sampleScreen();
    Renderer r(ColorDepth::TrueColor);
    renderOnce(r, s);
    EXPECT_EQ(renderOnce(r, s), "");
    // Rewriting a cell with what it already holds changes nothing either.
    write(s, 1, 3, "MIRVA", 15, 1);
    s.locate(15, 20);
    EXPECT_EQ(renderOnce(r, s), "");
}

TEST(Renderer, OneChangedCellCostsAFewBytes) {
    for (ColorDepth depth : {ColorDepth::TrueColor, ColorDepth::Ansi16, ColorDepth::Ansi8}) {
        TextScreen s = sampleScreen();
        Renderer r(depth);
        VirtualTerminal term;
        const std::string first = renderOnce(r, s);
        term.feed(first);
        write(s, 20, 40, "X");
        s.locate(15, 20);
        const std::string update = renderOnce(r, s);
        term.feed(update);
        expectTerminalShows(term, s, depth);
        // A move there, at most one colour change, the glyph, a move back, the autowrap pair.
        EXPECT_LT(update.size(), 60u) << int(depth);
        EXPECT_LE(countSequences(update, 'm'), 1);
        EXPECT_GT(first.size(), 2000u);
    }
}

TEST(Renderer, ColourChangesOnlyWhereTheAttributeChanges) {
    TextScreen s;
    Renderer r(ColorDepth::Ansi16);
    VirtualTerminal term;
    term.feed(renderOnce(r, s));
    write(s, 8, 1, "AAAAAAAAAA", 14, 1);
    write(s, 8, 11, "BBBBBBBBBB", 14, 1);
    write(s, 8, 21, "CCCCC", 7, 0);
    const std::string update = renderOnce(r, s);
    term.feed(update);
    expectTerminalShows(term, s, ColorDepth::Ansi16);
    EXPECT_EQ(countSequences(update, 'm'), 2);
    // One run of contiguous cells needs a single move; the cursor ends where the run ends.
    EXPECT_EQ(countSequences(update, 'H') + countSequences(update, 'C'), 1);
}

TEST(Renderer, TheBottomRightCellDoesNotScroll) {
    TextScreen s = sampleScreen();
    Renderer r(ColorDepth::TrueColor);
    VirtualTerminal term;
    term.feed(renderOnce(r, s));
    write(s, 25, 76, "ZZZZZ", 15, 4);  // ends at (25, 80), cursor column 81
    ASSERT_EQ(s.cursorColumn(), 81);
    term.feed(renderOnce(r, s));
    EXPECT_EQ(term.linesScrolledOff, 0);
    expectTerminalShows(term, s, ColorDepth::TrueColor);
    EXPECT_EQ(term.glyph(25, 80), U'Z');
    EXPECT_EQ(term.glyph(1, 3), U'M');  // row 1 still in place
    EXPECT_EQ(term.cursorCol(), 80);
    // Writing past it on the terminal's side would now wrap: autowrap is back on.
    term.feed("\x1b[1;80HQR");
    EXPECT_EQ(term.glyph(2, 1), U'R');
}

TEST(Renderer, CursorPlacementVisibilityAndShape) {
    struct Case {
        int row, col;
        bool shown;
        int start, stop;
        int expectedShape;
    };
    const Case cases[] = {
        {1, 1, true, 7, 7, VTERM_PROP_CURSORSHAPE_UNDERLINE},
        {24, 81, true, 6, 7, VTERM_PROP_CURSORSHAPE_UNDERLINE},
        {10, 40, true, 4, 7, VTERM_PROP_CURSORSHAPE_BLOCK},
        {25, 80, true, 0, 7, VTERM_PROP_CURSORSHAPE_BLOCK},
        {5, 5, false, 7, 7, -1},
    };
    for (const auto& c : cases) {
        TextScreen s = sampleScreen();
        Renderer r(ColorDepth::TrueColor);
        VirtualTerminal term;
        term.feed(renderOnce(r, s));
        s.setCursor(c.row, c.col);
        s.setCursorShape(c.start, c.stop);
        s.setCursorShown(c.shown);
        term.feed(renderOnce(r, s));
        // A hidden cursor is placed only when asked to (before a report or a child).
        if (!c.shown) {
            std::string park;
            r.park(park);
            term.feed(park);
        }
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        EXPECT_EQ(term.cursorRow(), c.row);
        EXPECT_EQ(term.cursorCol(), std::min(c.col, 80));
        EXPECT_EQ(term.cursorVisible, c.shown);
        if (c.expectedShape >= 0) {
            EXPECT_EQ(term.cursorShape, c.expectedShape);
            EXPECT_FALSE(term.cursorBlink);
        }
    }
}

TEST(Renderer, ShownCursorIsHiddenWhileCellsAreDrawnAndShownAgain) {
    TextScreen s = sampleScreen();
    s.setCursorShown(true);
    Renderer r(ColorDepth::TrueColor);
    VirtualTerminal term;
    term.feed(renderOnce(r, s));
    EXPECT_TRUE(term.cursorVisible);
    write(s, 3, 3, "abc");
    const std::string update = renderOnce(r, s);
    EXPECT_LT(update.find("\x1b[?25l"), update.find("abc"));
    EXPECT_GT(update.rfind("\x1b[?25h"), update.find("abc"));
    // Moving only the cursor neither hides it nor redraws cells.
    s.setCursor(9, 9);
    const std::string move = renderOnce(r, s);
    EXPECT_EQ(move, "\x1b[9;9H");
}

TEST(Renderer, OnlyTheGivenDirtyRowsAreCompared) {
    TextScreen s = sampleScreen();
    Renderer r(ColorDepth::TrueColor);
    renderOnce(r, s);
    write(s, 4, 1, "row four");
    write(s, 6, 1, "row six");
    s.locate(15, 20);
    s.takeDirtyRows();
    std::string out;
    r.render(s, 1u << 5, out);  // row 6 only
    EXPECT_NE(out.find("six"), std::string::npos);
    EXPECT_EQ(out.find("four"), std::string::npos);
}

TEST(Renderer, InvalidateRepaintsOverWhateverTheTerminalHolds) {
    TextScreen s = sampleScreen();
    Renderer r(ColorDepth::Ansi16);
    VirtualTerminal term;
    term.feed(renderOnce(r, s));
    // Another program writes all over the terminal and moves the cursor, changes colours.
    term.feed("\x1b[0m\x1b[2J\x1b[1;1H\x1b[41mgarbage\x1b[12;30Hmore\x1b[?25h");
    r.invalidate();
    term.feed(renderOnce(r, s));
    expectTerminalShows(term, s, ColorDepth::Ansi16);
}

TEST(Renderer, UnknownCellsKeepWhatTheTerminalShows) {
    TextScreen s;
    Renderer r(ColorDepth::TrueColor);
    VirtualTerminal term;
    term.feed(renderOnce(r, s));
    term.feed("\x1b[0m\x1b[3;1Hchild output");
    s.forgetCells();
    r.invalidate();
    write(s, 1, 1, "menu");
    term.feed(renderOnce(r, s));
    EXPECT_EQ(term.glyph(1, 1), U'm');
    EXPECT_EQ(term.glyph(3, 1), U'c');
    EXPECT_EQ(term.glyph(3, 7), U'o');
    // Once the model writes over it, it shows.
    write(s, 3, 1, "X");
    term.feed(renderOnce(r, s));
    EXPECT_EQ(term.glyph(3, 1), U'X');
    EXPECT_EQ(term.glyph(3, 2), U'h');
}

// The text on a terminal row, as UTF-8, without trailing blanks.
std::string rowText(const VirtualTerminal& term, int row) {
    std::string out;
    for (int c = 1; c <= term.cols(); ++c) {
        char32_t g = term.glyph(row, c);
        if (g == 0) g = U' ';
        if (g < 0x80) {
            out += static_cast<char>(g);
        } else if (g < 0x800) {
            out += static_cast<char>(0xC0 | (g >> 6));
            out += static_cast<char>(0x80 | (g & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (g >> 12));
            out += static_cast<char>(0x80 | ((g >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (g & 0x3F));
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

TEST(Renderer, ASmallerTerminalShowsACentredNoticeUntilItIsLargeEnough) {
    struct Case {
        int rows, cols;
        std::vector<std::string> lines;  // from the notice's first row
        int firstRow;
    };
    const Case cases[] = {
        {20, 60, {"numpick needs a window of 80\u00d724; this one is 60\u00d720"}, 10},
        {25, 79, {"numpick needs a window of 80\u00d724; this one is 79\u00d725"}, 13},
        {23, 80, {"numpick needs a window of 80\u00d724; this one is 80\u00d723"}, 12},
        {10, 40, {"numpick needs a window of 80\u00d724;", "this one is 40\u00d710"}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + "x" + std::to_string(c.rows));
        TextScreen s = sampleScreen();
        s.setCursorShown(true);
        Renderer r(ColorDepth::TrueColor, "numpick");
        VirtualTerminal term(c.rows, c.cols);
        term.feed("leftover");
        r.setSize(c.rows, c.cols);
        term.feed(renderOnce(r, s));
        for (int row = 1; row <= c.rows; ++row) {
            const int k = row - c.firstRow;
            std::string want = k >= 0 && k < int(c.lines.size()) ? c.lines[size_t(k)] : "";
            std::string got = rowText(term, row);
            // Centred: the blanks before it are those after it, give or take one.
            const size_t lead = got.find_first_not_of(' ');
            if (!want.empty()) {
                ASSERT_NE(lead, std::string::npos) << "row " << row;
                EXPECT_EQ(got.substr(lead), want) << "row " << row;
                int glyphs = 0;
                for (char ch : want) glyphs += (static_cast<uint8_t>(ch) & 0xC0) != 0x80;
                EXPECT_LE(std::abs(2 * int(lead) + glyphs - c.cols), 1) << "row " << row;
            } else {
                EXPECT_EQ(got, "") << "row " << row;
            }
        }
        EXPECT_FALSE(term.cursorVisible);
        EXPECT_EQ(term.linesScrolledOff, 0);
        // The program goes on underneath: nothing is sent while the window stays small.
        write(s, 3, 3, "changed");
        s.setCursor(7, 7);
        EXPECT_EQ(renderOnce(r, s), "");
        // Large enough again: the whole screen at once, the cursor as the model has it.
        r.setSize(25, 80);
        VirtualTerminal large;
        large.feed("leftover");
        large.feed(renderOnce(r, s));
        expectTerminalShows(large, s, ColorDepth::TrueColor);
        EXPECT_TRUE(large.cursorVisible);
        EXPECT_EQ(large.cursorRow(), 7);
    }
}

// A 24-row terminal: its rows show the model's rows from the view's first on, and the cursor
// is on the model's row.
void expectViewShows(const VirtualTerminal& term, const TextScreen& screen, int top) {
    int failures = 0;
    for (int t = 1; t <= term.rows(); ++t) {
        for (int c = 1; c <= TextScreen::Cols; ++c) {
            auto result = cellMatches(term, t, c, screen.cell(t + top - 1, c), ColorDepth::Ansi16);
            if (!result && ++failures <= 5)
                ADD_FAILURE() << "terminal row " << t << ": " << result.message();
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(term.cursorRow(), screen.cursorRow() - top + 1);
}

// At 80x24 the screen runs through a view of 24 rows: rows 1-24 while nothing is on row 25,
// and whenever the cursor or new text goes to the row out of view, the view moves there by a
// whole row and repaints. The view is checked after each step, as a diff update and as a full
// repaint.
TEST(Renderer, TwentyFourRowsShowTheScreenThroughAViewHoldingTheCursorAndNewText) {
    struct Step {
        const char* name;
        std::function<void(TextScreen&)> edit;
        int top;  // the model row on the terminal's first row
    };
    const Step steps[] = {
        {"nothing on row 25: rows 1-24",
         [](TextScreen& s) {
             write(s, 1, 24, "06-15-1990    12:00:00");
             write(s, 24, 25, "PRESS ANY KEY TO CONTINUE", 0, 15);
         },
         1},
        {"the key labels under a prompt on row 24",
         [](TextScreen& s) {
             s.locate(24, 1);
             s.toggleKeyLabels();
         },
         2},
        {"typing on the prompt's row keeps the labels in view",
         [](TextScreen& s) { write(s, 24, 1, "12"); }, 2},
        {"the clock on row 1 ticks, the cursor mid-screen",
         [](TextScreen& s) {
             write(s, 1, 24, "06-15-1990    12:00:01");
             s.locate(13, 1);
         },
         1},
        {"new text on row 25, the cursor mid-screen",
         [](TextScreen& s) {
             s.toggleKeyLabels();
             write(s, 25, 1, "new text");
             s.locate(13, 1);
         },
         2},
        {"the cursor to row 1", [](TextScreen& s) { s.locate(1, 1); }, 1},
        {"the cursor to row 25", [](TextScreen& s) { s.locate(25, 70); }, 2},
        {"row 25 blank again",
         [](TextScreen& s) {
             write(s, 25, 1, std::string(80, ' '));
             s.locate(20, 1);
         },
         1},
    };
    TextScreen s;
    s.setCursorShown(true);
    Renderer r(ColorDepth::Ansi16);
    r.setSize(24, 80);
    VirtualTerminal incremental(24, 80);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit(s);
        incremental.feed(renderOnce(r, s));
        EXPECT_EQ(r.viewTop(), step.top);
        expectViewShows(incremental, s, step.top);
        // A repaint of the same view over a terminal of unknown contents.
        Renderer again = r;
        again.invalidate();
        VirtualTerminal whole(24, 80);
        whole.feed("leftover");
        TextScreen copy = s;
        whole.feed(renderOnce(again, copy));
        EXPECT_EQ(again.viewTop(), step.top);
        expectViewShows(whole, s, step.top);
    }
}

// When the view moves over a terminal that holds the last frame, the terminal's rows move with
// it: what another program left in cells the model does not know stays beside its row.
TEST(Renderer, AMovingViewTakesWhatAnotherProgramLeftAlongWithItsRow) {
    TextScreen s;
    Renderer r(ColorDepth::Ansi16);
    r.setSize(24, 80);
    VirtualTerminal term(24, 80);
    write(s, 5, 1, "menu");
    term.feed(renderOnce(r, s));
    // A child wrote on row 6 and ended with its cursor on row 10.
    term.feed("\x1b[6;1Hchild");
    s.forgetCells();
    r.tookBack();
    s.setCursor(10, 1);
    write(s, 5, 1, "menu");
    term.feed(renderOnce(r, s));
    ASSERT_EQ(rowText(term, 6), "child");
    write(s, 25, 1, "below");
    s.locate(10, 1);
    term.feed(renderOnce(r, s));
    ASSERT_EQ(r.viewTop(), 2);
    EXPECT_EQ(rowText(term, 4), "menu");
    EXPECT_EQ(rowText(term, 5), "child");
    EXPECT_EQ(rowText(term, 24), "below");
}

// At the end, the rows the last frame left blank and the blanks after the last text of a row
// get the terminal's own colours; text, a bar of coloured blanks, the cursor and cells the
// model does not know stay as they are.
TEST(Renderer, AtTheEndTheBlankRowsTakeTheTerminalsOwnColours) {
    struct Case {
        const char* name;
        int rows;
        bool labels;  // the key labels on row 25, under a prompt on row 24 (a view of 2-25)
    };
    const Case cases[] = {{"80x25", 25, false}, {"80x24 from row 2", 24, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextScreen s;
        s.clearScreen();
        write(s, 3, 1, "Good Luck");
        write(s, 5, 1, std::string(80, ' '), 0, 15);  // a bar: blanks on light grey
        write(s, 7, 1, std::string(30, ' '), 7, 0);
        write(s, 7, 31, "x", 0, 0);  // black on black is still a glyph the model holds
        if (c.labels) {
            s.setColor(7, 0);
            s.locate(24, 1);
            s.toggleKeyLabels();  // its last label, 10, ends in column 74
        }
        s.locate(4, 1);
        Renderer r(ColorDepth::Ansi16);
        r.setSize(c.rows, 80);
        VirtualTerminal term(c.rows, 80);
        const std::string frame = renderOnce(r, s);
        term.feed(frame);
        const int top = r.viewTop();
        ASSERT_EQ(top, c.labels ? 2 : 1);
        // The same clears kept for an end by a signal, written over the last frame.
        std::string kept;
        r.closingClears(kept);
        VirtualTerminal bySignal(c.rows, 80);
        bySignal.feed(frame);
        bySignal.feed(kept);
        std::string out;
        r.clearBlankRows(out);
        r.park(out);
        term.feed(out);
        auto isDefault = [&](int t, int col) {
            const VTermScreenCell cell = term.cell(t, col);
            return VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
        };
        for (int t = 1; t <= c.rows; ++t) {
            const int row = t + top - 1;
            for (int col = 1; col <= 80; ++col) {
                const bool text = (row == 3 && col <= 9) || row == 5 || (row == 7 && col <= 31) ||
                                  (row == 25 && c.labels && col <= 74);
                if (text)
                    EXPECT_TRUE(cellMatches(term, t, col, s.cell(row, col), ColorDepth::Ansi16));
                else
                    EXPECT_TRUE(isDefault(t, col)) << "row " << row << " column " << col;
            }
        }
        EXPECT_EQ(term.cursorRow(), 4 - top + 1);
        EXPECT_EQ(term.cursorCol(), 1);
        EXPECT_EQ(term.linesScrolledOff, 0);
        expectSameCells(bySignal, term);
        // Once cleared, nothing is left for a signal to clear.
        r.closingClears(kept);
        EXPECT_EQ(kept, "");
    }
    // Where the model knows nothing (another program's leftovers), nothing is cleared.
    TextScreen s;
    s.forgetCells();
    Renderer r(ColorDepth::Ansi16);
    std::string out;
    renderOnce(r, s);
    r.clearBlankRows(out);
    EXPECT_EQ(out, "");
}

TEST(Renderer, TheNoticeIsClearedEvenWhereTheModelKnowsNothing) {
    TextScreen s;
    Renderer r(ColorDepth::Ansi16, "drawrun");
    VirtualTerminal term;  // 25x80: the window grows back under the same terminal
    r.setSize(20, 60);
    term.feed(renderOnce(r, s));
    ASSERT_NE(rowText(term, 10).find("drawrun needs a window"), std::string::npos);
    // A child ran meanwhile: the model no longer knows the cells.
    s.forgetCells();
    r.invalidate();
    r.setSize(25, 80);
    term.feed(renderOnce(r, s));
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(rowText(term, row), "") << row;
}

TEST(Renderer, AtTheEndTheNoticesRowsAreClearedInTheTerminalsOwnColours) {
    TextScreen s;
    s.clearScreen();
    write(s, 3, 1, "Good Luck", 15, 1);
    s.locate(4, 1);
    Renderer r(ColorDepth::Ansi16, "drawrun");
    r.setSize(20, 60);
    VirtualTerminal term(20, 60);
    const std::string frame = renderOnce(r, s);
    term.feed(frame);
    ASSERT_NE(rowText(term, 10).find("drawrun needs a window"), std::string::npos);
    // The same clears kept for an end by a signal, written over the notice.
    std::string kept;
    r.closingClears(kept);
    VirtualTerminal bySignal(20, 60);
    bySignal.feed(frame);
    bySignal.feed(kept);
    // The terminal left in the model's colours (a report's), as a way out may find it.
    term.feed("\x1b[44;97m");
    std::string out;
    r.clearBlankRows(out);
    r.park(out);
    term.feed(out);
    for (int row = 1; row <= 20; ++row) {
        EXPECT_EQ(rowText(term, row), "") << row;
        for (int col = 1; col <= 60; ++col) {
            const VTermScreenCell cell = term.cell(row, col);
            ASSERT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg) && VTERM_COLOR_IS_DEFAULT_FG(&cell.fg))
                << "row " << row << " column " << col;
        }
    }
    // The shell's line goes to the bottom row, as it did under the notice.
    EXPECT_EQ(term.cursorRow(), 20);
    EXPECT_EQ(term.cursorCol(), 1);
    EXPECT_EQ(term.linesScrolledOff, 0);
    expectSameCells(bySignal, term);
    // Once cleared, nothing is left for a signal to clear; a frame while the window is still
    // small draws the notice again.
    r.closingClears(kept);
    EXPECT_EQ(kept, "");
    term.feed(renderOnce(r, s));
    EXPECT_NE(rowText(term, 10).find("drawrun needs a window"), std::string::npos);
}

TEST(Renderer, ALargerTerminalShowsTheScreenAtTheTopLeftAndBlankAround) {
    TextScreen s = sampleScreen();
    Renderer r(ColorDepth::TrueColor);
    r.setSize(30, 100);
    VirtualTerminal term(30, 100);
    term.feed("leftover text from before\x1b[28;90Hjunk\x1b[3;85Hjunk");
    term.feed(renderOnce(r, s));
    expectTerminalShows(term, s, ColorDepth::TrueColor);
    EXPECT_EQ(term.glyph(28, 90), 0u);
    EXPECT_EQ(term.glyph(3, 85), 0u);
    // After a resize the renderer repaints by itself.
    r.setSize(25, 80);
    VirtualTerminal small;
    small.feed(renderOnce(r, s));
    expectTerminalShows(small, s, ColorDepth::TrueColor);
}

TEST(Renderer, ColourDepthFromColortermAndTerminfo) {
    struct Case {
        const char* colorterm;
        int colours;  // terminfo's count; 0: none stated
        bool direct;  // the description agrees to direct colour
        ColorDepth depth;
    };
    const Case cases[] = {
        {"truecolor", 256, true, ColorDepth::TrueColor},
        {"24bit", 16, true, ColorDepth::TrueColor},
        // COLORTERM inherited into a terminal that does not take it (GNU screen): its count.
        {"truecolor", 8, false, ColorDepth::Ansi8},
        {"truecolor", 256, false, ColorDepth::Ansi16},
        {nullptr, 256, true, ColorDepth::Ansi16},
        {nullptr, 16, false, ColorDepth::Ansi16},
        {"256", 88, false, ColorDepth::Ansi16},
        {nullptr, 8, false, ColorDepth::Ansi8},
        {"", 8, false, ColorDepth::Ansi8},
        // No colours at all (vt100, sun, xterm-mono), whatever COLORTERM says.
        {nullptr, 0, false, ColorDepth::Mono},
        {"truecolor", 0, false, ColorDepth::Mono},
        {"truecolor", 2, true, ColorDepth::Mono},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Renderer::colorDepthFor(c.colorterm, c.colours, c.direct), c.depth)
            << (c.colorterm ? c.colorterm : "unset") << " " << c.colours << " " << c.direct;
}

// The parameters of every SGR sequence in bytes.
std::vector<std::string> sgrParameters(std::string_view bytes) {
    std::vector<std::string> found;
    for (size_t i = bytes.find("\x1b["); i != std::string_view::npos;
         i = bytes.find("\x1b[", i + 1)) {
        size_t j = i + 2;
        while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) ++j;
        if (j < bytes.size() && bytes[j] == 'm') found.emplace_back(bytes.substr(i + 2, j - i - 2));
    }
    return found;
}

// A monochrome display: no colour at all; bright is bold, dark text on a background (the
// programs' bar, black on light grey) reverse video, blue on black underlined; attributes the
// terminal lacks are left out.
TEST(Renderer, WithoutColoursTheAttributesOfAMonochromeDisplay) {
    struct Case {
        int fg, bg;
        bool bold, underline, blink, reverse;
    };
    const Case cases[] = {
        {7, 0, false, false, false, false}, {15, 0, true, false, false, false},
        {0, 7, false, false, false, true},  {0, 15, false, false, false, true},
        {1, 0, false, true, false, false},  {9, 0, true, true, false, false},
        {20, 1, false, false, true, false}, {14, 4, true, false, false, false},
    };
    for (bool haveAttributes : {true, false}) {
        TextScreen s;
        for (size_t i = 0; i < std::size(cases); ++i)
            write(s, int(i) + 1, 1, "Text", cases[i].fg, cases[i].bg);
        Renderer r(ColorDepth::Mono);
        r.setMonoAttributes(haveAttributes, haveAttributes, haveAttributes);
        VirtualTerminal term;
        const std::string bytes = renderOnce(r, s);
        term.feed(bytes);
        for (const std::string& p : sgrParameters(bytes)) {
            std::string_view rest(p);
            while (!rest.empty()) {
                const size_t end = std::min(rest.find(';'), rest.size());
                const int n = std::atoi(std::string(rest.substr(0, end)).c_str());
                EXPECT_TRUE(n == 0 || n == 1 || n == 4 || n == 5 || n == 7)
                    << "colour or other SGR " << p;
                rest.remove_prefix(std::min(end + 1, rest.size()));
            }
        }
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const VTermScreenCell cell = term.cell(int(i) + 1, 2);
            SCOPED_TRACE(std::to_string(c.fg) + " on " + std::to_string(c.bg));
            EXPECT_EQ(cell.chars[0], U'e');
            EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&cell.fg));
            EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_BG(&cell.bg));
            EXPECT_EQ(bool(cell.attrs.bold), c.bold && haveAttributes);
            EXPECT_EQ(bool(cell.attrs.underline), c.underline && haveAttributes);
            EXPECT_EQ(bool(cell.attrs.blink), c.blink);
            EXPECT_EQ(bool(cell.attrs.reverse), c.reverse && haveAttributes);
        }
    }
}

// A terminal whose set is not UTF-8 (LANG=C on a VT100): no byte above 127; the lines show
// through its alternate character set, which is left again at the end of every frame.
TEST(Renderer, ANarrowCharacterSetGetsLinesThroughTheAlternateSet) {
    const GlyphSet vt100 = narrowGlyphs([](char32_t) { return std::string(); },
                                        "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~",
                                        "\x1b(B\x1b)0", "\x0e", "\x0f");
    TextScreen s;
    write(s, 1, 1, "\xc9\xcd\xbb A\x82", 15, 1);
    Renderer r(ColorDepth::Ansi16);
    r.setGlyphs(vt100);
    VirtualTerminal term;
    std::string bytes = renderOnce(r, s);
    write(s, 2, 1, "\xc4x", 7, 0);  // a diff frame starts in the normal set
    bytes += renderOnce(r, s);
    r.setSize(20, 60);  // the notice: its times sign an x
    bytes += renderOnce(r, s);
    for (char b : bytes) ASSERT_LT(static_cast<uint8_t>(b), 128) << "a byte above 127";
    EXPECT_NE(bytes.find("80x24"), std::string::npos);
    r.setSize(25, 80);
    term.feed(bytes);
    VirtualTerminal whole;
    whole.feed(renderOnce(r, s));
    EXPECT_EQ(whole.glyph(1, 1), U'\u250c');  // the double corner as the single one
    EXPECT_EQ(whole.glyph(1, 2), U'\u2500');
    EXPECT_EQ(whole.glyph(1, 3), U'\u2510');
    EXPECT_EQ(whole.glyph(1, 5), U'A');
    EXPECT_EQ(whole.glyph(1, 6), U'e');  // e acute's stand-in
    EXPECT_EQ(whole.glyph(2, 1), U'\u2500');
    EXPECT_EQ(whole.glyph(2, 2), U'x') << "the letter, not the line: the set was left";
}

// The cursor shows in the colour of the text it stands on, sent again only when that changes.
TEST(Renderer, TheShownCursorTakesTheColourOfItsCell) {
    TextScreen s;
    write(s, 1, 1, "ab", 14, 0);
    write(s, 2, 1, "cd", 7, 0);
    s.setCursorShown(true);
    s.setCursor(1, 2);
    Renderer r(ColorDepth::Ansi16);
    r.setCursorColour(true);
    EXPECT_NE(renderOnce(r, s).find("\x1b]12;#ffff55\x07"), std::string::npos);
    s.setCursor(1, 1);
    EXPECT_EQ(renderOnce(r, s).find("\x1b]12;"), std::string::npos) << "same colour";
    s.setCursor(2, 1);
    EXPECT_NE(renderOnce(r, s).find("\x1b]12;#aaaaaa\x07"), std::string::npos);
    // Hidden, or not asked for: nothing.
    s.setCursor(1, 1);
    s.setCursorShown(false);
    EXPECT_EQ(renderOnce(r, s).find("\x1b]12;"), std::string::npos);
    Renderer plain(ColorDepth::Ansi16);
    s.setCursorShown(true);
    EXPECT_EQ(renderOnce(plain, s).find("\x1b]12;"), std::string::npos);
}

TEST(Renderer, EightColoursShowTheBrightHalfAsBoldAndClearIt) {
    TextScreen s;
    write(s, 1, 1, "A", 15, 1);
    write(s, 1, 2, "B", 7, 1);
    write(s, 1, 3, "C", 14, 0);
    Renderer r(ColorDepth::Ansi8);
    VirtualTerminal term;
    const std::string out = renderOnce(r, s);
    term.feed(out);
    expectTerminalShows(term, s, ColorDepth::Ansi8);
    // No bright colour number (90-97) reaches an 8-colour terminal.
    for (size_t i = out.find("\x1b["); i != std::string::npos; i = out.find("\x1b[", i + 1)) {
        const size_t end = out.find_first_of("ABCDHJKlhmq", i + 2);
        if (end == std::string::npos || out[end] != 'm') continue;
        std::string params = out.substr(i + 2, end - i - 2);
        size_t p = 0;
        while (p <= params.size()) {
            const size_t q = std::min(params.find(';', p), params.size());
            const int n = std::atoi(params.substr(p, q - p).c_str());
            EXPECT_FALSE(n >= 90 && n <= 97) << params;
            p = q + 1;
        }
    }
}

TEST(Renderer, AHiddenCursorIsNotSentAndParkPutsItWhereTheModelHasIt) {
    TextScreen s = sampleScreen();
    Renderer r(ColorDepth::Ansi16);
    VirtualTerminal term;
    term.feed(renderOnce(r, s));
    // The idle menu: the hidden cursor hops between rows while nothing else changes.
    for (int row : {19, 23, 19, 23}) {
        s.setCursor(row, 1);
        EXPECT_EQ(renderOnce(r, s), "") << row;
    }
    // One changed cell costs the cell, not a cursor placement after it.
    write(s, 1, 70, "7");
    s.setCursor(23, 1);
    const std::string digit = renderOnce(r, s);
    term.feed(digit);
    EXPECT_EQ(countSequences(digit, 'H'), 1) << digit;
    std::string park;
    r.park(park);
    term.feed(park);
    EXPECT_EQ(term.cursorRow(), 23);
    EXPECT_EQ(term.cursorCol(), 1);
    // Parking again, with nothing moved, sends nothing; once text went to the cursor, it does.
    park.clear();
    r.park(park);
    EXPECT_EQ(park, "");
    r.forgetCursor();
    r.park(park);
    EXPECT_EQ(park, "\x1b[23H");
    // Shown, the cursor follows the model at once.
    s.setCursorShown(true);
    s.setCursor(5, 9);
    term.feed(renderOnce(r, s));
    EXPECT_TRUE(term.cursorVisible);
    EXPECT_EQ(term.cursorRow(), 5);
    EXPECT_EQ(term.cursorCol(), 9);
}

}  // namespace
}  // namespace rt
