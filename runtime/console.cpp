// The console runtime instance of one program run, its ways out (normal end, run-time error,
// break), and the plain operations the programs are written in.
#include "runtime/console.h"

#include <new>
#include <optional>

#include "runtime/core/clock.h"

namespace rt {

namespace {
Console* current = nullptr;
constexpr size_t MaxCommandLength = 124;
}  // namespace

// ---- The screen channel ----

int ScreenChannel::column() const {
    return redirected_ ? sentColumn_ : screen_.cursorColumn() - 1;
}

void ScreenChannel::lineEnd() {
    if (!redirected_) {
        screen_.lineAdvance();
        return;
    }
    host_.writeStdout("\r\n");
    sentColumn_ = 0;
}

void ScreenChannel::putChar(uint8_t c) {
    if (!redirected_) {
        screen_.putChar(c);
        return;
    }
    if (c == 10 || c == 13) {
        host_.writeStdout("\r\n");
        sentColumn_ = 0;
        return;
    }
    char ch = static_cast<char>(c);
    host_.writeStdout(std::string_view(&ch, 1));
    if (c == 11 || c == 12)
        sentColumn_ = 0;
    else if (c == 9)
        sentColumn_ = ((sentColumn_ / 8) + 1) * 8 & 255;
    else
        sentColumn_ = (sentColumn_ + 1) & 255;
}

void ScreenChannel::putText(std::string_view text) {
    if (!redirected_) {
        screen_.putText(text);
        return;
    }
    for (char c : text) putChar(static_cast<uint8_t>(c));
}

// ---- The console ----

Console::Console(Platform& host, std::string_view moduleName, bool keysWaitWhileHidden)
    : host_(host),
      attention_(host.attention()),
      moduleName_(moduleName),
      stdinConsole_(host.stdinIsConsole()),
      stdoutConsole_(host.stdoutIsConsole()),
      screenChannel_(screen_, host, !stdoutConsole_),
      print_(screenChannel_),
      tones_(host.monotonic(), host.toneSink()),
      printer_(host.printer()),
      lineInput_(screen_, *this),
      keysWaitWhileHidden_(keysWaitWhileHidden) {
    moduleName_.resize(8, ' ');
    printer_.setGathering(true);
    screen_.setBellSink(this);
    if (!stdoutConsole_) lineInput_.setTranscript(&screenChannel_);
}

Console::~Console() {
    if (current == this) current = nullptr;
}

Text Console::pollRedirected() {
    // Reading standard input may block: the terminal shows the screen first.
    showBeforeBlocking();
    int b = host_.readStdinByte();
    // A read a signal to end cut short: a program that takes it as a key gets the key.
    if (b < 0 && endKeyDue()) return endKey_;
    if (b < 0) endProgram();
    return Text(1, static_cast<char>(b));
}

void Console::signalEndsLikeKey(std::string_view key) {
    endKey_ = Text(key);
    endKeyWanted_ = true;
    host_.endGracefullyOnSignals();
}

void Console::signalsEndProgram() {
    endOnSignal_ = true;
    host_.endGracefullyOnSignals();
}

void Console::endIfAskedBySignal() {
    if (endingBySignal_ || host_.endSignal() == 0) return;
    endingBySignal_ = true;
    endProgram();
}

void Console::terminalGone() {
    if (!endKeyWanted_ || endKeyGiven_) endProgram();
    inputGone_ = true;
    attention_.store(true);
}

bool Console::endKeyDue() {
    if (!endKeyWanted_ || endKeyGiven_ || (host_.endSignal() == 0 && !inputGone_)) return false;
    endKeyGiven_ = true;
    return true;
}

void Console::service() {
    // A full exchange, so the checks that follow cannot be seen before the clearing.
    attention_.exchange(false);
    takeKeys();
    if (host_.frameDue()) present();
}

KeyEvent Console::waitKey() {
    deliverPrinter();
    if (!stdinConsole_) {
        Text key = pollRedirected();
        return KeyEvent{static_cast<uint8_t>(key[0]), 0};
    }
    for (;;) {
        takeKeys();
        KeyEvent k;
        if (!keysHeld_ && keys_.take(k)) return k;
        showBeforeBlocking();
        // The screen shows again: the keys that waited are taken at once.
        if (!keysHeld_ && !keys_.empty()) continue;
        host_.waitForInput(-1);
    }
}

bool Console::keyWaiting() {
    if (!stdinConsole_) return false;
    takeKeys();
    keys_.dropUnreportable();
    return !keysHeld_ && !keys_.empty();
}

Text Console::readLine() {
    showBeforeBlocking();
    std::string line;
    if (!host_.readStdinLine(line, MaxLineLength)) endProgram();
    return line;
}

void Console::present() {
    // On a redirected standard output a frame is the moment to hand over what was written.
    if (stdoutConsole_) {
        host_.present(screen_);
        screen_.takeDirtyRows();
        keysHeld_ = keysWaitWhileHidden_ && host_.screenHidden();
    } else {
        host_.flushStdout();
    }
}

void Console::showBeforeBlocking() {
    deliverPrinter();
    present();
    host_.flushStdout();
}

void Console::showAndWaitUntilShown(int timeoutMs) {
    showBeforeBlocking();
    if (stdoutConsole_) host_.waitUntilShown(timeoutMs);
}

void Console::printLongAtSlow(int row, int column, int64_t value, const Loc& loc) {
    atSite(loc, [&] { screen_.locate(row, column); });
    bool onScreen = &print_.current() == &screenChannel_;
    if (onScreen)
        deliverPrinter();
    else
        printer_.setSite(loc);
    atSite(loc, [&] { print_.printLong(value, LineEnd); });
    if (onScreen && stdoutConsole_) screen_.notePlacedNumber(row, column, value);
}

void Console::idle(int ms) {
    deliverPrinter();
    if (!stdinConsole_) return;
    showBeforeBlocking();
    // Keys that waited while the screen could not be seen are taken at once.
    if (!keysHeld_ && !keys_.empty()) return;
    host_.waitForInput(ms);
}

void Console::bell() {
    tones_.waitUntilStopped();
    host_.ringBell();
}

void Console::runCommand(std::string_view command) {
    if (command.size() > MaxCommandLength) raiseError(IllegalFunctionCall);
    std::string tail = command.empty() ? std::string() : "/C " + std::string(command);
    std::string interpreter;
    bool named = host_.environment("COMSPEC", interpreter);
    // An entry that names no file cannot be started.
    if (named && interpreter.empty()) raiseError(IllegalFunctionCall);
    tones_.stop();
    showBeforeBlocking();
    takeKeys();
    InterpreterEnd end = host_.runInterpreter(interpreter, tail, keys_.takeAll());
    if (end.cursorRow > 0) screen_.setCursor(end.cursorRow, end.cursorColumn);
    // What the child left on the terminal is not known to the model.
    if (end.screenChanged) screen_.forgetCells();
    // A child that left the cursor below the text area: one line end brings it back.
    if (screen_.cursorRow() > TextScreen::ViewportLast) screen_.lineAdvance();
    // Why it could not be started stands above the report.
    if (end.start != InterpreterStart::Ran) commandFailure_ = end.reason;
    if (end.start == InterpreterStart::OutOfMemory) raiseError(OutOfMemory);
    if (end.start == InterpreterStart::Failed) raiseError(IllegalFunctionCall);
}

void Console::endProgram() {
    deliverPrinter();
    throw ProgramEnd{};
}

void Console::closingKeyWait() {
    if (!stdinConsole_ || !stdoutConsole_) return;
    // Asked to end by a signal: nobody is waited for.
    if (host_.endSignal() != 0) return;
    host_.writeStdout("\r\nHit any key to return to system");
    host_.flushStdout();
    // A short pause, so a key already on its way does not dismiss the message unseen.
    auto& mono = host_.monotonic();
    uint64_t until = mono.nanos() + 200'000'000;
    while (mono.nanos() < until) mono.pause();
    takeKeys();
    keys_.clear();
    for (;;) {
        takeKeys();
        KeyEvent k;
        if (keys_.take(k)) break;
        // Nobody is left to press it: the terminal is gone, or the program was asked to end.
        // (A wait on a gone terminal returns at once: waiting on would spin.)
        if (inputGone_ || host_.endSignal() != 0) break;
        host_.waitForInput(-1);
    }
    host_.writeStdout("\r\n");
}

void Console::reportError(const RuntimeError& raised) {
    // Bytes gathered before the error was raised are printed first; if they fail, that failure
    // came first in the program and is the one reported.
    RuntimeError e = raised;
    try {
        printer_.deliver();
    } catch (const RuntimeError& printerError) {
        e = printerError;
    }
    print_.endStatement();
    hideKeyLabels();
    present();
    clearBlankRows();
    // A print command that failed may have said why: its first lines stand above the report;
    // so does why the command interpreter could not be started.
    std::string detail = host_.printer().failureDetail();
    if (!commandFailure_.empty()) detail += controlsShown(commandFailure_) + "\r\n";
    std::string report;
    if (!detail.empty()) {
        report += "\r\n" + detail;
        report.resize(report.size() - 2);  // the report's own line end follows
    }
    report += "\r\n";
    report += errorText(e.number());
    report += " in module ";
    report += moduleName_;
    report += " at address ";
    report += e.hasSite() ? siteAddress(e.site()) : std::string("0000:0000");
    report += "\r\n";
    host_.writeStdout(report);
    closeAfterReport();
}

void Console::reportBreak() {
    try {
        printer_.deliver();
    } catch (const RuntimeError&) {
        // The break is what the user asked for; it is reported either way.
    }
    hideKeyLabels();
    present();
    clearBlankRows();
    takeKeys();
    keys_.clear();
    // What became of a print job the break left unfinished stands above it.
    std::string detail = host_.printer().failureDetail();
    if (!detail.empty()) host_.writeStdout("\r\n" + detail);
    host_.writeStdout("*Break*");
    closeAfterReport();
}

// Row 25 is blanked before the report is written where the cursor stands, as the last frame
// can then leave the cursor where the report ended.
void Console::hideKeyLabels() {
    if (screen_.keyLabelsShown()) screen_.toggleKeyLabels();
}

void Console::releaseDevices() {
    printer_.close();
    tones_.stop();
}

void Console::closeAfterReport() {
    host_.flushStdout();
    releaseDevices();
    closingKeyWait();
    giveBackConsole(false);
}

void Console::finish(bool placeCursor) {
    if (finished_) return;
    releaseDevices();
    giveBackConsole(placeCursor);
}

void Console::giveBackConsole(bool placeCursor) {
    if (finished_) return;
    finished_ = true;
    hideKeyLabels();
    if (placeCursor) {
        present();
        clearBlankRows();
    }
    // Ended by a signal: the screen stays as it was, and the shell's message goes below it.
    if (endingBySignal_) host_.endBelowTheScreen();
    host_.flushStdout();
    host_.endConsole();
}

Console& console() {
    return *current;
}

int runProgram(Platform& host, std::string_view moduleName, const std::function<void()>& entry,
               bool keysWaitWhileHidden) {
    // Start-up failures get the start-up report: memory that cannot be had, or a terminal or
    // an essential thread that cannot be set up. Written without taking memory, as the want of
    // it may be what it reports.
    std::optional<Console> console;
    bool started = false;
    try {
        console.emplace(host, moduleName, keysWaitWhileHidden);
        current = &*console;
        started = host.startConsole();
    } catch (const std::exception&) {
    }
    if (!started) {
        host.writeStdout("\r\nError during run-time initialization\r\n");
        host.flushStdout();
        current = nullptr;
        return 0;
    }
    Console& c = *console;
    try {
        try {
            entry();
            c.deliverPrinter();
            c.finish(true);
        } catch (const ProgramEnd&) {
            c.finish(true);
        } catch (const BreakRequest&) {
            c.reportBreak();
        } catch (const RuntimeError& e) {
            c.reportError(e);
        } catch (const std::bad_alloc&) {
            c.reportError(RuntimeError(OutOfStringSpace));
        } catch (const std::exception&) {
            // A failure of the host itself (a thread that cannot start): still a report and
            // the terminal given back, never an abort.
            c.reportError(RuntimeError(IllegalFunctionCall));
        }
    } catch (const ProgramEnd&) {
        // End of redirected input during a closing wait.
        c.finish(false);
    } catch (const std::bad_alloc&) {
        // The report itself found no memory: the terminal is given back all the same, and the
        // error said in the fewest words.
        c.finish(false);
        host.writeStdout("\r\nOut of memory\r\n");
        host.flushStdout();
    }
    current = nullptr;
    return 0;
}

// ---- The operations ----

void clearScreen(int selector, const Loc& loc) {
    current->deliverPrinter();
    atSite(loc, [&] { current->screen().clearScreen(selector); });
}

void locate(Opt row, Opt column, Opt cursorShown, Opt startLine, Opt stopLine, const Loc& loc) {
    current->deliverPrinter();
    atSite(loc, [&] { current->screen().locate(row, column, cursorShown, startLine, stopLine); });
}

void setColor(Opt foreground, Opt background, Opt border, const Loc& loc) {
    current->deliverPrinter();
    atSite(loc, [&] { current->screen().setColor(foreground, background, border); });
}

namespace {
// Before an item: on the printer it takes the statement's site, on the screen the gathered
// printer bytes go out first.
void beforeItem(const Loc& loc) {
    Console& c = *current;
    if (&c.print().current() == &c.printer())
        c.printer().setSite(loc);
    else
        c.deliverPrinter();
}
}  // namespace

void printString(std::string_view text, PrintSep sep, const Loc& loc) {
    beforeItem(loc);
    atSite(loc, [&] { current->print().printString(text, sep); });
}

void printInteger(int16_t value, PrintSep sep, const Loc& loc) {
    beforeItem(loc);
    atSite(loc, [&] { current->print().printInteger(value, sep); });
}

void printLong(int64_t value, PrintSep sep, const Loc& loc) {
    beforeItem(loc);
    atSite(loc, [&] { current->print().printLong(value, sep); });
}

void printLongAt(int row, int column, int64_t value, const Loc& loc) {
    current->printLongAt(row, column, value, loc);
}

void tab(int n, const Loc& loc) {
    beforeItem(loc);
    atSite(loc, [&] { current->print().tab(n); });
}

void endStatement() {
    current->print().endStatement();
}

void signalEndsLikeKey(std::string_view key) {
    current->signalEndsLikeKey(key);
}

void signalsEndProgram() {
    current->signalsEndProgram();
}

void usePrinter() {
    // Opening a printer can block (a full pipe, a busy device): show the screen first.
    if (!current->printer().isOpen()) current->showBeforeBlocking();
    current->print().use(current->printer());
}

Text pollKey() {
    return current->pollKey();
}

void idleFor(int ms) {
    current->idle(ms);
}

void idleUntilClockTextChanges() {
    current->idle(millisToClockTextChange(current->host().clock().now()));
}

void tone(int frequency, float duration, const Loc& loc) {
    // The sound device may take a moment to open at the first tone: the screen is drawn first.
    current->showBeforeBlocking();
    atSite(loc, [&] { current->tones().tone(frequency, duration); });
}

bool keysAreRedirected() {
    return !current->stdinIsConsole();
}
KeysAhead keysAhead() {
    return current->keysAhead();
}
Text dateText() {
    return current->clockTexts().date(current->host().clock().now());
}
Text timeText() {
    return current->clockTexts().time(current->host().clock().now());
}
float secondsSinceMidnight() {
    return rt::secondsSinceMidnight(current->host().clock());
}
void reseed(double value) {
    current->random().reseed(value);
}
float nextSingle() {
    return current->random().nextSingle();
}

int16_t inputInteger(std::string_view prompt, bool noQuestionMark, const Loc& loc) {
    current->deliverPrinter();
    return atSite(loc, [&] { return current->lineInput().inputInteger(prompt, noQuestionMark); });
}

Text inputString(std::string_view prompt, bool noQuestionMark, const Loc& loc) {
    current->deliverPrinter();
    return atSite(loc, [&] { return current->lineInput().inputString(prompt, noQuestionMark); });
}

void runCommand(std::string_view command, const Loc& loc) {
    atSite(loc, [&] { current->runCommand(command); });
}

void endProgram() {
    current->endProgram();
}

}  // namespace rt
