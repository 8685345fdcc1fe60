// Terminal modes and signals. One rule: the handlers read only what is set before they run,
// through async-signal-safe calls (write, tcsetattr, signal, raise, kill).
#include "runtime/host/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace rt::host {

namespace {

struct termios g_saved;
struct termios g_raw;
volatile sig_atomic_t g_haveSaved = 0;
volatile sig_atomic_t g_rawActive = 0;
volatile sig_atomic_t g_ttyOut = 0;
volatile sig_atomic_t g_flagsWanted = 0;  // the program uses the kitty keyboard flags
volatile sig_atomic_t g_flagsPushed = 0;  // they are on the terminal's stack now
std::atomic<unsigned> g_repaint{0};
volatile sig_atomic_t g_graceful = 0;
volatile sig_atomic_t g_endSignal = 0;
std::atomic<bool>* g_attention = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "raised from a signal handler");

void popFlags() {
    if (!g_flagsPushed) return;
    writeAll(1, KeyboardFlagsPop, sizeof KeyboardFlagsPop - 1);
    g_flagsPushed = 0;
}

void pushFlags() {
    if (!g_flagsWanted || g_flagsPushed || !g_ttyOut) return;
    writeAll(1, KeyboardFlagsPush, sizeof KeyboardFlagsPush - 1);
    g_flagsPushed = 1;
}

void restoreNow() {
    popFlags();
    if (g_ttyOut) writeAll(1, RestoreSequence, sizeof RestoreSequence - 1);
    if (g_haveSaved) tcsetattr(0, TCSADRAIN, &g_saved);
}

void onFatalSignal(int sig) {
    restoreNow();
    signal(sig, SIG_DFL);
    raise(sig);
}

void onEndRequest(int sig) {
    if (!g_graceful || g_endSignal != 0) {
        onFatalSignal(sig);
        return;
    }
    g_endSignal = sig;
    if (g_attention) g_attention->store(true);
}

volatile sig_atomic_t g_stoppedFamily = 0;

// A stop sent to this process alone stops the whole family: the program, the interpreter it
// started and the program that one started share the group. The keyboard's stop reaches the
// whole group by itself; each one then stops only itself.
void onStop(int, siginfo_t* info, void*) {
    restoreNow();
    if (info != nullptr && info->si_code <= 0) {
        g_stoppedFamily = 1;
        kill(0, SIGSTOP);
    } else {
        raise(SIGSTOP);
    }
}

void onContinue(int) {
    if (g_rawActive) {
        tcsetattr(0, TCSADRAIN, &g_raw);
        pushFlags();
    }
    // Continued alone after stopping the family: the family goes on too.
    if (g_stoppedFamily) {
        g_stoppedFamily = 0;
        kill(0, SIGCONT);
    }
    ++g_repaint;
}

void onResize(int) {
    ++g_repaint;
}

}  // namespace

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

void installSignalHandlers() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onFatalSignal;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL})
        sigaction(sig, &sa, nullptr);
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

void restoreOutputOnExit() {
    g_ttyOut = 1;
}

void pushKeyboardFlags() {
    g_flagsWanted = 1;
    pushFlags();
}

void releaseOutput() {
    popFlags();
    if (g_ttyOut) writeAll(1, RestoreSequence, sizeof RestoreSequence - 1);
}

void reclaimOutput() {
    pushFlags();
}

void restoreTerminal() {
    restoreNow();
    g_flagsWanted = 0;
    g_rawActive = 0;
    g_haveSaved = 0;
}

unsigned repaintCount() {
    return g_repaint.load();
}

void endGracefullyOnSignals(std::atomic<bool>& attention) {
    g_attention = &attention;
    g_graceful = 1;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onEndRequest;
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
}

int endSignal() {
    return g_endSignal;
}

void endByRecordedSignal() {
    int sig = g_endSignal;
    if (sig == 0) return;
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

}  // namespace rt::host
