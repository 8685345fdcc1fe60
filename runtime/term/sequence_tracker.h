// Where a terminal's byte stream stands: on ground, or inside an escape sequence, a control
// string or a UTF-8 character that bytes still to come complete. Fed with what each write
// actually took, it tells whether a terminal cut off there would read whoever writes next as
// the rest of something, and how many of the bytes still to go finish it.
//
// The one rule: it reads the stream as an ECMA-48 terminal does. CAN and SUB end whatever is
// in progress, ESC begins anew from anywhere (and with a backslash ends a string), other C0
// controls are acted on without leaving a sequence, and a UTF-8 character is given up at the
// first byte that does not continue it. (ESC in a string is an ESC like any other: the
// backslash after it is a final byte.) Pure and allocation-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rt {

class SequenceTracker {
public:
    enum class State : uint8_t {
        Ground,              // between characters and sequences
        Escape,              // after ESC
        EscapeIntermediate,  // ESC and intermediates (ESC ( 0): a final byte to come
        Csi,                 // ESC [ and parameters: a final byte to come
        String,              // OSC, DCS, SOS, PM or APC: BEL or ESC \ to come
        Utf8,                // a UTF-8 character's lead byte and some of its continuation
    };
    static constexpr size_t NoEnd = static_cast<size_t>(-1);

    // utf8: bytes from 0x80 up form UTF-8 characters (otherwise each is one character).
    explicit SequenceTracker(bool utf8 = true) : utf8_(utf8) {}

    void setUtf8(bool on) { utf8_ = on; }
    // Linear in the bytes, and in practice in those after the last ESC among them.
    void feed(std::string_view bytes);
    State state() const { return state_; }
    bool inGround() const { return state_ == State::Ground; }
    // How many of next, fed from here, bring the stream back to ground: 0 on ground, NoEnd
    // when next ends before that.
    size_t restLength(std::string_view next) const;
    // Back to ground: whoever wrote last left the terminal there.
    void reset() {
        state_ = State::Ground;
        need_ = 0;
    }

private:
    void step(uint8_t c);

    State state_ = State::Ground;
    uint8_t need_ = 0;  // continuation bytes the UTF-8 character still needs
    bool utf8_;
};

}  // namespace rt
