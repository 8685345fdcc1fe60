// The front door's texts and choices that need no system: the command line read into what to
// do, the usage text, and the closing line that says where the printed pages went.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/host/lpt1.h"
#include "runtime/launch/setting.h"

namespace rt::launch {

struct CommandLine {
    enum Action { Run, Help, Version, Fail };
    Action action = Run;
    // Fail: the one-line message for standard error, without the program name.
    std::string error;
    // The program's own values: its options' as given, else their defaults.
    std::array<int64_t, OwnValues> own{};
    // The options given, by name ("--threads").
    std::vector<std::string_view> given;
};

// Reads argv[1..] by the program's table, the GNU way (getopt_long): -h/--help, --version and
// the program's options, each long option also as --option=value or by a prefix that names
// only it, short options bundled; "--" ends the options. The first thing that decides wins;
// anything else fails.
CommandLine parseCommandLine(const ProgramInfo& program, const std::vector<std::string_view>& args);

// The text of --help, from the program's table and the runtime's.
std::string usageText(const ProgramInfo& program);
// The two lines for a command line that fails: the error and where to look for help.
std::string failureText(const ProgramInfo& program, std::string_view error);

// Exit statuses before the program starts; once it runs, it always ends with 0.
inline constexpr int ExitTerminalUnusable = 1;
inline constexpr int ExitBadArguments = 2;

// One program's part of what a run printed: its figures and what it calls a page ("report",
// "simulation log"). A menu's closing line adds the parts of the programs it started.
struct PrintedPart {
    std::string noun;
    host::PrintedFigures figures;
};

// The line written after the terminal is given back, or empty when nothing was printed:
// "Printer output: lpt1.prn (+41.7 MB this run: 1 report, 1 simulation log)" or
// "Printer output sent to |lp -d office (2 jobs, 1 job failed)"; a run the free-space reserve
// stopped says so. Parts with another destination get a line of their own.
std::string printedLine(const std::vector<PrintedPart>& parts);
using host::sizeText;

// A part as one line handed from a program run under a menu to the menu, and read back;
// nullopt for a line that is not one.
std::string printedRecord(const PrintedPart& part);
std::optional<PrintedPart> parsePrintedRecord(std::string_view line);

}  // namespace rt::launch
