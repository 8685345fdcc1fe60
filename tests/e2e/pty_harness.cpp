// End-to-end harness: pseudo-terminal runner with a libvterm screen, the redirected runner, the
// held printer port, and the code page 437 glyph table used to read the screen back.
#include "tests/e2e/pty_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Code page 437 as the console shows it: control codes as their glyphs too.
constexpr char32_t kCp437[256] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
    U' ',      U'!',      U'"',      U'#',      U'$',      U'%',      U'&',      U'\'',
    U'(',      U')',      U'*',      U'+',      U',',      U'-',      U'.',      U'/',
    U'0',      U'1',      U'2',      U'3',      U'4',      U'5',      U'6',      U'7',
    U'8',      U'9',      U':',      U';',      U'<',      U'=',      U'>',      U'?',
    U'@',      U'A',      U'B',      U'C',      U'D',      U'E',      U'F',      U'G',
    U'H',      U'I',      U'J',      U'K',      U'L',      U'M',      U'N',      U'O',
    U'P',      U'Q',      U'R',      U'S',      U'T',      U'U',      U'V',      U'W',
    U'X',      U'Y',      U'Z',      U'[',      U'\\',     U']',      U'^',      U'_',
    U'`',      U'a',      U'b',      U'c',      U'd',      U'e',      U'f',      U'g',
    U'h',      U'i',      U'j',      U'k',      U'l',      U'm',      U'n',      U'o',
    U'p',      U'q',      U'r',      U's',      U't',      U'u',      U'v',      U'w',
    U'x',      U'y',      U'z',      U'{',      U'|',      U'}',      U'~',      U'\u2302',
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

// The IBM text palette, for terminals driven with 24-bit colour.
constexpr uint32_t kPcRgb[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                 0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                                 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC order
// (black, blue, green, cyan, red, magenta, brown, light grey); the mapping is its own inverse.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// -1 for the terminal's default colour, -2 for a colour outside the 16 PC colours.
int pcColour(const VTermColor& c, bool foreground) {
    // The default test comes first because libvterm marks a default colour with a flag on top of
    // an indexed or RGB value, so a default cell would otherwise be matched by that value and
    // reported as a fixed colour.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        int idx = c.indexed.idx;
        // The low three bits give the hue, which changes order between ANSI and PC, and bit 3
        // gives the brightness, which does not. Index 9 (bright red) becomes kAnsiToPc[1] + 8 =
        // 12, and kPcRgb[12] is 0xFF5555.
        if (idx < 16) return kAnsiToPc[idx & 7] + (idx & 8);
        return -2;
    }
    uint32_t rgb = (uint32_t(c.rgb.red) << 16) | (uint32_t(c.rgb.green) << 8) | c.rgb.blue;
    // The match is exact: 0xAA5500 gives 6, while a shade one step off any palette entry gives -2.
    for (int i = 0; i < 16; ++i) {
        if (kPcRgb[i] == rgb) return i;
    }
    return -2;
}

// Counted on the steady clock, so a change of the machine's wall time neither shortens nor
// stretches a wait.
Clock::time_point deadlineAfter(int ms) {
    return Clock::now() + milliseconds(ms);
}

// Keeps a descriptor from reaching the program through exec. A program that inherited the master
// end would keep its own terminal open, and closing the master in hangUp() would then hang nothing
// up.
void setCloexec(int fd) {
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

// Blocks until the descriptor has taken all the bytes, going on after partial writes and
// interruptions. Any other failure ends it without a report and the rest is dropped, which is how
// send() behaves after hangUp() has set the master to -1.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

// One character per cell, so that the colour rows in dump() line up with the text rows: 12 gives
// "C", the default colour ".", a colour outside the palette "?".
std::string hexDigit(int colour) {
    if (colour == -1) return ".";
    if (colour < 0) return "?";
    return std::string(1, "0123456789ABCDEF"[colour]);
}

// libfaketime keeps a shared memory segment and a semaphore named after the pid of the first
// process that loads it and removes them only at a normal exit, so a program ended by a signal
// leaves them behind and a later program given the same pid cannot start ("shm_open failed:
// File exists"). They are removed in the child just before the program starts (a pair under
// its pid belongs to no live process) and once the program has been reaped. Only
// async-signal-safe calls: it runs between fork and exec.
void forgetFaketimeMemory(pid_t pid) {
    if (pid <= 0) return;
    char digits[24];
    int n = 0;
    // The digits come out lowest first, so the path loop below walks them backwards: pid 407 is
    // stored as 7, 0, 4 and written as 407. The formatting is done by hand because snprintf is not
    // async-signal-safe.
    for (unsigned long v = static_cast<unsigned long>(pid); v > 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    for (const char* prefix : {"/dev/shm/faketime_shm_", "/dev/shm/sem.faketime_sem_"}) {
        // The longer prefix has 26 characters and a 64-bit number at most 20 digits, so path and
        // terminator fit in 64 bytes.
        char path[64];
        size_t len = 0;
        while (prefix[len] != 0) {
            path[len] = prefix[len];
            ++len;
        }
        for (int i = n - 1; i >= 0; --i) path[len++] = digits[i];
        path[len] = 0;
        // The result is ignored: a program that ended normally has removed its pair, and the name
        // is then simply absent.
        unlink(path);
    }
}

// The same pairs left by programs a test's programs started (numpick's interpreter, drawrun
// under it), whose pids the harness never learns: before a program starts, pairs whose
// process is gone are removed, so that none of its descendants is given a pid with a pair
// left over. At most once a second: the folder may hold thousands.
void forgetFaketimeMemoryOfTheGone() {
    static std::chrono::steady_clock::time_point last{};
    const auto now = std::chrono::steady_clock::now();
    // A value of zero stands for "not run yet", so the first call scans whatever the clock reads.
    if (last != std::chrono::steady_clock::time_point{} && now - last < std::chrono::seconds(1))
        return;
    last = now;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string name = entry.path().filename().string();
        std::string digits;
        for (const char* prefix : {"faketime_shm_", "sem.faketime_sem_"})
            if (name.rfind(prefix, 0) == 0) digits = name.substr(std::strlen(prefix));
        // Skips names with neither prefix and names with anything but digits behind it, on which
        // std::stol would throw or stop early.
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        // Signal 0 sends nothing and just asks whether the pid exists. ESRCH alone means it is
        // gone; EPERM means a live process of another user, whose pair must stay.
        if (kill(pid, 0) != 0 && errno == ESRCH) unlink(entry.path().c_str());
    }
}

// argv/envp prepared before fork, so the child only calls async-signal-safe functions.
struct ExecImage {
    // The pointers in argv and envp lead into path, args and env, so those strings must not change
    // once the constructor has run, and a copy of the object would still point into the first one.
    std::string path;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
    ExecImage(std::string p, std::vector<std::string> e, std::vector<std::string> a = {})
        : path(std::move(p)), args(std::move(a)), env(std::move(e)) {
        // The program's path doubles as argv[0], and each list ends with the null pointer execve
        // requires: args {"-x"} gives {path, "-x", nullptr}.
        argv.push_back(path.data());
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (auto& s : env) envp.push_back(s.data());
        envp.push_back(nullptr);
    }
};

// The pid of the job for the signal handler, hence the type; 0 while there is none. It is set in
// the forked job shell, so the harness's own copy stays 0.
volatile sig_atomic_t g_job = 0;

// The job shell passes a hang-up on to its job, continued if stopped, and ends by it.
void jobShellHangUp(int) {
    if (g_job > 0) {
        // The negative pid reaches the job's whole group. SIGCONT follows because a stopped
        // process acts on the pending SIGHUP once it runs again.
        kill(-pid_t(g_job), SIGHUP);
        kill(-pid_t(g_job), SIGCONT);
    }
    // _exit and not exit, since a signal handler must not run exit handlers or flush streams; the
    // status is 128 + 1 = 129.
    _exit(128 + SIGHUP);
}

// In the forked session leader (async-signal-safe calls only): starts the program as a job in
// a group of its own in the foreground, tells the test its pid, waits for it and ends with its
// status (128 + the signal that ended it).
[[noreturn]] void runAsJobShell(const ExecImage& image, int tellFd) {
    // The job waits on this pipe before it execs, so that by the time the program runs it is in
    // the foreground, the hang-up handler is in place and its pid has been sent to the test.
    int go[2];
    if (pipe(go) != 0) _exit(126);
    // A background process that changes the terminal's settings or its foreground group is stopped
    // by SIGTTOU, and this shell goes to the background once the job has the terminal.
    signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
        // An ignored signal stays ignored across fork and exec, so without this the program would
        // start with SIGTTOU ignored.
        signal(SIGTTOU, SIG_DFL);
        // If the job kept its own copy of the write end, the read below would not see end of file
        // should the shell die before it writes the byte.
        close(go[1]);
        // The shell makes the same call from its side; whichever runs first, the group exists when
        // it is needed.
        setpgid(0, 0);
        char c;
        // The byte and end of file both end the wait; an interrupted read is repeated.
        while (read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        close(go[0]);
        forgetFaketimeMemory(getpid());
        execve(image.path.c_str(), image.argv.data(), image.envp.data());
        // 127 means that the exec failed, 126 that some step of the set-up before it did; the
        // other children forked in the harness use the same two codes.
        _exit(127);
    }
    if (job < 0) _exit(126);
    close(go[0]);
    // Must come before tcsetpgrp, which accepts only an existing process group of the same
    // session.
    setpgid(job, job);
    tcsetpgrp(0, job);
    // Set before the handler is installed: a hang-up that found 0 here would end the shell without
    // being passed on to the job.
    g_job = job;
    struct sigaction sa {};
    sa.sa_handler = jobShellHangUp;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGHUP, &sa, nullptr);
    // A pid is far below the size up to which pipe writes are atomic, so the constructor reads it
    // whole or, if the shell ended earlier, reads end of file.
    ssize_t told = write(tellFd, &job, sizeof job);
    (void)told;
    close(tellFd);
    ssize_t went = write(go[1], "g", 1);
    (void)went;
    close(go[1]);
    int st = 0;
    // Without WUNTRACED a job that is merely stopped does not end this wait; the shell stays until
    // the job has really ended.
    while (waitpid(job, &st, 0) < 0) {
        if (errno != EINTR) _exit(126);
    }
    forgetFaketimeMemory(job);
    // An exit status is passed on unchanged, and a signal is added to 128, so SIGTERM (15) gives
    // 143. reap() uses the same coding for a program without a job shell.
    _exit(WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st));
}

}  // namespace

// An absolute name is taken as it is; otherwise a non-empty E2E_PROGRAM_DIR wins over the build
// folder, and an empty one counts as unset.
std::string programPath(std::string_view name) {
    if (name.starts_with('/')) return std::string(name);
    // E2E_PROGRAM_DIR runs the suite against other builds of the programs.
    if (const char* dir = getenv("E2E_PROGRAM_DIR"); dir != nullptr && *dir != 0)
        return std::string(dir) + "/" + std::string(name);
    return std::string(BUILD_DIR) + "/" + std::string(name);
}

// The argument's type limits it to 0-255, so the table needs no range check.
char32_t cp437ToUnicode(unsigned char code) {
    return kCp437[code];
}

// The inverse of the table, built at the first call. A character the code page lacks gives -1,
// which Screen::text() shows as '?'.
int unicodeToCp437(char32_t ch) {
    static const std::map<char32_t, int> reverse = [] {
        std::map<char32_t, int> m;
        for (int i = 255; i >= 0; --i) m[kCp437[i]] = i;  // the blank maps to 32, not 0
        // Codes 0 and 32 both show a blank, and the descending loop leaves the lower one in the
        // map, so the blank is set to 32 here. Code 255 is a no-break space with an entry of its
        // own.
        m[U' '] = 32;
        return m;
    }();
    // A character value of 0 stands for an empty cell and reads as a blank.
    if (ch == 0) return 32;
    auto it = reverse.find(ch);
    return it == reverse.end() ? -1 : it->second;
}

// Picks one to four bytes by the size of the code point and spreads its bits six at a time over
// the trailing bytes. The full block U+2588 gives 0xE0 | 2, 0x80 | 0x16 and 0x80 | 0x08, that is
// E2 96 88.
std::string utf8Encode(char32_t ch) {
    std::string s;
    uint32_t c = ch;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

TempDir::TempDir() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/e2e-XXXXXX";
    char* p = mkdtemp(tmpl);
    if (p == nullptr) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        // "/tmp" also marks that no folder was made: the destructor compares against it, as
        // removing this path would wipe the machine's whole temporary folder.
        path_ = "/tmp";
        return;
    }
    path_ = p;
}

TempDir::~TempDir() {
    if (path_ != "/tmp") {
        std::error_code ec;
        // With the error code, a folder that cannot be removed does not make the destructor throw.
        std::filesystem::remove_all(path_, ec);
    }
}

// A file that cannot be opened gives an empty string, just like an empty file. waitForFile() and
// readStat() build on this for files not yet written and processes already gone.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Rows and columns count from 1, and each cell gives one code page 437 byte. The text is cut at
// the right edge: 5 characters asked for at column kCols - 1 give 2, so a longer needle placed
// there cannot match.
std::string Screen::text(int row, int col, int length) const {
    std::string s;
    for (int c = col; c < col + length && c <= kCols; ++c) {
        int code = cp437(row, c);
        s += code < 0 ? '?' : char(code);
    }
    return s;
}

// Looks at the characters alone; a row of coloured blanks counts as blank.
bool Screen::rowBlank(int row) const {
    for (int c = 1; c <= kCols; ++c) {
        if (cp437(row, c) != ' ') return false;
    }
    return true;
}

// Searches downwards starting with row `from`, and returns 0, which is no valid row, when nothing
// is found.
int Screen::findRow(std::string_view needle, int from) const {
    for (int r = from; r <= kRows; ++r) {
        if (rowText(r).find(needle) != std::string::npos) return r;
    }
    return 0;
}

bool Screen::rowIs(int row, int col, std::string_view text) const {
    std::string expected(kCols, ' ');
    // Lays the text over a blank row. Text that runs past the right edge makes the string longer
    // and the resize cuts it back, as the screen would. The column must lie in 1 to kCols + 1, or
    // replace throws.
    expected.replace(size_t(col - 1), text.size(), text);
    expected.resize(kCols);
    return rowText(row) == expected;
}

std::string Screen::dump() const {
    std::ostringstream out;
    out << "screen (cursor row " << cursorRow << " col " << cursorCol
        << (cursorVisible ? ", shown" : ", hidden") << "):\n";
    out << "    " << std::string(kCols, '-') << "\n";
    for (int r = 1; r <= kRows; ++r) {
        out << (r < 10 ? " " : "") << r << " |";
        for (int c = 1; c <= kCols; ++c) out << utf8(r, c);
        out << "|\n";
    }
    out << "colours of the rows with text (fg / bg, hex; '.' terminal default):\n";
    for (int r = 1; r <= kRows; ++r) {
        // Rows without text are left out of the colour list, even if their blanks have a coloured
        // background.
        if (rowBlank(r)) continue;
        std::string fgs, bgs;
        for (int c = 1; c <= kCols; ++c) {
            fgs += hexDigit(fg(r, c));
            bgs += hexDigit(bg(r, c));
        }
        out << (r < 10 ? " " : "") << r << " f" << fgs << "\n";
        out << (r < 10 ? " " : "") << r << " b" << bgs << "\n";
    }
    return out.str();
}

// Returns one line per difference, and an empty string for a match, which is what waitForScreen()
// tests. Each Placed text is checked cell by cell, with its colours where they are given.
std::string compareScreen(const Screen& screen, const std::vector<Placed>& expected,
                          bool othersBlank) {
    std::array<bool, kRows * kCols> placed{};
    std::ostringstream diff;
    int differences = 0;
    auto note = [&](const std::string& what) {
        // The first 12 differences are written out and the rest merely counted, so a wholly
        // different screen does not flood the log; 15 differences end with "... 3 more".
        if (differences++ < 12) diff << what << "\n";
    };
    for (const auto& p : expected) {
        for (size_t i = 0; i < p.text.size(); ++i) {
            int col = p.col + int(i);
            if (col > kCols) break;
            // Row 1, column 1 is index 0. The cell is marked before it is compared, so a wrong
            // character is not reported again as a missing blank. Rows and columns in `expected`
            // must be valid, as they index the array directly.
            placed[size_t((p.row - 1) * kCols + col - 1)] = true;
            // Without the cast, codes from 128 up would be negative where char is signed and could
            // not equal the code read from the screen.
            int want = static_cast<unsigned char>(p.text[i]);
            int got = screen.cp437(p.row, col);
            std::ostringstream where;
            where << "row " << p.row << " col " << col << ": ";
            if (got != want) {
                note(where.str() + "char " + std::to_string(got) + " ('" + screen.utf8(p.row, col) +
                     "'), expected " + std::to_string(want) + " ('" + std::string(1, p.text[i]) +
                     "') of \"" + p.text + "\"");
            }
            // A negative colour in `expected` means that any colour will do, so the terminal's
            // default (-1) cannot be demanded this way; the background check works alike.
            if (p.fg >= 0 && screen.fg(p.row, col) != p.fg) {
                note(where.str() + "foreground " + std::to_string(screen.fg(p.row, col)) +
                     ", expected " + std::to_string(p.fg) + " in \"" + p.text + "\"");
            }
            if (p.bg >= 0 && screen.bg(p.row, col) != p.bg) {
                note(where.str() + "background " + std::to_string(screen.bg(p.row, col)) +
                     ", expected " + std::to_string(p.bg) + " in \"" + p.text + "\"");
            }
        }
    }
    // Judges the characters outside the placed texts, not their colours.
    if (othersBlank) {
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 1; c <= kCols; ++c) {
                if (placed[size_t((r - 1) * kCols + c - 1)]) continue;
                if (screen.cp437(r, c) != ' ') {
                    note("row " + std::to_string(r) + " col " + std::to_string(c) + ": '" +
                         screen.utf8(r, c) + "' where a blank was expected");
                }
            }
        }
    }
    if (differences > 12) diff << "... " << differences - 12 << " more\n";
    return diff.str();
}

std::vector<std::string> buildEnvironment(const Options& options, const std::string& dir,
                                          std::string& lpt1Path) {
    std::vector<std::pair<std::string, std::string>> env = {
        {"TERM", "xterm-256color"},
        {"TZ", "UTC"},
        {"LANG", "C.UTF-8"},
        {"HOME", dir},
        {"PATH", std::string(BUILD_DIR) + ":/usr/local/bin:/usr/bin:/bin"},
        {"LD_PRELOAD", FAKETIME_LIBRARY},
        {"FAKETIME", options.faketime},
        {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
        // libfaketime is preloaded ahead of the sanitizer runtime in sanitizer builds.
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
        // Under ThreadSanitizer a race ends the program at once, so its test fails; the
        // suite's own TSAN_OPTIONS (a log_path, say) are passed on.
        {"TSAN_OPTIONS",
         getenv("TSAN_OPTIONS") != nullptr ? getenv("TSAN_OPTIONS") : "halt_on_error=1"},
    };
    // lpt1Path is filled in even when no LPT1 variable is set. With options.lpt1 absent the
    // program gets no LPT1; an empty value gives it this default file, and any other value names
    // the path to use.
    lpt1Path = dir + "/lpt1.prn";
    if (options.lpt1.has_value()) {
        if (!options.lpt1->empty()) lpt1Path = *options.lpt1;
        env.emplace_back("LPT1", lpt1Path);
    }
    // Replaces in place rather than appending, so a name does not occur twice. An LPT1 given here
    // changes the variable but not the lpt1Path already handed back.
    for (const auto& [name, value] : options.env) {
        bool replaced = false;
        for (auto& e : env) {
            if (e.first == name) {
                e.second = value;
                replaced = true;
            }
        }
        if (!replaced) env.emplace_back(name, value);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : env) {
        bool skip = false;
        // Runs after the overrides, so a name in both options.env and options.unset ends up
        // missing.
        for (const auto& u : options.unset) skip = skip || u == name;
        if (!skip) out.push_back(name + "=" + value);
    }
    return out;
}

// libvterm calls back into the running program's state (under its mutex, from feed()).
struct VTermCallbacks {
    // Keeps the cursor's visibility, which screen() copies into its result; returning 1 tells
    // libvterm that the property was accepted.
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<PtyProgram*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = val->boolean != 0;
        return 1;
    }
    // The terminal's answers (cursor position report, device attributes) go back as input.
    static void output(const char* s, size_t len, void* user) {
        // Collected instead of written at once, because feed() holds mutex_ here and a write to
        // the terminal can block; feed() sends the replies after it has let go of the lock.
        static_cast<PtyProgram*>(user)->replies_.append(s, len);
    }
};

namespace {
// The entries go by position, and the fourth is settermprop. No damage callback is needed, since
// screen() reads all the cells anew each time.
const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, &VTermCallbacks::settermprop, nullptr, nullptr, nullptr, nullptr,
};
}  // namespace

// Opens the terminal, sets up the emulator and prepares the exec image, then forks. Everything
// that allocates for the child happens before the fork, and the reader thread starts last, so this
// object's thread is not yet running when the process is duplicated.
PtyProgram::PtyProgram(std::string_view program, Options options) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.cols);
    // The size is set as the terminal is created, so the program's first size query already agrees
    // with the emulator made below.
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    setCloexec(master_);
    // The harness keeps this end open for its whole life. The terminal thus outlives the program:
    // late output stays readable at the master, and the settings and the input queue can still be
    // queried.
    setCloexec(slave_);
    // Taken before the fork, so these are the settings the program finds.
    tcgetattr(slave_, &before_);

    vt_ = vterm_new(options.rows, options.cols);
    vterm_set_utf8(vt_, 1);
    vscreen_ = vterm_obtain_screen(vt_);
    // Set before the reset, so that the properties libvterm announces during the reset reach
    // settermprop().
    vterm_screen_set_callbacks(vscreen_, &kScreenCallbacks, this);
    vterm_screen_reset(vscreen_, 1);
    vterm_output_set_callback(vt_, &VTermCallbacks::output, this);

    ExecImage image(programPath(program), buildEnvironment(options, dir_.path(), lpt1_),
                    options.args);
    kittyKeyboard_ = options.kittyKeyboard;
    answers_ = options.answers;
    std::string dir = dir_.path();

    int tell[2] = {-1, -1};
    if (options.jobShell && pipe2(tell, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    forgetFaketimeMemoryOfTheGone();
    // The death signal is tied to the parent at the time of prctl. If the harness has died between
    // fork and prctl, no signal would come, but getppid() then no longer returns this pid and the
    // child gives up.
    const pid_t harness = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // A test process that dies (a crash, a time-out's kill) takes its program along: left
        // behind, a drawrun would draw and log on a terminal nobody reads until the disk's
        // reserve. (The leader's end hangs up the terminal for the programs it started.)
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != harness) _exit(126);
        // Starts a new session with this terminal as its controlling terminal and puts it on
        // descriptors 0, 1 and 2. The child becomes leader of a group with its own pid, which is
        // why the destructor can signal -pid_.
        if (login_tty(slave_) != 0) _exit(126);
        if (chdir(dir.c_str()) != 0) _exit(126);
        // Both limits are inherited over fork and exec, so they hold for a job under the job shell
        // too. Zero means no limit.
        if (options.addressSpaceKb > 0) {
            rlimit limit{};
            // Hard and soft limit are set together, so an ordinary program cannot raise its own
            // limit again. A value of 1000 allows 1,024,000 bytes of address space.
            limit.rlim_cur = limit.rlim_max = rlim_t(options.addressSpaceKb) * 1024;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        if (options.fileSizeLimit > 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t(options.fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (options.jobShell) {
            close(tell[0]);
            runAsJobShell(image, tell[1]);
        }
        forgetFaketimeMemory(getpid());
        execve(image.path.c_str(), image.argv.data(), image.envp.data());
        _exit(127);
    }
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    if (options.jobShell) {
        // With this copy closed, the shell holds the last write end, so the read below sees end of
        // file if the shell dies before it sends a pid, instead of waiting for ever.
        close(tell[1]);
        pid_t job = -1;
        ssize_t n;
        do {
            n = read(tell[0], &job, sizeof job);
        } while (n < 0 && errno == EINTR);
        close(tell[0]);
        if (n != ssize_t(sizeof job))
            ADD_FAILURE() << "the job shell did not start the program";
        else
            jobPid_ = job;
    }
    // Sent without waiting for the program, so the keys may be queued before it has changed the
    // terminal's mode. The reader is not running yet, so no terminal reply can get in ahead of
    // them.
    if (!options.typeAhead.empty()) send(options.typeAhead);
    reader_ = std::thread([this] { readerLoop(); });
}

PtyProgram::~PtyProgram() {
    if (pid_ > 0) {
        // A program that has already ended is collected here first, so that the signals below
        // cannot hit a pid the system has since given to another process.
        reap(false);
        if (!status_) {
            // The program and whatever it started, all in the session made for it.
            kill(-pid_, SIGKILL);
            // The group may not exist yet if the child has not reached login_tty, hence the second
            // call with the pid itself.
            kill(pid_, SIGKILL);
        }
        // The job, while its shell is there to tell that its pid is still its own.
        if (jobPid_ > 0 && !status_) {
            // runAsJobShell() gives the job a process group of its own, so the signal to the
            // shell's group does not reach it.
            kill(-jobPid_, SIGKILL);
            kill(jobPid_, SIGKILL);
        }
        if (!status_) reap(true);
    }
    // The reader uses both the emulator and the master end, so it has to be joined before either
    // is released.
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (vt_ != nullptr) vterm_free(vt_);
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

// Stops the reader first and the terminal second. The program's writes then behave as on a stuck
// terminal until releaseOutput().
void PtyProgram::holdOutput() {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        hold_ = true;
    }
    // The terminal's output suspended, as a terminal that takes nothing more: a write that
    // waits waits, one that does not finds no room. (Filling its queue instead raced with the
    // kernel, which moves queued bytes on when its worker gets to run, late on a loaded
    // machine, and so made room again after the queue looked full.)
    if (tcflow(slave_, TCOOFF) != 0) ADD_FAILURE() << "tcflow: " << std::strerror(errno);
}

// Writes to the screen the way another process on the same terminal would, past the program. After
// hangUp() there is no terminal to name and it returns quietly; while the output is held the write
// would wait.
void PtyProgram::showOnTerminal(std::string_view bytes) {
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    // O_NOCTTY keeps the harness from taking this terminal as its own controlling terminal.
    int fd = open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "open " << name << ": " << std::strerror(errno);
        return;
    }
    writeAll(fd, bytes);
    close(fd);
}

// Undoes holdOutput(): waiting writes go on once the terminal runs, and the reader picks their
// output up again at its next round.
void PtyProgram::releaseOutput() {
    if (tcflow(slave_, TCOON) != 0) ADD_FAILURE() << "tcflow: " << std::strerror(errno);
    hold_ = false;
}

// Moves the program's output from the master to feed(). Each round raises chunks_ and wakes the
// waiters even if nothing was read, so drainOutput() can count rounds and the wait loops look
// again without waiting out their full interval.
void PtyProgram::readerLoop() {
    char buf[8192];
    while (!stop_) {
        // Leaves the output unread while it is held, but keeps counting rounds.
        if (hold_) {
            std::this_thread::sleep_for(milliseconds(5));
            std::lock_guard<std::mutex> lk(mutex_);
            ++chunks_;
            changed_.notify_all();
            continue;
        }
        pollfd p{master_, POLLIN, 0};
        // The 10 ms limit bounds how long a silent terminal delays the reader in noticing stop_ or
        // hold_.
        int r = poll(&p, 1, 10);
        if (r > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) feed(buf, size_t(n));
        }
        // The count goes up after feed() has returned, so a finished round means its bytes are
        // already on the emulated screen.
        std::lock_guard<std::mutex> lk(mutex_);
        ++chunks_;
        changed_.notify_all();
    }
}

// A byte no UTF-8 text holds, written behind what the program wrote: once it has come
// through the terminal (which delivers in order, but late under load), so has everything
// before it. The reader drops it.
constexpr char kDrainMark = '\xff';

// Strips the drain mark, records the bytes, lets the emulator draw them and sends back the answers
// a terminal would give to the queries among them.
void PtyProgram::feed(const char* data, size_t length) {
    std::string replies;
    std::string unmarked;
    // The mark is looked for just while drainOutput() waits for it; at other times a 0xFF byte
    // goes through as the program wrote it.
    const bool marked = draining_ && std::memchr(data, kDrainMark, length) != nullptr;
    if (marked) {
        for (size_t i = 0; i < length; ++i)
            if (data[i] != kDrainMark) unmarked.push_back(data[i]);
        data = unmarked.data();
        length = unmarked.size();
    }
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // Set under the same lock as the drawing below, so a waiter that sees it also sees a
        // screen and transcript with this chunk in them.
        markSeen_ = markSeen_ || marked;
        // A terminal with the kitty keyboard protocol answers its flags query before libvterm
        // answers the device attributes request that follows it.
        if (kittyKeyboard_) {
            std::string_view chunk(data, length);
            for (size_t i = chunk.find("\x1b[?u"); i != std::string_view::npos;
                 i = chunk.find("\x1b[?u", i + 1))
                replies_ += "\x1b[?0u";
        }
        // Records the queries too, including those that are taken out of `shown` below.
        transcript_.append(data, length);
        // Another terminal's answers instead of libvterm's: the queries it answers itself are
        // kept from libvterm (the start-up queries go out in one write).
        std::string shown(data, length);
        if (answers_ != Options::Answers::Libvterm) {
            auto take = [&](std::string_view query, std::string_view answer) {
                // After the erase the following text has moved to position i, so the search goes
                // on from there and not one further; two queries in a row are both found and
                // answered.
                for (size_t i = shown.find(query); i != std::string::npos;
                     i = shown.find(query, i)) {
                    shown.erase(i, query.size());
                    replies_ += answer;
                }
            };
            const bool xterm = answers_ == Options::Answers::Xterm;
            const bool st = answers_ == Options::Answers::St;
            // The order of these two calls fixes the order of the answers, whatever order the
            // queries came in. An empty answer still removes the query, which imitates a terminal
            // that stays silent on it.
            take("\x1bP$q q\x1b\\", xterm ? kXtermCursorStyle : "");
            take("\x1b[c", xterm ? kXtermAttributes : st ? "\x1b[?6c" : "");
        }
        // libvterm calls settermprop() and output() from inside this call, so its own answers are
        // in replies_ when it returns.
        vterm_input_write(vt_, shown.data(), shown.size());
        vterm_screen_flush_damage(vscreen_);
        replies.swap(replies_);
    }
    // Written after mutex_ is released, because the write can block and screen() needs that lock.
    // writeMutex_ keeps an answer from being mixed into the bytes of a send() in another thread.
    if (!replies.empty()) {
        std::lock_guard<std::mutex> lk(writeMutex_);
        writeAll(master_, replies);
    }
}

void PtyProgram::resize(int rows, int cols) {
    {
        std::lock_guard<std::mutex> lk(mutex_);
        // The emulator changes first: setting the terminal's size signals the program with
        // SIGWINCH, and its redraw must meet an emulator that already has the new size.
        vterm_set_size(vt_, rows, cols);
        vterm_screen_flush_damage(vscreen_);
    }
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    if (ioctl(master_, TIOCSWINSZ, &ws) != 0)
        ADD_FAILURE() << "TIOCSWINSZ: " << std::strerror(errno);
}

void PtyProgram::signal(int sig) {
    // A pid of 0 would signal the harness's own process group and -1 everything it may signal,
    // hence the check.
    if (pid() > 0) kill(pid(), sig);
}

// Closing the last master descriptor makes the kernel hang up the terminal, and its session gets
// SIGHUP. The reader is joined first because it polls master_ without a lock; -1 keeps the
// destructor from closing the number again.
void PtyProgram::hangUp() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    std::lock_guard<std::mutex> lk(writeMutex_);
    if (master_ >= 0) close(master_);
    master_ = -1;
}

void PtyProgram::send(std::string_view bytes) {
    std::lock_guard<std::mutex> lk(writeMutex_);
    writeAll(master_, bytes);
}

// Asks the terminal how many input bytes are still unread. True means that the program has read
// them, not that it has acted on them, so a test must still wait for the screen to change.
bool PtyProgram::waitInputConsumed(int timeoutMs) {
    auto deadline = deadlineAfter(timeoutMs);
    while (true) {
        int pending = 0;
        // A terminal that can no longer be asked, as after hangUp(), counts as having nothing
        // pending.
        if (ioctl(slave_, FIONREAD, &pending) != 0 || pending == 0) return true;
        if (exited() || Clock::now() >= deadline) return false;
        std::unique_lock<std::mutex> lk(mutex_);
        changed_.wait_for(lk, milliseconds(2));
    }
}

bool PtyProgram::waitRawMode(int timeoutMs) {
    auto deadline = deadlineAfter(timeoutMs);
    while (true) {
        termios t = termiosNow();
        // Raw mode is recognised by line editing and echo both being off; keys sent earlier could
        // be echoed or held back until a newline.
        if ((t.c_lflag & (ICANON | ECHO)) == 0) return true;
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "the program did not take the terminal into raw mode\n"
                          << screen().dump();
            return false;
        }
        std::unique_lock<std::mutex> lk(mutex_);
        changed_.wait_for(lk, milliseconds(2));
    }
}

// Waits until the key has been read, so that keys pressed one after another arrive in separate
// reads.
void PtyProgram::press(std::string_view key) {
    send(key);
    if (!waitInputConsumed()) {
        ADD_FAILURE() << "the program did not read the key (" << key.size() << " bytes)\n"
                      << screen().dump();
    }
}

// Copies the emulator's state under one lock, so no chunk is half drawn in the result. libvterm
// counts from 0 and Screen from 1.
Screen PtyProgram::screen() const {
    std::lock_guard<std::mutex> lk(mutex_);
    Screen s;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            VTermScreenCell vc{};
            vterm_screen_get_cell(vscreen_, VTermPos{r, c}, &vc);
            Cell& cell = s.cell(r + 1, c + 1);
            // An empty cell has character 0 and becomes a blank; of a character with combining
            // marks the base character alone is kept.
            cell.ch = vc.chars[0] == 0 ? U' ' : char32_t(vc.chars[0]);
            int fg = pcColour(vc.fg, true);
            int bg = pcColour(vc.bg, false);
            // Colours are stored as they are seen: light grey on black in reverse video gives fg 0
            // and bg 7.
            if (vc.attrs.reverse) std::swap(fg, bg);
            cell.fg = fg;
            cell.bg = bg;
            cell.blink = vc.attrs.blink != 0;
            cell.bold = vc.attrs.bold != 0;
        }
    }
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    s.cursorRow = pos.row + 1;
    s.cursorCol = pos.col + 1;
    s.cursorVisible = cursorVisible_;
    return s;
}

// Tests the predicate on a copy of the screen, without the lock, at least once even with a timeout
// of 0. The deadline is looked at after the test, so a screen that came right during the last wait
// still counts.
bool PtyProgram::waitFor(const std::function<bool(const Screen&)>& pred, std::string_view what,
                         int timeoutMs) {
    auto deadline = deadlineAfter(timeoutMs);
    while (true) {
        Screen s = screen();
        if (pred(s)) return true;
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "timed out after " << timeoutMs << " ms waiting for " << what
                          << (exited() ? " (the program has ended)" : "") << "\n"
                          << s.dump();
            return false;
        }
        std::unique_lock<std::mutex> lk(mutex_);
        changed_.wait_for(lk, milliseconds(20));
    }
}

bool PtyProgram::waitForText(int row, int col, std::string_view text, int timeoutMs) {
    std::ostringstream what;
    what << "\"" << text << "\" at row " << row << " col " << col;
    return waitFor([&](const Screen& s) { return s.text(row, col, int(text.size())) == text; },
                   what.str(), timeoutMs);
}

bool PtyProgram::waitForScreen(const std::vector<Placed>& expected, bool othersBlank,
                               std::string_view what, int timeoutMs) {
    bool ok =
        waitFor([&](const Screen& s) { return compareScreen(s, expected, othersBlank).empty(); },
                what, timeoutMs);
    // The screen is read anew here, so the list can be empty if the expected picture appeared just
    // after the time ran out.
    if (!ok) ADD_FAILURE() << "differences:\n" << compareScreen(screen(), expected, othersBlank);
    return ok;
}

void PtyProgram::reap(bool block) {
    // Once the status is known the pid has been given back to the system, so it must not be waited
    // for again.
    if (status_ || pid_ <= 0) return;
    int st = 0;
    pid_t r;
    do {
        // Without blocking, waitpid returns 0 for a program still running, and status_ stays
        // empty.
        r = waitpid(pid_, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        forgetFaketimeMemory(pid_);
        if (WIFEXITED(st)) {
            status_ = WEXITSTATUS(st);
        } else if (WIFSIGNALED(st)) {
            // A program killed by SIGKILL (9) gives 137.
            status_ = 128 + WTERMSIG(st);
        }
    }
}

bool PtyProgram::exited() {
    reap(false);
    return status_.has_value();
}

// Waits until the output written before the call is on the emulated screen. It first sends a mark
// behind that output; where the mark cannot be written, it waits for the queue to empty instead.
void PtyProgram::drainOutput() {
    auto deadline = deadlineAfter(2000);
    {
        // Cleared before the mark is written, or one left from an earlier drain would end this
        // wait at once.
        std::lock_guard<std::mutex> lk(mutex_);
        markSeen_ = false;
    }
    draining_ = true;
    // Not tried while the output is held: the terminal is stopped and this write would wait
    // itself.
    if (!hold_ && ::write(slave_, &kDrainMark, 1) == 1) {
        std::unique_lock<std::mutex> lk(mutex_);
        const bool seen = changed_.wait_until(lk, deadline, [&] { return markSeen_; });
        draining_ = false;
        if (seen) return;
    }
    draining_ = false;
    while (Clock::now() < deadline) {
        int pending = 0;
        // Fails after hangUp(), when master_ is -1 and there is nothing left to read.
        if (ioctl(master_, FIONREAD, &pending) != 0) return;
        std::unique_lock<std::mutex> lk(mutex_);
        if (pending == 0) {
            // Two more reader rounds: the last chunk read has been fed to the emulator.
            unsigned long target = chunks_ + 2;
            // The queue is also empty while the reader still carries the last chunk. With chunks_
            // at 10 the round under way ends at 11, and 12 shows that a whole further round has
            // passed.
            changed_.wait_until(lk, deadline, [&] { return chunks_ >= target; });
            return;
        }
        changed_.wait_for(lk, milliseconds(5));
    }
}

std::optional<int> PtyProgram::waitExit(int timeoutMs) {
    auto deadline = deadlineAfter(timeoutMs);
    while (true) {
        if (exited()) {
            // The program's last output may still be on its way when it has been reaped; after
            // this, screen() and transcript() show what it left behind.
            drainOutput();
            return status_;
        }
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "the program did not end within " << timeoutMs << " ms\n"
                          << screen().dump();
            return std::nullopt;
        }
        std::unique_lock<std::mutex> lk(mutex_);
        changed_.wait_for(lk, milliseconds(5));
    }
}

// Repeats the key every 300 ms until the program has ended, for a program that needs it several
// times or discards early input.
std::optional<int> PtyProgram::pressUntilExit(std::string_view key, int timeoutMs) {
    auto deadline = deadlineAfter(timeoutMs);
    while (Clock::now() < deadline) {
        if (exited()) break;
        send(key);
        auto next = deadlineAfter(300);
        while (Clock::now() < next && !exited()) {
            std::unique_lock<std::mutex> lk(mutex_);
            changed_.wait_for(lk, milliseconds(5));
        }
    }
    // With the program ended this returns its status, since waitExit() checks that before the
    // deadline; otherwise the timeout of 0 reports the failure at once.
    return waitExit(0);
}

termios PtyProgram::termiosNow() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
}

std::string PtyProgram::transcript() const {
    std::lock_guard<std::mutex> lk(mutex_);
    return transcript_;
}

// Runs a program without a terminal, with its output going to files, so that it cannot stall on a
// full pipe nobody reads. If it overruns the time it is killed and result.status keeps its initial
// value.
RunResult runRedirected(std::string_view program, const std::string& stdinBytes,
                        const std::optional<std::string>& stdinPath, const TempDir& dir,
                        Options options, int timeoutMs) {
    RunResult result;
    std::string lpt1;
    ExecImage image(programPath(program), buildEnvironment(options, dir.path(), lpt1),
                    options.args);
    std::string outPath = dir.file("stdout.out");
    std::string errPath = dir.file("stderr.out");
    std::string cwd = dir.path();

    int in = -1;
    if (stdinPath) {
        in = open(stdinPath->c_str(), O_RDONLY | O_CLOEXEC);
    } else {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
            writeAll(fds[1], stdinBytes);  // small enough for the pipe's buffer
            // Gives the program end of file after stdinBytes; with this end left open it could
            // wait for more input.
            close(fds[1]);
            in = fds[0];
        }
    }
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0 || err < 0) {
        ADD_FAILURE() << "cannot set up the redirections: " << std::strerror(errno);
        return result;
    }

    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal at all
        // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0 to 2
        // survive the exec while the originals are closed by it.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        // Done after the redirections, so that the program really starts without these
        // descriptors.
        for (int fd : options.closedStreams) close(fd);
        forgetFaketimeMemory(getpid());
        execve(image.path.c_str(), image.argv.data(), image.envp.data());
        _exit(127);
    }
    close(in);
    close(out);
    close(err);
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return result;
    }
    auto deadline = deadlineAfter(timeoutMs);
    int st = 0;
    while (true) {
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            result.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            break;
        }
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // Collects the killed program, so that no zombie is left and its pid can be cleaned up
            // after below.
            waitpid(pid, &st, 0);
            break;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    forgetFaketimeMemory(pid);
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

// Tests the condition before the deadline, so it is tried at least once, and a condition that came
// true during the last sleep still counts.
bool pollUntil(const std::function<bool()>& cond, int timeoutMs, int everyMs) {
    auto deadline = deadlineAfter(timeoutMs);
    while (true) {
        if (cond()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(everyMs));
    }
}

bool waitForFile(const std::string& path, const std::function<bool(const std::string&)>& pred,
                 std::string_view what, int timeoutMs) {
    // Kept outside the lambda so that the failure message shows the last contents the predicate
    // saw; a file that does not exist yet reads as empty.
    std::string contents;
    // A log may be large: read every 10 ms.
    if (pollUntil([&] { return pred(contents = readFile(path)); }, timeoutMs, 10)) return true;
    ADD_FAILURE() << "timed out waiting for " << what << " in " << path << "; it holds "
                  << contents.size()
                  << " bytes: " << testing::PrintToString(contents.substr(0, 600));
    return false;
}

namespace {
// The fields of /proc/pid/stat after the name: state, parent, ...; false when it is gone.
bool readStat(pid_t pid, std::string& name, char& state, pid_t& parent) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The name stands in parentheses and may itself hold blanks and parentheses, so the last ')'
    // ends it: "42 (a) b) S 7" gives the name "a) b", state S and parent 7.
    size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    long ppid = 0;
    if (!(rest >> state >> ppid)) return false;
    parent = pid_t(ppid);
    return true;
}
}  // namespace

// Finds direct children by reading the parent out of each numbered folder in /proc. A process that
// ends between the listing and the read is skipped, as readStat() then fails.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm;
        char state;
        pid_t ppid;
        pid_t pid = pid_t(std::stol(name));
        if (readStat(pid, comm, state, ppid) && ppid == parent) children.push_back(pid);
    }
    return children;
}

bool inputThreadWaiting(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(tasks, ec)) {
        // The main thread's id equals the pid, so this leaves the program's other threads.
        if (entry.path().filename() == std::to_string(pid)) continue;
        std::ifstream in(entry.path() / "syscall");
        long number = -1;
        std::string fds, count;
        in >> number >> fds >> count;
        // The syscall file gives the call's number and then its arguments in hex; for poll and
        // ppoll the second is the number of descriptors, here 2. For a thread that is running, the
        // file has a word in place of the number, so count stays empty.
        if ((number == SYS_poll || number == SYS_ppoll) && count == "0x2") return true;
    }
    return false;
}

// Compares the link text of each open descriptor, so the path must be absolute and free of
// symbolic links to match.
bool hasOpen(pid_t pid, const std::string& path) {
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
        // A descriptor may be closed between the listing and this read; the link is then empty and
        // does not match.
        std::error_code linkError;
        if (std::filesystem::read_symlink(entry.path(), linkError) == path) return true;
    }
    return false;
}

// The kernel's state letter, such as T for stopped or Z for ended but not yet reaped; 0 when the
// process is gone.
char processState(pid_t pid) {
    std::string name;
    char state;
    pid_t ppid;
    return readStat(pid, name, state, ppid) ? state : 0;
}

// The kernel's short name, which Linux cuts to 15 characters, so a longer name passed to
// waitForChild() cannot match.
std::string processName(pid_t pid) {
    std::string name;
    char state;
    pid_t ppid;
    return readStat(pid, name, state, ppid) ? name : std::string();
}

pid_t waitForChild(pid_t parent, std::string_view name, int timeoutMs) {
    pid_t found = 0;
    // If several children have the name, the last one listed is returned; on a time-out
    // waitForChild() reports a failure and returns 0.
    auto named = [&] {
        for (pid_t child : childrenOf(parent))
            if (processName(child) == name) found = child;
        return found != 0;
    };
    if (!pollUntil(named, timeoutMs)) ADD_FAILURE() << "no child " << name << " of " << parent;
    return found;
}

// A pseudo-terminal stands in for the printer port: a program opens it by its path and the test
// reads at the master. The harness keeps the slave end open, since reads at the master fail once
// the last slave descriptor is closed.
HeldPrinter::HeldPrinter() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    setCloexec(master_);
    setCloexec(slave_);
    path_ = name;
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);  // the bytes pass untranslated, as to a printer port
    tcsetattr(slave_, TCSANOW, &t);
    tcflow(slave_, TCOOFF);  // writes block until release()
}

HeldPrinter::~HeldPrinter() {
    if (slave_ >= 0) {
        // Lets a program still waiting in a write go on before this end is closed.
        tcflow(slave_, TCOON);
        close(slave_);
    }
    if (master_ >= 0) close(master_);
}

void HeldPrinter::release() {
    tcflow(slave_, TCOON);
}

void HeldPrinter::hold() {
    tcflow(slave_, TCOOFF);
}

// Takes what has already arrived and returns without waiting, as poll gets a timeout of 0; the
// bytes are added to those read before.
void HeldPrinter::readAvailable() {
    char buf[8192];
    while (true) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return;
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) return;
        bytes_.append(buf, size_t(n));
    }
}

bool HeldPrinter::readUntil(std::string_view suffix, int timeoutMs) {
    auto deadline = deadlineAfter(timeoutMs);
    char buf[8192];
    // Looks at everything collected so far, so a suffix that is already there returns at once. It
    // must stand at the very end: with "ab" wanted and "abc" received, the wait goes on.
    while (!bytes_.ends_with(suffix)) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{master_, POLLIN, 0};
        // Waits for the time left but at most 20 ms per round; with 7 ms left it waits 7.
        if (poll(&p, 1, int(std::min<long>(left, 20))) > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) bytes_.append(buf, size_t(n));
        }
    }
    return true;
}

}  // namespace e2e
