// Fuzzes the line input: the item parser with arbitrary lines and target lists, and the line
// editor and input statement with arbitrary key sequences on a real TextScreen.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "runtime/core/error.h"
#include "runtime/core/lineinput.h"
#include "runtime/core/screen.h"

namespace {

using namespace rt;

void check(bool ok) {
    if (!ok) std::abort();
}

struct ScriptEnd {};

// Keys from bytes: a 0 byte makes the next byte an extended key's scan code, any other byte
// is a key with that character code. The typed-ahead flag follows a bit of the mode byte.
class ByteHost : public LineInputHost {
public:
    ByteHost(const uint8_t* data, size_t size, bool typeAhead, bool redirected)
        : data_(data), size_(size), typeAhead_(typeAhead), redirected_(redirected) {}

    KeyEvent waitKey() override {
        if (pos_ >= size_) throw ScriptEnd{};
        uint8_t b = data_[pos_++];
        if (b != 0) return KeyEvent{b, 0};
        if (pos_ >= size_) throw ScriptEnd{};
        return KeyEvent{0, data_[pos_++]};
    }
    bool keyWaiting() override { return typeAhead_ && pos_ < size_; }
    void beep() override {}
    bool inputRedirected() override { return redirected_; }
    Text readLine() override {
        if (pos_ >= size_) throw ScriptEnd{};
        size_t end = pos_;
        while (end < size_ && data_[end] != '\n') ++end;
        Text line(reinterpret_cast<const char*>(data_ + pos_), end - pos_);
        pos_ = end + 1;
        return line;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool typeAhead_;
    bool redirected_;
};

void fuzzParser(uint8_t mode, std::string_view line) {
    std::vector<TargetType> targets;
    size_t count = 1 + (mode >> 1) % 3;
    for (size_t i = 0; i < count; ++i)
        targets.push_back((mode >> (3 + i)) & 1 ? TargetType::String : TargetType::Integer);
    std::vector<InputValue> values(targets.size());
    values[0].integer = 4321;
    int result = parseInputLine(line, targets, values);
    check(result == 0 || result == -1 || result == Overflow || result == TypeMismatch);
    check(values.size() == targets.size());
    if (result != 0) check(values[0].integer == 4321 && values[0].text.empty());
}

void checkScreen(const TextScreen& screen) {
    check(screen.cursorRow() >= 1 && screen.cursorRow() <= TextScreen::Rows);
    check(screen.cursorColumn() >= 1 && screen.cursorColumn() <= TextScreen::Cols + 1);
    check(!screen.cursorShown());
}

void fuzzEditor(uint8_t mode, const uint8_t* data, size_t size) {
    if (size < 2) return;
    TextScreen screen;
    screen.clearScreen();
    int row = 1 + data[0] % TextScreen::Rows;
    int column = 1 + data[1] % (TextScreen::Cols + 1);
    screen.setCursor(row, column);
    ByteHost host(data + 2, size - 2, mode & 2, mode & 4);
    LineInput input(screen, host);
    try {
        if (mode & 8) {
            std::vector<TargetType> targets{TargetType::Integer};
            if (mode & 16) targets.push_back(TargetType::String);
            auto values = input.input("Prompt", mode & 32, targets);
            check(values.size() == targets.size());
        } else {
            bool scrollFree = row <= 20;
            int startColumn = column > TextScreen::Cols ? 1 : column;
            int startRow = column > TextScreen::Cols ? row + 1 : row;
            Text text = input.editLine();
            check(text.size() <= 255);
            if (scrollFree) {
                // The whole text stands on the screen from where the editor started, and
                // nothing else is left on the (cleared) rows above the label row.
                int first = (startRow - 1) * TextScreen::Cols + startColumn - 1;
                for (int r = 1; r <= TextScreen::ViewportLast; ++r) {
                    for (int col = 1; col <= TextScreen::Cols; ++col) {
                        int index = (r - 1) * TextScreen::Cols + col - 1 - first;
                        bool inText = index >= 0 && index < static_cast<int>(text.size());
                        uint8_t want = inText ? static_cast<uint8_t>(text[index]) : ' ';
                        check(screen.cell(r, col).ch == want);
                    }
                }
            }
        }
    } catch (const ScriptEnd&) {
    } catch (const BreakRequest&) {
    }
    checkScreen(screen);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    uint8_t mode = data[0];
    if ((mode & 1) == 0) {
        fuzzParser(mode, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        fuzzEditor(mode, data + 1, size - 1);
    }
    return 0;
}
