// The front door. One rule: the command line and the terminal are looked at here, once,
// before anything is taken over; the program then runs on the chosen host through the console
// runtime, and the last word after the terminal is given back is the printed-output line.
#include "runtime/launch/launch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "project_version.h"
#include "runtime/console.h"
#include "runtime/host/linux_host.h"
#include "runtime/host/terminfo.h"
#include "runtime/core/printer.h"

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
    if (program.prepare) {
        const std::string problem = program.prepare(line);
        if (!problem.empty()) {
            std::fputs(failureText(program, problem).c_str(), stderr);
            return ExitBadArguments;
        }
    }

    int colours = 0;
    const bool onTerminal = isatty(1) == 1;
    if (onTerminal) {
        host::TerminalDescription term = host::describeTerminal(std::getenv("TERM"), name);
        if (!term.usable) {
            std::fprintf(stderr, "%s\n", term.problem.c_str());
            return ExitTerminalUnusable;
        }
        colours = term.colours;
    }
    if (program.menu) setenv(UnderMenuVariable, "1", 1);
    const bool underMenu = !program.menu && std::getenv(UnderMenuVariable) != nullptr;

    std::unique_ptr<host::LinuxPlatform> host;
    try {
        host = host::makeLinuxHost(host::settingsFromEnvironment(name, colours));
    } catch (const std::bad_alloc&) {
        // Nothing is taken over yet: the start-up report alone.
        std::fputs("\r\nOut of memory\r\n", stdout);
        return 0;
    }
    const int status = runProgram(*host, program.moduleName, entry);

    if (onTerminal && !underMenu) {
        const host::PrintedFigures f = host->printed();
        const std::string text = printedLine({f.bytes, f.reports, f.destination});
        if (!text.empty()) std::printf("%s\n", text.c_str());
    }
    return status;
}

}  // namespace rt::launch
