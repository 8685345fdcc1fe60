// The line editor. Keys map to actions through two small tables (control codes, extended
// keys), and each action is one row of a third: whether it ends insert mode, and what it does.
#include "runtime/core/line_editor.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

namespace {

constexpr size_t MaxRun = 16;
constexpr int InsertCursorStart = 4;
constexpr int InsertCursorStop = 7;

// Character codes of the control-key twins.
enum : uint8_t {
    CtrlB = 2,
    CtrlC = 3,
    CtrlE = 5,
    CtrlF = 6,
    CtrlG = 7,
    CtrlH = 8,
    CtrlI = 9,
    CtrlJ = 10,
    CtrlK = 11,
    CtrlL = 12,
    CtrlM = 13,
    CtrlN = 14,
    CtrlR = 18,
    CtrlT = 20,
    CtrlU = 21,
    Escape = 27,
    CtrlBackslash = 28,
    CtrlBracket = 29,
    CtrlCaret = 30,
    CtrlUnderscore = 31,
};

// Scan codes of the extended keys the editor acts on.
enum : uint8_t {
    ScanHome = 71,
    ScanLeft = 75,
    ScanRight = 77,
    ScanEnd = 79,
    ScanIns = 82,
    ScanDel = 83,
    ScanCtrlLeft = 115,
    ScanCtrlRight = 116,
    ScanCtrlEnd = 117,
};

enum class Action {
    Type,
    Enter,
    Backspace,
    Delete,
    Left,
    Right,
    Home,
    End,
    WordLeft,
    WordRight,
    DeleteToEnd,
    Erase,
    ToggleInsert,
    Tab,
    ToggleLabels,
    NothingInsertOff,
    Break,
    Beep,
    Ignore,
};

// The control codes with an action; every other character code is typed.
constexpr std::pair<uint8_t, Action> ControlKeyActions[] = {
    {CtrlM, Action::Enter},
    {CtrlH, Action::Backspace},
    {CtrlBracket, Action::Left},
    {CtrlBackslash, Action::Right},
    {CtrlK, Action::Home},
    {CtrlN, Action::End},
    {CtrlB, Action::WordLeft},
    {CtrlF, Action::WordRight},
    {CtrlE, Action::DeleteToEnd},
    {Escape, Action::Erase},
    {CtrlU, Action::Erase},
    {CtrlR, Action::ToggleInsert},
    {CtrlI, Action::Tab},
    {CtrlT, Action::ToggleLabels},
    {CtrlJ, Action::NothingInsertOff},
    {CtrlC, Action::Break},
    {CtrlCaret, Action::Beep},
    {CtrlUnderscore, Action::Beep},
    {CtrlG, Action::Beep},
    {CtrlL, Action::Beep},
};

// The extended keys with an action; the others beep or do nothing, as the key table says.
constexpr std::pair<uint8_t, Action> ExtendedKeyActions[] = {
    {ScanHome, Action::Home},           {ScanLeft, Action::Left},
    {ScanRight, Action::Right},         {ScanEnd, Action::End},
    {ScanIns, Action::ToggleInsert},    {ScanDel, Action::Delete},
    {ScanCtrlLeft, Action::WordLeft},   {ScanCtrlRight, Action::WordRight},
    {ScanCtrlEnd, Action::DeleteToEnd},
};

Action actionFor(const KeyEvent& key) {
    if (key.charCode != 0) {
        for (const auto& [code, action] : ControlKeyActions)
            if (code == key.charCode) return action;
        return Action::Type;
    }
    for (const auto& [scan, action] : ExtendedKeyActions)
        if (scan == key.scanCode) return action;
    return editorBeepsAt(key.scanCode) ? Action::Beep : Action::Ignore;
}

bool isWordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The edit state of one prompt and where its text sits on the screen.
class Editor {
public:
    Editor(TextScreen& screen, LineInputHost& host) : screen_(screen), host_(host) {
        if (screen_.cursorColumn() > TextScreen::Cols) screen_.lineAdvance();
        startRow_ = screen_.cursorRow();
        startCol_ = screen_.cursorColumn();
    }

    Text run() {
        std::optional<KeyEvent> pending;
        for (;;) {
            KeyEvent key = pending ? *pending : waitShowingCursor();
            pending.reset();
            Action action = actionFor(key);
            if (action == Action::Type) {
                std::string typed(1, static_cast<char>(key.charCode));
                while (typed.size() < MaxRun && host_.keyWaiting()) {
                    KeyEvent next = host_.waitKey();
                    if (actionFor(next) != Action::Type) {
                        pending = next;
                        break;
                    }
                    typed += static_cast<char>(next.charCode);
                }
                type(typed);
                continue;
            }
            if (act(action)) return text_;
        }
    }

private:
    // One action: whether it ends insert mode first, and what it does (true: the input ends).
    struct Rule {
        bool endsInsert;
        bool (Editor::*run)();
    };
    static const std::array<Rule, static_cast<size_t>(Action::Ignore) + 1> Rules;

    bool act(Action action) {
        const Rule& rule = Rules[static_cast<size_t>(action)];
        if (rule.endsInsert) insert_ = false;
        return (this->*rule.run)();
    }

    bool enter() {
        rewrite(cursor_);
        return true;
    }
    bool backspace() {
        if (cursor_ > 0) {
            --cursor_;
            text_.erase(cursor_, 1);
            rewrite(cursor_);
        } else if (!text_.empty()) {
            text_.erase(0, 1);
            rewrite(0);
        }
        return false;
    }
    bool deleteChar() {
        if (cursor_ < text_.size()) {
            text_.erase(cursor_, 1);
            rewrite(cursor_);
        }
        return false;
    }
    bool left() {
        if (cursor_ > 0) --cursor_;
        return placeCursor();
    }
    bool right() {
        if (cursor_ >= text_.size()) {
            type(" ");
            return false;
        }
        ++cursor_;
        return placeCursor();
    }
    bool home() {
        cursor_ = 0;
        return placeCursor();
    }
    bool end() {
        cursor_ = text_.size();
        return placeCursor();
    }
    bool wordLeft() {
        while (cursor_ > 0 && !isWordChar(text_[cursor_ - 1])) --cursor_;
        while (cursor_ > 0 && isWordChar(text_[cursor_ - 1])) --cursor_;
        return placeCursor();
    }
    bool wordRight() {
        while (cursor_ < text_.size() && isWordChar(text_[cursor_])) ++cursor_;
        while (cursor_ < text_.size() && !isWordChar(text_[cursor_])) ++cursor_;
        return placeCursor();
    }
    bool deleteToEnd() {
        text_.resize(cursor_);
        rewrite(cursor_);
        return false;
    }
    bool erase() {
        text_.clear();
        cursor_ = 0;
        rewrite(0);
        return false;
    }
    bool toggleInsert() {
        insert_ = !insert_;
        return false;
    }
    bool tab() {
        type(std::string(8 - cursor_ % 8, ' '));
        return false;
    }
    bool toggleLabels() {
        screen_.toggleKeyLabels();
        return false;
    }
    bool breakInput() {
        cursor_ = text_.size();
        placeCursor();
        throw BreakRequest{};
    }
    bool beep() {
        host_.beep();
        return false;
    }
    bool nothing() { return false; }

    KeyEvent waitShowingCursor() {
        if (insert_)
            screen_.setCursorShape(InsertCursorStart, InsertCursorStop);
        else
            screen_.setCursorShape(savedStart_, savedStop_);
        screen_.setCursorShown(true);
        KeyEvent key = host_.waitKey();
        screen_.setCursorShown(false);
        return key;
    }

    // Puts a run of characters in at the cursor with one rewrite, or refuses it whole.
    void type(std::string_view run) {
        size_t from = cursor_;
        size_t newLength =
            insert_ ? text_.size() + run.size() : std::max(text_.size(), cursor_ + run.size());
        if (newLength > MaxLineLength) {
            host_.beep();
            return;
        }
        if (insert_)
            text_.insert(cursor_, run);
        else
            text_.replace(cursor_, std::min(run.size(), text_.size() - cursor_), run);
        cursor_ += run.size();
        rewrite(from);
    }

    int offsetOf(size_t index) const { return startCol_ - 1 + static_cast<int>(index); }
    int rowOf(size_t index) const { return startRow_ + offsetOf(index) / TextScreen::Cols; }
    int columnOf(size_t index) const { return offsetOf(index) % TextScreen::Cols + 1; }

    // Writes one cell of the text's area through the screen's wrap, so that running off the
    // bottom row scrolls the viewport; the text's start row moves up with it.
    void putAt(size_t index, uint8_t c) {
        if (index == 0)
            screen_.setCursor(rowOf(0), columnOf(0));
        else
            screen_.setCursor(rowOf(index - 1), columnOf(index - 1) + 1);
        int expected = rowOf(index);
        screen_.putGlyph(c);
        startRow_ += screen_.cursorRow() - expected;
    }

    void rewrite(size_t from) {
        for (size_t i = from; i < text_.size(); ++i) putAt(i, static_cast<uint8_t>(text_[i]));
        for (size_t i = std::max(from, text_.size()); i < shownLength_; ++i) putAt(i, ' ');
        shownLength_ = text_.size();
        placeCursor();
    }

    bool placeCursor() {
        // The edit position can be the first cell of a row not yet on the screen (after a text
        // that filled its last row); the viewport scrolls to make room, as typing there would.
        while (startRow_ <= TextScreen::ViewportLast && rowOf(cursor_) > TextScreen::ViewportLast) {
            screen_.setCursor(TextScreen::ViewportLast, 1);
            screen_.lineAdvance();
            --startRow_;
        }
        screen_.setCursor(rowOf(cursor_), columnOf(cursor_));
        return false;
    }

    TextScreen& screen_;
    LineInputHost& host_;
    int startRow_;            // screen row of text position 0 (moves up when it scrolls)
    int startCol_;            // screen column of text position 0
    Text text_;               // the line typed so far
    size_t cursor_ = 0;       // edit position, 0 to the text length
    size_t shownLength_ = 0;  // how many cells the text covered when last drawn
    bool insert_ = false;     // insert mode, off at every prompt
    int savedStart_ = screen_.cursorStart();  // the program's cursor shape, for overwrite mode
    int savedStop_ = screen_.cursorStop();
};

// In the order of Action.
const std::array<Editor::Rule, static_cast<size_t>(Action::Ignore) + 1> Editor::Rules = {{
    {false, &Editor::nothing},       // Type (runs are typed before any action)
    {true, &Editor::enter},          // Enter
    {false, &Editor::backspace},     // Backspace
    {false, &Editor::deleteChar},    // Delete
    {true, &Editor::left},           // Left
    {true, &Editor::right},          // Right
    {true, &Editor::home},           // Home
    {true, &Editor::end},            // End
    {true, &Editor::wordLeft},       // WordLeft
    {true, &Editor::wordRight},      // WordRight
    {true, &Editor::deleteToEnd},    // DeleteToEnd
    {true, &Editor::erase},          // Erase
    {false, &Editor::toggleInsert},  // ToggleInsert
    {false, &Editor::tab},           // Tab
    {false, &Editor::toggleLabels},  // ToggleLabels
    {true, &Editor::nothing},        // NothingInsertOff
    {false, &Editor::breakInput},    // Break
    {false, &Editor::beep},          // Beep
    {false, &Editor::nothing},       // Ignore
}};

// Gives the screen back its cursor shape and visibility however the editor ends.
class CursorRestore {
public:
    explicit CursorRestore(TextScreen& screen)
        : screen_(screen),
          start_(screen.cursorStart()),
          stop_(screen.cursorStop()),
          shown_(screen.cursorShown()) {}
    ~CursorRestore() {
        screen_.setCursorShape(start_, stop_);
        screen_.setCursorShown(shown_);
    }
    CursorRestore(const CursorRestore&) = delete;
    CursorRestore& operator=(const CursorRestore&) = delete;

private:
    TextScreen& screen_;
    int start_, stop_;
    bool shown_;
};

}  // namespace

Text editLine(TextScreen& screen, LineInputHost& host) {
    CursorRestore restore(screen);
    Editor editor(screen, host);
    return editor.run();
}

}  // namespace rt
