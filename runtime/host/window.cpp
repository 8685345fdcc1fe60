// The window-size requests (the rule: window.h).
#include "runtime/host/window.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <string>

#include "runtime/host/terminal.h"

namespace rt::host {

namespace {

constexpr int ConsoleRows = 25;
constexpr int ConsoleCols = 80;

struct Size {
    int rows = 0;
    int cols = 0;
    bool operator==(const Size&) const = default;
};

Size g_before;           // the size at start, when a larger one was asked for
Size g_asked;            // the size asked for; rows 0 when nothing was asked
bool g_granted = false;  // the window has had the size asked for

bool currentSize(int fd, Size& size) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
    size = {ws.ws_row, ws.ws_col};
    return true;
}

void askFor(int fd, const Size& size) {
    std::string request =
        "\x1b[8;" + std::to_string(size.rows) + ";" + std::to_string(size.cols) + "t";
    writeAll(fd, request.data(), request.size());
}

}  // namespace

void askWindowToFitConsole(int fd) {
    Size now;
    if (!currentSize(fd, now)) return;
    if (now.rows >= ConsoleRows && now.cols >= ConsoleCols) return;
    g_before = now;
    g_asked = {std::max(now.rows, ConsoleRows), std::max(now.cols, ConsoleCols)};
    g_granted = false;
    askFor(fd, g_asked);
}

void noteWindowSize(int rows, int cols) {
    if (g_asked.rows == 0) return;
    const Size now{rows, cols};
    if (now == g_asked)
        g_granted = true;
    else if (g_granted || now != g_before)
        g_asked = {};  // the user's size: left as it is
}

void giveBackWindowSize(int fd) {
    if (g_asked.rows == 0) return;
    Size now;
    if (currentSize(fd, now) && now == g_asked) askFor(fd, g_before);
    g_asked = {};
}

}  // namespace rt::host
