// Fuzzes the terminal's answers to the start-up queries as the key decoder takes them: after
// any garbage, an answer of any length (the device attributes, the kitty keyboard flags, the
// cursor style) is noted and never typed, the style comes back as sent, and a key after it
// decodes as itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string>
#include <vector>

#include "runtime/core/keys.h"
#include "runtime/term/keydecoder.h"

namespace {

using namespace rt;

// A failed check names its line, since the optimised fuzzer's stack may not.
void check(bool ok, std::source_location where = std::source_location::current()) {
    if (ok) return;
    std::fprintf(stderr, "check failed at line %u\n", static_cast<unsigned>(where.line()));
    std::abort();
}

void feedAll(KeyDecoder& decoder, const std::string& bytes, std::vector<KeyEvent>& out) {
    for (char b : bytes) decoder.feed(static_cast<uint8_t>(b), out);
}

// Latin-1 above 127, as a terminal under en_US.ISO-8859-1 sends it.
std::array<char32_t, 128> latin1() {
    std::array<char32_t, 128> high{};
    for (size_t i = 0; i < high.size(); ++i) high[i] = static_cast<char32_t>(128 + i);
    return high;
}

}  // namespace

// data[0]: the timeout marker of the garbage (see keydecoder_fuzzer); data[1]: which answer,
// whether the decoder takes a single-byte set and whether a cursor style is expected during the
// garbage; data[2]: the garbage's length. The rest: the garbage, then the answer's parameters
// (digits and semicolons made from the bytes).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t marker = data[0];
    const uint8_t mode = data[1];
    const size_t garbage = data[2] < size - 3 ? data[2] : size - 3;
    const uint8_t* rest = data + 3;

    KeyDecoder decoder;
    if (mode & 4) decoder.setSingleByteSet(latin1());
    decoder.expectCursorStyle(mode & 8);
    std::vector<KeyEvent> keys;
    for (size_t i = 0; i < garbage; ++i) {
        if (rest[i] == marker)
            decoder.timeout(keys);
        else
            decoder.feed(rest[i], keys);
    }
    decoder.timeout(keys);
    decoder.expectCursorStyle(false);
    decoder.timeout(keys);
    check(!decoder.pending());
    decoder.takeReplies();

    // A terminal's class or flags come first: the parameters begin with a digit.
    std::string params = "6";
    for (size_t i = 3 + garbage; i < size; ++i) {
        const uint8_t b = data[i];
        params += b % 11 == 10 ? ';' : static_cast<char>('0' + b % 11);
    }
    std::string answer;
    unsigned reply = 0;
    switch (mode & 3) {
        case 0:
            answer = "\x1b[?" + params + "c";
            reply = KeyDecoder::DeviceAttributes;
            break;
        case 1:
            // The flags are one number, of five bits.
            std::erase(params, ';');
            params = params.substr(0, 2);
            answer = "\x1b[?" + params + "u";
            reply = KeyDecoder::KeyboardFlags;
            break;
        default:
            // A style is one of DECSCUSR's few numbers, or nothing for the terminal's default.
            std::erase(params, ';');
            params = params.substr(1, 2);
            answer = "\x1bP1$r" + params + " q\x1b\\";
            reply = KeyDecoder::CursorStyle;
            decoder.expectCursorStyle();
            break;
    }
    std::vector<KeyEvent> typed;
    feedAll(decoder, answer, typed);
    check(typed.empty());
    check(!decoder.pending());
    check(decoder.takeReplies() & reply);
    if (reply == KeyDecoder::CursorStyle) check(decoder.cursorStyle() == params);

    // The keys go on as before: a letter and a cursor key.
    feedAll(decoder, "q\x1b[B", typed);
    decoder.timeout(typed);
    check(typed.size() == 2 && typed[0] == KeyEvent{'q', 16} && typed[1] == KeyEvent{0, 80});
    return 0;
}
