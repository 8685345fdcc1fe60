// The screen model drawn on an ANSI (ECMA-48) terminal: each frame sends only the cells that
// changed since the last one, moves the cursor and changes colours only when it must, and
// leaves the terminal's cursor where the model's is. Pure: it appends bytes to a string and
// keeps its own copy of what the terminal shows.
//
// The one rule: the renderer always knows what the terminal holds. Anything that may have
// changed the terminal behind its back (a resize, a child program) must be followed by
// invalidate(). Cells holding TextScreen::Unknown are never drawn: the terminal keeps what
// another program left there. Autowrap is off while a frame is drawn, so the bottom-right cell
// can be written without scrolling.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/screen.h"

namespace rt {

class Renderer {
public:
    // trueColor: the exact IBM palette as 24-bit colour; otherwise the 16 ANSI colours.
    explicit Renderer(bool trueColor);

    // Appends the bytes that turn the last rendered frame into this one. Only rows set in
    // dirtyRows (bit r-1 for row r) are compared, unless a full repaint is due.
    void render(const TextScreen& screen, uint32_t dirtyRows, std::string& out);
    // The next render repaints everything.
    void invalidate();
    // The terminal's size; only what fits is drawn, at the top left. A change repaints.
    void setSize(int rows, int cols);

    // Whether a COLORTERM value (null: unset) names 24-bit colour ("truecolor" or "24bit").
    static bool trueColorFor(const char* colorterm);

private:
    void moveTo(int row, int col, std::string& out);
    void setAttribute(uint8_t attr, std::string& out);
    void drawCell(int row, int col, const Cell& cell, std::string& out);
    void placeCursor(const TextScreen& screen, std::string& out);
    void clearOutside(int rows, std::string& out);

    bool trueColor_;
    int rows_ = TextScreen::Rows;  // terminal size
    int cols_ = TextScreen::Cols;
    bool full_ = true;  // the next frame repaints everything
    std::array<Cell, TextScreen::Rows * TextScreen::Cols> shown_{};  // what the terminal holds
    int cursorRow_ = 0;  // the terminal's cursor, 1-based; 0 when not known
    int cursorCol_ = 0;
    int attr_ = -1;         // the terminal's current attribute; -1 when not known
    int cursorShown_ = -1;  // DECTCEM state sent last; -1 when not known
    int cursorStyle_ = -1;  // DECSCUSR style sent last; -1 when not known
};

}  // namespace rt
