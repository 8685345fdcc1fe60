// The terminal window's size: a window smaller than the console's 80x25 is asked to grow, and
// the size it had is asked back at the end.
//
// The one rule: only a change this program asked for is undone; a size the user chose since is
// left as it is.
#pragma once

namespace rt::host {

// When the window on fd is smaller than 80x25, asks the terminal to make it at least that
// (CSI 8 ; rows ; cols t, which xterm-compatible terminals grant or ignore).
void askWindowToFitConsole(int fd);
// When the window is still the size asked for, asks for the size it had before.
void giveBackWindowSize(int fd);
// A size the window was found to have (after a resize): once the size asked for has been
// granted, any other is the user's choice, and nothing is asked back at the end.
void noteWindowSize(int rows, int cols);

}  // namespace rt::host
