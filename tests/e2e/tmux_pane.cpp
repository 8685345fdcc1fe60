// The tmux pane runner. One rule: every tmux command names the test's own socket and no
// configuration file, so the user's server and settings are never touched.
#include "tests/e2e/tmux_pane.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace e2e {

namespace {

// The PC colour of an ANSI colour index (0-15).
int pcOfAnsi(int ansi) {
    // ANSI and the PC number red and blue the other way round, so the table swaps them: 1 (red)
    // becomes 4, 4 (blue) becomes 1, 3 becomes 6. The bright bit passes through, so 9 becomes 12.
    constexpr int PcOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return PcOrder[ansi & 7] + (ansi & 8);
}

// Applies one SGR sequence's parameters to the current cell state.
void applySgr(const std::vector<int>& params, Cell& state) {
    // ESC[m without parameters is a full reset, as ESC[0m is.
    if (params.empty()) {
        state = Cell{};
        return;
    }
    for (size_t i = 0; i < params.size(); ++i) {
        const int p = params[i];
        if (p == 0) {
            // -1 is the terminal's own colour, kept apart from 0, which is black set on purpose.
            state.fg = state.bg = -1;
            state.bold = state.blink = false;
        } else if (p == 1) {
            state.bold = true;
        } else if (p == 22) {
            state.bold = false;
        } else if (p == 5) {
            state.blink = true;
        } else if (p == 25) {
            state.blink = false;
        } else if (p >= 30 && p <= 37) {
            state.fg = pcOfAnsi(p - 30);
        } else if (p == 39) {
            state.fg = -1;
        } else if (p >= 40 && p <= 47) {
            state.bg = pcOfAnsi(p - 40);
        } else if (p == 49) {
            state.bg = -1;
        } else if (p >= 90 && p <= 97) {
            state.fg = pcOfAnsi(p - 90 + 8);
        } else if (p >= 100 && p <= 107) {
            state.bg = pcOfAnsi(p - 100 + 8);
        } else if ((p == 38 || p == 48) && i + 2 < params.size() && params[i + 1] == 5) {
            // The first sixteen palette entries are the ANSI colours; the others move up by 100
            // (16 becomes 116), so none can pass for a PC colour.
            const int n = params[i + 2];
            (p == 38 ? state.fg : state.bg) = n < 16 ? pcOfAnsi(n) : 100 + n;
            // Step over the mode and the index, or they would be read as attributes: in 38;5;1 the
            // 5 would set blink and the 1 bold.
            i += 2;
        } else if ((p == 38 || p == 48) && i + 4 < params.size() && params[i + 1] == 2) {
            // 24-bit colour: not one of the palette's by number; kept apart.
            (p == 38 ? state.fg : state.bg) = 1000;
            i += 4;
        }
    }
}

// capture-pane -e output: the attributes carry on from line to line.
Screen parseCapture(const std::string& text) {
    Screen s;
    Cell state;
    int row = 1, col = 1;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++row;
            col = 1;
            ++i;
            continue;
        }
        if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            size_t j = i + 2;
            std::vector<int> params;
            // -1 means no digit since the last separator, so an empty parameter before a semicolon
            // counts as 0: ";5" gives 0 and 5.
            int n = -1;
            while (j < text.size() && ((text[j] >= '0' && text[j] <= '9') || text[j] == ';')) {
                if (text[j] == ';') {
                    params.push_back(n < 0 ? 0 : n);
                    n = -1;
                } else {
                    n = (n < 0 ? 0 : n * 10) + (text[j] - '0');
                }
                ++j;
            }
            if (n >= 0) params.push_back(n);
            // Sequences with another final byte are skipped without touching the state.
            if (j < text.size() && text[j] == 'm') applySgr(params, state);
            i = j + 1;
            continue;
        }
        // One UTF-8 character.
        char32_t ch = c;
        size_t len = 1;
        // The lead byte gives the length and the top bits, each later byte six more: E2 94 80 goes
        // 2, 148, 9472 (U+2500).
        if (c >= 0xF0) {
            ch = c & 0x07;
            len = 4;
        } else if (c >= 0xE0) {
            ch = c & 0x0F;
            len = 3;
        } else if (c >= 0xC0) {
            ch = c & 0x1F;
            len = 2;
        }
        for (size_t k = 1; k < len && i + k < text.size(); ++k)
            ch = (ch << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += len;
        // Characters beyond the Screen's bounds are dropped, and each character counts as one
        // column.
        if (row <= kRows && col <= kCols) {
            Cell& cell = s.cell(row, col);
            cell = state;
            cell.ch = ch;
            // Brightened in the cell and not in the state, so that a later 22 brings back the
            // plain colour: ESC[1;34m stores 9 here while the state keeps 1. The default colour
            // and palette entries from 100 up stay as they are.
            if (cell.bold && cell.fg >= 0 && cell.fg < 8) cell.fg += 8;
        }
        ++col;
    }
    return s;
}

}  // namespace

bool TmuxPane::available() {
    return system("tmux -V >/dev/null 2>&1") == 0;
}

// Runs args[0], looked up in PATH, and returns all it wrote to standard output. The exit status is
// reaped but not reported, so callers have only the text to go by.
std::string TmuxPane::run(const std::vector<std::string>& args) const {
    int out[2];
    if (pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // _exit, so that a failed exec doesn't run the test process's exit handlers or flush its
        // copied buffers.
        _exit(127);
    }
    // With this write end still open, the read below would never see the end of the output.
    close(out[1]);
    std::string text;
    char buf[4096];
    // Read to the end before waiting: a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return text;
}

std::vector<std::string> TmuxPane::tmux(std::vector<std::string> args) const {
    // These are options of tmux itself and have to stand before the subcommand.
    args.insert(args.begin(), {"tmux", "-S", socket_, "-f", "/dev/null"});
    return args;
}

// dir_ is declared before socket_ and status_, so it exists when their paths are made from it.
TmuxPane::TmuxPane(std::string_view program, Options options, int rows, int cols,
                   const std::vector<std::string>& under)
    : socket_(dir_.file("tmux.sock")), status_(dir_.file("status")) {
    std::string lpt1;
    options.env.emplace_back("TERM", "screen");  // what tmux's panes are given by default
    std::vector<std::string> args = {"new-session",        "-d",  "-x", std::to_string(cols), "-y",
                                     std::to_string(rows), "env", "-i"};
    for (const std::string& e : buildEnvironment(options, dir_.path(), lpt1)) args.push_back(e);
    // The status once the program has ended; the pane then stays as the program left it.
    args.insert(args.end(),
                {"/bin/sh", "-c", "\"$@\"; echo $? > \"$0\"; exec sleep 3600", status_});
    // sh takes the first word after its script as $0, here the status file, and the rest as "$@":
    // the words of under, if any, then the program. Paths thus need no quoting, and exec keeps the
    // pane's process id through the sleep.
    args.insert(args.end(), under.begin(), under.end());
    args.push_back(programPath(program));
    run(tmux(args));
}

TmuxPane::~TmuxPane() {
    // Runs before the members are destroyed, while socket_ and dir_ still exist.
    run(tmux({"kill-server"}));
}

std::string TmuxPane::size() const {
    std::string text = run(tmux({"display-message", "-p", "#{pane_height} #{pane_width}"}));
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

pid_t TmuxPane::panePid() const {
    const std::string text = run(tmux({"display-message", "-p", "#{pane_pid}"}));
    // stol stops at the newline; 0 means tmux printed nothing.
    return text.empty() ? 0 : static_cast<pid_t>(std::stol(text));
}

void TmuxPane::sendKeys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys"};
    args.insert(args.end(), keys.begin(), keys.end());
    // Returns when the tmux command ends, not when the program has reacted; follow it with waitFor
    // or waitExit.
    run(tmux(args));
}

Screen TmuxPane::screen() const {
    // -e keeps the colours, and -N the trailing blanks, whose colours the tests compare too.
    return parseCapture(run(tmux({"capture-pane", "-p", "-e", "-N"})));
}

bool TmuxPane::waitFor(const std::function<bool(const Screen&)>& pred, std::string_view what,
                       int timeoutMs) {
    // Kept outside the lambda so that a timeout can dump the last screen polled.
    Screen last;
    const bool came = pollUntil(
        [&] {
            last = screen();
            return pred(last);
        },
        timeoutMs, 20);
    if (!came) ADD_FAILURE() << "timed out waiting for " << what << " in tmux\n" << last.dump();
    return came;
}

std::optional<int> TmuxPane::waitExit(int timeoutMs) {
    std::string text;
    // The shell creates the file before echo fills it, so the newline, not the file's existence,
    // shows that the status is complete.
    if (!waitForFile(
            status_, [](const std::string& t) { return t.find('\n') != std::string::npos; },
            "the program's exit status", timeoutMs))
        return std::nullopt;
    return std::stoi(readFile(status_));
}

}  // namespace e2e
