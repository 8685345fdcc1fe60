// The key buffer behind pollKey: which extended keys give a text, dropping the rest, and the
// one- or two-character key texts.
#include "runtime/keys.h"

namespace rt {

bool reportableScanCode(uint8_t scan) {
    // Ctrl-2, Shift-Tab and the Alt letters, F1-F10, the cursor and editing keys, and the
    // shifted function and cursor keys; keypad 5 and Alt with punctuation fall outside.
    return scan == 3 || (scan >= 15 && scan <= 25) || (scan >= 30 && scan <= 38) ||
           (scan >= 44 && scan <= 50) || (scan >= 59 && scan <= 68) || (scan >= 71 && scan <= 73) ||
           scan == 75 || scan == 77 || (scan >= 79 && scan <= 140);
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
