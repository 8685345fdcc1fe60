// The key decoder's tables and the small state machine that frames escape sequences and UTF-8
// characters. Every key a sequence names is looked up in tables; the only logic is framing
// (where a sequence ends) and stripping the modifier parameter by template.
#include "runtime/term/keydecoder.h"

#include <array>
#include <string_view>

#include "runtime/term/cp437.h"

namespace rt {
namespace {

// ---- Plain keys: the PC scan code of each ASCII character on a US keyboard ----

// Each row of the keyboard, unshifted and shifted, starting at its first scan code.
struct KeyRow {
    uint8_t firstScan;
    std::string_view plain;
    std::string_view shifted;
};
constexpr KeyRow KeyRows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {57, " ", " "},
};

constexpr uint8_t scanOfPrintable(char c) {
    for (const auto& row : KeyRows) {
        for (size_t i = 0; i < row.plain.size(); ++i) {
            if (row.plain[i] == c || row.shifted[i] == c) {
                return static_cast<uint8_t>(row.firstScan + i);
            }
        }
    }
    return 0;
}

// What each byte below 128 means typed alone.
constexpr std::array<KeyEvent, 128> PlainKeys = [] {
    std::array<KeyEvent, 128> keys{};
    for (int b = 32; b < 127; ++b) {
        keys[b] = {static_cast<uint8_t>(b), scanOfPrintable(static_cast<char>(b))};
    }
    for (int b = 1; b <= 26; ++b) {  // Ctrl with a letter
        keys[b] = {static_cast<uint8_t>(b), scanOfPrintable(static_cast<char>('a' + b - 1))};
    }
    keys[0] = {0, 3};     // Ctrl-2 (Ctrl-@, Ctrl-Space)
    keys[8] = {8, 14};    // Backspace as ^H
    keys[9] = {9, 15};    // Tab
    keys[13] = {13, 28};  // Enter
    keys[27] = {27, 1};   // Esc
    keys[28] = {28, 43};  // Ctrl-Backslash
    keys[29] = {29, 27};  // Ctrl-]
    keys[30] = {30, 7};   // Ctrl-6
    keys[31] = {31, 12};  // Ctrl-minus
    keys[127] = {8, 14};  // Backspace as DEL
    return keys;
}();

// The same bytes after an Esc: Alt with the key.
constexpr std::array<KeyEvent, 128> AltKeys = [] {
    std::array<KeyEvent, 128> keys{};  // Ctrl-Alt combinations stay (0, 0): no PC code
    for (int b = 33; b < 127; ++b) {
        const uint8_t scan = scanOfPrintable(static_cast<char>(b));
        // Alt with the top row gives 120-131; every other key gives its own scan code.
        keys[b] = {0, static_cast<uint8_t>(scan >= 2 && scan <= 13 ? scan + 118 : scan)};
    }
    keys[32] = {32, 57};  // Alt-Space keeps its blank
    keys[8] = {0, 14};    // Alt-Backspace
    keys[127] = {0, 14};
    keys[9] = {0, 165};  // Alt-Tab
    keys[13] = {0, 28};  // Alt-Enter
    return keys;
}();

// ---- Named keys: cursor, editing, function and keypad keys with their modified forms ----

// clang-format off
enum class Key : uint8_t {
    Up, Down, Right, Left, Home, End, PgUp, PgDn, Ins, Del, Center, ShiftTab,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
    KpEnter, Kp0, Kp1, Kp2, Kp3, Kp4, Kp5, Kp6, Kp7, Kp8, Kp9,
    KpDot, KpPlus, KpMinus, KpStar, KpSlash,
    Count
};
// clang-format on

enum Mod : uint8_t { Plain, Shift, Ctrl, Alt };

// The PC key for each modifier. Codes above 140 (and 76, keypad 5) are the enhanced
// keyboard's, which pollKey drops.
struct KeyCodes {
    KeyEvent forMod[4];
};

constexpr KeyCodes ext(uint8_t plain, uint8_t shift, uint8_t ctrl, uint8_t alt) {
    return {{{0, plain}, {0, shift}, {0, ctrl}, {0, alt}}};
}
constexpr KeyCodes same(KeyEvent k) {
    return {{k, k, k, k}};
}

constexpr std::array<KeyCodes, static_cast<size_t>(Key::Count)> NamedKeys = {{
    ext(72, 72, 141, 152),                       // Up
    ext(80, 80, 145, 160),                       // Down
    ext(77, 77, 116, 157),                       // Right
    ext(75, 75, 115, 155),                       // Left
    ext(71, 71, 119, 151),                       // Home
    ext(79, 79, 117, 159),                       // End
    ext(73, 73, 132, 153),                       // PgUp
    ext(81, 81, 118, 161),                       // PgDn
    ext(82, 82, 146, 162),                       // Ins
    ext(83, 83, 147, 163),                       // Del
    ext(76, 76, 143, 76),                        // keypad 5 without Num Lock
    ext(15, 15, 15, 15),                         // Shift-Tab
    ext(59, 84, 94, 104),                        // F1
    ext(60, 85, 95, 105),                        // F2
    ext(61, 86, 96, 106),                        // F3
    ext(62, 87, 97, 107),                        // F4
    ext(63, 88, 98, 108),                        // F5
    ext(64, 89, 99, 109),                        // F6
    ext(65, 90, 100, 110),                       // F7
    ext(66, 91, 101, 111),                       // F8
    ext(67, 92, 102, 112),                       // F9
    ext(68, 93, 103, 113),                       // F10
    ext(133, 135, 137, 139),                     // F11
    ext(134, 136, 138, 140),                     // F12
    {{{13, 28}, {13, 28}, {10, 28}, {0, 166}}},  // keypad Enter
    same({'0', 82}),
    same({'1', 79}),
    same({'2', 80}),
    same({'3', 81}),
    same({'4', 75}),
    same({'5', 76}),
    same({'6', 77}),
    same({'7', 71}),
    same({'8', 72}),
    same({'9', 73}),
    same({'.', 83}),
    same({'+', 78}),
    same({'-', 74}),
    same({'*', 55}),
    same({'/', 53}),
}};

// The table runs in the order of Key; a missed row would shift every key after it.
constexpr KeyEvent namedKey(Key k, Mod m) {
    return NamedKeys[static_cast<size_t>(k)].forMod[m];
}
static_assert(namedKey(Key::Center, Plain) == KeyEvent{0, 76});
static_assert(namedKey(Key::F12, Alt) == KeyEvent{0, 140});
static_assert(namedKey(Key::KpSlash, Plain) == KeyEvent{'/', 53});

// Complete sequences (without a modifier parameter, or with the modifier built in).
struct SequenceEntry {
    std::string_view bytes;
    Key key;
    Mod mod = Plain;
};

constexpr SequenceEntry Sequences[] = {
    // xterm and VT100 cursor keys, normal and application mode.
    {"\x1b[A", Key::Up},
    {"\x1b[B", Key::Down},
    {"\x1b[C", Key::Right},
    {"\x1b[D", Key::Left},
    {"\x1b[H", Key::Home},
    {"\x1b[F", Key::End},
    {"\x1b[E", Key::Center},
    {"\x1b[G", Key::Center},  // the Linux console's keypad 5
    {"\x1bOA", Key::Up},
    {"\x1bOB", Key::Down},
    {"\x1bOC", Key::Right},
    {"\x1bOD", Key::Left},
    {"\x1bOH", Key::Home},
    {"\x1bOF", Key::End},
    {"\x1bOE", Key::Center},
    {"\x1b[Z", Key::ShiftTab},
    // VT220 editing keys (7 and 8 are rxvt's Home and End).
    {"\x1b[1~", Key::Home},
    {"\x1b[2~", Key::Ins},
    {"\x1b[3~", Key::Del},
    {"\x1b[4~", Key::End},
    {"\x1b[5~", Key::PgUp},
    {"\x1b[6~", Key::PgDn},
    {"\x1b[7~", Key::Home},
    {"\x1b[8~", Key::End},
    // Function keys: SS3 and VT220 forms; xterm's CSI P-S with a modifier strips to CSI P-S.
    {"\x1bOP", Key::F1},
    {"\x1bOQ", Key::F2},
    {"\x1bOR", Key::F3},
    {"\x1bOS", Key::F4},
    {"\x1b[P", Key::F1},
    {"\x1b[Q", Key::F2},
    {"\x1b[R", Key::F3},
    {"\x1b[S", Key::F4},
    {"\x1b[11~", Key::F1},
    {"\x1b[12~", Key::F2},
    {"\x1b[13~", Key::F3},
    {"\x1b[14~", Key::F4},
    {"\x1b[15~", Key::F5},
    {"\x1b[17~", Key::F6},
    {"\x1b[18~", Key::F7},
    {"\x1b[19~", Key::F8},
    {"\x1b[20~", Key::F9},
    {"\x1b[21~", Key::F10},
    {"\x1b[23~", Key::F11},
    {"\x1b[24~", Key::F12},
    // The Linux console's F1-F5.
    {"\x1b[[A", Key::F1},
    {"\x1b[[B", Key::F2},
    {"\x1b[[C", Key::F3},
    {"\x1b[[D", Key::F4},
    {"\x1b[[E", Key::F5},
    // rxvt's modified cursor and editing keys.
    {"\x1b[a", Key::Up, Shift},
    {"\x1b[b", Key::Down, Shift},
    {"\x1b[c", Key::Right, Shift},
    {"\x1b[d", Key::Left, Shift},
    {"\x1bOa", Key::Up, Ctrl},
    {"\x1bOb", Key::Down, Ctrl},
    {"\x1bOc", Key::Right, Ctrl},
    {"\x1bOd", Key::Left, Ctrl},
    {"\x1b[2^", Key::Ins, Ctrl},
    {"\x1b[3^", Key::Del, Ctrl},
    {"\x1b[5^", Key::PgUp, Ctrl},
    {"\x1b[6^", Key::PgDn, Ctrl},
    {"\x1b[7^", Key::Home, Ctrl},
    {"\x1b[8^", Key::End, Ctrl},
    // The keypad in application mode.
    {"\x1bOM", Key::KpEnter},
    {"\x1bOp", Key::Kp0},
    {"\x1bOq", Key::Kp1},
    {"\x1bOr", Key::Kp2},
    {"\x1bOs", Key::Kp3},
    {"\x1bOt", Key::Kp4},
    {"\x1bOu", Key::Kp5},
    {"\x1bOv", Key::Kp6},
    {"\x1bOw", Key::Kp7},
    {"\x1bOx", Key::Kp8},
    {"\x1bOy", Key::Kp9},
    {"\x1bOn", Key::KpDot},
    {"\x1bOk", Key::KpPlus},
    {"\x1bOm", Key::KpMinus},
    {"\x1bOj", Key::KpStar},
    {"\x1bOo", Key::KpSlash},
};

// Modifier templates: '_' is the xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8),
// '#' a key number and '*' the final byte, both carried over into the unmodified sequence.
struct ModifierTemplate {
    std::string_view pattern;
    std::string_view base;
};

constexpr ModifierTemplate ModifierTemplates[] = {
    {"\x1b[1;_*", "\x1b[*"},   // cursor keys, Home, End, F1-F4: CSI 1;5A
    {"\x1b[#;_~", "\x1b[#~"},  // editing and function keys: CSI 15;2~
    {"\x1b[#;_^", "\x1b[#^"}, {"\x1bO1;_*", "\x1bO*"},
    {"\x1bO_*", "\x1bO*"},  // older xterm: SS3 2P
};

constexpr size_t MaxSequence = 32;  // longer than anything in the tables

const SequenceEntry* findSequence(std::string_view bytes) {
    for (const auto& entry : Sequences) {
        if (entry.bytes == bytes) return &entry;
    }
    return nullptr;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Matches seq against a template; on success fills the unmodified sequence and the modifier
// parameter.
bool matchTemplate(const ModifierTemplate& t, std::string_view seq, std::string& base,
                   int& modifier) {
    std::string number;
    char final = 0;
    modifier = 0;
    size_t j = 0;
    for (char p : t.pattern) {
        if (p == '#' || p == '_') {
            const size_t start = j;
            while (j < seq.size() && isDigit(seq[j])) ++j;
            if (j == start || j - start > 3) return false;
            std::string_view digits = seq.substr(start, j - start);
            if (p == '#') {
                number = digits;
            } else {
                for (char d : digits) modifier = modifier * 10 + (d - '0');
            }
        } else if (p == '*') {
            if (j >= seq.size()) return false;
            final = seq[j++];
        } else {
            if (j >= seq.size() || seq[j] != p) return false;
            ++j;
        }
    }
    if (j != seq.size() || modifier < 1) return false;
    base.clear();
    for (char p : t.base) {
        if (p == '#') {
            base += number;
        } else if (p == '*') {
            base += final;
        } else {
            base += p;
        }
    }
    return true;
}

// The modifiers a sequence's parameter (1 + their bits) says are held, for xterm's modified
// keys and kitty's protocol alike: Shift 1, Alt 2, Ctrl 4, and Meta (xterm's 8, kitty's
// Super 8 and Meta 32) taken as Alt; Caps Lock (64) and Num Lock (128) are no modifiers here.
struct Held {
    bool shift;
    bool ctrl;
    bool alt;
    // The PC takes the strongest modifier held: Alt before Ctrl before Shift.
    Mod strongest() const { return alt ? Alt : ctrl ? Ctrl : shift ? Shift : Plain; }
};

Held heldBy(uint32_t parameter) {
    const uint32_t bits = parameter - 1;
    return {(bits & 1) != 0, (bits & 4) != 0, (bits & (2 | 8 | 32)) != 0};
}

// ---- The kitty keyboard protocol: CSI code ; modifiers u ----

// Kitty's codes for the keypad (57399 up), in its order; Count where the PC has no such key.
constexpr Key KittyKeypad[] = {
    Key::Kp0,    Key::Kp1,     Key::Kp2,    Key::Kp3,     Key::Kp4,    Key::Kp5,
    Key::Kp6,    Key::Kp7,     Key::Kp8,    Key::Kp9,     Key::KpDot,  Key::KpSlash,
    Key::KpStar, Key::KpMinus, Key::KpPlus, Key::KpEnter, Key::Count,  Key::Count,
    Key::Left,   Key::Right,   Key::Up,     Key::Down,    Key::PgUp,   Key::PgDn,
    Key::Home,   Key::End,     Key::Ins,    Key::Del,     Key::Center,
};
constexpr uint32_t KittyKeypadFirst = 57399;

// The byte Ctrl gives with a character, as a terminal without the protocol sends it; other
// characters stay as they are.
uint8_t withCtrl(uint8_t c) {
    if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 'a' + 1);
    if (c >= '@' && c <= '_') return static_cast<uint8_t>(c & 0x1F);
    if (c == ' ' || c == '2') return 0;
    if (c == '6') return 30;
    if (c == '-') return 31;
    return c;
}

uint8_t shifted(uint8_t c) {
    for (const auto& row : KeyRows)
        for (size_t i = 0; i < row.plain.size(); ++i)
            if (row.plain[i] == static_cast<char>(c)) return static_cast<uint8_t>(row.shifted[i]);
    return c;
}

// The leading number of a parameter (its sub-parameters after ':' ignored); def when empty.
bool kittyNumber(std::string_view& rest, uint32_t def, uint32_t& value) {
    value = 0;
    size_t i = 0;
    while (i < rest.size() && isDigit(rest[i]) && i < 7) value = value * 10 + (rest[i++] - '0');
    if (i == 0) value = def;
    while (i < rest.size() && (isDigit(rest[i]) || rest[i] == ':')) ++i;
    if (i < rest.size() && rest[i] != ';') return false;
    rest.remove_prefix(i < rest.size() ? i + 1 : i);
    return true;
}

bool decodeKitty(std::string_view seq, KeyEvent& key) {
    std::string_view rest = seq.substr(2, seq.size() - 3);  // between CSI and u
    uint32_t code = 0, parameter = 0;
    if (rest.empty() || !isDigit(rest[0]) || !kittyNumber(rest, 0, code) ||
        !kittyNumber(rest, 1, parameter) || parameter < 1)
        return false;
    // A third field, the text of the key, may follow; nothing after it.
    for (char c : rest)
        if (!isDigit(c) && c != ':') return false;
    const Held held = heldBy(parameter);
    const bool shift = held.shift, ctrl = held.ctrl, alt = held.alt;
    const Mod mod = held.strongest();
    if (code >= KittyKeypadFirst && code < KittyKeypadFirst + std::size(KittyKeypad)) {
        const Key k = KittyKeypad[code - KittyKeypadFirst];
        if (k == Key::Count) return false;
        key = namedKey(k, mod);
        return true;
    }
    switch (code) {
        case 27:
            key = PlainKeys[27];
            return true;
        case 13:
            key = alt ? AltKeys[13] : PlainKeys[13];
            return true;
        case 9:
            key = alt ? AltKeys[9] : shift ? namedKey(Key::ShiftTab, Plain) : PlainKeys[9];
            return true;
        case 8:
        case 127:
            key = alt ? AltKeys[127] : PlainKeys[127];
            return true;
    }
    if (code >= 32 && code < 127) {
        uint8_t c = static_cast<uint8_t>(code);
        if (shift) c = shifted(c);
        if (ctrl) c = withCtrl(c);
        key = alt ? AltKeys[c] : PlainKeys[c];
        return true;
    }
    if (code >= 128 && !alt && !ctrl) {
        const int c = cp437FromUnicode(code);
        if (c < 128) return false;
        key = {static_cast<uint8_t>(c), 0};
        return true;
    }
    return false;
}

bool decodeSequence(std::string_view seq, KeyEvent& key) {
    if (seq.size() > 3 && seq[1] == '[' && seq.back() == 'u') return decodeKitty(seq, key);
    if (const SequenceEntry* entry = findSequence(seq)) {
        key = namedKey(entry->key, entry->mod);
        return true;
    }
    std::string base;
    int parameter = 0;
    for (const auto& t : ModifierTemplates) {
        if (!matchTemplate(t, seq, base, parameter)) continue;
        const SequenceEntry* entry = findSequence(base);
        if (!entry || entry->mod != Plain) continue;
        key = namedKey(entry->key, heldBy(static_cast<uint32_t>(parameter)).strongest());
        return true;
    }
    return false;
}

}  // namespace

void KeyDecoder::feed(uint8_t byte, std::vector<KeyEvent>& out) {
    if (inStatus_) {
        statusByte(byte, out);
    } else if (utf8Left_ > 0) {
        utf8Byte(byte, out);
    } else if (!sequence_.empty()) {
        sequenceByte(byte, out);
    } else {
        startByte(byte, false, out);
    }
}

void KeyDecoder::timeout(std::vector<KeyEvent>& out) {
    // Esc alone, or Esc with '[' or 'O' and nothing after: Esc and Alt-[ / Alt-O were typed.
    if (inStatus_) {
        // An answer cut short: nothing of it was typed.
        inStatus_ = false;
        status_.clear();
    } else if (sequence_.size() == 1) {
        out.push_back(PlainKeys[27]);
    } else if (sequence_.size() == 2) {
        out.push_back(AltKeys[static_cast<uint8_t>(sequence_[1])]);
    }
    sequence_.clear();
    overlong_ = false;
    answerShape_ = false;
    escLate_ = false;
    utf8Left_ = 0;
}

bool KeyDecoder::holdingAnswer() const {
    if (!statusExpected_ && !colourExpected_ && !attributesDue_) return false;
    if (inStatus_) return true;
    // Esc, Esc [, and CSI ? with digits: the way every answer begins.
    return sequence_ == "\x1b" || sequence_ == "\x1b[" || answerShape_;
}

void KeyDecoder::startByte(uint8_t byte, bool alt, std::vector<KeyEvent>& out) {
    if (byte == 27) {
        sequence_.assign(1, '\x1b');
        return;
    }
    if (byte < 0x80) {
        out.push_back(alt ? AltKeys[byte] : PlainKeys[byte]);
        return;
    }
    if (singleByte_) {
        // A character of the terminal's set; Alt with one beyond ASCII has no PC code.
        const char32_t u = high_[byte - 0x80];
        const int code = u != 0 ? cp437FromUnicode(u) : -1;
        if (code >= 128 && !alt) out.push_back({static_cast<uint8_t>(code), 0});
        return;
    }
    // A UTF-8 lead byte; stray continuation bytes and invalid leads are dropped.
    utf8Alt_ = alt;
    if (byte >= 0xC2 && byte <= 0xDF) {
        utf8Left_ = 1, utf8Code_ = byte & 0x1F, utf8Min_ = 0x80;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8Left_ = 2, utf8Code_ = byte & 0x0F, utf8Min_ = 0x800;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8Left_ = 3, utf8Code_ = byte & 0x07, utf8Min_ = 0x10000;
    }
}

void KeyDecoder::utf8Byte(uint8_t byte, std::vector<KeyEvent>& out) {
    if ((byte & 0xC0) != 0x80) {
        // Cut short: drop the character, and take the byte afresh.
        utf8Left_ = 0;
        startByte(byte, false, out);
        return;
    }
    utf8Code_ = (utf8Code_ << 6) | (byte & 0x3F);
    if (--utf8Left_ > 0) return;
    const bool valid = utf8Code_ >= utf8Min_ && utf8Code_ <= 0x10FFFF &&
                       !(utf8Code_ >= 0xD800 && utf8Code_ <= 0xDFFF);
    const int code = valid ? cp437FromUnicode(utf8Code_) : -1;
    // Alt with a character beyond ASCII has no PC code.
    if (code >= 128 && !utf8Alt_) out.push_back({static_cast<uint8_t>(code), 0});
}

void KeyDecoder::sequenceByte(uint8_t byte, std::vector<KeyEvent>& out) {
    if (sequence_.size() == 1) {
        const char pair[2] = {'\x1b', static_cast<char>(byte)};
        const KeyEvent* key = nullptr;
        const bool late = escLate_;
        escLate_ = false;
        if ((byte == 'P' && statusExpected_) || (byte == ']' && colourExpected_)) {
            sequence_.clear();
            inStatus_ = true;
            statusKind_ = static_cast<char>(byte);
            status_.clear();
        } else if (late && byte != '[') {
            // The Esc held for an answer was typed: it, then the byte afresh.
            sequence_.clear();
            out.push_back(PlainKeys[27]);
            startByte(byte, false, out);
        } else if ((key = extraKey(std::string_view(pair, 2))) != nullptr) {
            sequence_.clear();
            out.push_back(*key);
        } else if (byte == '[' || byte == 'O') {
            sequence_ += static_cast<char>(byte);
        } else if (byte == 27) {
            out.push_back(PlainKeys[27]);  // the second Esc waits for what follows it
        } else {
            sequence_.clear();
            startByte(byte, true, out);
        }
        return;
    }
    if (byte < 0x20 || byte >= 0x7F) {
        // Not part of any sequence: the sequence so far is malformed; the byte starts afresh.
        sequence_.clear();
        overlong_ = false;
        answerShape_ = false;
        startByte(byte, false, out);
        return;
    }
    if (sequence_ == "\x1b[") {
        answerShape_ = byte == '?';
    } else if (answerShape_ && !isDigit(static_cast<char>(byte)) && byte != ';' && byte < 0x40) {
        answerShape_ = false;
    }
    const bool linuxFunctionKey = sequence_ == "\x1b[" && byte == '[';
    const bool afterLinuxPrefix =
        sequence_.size() == 3 && sequence_[1] == '[' && sequence_[2] == '[';
    if (sequence_.size() < MaxSequence) {
        sequence_ += static_cast<char>(byte);
    } else {
        overlong_ = true;
    }
    if (linuxFunctionKey) return;
    if (afterLinuxPrefix || (byte >= 0x40 && byte <= 0x7E)) finishSequence(byte, out);
}

// An OSC 12 answer's colour: rgb:rrrr/gggg/bbbb or #rrggbb as the terminal gave it, which is
// sent back as it is, so nothing but the characters of a colour is taken.
static bool colourSpec(std::string_view spec) {
    if (spec.empty() || spec.size() > 40 || spec == "?") return false;
    for (char c : spec) {
        const bool ok = isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        c == ':' || c == '/' || c == '#' || c == '.';
        if (!ok) return false;
    }
    return true;
}

void KeyDecoder::statusByte(uint8_t byte, std::vector<KeyEvent>& out) {
    const bool afterEsc = !status_.empty() && status_.back() == '\x1b';
    if (statusKind_ == ']' && (byte == 7 || (afterEsc && byte == '\\'))) {
        // BEL or ST: "12;" and a colour is the cursor's colour; anything else is no answer.
        if (afterEsc) status_.pop_back();
        inStatus_ = false;
        colourExpected_ = false;
        constexpr std::string_view Head = "12;";
        const std::string_view body(status_);
        if (body.substr(0, Head.size()) == Head && colourSpec(body.substr(Head.size()))) {
            cursorColour_ = body.substr(Head.size());
            replies_ |= CursorColour;
        }
        status_.clear();
        return;
    }
    if (afterEsc && byte == '\\') {
        // ST: the answer is complete. "1$r" Ps " q" is the cursor style; anything else
        // (0$r: not understood) is no answer.
        status_.pop_back();
        inStatus_ = false;
        statusExpected_ = false;
        constexpr std::string_view Head = "1$r", Tail = " q";
        const std::string_view body(status_);
        if (body.size() >= Head.size() + Tail.size() && body.substr(0, Head.size()) == Head &&
            body.substr(body.size() - Tail.size()) == Tail) {
            const std::string_view ps = body.substr(Head.size(), body.size() - 5);
            bool digits = ps.size() <= 2;
            for (char c : ps) digits = digits && isDigit(c);
            if (digits) {
                cursorStyle_ = ps;
                replies_ |= CursorStyle;
            }
        }
        status_.clear();
        return;
    }
    if (afterEsc || (byte < 0x20 && byte != 27) || byte >= 0x7F || status_.size() > 64) {
        // Not an answer after all: it is dropped and the byte taken afresh (an Esc that
        // interrupted it starts a sequence).
        inStatus_ = false;
        status_.clear();
        if (afterEsc) sequence_.assign(1, '\x1b');
        feed(byte, out);
        return;
    }
    status_ += static_cast<char>(byte);
}

void KeyDecoder::addKey(std::string_view bytes, KeyEvent key) {
    if (bytes.size() < 2 || bytes[0] != '\x1b') return;
    for (auto& [seq, k] : extras_) {
        if (seq == bytes) {
            k = key;
            return;
        }
    }
    extras_.emplace_back(bytes, key);
}

const KeyEvent* KeyDecoder::extraKey(std::string_view bytes) const {
    for (const auto& [seq, key] : extras_)
        if (seq == bytes) return &key;
    return nullptr;
}

const std::vector<std::pair<const char*, KeyEvent>>& KeyDecoder::terminfoKeys() {
    static const std::vector<std::pair<const char*, KeyEvent>> keys = {
        {"kcuu1", namedKey(Key::Up, Plain)},     {"kcud1", namedKey(Key::Down, Plain)},
        {"kcuf1", namedKey(Key::Right, Plain)},  {"kcub1", namedKey(Key::Left, Plain)},
        {"khome", namedKey(Key::Home, Plain)},   {"kend", namedKey(Key::End, Plain)},
        {"kpp", namedKey(Key::PgUp, Plain)},     {"knp", namedKey(Key::PgDn, Plain)},
        {"kich1", namedKey(Key::Ins, Plain)},    {"kdch1", namedKey(Key::Del, Plain)},
        {"kb2", namedKey(Key::Center, Plain)},   {"kcbt", namedKey(Key::ShiftTab, Plain)},
        {"kent", namedKey(Key::KpEnter, Plain)}, {"kf1", namedKey(Key::F1, Plain)},
        {"kf2", namedKey(Key::F2, Plain)},       {"kf3", namedKey(Key::F3, Plain)},
        {"kf4", namedKey(Key::F4, Plain)},       {"kf5", namedKey(Key::F5, Plain)},
        {"kf6", namedKey(Key::F6, Plain)},       {"kf7", namedKey(Key::F7, Plain)},
        {"kf8", namedKey(Key::F8, Plain)},       {"kf9", namedKey(Key::F9, Plain)},
        {"kf10", namedKey(Key::F10, Plain)},     {"kf11", namedKey(Key::F11, Plain)},
        {"kf12", namedKey(Key::F12, Plain)},
    };
    return keys;
}

void KeyDecoder::finishSequence(uint8_t final, std::vector<KeyEvent>& out) {
    // Answers to the start-up queries: CSI ? flags u and CSI ? attributes c, the attributes of
    // any length.
    if (answerShape_ && sequence_.size() >= 5) {
        if (final == 'c') {
            replies_ |= DeviceAttributes;
            // Terminals answer in order: the other answers would have come by now.
            statusExpected_ = colourExpected_ = attributesDue_ = false;
        }
        if (final == 'u' && !overlong_ && sequence_.find(';') == std::string::npos)
            replies_ |= KeyboardFlags;
    }
    KeyEvent key;
    if (!overlong_) {
        if (const KeyEvent* extra = extraKey(sequence_))
            out.push_back(*extra);
        else if (decodeSequence(sequence_, key))
            out.push_back(key);
    }
    sequence_.clear();
    overlong_ = false;
    answerShape_ = false;
}

namespace {

// The modifier parameter xterm sends for the PC's strongest modifier.
constexpr char ModifierParameter[] = {'1', '2', '5', '3'};  // Plain, Shift, Ctrl, Alt

// A sequence of the tables with a modifier added, by the first template whose base form it
// has; empty when none fits.
std::string withModifier(std::string_view plain, Mod mod) {
    for (const auto& t : ModifierTemplates) {
        std::string number, base;
        char final = 0;
        // The base form with its '#' (digits) and '*' (one byte) filled from plain.
        size_t j = 0;
        bool fits = true;
        for (char p : t.base) {
            if (p == '#') {
                size_t start = j;
                while (j < plain.size() && isDigit(plain[j])) ++j;
                if (j == start) fits = false;
                number = plain.substr(start, j - start);
            } else if (p == '*') {
                if (j >= plain.size())
                    fits = false;
                else
                    final = plain[j++];
            } else if (j >= plain.size() || plain[j++] != p) {
                fits = false;
            }
            if (!fits) break;
        }
        if (!fits || j != plain.size()) continue;
        std::string out;
        for (char p : t.pattern) {
            if (p == '#')
                out += number;
            else if (p == '*')
                out += final;
            else if (p == '_')
                out += ModifierParameter[mod];
            else
                out += p;
        }
        return out;
    }
    return {};
}

}  // namespace

std::string keyBytes(KeyEvent key) {
    if (key.charCode != 0) {
        if (key.charCode < 128) return std::string(1, static_cast<char>(key.charCode));
        return std::string(cp437Utf8(key.charCode));
    }
    // Only keys that give a text are handed on; the rest would be dropped anyway.
    if (!reportableScanCode(key.scanCode)) return {};
    // Control codes and Alt with a key on the main keyboard, as the decoder reads them.
    for (int b = 0; b < 128; ++b)
        if (PlainKeys[b] == key) return std::string(1, static_cast<char>(b));
    for (const auto& row : KeyRows)
        for (char c : row.plain)
            if (AltKeys[static_cast<uint8_t>(c)] == key) return std::string{'\x1b', c};
    // Named keys: the first sequence of the table for the plain key, then its modified forms.
    for (const auto& entry : Sequences)
        if (entry.mod == Plain && namedKey(entry.key, Plain) == key)
            return std::string(entry.bytes);
    for (Mod mod : {Shift, Ctrl, Alt}) {
        for (const auto& entry : Sequences) {
            if (entry.mod != Plain || namedKey(entry.key, mod) != key) continue;
            std::string bytes = withModifier(entry.bytes, mod);
            KeyEvent back;
            if (!bytes.empty() && decodeSequence(bytes, back) && back == key) return bytes;
        }
    }
    return {};
}

}  // namespace rt
