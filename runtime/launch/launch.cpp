// The front door. One rule: the command line and the terminal are looked at here, once,
// before anything is taken over; the program then runs on the chosen host through the console
// runtime, and the last word after the terminal is given back is the printed-output line.
#include "runtime/launch/launch.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "project_version.h"
#include "runtime/console.h"
#include "runtime/core/printer.h"
#include "runtime/host/linux_host.h"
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

}  // namespace

int runOnConsole(const ProgramInfo& program, int argc, char** argv,
                 std::function<void(const Settings&)> entry) {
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

    host::HostSettings hostSettings;
    hostSettings.programName = name;
    hostSettings.escDelayMs = settings.escDelayMs;
    hostSettings.printer = settings.printer;
    int colours = 0;
    const bool onTerminal = isatty(1) == 1;
    if (onTerminal) {
        host::TerminalDescription term =
            host::describeTerminal(settings.term ? settings.term->c_str() : nullptr, name);
        if (!term.usable) {
            std::fprintf(stderr, "%s\n", term.problem.c_str());
            return ExitTerminalUnusable;
        }
        colours = term.colours;
    }
    hostSettings.colorDepth = Renderer::colorDepthFor(
        settings.colorTerm ? settings.colorTerm->c_str() : nullptr, colours);
    // What numpick starts knows it runs under the menu.
    if (program.program == Program::Numpick) setenv(UnderMenuVariable, "1", 1);

    std::unique_ptr<host::LinuxPlatform> host;
    try {
        host = host::makeLinuxHost(hostSettings);
    } catch (const std::bad_alloc&) {
        // Nothing is taken over yet: the start-up report alone.
        std::fputs("\r\nOut of memory\r\n", stdout);
        return 0;
    }
    const int status = runProgram(*host, program.moduleName, [&] { entry(settings); });

    if (onTerminal && !settings.underMenu) {
        const host::PrintedFigures f = host->printed();
        const std::string text = printedLine({f.bytes, f.reports, f.destination});
        if (!text.empty()) std::printf("%s\n", text.c_str());
    }
    return status;
}

}  // namespace rt::launch
