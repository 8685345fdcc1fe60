// Terminal modes and signals: the controlling terminal's saved and raw modes, and the signal
// handlers that give it back on every way out.
//
// The one rule: whatever a signal handler touches is set before the handlers can run, or is a
// lock-free atomic, and is read there only through async-signal-safe calls, so a crash, a
// hang-up or a Ctrl-Z always leaves the terminal as it was found.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

namespace rt::host {

// What every way out sends to the terminal: colours reset, autowrap on, the cursor's colour
// (where it was changed) and shape given back (RestoreCursorStyle where neither the terminal
// nor its description says what its own is), the cursor shown.
inline constexpr char RestoreStart[] = "\x1b[0m\x1b[?7h";
inline constexpr char RestoreCursorStyle[] = "\x1b[0 q";
inline constexpr char RestoreEnd[] = "\x1b[?25h";
// At the end the shell's line is cleared in the terminal's own colours.
inline constexpr char ClearToLineEnd[] = "\x1b[K";
// On a stop the shell's message goes below the screen: its last row, then a line further.
inline constexpr char BelowTheScreen[] = "\x1b[0m\x1b[25;1H\r\n\x1b[K";

// The kitty keyboard protocol's flags: disambiguated keys pushed on, and popped again.
inline constexpr char KeyboardFlagsPush[] = "\x1b[>1u";
inline constexpr char KeyboardFlagsPop[] = "\x1b[<u";
// The flags of the entry on top of the stack set to none: after a child that may have been
// killed before it popped its own, that entry is the user's level again in effect.
inline constexpr char KeyboardFlagsNone[] = "\x1b[=0;1u";
// The queries sent at start, answered in this order: the cursor style (DECRQSS for
// DECSCUSR), the cursor colour (OSC 12), the kitty keyboard flags, then the primary device
// attributes, which every terminal answers, so an answer to the flags tells the protocol is
// there, and the attributes' answer that no other is still on its way.
inline constexpr char CursorStyleQuery[] = "\x1bP$q q\x1b\\";
inline constexpr char CursorColourQuery[] = "\x1b]12;?\x1b\\";
inline constexpr char KeyboardFlagsQuery[] = "\x1b[?u";
inline constexpr char DeviceAttributesQuery[] = "\x1b[c";

// The terminal's own ways to switch its keypad to application mode and back (terminfo's smkx
// and rmkx), to reset its cursor style (Se) and colour (Cr), and to leave its alternate
// character set (rmacs, where frames use it); set before the handlers run.
// Strings longer than the room kept for them are left out.
void setTerminalStrings(const char* keypadOn, const char* keypadOff, const char* styleReset,
                        const char* colourReset, const char* alternateLeave = "");
// The cursor style the terminal reported at start (DECSCUSR's parameter), given back exactly;
// called again when a later answer shows it cannot be trusted. Called on the input thread
// while the handlers may run: a way out that meets the note half made gives the style back as
// if none had been reported.
void noteCursorStyle(const char* parameter);
// The cursor colour the terminal reported at start (OSC 12's colour), given back exactly at
// every way out (noted as the style is).
void noteCursorColour(const char* colour);
// Keypad application mode on, until every way out, a stop and a hand-over turn it off; a
// continue or a return from the child turns it on again.
void keypadOn();

// Writes everything, retrying after signals; gives up silently on an error. To standard
// output, the rest of a sequence or character a frame left cut (setCutRest) goes first.
void writeAll(int fd, const char* data, size_t n);
// The rest of a sequence or character the terminal took only the start of (empty: it stands on
// ground), as the frames see it after each write: whoever writes to standard output next
// through writeAll, a signal handler too, sends it first, once. A rest longer than the room
// kept for it is sent as CAN, which ends a sequence in progress.
void setCutRest(std::string_view rest);
// The rest last set has been sent by another writer than the frames.
bool cutRestSent();

// The handlers for every signal whose default action ends the process (the terminal is given
// back, then the signal ends it), stop and continue, resize and a broken pipe. A file grown
// past the size limit fails the write instead (EFBIG). A stop is ignored where nobody could
// continue it (an orphaned process group).
void installSignalHandlers();

// Saves the modes of the terminal on standard input and derives the raw modes from them;
// false when standard input has no terminal modes.
bool saveModes();
// Raw mode on (no echo, no line editing, no signals from keys); false when refused.
bool enterRaw();
// The saved modes back (the child hand-over); raw mode returns with enterRaw().
void leaveRaw();
// Raw mode still, but what is typed from now on is translated as in the saved modes (a
// carriage return to a line feed): keys typed while a child is being started reach it as if
// typed in its modes.
void translateInputAsSaved();
// The bytes a key gives when typed in the saved modes: what the terminal's line discipline
// makes of a carriage return or a line feed there (a key given back to a child is pushed into
// the input while raw mode is on, so the line discipline does not do it itself).
std::string asTypedInSavedModes(std::string_view bytes);
// Standard output is the terminal: the way out resets it too.
void restoreOutputOnExit();
// What an end by a signal writes over the screen first: the rows the last frame left blank
// cleared in the terminal's own colours (the frames set it after each one; a hand-over and the
// end forget it). A text longer than the room kept for it is left out.
void setClosingClears(std::string_view text);
// While one lives on the program thread, a stop or an end waits for it to go: what is written
// to the terminal and what the handlers are told of it land together (a frame and its closing
// clears: an end between them would write the last frame's clears over the new one).
class ModeSignalsBlocked {
public:
    ModeSignalsBlocked();
    ~ModeSignalsBlocked();
    ModeSignalsBlocked(const ModeSignalsBlocked&) = delete;
    ModeSignalsBlocked& operator=(const ModeSignalsBlocked&) = delete;

private:
    sigset_t old_;
};
// Gives the terminal back now: the restore sequence, the cursor's line cleared in the
// terminal's colours (unless clearLine is false), then the saved modes; forgets them.
void restoreTerminal(bool clearLine = true);

// Pushes the keyboard flags; every way out, a stop and a hand-over pop them, and a continue
// or a return from the child pushes them again.
void pushKeyboardFlags();
// The terminal for a child: the keyboard flags popped, keypad mode off, then the restore
// sequence.
void releaseOutput();
// Back from the child: the keyboard flags pushed again if they were on, over an entry set to
// none (whatever the child left pushed), and keypad mode on again if it was on.
void reclaimOutput();

// The process group of the print job being fed or waited for (0: none). A signal that ends
// the program ends that group first, so that a job cut short is never printed in part, nor
// left running without its program.
void notePrintGroup(pid_t group);
// The group noted last (0: none).
pid_t notedPrintGroup();

// Bumped by resize and continue; a frame that sees a new value repaints everything.
unsigned repaintCount();

// From now on the first SIGTERM, SIGHUP or SIGINT does not end the program at once: it is
// recorded and the attention flag raised, so that the program can end in its own way. Within a
// few seconds of it, the same signal again or one other of the three is the same request (a
// hang-up comes from the shell and from the kernel, a signal to the process group again from
// the parent, a logout sends SIGTERM and then the terminal's hang-up); the third of them, or
// any one later, ends the program at once. Signals sent by the terminal's keys or its hang-up
// count as well.
void endGracefullyOnSignals(std::atomic<bool>& attention);
// The recorded signal, or 0.
int endSignal();
// Ends the process by sig, as if it had not been caught; the terminal must have been given
// back already. Does nothing for 0.
void endBySignal(int sig);

}  // namespace rt::host
