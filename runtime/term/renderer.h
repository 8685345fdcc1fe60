// The screen model drawn on an ANSI (ECMA-48) terminal: each frame sends only the cells that
// changed since the last one, moves the cursor and changes colours only when it must, and
// leaves the terminal's cursor where the model's is. Pure: it appends bytes to a string and
// keeps its own copy of what the terminal shows.
//
// The one rule: the renderer always knows what the terminal holds. Anything that may have
// changed the terminal behind its back (a resize, a child program) must be followed by
// invalidate(). Cells holding TextScreen::Unknown are never drawn: the terminal keeps what
// another program left there. Autowrap is off while a frame is drawn, so the bottom-right cell
// can be written without scrolling. A hidden cursor is left wherever drawing put it: it is
// placed only while it shows, and by park() when someone else writes at it.
//
// A terminal of 24 rows shows the 25-row screen through a view of 24 rows: rows 1-24 while row
// 25 is empty, otherwise the rows that hold the cursor and the text written last (rows 2-25 for
// the key labels under a prompt). The view moves by whole rows, and the frame that moves it
// repaints everything. A terminal smaller than 80x24 gets a centred notice instead of the
// screen, drawn once; the model goes on changing underneath and is drawn whole when the
// terminal is large enough.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/screen.h"
#include "runtime/term/cp437.h"

namespace rt {

// How the terminal shows colours: the exact IBM palette as 24-bit colour, the 16 ANSI colours
// (90-97 for the bright ones), 8 colours with bold for the bright foregrounds, or none at all
// (a monochrome display's attributes: bright is bold, dark on a background is reverse video,
// blue on black underlined).
enum class ColorDepth { Ansi8, Ansi16, TrueColor, Mono };

class Renderer {
public:
    // programName names the program in the small-window notice.
    explicit Renderer(ColorDepth depth = ColorDepth::Ansi16, std::string_view programName = "");

    // Without colours: which attributes the terminal has (bold, underline, reverse video).
    void setMonoAttributes(bool bold, bool underline, bool reverse);
    // The shown cursor takes the colour of the text under it (OSC 12).
    void setCursorColour(bool on) { cursorColour_ = on; }
    // A terminal whose character set is not UTF-8: glyphs as that set has them.
    void setGlyphs(GlyphSet glyphs) { glyphs_ = std::move(glyphs); }

    // Appends the bytes that turn the last rendered frame into this one. Only rows set in
    // dirtyRows (bit r-1 for row r) are compared, unless a full repaint is due.
    void render(const TextScreen& screen, uint32_t dirtyRows, std::string& out);
    // The next render repaints everything.
    void invalidate();
    // The terminal's size; only what fits is drawn, at the top left. A change repaints.
    void setSize(int rows, int cols);

    // Puts the terminal's cursor where the last frame's model had it, shown or not: before
    // someone else writes there (a report, a child program, the shell after the end).
    void park(std::string& out);
    // Something else wrote at the terminal's cursor: where it is now is not known.
    void forgetCursor();
    // Another program had the terminal: its rows are the model's from the top again (the model
    // row a cursor left there is on is its terminal row), and the next render repaints.
    void tookBack();
    // At the end: every row the last frame left blank, and the blanks after the last text of
    // the others, cleared in the terminal's own colours (a light theme shows no black slab);
    // the text itself stays. Cells whose contents are not known are left alone. Where the
    // notice stands, its rows are cleared: the screen's last text cannot be seen there anyway.
    void clearBlankRows(std::string& out);
    // The same clears as bytes to write later, over the terminal as the last frame left it
    // (an end by a signal): absolute positions, nothing assumed of the cursor or colours.
    // Empty where the terminal is not known to hold the last frame.
    void closingClears(std::string& out) const;
    // The notice stands instead of the screen (the terminal is below 80x24).
    bool small() const { return rows_ < MinRows || cols_ < TextScreen::Cols; }
    // The model row on the terminal's first row: 1, or 2 while a 24-row view shows rows 2-25.
    int viewTop() const { return top_; }
    // The fewest rows the screen is shown in (through a view when fewer than the screen's).
    static constexpr int MinRows = TextScreen::Rows - 1;

    // The depth for a COLORTERM value, the terminal's terminfo colour count (0: none) and
    // whether its description agrees that it takes direct colour; COLORTERM is trusted only
    // then.
    static ColorDepth colorDepthFor(const char* colorterm, int terminfoColours, bool direct);
    // The notice lines for a terminal of that size, each at most cols wide (its times sign an
    // x where the terminal's character set is not UTF-8).
    static std::vector<std::string> noticeLines(std::string_view programName, int rows, int cols,
                                                bool utf8 = true);

private:
    // Whether a COLORTERM value (null: unset) names 24-bit colour ("truecolor" or "24bit").
    static bool trueColorFor(const char* colorterm);
    void moveTo(int row, int col, std::string& out);
    void setAttribute(uint8_t attr, std::string& out);
    void drawCell(int row, int col, const Cell& cell, std::string& out);
    void placeCursor(const TextScreen& screen, std::string& out);
    void clearOutside(int rows, std::string& out);
    void drawNotice(std::string& out);
    // Rows of the model shown at once: 25, or 24 on a terminal of 24 rows.
    int viewRows() const { return std::min(rows_, int(TextScreen::Rows)); }
    // The view's first model row for this frame (before shown_ takes the frame's cells).
    int chooseTop(const TextScreen& screen, uint32_t dirtyRows) const;
    bool rowChanged(const TextScreen& screen, uint32_t dirtyRows, int row) const;
    bool blankOnTerminal(const Cell& cell) const;
    // The last column of the terminal row whose cell is not blank (0: none), of the view.
    int lastTextColumn(int terminalRow) const;

    ColorDepth depth_;
    std::string programName_;
    bool noticeShown_ = false;    // the notice is on the terminal
    bool noticeCurrent_ = false;  // and nothing may have changed it since it was drawn
    int noticeTop_ = 1;           // its first row on the terminal, and its rows
    int noticeRows_ = 0;
    int wantRow_ = 1;  // the model's cursor at the last frame
    int wantCol_ = 1;
    int rows_ = TextScreen::Rows;  // terminal size
    int cols_ = TextScreen::Cols;
    bool full_ = true;  // the next frame repaints everything
    int top_ = 1;       // the model row shown on the terminal's first row
    // By model row: what the terminal holds of the rows in view, and the model's cells as the
    // last frame saw them for a row out of view.
    std::array<Cell, TextScreen::Rows * TextScreen::Cols> shown_{};
    int cursorRow_ = 0;  // the terminal's cursor, 1-based; 0 when not known
    int cursorCol_ = 0;
    int attr_ = -1;         // the terminal's current attribute; -1 when not known
    int cursorShown_ = -1;  // DECTCEM state sent last; -1 when not known
    int cursorStyle_ = -1;  // DECSCUSR style sent last; -1 when not known
    bool monoBold_ = true;
    bool monoUnderline_ = true;
    bool monoReverse_ = true;
    bool cursorColour_ = false;
    int cursorColourSent_ = -1;  // the PC colour sent last with OSC 12; -1 when not known
    std::optional<GlyphSet> glyphs_;
    bool alternate_ = false;  // the terminal is in its alternate character set
};

}  // namespace rt
