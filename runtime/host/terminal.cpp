// Terminal modes and signals; the handlers' calls are write, tcsetattr, signal, raise and kill
// (the rule: terminal.h).
#include "runtime/host/terminal.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>

#include "runtime/posix/posix.h"

namespace rt::host {

namespace {

struct termios g_saved;
struct termios g_raw;
// Written by the handlers and read by the program's and the input thread: lock-free atomics,
// which are async-signal-safe and free of data races.
std::atomic<int> g_haveSaved{0};
std::atomic<int> g_rawActive{0};
std::atomic<int> g_ttyOut{0};
std::atomic<int> g_flagsWanted{0};  // the program uses the kitty keyboard flags
std::atomic<int> g_flagsPushed{0};  // they are on the terminal's stack now
std::atomic<unsigned> g_repaint{0};
std::atomic<int> g_graceful{0};
std::atomic<int> g_endSignal{0};
std::atomic<int> g_alsoSignal{0};         // another signal taken for the same request
std::atomic<long long> g_endSignalAt{0};  // monotonic milliseconds of the recorded one
std::atomic<pid_t> g_printGroup{0};
std::atomic<bool>* g_attention = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "written by a signal handler");
static_assert(std::atomic<long long>::is_always_lock_free, "written by a signal handler");

// A request to end arriving within this time of the first is the same request: a hang-up
// reaches a program from its shell and again from the kernel, a signal to the whole process
// group again through the parent that passes it on, and a logout or a shutdown sends SIGTERM
// and then the hang-up of the terminal its shell's end closes.
constexpr long long SameRequestMs = 3000;

long long monotonicMs() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

// A handler leaves errno as it found it: the code it interrupted may be about to read it.
struct ErrnoKept {
    int saved = errno;
    ~ErrnoKept() { errno = saved; }
};

// The handlers that undo the terminal's modes run on the program thread only, the one thread
// that sets them: a signal the system gives another thread is passed on to it. While the
// program thread writes a mode and records it, it blocks these signals, so a stop or an end
// lands before or after both, never between them.
std::atomic<pid_t> g_programThread{0};
// The stop passed on from another thread was sent to this process alone (1) or not (0).
std::atomic<int> g_passedOnStopAlone{-1};
constexpr int ModeSignals[] = {SIGTSTP, SIGCONT, SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// The other signals another process may send to end this one are held back with them (the
// real-time ones too).
constexpr int SentEndSignals[] = {SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM,  SIGVTALRM,
                                  SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

pid_t threadId() {
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// True on the program thread (or before it is known); elsewhere passes sig on to it.
bool onProgramThread(int sig) {
    const pid_t program = g_programThread.load();
    if (program == 0 || threadId() == program) return true;
    syscall(SYS_tgkill, getpid(), program, sig);
    return false;
}

// A terminal string kept where a handler can read it. Most are set before the handlers run;
// the cursor's style and colour the terminal reports are noted later by the input thread,
// while a handler may be reading them on the program thread. So every byte is a lock-free
// atomic, and a copy the reader made while the string changed (the version moved, or was odd:
// a change under way, perhaps on the thread the handler interrupted) is not used. One writer
// at a time: the program thread before the input thread starts, then the input thread.
struct Kept {
    static constexpr size_t Room = 64;
    std::atomic<char> bytes[Room] = {};
    std::atomic<unsigned> version{0};  // odd while a change is under way
    std::atomic<size_t> length{0};
    // Each store is a release and each load an acquire: a reader that sees a byte of a change
    // sees the version it began with, and one that sees a change's end sees all of it.
    void set(const char* s) {
        size_t n = 0;
        while (s != nullptr && s[n] != '\0') ++n;
        if (n >= Room) n = 0;
        const unsigned v = version.load(std::memory_order_relaxed);
        version.store(v + 1, std::memory_order_release);
        for (size_t i = 0; i < n; ++i) bytes[i].store(s[i], std::memory_order_release);
        length.store(n, std::memory_order_release);
        version.store(v + 2, std::memory_order_release);
    }
    // The string as one writer left it, copied to out; 0 when there is none or it was being
    // changed each time it was looked at (a change takes a few stores: another thread's is
    // almost always done by the next look; one under way on the interrupted thread is not).
    size_t read(char (&out)[Room]) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const unsigned before = version.load(std::memory_order_acquire);
            if (before & 1u) continue;
            const size_t n = std::min(length.load(std::memory_order_acquire), Room);
            for (size_t i = 0; i < n; ++i) out[i] = bytes[i].load(std::memory_order_acquire);
            if (version.load(std::memory_order_acquire) == before) return n;
        }
        return 0;
    }
    bool empty() const { return length.load(std::memory_order_acquire) == 0; }
    bool write() const {
        char text[Room];
        const size_t n = read(text);
        if (n == 0) return false;
        writeAll(1, text, n);
        return true;
    }
};
static_assert(std::atomic<char>::is_always_lock_free &&
                  std::atomic<unsigned>::is_always_lock_free &&
                  std::atomic<size_t>::is_always_lock_free,
              "read by the signal handlers");
Kept g_keypadOnText, g_keypadOffText, g_styleReset, g_colourReset, g_reportedStyle,
    g_alternateLeave;
// The closing clears: set by the program thread while the handlers may run on it, so the
// length goes to 0 before the bytes change and to theirs only once they are all written.
struct KeptClears {
    char bytes[1024] = {};
    volatile sig_atomic_t length = 0;
};
KeptClears g_clears;

// The rest of a sequence or character the terminal took only the start of: set by the program
// thread (its length 0 while the bytes change), sent by whoever writes to standard output next.
struct KeptRest {
    char bytes[64] = {};
    volatile sig_atomic_t length = 0;
    volatile sig_atomic_t sent = 0;  // by another writer, since it was set
};
KeptRest g_rest;

void writeBytes(int fd, const char* data, size_t n) {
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

// Before anything else goes to the terminal: a handler that comes meanwhile waits, so the rest
// goes once and first.
void finishCutSequence() {
    if (g_rest.length <= 0) return;
    ModeSignalsBlocked blocked;
    const sig_atomic_t n = g_rest.length;
    if (n <= 0) return;
    g_rest.length = 0;
    g_rest.sent = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    writeBytes(1, g_rest.bytes, static_cast<size_t>(n));
}

void forgetClosingClears() {
    g_clears.length = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

volatile sig_atomic_t g_keypadWanted = 0;  // the program uses keypad application mode
volatile sig_atomic_t g_keypadActive = 0;  // it is on now

void keypadOff() {
    ModeSignalsBlocked blocked;
    if (!g_keypadActive) return;
    g_keypadOffText.write();
    g_keypadActive = 0;
}

void keypadBackOn() {
    ModeSignalsBlocked blocked;
    if (!g_keypadWanted || g_keypadActive || !g_ttyOut) return;
    if (g_keypadOnText.write()) g_keypadActive = 1;
}

// Colours, autowrap, the cursor's colour and style, the cursor shown.
void writeRestore() {
    // A frame cut short may have left the alternate character set on.
    g_alternateLeave.write();
    writeAll(1, RestoreStart, sizeof RestoreStart - 1);
    g_colourReset.write();
    if (!g_reportedStyle.write() && !g_styleReset.write())
        writeAll(1, RestoreCursorStyle, sizeof RestoreCursorStyle - 1);
    writeAll(1, RestoreEnd, sizeof RestoreEnd - 1);
}

void popFlags() {
    ModeSignalsBlocked blocked;
    if (!g_flagsPushed) return;
    writeAll(1, KeyboardFlagsPop, sizeof KeyboardFlagsPop - 1);
    g_flagsPushed = 0;
}

void pushFlags() {
    ModeSignalsBlocked blocked;
    if (!g_flagsWanted || g_flagsPushed || !g_ttyOut) return;
    writeAll(1, KeyboardFlagsPush, sizeof KeyboardFlagsPush - 1);
    g_flagsPushed = 1;
}

// A fault, or an abort, is handled on the thread that made it, which goes no further.
bool isFault(int sig) {
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
        if (s == sig) return true;
    return false;
}

// The modes are not to be turned on again: a continue that comes while the terminal is being
// given back (a parent passing on an end request sends one after it) turns on only what is
// still wanted.
void noModeWanted() {
    g_rawActive = 0;
    g_keypadWanted = 0;
    g_flagsWanted = 0;
}

void restoreNow() {
    popFlags();
    keypadOff();
    if (g_ttyOut) writeRestore();
    if (g_haveSaved) tcsetattr(0, TCSADRAIN, &g_saved);
}

void onFatalSignal(int sig) {
    ErrnoKept kept;
    // A fault is handled on the thread that made it; a signal sent to the process is not: on
    // another thread the program's could be between a write to the terminal and its record.
    if (!isFault(sig) && !onProgramThread(sig)) return;
    // The shell's message and prompt go below the screen, not over it, as on a stop; the rows
    // the program left blank take the terminal's own colours first.
    if (g_ttyOut && g_rawActive) {
        if (g_clears.length > 0) writeAll(1, g_clears.bytes, static_cast<size_t>(g_clears.length));
        writeAll(1, BelowTheScreen, sizeof BelowTheScreen - 1);
    }
    noModeWanted();
    restoreNow();
    if (const pid_t group = g_printGroup.load(); group > 0) {
        kill(-group, SIGTERM);
        kill(-group, SIGCONT);
    }
    posix::continueWaitedChild();
    signal(sig, SIG_DFL);
    raise(sig);
}

void onEndRequest(int sig) {
    ErrnoKept kept;
    // The request is recorded by whichever thread the system gave it to (lock-free atomics
    // only): passed on to the program thread first, a second one could be taken before it.
    // An end at once goes to the program thread, through onFatalSignal.
    if (!g_graceful) {
        onFatalSignal(sig);
        return;
    }
    int recorded = 0;
    if (g_endSignal.compare_exchange_strong(recorded, sig)) {
        g_endSignalAt.store(monotonicMs());
        if (g_attention) g_attention->store(true);
        // Passed on all the same, to wake the program thread from a wait; there it is the
        // same request.
        onProgramThread(sig);
        return;
    }
    // Within the time of the same request, a signal already taken, or one other signal, is
    // that request again; a third signal, or any one well after the first, ends the program
    // at once. (A time not yet stored is the first's, being recorded on another thread now.)
    const long long at = g_endSignalAt.load();
    if (at == 0 || monotonicMs() - at < SameRequestMs) {
        int also = 0;
        if (sig == recorded || g_alsoSignal.compare_exchange_strong(also, sig) || sig == also)
            return;
    }
    onFatalSignal(sig);
}

// A file that grew past the size limit: the write that did it fails (EFBIG), and the program
// reports it as it reports a full disk. The kernel sends it as if this process had sent it to
// itself (which it never does); sent by another process, it ends the program.
void onFileSizeLimit(int sig, siginfo_t* info, void*) {
    ErrnoKept kept;
    if (info != nullptr &&
        (info->si_code > 0 || (info->si_code == SI_USER && info->si_pid == getpid())))
        return;
    onFatalSignal(sig);
}

// A stop sent to this process alone stops the whole family: the program, the interpreter it
// started and the program that one started share the group. The keyboard's stop reaches the
// whole group by itself; each one then stops only itself. Where nobody could continue it, the
// stop is ignored, as the system ignores the keyboard's stop for programs that do not catch it.
void onStop(int sig, siginfo_t* info, void*) {
    ErrnoKept kept;
    bool alone = info != nullptr && info->si_code <= 0;
    if (g_programThread != 0 && threadId() != g_programThread) {
        g_passedOnStopAlone = alone ? 1 : 0;
        onProgramThread(sig);
        return;
    }
    if (g_passedOnStopAlone >= 0) {
        alone = g_passedOnStopAlone == 1;
        g_passedOnStopAlone = -1;
    }
    if (!posix::stopCanBeContinued()) return;
    if (g_ttyOut && g_rawActive) writeAll(1, BelowTheScreen, sizeof BelowTheScreen - 1);
    restoreNow();
    posix::stopFamily(alone);
}

void onContinue(int sig) {
    ErrnoKept kept;
    if (!onProgramThread(sig)) return;
    if (g_rawActive) {
        tcsetattr(0, TCSADRAIN, &g_raw);
        pushFlags();
        keypadBackOn();
    }
    // Continued alone after stopping the family: the family goes on too.
    posix::continueFamily();
    ++g_repaint;
}

void onResize(int) {
    ++g_repaint;
}

}  // namespace

ModeSignalsBlocked::ModeSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : ModeSignals) sigaddset(&set, sig);
    for (int sig : SentEndSignals) sigaddset(&set, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
}

ModeSignalsBlocked::~ModeSignalsBlocked() {
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void writeAll(int fd, const char* data, size_t n) {
    // Not read as the rest of what a frame left cut.
    if (fd == 1) finishCutSequence();
    writeBytes(fd, data, n);
}

void setCutRest(std::string_view rest) {
    g_rest.length = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_rest.sent = 0;
    if (rest.empty()) return;
    // Too long to keep: CAN, which ends a sequence in progress.
    if (rest.size() > sizeof g_rest.bytes) rest = "\x18";
    for (size_t i = 0; i < rest.size(); ++i) g_rest.bytes[i] = rest[i];
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_rest.length = static_cast<sig_atomic_t>(rest.size());
}

bool cutRestSent() {
    return g_rest.sent != 0;
}

// Every signal whose default action ends the process (with the real-time ones), but SIGPIPE,
// which is ignored, and SIGXFSZ, which has a handler of its own.
constexpr int FatalSignals[] = {SIGTERM, SIGHUP,    SIGINT,  SIGQUIT, SIGSEGV, SIGABRT,  SIGBUS,
                                SIGFPE,  SIGILL,    SIGTRAP, SIGSYS,  SIGXCPU, SIGUSR1,  SIGUSR2,
                                SIGALRM, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

void installSignalHandlers() {
    g_programThread = threadId();
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onFatalSignal;
    for (int sig : FatalSignals) sigaction(sig, &sa, nullptr);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaction(sig, &sa, nullptr);
    sa.sa_sigaction = onFileSizeLimit;
    sa.sa_flags = SA_SIGINFO;
    sigaction(SIGXFSZ, &sa, nullptr);
    sa.sa_sigaction = onStop;
    sa.sa_flags = SA_SIGINFO;
    sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = onContinue;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &sa, nullptr);
    sa.sa_handler = onResize;
    sigaction(SIGWINCH, &sa, nullptr);
    // A print command that has gone away must show as a write error, not kill the program.
    signal(SIGPIPE, SIG_IGN);
}

bool saveModes() {
    struct termios saved;
    if (tcgetattr(0, &saved) != 0) return false;
    g_saved = saved;
    g_raw = saved;
    g_raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    g_raw.c_oflag &= ~OPOST;
    g_raw.c_cflag |= CS8;
    g_raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
    g_raw.c_cc[VMIN] = 1;
    g_raw.c_cc[VTIME] = 0;
    g_haveSaved = 1;
    return true;
}

bool enterRaw() {
    if (!g_haveSaved || tcsetattr(0, TCSADRAIN, &g_raw) != 0) return false;
    g_rawActive = 1;
    return true;
}

void leaveRaw() {
    if (!g_haveSaved) return;
    tcsetattr(0, TCSADRAIN, &g_saved);
    g_rawActive = 0;
}

void translateInputAsSaved() {
    if (!g_haveSaved || !g_rawActive) return;
    struct termios t = g_raw;
    t.c_iflag |= g_saved.c_iflag & (ICRNL | INLCR | IGNCR);
    tcsetattr(0, TCSANOW, &t);
}

std::string asTypedInSavedModes(std::string_view bytes) {
    std::string out;
    const tcflag_t in = g_haveSaved ? g_saved.c_iflag : 0;
    for (char b : bytes) {
        if (b == '\r' && (in & IGNCR)) continue;
        if (b == '\r' && (in & ICRNL))
            b = '\n';
        else if (b == '\n' && (in & INLCR))
            b = '\r';
        out.push_back(b);
    }
    return out;
}

void restoreOutputOnExit() {
    g_ttyOut = 1;
}

void pushKeyboardFlags() {
    g_flagsWanted = 1;
    pushFlags();
}

void setClosingClears(std::string_view text) {
    forgetClosingClears();
    if (text.size() > sizeof g_clears.bytes) return;
    for (size_t i = 0; i < text.size(); ++i) g_clears.bytes[i] = text[i];
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_clears.length = static_cast<sig_atomic_t>(text.size());
}

void releaseOutput() {
    forgetClosingClears();
    popFlags();
    keypadOff();
    if (g_ttyOut) writeRestore();
}

void reclaimOutput() {
    if (g_flagsWanted && !g_flagsPushed && g_ttyOut)
        writeAll(1, KeyboardFlagsNone, sizeof KeyboardFlagsNone - 1);
    pushFlags();
    keypadBackOn();
}

void setTerminalStrings(const char* keypadOnText, const char* keypadOffText, const char* styleReset,
                        const char* colourReset, const char* alternateLeave) {
    g_keypadOnText.set(keypadOnText);
    g_keypadOffText.set(keypadOffText);
    // Without a way back, keypad mode is never turned on.
    if (g_keypadOffText.empty()) g_keypadOnText.set(nullptr);
    g_styleReset.set(styleReset);
    g_colourReset.set(colourReset);
    g_alternateLeave.set(alternateLeave);
}

void noteCursorStyle(const char* parameter) {
    char text[16] = "\x1b[";
    size_t n = 2;
    for (const char* p = parameter; *p != '\0' && n < sizeof text - 3; ++p) text[n++] = *p;
    text[n++] = ' ';
    text[n++] = 'q';
    text[n] = '\0';
    g_reportedStyle.set(text);
}

void noteCursorColour(const char* colour) {
    char text[64] = "\x1b]12;";
    size_t n = 5;
    for (const char* p = colour; *p != '\0' && n < sizeof text - 2; ++p) text[n++] = *p;
    text[n++] = '\x07';
    text[n] = '\0';
    g_colourReset.set(text);
}

void keypadOn() {
    g_keypadWanted = 1;
    keypadBackOn();
}

void restoreTerminal(bool clearLine) {
    forgetClosingClears();
    const bool ending = g_ttyOut;
    noModeWanted();
    restoreNow();
    if (ending && clearLine) writeAll(1, ClearToLineEnd, sizeof ClearToLineEnd - 1);
    g_haveSaved = 0;
}

void notePrintGroup(pid_t group) {
    g_printGroup.store(group);
}

pid_t notedPrintGroup() {
    return g_printGroup.load();
}

unsigned repaintCount() {
    return g_repaint.load();
}

void endGracefullyOnSignals(std::atomic<bool>& attention) {
    g_attention = &attention;
    g_graceful = 1;
    struct sigaction sa {};
    // One request at a time: another that came while the first was being recorded would find
    // none yet and be taken for the first.
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&sa.sa_mask, sig);
    sa.sa_handler = onEndRequest;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

int endSignal() {
    return g_endSignal;
}

void endBySignal(int sig) {
    if (sig <= 0) return;
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

}  // namespace rt::host
