// The front door. One rule: the command line and the terminal are looked at here, once,
// before anything is taken over; the program then runs on the chosen host through the console
// runtime, and the last word after the terminal is given back is the printed-output line.
#include "runtime/launch/launch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "project_version.h"
#include "runtime/console.h"
#include "runtime/host/charset.h"
#include "runtime/host/linux_host.h"
#include "runtime/host/menu_tally.h"
#include "runtime/host/terminfo.h"
#include "runtime/printer.h"
#include "runtime/term/keydecoder.h"
#include "runtime/text.h"

namespace rt::launch {

int runOnConsole(const ProgramInfo& program, int argc, char** argv, std::function<void()> entry) {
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
    // Settings are checked before anything is taken over, so a bad one leaves the terminal
    // untouched.
    if (const char* timeout = std::getenv("LPT1_TIMEOUT");
        timeout != nullptr && *timeout != '\0' && !parsePrinterTimeout(timeout)) {
        std::fprintf(
            stderr, "%s: LPT1_TIMEOUT must be a whole number of seconds from 1 to %d, not \"%s\"\n",
            name.c_str(), MaxPrinterTimeout, timeout);
        return ExitBadArguments;
    }
    // Settings are refused as LPT1_TIMEOUT is: one line, status 2, an empty value the default.
    if (const char* delay = std::getenv("ESCDELAY"); !KeyDecoder::escDelayValid(delay)) {
        std::fprintf(stderr,
                     "%s: ESCDELAY must be a whole number of milliseconds from 0 to %d, not "
                     "\"%s\"\n",
                     name.c_str(), KeyDecoder::MaxEscDelayMs, delay);
        return ExitBadArguments;
    }
    // The simulation of the menu would refuse it over the menu's screen: refused before that.
    if (const char* threads = std::getenv("DRAWRUN_THREADS");
        program.menu && threads != nullptr && *threads != '\0' &&
        !parseCount(threads, std::numeric_limits<int>::max())) {
        std::fprintf(stderr,
                     "%s: DRAWRUN_THREADS must be a whole number of threads from 1 up, not "
                     "\"%s\"\n",
                     name.c_str(), threads);
        return ExitBadArguments;
    }
    if (const char* reserve = std::getenv("LPT1_RESERVE");
        reserve != nullptr && *reserve != '\0' && !parsePrinterReserve(reserve)) {
        std::fprintf(stderr,
                     "%s: LPT1_RESERVE must be a size in bytes, with K, M or G after it if wanted, "
                     "or 0 for none, not \"%s\"\n",
                     name.c_str(), reserve);
        return ExitBadArguments;
    }
    ToneOutput tones = ToneOutput::Speaker;
    if (program.tone) {
        const char* sound = std::getenv(SoundVariable);
        const bool remote =
            std::getenv("SSH_TTY") != nullptr || std::getenv("SSH_CONNECTION") != nullptr;
        const std::optional<ToneOutput> output = toneOutputFor(sound, remote);
        if (!output) {
            std::fprintf(stderr, "%s: %s must be speaker, bell or off, not \"%s\"\n", name.c_str(),
                         SoundVariable, sound);
            return ExitBadArguments;
        }
        tones = *output;
    }
    if (program.prepare) {
        const std::string problem = program.prepare(line);
        if (!problem.empty()) {
            std::fputs(failureText(program, problem).c_str(), stderr);
            return ExitBadArguments;
        }
    }

    host::TerminalDescription term;
    const bool onTerminal = isatty(1) == 1;
    if (onTerminal) {
        term = host::describeTerminal(std::getenv("TERM"), name);
        if (!term.usable) {
            std::fprintf(stderr, "%s\n", term.problem.c_str());
            return ExitTerminalUnusable;
        }
    }
    const char* menuValue = std::getenv(UnderMenuVariable);
    const bool underMenu = !program.menu && menuValue != nullptr;
    const std::string menuTally = underMenu ? std::string(menuValue) : std::string();
    if (program.menu) setenv(UnderMenuVariable, host::openMenuTally().c_str(), 1);

    std::unique_ptr<host::LinuxPlatform> host;
    try {
        host = host::makeLinuxHost(
            host::settingsFromEnvironment(name, term, tones, host::localeCodeset()));
    } catch (const std::bad_alloc&) {
        // Nothing is taken over yet: the start-up report alone.
        std::fputs("\r\nOut of memory\r\n", stdout);
        return 0;
    }
    const int status = runProgram(*host, program.moduleName, entry);

    const PrintedPart own{std::string(program.pageNoun), host->printed()};
    if (underMenu) {
        // numpick's line counts it.
        if (!own.figures.destination.empty()) host::addToMenuTally(menuTally, printedRecord(own));
    } else if (onTerminal) {
        std::vector<PrintedPart> parts{own};
        if (program.menu) {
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
        const std::string text = printedLine(parts);
        // The shell's prompt lands on the row below, cleared in the terminal's own colours.
        if (!text.empty()) std::printf("%s\n\x1b[K", text.c_str());
    }
    return status;
}

}  // namespace rt::launch
