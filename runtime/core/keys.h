// The key buffer behind pollKey: decoded keys as character code and scan code, returned as
// the PC key texts (one character, or code 0 and the scan code).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "runtime/core/text.h"

namespace rt {

struct KeyEvent {
    uint8_t charCode = 0;  // 1-255 for keys with a character code, 0 for extended keys
    uint8_t scanCode = 0;  // the IBM PC scan code
    bool operator==(const KeyEvent&) const = default;
};

// Whether an extended key's scan code gives a two-character text (others give nothing).
bool reportableScanCode(uint8_t scan);
// Whether the line editor beeps at an extended key it has no action for (others it ignores).
bool editorBeepsAt(uint8_t scan);

// Keys typed and not yet read. Typed faster than the program reads, they are kept up to
// Capacity; the ones beyond are dropped, as a full keyboard buffer drops them, and counted so
// that the console can beep.
class KeyBuffer {
public:
    static constexpr size_t Capacity = 4096;

    void push(KeyEvent key) {
        if (keys_.size() < Capacity)
            keys_.push_back(key);
        else
            ++dropped_;
    }
    // Keys dropped elsewhere on their way here count as dropped here.
    void noteDropped(size_t n) { dropped_ += n; }
    // Whether keys were dropped since the last call.
    bool takeDropped() {
        bool any = dropped_ != 0;
        dropped_ = 0;
        return any;
    }
    bool empty() const { return keys_.empty(); }
    size_t size() const { return keys_.size(); }
    void clear() { keys_.clear(); }
    // Takes the next key that gives a text; drops those that give nothing.
    bool take(KeyEvent& out);
    // Drops the keys at the front that give nothing, so empty() tells whether a key waits.
    void dropUnreportable();
    // Takes every key that gives a text, in order.
    std::vector<KeyEvent> takeAll();
    // The text of the next reportable key, or the empty text.
    Text poll();

private:
    std::deque<KeyEvent> keys_;
    size_t dropped_ = 0;
};

Text keyText(KeyEvent key);

}  // namespace rt
