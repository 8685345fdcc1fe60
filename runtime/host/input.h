// The input thread: reads the terminal, decodes its bytes into PC keys, and ticks frames
// about 60 times a second.
//
// The one rule: the program thread learns of keys and frames only through plain atomic flags,
// so its key poll makes no system call; while the thread runs, nothing else reads the
// terminal.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/core/keys.h"
#include "runtime/term/keydecoder.h"

namespace rt::host {

class InputThread {
public:
    // attention: raised whenever keys arrive or a frame is due.
    explicit InputThread(std::atomic<bool>& attention);
    ~InputThread();
    InputThread(const InputThread&) = delete;
    InputThread& operator=(const InputThread&) = delete;

    // The wait after an Esc for the rest of a sequence (ESCDELAY); set before start().
    void setEscDelay(int ms) { escDelayMs_ = ms; }
    // Key strings the terminal's description gives, taken before the built-in table; set
    // before start().
    void addKeys(const std::vector<std::pair<std::string, KeyEvent>>& keys) {
        for (const auto& [bytes, key] : keys) decoder_.addKey(bytes, key);
    }
    // The terminal's character set is a single-byte one; set before start().
    void setSingleByteSet(const std::array<char32_t, 128>& high) {
        decoder_.setSingleByteSet(high);
    }
    // The start-up queries will ask for the cursor style and colour (where they are sent),
    // then the device attributes; set before start().
    void expectAnswers(bool cursorStyle, bool cursorColour) {
        decoder_.expectCursorStyle(cursorStyle);
        decoder_.expectCursorColour(cursorColour);
        decoder_.expectAttributes();
        answersExpected_ = true;
    }
    // Sets up the thread's wake-up; false when the system refuses.
    bool open();
    void start();
    void stop();

    bool frameDue() const { return frameDue_.load(std::memory_order_relaxed); }
    void frameDrawn() { frameDue_.store(false, std::memory_order_relaxed); }
    bool inputPending() const { return pending_.load(std::memory_order_relaxed); }
    // Bytes the terminal holds or the thread is reading, or a key begun (a lone Esc within
    // ESCDELAY): no key yet, but maybe one on its way. Cleared after the keys they gave were
    // handed on, so a caller that sees it clear and then finds nothing pending has seen every
    // key read before.
    bool inputUndecided() const { return undecided_.load(); }
    // Ctrl-C keys decoded so far, read or not: a wait outside the program can be broken by one.
    unsigned breakCount() const { return breaks_.load(std::memory_order_relaxed); }
    // The terminal answered the kitty keyboard query: it takes the protocol's flags.
    bool keyboardProtocol() const { return keyboardProtocol_.load(std::memory_order_relaxed); }
    // The terminal reported its cursor colour, and the way out gives it back: the cursor may
    // take other colours now.
    bool cursorColourKnown() const { return cursorColourKnown_.load(std::memory_order_acquire); }

    // Moves the decoded keys into the buffer; false when the terminal has gone and the buffer
    // is empty: the input has ended.
    bool takeKeys(KeyBuffer& keys);
    // Blocks until keys arrive, the terminal goes, it is resized, or the timeout passes
    // (negative: no timeout).
    // drawn: the repaint count the screen was last drawn for; a later resize or continue
    // ends the wait at once, even one that came before the wait began.
    void waitForInput(int timeoutMs, unsigned drawn);

    // With the thread stopped: every key decoded and not yet taken, and a pending Esc or
    // sequence finished as if the wait had passed, appended to keys.
    void takeRest(std::vector<KeyEvent>& keys);
    // With the thread stopped: reads what the terminal holds now, then takeRest.
    void readRest(std::vector<KeyEvent>& keys);
    // With the thread stopped: the answers to the start-up queries still on their way are read
    // (until the time given to expectReplies is up), so they reach neither a child nor the
    // shell after the end; keys typed meanwhile are kept. Waits once at most: a terminal that
    // never answers is not waited for again. A bound (ms from now, when not negative) cuts
    // the wait short: an end asked for by a signal is at once.
    void awaitReplies(int boundMs = -1);
    // The start-up queries were sent: their answers are due within ms from now (the end and
    // a hand-over wait that long for them), and recognised as answers, not keys, for
    // lateMs from now (a slow link's).
    void expectReplies(int ms, int lateMs);
    // With the thread stopped: asks the terminal where its cursor is (1-based); bytes typed
    // meanwhile are kept as keys.
    bool askCursor(int& row, int& col);

private:
    void readLoop();
    void readUntilStopped();
    void queue(std::vector<KeyEvent>& keys);
    void noteReplies();

    std::atomic<bool>& attention_;
    KeyDecoder decoder_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<KeyEvent> incoming_;
    size_t dropped_ = 0;  // keys beyond what incoming_ may hold
    // The keys the thread decodes, on their way to incoming_. Both have their room from the
    // start, so that a key typed once the system is short of memory (a limit on the address
    // space that other threads filled) is taken all the same.
    std::vector<KeyEvent> decoded_;
    bool hangup_ = false;
    std::atomic<bool> pending_{false};
    // Until the thread's first look at the terminal: what was typed ahead may be there.
    std::atomic<bool> undecided_{true};
    std::atomic<unsigned> breaks_{0};
    std::atomic<bool> frameDue_{true};
    std::atomic<bool> keyboardProtocol_{false};
    std::atomic<bool> cursorColourKnown_{false};
    std::atomic<bool> repliesDue_{false};  // the device attributes answer has not come
    std::atomic<bool> answerSeen_{false};  // an answer to the start-up queries has come
    // When the answers to the start-up queries are due by, and until when one is still
    // recognised (monotonic ns; 0: not asked).
    std::atomic<uint64_t> answersDue_{0};
    std::atomic<uint64_t> answersLate_{0};
    bool answersExpected_ = false;  // the reader's decoder takes the answers' forms as answers
    std::string styleReported_;     // the cursor style answer, once it has come
    bool styleReportedSeen_ = false;
    int escDelayMs_ = KeyDecoder::DefaultEscDelayMs;
    unsigned repaintSeen_ = 0;  // the repaint count the reader last woke waiters for
    bool endSeen_ = false;      // the reader has woken waiters for a signal to end
};

}  // namespace rt::host
