// End-to-end harness: the pseudo-terminal runner with a libvterm screen, the job shell the
// program runs under, and the redirected runner.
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

#include "tests/e2e/harness_detail.h"

namespace e2e {

using namespace detail;

namespace {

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

// The job shell passes a hang-up on to its job, continued if stopped, and ends by it (exit
// status 128 + SIGHUP, as a shell's own end reads).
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

// In the forked session leader (async-signal-safe calls only): starts the program, tells the
// test its pid, waits for it, tells the test how it ended (its wait status) and ends with the
// status a shell gives (128 + the signal that ended it). As a job (ownGroup) the program runs
// in a group of its own in the foreground; otherwise in the shell's group, as a shell without
// job control runs it, and the shell keeps every signal's default action.
[[noreturn]] void runAsShell(const ExecImage& image, int tellFd, bool ownGroup) {
    int go[2];
    if (pipe(go) != 0) _exit(126);
    if (ownGroup) signal(SIGTTOU, SIG_IGN);
    pid_t job = fork();
    if (job == 0) {
        signal(SIGTTOU, SIG_DFL);
        close(go[1]);
        if (ownGroup) setpgid(0, 0);
        char c;
        while (read(go[0], &c, 1) < 0 && errno == EINTR) {
        }
        close(go[0]);
        forgetFaketimeMemory(getpid());
        execve(image.path.c_str(), image.argv.data(), image.envp.data());
        _exit(127);
    }
    if (job < 0) _exit(126);
    close(go[0]);
    if (ownGroup) {
        setpgid(job, job);
        tcsetpgrp(0, job);
        g_job = job;
        struct sigaction sa {};
        sa.sa_handler = jobShellHangUp;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGHUP, &sa, nullptr);
    }
    ssize_t told = write(tellFd, &job, sizeof job);
    (void)told;
    ssize_t went = write(go[1], "g", 1);
    (void)went;
    close(go[1]);
    int st = 0;
    while (waitpid(job, &st, 0) < 0) {
        if (errno != EINTR) _exit(126);
    }
    forgetFaketimeMemory(job);
    told = write(tellFd, &st, sizeof st);
    close(tellFd);
    _exit(WIFSIGNALED(st) ? 128 + WTERMSIG(st) : WEXITSTATUS(st));
}

// A wait status as the tests see it: the exit code, or killedBy the signal.
int statusOf(int st) {
    return WIFSIGNALED(st) ? killedBy(WTERMSIG(st)) : WEXITSTATUS(st);
}

}  // namespace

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

PtyProgram::PtyProgram(std::string_view program, Options options) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(options.rows);
    ws.ws_col = static_cast<unsigned short>(options.cols);
    if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    setCloexec(master_);
    setCloexec(slave_);
    tcgetattr(slave_, &before_);

    vt_ = vterm_new(options.rows, options.cols);
    vterm_set_utf8(vt_, 1);
    vscreen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(vscreen_, &kScreenCallbacks, this);
    vterm_screen_reset(vscreen_, 1);
    vterm_output_set_callback(vt_, &VTermCallbacks::output, this);

    ExecImage image(programPath(program), buildEnvironment(options, dir_.path(), lpt1_),
                    options.args);
    kittyKeyboard_ = options.kittyKeyboard;
    answers_ = options.answers;
    answerDelayMs_ = options.answerDelayMs;
    answerByteGapMs_ = options.answerByteGapMs;
    cursorColour_ = options.cursorColour;
    std::string dir = dir_.path();

    const bool shell = options.jobShell || options.groupShell;
    int tell[2] = {-1, -1};
    if (shell && pipe2(tell, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    forgetFaketimeMemoryOfTheGone();
    const pid_t harness = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // A test process that dies (a crash, a time-out's kill) takes its program along: left
        // behind, a drawrun would draw and log on a terminal nobody reads until the disk's
        // reserve. (The leader's end hangs up the terminal for the programs it started.)
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != harness) _exit(126);
        if (login_tty(slave_) != 0) _exit(126);
        if (chdir(dir.c_str()) != 0) _exit(126);
        for (auto [target, source] : options.passedFds) {
            if (target == source ? fcntl(target, F_SETFD, 0) != 0 : dup2(source, target) != target)
                _exit(126);
        }
        for (int fd : options.closedStreams) close(fd);
        if (options.addressSpaceKb > 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t(options.addressSpaceKb) * 1024;
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
        }
        if (options.openFilesLimit > 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t(options.openFilesLimit);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
        }
        if (options.fileSizeLimit > 0) {
            rlimit limit{};
            limit.rlim_cur = limit.rlim_max = rlim_t(options.fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        if (shell) {
            close(tell[0]);
            runAsShell(image, tell[1], options.jobShell);
        }
        forgetFaketimeMemory(getpid());
        execve(image.path.c_str(), image.argv.data(), image.envp.data());
        _exit(127);
    }
    if (pid_ < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        return;
    }
    if (shell) {
        close(tell[1]);
        pid_t job = -1;
        ssize_t n;
        do {
            n = read(tell[0], &job, sizeof job);
        } while (n < 0 && errno == EINTR);
        if (n != ssize_t(sizeof job)) {
            ADD_FAILURE() << "the shell did not start the program";
            close(tell[0]);
        } else {
            jobPid_ = job;
            jobEnd_ = tell[0];
        }
    }
    if (!options.typeAhead.empty()) send(options.typeAhead);
    reader_ = std::thread([this] { readerLoop(); });
}

ReplayTerminal::ReplayTerminal() {
    vt_ = vterm_new(kRows, kCols);
    vterm_set_utf8(vt_, 1);
    vscreen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(vscreen_, 1);
}

ReplayTerminal::~ReplayTerminal() {
    vterm_free(vt_);
}

void ReplayTerminal::feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(vscreen_);
}

std::string ReplayTerminal::rowText(int row) const {
    std::string text;
    for (int c = 0; c < kCols; ++c) {
        VTermScreenCell vc{};
        vterm_screen_get_cell(vscreen_, VTermPos{row - 1, c}, &vc);
        const int code = unicodeToCp437(vc.chars[0] == 0 ? U' ' : char32_t(vc.chars[0]));
        text += code < 0 ? '?' : static_cast<char>(code);
    }
    return text;
}

PtyProgram::~PtyProgram() {
    if (pid_ > 0) {
        reap(false);
        if (!status_) {
            // The program and whatever it started, all in the session made for it.
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
        }
        // The job, while its shell is there to tell that its pid is still its own.
        if (jobPid_ > 0 && !status_) {
            kill(-jobPid_, SIGKILL);
            kill(jobPid_, SIGKILL);
        }
        if (!status_) reap(true);
    }
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    joinLateWriter();
    if (jobEnd_ >= 0) close(jobEnd_);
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

void PtyProgram::feed(const char* data, size_t length) {
    std::string replies;
    std::string unmarked;
    const bool marked = draining_ && std::memchr(data, kDrainMark, length) != nullptr;
    if (marked) {
        for (size_t i = 0; i < length; ++i)
            if (data[i] != kDrainMark) unmarked.push_back(data[i]);
        data = unmarked.data();
        length = unmarked.size();
    }
    {
        std::lock_guard<std::mutex> lk(mutex_);
        markSeen_ = markSeen_ || marked;
        // A terminal with the kitty keyboard protocol answers its flags query before libvterm
        // answers the device attributes request that follows it.
        if (kittyKeyboard_) {
            std::string_view chunk(data, length);
            for (size_t i = chunk.find("\x1b[?u"); i != std::string_view::npos;
                 i = chunk.find("\x1b[?u", i + 1))
                replies_ += "\x1b[?0u";
        }
        transcript_.append(data, length);
        // Another terminal's answers instead of libvterm's: the queries it answers itself are
        // kept from libvterm (the start-up queries go out in one write).
        std::string shown(data, length);
        auto take = [&](std::string_view query, std::string_view answer) {
            for (size_t i = shown.find(query); i != std::string::npos; i = shown.find(query, i)) {
                shown.erase(i, query.size());
                replies_ += answer;
            }
        };
        if (!cursorColour_.empty()) take("\x1b]12;?\x1b\\", "\x1b]12;" + cursorColour_ + "\x1b\\");
        if (answers_ != Options::Answers::Libvterm) {
            const bool xterm = answers_ == Options::Answers::Xterm;
            const bool st = answers_ == Options::Answers::St;
            const bool styleOnly = answers_ == Options::Answers::StyleOnly;
            take("\x1bP$q q\x1b\\", xterm || styleOnly ? kXtermCursorStyle : "");
            take("\x1b[c", xterm ? kXtermAttributes : st ? "\x1b[?6c" : "");
        }
        vterm_input_write(vt_, shown.data(), shown.size());
        vterm_screen_flush_damage(vscreen_);
        replies.swap(replies_);
    }
    if (replies.empty()) return;
    if (answerDelayMs_ > 0 || answerByteGapMs_ > 0) {
        writeLate(std::move(replies));
        return;
    }
    std::lock_guard<std::mutex> lk(writeMutex_);
    writeAll(master_, replies);
}

// The answers as a slow link delivers them: late, and byte by byte, each after the ones
// before it.
void PtyProgram::writeLate(std::string replies) {
    ++lateUnwritten_;
    std::lock_guard<std::mutex> lk(writeMutex_);
    std::thread before = std::move(lateWriter_);
    lateWriter_ =
        std::thread([this, replies = std::move(replies), before = std::move(before)]() mutable {
            if (before.joinable()) before.join();
            std::this_thread::sleep_for(milliseconds(answerDelayMs_));
            for (size_t i = 0; i < replies.size() && !stop_; ++i) {
                if (i > 0) std::this_thread::sleep_for(milliseconds(answerByteGapMs_));
                std::lock_guard<std::mutex> lk(writeMutex_);
                if (master_ >= 0) writeAll(master_, replies.substr(i, 1));
            }
            --lateUnwritten_;
            std::lock_guard<std::mutex> changed(mutex_);
            changed_.notify_all();
        });
}

void PtyProgram::joinLateWriter() {
    std::thread writer;
    {
        std::lock_guard<std::mutex> lk(writeMutex_);
        writer = std::move(lateWriter_);
    }
    if (writer.joinable()) writer.join();
}

bool PtyProgram::waitAnswersWritten(int timeoutMs) {
    auto deadline = deadlineAfter(timeoutMs);
    std::unique_lock<std::mutex> lk(mutex_);
    while (lateUnwritten_ > 0) {
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "the held-back answers were not written";
            return false;
        }
        changed_.wait_for(lk, milliseconds(5));
    }
    return true;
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

void PtyProgram::hangUp() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    joinLateWriter();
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
    if (status_ || pid_ <= 0) return;
    int st = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        forgetFaketimeMemory(pid_);
        status_ = statusOf(st);
        // Under a shell, how the program ended, where the shell saw it end (it has written
        // it before it ended itself).
        int job = 0;
        if (jobEnd_ >= 0 && read(jobEnd_, &job, sizeof job) == ssize_t(sizeof job))
            status_ = statusOf(job);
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
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(cwd.c_str()) != 0) _exit(126);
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
            result.status = statusOf(st);
            break;
        }
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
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

}  // namespace e2e
