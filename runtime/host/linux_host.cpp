// The Linux host. One rule: the program thread never makes a system call on its hot paths
// (pollKey, screen output); the reader thread reads and decodes the terminal and raises two
// flags, "input pending" and "frame due" (about 60 times a second), which the program thread
// tests with plain atomic loads.
#include "runtime/host/linux_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/console.h"
#include "runtime/host.h"
#include "runtime/host/child.h"
#include "runtime/host/cp437.h"
#include "runtime/host/keydecoder.h"
#include "runtime/host/lpt1.h"
#include "runtime/host/renderer.h"
#include "runtime/host/sound.h"

namespace rt::host {

namespace {

constexpr int FrameMs = 16;
constexpr int EscWaitMs = 25;
// What every way out sends to the terminal: colours reset, autowrap on, cursor shown in the
// terminal's own shape.
constexpr char RestoreSequence[] = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h";

// State the signal handlers need, kept async-signal-safe.
struct termios g_saved;
volatile sig_atomic_t g_haveSaved = 0;
volatile sig_atomic_t g_rawActive = 0;
struct termios g_raw;
int g_ttyIn = -1;
int g_ttyOut = -1;
// Bumped by SIGWINCH and SIGCONT; a frame that sees a new value repaints everything.
std::atomic<unsigned> g_repaint{0};

void writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
}

void restoreTerminalNow() {
    if (g_ttyOut >= 0) writeAll(g_ttyOut, RestoreSequence, sizeof RestoreSequence - 1);
    if (g_haveSaved && g_ttyIn >= 0) tcsetattr(g_ttyIn, TCSADRAIN, &g_saved);
}

void onFatalSignal(int sig) {
    restoreTerminalNow();
    signal(sig, SIG_DFL);
    raise(sig);
}

void onStop(int sig) {
    restoreTerminalNow();
    signal(sig, SIG_DFL);
    raise(SIGSTOP);
}

void onContinue(int) {
    if (g_rawActive && g_ttyIn >= 0) tcsetattr(g_ttyIn, TCSADRAIN, &g_raw);
    signal(SIGTSTP, onStop);
    ++g_repaint;
}

void onResize(int) {
    ++g_repaint;
}

void installSignalHandlers() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onFatalSignal;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        sigaction(sig, &sa, nullptr);
    sa.sa_handler = onStop;
    sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = onContinue;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &sa, nullptr);
    sa.sa_handler = onResize;
    sigaction(SIGWINCH, &sa, nullptr);
    // A print command that has gone away must show as a write error, not kill the program.
    signal(SIGPIPE, SIG_IGN);
}

uint64_t monotonicNanos() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

class RealClock : public TimeSource {
public:
    SystemTime now() override {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        // The broken-down time changes once a second; winner lines read the clock twice each.
        if (ts.tv_sec != cachedSecond_) {
            localtime_r(&ts.tv_sec, &cached_);
            cachedSecond_ = ts.tv_sec;
        }
        return SystemTime{cached_.tm_year + 1900,
                          cached_.tm_mon + 1,
                          cached_.tm_mday,
                          cached_.tm_hour,
                          cached_.tm_min,
                          cached_.tm_sec,
                          static_cast<int>(ts.tv_nsec / 10'000'000)};
    }

private:
    time_t cachedSecond_ = -1;
    struct tm cached_ {};
};

class RealMonotonic : public MonotonicClock {
public:
    uint64_t nanos() override { return monotonicNanos(); }
    void pause() override {
        timespec ts{0, 1'000'000};
        nanosleep(&ts, nullptr);
    }
};

class LinuxHost : public Host {
public:
    LinuxHost() : tones_(makeToneSink([this] { ringBell(); })) {}
    ~LinuxHost() override { stopReader(); }

    bool stdinIsConsole() override { return inTty_; }
    bool stdoutIsConsole() override { return outTty_; }

    bool startConsole(TextScreen& screen) override {
        installSignalHandlers();
        if (inTty_) {
            if (tcgetattr(0, &g_saved) != 0) return false;
            g_ttyIn = 0;
            g_haveSaved = 1;
            g_raw = g_saved;
            g_raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
            g_raw.c_oflag &= ~OPOST;
            g_raw.c_cflag |= CS8;
            g_raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
            g_raw.c_cc[VMIN] = 1;
            g_raw.c_cc[VTIME] = 0;
            if (!enterRaw() || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
                restoreTerminalNow();
                g_haveSaved = 0;
                return false;
            }
            startReader();
        }
        if (outTty_) {
            g_ttyOut = 1;
            updateSize();
            screen.markAllDirty();
        }
        return true;
    }

    void endConsole(TextScreen&, bool) override {
        stopReader();
        restoreTerminalNow();
        g_rawActive = 0;
        g_haveSaved = 0;
    }

    void present(TextScreen& screen) override {
        if (!outTty_) return;
        frameDue_.store(false, std::memory_order_relaxed);
        if (unsigned r = g_repaint.load(); r != repainted_) {
            repainted_ = r;
            updateSize();
            renderer_.invalidate();
            screen.markAllDirty();
        }
        frame_.clear();
        renderer_.render(screen, screen.takeDirtyRows(), frame_);
        if (!frame_.empty()) writeAll(1, frame_.data(), frame_.size());
    }

    bool frameDue() override { return frameDue_.load(std::memory_order_relaxed); }
    bool inputPending() override { return pending_.load(std::memory_order_relaxed); }

    void takeKeys(KeyBuffer& keys) override {
        std::lock_guard lock(mutex_);
        for (const KeyEvent& k : incoming_) keys.push(k);
        incoming_.clear();
        pending_.store(false, std::memory_order_relaxed);
        if (hangup_ && keys.empty()) throw ProgramEnd{};
    }

    void waitForInput(int timeoutMs) override {
        std::unique_lock lock(mutex_);
        // A resize wakes one wait, so the caller can draw; it does not keep waking it.
        unsigned repaint = g_repaint.load();
        auto ready = [&] { return !incoming_.empty() || hangup_ || g_repaint.load() != repaint; };
        if (timeoutMs < 0)
            cv_.wait(lock, ready);
        else
            cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
        if (hangup_) {
            pending_ = true;
            raiseAttention();
        }
    }

    int readStdinByte() override {
        if (inPos_ >= inLen_ && !fillInput()) return -1;
        return static_cast<uint8_t>(inBuf_[inPos_++]);
    }

    bool readStdinLine(std::string& line) override {
        line.clear();
        bool any = false;
        for (;;) {
            int b = readStdinByte();
            if (b < 0) return any;
            any = true;
            if (b == '\n') break;
            line.push_back(static_cast<char>(b));
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    void writeStdout(std::string_view bytes) override {
        if (outTty_) {
            writeAll(1, bytes.data(), bytes.size());
            return;
        }
        out_.append(bytes);
        if (out_.size() >= 1 << 16) flushStdout();
    }

    void flushStdout() override {
        if (out_.empty()) return;
        writeAll(1, out_.data(), out_.size());
        out_.clear();
    }

    void ringBell() override {
        if (outTty_) writeAll(1, "\a", 1);
    }

    TimeSource& clock() override { return clock_; }
    MonotonicClock& monotonic() override { return mono_; }
    ToneSink* toneSink() override { return tones_.get(); }
    ByteSink& printer() override { return printer_; }

    int runInterpreter(const std::string& path, const std::string& tail, TextScreen& screen,
                       KeyBuffer& typedAhead) override {
        flushStdout();
        stopReader();
        if (inTty_)
            giveBackKeys(typedAhead);
        else
            giveBackInput();
        if (outTty_) writeAll(1, RestoreSequence, sizeof RestoreSequence - 1);
        if (g_haveSaved) {
            tcsetattr(0, TCSADRAIN, &g_saved);
            g_rawActive = 0;
        }
        int result = runInterpreterProcess(path.empty() ? defaultInterpreterPath() : path, tail);
        if (g_haveSaved) enterRaw();
        int row = 0, col = 0;
        if (inTty_ && outTty_ && queryCursor(row, col)) {
            if (row >= TextScreen::Rows) {
                // The line end that follows scrolls the text area, rows 1 to 24; what the
                // command left there must move with it on the terminal too.
                static constexpr char Scroll[] = "\x1b[1;24r\x1b[24;1H\n\x1b[r";
                writeAll(1, Scroll, sizeof Scroll - 1);
            }
            screen.setCursor(row, col);
        }
        screen.forgetCells();
        renderer_.invalidate();
        if (inTty_) startReader();
        return result;
    }

    bool environment(std::string_view name, std::string& value) override {
        const char* v = getenv(std::string(name).c_str());
        if (!v) return false;
        value = v;
        return true;
    }

private:
    bool enterRaw() {
        if (tcsetattr(0, TCSADRAIN, &g_raw) != 0) return false;
        g_rawActive = 1;
        return true;
    }

    void updateSize() {
        winsize ws{};
        if (ioctl(1, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
            renderer_.setSize(ws.ws_row, ws.ws_col);
    }

    bool fillInput() {
        for (;;) {
            // From a pipe one byte at a time: what the program does not read stays for the
            // command it starts. A file can be read ahead and given back with lseek.
            ssize_t n = ::read(0, inBuf_, stdinSeekable_ ? sizeof inBuf_ : 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            inPos_ = 0;
            inLen_ = static_cast<size_t>(n);
            return true;
        }
    }

    // Asks the terminal where its cursor is (the cursor position report); bytes typed
    // meanwhile are decoded as keys.
    bool queryCursor(int& row, int& col) {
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

    void queue(std::vector<KeyEvent>& keys) {
        if (keys.empty()) return;
        std::lock_guard lock(mutex_);
        incoming_.insert(incoming_.end(), keys.begin(), keys.end());
        keys.clear();
        pending_ = true;
        raiseAttention();
        cv_.notify_all();
    }

    void startReader() {
        if (reader_.joinable()) return;
        stopping_ = false;
        reader_ = std::thread([this] { readLoop(); });
    }

    void stopReader() {
        if (!reader_.joinable()) return;
        stopping_ = true;
        char b = 1;
        (void)!::write(wake_[1], &b, 1);
        reader_.join();
        char drain[16];
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
    }

    void readLoop() {
        std::vector<KeyEvent> keys;
        uint64_t lastByte = 0;
        uint64_t nextFrame = monotonicNanos() + FrameMs * 1'000'000ull;
        while (!stopping_) {
            uint64_t now = monotonicNanos();
            uint64_t until = nextFrame;
            if (decoder_.pending())
                until = std::min<uint64_t>(until, lastByte + EscWaitMs * 1'000'000ull);
            int timeout = until > now ? static_cast<int>((until - now) / 1'000'000) + 1 : 0;
            pollfd fds[2] = {{0, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            int r = poll(fds, 2, timeout);
            if (stopping_) break;
            if (r > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                uint8_t buf[256];
                ssize_t n = ::read(0, buf, sizeof buf);
                if (n > 0) {
                    for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[i], keys);
                    lastByte = monotonicNanos();
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                    std::lock_guard lock(mutex_);
                    hangup_ = true;
                    pending_ = true;
                    raiseAttention();
                    cv_.notify_all();
                    break;
                }
            }
            now = monotonicNanos();
            if (decoder_.pending() && now >= lastByte + EscWaitMs * 1'000'000ull)
                decoder_.timeout(keys);
            queue(keys);
            if (now >= nextFrame) {
                nextFrame = now + FrameMs * 1'000'000ull;
                frameDue_.store(true, std::memory_order_relaxed);
                raiseAttention();
                if (g_repaint.load() != repaintSeen_) {
                    repaintSeen_ = g_repaint.load();
                    std::lock_guard lock(mutex_);
                    cv_.notify_all();
                }
            }
        }
    }

    static bool seekable(int fd) {
        struct stat st;
        return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    }

    // Gives bytes read ahead from a redirected standard input back to the file.
    void giveBackInput() {
        if (inLen_ > inPos_ &&
            lseek(0, -static_cast<off_t>(inLen_ - inPos_), SEEK_CUR) != static_cast<off_t>(-1))
            inPos_ = inLen_ = 0;
    }

    // Keys typed ahead and not read by the program belong to the command it starts: they are
    // put back into the terminal's input. Where the system does not allow that, they are
    // dropped rather than acted on after the command.
    void giveBackKeys(KeyBuffer& typedAhead) {
        std::vector<KeyEvent> keys;
        KeyEvent k;
        while (typedAhead.take(k)) keys.push_back(k);
        {
            std::lock_guard lock(mutex_);
            keys.insert(keys.end(), incoming_.begin(), incoming_.end());
            incoming_.clear();
            pending_ = false;
        }
        decoder_.timeout(keys);
        bool pushing = true;
        for (const KeyEvent& key : keys) {
            std::string bytes = keyBytes(key);
            for (char b : bytes)
                if (pushing && ioctl(0, TIOCSTI, &b) != 0) pushing = false;
        }
    }

    bool inTty_ = isatty(0) == 1;
    bool stdinSeekable_ = seekable(0);
    bool outTty_ = isatty(1) == 1;
    Renderer renderer_{Renderer::trueColorFromEnv()};
    std::string frame_;
    KeyDecoder decoder_;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    int wake_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<KeyEvent> incoming_;
    bool hangup_ = false;
    std::atomic<bool> pending_{false};
    std::atomic<bool> frameDue_{true};
    unsigned repainted_ = 0;    // the repaint count the last frame drew (program thread)
    unsigned repaintSeen_ = 0;  // the repaint count the reader last woke waiters for
    char inBuf_[4096];
    size_t inPos_ = 0, inLen_ = 0;
    std::string out_;
    RealClock clock_;
    RealMonotonic mono_;
    std::unique_ptr<ToneSink> tones_;
    Lpt1Sink printer_;
};

const char* Usage =
    "Usage: %s\n"
    "  Runs on the terminal; reads no arguments. Printer output goes to the destination\n"
    "  named by the LPT1 environment variable (default: the file lpt1.prn in the current\n"
    "  directory; a path; or |command to pipe it to a print command).\n"
    "  --help      show this text\n"
    "  --version   show the version\n";

}  // namespace

int runOnLinux(std::string_view moduleName, int argc, char** argv, void (*entry)()) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--help") {
            std::printf(Usage, argv[0]);
            return 0;
        }
        if (a == "--version") {
            std::printf("%s 1.1.2\n", argv[0]);
            return 0;
        }
    }
    LinuxHost host;
    return runProgram(host, moduleName, entry);
}

}  // namespace rt::host
