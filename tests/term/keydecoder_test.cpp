// The key decoder: byte strings from terminals to PC character and scan codes, with the Esc
// wait driven by hand, sequences split across feeds, and garbage swallowed.
#include "runtime/term/keydecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rt {
namespace {

std::vector<KeyEvent> decode(std::string_view bytes, bool thenTimeout = false) {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    for (char c : bytes) d.feed(static_cast<uint8_t>(c), out);
    if (thenTimeout) d.timeout(out);
    return out;
}

std::string show(const std::vector<KeyEvent>& keys) {
    std::string s;
    for (const auto& k : keys) {
        s += "(" + std::to_string(k.charCode) + "," + std::to_string(k.scanCode) + ")";
    }
    return s;
}

std::string escaped(std::string_view bytes) {
    std::string s;
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b == 27) {
            s += "\\e";
        } else if (b < 32 || b >= 127) {
            s += "\\x" + std::to_string(b);
        } else {
            s += c;
        }
    }
    return s;
}

struct Case {
    std::string_view bytes;
    std::vector<KeyEvent> keys;
};

void expectAll(const std::vector<Case>& cases, bool thenTimeout) {
    for (const auto& c : cases) {
        EXPECT_EQ(show(decode(c.bytes, thenTimeout)), show(c.keys)) << escaped(c.bytes);
    }
}

TEST(KeyDecoder, EveryScanCodeTheConsoleReportsIsAKeyATerminalSends) {
    // Each extended key the console passes on is one a terminal sends: its bytes decode back to
    // it. Ctrl-PrtSc alone has no sequence on a terminal.
    for (int scan = 0; scan < 256; ++scan) {
        const KeyEvent key{0, static_cast<uint8_t>(scan)};
        const std::string bytes = keyBytes(key);
        KeyDecoder d;
        std::vector<KeyEvent> out;
        for (char b : bytes) d.feed(static_cast<uint8_t>(b), out);
        d.timeout(out);
        const bool decodesBack = out.size() == 1 && out[0] == key;
        EXPECT_EQ(decodesBack, reportableScanCode(key.scanCode) && scan != 114)
            << "scan code " << scan << ", bytes " << escaped(bytes);
    }
}

TEST(KeyDecoder, PlainCharactersCarryThePcScanCode) {
    expectAll(
        {
            {"a", {{'a', 30}}},
            {"A", {{'A', 30}}},
            {"x", {{'x', 45}}},
            {"q", {{'q', 16}}},
            {"m", {{'m', 50}}},
            {"1", {{'1', 2}}},
            {"0", {{'0', 11}}},
            {"5", {{'5', 6}}},
            {"!", {{'!', 2}}},
            {"=", {{'=', 13}}},
            {"+", {{'+', 13}}},
            {" ", {{' ', 57}}},
            {"/", {{'/', 53}}},
            {"~", {{'~', 41}}},
            {"\\", {{'\\', 43}}},
            {"\r", {{13, 28}}},
            {"\t", {{9, 15}}},
            {"\x7f", {{8, 14}}},
            {"\x08", {{8, 14}}},
            {"\x03", {{3, 46}}},
            {"\x01", {{1, 30}}},
            {"\x1a", {{26, 44}}},
            {std::string_view("\0", 1), {{0, 3}}},
            {"ab1", {{'a', 30}, {'b', 48}, {'1', 2}}},
        },
        false);
}

TEST(KeyDecoder, LoneEscWaitsForTheTimeout) {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    d.feed(27, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d.pending());
    d.timeout(out);
    EXPECT_EQ(show(out), show({{27, 1}}));
    EXPECT_FALSE(d.pending());
    d.timeout(out);  // nothing more held
    EXPECT_EQ(out.size(), 1u);
}

TEST(KeyDecoder, CursorAndEditingKeys) {
    expectAll(
        {
            {"\x1b[A", {{0, 72}}},  {"\x1b[B", {{0, 80}}},  {"\x1b[C", {{0, 77}}},
            {"\x1b[D", {{0, 75}}},  {"\x1bOA", {{0, 72}}},  {"\x1bOD", {{0, 75}}},
            {"\x1b[H", {{0, 71}}},  {"\x1b[F", {{0, 79}}},  {"\x1bOH", {{0, 71}}},
            {"\x1bOF", {{0, 79}}},  {"\x1b[1~", {{0, 71}}}, {"\x1b[2~", {{0, 82}}},
            {"\x1b[3~", {{0, 83}}}, {"\x1b[4~", {{0, 79}}}, {"\x1b[5~", {{0, 73}}},
            {"\x1b[6~", {{0, 81}}}, {"\x1b[7~", {{0, 71}}}, {"\x1b[8~", {{0, 79}}},
            {"\x1b[Z", {{0, 15}}},  {"\x1b[E", {{0, 76}}},  {"\x1b[G", {{0, 76}}},
            {"\x1bOE", {{0, 76}}},
        },
        false);
}

TEST(KeyDecoder, FunctionKeysInEveryTerminalForm) {
    expectAll(
        {
            {"\x1bOP", {{0, 59}}},    {"\x1bOQ", {{0, 60}}},   {"\x1bOR", {{0, 61}}},
            {"\x1bOS", {{0, 62}}},    {"\x1b[11~", {{0, 59}}}, {"\x1b[12~", {{0, 60}}},
            {"\x1b[13~", {{0, 61}}},  {"\x1b[14~", {{0, 62}}}, {"\x1b[15~", {{0, 63}}},
            {"\x1b[17~", {{0, 64}}},  {"\x1b[18~", {{0, 65}}}, {"\x1b[19~", {{0, 66}}},
            {"\x1b[20~", {{0, 67}}},  {"\x1b[21~", {{0, 68}}}, {"\x1b[23~", {{0, 133}}},
            {"\x1b[24~", {{0, 134}}}, {"\x1b[[A", {{0, 59}}},  {"\x1b[[B", {{0, 60}}},
            {"\x1b[[C", {{0, 61}}},   {"\x1b[[D", {{0, 62}}},  {"\x1b[[E", {{0, 63}}},
        },
        false);
}

TEST(KeyDecoder, ModifierParameterGivesTheShiftedCtrlAndAltCodes) {
    expectAll(
        {
            // Function keys: Shift 84-93, Ctrl 94-103, Alt 104-113, F11/F12 133-140.
            {"\x1b[1;2P", {{0, 84}}},
            {"\x1b[1;5P", {{0, 94}}},
            {"\x1b[1;3P", {{0, 104}}},
            {"\x1bO2P", {{0, 84}}},
            {"\x1bO1;5S", {{0, 97}}},
            {"\x1b[1;2S", {{0, 87}}},
            {"\x1b[15;2~", {{0, 88}}},
            {"\x1b[21;2~", {{0, 93}}},
            {"\x1b[21;5~", {{0, 103}}},
            {"\x1b[21;3~", {{0, 113}}},
            {"\x1b[17;5~", {{0, 99}}},
            {"\x1b[23;2~", {{0, 135}}},
            {"\x1b[24;2~", {{0, 136}}},
            {"\x1b[23;5~", {{0, 137}}},
            {"\x1b[24;5~", {{0, 138}}},
            {"\x1b[23;3~", {{0, 139}}},
            {"\x1b[24;3~", {{0, 140}}},
            // Ctrl with the cursor keys that have PC codes.
            {"\x1b[1;5D", {{0, 115}}},
            {"\x1b[1;5C", {{0, 116}}},
            {"\x1b[1;5F", {{0, 117}}},
            {"\x1b[6;5~", {{0, 118}}},
            {"\x1b[1;5H", {{0, 119}}},
            {"\x1b[5;5~", {{0, 132}}},
            {"\x1b[1;5~", {{0, 119}}},
            {"\x1b[4;5~", {{0, 117}}},
            // Shift leaves cursor keys as they are.
            {"\x1b[1;2A", {{0, 72}}},
            {"\x1b[1;2H", {{0, 71}}},
            {"\x1b[3;2~", {{0, 83}}},
            // The strongest modifier wins: Ctrl-Shift is Ctrl, Ctrl-Alt is Alt, Meta is Alt.
            {"\x1b[1;6D", {{0, 115}}},
            {"\x1b[1;7P", {{0, 104}}},
            {"\x1b[1;9P", {{0, 104}}},
            {"\x1b[1;1P", {{0, 59}}},
            // rxvt forms.
            {"\x1bOd", {{0, 115}}},
            {"\x1bOc", {{0, 116}}},
            {"\x1b[a", {{0, 72}}},
            {"\x1b[7^", {{0, 119}}},
            {"\x1b[8^", {{0, 117}}},
            {"\x1b[6^", {{0, 118}}},
            {"\x1b[5^", {{0, 132}}},
        },
        false);
}

TEST(KeyDecoder, CombinationsWithoutAPcCodeGiveCodesThatPollKeyDrops) {
    const std::string_view sequences[] = {
        "\x1b[1;5A", "\x1b[1;5B", "\x1b[1;3A", "\x1b[1;3D", "\x1b[2;5~", "\x1b[3;5~",
        "\x1b[3;3~", "\x1b[1;3H", "\x1b[E",    "\x1b[1;5E", "\x1bOa",    "\x1b[2^",
    };
    for (auto seq : sequences) {
        auto keys = decode(seq);
        ASSERT_EQ(keys.size(), 1u) << escaped(seq);
        EXPECT_EQ(keys[0].charCode, 0) << escaped(seq);
        EXPECT_FALSE(reportableScanCode(keys[0].scanCode)) << escaped(seq) << " " << show(keys);
    }
}

TEST(KeyDecoder, EscPrefixIsAlt) {
    expectAll(
        {
            {"\x1bx", {{0, 45}}},
            {"\x1bX", {{0, 45}}},
            {"\x1bq", {{0, 16}}},
            {"\x1bp", {{0, 25}}},
            {"\x1b"
             "a",
             {{0, 30}}},
            {"\x1bl", {{0, 38}}},
            {"\x1bz", {{0, 44}}},
            {"\x1bm", {{0, 50}}},
            {"\x1b"
             "1",
             {{0, 120}}},
            {"\x1b"
             "9",
             {{0, 128}}},
            {"\x1b"
             "0",
             {{0, 129}}},
            {"\x1b-", {{0, 130}}},
            {"\x1b=", {{0, 131}}},
            {"\x1b!", {{0, 120}}},
            {"\x1b ", {{32, 57}}},
            {"\x1bxy", {{0, 45}, {'y', 21}}},
        },
        false);
}

TEST(KeyDecoder, AltWithKeysThatHaveNoPcCodeIsDropped) {
    const std::string_view sequences[] = {"\x1b;",  "\x1b,",    "\x1b\r", "\x1b\x7f",
                                          "\x1b\t", "\x1b\x01", "\x1b[",  "\x1b'"};
    for (auto seq : sequences) {
        for (const auto& k : decode(seq, true)) {
            EXPECT_TRUE(k.charCode == 0 && !reportableScanCode(k.scanCode))
                << escaped(seq) << " " << show({k});
        }
    }
}

TEST(KeyDecoder, EscFollowedByEscAndSequences) {
    expectAll(
        {
            {"\x1b\x1b", {{27, 1}, {27, 1}}},
            {"\x1b\x1b[A", {{27, 1}, {0, 72}}},
            {"\x1b[A\x1b", {{0, 72}, {27, 1}}},
            {"\x1b[Ax", {{0, 72}, {'x', 45}}},
            {"\x1bO", {{0, 24}}},  // Alt-O, framed by the wait
        },
        true);
}

TEST(KeyDecoder, NothingIsTakenFromAnUnfinishedSequenceBeforeTheWait) {
    const std::string_view prefixes[] = {"\x1b",     "\x1b[", "\x1b[1", "\x1b[1;",
                                         "\x1b[1;5", "\x1bO", "\x1b[[", "\x1b[15"};
    for (auto p : prefixes) {
        KeyDecoder d;
        std::vector<KeyEvent> out;
        for (char c : p) d.feed(static_cast<uint8_t>(c), out);
        EXPECT_TRUE(out.empty()) << escaped(p);
        EXPECT_TRUE(d.pending()) << escaped(p);
    }
}

TEST(KeyDecoder, SequencesFedByteByByteAcrossCallsAndInterleavedWithText) {
    // One decoder for the whole stream: state carries from feed to feed.
    const std::string stream = "a\x1b[1;5D\x1bOP\x1b[[E\x1b[24;3~b\xc3\xa9\x1b[Z\x1bx\r";
    KeyDecoder d;
    std::vector<KeyEvent> out;
    for (char c : stream) d.feed(static_cast<uint8_t>(c), out);
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(show(out), show({{'a', 30},
                               {0, 115},
                               {0, 59},
                               {0, 63},
                               {0, 140},
                               {'b', 48},
                               {130, 0},
                               {0, 15},
                               {0, 45},
                               {13, 28}}));
}

TEST(KeyDecoder, Utf8CharactersInTheCodePageGiveTheirCode) {
    expectAll(
        {
            {"\xc3\xa9", {{130, 0}}},      // é
            {"\xc3\x87", {{128, 0}}},      // Ç
            {"\xc2\xa3", {{156, 0}}},      // £
            {"\xc3\x9f", {{225, 0}}},      // ß
            {"\xe2\x96\x91", {{176, 0}}},  // ░
            {"\xe2\x95\x94", {{201, 0}}},  // ╔
            {"\xce\xb1", {{224, 0}}},      // α
            {"\xe2\x82\xac", {}},          // € is not in the code page
            {"\xf0\x9f\x98\x80", {}},      // an emoji
            {"\xe2\x98\xba", {}},          // ☺ would be Ctrl-A
            {"\xc3\xa9\xc3\xbc", {{130, 0}, {129, 0}}},
        },
        false);
}

TEST(KeyDecoder, MalformedUtf8IsDroppedWithoutLosingTheNextKey) {
    expectAll(
        {
            {"\x80", {}},              // stray continuation
            {"\xff", {}},              // never a lead byte
            {"\xc0\xaf", {}},          // overlong
            {"\xe0\x80\xaf", {}},      // overlong
            {"\xed\xa0\x80", {}},      // surrogate
            {"\xf4\x90\x80\x80", {}},  // beyond U+10FFFF
            {"\xc3"
             "a",
             {{'a', 30}}},                  // cut short by ASCII
            {"\xe2\x96\x1b[A", {{0, 72}}},  // cut short by a sequence
            {"\x1b\xc3\xa9", {}},           // Alt with é
            {"\x1b\xc3\xa9z", {{'z', 44}}},
        },
        false);
}

TEST(KeyDecoder, UnknownAndMalformedSequencesNeverLeakCharacters) {
    expectAll(
        {
            {"\x1b[99~", {}},
            {"\x1b[200~hi\x1b[201~", {{'h', 35}, {'i', 23}}},  // bracketed paste markers
            {"\x1b[I", {}},                                    // focus in
            {"\x1b[?1;2c", {}},                                // device attributes
            {"\x1b[1;5~x", {{0, 119}, {'x', 45}}},
            {"\x1b[1;0A", {}},  // modifier 0 is not valid
            {"\x1b[1;5;5A", {}},
            {"\x1b[5;Xy", {{'y', 21}}},
            {"\x1bO9", {}},
            {"\x1bO[", {}},
            {"\x1b[12345678901234567890123456789012345678901234567890A", {}},
            {"\x1b[12345678901234567890123456789012345678901234567890Az", {{'z', 44}}},
            {"\x1b[1\x01", {{1, 30}}},  // a control byte cuts the sequence short
            {"\x1b[1;5\x1b[B", {{0, 80}}},
        },
        false);
}

TEST(KeyDecoder, AnUnfinishedSequenceIsSwallowedByTheWait) {
    expectAll(
        {
            {"\x1b[1;5", {}},
            {"\x1b[15", {}},
            {"\x1b[[", {}},
            {"\xe2\x96", {}},
        },
        true);
    KeyDecoder d;
    std::vector<KeyEvent> out;
    for (char c : std::string_view("\x1b[1;")) d.feed(static_cast<uint8_t>(c), out);
    d.timeout(out);
    EXPECT_FALSE(d.pending());
    d.feed('A', out);  // a fresh start: just the letter
    EXPECT_EQ(show(out), show({{'A', 30}}));
}

TEST(KeyDecoder, ReportedTextsMatchTheKeyPollExamples) {
    // F1, Up, Del, Alt-X, F10 and the digit 5, through the key buffer's texts.
    struct TextCase {
        std::string_view bytes;
        std::string text;
    };
    const TextCase cases[] = {
        {"\x1bOP", std::string("\0;", 2)},
        {"\x1b[A", std::string("\0H", 2)},
        {"\x1b[3~", std::string("\0S", 2)},
        {"\x1bx", std::string("\0-", 2)},
        {"\x1b[21~", std::string("\0D", 2)},
        {"5", "5"},
        {"\r", "\r"},
        {"\x1b[E", ""},
    };
    for (const auto& c : cases) {
        KeyBuffer buffer;
        for (const auto& k : decode(c.bytes)) buffer.push(k);
        EXPECT_EQ(buffer.poll(), c.text) << escaped(c.bytes);
    }
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// Keys given back to the terminal for a child must decode to the same keys.
TEST(KeyBytes, DecodeBackToTheSameKey) {
    const KeyEvent keys[] = {
        {'a', 30}, {'5', 6}, {13, 28}, {27, 1},  {0, 59},  {0, 68},   {0, 133},
        {0, 72},   {0, 75},  {0, 83},  {0, 82},  {0, 115}, {0, 116},  {0, 15},
        {0, 45},   {0, 16},  {0, 50},  {0, 120}, {0, 129}, {0x82, 0},
    };
    for (KeyEvent key : keys) {
        std::string bytes = keyBytes(key);
        ASSERT_FALSE(bytes.empty()) << int(key.charCode) << "/" << int(key.scanCode);
        KeyDecoder d;
        std::vector<KeyEvent> out;
        for (char b : bytes) d.feed(static_cast<uint8_t>(b), out);
        d.timeout(out);
        ASSERT_EQ(out.size(), 1u) << int(key.charCode) << "/" << int(key.scanCode);
        EXPECT_EQ(out[0].charCode, key.charCode);
        if (key.charCode == 0) {
            EXPECT_EQ(out[0].scanCode, key.scanCode);
        }
    }
    EXPECT_EQ(keyBytes({0, 76}), "");
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

std::vector<KeyEvent> decodeAll(const std::string& bytes) {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    for (char b : bytes) d.feed(static_cast<uint8_t>(b), out);
    d.timeout(out);
    return out;
}

// The sequences an xterm sends, which a child reading the terminal expects.
TEST(KeyBytes, UsualSequencesForTheCommonKeys) {
    struct Case {
        KeyEvent key;
        std::string bytes;
    } cases[] = {
        {{0, 59}, "\x1bOP"},
        {{0, 63}, "\x1b[15~"},
        {{0, 72}, "\x1b[A"},
        {{0, 71}, "\x1b[H"},
        {{0, 82}, "\x1b[2~"},
        {{0, 15}, "\x1b[Z"},
        {{0, 115}, "\x1b[1;5D"},
        {{0, 119}, "\x1b[1;5H"},
        {{0, 30},
         "\x1b"
         "a"},
        {{0, 120},
         "\x1b"
         "1"},
        {{0, 3}, std::string(1, '\0')},
    };
    for (const auto& c : cases) EXPECT_EQ(keyBytes(c.key), c.bytes) << int(c.key.scanCode);
}

// Every extended key handed on decodes back to itself; those that give no text are not
// handed on at all.
TEST(KeyBytes, EveryExtendedKeyHandedOnDecodesBackToItself) {
    std::vector<int> notHanded;
    for (int scan = 0; scan < 256; ++scan) {
        KeyEvent key{0, static_cast<uint8_t>(scan)};
        std::string bytes = keyBytes(key);
        if (!reportableScanCode(key.scanCode)) {
            EXPECT_EQ(bytes, "") << scan;
            continue;
        }
        if (bytes.empty()) {
            notHanded.push_back(scan);
            continue;
        }
        EXPECT_EQ(decodeAll(bytes), std::vector<KeyEvent>{key}) << scan << " " << escaped(bytes);
    }
    // Ctrl-PrtSc alone has no sequence on a terminal.
    EXPECT_EQ(notHanded, (std::vector<int>{114}));
}

}  // namespace
}  // namespace rt

namespace rt {
namespace {

// Each kitty keyboard sequence gives what the same key gives on a terminal without the
// protocol (there, a lone Esc after the wait); the kitty form needs no wait.
TEST(KeyDecoderKitty, SequencesGiveTheKeysOfTheLegacyBytes) {
    struct Pair {
        std::string_view kitty;
        std::string_view legacy;
    };
    const Pair pairs[] = {
        {"\x1b[27u", "\x1b"},      // Esc, at once
        {"\x1b[27;1u", "\x1b"},    // with the modifier parameter spelt out
        {"\x1b[27;3u", "\x1b"},    // Alt-Esc is Esc
        {"\x1b[97;5u", "\x01"},    // Ctrl-A
        {"\x1b[97;6u", "\x01"},    // Ctrl-Shift-A
        {"\x1b[99;5u", "\x03"},    // Ctrl-C
        {"\x1b[122;5u", "\x1a"},   // Ctrl-Z
        {"\x1b[120;3u", "\x1bx"},  // Alt-X
        {"\x1b[120;4u", "\x1bX"},  // Alt-Shift-X
        {"\x1b[49;3u",
         "\x1b"
         "1"},                                      // Alt-1
        {"\x1b[45;3u", "\x1b-"},                    // Alt-minus
        {"\x1b[32;5u", std::string_view("\0", 1)},  // Ctrl-Space
        {"\x1b[50;5u", std::string_view("\0", 1)},  // Ctrl-2
        {"\x1b[91;5u", "\x1b"},                     // Ctrl-[ is Esc
        {"\x1b[92;5u", "\x1c"},                     // Ctrl-Backslash
        {"\x1b[54;5u", "\x1e"},                     // Ctrl-6
        {"\x1b[13u", "\r"},                         // Enter
        {"\x1b[13;3u", "\x1b\r"},                   // Alt-Enter
        {"\x1b[9u", "\t"},                          // Tab
        {"\x1b[9;2u", "\x1b[Z"},                    // Shift-Tab
        {"\x1b[9;3u", "\x1b\t"},                    // Alt-Tab
        {"\x1b[127u", "\x7f"},                      // Backspace
        {"\x1b[127;3u", "\x1b\x7f"},                // Alt-Backspace
        {"\x1b[97;2u", "A"},                        // Shift-A, where a terminal sends it so
        {"\x1b[49;2u", "!"},                        // Shift-1
        {"\x1b[97;65u", "a"},                       // Caps Lock is no modifier
        {"\x1b[97;133u", "\x01"},                   // nor Num Lock, with Ctrl
        {"\x1b[97:65;5u", "\x01"},                  // an alternate key and
        {"\x1b[99;5:1u", "\x03"},                   // an event type are ignored
        {"\x1b[233u", "\xc3\xa9"},                  // e acute: code page 437's 130
        {"\x1b[57399u", "\x1bOp"},                  // keypad 0
        {"\x1b[57408u", "\x1bOy"},                  // keypad 9
        {"\x1b[57414u", "\x1bOM"},                  // keypad Enter
        {"\x1b[57417u", "\x1b[D"},                  // keypad Left
        {"\x1b[57417;5u", "\x1b[1;5D"},             // Ctrl with keypad Left
        {"\x1b[57426u", "\x1b[3~"},                 // keypad Delete
        {"\x1b[57427u", "\x1b[E"},                  // keypad 5 without Num Lock
    };
    for (const Pair& p : pairs) {
        const std::vector<KeyEvent> want = decode(p.legacy, true);
        ASSERT_EQ(want.size(), 1u) << escaped(p.legacy);
        EXPECT_EQ(show(decode(p.kitty)), show(want)) << escaped(p.kitty);
    }
}

TEST(KeyDecoderKitty, KeysWithoutAPcCounterpartAndBadFormsGiveNothing) {
    expectAll(
        {
            {"\x1b[57376u", {}},     // F13
            {"\x1b[57415u", {}},     // keypad equals
            {"\x1b[57428u", {}},     // media keys
            {"\x1b[233;3u", {}},     // Alt with a character beyond ASCII
            {"\x1b[1000u", {}},      // outside the code page
            {"\x1b[;5u", {}},        // no key code
            {"\x1b[97;0u", {}},      // modifiers start at 1
            {"\x1b[97;5;3;2u", {}},  // too many fields
            // Text after a dropped key still comes through.
            {"\x1b[57376ux", {{'x', 45}}},
        },
        false);
}

TEST(KeyDecoderKitty, AnswersToTheStartUpQueriesAreNotedNotTyped) {
    struct Case {
        std::string_view bytes;
        unsigned replies;
        std::vector<KeyEvent> keys;
    };
    const Case cases[] = {
        {"\x1b[?0u\x1b[?62;22c", KeyDecoder::KeyboardFlags | KeyDecoder::DeviceAttributes, {}},
        {"\x1b[?1;2c", KeyDecoder::DeviceAttributes, {}},
        {"\x1b[?31u", KeyDecoder::KeyboardFlags, {}},
        // Keys around the answers keep their order.
        {"a\x1b[?1;2cb", KeyDecoder::DeviceAttributes, {{'a', 30}, {'b', 48}}},
        // Not answers: no parameter, or not the form of one.
        {"\x1b[?u", 0, {}},
        {"\x1b[?1;2u", 0, {}},
        {"\x1b[1;2c", 0, {}},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        std::vector<KeyEvent> out;
        for (char b : c.bytes) d.feed(static_cast<uint8_t>(b), out);
        EXPECT_EQ(d.takeReplies(), c.replies) << escaped(c.bytes);
        EXPECT_EQ(d.takeReplies(), 0u) << "taken once: " << escaped(c.bytes);
        EXPECT_EQ(show(out), show(c.keys)) << escaped(c.bytes);
    }
}

// xterm answers with 35 bytes, longer than any key sequence; the standard sets no limit.
TEST(KeyDecoderAnswers, DeviceAttributesOfAnyLengthAreNotedNotTyped) {
    std::string huge = "\x1b[?64";
    for (int i = 0; i < 100; ++i) huge += ";" + std::to_string(i);
    huge += "c";
    const std::string cases[] = {
        "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",  // xterm 379
        "\x1b[?62;c",                              // an empty parameter
        huge,
    };
    for (const std::string& bytes : cases) {
        KeyDecoder d;
        std::vector<KeyEvent> out;
        for (char b : bytes + "a\x1b[A") d.feed(static_cast<uint8_t>(b), out);
        EXPECT_EQ(d.takeReplies(), unsigned(KeyDecoder::DeviceAttributes)) << escaped(bytes);
        // Nothing of it is typed, and the keys after it come through.
        EXPECT_EQ(show(out), show({{'a', 30}, {0, 72}})) << escaped(bytes);
        EXPECT_FALSE(d.pending());
    }
    // A long sequence of another form is swallowed and no answer.
    KeyDecoder d;
    std::vector<KeyEvent> out;
    for (char b : std::string("\x1b[?64;1;2;6;9;15;16;17;18;21;22;28$c")) d.feed(b, out);
    EXPECT_EQ(d.takeReplies(), 0u);
    EXPECT_TRUE(out.empty());
}

TEST(KeyDecoderAnswers, CursorStyleAnswerWhileOneIsExpected) {
    struct Case {
        std::string_view bytes;
        bool expected;  // the cursor style query was sent
        unsigned replies;
        std::string style;
        std::vector<KeyEvent> keys;
    };
    const Case cases[] = {
        {"\x1bP1$r2 q\x1b\\", true, KeyDecoder::CursorStyle, "2", {}},  // xterm: steady block
        {"\x1bP1$r q\x1b\\", true, KeyDecoder::CursorStyle, "", {}},    // the default
        {"\x1bP1$r6 q\x1b\\x", true, KeyDecoder::CursorStyle, "6", {{'x', 45}}},
        // Not understood: no answer, nothing typed.
        {"\x1bP0$r\x1b\\", true, 0, "", {}},
        {"\x1bP1$r2 m\x1b\\", true, 0, "", {}},
        // The attributes came first: no answer follows, and Esc P is Alt-Shift-P again.
        {"\x1b[?6c\x1bP", true, KeyDecoder::DeviceAttributes, "", {{0, 25}}},
        // Not asked for: Alt-Shift-P, and what follows typed.
        {"\x1bP1", false, 0, "", {{0, 25}, {'1', 2}}},
        // Broken off by a control byte or another sequence: dropped, the rest is typed.
        {"\x1bP1$\r", true, 0, "", {{13, 28}}},
        {"\x1bP1$\x1b[A", true, 0, "", {{0, 72}}},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        if (c.expected) d.expectCursorStyle();
        std::vector<KeyEvent> out;
        for (char b : c.bytes) d.feed(static_cast<uint8_t>(b), out);
        d.timeout(out);
        EXPECT_EQ(d.takeReplies(), c.replies) << escaped(c.bytes);
        if (c.replies & KeyDecoder::CursorStyle) {
            EXPECT_EQ(d.cursorStyle(), c.style);
        }
        EXPECT_EQ(show(out), show(c.keys)) << escaped(c.bytes);
    }
    // An answer cut short by the wait is dropped whole.
    KeyDecoder d;
    d.expectCursorStyle();
    std::vector<KeyEvent> out;
    for (char b : std::string_view("\x1bP1$r2")) d.feed(static_cast<uint8_t>(b), out);
    EXPECT_TRUE(d.pending());
    d.timeout(out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(d.takeReplies(), 0u);
}

TEST(KeyDecoderAnswers, CursorColourAnswerWhileOneIsExpected) {
    struct Case {
        std::string_view bytes;
        bool expected;  // the cursor colour query was sent
        unsigned replies;
        std::string colour;
        std::vector<KeyEvent> keys;
    };
    const Case cases[] = {
        // xterm's answer ends as the query did (ST), others' with BEL.
        {"\x1b]12;rgb:ffff/ffff/ffff\x1b\\",
         true,
         KeyDecoder::CursorColour,
         "rgb:ffff/ffff/ffff",
         {}},
        {"\x1b]12;rgb:cc/cc/cc\x07x", true, KeyDecoder::CursorColour, "rgb:cc/cc/cc", {{'x', 45}}},
        {"\x1b]12;#aaaaaa\x07", true, KeyDecoder::CursorColour, "#aaaaaa", {}},
        // Not a colour, or not the cursor's: no answer, nothing typed.
        {"\x1b]12;?\x07", true, 0, "", {}},
        {"\x1b]12;rgb:ff;ff\x07", true, 0, "", {}},
        {"\x1b]11;rgb:0000/0000/0000\x07", true, 0, "", {}},
        // The attributes came first: Esc ] is Alt-] again.
        {"\x1b[?6c\x1b]", true, KeyDecoder::DeviceAttributes, "", {{0, 27}}},
        // Not asked for: Alt-], and what follows typed.
        {"\x1b]1", false, 0, "", {{0, 27}, {'1', 2}}},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        if (c.expected) d.expectCursorColour();
        std::vector<KeyEvent> out;
        for (char b : c.bytes) d.feed(static_cast<uint8_t>(b), out);
        d.timeout(out);
        EXPECT_EQ(d.takeReplies(), c.replies) << escaped(c.bytes);
        if (c.replies & KeyDecoder::CursorColour) {
            EXPECT_EQ(d.cursorColour(), c.colour);
        }
        EXPECT_EQ(show(out), show(c.keys)) << escaped(c.bytes);
    }
}

// Answers delivered in pieces, ESCDELAY apart (a slow link): while they are due, what could
// begin one is held, and the pieces are one answer; a lone Esc is still the key, and so is
// one followed late by a key that begins no answer.
TEST(KeyDecoderAnswers, AnswersInPiecesAreHeldUntilTheAttributesCome) {
    const std::string answers =
        "\x1bP1$r2 q\x1b\\\x1b]12;rgb:ffff/ffff/ffff\x1b\\\x1b[?0u\x1b[?62;22c";
    KeyDecoder d;
    d.expectCursorStyle();
    d.expectCursorColour();
    d.expectAttributes();
    std::vector<KeyEvent> out;
    unsigned replies = 0;
    for (char b : answers) {
        d.feed(static_cast<uint8_t>(b), out);
        // The wait after each byte runs past ESCDELAY: the caller holds what holdingAnswer
        // says, and times out the rest.
        if (d.pending()) {
            if (d.holdingAnswer())
                d.escDelayPassed();
            else
                d.timeout(out);
        }
        replies |= d.takeReplies();
    }
    EXPECT_EQ(show(out), show({}));
    EXPECT_EQ(replies, unsigned(KeyDecoder::CursorStyle | KeyDecoder::CursorColour |
                                KeyDecoder::KeyboardFlags | KeyDecoder::DeviceAttributes));
    EXPECT_EQ(d.cursorStyle(), "2");
    EXPECT_EQ(d.cursorColour(), "rgb:ffff/ffff/ffff");
    // After the attributes nothing is held: a lone Esc waits ESCDELAY only.
    d.feed(27, out);
    EXPECT_FALSE(d.holdingAnswer());
    d.timeout(out);
    EXPECT_EQ(show(out), show({{27, 1}}));

    struct Case {
        std::string_view bytes;  // ESCDELAY passes after the first byte
        std::vector<KeyEvent> keys;
    };
    const Case late[] = {
        {"\x1b", {{27, 1}}},  // Esc alone: the key, once the longer wait is up
        {"\x1b"
         "1",
         {{27, 1}, {'1', 2}}},  // Esc, then 1: two keys, not Alt-1
        {"\x1b"
         "\x1b",
         {{27, 1}, {27, 1}}},  // Esc twice
        {"\x1b"
         "[A",
         {{0, 72}}},  // a key's sequence in pieces is still the key
        {"\x1b"
         "[?1;2c",
         {}},  // the attributes in pieces
    };
    for (const Case& c : late) {
        KeyDecoder held;
        held.expectCursorStyle();
        held.expectAttributes();
        std::vector<KeyEvent> keys;
        held.feed(static_cast<uint8_t>(c.bytes[0]), keys);
        EXPECT_TRUE(held.holdingAnswer()) << escaped(c.bytes);
        held.escDelayPassed();
        for (char b : c.bytes.substr(1)) held.feed(static_cast<uint8_t>(b), keys);
        held.timeout(keys);
        EXPECT_EQ(show(keys), show(c.keys)) << escaped(c.bytes);
    }
    // The time for answers is up: nothing is held, and Esc P is Alt-Shift-P.
    KeyDecoder over;
    over.expectCursorStyle();
    over.expectAttributes();
    over.expectAttributes(false);
    out.clear();
    over.feed(27, out);
    EXPECT_FALSE(over.holdingAnswer());
    over.feed('P', out);
    EXPECT_EQ(show(out), show({{0, 25}}));
}

// st without keypad mode sends CSI P for Delete and CSI 4 h for Insert; a terminal's own
// strings come before the built-in table (where CSI P is F1).
TEST(KeyDecoderTerminfo, TheTerminalsKeyStringsComeFirst) {
    KeyDecoder d;
    d.addKey("\x1b[P", {0, 83});
    d.addKey("\x1b[4h", {0, 82});
    d.addKey(
        "\x1b"
        "A",
        {0, 72});            // vt52's Up
    d.addKey("x", {0, 59});  // not a sequence: ignored
    std::vector<KeyEvent> out;
    for (char b : std::string_view("\x1b[P\x1b[4h\x1b"
                                   "A\x1bOPx\x1b[3;5~"))
        d.feed(static_cast<uint8_t>(b), out);
    EXPECT_EQ(show(out), show({{0, 83}, {0, 82}, {0, 72}, {0, 59}, {'x', 45}, {0, 147}}));
    // A VT52's F1 (Esc P) while a cursor style answer is due begins the answer; afterwards
    // it is the key again.
    KeyDecoder vt52;
    vt52.addKey("\x1bP", {0, 59});
    vt52.expectCursorStyle();
    out.clear();
    for (char b : std::string_view("\x1bP1$r2 q\x1b\\")) vt52.feed(static_cast<uint8_t>(b), out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(vt52.takeReplies(), unsigned(KeyDecoder::CursorStyle));
    vt52.expectCursorStyle(false);
    for (char b : std::string_view("\x1bP")) vt52.feed(static_cast<uint8_t>(b), out);
    EXPECT_EQ(show(out), show({{0, 59}}));
    // The names asked of terminfo include the editing and function keys.
    std::vector<std::string> names;
    for (const auto& [name, key] : KeyDecoder::terminfoKeys()) names.push_back(name);
    for (const char* name : {"kdch1", "kich1", "khome", "kend", "kf1", "kf12", "kcuu1"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

// In a single-byte set (Latin-1) a typed e acute is one byte, not UTF-8.
TEST(KeyDecoder, CharactersOfASingleByteSet) {
    std::array<char32_t, 128> latin{};
    for (int b = 0xA0; b < 0x100; ++b) latin[b - 0x80] = char32_t(b);
    KeyDecoder d;
    d.setSingleByteSet(latin);
    std::vector<KeyEvent> out;
    // e acute, sharp s, a character outside code page 437 (the copyright sign), Alt-e acute.
    for (char b : std::string_view("\xe9\xdf\xa9\x1b\xe9z")) d.feed(static_cast<uint8_t>(b), out);
    EXPECT_EQ(show(out), show({{130, 0}, {225, 0}, {'z', 44}}));
    EXPECT_FALSE(d.pending());
}

}  // namespace
}  // namespace rt
