// Fuzzes the key decoder with arbitrary terminal bytes and continuation timeouts: it must
// come back to a clean state after any garbage, and every key it gives that is handed to a
// child must decode back to the same key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/keys.h"
#include "runtime/term/keydecoder.h"

namespace {

using namespace rt;

void check(bool ok) {
    if (!ok) std::abort();
}

std::vector<KeyEvent> decodeFresh(const std::string& bytes) {
    KeyDecoder d;
    std::vector<KeyEvent> out;
    for (char b : bytes) d.feed(static_cast<uint8_t>(b), out);
    d.timeout(out);
    check(!d.pending());
    return out;
}

// The bytes a child gets for the key decode back to it: the whole key for extended keys, the
// character for the others (the keypad's digits come back as the main keyboard's).
void checkHandedOver(const KeyEvent& key) {
    std::string bytes = keyBytes(key);
    if (bytes.empty()) {
        check(key.charCode == 0 && (key.scanCode == 114 || !reportableScanCode(key.scanCode)));
        return;
    }
    std::vector<KeyEvent> back = decodeFresh(bytes);
    check(back.size() == 1);
    if (key.charCode == 0)
        check(back[0] == key);
    else
        check(back[0].charCode == key.charCode);
}

// Known keys, each decoded alone after the garbage: recovery is complete.
struct Probe {
    const char* bytes;
    KeyEvent key;
};
constexpr Probe Probes[] = {
    {"a", {'a', 30}},
    {"\r", {13, 28}},
    {"\x1b[A", {0, 72}},
    {"\x1bOP", {0, 59}},
    {"\x1b[1;5D", {0, 115}},
    {"\xc3\xa9", {0x82, 0}},
    {"\x1b"
     "x",
     {0, 45}},
    {"\x1b[15;2~", {0, 88}},
};

}  // namespace

// The first byte is the timeout marker: wherever it appears later, the continuation wait
// passes instead of a byte arriving, and the byte after the marker's value marks ESCDELAY
// passing while an answer may be held. The second chooses the probe, and in its high bits
// which start-up answers are due (the cursor style, the colour, the device attributes).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t marker = data[0];
    const uint8_t late = static_cast<uint8_t>(marker + 1);
    const Probe& probe = Probes[(data[1] & 15) % (sizeof Probes / sizeof Probes[0])];
    KeyDecoder decoder;
    decoder.expectCursorStyle((data[1] & 16) != 0);
    decoder.expectCursorColour((data[1] & 32) != 0);
    if (data[1] & 64) decoder.expectAttributes();
    std::vector<KeyEvent> keys;
    for (size_t i = 2; i < size; ++i) {
        if (data[i] == marker)
            decoder.timeout(keys);
        else if (data[i] == late)
            decoder.escDelayPassed();
        else
            decoder.feed(data[i], keys);
    }
    decoder.timeout(keys);
    // Whatever answers were still due, the time for them is up before the probe.
    decoder.expectAttributes(false);
    check(!decoder.pending());
    for (const KeyEvent& k : keys) checkHandedOver(k);

    std::vector<KeyEvent> after;
    for (const char* p = probe.bytes; *p; ++p) decoder.feed(static_cast<uint8_t>(*p), after);
    decoder.timeout(after);
    check(after.size() == 1 && after[0] == probe.key);
    return 0;
}
