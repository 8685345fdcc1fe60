// A terminal's byte stream, byte by byte (the rule: sequence_tracker.h).
#include "runtime/term/sequence_tracker.h"

namespace rt {

namespace {

constexpr uint8_t Can = 0x18, Sub = 0x1a, Esc = 0x1b, Bel = 0x07;

bool resets(uint8_t c) {
    return c == Esc || c == Can || c == Sub;
}

}  // namespace

void SequenceTracker::feed(std::string_view bytes) {
    // ESC, CAN and SUB each set the state whatever it was: only the last of them and what
    // follows it decide where the stream stands.
    size_t from = bytes.size();
    while (from > 0 && !resets(static_cast<uint8_t>(bytes[from - 1]))) --from;
    if (from > 0) --from;  // that byte itself; none: all of them count
    for (size_t i = from; i < bytes.size(); ++i) step(static_cast<uint8_t>(bytes[i]));
}

size_t SequenceTracker::restLength(std::string_view next) const {
    if (inGround()) return 0;
    SequenceTracker t = *this;
    for (size_t i = 0; i < next.size(); ++i) {
        t.step(static_cast<uint8_t>(next[i]));
        if (t.inGround()) return i + 1;
    }
    return NoEnd;
}

void SequenceTracker::step(uint8_t c) {
    if (c == Can || c == Sub) {
        reset();
        return;
    }
    if (c == Esc) {
        state_ = State::Escape;
        need_ = 0;
        return;
    }
    switch (state_) {
        case State::Utf8:
            if ((c & 0xc0) == 0x80) {
                if (--need_ == 0) state_ = State::Ground;
                return;
            }
            // Given up: the byte is read afresh.
            reset();
            [[fallthrough]];
        case State::Ground:
            if (utf8_ && c >= 0xc2 && c <= 0xf4) {
                state_ = State::Utf8;
                need_ = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
            }
            return;
        case State::Escape:
            if (c == '[')
                state_ = State::Csi;
            else if (c == ']' || c == 'P' || c == 'X' || c == '^' || c == '_')
                state_ = State::String;
            else if (c >= 0x20 && c <= 0x2f)
                state_ = State::EscapeIntermediate;
            else if (c >= 0x30 && c <= 0x7e)
                state_ = State::Ground;
            return;
        case State::EscapeIntermediate:
            if (c >= 0x30 && c <= 0x7e) state_ = State::Ground;
            return;
        case State::Csi:
            if (c >= 0x40 && c <= 0x7e) state_ = State::Ground;
            return;
        case State::String:
            if (c == Bel) state_ = State::Ground;
            return;
    }
}

}  // namespace rt
