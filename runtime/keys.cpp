// STUB: to be implemented.
#include "runtime/keys.h"
namespace rt {
bool reportableScanCode(uint8_t) { return true; }
bool KeyBuffer::take(KeyEvent& out) {
    if (keys_.empty()) return false;
    out = keys_.front();
    keys_.pop_front();
    return true;
}
Text KeyBuffer::poll() {
    KeyEvent k;
    return take(k) ? keyText(k) : Text();
}
Text keyText(KeyEvent k) {
    if (k.charCode) return Text(1, static_cast<char>(k.charCode));
    return Text{'\0', static_cast<char>(k.scanCode)};
}
}  // namespace rt
