/*
 * Plays a scripted terminal session and records what the program does with it. Keys queue in
 * script with a poll count: inputPending counts the front one down, takeKeys drains those at zero,
 * and waitForInput releases the front one at once. Redirected input is read from stdinBytes
 * through one position shared by the byte and line readers.
 */
#include "tests/support/fake_host.h"

#include "runtime/core/error.h"

namespace rt {

void RecordingSink::open() {
    ++opens;
    if (failOpen) raiseError(failOpen);
    opened = true;
}

void RecordingSink::write(const uint8_t* data, size_t n) {
    ++writes;
    if (logWrites) writeLog.emplace_back(reinterpret_cast<const char*>(data), n);
    for (size_t i = 0; i < n; ++i) {
        // Checked per byte, so a failing write keeps its start: with failAfter 3, a five-byte
        // write stores three, then raises failError.
        if (bytes.size() >= failAfter) raiseError(failError);
        bytes.push_back(static_cast<char>(data[i]));
        ++total;
    }
}

void FakeHost::type(std::string_view text, int afterPolls) {
    for (char c : text) {
        key(static_cast<uint8_t>(c), 0, afterPolls);
        // Only the first character carries the delay; the rest queue behind it and arrive with it.
        afterPolls = 0;
    }
}

void FakeHost::key(uint8_t charCode, uint8_t scanCode, int afterPolls) {
    script.push_back({KeyEvent{charCode, scanCode}, afterPolls});
}

bool FakeHost::inputPending() {
    if (!quiet) attentionFlag.store(true);
    if (hungUp) return true;
    // A negative count is never counted down here; only a wait releases it.
    if (script.empty() || script.front().afterPolls < 0) return false;
    if (script.front().afterPolls > 0) {
        // With a count of 2, two polls return false and the third returns true.
        --script.front().afterPolls;
        return false;
    }
    return true;
}

bool FakeHost::takeKeys(KeyBuffer& keys) {
    // Everything typed ahead without a delay arrives together.
    while (!script.empty() && script.front().afterPolls == 0) {
        keys.push(script.front().key);
        script.pop_front();
    }
    // After a hang-up, keys already in the buffer are still reported before the end is.
    return !(hungUp && keys.empty());
}

void FakeHost::waitForInput(int timeoutMs) {
    if (hungUp) {
        if (++waitsAfterHangUp > spinLimit) throw ScriptExhausted{};
        return;
    }
    // Waiting lets time pass: undecided bytes are decided.
    undecided = false;
    if (script.empty()) throw ScriptExhausted{};
    // Waiting lets time pass: the next delayed key arrives.
    script.front().afterPolls = 0;
    if (timeoutMs > 0) mono.now += static_cast<uint64_t>(timeoutMs) * 1'000'000;
}

int FakeHost::readStdinByte() {
    // The cast below keeps byte 0xFF as 255, distinct from this -1.
    if (stdinPos >= stdinBytes.size()) return -1;
    return static_cast<uint8_t>(stdinBytes[stdinPos++]);
}

bool FakeHost::readStdinLine(std::string& line, size_t maxLength) {
    if (stdinPos >= stdinBytes.size()) return false;
    size_t end = stdinBytes.find('\n', stdinPos);
    if (end == std::string::npos) end = stdinBytes.size();
    line = stdinBytes.substr(stdinPos, end - stdinPos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > maxLength) line.resize(maxLength);
    // Moves past the whole line, so text cut off by maxLength is dropped, not returned by the next
    // read.
    stdinPos = end < stdinBytes.size() ? end + 1 : end;
    return true;
}

InterpreterEnd FakeHost::runInterpreter(const std::string& path, const std::string& tail,
                                        std::vector<KeyEvent> typedAhead) {
    commands.push_back({path, tail});
    handedOver = std::move(typedAhead);
    return interpreter ? interpreter(path, tail, screen) : InterpreterEnd{};
}

bool FakeHost::environment(std::string_view name, std::string& value) {
    auto it = env.find(std::string(name));
    if (it == env.end()) return false;
    value = it->second;
    return true;
}

}  // namespace rt
