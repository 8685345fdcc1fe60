// The input thread: it reads the terminal and hands keys over under the mutex (the rule:
// input.h).
#include "runtime/host/input.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "runtime/host/clocks.h"
#include "runtime/host/terminal.h"

namespace rt::host {

namespace {
constexpr int FrameMs = 16;
// Between ticks while the program takes no frames; also how soon a resize or a signal to end
// is seen by a program that waits.
constexpr int IdleFrameMs = 100;
// While answers are due, the longest gap between the bytes of one (a slow link's): a lone Esc
// is held that long before it is taken as the key.
constexpr int AnswerGapMs = 500;
}  // namespace

InputThread::InputThread(std::atomic<bool>& attention) : attention_(attention) {}

InputThread::~InputThread() {
    stop();
    for (int fd : wake_)
        if (fd >= 0) close(fd);
}

bool InputThread::open() {
    return pipe2(wake_, O_CLOEXEC | O_NONBLOCK) == 0;
}

void InputThread::start() {
    if (reader_.joinable()) return;
    stopping_ = false;
    undecided_ = true;
    // Room for as many keys as the buffer holds (a look decodes one read's, far fewer).
    incoming_.reserve(KeyBuffer::Capacity);
    decoded_.reserve(KeyBuffer::Capacity);
    reader_ = std::thread([this] { readLoop(); });
}

void InputThread::stop() {
    if (!reader_.joinable()) return;
    stopping_ = true;
    char b = 1;
    (void)!::write(wake_[1], &b, 1);
    reader_.join();
    char drain[16];
    while (::read(wake_[0], drain, sizeof drain) > 0) {
    }
}

bool InputThread::takeKeys(KeyBuffer& keys) {
    std::lock_guard lock(mutex_);
    for (const KeyEvent& k : incoming_) keys.push(k);
    incoming_.clear();
    keys.noteDropped(dropped_);
    dropped_ = 0;
    pending_.store(false, std::memory_order_relaxed);
    return !(hangup_ && keys.empty());
}

void InputThread::waitForInput(int timeoutMs, unsigned drawn) {
    std::unique_lock lock(mutex_);
    // A resize not drawn yet wakes the wait, so the caller can draw; once drawn, it does not
    // keep waking it.
    const unsigned repaint = drawn;
    // The kitty keyboard answer wakes it too: the next frame turns the protocol's keys on; and
    // so does a signal asking the program to end.
    const bool protocol = keyboardProtocol();
    auto ready = [&] {
        return !incoming_.empty() || hangup_ || repaintCount() != repaint ||
               keyboardProtocol() != protocol || endSignal() != 0;
    };
    if (timeoutMs < 0)
        cv_.wait(lock, ready);
    else
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    if (hangup_) {
        pending_ = true;
        attention_.store(true);
    }
}

void InputThread::takeRest(std::vector<KeyEvent>& keys) {
    {
        std::lock_guard lock(mutex_);
        keys.insert(keys.end(), incoming_.begin(), incoming_.end());
        incoming_.clear();
        pending_ = false;
    }
    decoder_.timeout(keys);
}

void InputThread::readRest(std::vector<KeyEvent>& keys) {
    std::vector<KeyEvent> typed;
    for (;;) {
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        uint8_t buf[256];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i], typed);
    }
    queue(typed);
    takeRest(keys);
}

void InputThread::expectReplies(int ms, int lateMs) {
    const uint64_t now = monotonicNanos();
    answersLate_ = now + uint64_t(lateMs) * 1'000'000ull;
    answersDue_ = now + uint64_t(ms) * 1'000'000ull;
    repliesDue_ = true;
}

void InputThread::noteReplies() {
    const unsigned replies = decoder_.takeReplies();
    if (replies != 0) answerSeen_ = true;
    if (replies & KeyDecoder::CursorStyle) {
        styleReported_ = decoder_.cursorStyle();
        styleReportedSeen_ = true;
    }
    if (replies & KeyDecoder::CursorColour) {
        noteCursorColour(decoder_.cursorColour().c_str());
        cursorColourKnown_.store(true, std::memory_order_release);
    }
    if (replies & KeyDecoder::DeviceAttributes) repliesDue_ = false;
    const bool flags = replies & KeyDecoder::KeyboardFlags;
    if (styleReportedSeen_ && (flags || (replies & KeyDecoder::CursorStyle))) {
        // A terminal with the keyboard protocol that reports a blinking block may report it
        // whatever its configured cursor is: its own reset (CSI 0 q) gives that back. Noted
        // before the protocol is taken, so the way out never finds the answer alone.
        const bool trusted = !((flags || keyboardProtocol()) && styleReported_ == "1");
        noteCursorStyle(trusted ? styleReported_.c_str() : "0");
    }
    if (!flags) return;
    keyboardProtocol_.store(true, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    attention_.store(true);
    cv_.notify_all();
}

void InputThread::awaitReplies(int boundMs) {
    if (!repliesDue_) return;
    // Counted from the queries: a terminal that has not answered in that time never will, and
    // a program that ran longer is not kept waiting at its end. One that has begun to answer
    // (a slow link's) is waited for as long as its answers are recognised.
    uint64_t deadline = answerSeen_ ? answersLate_.load() : answersDue_.load();
    if (boundMs >= 0)
        deadline =
            std::min<uint64_t>(deadline, monotonicNanos() + uint64_t(boundMs) * 1'000'000ull);
    std::vector<KeyEvent> typed;
    while (repliesDue_ && monotonicNanos() < deadline) {
        pollfd p{0, POLLIN, 0};
        int left = static_cast<int>((deadline - monotonicNanos()) / 1'000'000) + 1;
        if (poll(&p, 1, left) <= 0) continue;
        uint8_t buf[64];
        ssize_t n = ::read(0, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i], typed);
        queue(typed);
    }
    repliesDue_ = false;
}

void InputThread::queue(std::vector<KeyEvent>& keys) {
    noteReplies();
    if (keys.empty()) return;
    for (const KeyEvent& k : keys)
        if (k.charCode == 3) breaks_.fetch_add(1, std::memory_order_relaxed);
    std::lock_guard lock(mutex_);
    // Bounded like the buffer it feeds: keys typed faster than the program reads are dropped.
    size_t room = KeyBuffer::Capacity - std::min(incoming_.size(), KeyBuffer::Capacity);
    size_t taken = std::min(room, keys.size());
    incoming_.insert(incoming_.end(), keys.begin(), keys.begin() + static_cast<long>(taken));
    dropped_ += keys.size() - taken;
    keys.clear();
    pending_ = true;
    attention_.store(true);
    cv_.notify_all();
}

bool InputThread::askCursor(int& row, int& col) {
    writeAll(1, "\x1b[6n", 4);
    std::string reply;
    uint64_t deadline = monotonicNanos() + 500'000'000;
    std::vector<KeyEvent> typed;
    while (monotonicNanos() < deadline) {
        pollfd p{0, POLLIN, 0};
        int left = static_cast<int>((deadline - monotonicNanos()) / 1'000'000) + 1;
        if (poll(&p, 1, left) <= 0) continue;
        char c;
        if (::read(0, &c, 1) != 1) break;
        if (reply.empty() && c != '\x1b') {
            decoder_.feed(static_cast<uint8_t>(c), typed);
            continue;
        }
        reply.push_back(c);
        if (c == 'R') {
            if (std::sscanf(reply.c_str(), "\x1b[%d;%dR", &row, &col) == 2) {
                queue(typed);
                return true;
            }
            reply.clear();
        } else if (reply.size() > 16) {
            for (char r : reply) decoder_.feed(static_cast<uint8_t>(r), typed);
            reply.clear();
        }
    }
    queue(typed);
    return false;
}

void InputThread::readLoop() {
    // Memory that cannot be had (a limit on the address space) costs at most the keys being
    // decoded, as a full keyboard buffer does, never the program; their room is had at the
    // start, so only what the room does not hold (a long sequence) can cost them.
    while (!stopping_) {
        try {
            readUntilStopped();
            return;
        } catch (const std::bad_alloc&) {
            std::lock_guard lock(mutex_);
            ++dropped_;
        }
    }
}

void InputThread::readUntilStopped() {
    std::vector<KeyEvent>& keys = decoded_;
    keys.clear();
    uint64_t lastByte = 0;
    uint64_t nextFrame = monotonicNanos() + FrameMs * 1'000'000ull;
    // The first look does not wait, so that a terminal with nothing typed ahead is known to be
    // so at once.
    bool first = true;
    while (!stopping_) {
        uint64_t now = monotonicNanos();
        uint64_t until = nextFrame;
        const uint64_t escAt = lastByte + uint64_t(escDelayMs_) * 1'000'000ull;
        const uint64_t gapAt = lastByte + uint64_t(AnswerGapMs) * 1'000'000ull;
        if (decoder_.pending())
            until = std::min(until, decoder_.holdingAnswer() && now >= escAt ? gapAt : escAt);
        int timeout = until > now ? static_cast<int>((until - now) / 1'000'000) + 1 : 0;
        if (first) timeout = 0;
        first = false;
        pollfd fds[2] = {{0, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        int r = poll(fds, 2, timeout);
        if (stopping_) break;
        if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            undecided_ = true;
            uint8_t buf[256];
            ssize_t n = ::read(0, buf, sizeof buf);
            if (n > 0) {
                // Past the time for answers their forms are keys again (Esc P: Alt-Shift-P).
                const uint64_t late = answersLate_.load();
                if (answersExpected_ && late != 0 && monotonicNanos() >= late) {
                    decoder_.expectAttributes(false);
                    answersExpected_ = false;
                }
                for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i], keys);
                lastByte = monotonicNanos();
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                std::lock_guard lock(mutex_);
                hangup_ = true;
                pending_ = true;
                undecided_ = false;
                attention_.store(true);
                cv_.notify_all();
                break;
            }
        }
        now = monotonicNanos();
        if (decoder_.pending()) {
            const uint64_t escAt = lastByte + uint64_t(escDelayMs_) * 1'000'000ull;
            if (!decoder_.holdingAnswer()) {
                if (now >= escAt) decoder_.timeout(keys);
            } else if (now >= lastByte + uint64_t(AnswerGapMs) * 1'000'000ull) {
                decoder_.timeout(keys);
            } else if (now >= escAt) {
                decoder_.escDelayPassed();
            }
        }
        queue(keys);
        // After the keys were handed on (see inputUndecided).
        undecided_ = decoder_.pending();
        if (now >= nextFrame) {
            // A frame not taken since the last tick means the program waits (an idle menu):
            // the ticks slow down until it takes frames again, so an idle program is not woken
            // 60 times a second for nothing.
            const bool taken = !frameDue_.load(std::memory_order_relaxed);
            nextFrame = now + (taken ? FrameMs : IdleFrameMs) * 1'000'000ull;
            frameDue_.store(true, std::memory_order_relaxed);
            attention_.store(true);
            bool ending = endSignal() != 0 && !endSeen_;
            if (repaintCount() != repaintSeen_ || ending) {
                repaintSeen_ = repaintCount();
                endSeen_ = endSeen_ || ending;
                std::lock_guard lock(mutex_);
                cv_.notify_all();
            }
        }
    }
}

}  // namespace rt::host
