// End-to-end harness: runs a built program under an 80x25 pseudo-terminal with a frozen clock,
// feeds what it writes into a terminal emulator (libvterm), types keys as a terminal would and
// lets tests look at the emulated screen; also runs programs with redirected standard input
// and output, and offers a printer port that the test can hold busy.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

inline constexpr int kRows = 25;
inline constexpr int kCols = 80;
// Every wait is bounded so that a hung program fails its test; the bound is generous, for a
// loaded machine, as no test waits it out unless something hangs.
inline constexpr int kWaitMs = 20000;

// How a program ended, as the tests see it: its exit code (0 to 255), or killedBy(n) when a
// signal ended it (which a shell shows as 128 + n too, so that an exit with 128 + n does not
// pass for it).
inline constexpr int killedBy(int sig) {
    return 256 + sig;
}

// The built program of that name (BUILD_DIR/name); an absolute path as it is.
std::string programPath(std::string_view name);

// The Unicode glyph the console shows for a code page 437 byte, and back (-1: no such glyph).
char32_t cp437ToUnicode(unsigned char code);
int unicodeToCp437(char32_t ch);
std::string utf8Encode(char32_t ch);

// A private directory under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

std::string readFile(const std::string& path);
// Polls a file until pred holds for its contents (bounded); false and a failure otherwise.
bool waitForFile(const std::string& path, const std::function<bool(const std::string&)>& pred,
                 std::string_view what, int timeoutMs = kWaitMs);
// Until cond holds (a state outside the program's output: a file, a process, a queue), looked
// at every everyMs and for at most timeoutMs; whether it came. The caller reports.
bool pollUntil(const std::function<bool()>& cond, int timeoutMs = kWaitMs, int everyMs = 5);
void writeFile(const std::string& path, std::string_view bytes);

// What the emulated terminal shows. Rows and columns are 1-based, as on the console.
struct Cell {
    char32_t ch = U' ';
    int fg = -1;  // PC colour 0-15; -1 when the terminal's default colour is in force
    int bg = -1;
    bool blink = false;
    bool bold = false;
};

class Screen {
public:
    const Cell& cell(int row, int col) const { return cells_[(row - 1) * kCols + (col - 1)]; }
    Cell& cell(int row, int col) { return cells_[(row - 1) * kCols + (col - 1)]; }
    // The cell's character as a code page 437 byte (-1 when the glyph is not in it).
    int cp437(int row, int col) const { return unicodeToCp437(cell(row, col).ch); }
    std::string utf8(int row, int col) const { return utf8Encode(cell(row, col).ch); }
    int fg(int row, int col) const { return cell(row, col).fg; }
    int bg(int row, int col) const { return cell(row, col).bg; }
    // The characters as code page 437 bytes ('?' for a glyph outside it).
    std::string text(int row, int col, int length) const;
    std::string rowText(int row) const { return text(row, 1, kCols); }
    bool rowBlank(int row) const;
    // The first row (from `from`) whose text contains needle, or 0.
    int findRow(std::string_view needle, int from = 1) const;
    // True when the row holds text at col and only blanks elsewhere.
    bool rowIs(int row, int col, std::string_view text) const;

    int cursorRow = 1;
    int cursorCol = 1;
    bool cursorVisible = true;

    // Rows with numbers, for failure messages.
    std::string dump() const;

private:
    std::array<Cell, kRows * kCols> cells_{};
};

// Texts expected on the screen at a place and in colours (fg/bg -1: not checked).
struct Placed {
    int row;
    int col;
    std::string text;
    int fg = -1;
    int bg = -1;
};

// Empty when the screen holds every text in place (and, with othersBlank, only blanks
// elsewhere); otherwise a description of the first differences.
std::string compareScreen(const Screen& screen, const std::vector<Placed>& expected,
                          bool othersBlank);

// The controlled environment every program runs in.
struct Options {
    std::string faketime = "1990-06-15 12:00:00";  // frozen
    // LPT1: by default a file in the test's directory; empty optional leaves it unset.
    std::optional<std::string> lpt1 = std::string();
    std::vector<std::pair<std::string, std::string>> env;  // added or overriding entries
    std::vector<std::string> unset;                        // entries to leave out
    // Bytes written to the terminal right after the program is started, before it reads.
    std::string typeAhead;
    // Standard streams (0, 1, 2) the program starts with closed.
    std::vector<int> closedStreams;
    // Descriptors of the test's own that the program starts with: {its number there, the
    // test's descriptor}.
    std::vector<std::pair<int, int>> passedFds;
    // A limit on the program's address space in KiB (0: none), as `ulimit -v` sets it.
    long addressSpaceKb = 0;
    // The program's arguments.
    std::vector<std::string> args;
    // The terminal answers the kitty keyboard protocol's flags query (flags 0).
    bool kittyKeyboard = false;
    // A limit on the descriptors the program may have open (0: none), as `ulimit -n`.
    long openFilesLimit = 0;
    // A limit on the size of the files the program writes, in bytes (0: none), as `ulimit -f`.
    long fileSizeLimit = 0;
    // Started as a job-control shell starts a job: in a process group of its own, the
    // terminal's foreground group, under a shell that stays in the session (its group is not
    // orphaned). A hang-up sent to that shell goes on to the job, as an interactive shell's
    // does, and the shell ends, so the job gets the kernel's hang-up too.
    bool jobShell = false;
    // Started by a shell without job control that leads the session and the program's process
    // group (a window's `sh -c numpick`): a signal to the group reaches the shell as well, whose
    // end then hangs the terminal up, so the program gets the kernel's hang-up after it.
    bool groupShell = false;
    // How the terminal answers the start-up queries; libvterm's own answers by default.
    enum class Answers {
        Libvterm,
        // xterm: the long device attributes answer (35 bytes) and a steady block cursor.
        Xterm,
        // st: short device attributes, no answer to the cursor style query.
        St,
        // Nothing at all: neither the attributes nor the cursor style.
        Nothing,
        // xterm's cursor style, and the device attributes lost on the way: the program, having
        // seen an answer, takes the link for a slow one and waits for the rest at its end.
        StyleOnly,
    };
    Answers answers = Answers::Libvterm;
    // A slow link: the terminal's answers reach the program this long after the query, and
    // byte by byte this far apart (0: at once, all together).
    int answerDelayMs = 0;
    int answerByteGapMs = 0;
    // The terminal answers the cursor colour query (OSC 12 ; ?) with this colour; empty: it
    // does not answer it.
    std::string cursorColour;
    // The window's size at start.
    int rows = 25;
    int cols = 80;
};

// xterm's answers to the primary device attributes and to the cursor style query.
inline constexpr std::string_view kXtermAttributes = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
inline constexpr std::string_view kXtermCursorStyle = "\x1bP1$r2 q\x1b\\";

// The environment strings for a run with these options, in directory dir.
std::vector<std::string> buildEnvironment(const Options& options, const std::string& dir,
                                          std::string& lpt1Path);

// A program running on a pseudo-terminal watched by a terminal emulator.
class PtyProgram {
public:
    explicit PtyProgram(std::string_view program, Options options = {});
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    const std::string& dir() const { return dir_.path(); }
    // The program's process id (under a shell, its own, not the shell's).
    pid_t pid() const { return jobPid_ > 0 ? jobPid_ : pid_; }
    // The shell's process id (the program's where there is none).
    pid_t shellPid() const { return pid_; }
    const std::string& lpt1() const { return lpt1_; }
    std::string readLpt1() const { return readFile(lpt1_); }

    // Raw bytes to the terminal's input, as typed.
    void send(std::string_view bytes);
    // The window changes size: the emulator's and the terminal's (the program gets SIGWINCH).
    void resize(int rows, int cols);
    // Sends the program a signal (job control: SIGTSTP, SIGCONT).
    void signal(int sig);
    // One key (its terminal byte sequence); returns once the program has read it from the
    // terminal. A key typed right after a lone Esc may be taken with it for a longer sequence:
    // a test waits for a sign that the Esc was acted on first.
    void press(std::string_view key);
    // Until the program has read everything typed so far (false after the timeout). Input
    // typed before the program took the terminal counts only once it has (waitRawMode).
    bool waitInputConsumed(int timeoutMs = kWaitMs);
    // Until the program has taken the terminal into its raw mode (no canonical input, no echo).
    bool waitRawMode(int timeoutMs = kWaitMs);

    // Polls the screen until pred holds; on timeout records a test failure with what and a
    // dump of the screen, and returns false.
    bool waitFor(const std::function<bool(const Screen&)>& pred, std::string_view what,
                 int timeoutMs = kWaitMs);
    bool waitForText(int row, int col, std::string_view text, int timeoutMs = kWaitMs);
    bool waitForScreen(const std::vector<Placed>& expected, bool othersBlank, std::string_view what,
                       int timeoutMs = kWaitMs);
    Screen screen() const;

    // How the program ended (an exit code, or killedBy a signal), once it and its shell have;
    // the shell's own end where the shell ended before it. nullopt and a failure on timeout.
    // After it returns, everything the program wrote has reached the screen.
    std::optional<int> waitExit(int timeoutMs = kWaitMs);
    // For the closing key wait, which drops keys typed during its pause: presses key again and
    // again until the program ends.
    std::optional<int> pressUntilExit(std::string_view key, int timeoutMs = kWaitMs);
    bool exited();

    // A terminal that takes nothing more: its output is suspended, so the program's next
    // write finds no room. releaseOutput lets it flow again.
    void holdOutput();
    void releaseOutput();
    // The window closed: the terminal's other side goes away (reading it stops for good), and
    // the kernel hangs the terminal up.
    void hangUp();
    // Bytes written to the terminal by someone else (a shell's job messages over the screen).
    void showOnTerminal(std::string_view bytes);

    // The terminal's modes before the program started, and now.
    const termios& termiosBefore() const { return before_; }
    termios termiosNow() const;
    // Every byte the program wrote to the terminal.
    std::string transcript() const;
    // Until every answer held back by answerDelayMs or answerByteGapMs has been written (false
    // after the timeout).
    bool waitAnswersWritten(int timeoutMs = kWaitMs);

private:
    void readerLoop();
    void feed(const char* data, size_t length);
    void reap(bool block);
    void drainOutput();
    void writeLate(std::string replies);
    void joinLateWriter();

    TempDir dir_;
    std::string lpt1_;
    int master_ = -1;
    int slave_ = -1;
    pid_t pid_ = -1;
    pid_t jobPid_ = -1;
    int jobEnd_ = -1;  // where the shell tells how the program ended
    std::optional<int> status_;
    termios before_{};

    VTerm* vt_ = nullptr;
    VTermScreen* vscreen_ = nullptr;
    bool cursorVisible_ = true;
    bool kittyKeyboard_ = false;
    Options::Answers answers_ = Options::Answers::Libvterm;
    int answerDelayMs_ = 0;
    int answerByteGapMs_ = 0;
    std::string cursorColour_;
    std::thread lateWriter_;             // writes the answers held back, in order
    std::atomic<int> lateUnwritten_{0};  // answers held back and not yet written

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string transcript_;
    std::string replies_;
    unsigned long chunks_ = 0;
    // The mark drainOutput writes behind the program's last bytes has come through.
    bool markSeen_ = false;
    std::atomic<bool> draining_{false};
    std::mutex writeMutex_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> hold_{false};
    std::thread reader_;

    friend struct VTermCallbacks;
};

// A terminal of its own (libvterm, 80x25) that a program's output is replayed into, for what
// the screen showed on the way rather than at the end.
class ReplayTerminal {
public:
    ReplayTerminal();
    ~ReplayTerminal();
    ReplayTerminal(const ReplayTerminal&) = delete;
    ReplayTerminal& operator=(const ReplayTerminal&) = delete;
    void feed(std::string_view bytes);
    // As Screen::rowText.
    std::string rowText(int row) const;

private:
    VTerm* vt_ = nullptr;
    VTermScreen* vscreen_ = nullptr;
};

// Processes: the live children of a process (from /proc), its state letter ('R', 'S', 'T' for
// stopped, 'Z'; 0 when it is gone), and waiting until a process has a child by that name.
std::vector<pid_t> childrenOf(pid_t parent);
char processState(pid_t pid);
std::string processName(pid_t pid);
// A thread of the program other than its first waits in poll on two descriptors: the input
// thread between two reads, with everything it read before decoded and handed on.
bool inputThreadWaiting(pid_t pid);
// The program's first thread waits in poll on one descriptor: for the terminal to take its
// output.
bool programThreadWaitingForOutput(pid_t pid);
// The process has the file open.
bool hasOpen(pid_t pid, const std::string& path);
// The times the process's threads, those alive now, gave up the processor to wait (their
// wake-ups, give or take one each).
long voluntarySwitches(pid_t pid);
// The first child of parent named name, waited for (bounded); 0 and a failure on timeout.
pid_t waitForChild(pid_t parent, std::string_view name, int timeoutMs = kWaitMs);

// A program run with redirected standard input and output (no terminal at all).
struct RunResult {
    std::optional<int> status;  // an exit code or killedBy; nullopt: did not end in time
    std::string out;
    std::string err;
};
// stdinPath, when given, is opened as standard input; otherwise stdinBytes are fed through a
// pipe, as `printf ... | program` would.
RunResult runRedirected(std::string_view program, const std::string& stdinBytes,
                        const std::optional<std::string>& stdinPath, const TempDir& dir,
                        Options options = {}, int timeoutMs = kWaitMs);

// A printer port (a pseudo-terminal device in raw mode) that starts out busy: the program's
// first byte blocks until the test releases it, like a printer that has not come on line.
class HeldPrinter {
public:
    HeldPrinter();
    ~HeldPrinter();
    HeldPrinter(const HeldPrinter&) = delete;
    HeldPrinter& operator=(const HeldPrinter&) = delete;
    const std::string& path() const { return path_; }
    void release();
    // Busy again: the next write blocks.
    void hold();
    // Reads what was printed until it ends with suffix (false on timeout).
    bool readUntil(std::string_view suffix, int timeoutMs = kWaitMs);
    // Reads whatever has arrived.
    void readAvailable();
    const std::string& bytes() const { return bytes_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string bytes_;
};

// Key sequences as an xterm sends them.
namespace keys {
inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view Esc = "\x1b";
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view F1 = "\x1bOP";
}  // namespace keys

}  // namespace e2e
