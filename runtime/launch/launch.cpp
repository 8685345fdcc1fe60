// The front door (the rule: launch.h).
#include "runtime/launch/launch.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "project_version.h"
#include "runtime/console.h"
#include "runtime/host/charset.h"
#include "runtime/host/linux_host.h"
#include "runtime/host/menu_tally.h"
#include "runtime/host/redirect.h"
#include "runtime/host/terminal.h"
#include "runtime/host/terminfo.h"
#include "runtime/term/renderer.h"

namespace rt::launch {

namespace {

std::optional<std::string> processEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

int availableCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

// The parts the programs a menu started added to its record, one line each.
void addMenuParts(std::vector<PrintedPart>& parts) {
    const std::string records = host::readMenuTally();
    size_t at = 0;
    while (at < records.size()) {
        size_t end = records.find('\n', at);
        if (end == std::string::npos) end = records.size();
        if (auto part = parsePrintedRecord(std::string_view(records).substr(at, end - at)))
            parts.push_back(*part);
        at = end + 1;
    }
}

// Memory kept for a shortage: given back at the first allocation that fails, so that what
// follows (the exception that reports it, the report) finds some. Under a tight limit on the
// address space the C++ runtime's own emergency store for exceptions may be missing, and a
// failed allocation could not even be thrown.
constexpr size_t RainyDayBytes = size_t{256} << 10;
std::atomic<void*> rainyDay{nullptr};

void giveBackRainyDay() {
    if (void* kept = rainyDay.exchange(nullptr)) {
        std::free(kept);
        return;  // tried again
    }
    std::set_new_handler(nullptr);  // the failure is thrown
}

// Written without taking memory: what it reports may be the want of it.
void startUpReport() {
    static constexpr char Report[] = "\r\nError during run-time initialization\r\n";
    std::fflush(stdout);
    (void)!write(1, Report, sizeof Report - 1);
}

// The front door's work; `running` is set once the program's own run begins.
int runFromTheFrontDoor(const ProgramInfo& program, int argc, char** argv,
                        const std::function<void(const Settings&)>& entry, bool& running) {
    // Before anything is opened (the menu's record, a terminal description): what takes a
    // missing standard stream's place would get what is written there.
    host::openMissingStandardStreams();
    const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine line = parseCommandLine(program, args);
    const std::string name(program.name);
    switch (line.action) {
        case CommandLine::Help:
            std::fputs(usageText(program).c_str(), stdout);
            return 0;
        case CommandLine::Version:
            std::printf("%s %s\n", name.c_str(), ProgramVersion);
            return 0;
        case CommandLine::Fail:
            std::fputs(failureText(program, line.error).c_str(), stderr);
            return ExitBadArguments;
        case CommandLine::Run:
            break;
    }
    // Settings are read and checked before anything is taken over, so a bad one leaves the
    // terminal untouched.
    const SettingsRead read = readSettings(program, line, processEnvironment, availableCpus());
    if (!read.refusal.empty()) {
        std::fputs(read.refusal.c_str(), stderr);
        return ExitBadArguments;
    }
    const Settings& settings = read.settings;
    const RuntimeSettings& runtime = settings.runtime;
    // Under the menu only with a value the menu gave: any other is as if it were not set.
    const bool underMenu = runtime.underMenu && host::namesMenuTally(runtime.menuTally);

    host::TerminalDescription term;
    const bool onTerminal = isatty(1) == 1;
    if (onTerminal) {
        term = host::describeTerminal(runtime.term ? runtime.term->c_str() : nullptr, name);
        if (!term.usable) {
            std::fprintf(stderr, "%s\n", term.problem.c_str());
            return ExitTerminalUnusable;
        }
    }
    host::HostSettings hostSettings;
    hostSettings.programName = name;
    hostSettings.escDelayMs = runtime.escDelayMs;
    hostSettings.printer = runtime.printer;
    hostSettings.tones = runtime.tones;
    hostSettings.codeset = host::localeCodeset();
    hostSettings.terminal = term;
    // Under a menu the screen is the menu's again afterwards: left as drawn.
    hostSettings.clearsAtEnd = !underMenu;
    hostSettings.interpreter = program.interpreter;
    hostSettings.interpreterDir = program.interpreterDir;
    hostSettings.colorDepth = Renderer::colorDepthFor(
        runtime.colorTerm ? runtime.colorTerm->c_str() : nullptr, term.colours, term.directColour);
    // The cursor's colour changes only where it can be given back exactly: with the reset the
    // description names, or on the xterm-like terminals of 256 colours or more as the colour
    // they report at start; a terminal without colours has no colour to give it.
    const bool colours = hostSettings.colorDepth != ColorDepth::Mono;
    hostSettings.cursorColour = colours && !term.cursorColourReset.empty();
    hostSettings.askCursorColour = colours && !hostSettings.cursorColour && term.colours >= 256;
    // What a menu starts knows it runs under the menu, and where to add what it printed.
    if (!program.menuVariable.empty())
        setenv(std::string(program.menuVariable).c_str(), host::openMenuTally().c_str(), 1);

    std::unique_ptr<host::LinuxPlatform> host = host::makeLinuxHost(hostSettings);
    running = true;
    const int status = runProgram(
        *host, program.moduleName, [&] { entry(settings); }, program.keysWaitWhileHidden);

    const PrintedPart own{std::string(program.pageNoun), host->printed()};
    if (underMenu) {
        // The menu's line counts it.
        if (!own.figures.destination.empty())
            host::addToMenuTally(runtime.menuTally, printedRecord(own));
    } else if (onTerminal) {
        std::vector<PrintedPart> parts{own};
        if (!program.menuVariable.empty()) addMenuParts(parts);
        const std::string text = printedLine(parts);
        // The shell's prompt lands on the row below, cleared in the terminal's own colours.
        if (!text.empty()) std::printf("%s\n\x1b[K", text.c_str());
    }
    // Asked to end by a signal: with the accounting written, the program ends by it, as the
    // one who sent it expects (a shell shows it, a service manager counts it).
    if (const int sig = host->endSignal()) {
        std::fflush(stdout);
        host.reset();
        host::endBySignal(sig);
    }
    return status;
}

}  // namespace

int runOnConsole(const ProgramInfo& program, int argc, char** argv,
                 std::function<void(const Settings&)> entry) {
    // Under a limit on the address space any step before the program runs may find no memory
    // (the libraries' own, a locale's data, may have taken it first): nothing is taken over
    // then, and the start-up report says so, never an abort.
    bool running = false;
    rainyDay = std::malloc(RainyDayBytes);
    if (rainyDay == nullptr) {
        startUpReport();
        return 0;
    }
    std::set_new_handler(giveBackRainyDay);
    try {
        return runFromTheFrontDoor(program, argc, argv, entry, running);
    } catch (const std::exception&) {
        // After the run the terminal is given back: only the closing line can be lost.
        if (!running) startUpReport();
        return 0;
    }
}

}  // namespace rt::launch
