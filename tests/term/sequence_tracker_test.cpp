// The byte stream's state as a terminal reads it: where each kind of sequence and character
// ends, what cancels one, and how many bytes still to go finish a cut one.
#include "runtime/term/sequence_tracker.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/screen.h"
#include "runtime/term/renderer.h"

namespace rt {
namespace {

using State = SequenceTracker::State;

TEST(SequenceTracker, StateAfterTheBytes) {
    struct Case {
        const char* what;
        std::string bytes;
        State state;
    };
    const Case cases[] = {
        {"nothing", "", State::Ground},
        {"text and controls", "ab\r\n\a\t", State::Ground},
        {"ESC alone", "\x1b", State::Escape},
        {"ESC and a final",
         "\x1b"
         "7",
         State::Ground},
        {"a character set's intermediate", "\x1b(", State::EscapeIntermediate},
        {"a character set chosen", "\x1b(0", State::Ground},
        {"CSI opened", "\x1b[", State::Csi},
        {"CSI with parameters", "\x1b[38;5;1", State::Csi},
        {"CSI private and intermediate", "\x1b[?25", State::Csi},
        {"CSI with its final", "\x1b[38;5;1m", State::Ground},
        {"DECSCUSR with its space", "\x1b[2 q", State::Ground},
        {"a control inside a CSI", "\x1b[1\r2", State::Csi},
        {"OSC opened", "\x1b]12;#ff0000", State::String},
        {"OSC ended by BEL", "\x1b]12;#ff0000\a", State::Ground},
        {"OSC ended by ST", "\x1b]12;red\x1b\\", State::Ground},
        {"OSC with its ESC", "\x1b]12;red\x1b", State::Escape},
        {"DCS ended by ST", "\x1bP$q q\x1b\\", State::Ground},
        {"a string's ESC beginning a CSI", "\x1b]0;t\x1b[1", State::Csi},
        {"CAN in a CSI", "\x1b[38;5\x18", State::Ground},
        {"SUB in a string", "\x1b]0;title\x1a", State::Ground},
        {"ESC inside a CSI begins anew", "\x1b[38;\x1b", State::Escape},
        {"two-byte lead", "\xc3", State::Utf8},
        {"two-byte character", "\xc3\x87", State::Ground},
        {"three-byte, one to come", "\xe2\x94", State::Utf8},
        {"three-byte character", "\xe2\x94\x80", State::Ground},
        {"four-byte, two to come", "\xf0\x9f", State::Utf8},
        {"four-byte character", "\xf0\x9f\x98\x80", State::Ground},
        {"a character given up at text",
         "\xe2\x94"
         "A",
         State::Ground},
        {"a character given up at ESC", "\xe2\x94\x1b[", State::Csi},
        {"a character given up at a new lead", "\xe2\xc3", State::Utf8},
        {"a stray continuation", "\x80\xbf", State::Ground},
    };
    for (const Case& c : cases) {
        SequenceTracker t;
        t.feed(c.bytes);
        EXPECT_EQ(static_cast<int>(t.state()), static_cast<int>(c.state)) << c.what;
        EXPECT_EQ(t.inGround(), c.state == State::Ground) << c.what;
        // The same in two writes, cut anywhere, from where any other bytes left it.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            SequenceTracker split;
            split.feed("\x1b]0;");
            split.feed("\x18" + c.bytes.substr(0, cut));
            split.feed(c.bytes.substr(cut));
            EXPECT_EQ(static_cast<int>(split.state()), static_cast<int>(c.state))
                << c.what << ", cut at " << cut;
        }
    }
}

TEST(SequenceTracker, EightBitBytesAreCharactersOutsideUtf8) {
    SequenceTracker t(false);
    t.feed("\xe2\x94");
    EXPECT_TRUE(t.inGround());
    t.setUtf8(true);
    t.feed("\xe2\x94");
    EXPECT_FALSE(t.inGround());
}

TEST(SequenceTracker, RestLengthFinishesWhatWasCut) {
    struct Case {
        const char* what;
        std::string taken, next;
        size_t rest;
    };
    const Case cases[] = {
        {"on ground", "ab", "\x1b[1mX", 0},
        {"a CSI's parameters and final", "\x1b[38;5", ";1mhello", 3},
        {"only the ESC taken", "\x1b", "[Hx", 2},
        {"an OSC's BEL", "\x1b]12;#f", "f0000\a\x1b[H", 6},
        {"an OSC's ST", "\x1b]12;#f", "f\x1b\\x", 3},
        {"a UTF-8 character's last byte", "\xe2\x94", "\x80\xe2\x94\x80", 1},
        {"a UTF-8 character's two last", "\xe2", "\x94\x80x", 2},
        {"a character given up by what follows", "\xe2", "x", 1},
        {"an end not among the bytes", "\x1b[38;5", ";1", SequenceTracker::NoEnd},
        {"no bytes at all", "\xe2", "", SequenceTracker::NoEnd},
    };
    for (const Case& c : cases) {
        SequenceTracker t;
        t.feed(c.taken);
        EXPECT_EQ(t.restLength(c.next), c.rest) << c.what;
        // Asking changes nothing.
        SequenceTracker fresh;
        fresh.feed(c.taken);
        EXPECT_EQ(static_cast<int>(t.state()), static_cast<int>(fresh.state())) << c.what;
    }
}

// A repaint of a screen full of colours and glyphs, cut at every byte: the state of the part
// taken is that of the bytes fed one write at a time, and its rest always ends within the
// frame (frames are whole), after which the stream is on ground.
TEST(SequenceTracker, EveryCutOfARenderedFrameHasItsRestWithinTheFrame) {
    TextScreen screen;
    for (int r = 1; r <= TextScreen::Rows; ++r)
        for (int c = 1; c <= TextScreen::Cols; ++c) {
            screen.locate(r, c);
            screen.setColor((r + c) % 16, (r * 3 + c) % 8);
            screen.putGlyph(static_cast<uint8_t>(128 + (r * 7 + c) % 128));
        }
    Renderer renderer(ColorDepth::Ansi16);
    std::string frame;
    renderer.render(screen, ~0u, frame);
    ASSERT_GT(frame.size(), 4000u);
    SequenceTracker whole;
    whole.feed(frame);
    EXPECT_TRUE(whole.inGround());
    int inside = 0;
    SequenceTracker stepwise;
    for (size_t cut = 0; cut < frame.size(); ++cut) {
        const std::string_view next = std::string_view(frame).substr(cut);
        const size_t rest = stepwise.restLength(next);
        ASSERT_NE(rest, SequenceTracker::NoEnd) << "cut at " << cut;
        if (rest > 0) ++inside;
        SequenceTracker finished = stepwise;
        finished.feed(next.substr(0, rest));
        ASSERT_TRUE(finished.inGround()) << "cut at " << cut;
        stepwise.feed(frame.substr(cut, 1));
    }
    // Most cuts fall inside something in a frame of colours and three-byte glyphs.
    EXPECT_GT(inside, static_cast<int>(frame.size() / 2));
}

}  // namespace
}  // namespace rt
