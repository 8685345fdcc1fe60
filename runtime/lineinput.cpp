// Prompted line input: the statement loop (prompt, edit, parse, "Redo from start"), the line
// editor that keeps its text on the screen from where the prompt ended, and the item parsers.
// The parsers are pure; the editor talks only to the TextScreen and its LineInputHost.
#include "runtime/lineinput.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/error.h"

namespace rt {

// ---------------------------------------------------------------------------------------------
// Item parsing

namespace {

constexpr int RedoFromStart = -1;

struct ItemError {
    int number;
};

bool isBlankTabLf(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
bool isNumberSpace(char c) {
    return isBlankTabLf(c) || c == '\r';
}
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class ItemScanner {
public:
    explicit ItemScanner(std::string_view line) : line_(line) {}

    bool atEnd() const { return pos_ >= line_.size(); }
    char peek() const { return atEnd() ? '\0' : line_[pos_]; }
    void skipBlankTabLf() {
        while (!atEnd() && isBlankTabLf(line_[pos_])) ++pos_;
    }
    // Consumes the comma between items; false when something else (or nothing) stands there.
    bool takeComma() {
        skipBlankTabLf();
        if (peek() != ',') return false;
        ++pos_;
        return true;
    }

    int16_t integerItem() {
        skipBlankTabLf();
        if (peek() == '&') return radixNumber();
        return decimalNumber();
    }

    Text stringItem() {
        skipBlankTabLf();
        if (peek() == '"') {
            ++pos_;
            size_t close = line_.find('"', pos_);
            if (close == std::string_view::npos) close = line_.size();
            Text item(line_.substr(pos_, close - pos_));
            pos_ = std::min(close + 1, line_.size());
            return item;
        }
        size_t comma = line_.find(',', pos_);
        if (comma == std::string_view::npos) comma = line_.size();
        std::string_view item = line_.substr(pos_, comma - pos_);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        pos_ = comma;
        return Text(item);
    }

private:
    // Inside a decimal number every blank, tab, line feed and carriage return is skipped.
    char peekInNumber() {
        while (!atEnd() && isNumberSpace(line_[pos_])) ++pos_;
        return upper(peek());
    }

    // &H hexadecimal, &O or a bare & octal. Blanks end the number here.
    int16_t radixNumber() {
        ++pos_;
        unsigned base = 8;
        char letter = upper(peek());
        if (letter == 'H')
            base = 16, ++pos_;
        else if (letter == 'O')
            ++pos_;
        uint32_t value = 0;
        for (;;) {
            char c = upper(peek());
            unsigned digit;
            if (isDigit(c))
                digit = static_cast<unsigned>(c - '0');
            else if (base == 16 && c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                break;
            if (digit >= base) break;
            value = value * base + digit;
            if (value > 0xFFFF) throw ItemError{Overflow};
            ++pos_;
        }
        // The unsigned pattern is taken as the 16-bit value: &HFFFF is -1.
        auto result = static_cast<int16_t>(static_cast<uint16_t>(value));
        char suffix = peek();
        if (suffix == '%' || suffix == '&' || suffix == '!' || suffix == '#') ++pos_;
        return result;
    }

    int16_t decimalNumber() {
        std::string digits;  // what strtod reads: sign, mantissa, exponent
        bool mantissaDigits = false;
        bool written_whole = true;  // no decimal point and no exponent
        char c = peekInNumber();
        if (c == '+' || c == '-') {
            digits += c;
            ++pos_;
            c = peekInNumber();
        }
        while (isDigit(c)) {
            digits += c, mantissaDigits = true, ++pos_;
            c = peekInNumber();
        }
        if (c == '.') {
            written_whole = false;
            digits += c, ++pos_;
            c = peekInNumber();
            while (isDigit(c)) {
                digits += c, mantissaDigits = true, ++pos_;
                c = peekInNumber();
            }
        }
        if (c == 'E' || c == 'D') {
            written_whole = false;
            ++pos_;
            std::string exponent = "e";
            c = peekInNumber();
            if (c == '+' || c == '-') {
                exponent += c, ++pos_;
                c = peekInNumber();
            }
            bool exponentDigits = false;
            while (isDigit(c)) {
                exponent += c, exponentDigits = true, ++pos_;
                c = peekInNumber();
            }
            if (exponentDigits) digits += exponent;
        }

        // A number without digits is 0 (an empty line, a lone sign or point, even E5).
        double value = mantissaDigits ? std::strtod(digits.c_str(), nullptr) : 0.0;
        if (std::isinf(value)) throw ItemError{Overflow};

        if (c == '%') {
            ++pos_;
            if (value != std::trunc(value) || value < -32768.0 || value > 32767.0)
                throw ItemError{TypeMismatch};
        } else if (c == '&') {
            ++pos_;
            if (value != std::trunc(value)) throw ItemError{TypeMismatch};
        } else if (c == '!' || c == '#') {
            ++pos_;
        }

        if (written_whole && value >= -32768.0 && value <= 32767.0)
            return static_cast<int16_t>(value);
        // Halves go to the even neighbour (the default rounding mode). Everything outside the
        // 16-bit range is Overflow, including magnitudes of 2^31 and more that still fit a
        // double: we refuse that band like its neighbours rather than mimic the 32-bit FPU
        // conversion.
        double rounded = std::nearbyint(value);
        if (rounded < -32768.0 || rounded > 32767.0) throw ItemError{Overflow};
        return static_cast<int16_t>(rounded);
    }

    std::string_view line_;
    size_t pos_ = 0;
};

}  // namespace

int parseInputLine(std::string_view line, const std::vector<TargetType>& targets,
                   std::vector<InputValue>& values) {
    // Values are held here until the whole line fits; a refused line stores nothing.
    std::vector<InputValue> holding(targets.size());
    ItemScanner scan(line);
    try {
        for (size_t i = 0; i < targets.size(); ++i) {
            if (targets[i] == TargetType::Integer)
                holding[i].integer = scan.integerItem();
            else
                holding[i].text = scan.stringItem();
            if (i + 1 < targets.size()) {
                if (!scan.takeComma()) return RedoFromStart;
            } else {
                scan.skipBlankTabLf();
                if (!scan.atEnd()) return RedoFromStart;
            }
        }
    } catch (const ItemError& e) {
        return e.number;
    }
    values = std::move(holding);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The line editor

namespace {

constexpr size_t MaxLineLength = 255;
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

Action actionForChar(uint8_t c) {
    switch (c) {
        case CtrlM:
            return Action::Enter;
        case CtrlH:
            return Action::Backspace;
        case CtrlBracket:
            return Action::Left;
        case CtrlBackslash:
            return Action::Right;
        case CtrlK:
            return Action::Home;
        case CtrlN:
            return Action::End;
        case CtrlB:
            return Action::WordLeft;
        case CtrlF:
            return Action::WordRight;
        case CtrlE:
            return Action::DeleteToEnd;
        case Escape:
        case CtrlU:
            return Action::Erase;
        case CtrlR:
            return Action::ToggleInsert;
        case CtrlI:
            return Action::Tab;
        case CtrlT:
            return Action::ToggleLabels;
        case CtrlJ:
            return Action::NothingInsertOff;
        case CtrlC:
            return Action::Break;
        case CtrlCaret:
        case CtrlUnderscore:
        case CtrlG:
        case CtrlL:
            return Action::Beep;
        default:
            return Action::Type;
    }
}

Action actionForScan(uint8_t s) {
    switch (s) {
        case ScanHome:
            return Action::Home;
        case ScanLeft:
            return Action::Left;
        case ScanRight:
            return Action::Right;
        case ScanEnd:
            return Action::End;
        case ScanIns:
            return Action::ToggleInsert;
        case ScanDel:
            return Action::Delete;
        case ScanCtrlLeft:
            return Action::WordLeft;
        case ScanCtrlRight:
            return Action::WordRight;
        case ScanCtrlEnd:
            return Action::DeleteToEnd;
        default:
            return editorBeepsAt(s) ? Action::Beep : Action::Ignore;
    }
}

Action actionFor(const KeyEvent& key) {
    return key.charCode != 0 ? actionForChar(key.charCode) : actionForScan(key.scanCode);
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

    // Returns true when the input ends.
    bool act(Action action) {
        switch (action) {
            case Action::Enter:
                insert_ = false;
                rewrite(cursor_);
                return true;
            case Action::Backspace:
                if (cursor_ > 0) {
                    --cursor_;
                    text_.erase(cursor_, 1);
                    rewrite(cursor_);
                } else if (!text_.empty()) {
                    text_.erase(0, 1);
                    rewrite(0);
                }
                break;
            case Action::Delete:
                if (cursor_ < text_.size()) {
                    text_.erase(cursor_, 1);
                    rewrite(cursor_);
                }
                break;
            case Action::Left:
                insert_ = false;
                if (cursor_ > 0) --cursor_;
                placeCursor();
                break;
            case Action::Right:
                insert_ = false;
                if (cursor_ < text_.size()) {
                    ++cursor_;
                    placeCursor();
                } else {
                    type(" ");
                }
                break;
            case Action::Home:
                insert_ = false;
                cursor_ = 0;
                placeCursor();
                break;
            case Action::End:
                insert_ = false;
                cursor_ = text_.size();
                placeCursor();
                break;
            case Action::WordLeft:
                insert_ = false;
                while (cursor_ > 0 && !isWordChar(text_[cursor_ - 1])) --cursor_;
                while (cursor_ > 0 && isWordChar(text_[cursor_ - 1])) --cursor_;
                placeCursor();
                break;
            case Action::WordRight:
                insert_ = false;
                while (cursor_ < text_.size() && isWordChar(text_[cursor_])) ++cursor_;
                while (cursor_ < text_.size() && !isWordChar(text_[cursor_])) ++cursor_;
                placeCursor();
                break;
            case Action::DeleteToEnd:
                insert_ = false;
                text_.resize(cursor_);
                rewrite(cursor_);
                break;
            case Action::Erase:
                insert_ = false;
                text_.clear();
                cursor_ = 0;
                rewrite(0);
                break;
            case Action::ToggleInsert:
                insert_ = !insert_;
                break;
            case Action::Tab:
                type(std::string(8 - cursor_ % 8, ' '));
                break;
            case Action::ToggleLabels:
                screen_.toggleKeyLabels();
                break;
            case Action::NothingInsertOff:
                insert_ = false;
                break;
            case Action::Break:
                cursor_ = text_.size();
                placeCursor();
                throw BreakRequest{};
            case Action::Beep:
                host_.beep();
                break;
            case Action::Ignore:
            case Action::Type:
                break;
        }
        return false;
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

    void placeCursor() {
        // The edit position can be the first cell of a row not yet on the screen (after a text
        // that filled its last row); the viewport scrolls to make room, as typing there would.
        while (startRow_ <= TextScreen::ViewportLast && rowOf(cursor_) > TextScreen::ViewportLast) {
            screen_.setCursor(TextScreen::ViewportLast, 1);
            screen_.lineAdvance();
            --startRow_;
        }
        screen_.setCursor(rowOf(cursor_), columnOf(cursor_));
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

Text LineInput::editLine() {
    CursorRestore restore(screen_);
    Editor editor(screen_, host_);
    return editor.run();
}

Text LineInput::readRedirectedLine() {
    Text line = host_.readLine();
    if (line.size() > MaxLineLength) line.resize(MaxLineLength);
    // Echoed after the prompt so that the screen reads like a typed session.
    if (screen_.cursorColumn() > TextScreen::Cols && !line.empty()) screen_.lineAdvance();
    for (char c : line) screen_.putGlyph(static_cast<uint8_t>(c));
    return line;
}

void LineInput::write(std::string_view text) {
    if (transcript_)
        transcript_->putText(text);
    else
        screen_.putText(text);
}

void LineInput::lineEnd() {
    if (transcript_)
        transcript_->lineEnd();
    else
        screen_.lineAdvance();
}

std::vector<InputValue> LineInput::input(std::string_view prompt, bool noQuestionMark,
                                         const std::vector<TargetType>& targets, bool stayOnRow) {
    for (;;) {
        write(prompt);
        if (!noQuestionMark) write("? ");
        Text line;
        if (transcript_) {
            // Standard output is not the screen: the line goes into the transcript as typed.
            line = host_.inputRedirected() ? host_.readLine() : editLine();
            if (line.size() > MaxLineLength) line.resize(MaxLineLength);
            transcript_->putText(line);
        } else {
            line = host_.inputRedirected() ? readRedirectedLine() : editLine();
        }
        if (!stayOnRow) lineEnd();
        if (transcript_) transcript_->flush();

        std::vector<InputValue> values;
        int result = parseInputLine(line, targets, values);
        if (result == 0) return values;
        lineEnd();
        if (result != RedoFromStart) {
            write(errorText(result));
            lineEnd();
        }
        write("Redo from start");
        lineEnd();
    }
}

int16_t LineInput::inputInteger(std::string_view prompt, bool noQuestionMark) {
    return input(prompt, noQuestionMark, {TargetType::Integer})[0].integer;
}

Text LineInput::inputString(std::string_view prompt, bool noQuestionMark) {
    return input(prompt, noQuestionMark, {TargetType::String})[0].text;
}

}  // namespace rt
