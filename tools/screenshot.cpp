// Screenshot tool for the documentation: runs a program on an 80x25 pseudo-terminal with a
// frozen clock and a private printer file, types a key script, replays the output into a
// terminal emulator (libvterm) and writes the screen as a PNG drawn with the code page 437
// VGA font (9x16 cells, 720x400 pixels, the IBM text palette).
//
//   screenshot -o OUT.png [-t FAKETIME] [-e NAME=VALUE]... STEP... -- PROGRAM [ARG...]
//
// Steps run in the order given:
//   -w MS    let the program run for MS milliseconds
//   -k TEXT  type TEXT; \r \n \t \e \\ and \xHH stand for those bytes
//   -u TEXT  wait (up to 10 s) until TEXT shows on the screen
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/term/cp437.h"
#include "tools/cp437_font.h"

namespace {

// Captures what a program shows on a terminal as a picture. main turns the command line into steps
// and an environment, then opens a Session, which forks the program and feeds its output to
// libvterm. Output is read only in pumpUntil, so the emulated screen moves on during timed runs
// and text waits, while typing merely sends bytes. writePng reads cells, colours and cursor back
// through the Session and so has to run before the Session is destroyed. A text that fails to show
// ends the steps with status 1 and no picture.
constexpr int Rows = 25;
constexpr int Cols = 80;
constexpr int CellWidth = 9;  // VGA text mode: 8 font columns and a ninth
constexpr int CellHeight = 16;
constexpr int WaitLimitMs = 10000;

using Clock = std::chrono::steady_clock;

struct Rgb {
    uint8_t r, g, b;
};

constexpr std::array<Rgb, 16> IbmPalette = {{
    {0x00, 0x00, 0x00},
    {0x00, 0x00, 0xAA},
    {0x00, 0xAA, 0x00},
    {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00},
    {0xAA, 0x00, 0xAA},
    {0xAA, 0x55, 0x00},
    {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55},
    {0x55, 0x55, 0xFF},
    {0x55, 0xFF, 0x55},
    {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55},
    {0xFF, 0x55, 0xFF},
    {0xFF, 0xFF, 0x55},
    {0xFF, 0xFF, 0xFF},
}};

// For 'k' the argument holds bytes already unescaped; for 'w' it is still decimal text, and for
// 'u' it is the text exactly as given.
struct Step {
    char kind;  // 'w', 'k' or 'u'
    std::string arg;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "screenshot: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void usage() {
    fail(
        "usage: screenshot -o OUT.png [-t FAKETIME] [-e NAME=VALUE]... "
        "[-w MS | -k TEXT | -u TEXT]... -- PROGRAM [ARG...]");
}

// Copies bytes and decodes backslash pairs. A character with no meaning of its own stands for
// itself, which is how a doubled backslash gives one, and a lone backslash at the very end is
// kept.
std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char c = s[++i];
        switch (c) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'e':
                out += '\x1b';
                break;
            case 'x':
                // Here i is on the 'x', so both digits must exist at i + 1 and i + 2. Exactly two
                // are taken: \x414 gives 'A' followed by '4'.
                if (i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                    std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                    out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    fail("bad \\x escape in " + s);
                }
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

// The running program and the emulated terminal it writes to.
class Session {
public:
    // Opens the terminal pair, sets up the emulator and starts the program on the slave side. The
    // size goes in with openpty, before the fork, so the program finds 25 rows and 80 columns at
    // its first query.
    Session(const std::vector<std::string>& env, const std::vector<std::string>& argv,
            const std::string& dir) {
        winsize ws{};
        ws.ws_row = Rows;
        ws.ws_col = Cols;
        int slave = -1;
        if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) fail("openpty failed");

        vt_ = vterm_new(Rows, Cols);
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // Static because libvterm keeps the pointer rather than a copy. The slots go by position,
        // and the fourth is the one for terminal properties.
        static const VTermScreenCallbacks callbacks = {
            nullptr, nullptr, nullptr, &Session::setTermProp, nullptr, nullptr, nullptr, nullptr,
        };
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_reset(screen_, 1);
        vterm_output_set_callback(vt_, &Session::reply, this);

        // These arrays only borrow the callers' strings and must end in a null pointer for execve.
        // They are filled before the fork, so the child has no need to allocate.
        std::vector<char*> envp, args;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);

        pid_ = fork();
        if (pid_ < 0) fail("fork failed");
        if (pid_ == 0) {
            close(master_);
            // login_tty gives the child its own session with the slave as controlling terminal and
            // standard streams. The destructor's kill by process group relies on that.
            if (login_tty(slave) != 0 || chdir(dir.c_str()) != 0) _exit(126);
            execve(args[0], args.data(), envp.data());
            // _exit, not exit, so that the child does not run the parent's exit handlers or flush
            // its copied stdio buffers.
            _exit(127);
        }
        // While the parent held the slave open, the master would not report a hang-up when the
        // program ends.
        close(slave);
    }

    ~Session() {
        // The program and whatever it started run in the session made for it.
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            // Collects the killed child, so the program itself is gone before main deletes its
            // directory.
            waitpid(pid_, nullptr, 0);
        }
        close(master_);
        vterm_free(vt_);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads nothing back: what the keys cause reaches the emulated screen with the next run or
    // text wait.
    void type(const std::string& bytes) { writeAll(bytes); }

    // Reads and replays output until the deadline (or until `done` says stop).
    template <typename Done>
    bool pumpUntil(Clock::time_point deadline, Done done) {
        char buf[8192];
        while (true) {
            // Tested before any reading, so a text already on the screen ends the wait at once.
            if (done()) return true;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            // At most 20 ms per poll, so the condition and the deadline are looked at again even
            // when the program is silent.
            int r = poll(&p, 1, int(std::min<long>(left.count(), 20)));
            // Input is handled before the hang-up: when both are flagged, the program's last
            // output still gets to the screen.
            if (r > 0 && (p.revents & POLLIN)) {
                ssize_t n = read(master_, buf, sizeof buf);
                if (n > 0) {
                    vterm_input_write(vt_, buf, size_t(n));
                    vterm_screen_flush_damage(screen_);
                    // vterm_input_write may have called reply, which only collects. The answers
                    // are sent now, since a program that asked for the cursor position may be
                    // blocked until it comes, and then cleared so that none goes out twice.
                    writeAll(replies_);
                    replies_.clear();
                }
            } else if (r > 0 && (p.revents & (POLLHUP | POLLERR))) {
                // The program has ended; what it left on the screen is what we show.
                return done();
            }
        }
    }

    // The condition is never true, so this lasts the full time unless the program ends first. Zero
    // or less returns without reading.
    void run(int ms) {
        pumpUntil(Clock::now() + std::chrono::milliseconds(ms), [] { return false; });
    }

    // The search runs over screenText, so the text must be in code page 437 bytes; UTF-8
    // line-drawing characters would not match. A phrase that wraps is not found either, because a
    // line feed separates the rows.
    bool waitForText(const std::string& text) {
        return pumpUntil(Clock::now() + std::chrono::milliseconds(WaitLimitMs),
                         [&] { return screenText().find(text) != std::string::npos; });
    }

    // The screen as code page 437 bytes, rows separated by line feeds ('?' for a foreign glyph).
    std::string screenText() const {
        std::string out;
        for (int r = 0; r < Rows; ++r) {
            for (int c = 0; c < Cols; ++c) out += char(code(r, c));
            out += '\n';
        }
        return out;
    }

    int code(int row, int col) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        // A cell that holds no character has 0 here and counts as a space.
        if (cell.chars[0] == 0) return ' ';
        int c = rt::cp437FromUnicode(char32_t(cell.chars[0]));
        // Never negative, as writePng uses the result as an index into the font.
        return c < 0 ? '?' : c;
    }

    // Defaults are resolved before the swap, so reversed default text comes out as black on light
    // grey rather than as two unresolved defaults.
    void colours(int row, int col, Rgb& fg, Rgb& bg) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        fg = rgb(cell.fg, IbmPalette[7]);
        bg = rgb(cell.bg, IbmPalette[0]);
        if (cell.attrs.reverse) std::swap(fg, bg);
    }

    bool cursorVisible() const { return cursorVisible_; }
    bool cursorBlock() const { return cursorShape_ == VTERM_PROP_CURSORSHAPE_BLOCK; }
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }

private:
    Rgb rgb(VTermColor c, Rgb fallback) const {
        if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return fallback;
        if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) return IbmPalette[c.indexed.idx];
        // Indexes from 16 up are looked up in libvterm's own palette; direct RGB colours pass
        // through unchanged.
        vterm_screen_convert_color_to_rgb(screen_, &c);
        return Rgb{c.rgb.red, c.rgb.green, c.rgb.blue};
    }

    // A write to the terminal may take only part of the bytes, so this loops from where the last
    // one stopped. An interrupted write is retried; after any other failure the rest is dropped.
    void writeAll(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                if (n < 0 && errno == EINTR) continue;
                return;
            }
            done += size_t(n);
        }
    }

    // libvterm calls this while it processes input, so the cursor fields follow the program's
    // latest escape sequences. Returning 1 reports the property as handled.
    static int setTermProp(VTermProp prop, VTermValue* val, void* user) {
        auto* self = static_cast<Session*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursorVisible_ = val->boolean != 0;
        if (prop == VTERM_PROP_CURSORSHAPE) self->cursorShape_ = val->number;
        return 1;
    }

    // The terminal's answers (cursor position reports and the like) go back to the program.
    static void reply(const char* s, size_t len, void* user) {
        static_cast<Session*>(user)->replies_.append(s, len);
    }

    int master_ = -1;
    pid_t pid_ = -1;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::string replies_;
    bool cursorVisible_ = true;
    int cursorShape_ = VTERM_PROP_CURSORSHAPE_UNDERLINE;
};

// Paints the whole 720x400 image into memory, three bytes a pixel, and only then opens the file,
// handing libpng one row at a time.
void writePng(const std::string& path, const Session& s) {
    constexpr int Width = Cols * CellWidth, Height = Rows * CellHeight;
    std::vector<uint8_t> pixels(size_t(Width) * Height * 3);
    VTermPos cursor = s.cursor();
    for (int row = 0; row < Rows; ++row) {
        for (int col = 0; col < Cols; ++col) {
            int c = s.code(row, col);
            Rgb fg, bg;
            s.colours(row, col, fg, bg);
            // Line-drawing characters continue into the ninth column, as on the VGA.
            bool extend = c >= 0xC0 && c <= 0xDF;
            for (int y = 0; y < CellHeight; ++y) {
                uint8_t bits = Cp437Font[c][y];
                bool cursorLine = s.cursorVisible() && cursor.row == row && cursor.col == col &&
                                  (s.cursorBlock() ? y >= 8 : y >= 14);
                for (int x = 0; x < CellWidth; ++x) {
                    // Bit 7 is the leftmost pixel. The ninth column repeats bit 0 for line
                    // drawing: a row of 0xFF in character 0xC4 lights all nine pixels, but only
                    // eight in a letter.
                    bool on = x < 8 ? (bits >> (7 - x)) & 1 : extend && (bits & 1);
                    const Rgb& p = (on || cursorLine) ? fg : bg;
                    // For row 1, column 2, y 0, x 3 this is (16 * 720 + 21) * 3 = 34623.
                    uint8_t* out = &pixels[(size_t(row * CellHeight + y) * Width +
                                            size_t(col * CellWidth + x)) *
                                           3];
                    out[0] = p.r;
                    out[1] = p.g;
                    out[2] = p.b;
                }
            }
        }
    }

    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fail("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this setjmp, which then returns non-zero. The null
    // tests come first because png_jmpbuf needs a valid png.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) fail("libpng failed");
    png_init_io(png, f);
    png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < Height; ++y) png_write_row(png, &pixels[size_t(y) * Width * 3]);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, faketime = "1990-06-15 12:00:00";
    std::vector<std::string> extraEnv, program;
    std::vector<Step> steps;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--") {
            // Everything after the "--" belongs to the program, even arguments that look like
            // options of this tool.
            program.assign(argv + i + 1, argv + argc);
            break;
        }
        // Each option takes a value, so one left as the last argument is an error.
        if (i + 1 >= argc) usage();
        std::string v = argv[++i];
        if (a == "-o")
            out = v;
        else if (a == "-t")
            faketime = v;
        else if (a == "-e")
            extraEnv.push_back(v);
        else if (a == "-w" || a == "-k" || a == "-u")
            steps.push_back({a[1], a == "-k" ? unescape(v) : v});
        else
            usage();
    }
    if (out.empty() || program.empty()) usage();
    std::error_code ec;
    // Made absolute because the child changes to the temporary directory before execve, where a
    // relative path would no longer lead to the program.
    auto exe = std::filesystem::canonical(program[0], ec);
    if (ec) fail("no such program: " + program[0]);
    program[0] = exe.string();

    char dirTemplate[] = "/tmp/screenshot.XXXXXX";
    if (mkdtemp(dirTemplate) == nullptr) fail("mkdtemp failed");
    // Copied after mkdtemp, which replaces the X's in the template in place.
    std::string dir = dirTemplate;

    const char* path = std::getenv("PATH");
    // Built from nothing so that the picture does not depend on the caller's settings; only PATH
    // is inherited. The monotonic clock is left real so that timeouts in the program still run
    // while the date is faked.
    std::vector<std::string> env = {
        "TERM=xterm-256color",
        "COLORTERM=truecolor",
        "TZ=UTC",
        "LANG=C.UTF-8",
        "HOME=" + dir,
        std::string("PATH=") + (path != nullptr ? path : "/usr/bin:/bin"),
        std::string("LD_PRELOAD=") + FAKETIME_LIBRARY,
        "FAKETIME=" + faketime,
        "FAKETIME_DONT_FAKE_MONOTONIC=1",
        "LPT1=" + dir + "/lpt1.prn",
    };
    for (const auto& e : extraEnv) {
        // The name keeps its '=', so TERM=vt100 replaces the TERM entry and cannot touch one that
        // merely begins with TERM. With a name given twice, the last value wins.
        auto name = e.substr(0, e.find('=') + 1);
        std::erase_if(env, [&](const std::string& x) { return x.starts_with(name); });
        env.push_back(e);
    }

    int status = 0;
    {
        // The inner block ends the Session, and with it the program, before the directory is
        // removed.
        Session session(env, program, dir);
        for (const auto& step : steps) {
            if (step.kind == 'w') {
                // atoi gives 0 for text that is not a number, which makes the step wait for
                // nothing.
                session.run(std::atoi(step.arg.c_str()));
            } else if (step.kind == 'k') {
                session.type(step.arg);
            } else if (!session.waitForText(step.arg)) {
                std::fprintf(stderr, "screenshot: \"%s\" did not show; the screen:\n%s",
                             step.arg.c_str(), session.screenText().c_str());
                status = 1;
                break;
            }
        }
        // Let the last key's effect reach the screen.
        session.run(200);
        if (status == 0) writePng(out, session);
    }
    // With ec passed, a failed removal does not throw, and the status of the steps stands.
    std::filesystem::remove_all(dir, ec);
    return status;
}
