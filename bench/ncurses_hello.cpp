// The start-up yardstick: the least a curses program does before its first frame (initscr,
// one line, refresh), then a key and endwin. Plain C calls only, so it loads nothing numpick
// would not.
#include <curses.h>

#include <clocale>

int main() {
    std::setlocale(LC_ALL, "");
    initscr();
    mvaddstr(12, 30, "ncurses first frame");
    refresh();
    getch();
    endwin();
    return 0;
}
