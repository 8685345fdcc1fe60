// Terminal modes and signals: the controlling terminal's saved and raw modes, and the signal
// handlers that give it back on every way out.
//
// The one rule: whatever a signal handler touches is set before the handlers can run and is
// read there only through async-signal-safe calls, so a crash, a hang-up or a Ctrl-Z always
// leaves the terminal as it was found.
#pragma once

#include <atomic>
#include <cstddef>

namespace rt::host {

// What every way out sends to the terminal: colours reset, autowrap on, cursor shown in the
// terminal's own shape.
inline constexpr char RestoreSequence[] = "\x1b[0m\x1b[?7h\x1b[0 q\x1b[?25h";

// The kitty keyboard protocol's flags: disambiguated keys pushed on, and popped again.
inline constexpr char KeyboardFlagsPush[] = "\x1b[>1u";
inline constexpr char KeyboardFlagsPop[] = "\x1b[<u";
// The queries sent at start: the kitty keyboard flags, then the primary device attributes,
// which every terminal answers, so an answer to the first tells the protocol is there.
inline constexpr char KeyboardQuery[] = "\x1b[?u\x1b[c";

// Writes everything, retrying after signals; gives up silently on an error.
void writeAll(int fd, const char* data, size_t n);

// The handlers for fatal signals, stop and continue, resize and a broken pipe.
void installSignalHandlers();

// Saves the modes of the terminal on standard input and derives the raw modes from them;
// false when standard input has no terminal modes.
bool saveModes();
// Raw mode on (no echo, no line editing, no signals from keys); false when refused.
bool enterRaw();
// The saved modes back (the child hand-over); raw mode returns with enterRaw().
void leaveRaw();
// Standard output is the terminal: the way out resets it too.
void restoreOutputOnExit();
// Gives the terminal back now: the restore sequence, then the saved modes; forgets them.
void restoreTerminal();

// Pushes the keyboard flags; every way out, a stop and a hand-over pop them, and a continue
// or a return from the child pushes them again.
void pushKeyboardFlags();
// The terminal for a child: the keyboard flags popped, then the restore sequence.
void releaseOutput();
// Back from the child: the keyboard flags pushed again if they were on.
void reclaimOutput();

// Bumped by resize and continue; a frame that sees a new value repaints everything.
unsigned repaintCount();

// From now on the first SIGTERM, SIGHUP or SIGINT does not end the program at once: it is
// recorded and the attention flag raised, so that the program can end in its own way; a second
// one ends it at once. Signals sent by the terminal's keys or its hang-up count as well.
void endGracefullyOnSignals(std::atomic<bool>& attention);
// The recorded signal, or 0.
int endSignal();
// Ends the process by the recorded signal, as if it had not been caught; the terminal must
// have been given back already. Does nothing when none was recorded.
void endByRecordedSignal();

}  // namespace rt::host
