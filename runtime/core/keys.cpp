// The key buffer behind pollKey: what each extended key's scan code means, dropping the keys
// that give nothing, and the one- or two-character key texts.
#include "runtime/core/keys.h"

#include <array>

namespace rt {

namespace {

enum ScanProperty : uint8_t {
    Reportable = 1,   // gives a two-character text
    EditorBeeps = 2,  // the line editor has no use for it and beeps
};

// What the PC makes of each extended key, by scan code: the one table the key buffer, the
// line editor and the hand-over of typed-ahead keys read.
constexpr std::array<uint8_t, 256> ScanProperties = [] {
    std::array<uint8_t, 256> p{};
    auto mark = [&p](int from, int to, uint8_t property) {
        for (int s = from; s <= to; ++s) p[s] |= property;
    };
    // Ctrl-2, Shift-Tab and the Alt letters, F1-F10, the cursor and editing keys, and the
    // shifted function and cursor keys; keypad 5 and Alt with punctuation fall outside.
    mark(3, 3, Reportable);
    mark(15, 25, Reportable);
    mark(30, 38, Reportable);
    mark(44, 50, Reportable);
    mark(59, 68, Reportable);
    mark(71, 73, Reportable);
    mark(75, 75, Reportable);
    mark(77, 77, Reportable);
    mark(79, 140, Reportable);
    // Up, Down, PgUp, PgDn, Ctrl-Home, Ctrl-PgDn, Ctrl-PgUp, Shift-Tab, Ctrl-PrtSc, Ctrl-2,
    // the Alt letters and digits, and the shifted, control and alternate function keys. The
    // plain function keys, F11 and F12, Alt-minus and Alt-equals do nothing at all.
    for (int s : {72, 80, 73, 81, 119, 118, 132, 15, 114, 3}) p[s] |= EditorBeeps;
    mark(16, 25, EditorBeeps);
    mark(30, 38, EditorBeeps);
    mark(44, 50, EditorBeeps);
    mark(120, 129, EditorBeeps);
    mark(84, 113, EditorBeeps);
    mark(135, 140, EditorBeeps);
    return p;
}();

// Only a key that gives a text can reach the editor.
constexpr bool beepingKeysAreReportable = [] {
    for (uint8_t p : ScanProperties)
        if ((p & EditorBeeps) && !(p & Reportable)) return false;
    return true;
}();
static_assert(beepingKeysAreReportable);

}  // namespace

bool reportableScanCode(uint8_t scan) {
    return ScanProperties[scan] & Reportable;
}

bool editorBeepsAt(uint8_t scan) {
    return ScanProperties[scan] & EditorBeeps;
}

void KeyBuffer::dropUnreportable() {
    while (!keys_.empty() && keys_.front().charCode == 0 &&
           !reportableScanCode(keys_.front().scanCode))
        keys_.pop_front();
}

bool KeyBuffer::take(KeyEvent& out) {
    dropUnreportable();
    if (keys_.empty()) return false;
    out = keys_.front();
    keys_.pop_front();
    return true;
}

std::vector<KeyEvent> KeyBuffer::takeAll() {
    std::vector<KeyEvent> all;
    KeyEvent k;
    while (take(k)) all.push_back(k);
    return all;
}

Text KeyBuffer::poll() {
    KeyEvent k;
    return take(k) ? keyText(k) : Text();
}

Text keyText(KeyEvent k) {
    if (k.charCode != 0) return Text(1, static_cast<char>(k.charCode));
    return Text{'\0', static_cast<char>(k.scanCode)};
}

}  // namespace rt
