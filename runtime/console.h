// The console runtime as the programs see it: one instance per program run, and the plain
// operations the programs are written in (locate, setColor, printString, pollKey, ...).
// Every operation takes the caller's source location, so a run-time error reports the
// program's own call site.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string_view>

#include "runtime/core/error.h"
#include "runtime/core/keys.h"
#include "runtime/core/lineinput.h"
#include "runtime/core/number.h"
#include "runtime/core/print.h"
#include "runtime/core/printer.h"
#include "runtime/core/random.h"
#include "runtime/core/screen.h"
#include "runtime/core/text.h"
#include "runtime/core/tone.h"
#include "runtime/platform.h"

namespace rt {

using Loc = std::source_location;

// The screen as a print channel: cells at the cursor, or bytes on standard output when that
// is not the console (with its own column count and no wrap).
class ScreenChannel : public PrintChannel {
public:
    ScreenChannel(TextScreen& screen, Platform& host, bool redirected)
        : screen_(screen), host_(host), redirected_(redirected) {}
    int column() const override;
    int width() const override { return 80; }
    void lineEnd() override;
    void putChar(uint8_t c) override;
    void putText(std::string_view text) override;

private:
    TextScreen& screen_;
    Platform& host_;
    bool redirected_;
    int sentColumn_ = 0;
};

// What waits at the keyboard after a key poll.
enum class KeysAhead {
    None,
    Keys,       // keys the next poll returns
    Undecided,  // no key yet, but bytes that may still become one (a lone Esc within ESCDELAY)
};

class Console : private BellSink, private LineInputHost {
public:
    // keysWaitWhileHidden: while the screen cannot be seen (a window too small for it), keys
    // typed stay in the buffer until it can.
    Console(Platform& host, std::string_view moduleName, bool keysWaitWhileHidden = false);
    ~Console();

    Platform& host() { return host_; }
    TextScreen& screen() { return screen_; }
    PrintFormatter& print() { return print_; }
    RandomSource& random() { return random_; }
    ToneQueue& tones() { return tones_; }
    PrinterChannel& printer() { return printer_; }
    ClockTexts& clockTexts() { return clockTexts_; }
    LineInput& lineInput() { return lineInput_; }
    bool stdinIsConsole() const { return stdinConsole_; }
    bool stdoutIsConsole() const { return stdoutConsole_; }

    // The printer's gathered bytes go out before the program looks at the keyboard, writes to
    // the screen, waits, hands over or ends.
    void deliverPrinter() {
        if (printer_.pending()) printer_.deliver();
        if (endOnSignal_) [[unlikely]]
            endIfAskedBySignal();
    }

    Text pollKey() {
        deliverPrinter();
        // One atomic load when nothing happened.
        if (attention_.load(std::memory_order_relaxed)) [[unlikely]] {
            if (endKeyDue()) return endKey_;
            if (stdinConsole_) service();
        }
        if (!stdinConsole_) return pollRedirected();
        return keys_.empty() || keysHeld_ ? Text() : keys_.poll();
    }
    // No system call: the keys taken and the host's flags.
    KeysAhead keysAhead() {
        if (!stdinConsole_) return KeysAhead::None;
        if (!keys_.empty()) return KeysAhead::Keys;
        return host_.inputUndecided() ? KeysAhead::Undecided : KeysAhead::None;
    }
    // Blocks for a key (closing waits), drawing a frame first.
    KeyEvent waitKey() override;
    // Before anything that may block or hand the console over: the printer's gathered bytes
    // delivered, the screen drawn as it stands and redirected output handed over.
    void showBeforeBlocking();
    // As showBeforeBlocking, then waits at most timeoutMs for the terminal to take the frame
    // (one that fell behind gets the screen as it stands): a screen that must be seen before
    // the next one replaces it.
    void showAndWaitUntilShown(int timeoutMs);
    void idle(int ms);
    // locate(row, column) and printLong(value, LineEnd) on the screen, counting the digits up
    // in place when value is one more than the number last shown there.
    void printLongAt(int row, int column, int64_t value, const Loc& loc) {
        deliverPrinter();
        if (stdoutConsole_ && &print_.current() == &screenChannel_ &&
            screen_.countUpPlacedNumber(row, column, value))
            return;
        printLongAtSlow(row, column, value, loc);
    }
    void runCommand(std::string_view command);
    // A signal to end (SIGTERM, SIGHUP, SIGINT) is read once as this key by the next key poll,
    // so the program ends as that key ends it; the process then ends by the signal.
    void signalEndsLikeKey(std::string_view key);
    // A signal to end (SIGTERM, SIGHUP, SIGINT) ends the program at its next operation that
    // looks at the keyboard, writes, waits or hands over, as its own end does (the closing
    // line written); the process then ends by the signal.
    void signalsEndProgram();

    // The ways out; each ends by throwing to program entry.
    [[noreturn]] void endProgram();

    // Reports the error and finishes the program (the entry calls it).
    void reportError(const RuntimeError& e);
    void reportBreak();
    // Printer closed, tone stopped, terminal given back; the cursor placed at the screen's
    // (placeCursor) or left where the last report put it.
    void finish(bool placeCursor);

private:
    void bell() override;
    bool keyWaiting() override;
    void beep() override { bell(); }
    bool inputRedirected() override { return !stdinConsole_; }
    Text readLine() override;
    void present();
    void releaseDevices();
    void clearBlankRows() {
        if (stdoutConsole_) host_.clearBlankRows();
    }
    void hideKeyLabels();
    void closeAfterReport();
    void giveBackConsole(bool placeCursor);
    void closingKeyWait();
    Text pollRedirected();
    void printLongAtSlow(int row, int column, int64_t value, const Loc& loc);
    void takeKeys() {
        if (host_.inputPending() && !host_.takeKeys(keys_)) terminalGone();
        // Keys beyond what the buffer holds were lost: the full buffer's beep.
        if (keys_.takeDropped()) bell();
    }
    void service();
    bool endKeyDue();
    void endIfAskedBySignal();
    // The terminal's input has ended (a hang-up): a program that ends its own way on a signal
    // ends so now, as the hang-up's signal asks; any other ends at once.
    void terminalGone();

    Platform& host_;
    std::atomic<bool>& attention_;
    std::string moduleName_;
    std::string commandFailure_;  // why the command interpreter could not be started
    bool stdinConsole_;
    bool stdoutConsole_;
    TextScreen screen_;
    ScreenChannel screenChannel_;
    PrintFormatter print_;
    KeyBuffer keys_;
    RandomSource random_;
    ToneQueue tones_;
    PrinterChannel printer_;
    ClockTexts clockTexts_;
    LineInput lineInput_;
    bool finished_ = false;
    Text endKey_;
    bool endKeyWanted_ = false;
    bool endKeyGiven_ = false;
    bool inputGone_ = false;
    bool endOnSignal_ = false;
    bool endingBySignal_ = false;
    const bool keysWaitWhileHidden_;
    bool keysHeld_ = false;  // keys wait: the last frame could not show the screen
};

// The console of the running program.
Console& console();

// Runs a program's entry on a host: start-up, the program, and whichever way it ends (normal
// end, run-time error, break). Returns the exit status, always 0. keysWaitWhileHidden: as the
// console's.
int runProgram(Platform& host, std::string_view moduleName, const std::function<void()>& entry,
               bool keysWaitWhileHidden = false);

// ---- The operations the programs are written in. ----

void clearScreen(int selector = -1, const Loc& loc = Loc::current());
void locate(Opt row, Opt column, Opt cursorShown = {}, Opt startLine = {}, Opt stopLine = {},
            const Loc& loc = Loc::current());
void setColor(Opt foreground, Opt background = {}, Opt border = {},
              const Loc& loc = Loc::current());

void printString(std::string_view text, PrintSep sep, const Loc& loc = Loc::current());
void printInteger(int16_t value, PrintSep sep, const Loc& loc = Loc::current());
void printLong(int64_t value, PrintSep sep, const Loc& loc = Loc::current());
// locate(row, column), then printLong(value, LineEnd): a number shown at a fixed place and
// counted up there (the draw number), without formatting it each time.
void printLongAt(int row, int column, int64_t value, const Loc& loc = Loc::current());
void tab(int n, const Loc& loc = Loc::current());
void endStatement();
void usePrinter();
// A signal asking the program to end is read as this key by the next key poll.
void signalEndsLikeKey(std::string_view key);
// A signal asking the program to end ends it at its next operation, as its own end does.
void signalsEndProgram();

Text pollKey();
// Keys come from redirected standard input, one byte a poll, rather than from the terminal.
bool keysAreRedirected();
// After a poll: whether more keys wait, or bytes that may still become one.
KeysAhead keysAhead();
// The menu loop's brief yield: waits up to ms for a key, drawing a frame first.
void idleFor(int ms);
// The yield of a screen whose only change is its clock: waits for a key or until what
// dateText or timeText shows changes, drawing a frame first.
void idleUntilClockTextChanges();
void tone(int frequency, float duration, const Loc& loc = Loc::current());

Text dateText();
Text timeText();
float secondsSinceMidnight();
void reseed(double value);
float nextSingle();

int16_t inputInteger(std::string_view prompt, bool noQuestionMark = false,
                     const Loc& loc = Loc::current());
Text inputString(std::string_view prompt, bool noQuestionMark = false,
                 const Loc& loc = Loc::current());

void runCommand(std::string_view command, const Loc& loc = Loc::current());
[[noreturn]] void endProgram();

}  // namespace rt
