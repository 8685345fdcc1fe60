// The platform: everything the console runtime needs from the operating system, in one small
// set of calls. runtime/host/ implements it for a Linux terminal; tests use a fake.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/clock.h"
#include "runtime/core/keys.h"
#include "runtime/core/printer.h"
#include "runtime/core/screen.h"
#include "runtime/core/tone.h"

namespace rt {

// How a run of the command interpreter ended.
// Whether the command interpreter could be started: the host says what happened, the console
// turns a failure into its run-time error.
enum class InterpreterStart {
    Ran,
    OutOfMemory,  // the system had not the memory (or room for the arguments) to start it
    Failed,       // missing, not executable, not a program
};

struct InterpreterEnd {
    InterpreterStart start = InterpreterStart::Ran;
    int cursorRow = 0;  // where it left the terminal's cursor (1-based); 0 when not known
    int cursorColumn = 0;
    bool screenChanged = false;  // it may have written to the screen: the cells are not known
    // Why it could not be started (the interpreter and the system's reason), for a line
    // above the report; empty when it ran.
    std::string reason{};
};

class Platform {
public:
    virtual ~Platform() = default;

    // Set once at start-up.
    virtual bool stdinIsConsole() = 0;
    virtual bool stdoutIsConsole() = 0;

    // Takes over the terminal (raw mode, handlers); false when it cannot be set up.
    virtual bool startConsole() = 0;
    // Gives the terminal back as it was found (modes, cursor shown, colours reset), its cursor
    // where the last frame or report left it.
    virtual void endConsole() = 0;
    // Before endConsole: the cursor is left below the screen, on a line of its own, so what
    // follows (a closing line, the shell's message and prompt) does not land over the rows.
    virtual void endBelowTheScreen() = 0;

    // Draws the screen model on the terminal: the rows marked dirty, or everything when the
    // terminal may have changed behind the host's back. The console clears the marks after.
    virtual void present(const TextScreen& screen) = 0;
    // The last frame could not show the screen (the window is too small for it, and a notice
    // stands instead). A plain load: no system call.
    virtual bool screenHidden() = 0;
    // At a way out, after the last frame and before a report: the rows that frame left blank
    // cleared in the terminal's own colours, where the program runs by itself.
    virtual void clearBlankRows() = 0;
    // Waits at most timeoutMs for the terminal to take the frames presented; one that fell
    // behind is brought up to the screen last presented as it stands now.
    virtual void waitUntilShown(int timeoutMs) = 0;
    // Raised by the host whenever keys are waiting or a frame is due, so the key poll costs one
    // atomic load when nothing happened. The console clears it (a full exchange) before the
    // detailed checks below, so nothing raised meanwhile is lost.
    virtual std::atomic<bool>& attention() = 0;

    // Cheap checks for the hot paths: no system call.
    virtual bool frameDue() = 0;
    virtual bool inputPending() = 0;
    // No key yet, but bytes on their way to becoming one (typed ahead and not read yet, a lone
    // Esc within ESCDELAY); checked before inputPending, so a key they gave is seen there.
    virtual bool inputUndecided() = 0;
    // Moves decoded keys into the buffer; false when the input has ended (the terminal has
    // gone) and nothing is left in the buffer.
    virtual bool takeKeys(KeyBuffer& keys) = 0;
    // Blocks until input is pending or the timeout passes (negative: no timeout).
    virtual void waitForInput(int timeoutMs) = 0;

    // Redirected standard input: one byte (-1 at the end of input), or one line (false at the
    // end of input) of which at most maxLength bytes are kept; the rest of it is skipped.
    virtual int readStdinByte() = 0;
    virtual bool readStdinLine(std::string& line, size_t maxLength) = 0;
    // Standard output as bytes (redirected screen output, error reports).
    virtual void writeStdout(std::string_view bytes) = 0;
    virtual void flushStdout() = 0;

    // From now on a termination signal (SIGTERM, SIGHUP, SIGINT) asks the program to end in its
    // own way instead of ending it at once; endSignal() tells which came (0: none). The host
    // only records it: whoever runs the program ends it by that signal after its last word.
    virtual void endGracefullyOnSignals() = 0;
    virtual int endSignal() = 0;

    // The console bell (control code 7), after any sounding tone has ended.
    virtual void ringBell() = 0;

    virtual TimeSource& clock() = 0;
    virtual MonotonicClock& monotonic() = 0;
    virtual ToneSink* toneSink() = 0;
    virtual ByteSink& printer() = 0;

    // Runs the command interpreter at path (empty: the host's own) with the command tail, the
    // console handed over, and waits for it. The keys typed ahead and not yet read belong to
    // the child. Afterwards the terminal holds what the child left there.
    virtual InterpreterEnd runInterpreter(const std::string& path, const std::string& tail,
                                          std::vector<KeyEvent> typedAhead) = 0;
    // The environment entry exactly named (case-sensitive), or false.
    virtual bool environment(std::string_view name, std::string& value) = 0;
};

}  // namespace rt
