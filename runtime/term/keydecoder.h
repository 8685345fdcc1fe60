// Terminal input bytes to PC keys: a table of escape sequences and modifier templates turns
// what an xterm-like terminal or the Linux console sends into character codes and IBM PC scan
// codes. Pure: bytes come in through feed(), the continuation wait through timeout().
//
// Choices where the terminal cannot tell or the PC has no code:
// - Backspace arrives as 127 or 8; both give Backspace (8, 14). Ctrl-Backspace, which most
//   terminals send as 8, is therefore Backspace too.
// - Esc followed by a byte is Alt with that key. Esc followed by Esc is a plain Esc (the second
//   one waits for more), so a quickly doubled Esc is never lost as Alt-Esc.
// - Modified keys take the PC code of the strongest modifier: Alt, then Ctrl, then Shift.
//   Cursor and editing keys ignore Shift. Combinations the PC keyboard gives only on its
//   enhanced BIOS (Ctrl-Up, Alt-Home, Alt-Enter, Alt with punctuation, ...) get their enhanced
//   scan codes, and keypad 5 gets 76: none of them is reportable, so pollKey drops them.
//   Ctrl-Alt with a letter has no PC code and gives (0, 0), dropped as well.
// - UTF-8 characters give their code page 437 code (128-255) with scan code 0, like a code
//   typed with Alt and the keypad; characters outside the code page, and the pictures of the
//   control codes, are dropped (they would act as control keys).
// - Unknown or malformed sequences are swallowed whole.
// - The kitty keyboard protocol's CSI code ; modifiers u gives the key the same keys would give
//   without it (CSI 27 u is Esc at once), and its answer to the flags query (CSI ? flags u) is
//   noted, not typed. Keys with no PC counterpart there (F13 and up, media keys) are dropped.
// - Answers to the start-up queries are noted, not typed, whatever their length: the primary
//   device attributes (CSI ? ... c) and, while one is expected, the cursor style (DCS 1 $ r
//   Ps SP q ST) and the cursor colour (OSC 12 ; colour BEL or ST); an Esc P or Esc ] typed
//   then would otherwise be Alt-Shift-P or Alt-].
// - While answers are due (until the device attributes, which come last), a lone Esc or the
//   beginning of an answer may be held longer than ESCDELAY (a slow link delivers an answer
//   in pieces): holdingAnswer() tells the caller to wait its longer time before timeout().
//   A lone Esc held past ESCDELAY is a key as soon as what follows it begins no answer.
// - Key strings the terminal's description gives (terminfo's kdch1, kich1, khome, ...) are
//   taken before the built-in table: they describe this terminal in keypad mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/core/keys.h"

namespace rt {

class KeyDecoder {
public:
    // Takes one input byte; appends the keys it completes.
    void feed(uint8_t byte, std::vector<KeyEvent>& out);
    // The continuation wait (ESCDELAY, on the caller's clock) has passed with no new byte:
    // a lone Esc becomes Esc (27, 1), Esc with an unfinished sequence is dropped.
    void timeout(std::vector<KeyEvent>& out);
    // Bytes are held waiting for more.
    bool pending() const { return !sequence_.empty() || utf8Left_ > 0 || inStatus_; }
    // The terminal's answers seen since the last call: to the kitty keyboard flags query
    // (CSI ? flags u) and to the primary device attributes request (CSI ? ... c).
    enum Reply : unsigned {
        KeyboardFlags = 1,
        DeviceAttributes = 2,
        CursorStyle = 4,
        CursorColour = 8
    };
    unsigned takeReplies() {
        const unsigned r = replies_;
        replies_ = 0;
        return r;
    }

    // A cursor style answer (DCS 1 $ r Ps SP q ST) may come before the device attributes.
    void expectCursorStyle(bool expected = true) { statusExpected_ = expected; }
    // A cursor colour answer (OSC 12 ; colour ST) may come before the device attributes.
    void expectCursorColour(bool expected = true) { colourExpected_ = expected; }
    // The device attributes answer is due: until it comes, the beginning of an answer is held
    // (holdingAnswer()). false: the time for answers is up, and nothing more is expected.
    void expectAttributes(bool expected = true) {
        attributesDue_ = expected;
        if (!expected) statusExpected_ = colourExpected_ = false;
    }
    // The style the terminal reported (Ps, digits; empty for its default); valid after a
    // CursorStyle reply.
    const std::string& cursorStyle() const { return cursorStyle_; }
    // The cursor colour the terminal reported, as it gave it (rgb:rrrr/gggg/bbbb, #rrggbb);
    // valid after a CursorColour reply.
    const std::string& cursorColour() const { return cursorColour_; }
    // The bytes held could begin an answer still due: the caller's wait before timeout() is
    // the answers' longer one.
    bool holdingAnswer() const;
    // ESCDELAY has passed since a lone Esc that is still held for an answer: unless the next
    // byte continues an answer, the Esc was typed.
    void escDelayPassed() {
        if (sequence_.size() == 1) escLate_ = true;
    }

    // The terminal's character set is a single-byte one: the bytes 128-255 are the characters
    // given (0: none), not UTF-8.
    void setSingleByteSet(const std::array<char32_t, 128>& high) {
        high_ = high;
        singleByte_ = true;
    }

    // The terminal sends bytes for key: recognised before the built-in table. Strings that do
    // not begin with Esc, or that are not one complete sequence, are ignored.
    void addKey(std::string_view bytes, KeyEvent key);
    // The terminfo capabilities that name PC keys, and the key each is.
    static const std::vector<std::pair<const char*, KeyEvent>>& terminfoKeys();

    // The continuation wait in milliseconds when ESCDELAY does not set it (at most
    // MaxEscDelayMs).
    static constexpr int DefaultEscDelayMs = 25;
    static constexpr int MaxEscDelayMs = 10000;

private:
    void startByte(uint8_t byte, bool alt, std::vector<KeyEvent>& out);
    void sequenceByte(uint8_t byte, std::vector<KeyEvent>& out);
    void utf8Byte(uint8_t byte, std::vector<KeyEvent>& out);
    void finishSequence(uint8_t final, std::vector<KeyEvent>& out);
    void statusByte(uint8_t byte, std::vector<KeyEvent>& out);
    const KeyEvent* extraKey(std::string_view bytes) const;

    std::string sequence_;   // the escape sequence so far, from its Esc; empty when none
    bool overlong_ = false;  // the sequence outgrew any known one: swallow it to its end
    int utf8Left_ = 0;       // continuation bytes still expected of a UTF-8 character
    char32_t utf8Code_ = 0;  // the code point gathered so far
    char32_t utf8Min_ = 0;   // smallest code point of this length (rejects overlong forms)
    bool utf8Alt_ = false;   // the character came after an Esc (Alt)
    unsigned replies_ = 0;
    // The sequence so far has the form of an attributes answer (CSI ? digits and ;), which
    // may run past MaxSequence.
    bool answerShape_ = false;
    bool statusExpected_ = false;  // a DCS answer is due (until the device attributes come)
    bool colourExpected_ = false;  // an OSC answer is due (until the device attributes come)
    bool attributesDue_ = false;   // the device attributes answer is due
    bool escLate_ = false;         // the lone Esc held has waited past ESCDELAY
    bool inStatus_ = false;        // inside an answer: its bytes gather in status_ up to ST
    char statusKind_ = 'P';        // P: a DCS answer, ]: an OSC one
    std::string status_;
    std::string cursorStyle_;
    std::string cursorColour_;
    std::vector<std::pair<std::string, KeyEvent>> extras_;
    bool singleByte_ = false;
    std::array<char32_t, 128> high_{};
};

}  // namespace rt

namespace rt {

// The bytes an xterm-like terminal sends for a key: the character (code page 437 as UTF-8),
// Alt as an Esc prefix, and the usual sequences for function, cursor and editing keys. Keys
// without a common sequence give the empty string.
std::string keyBytes(KeyEvent key);

}  // namespace rt
