// The front door's texts and choices that need no system: the command line read into what to
// do, the usage text, and the closing line that says where the printed pages went.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt::launch {

// The programs the front door starts; each has its own settings.
enum class Program {
    Numpick,  // the menu: what it starts runs under it
    Drawrun,  // takes --threads N and DRAWRUN_THREADS
};

// What the front door knows of the program it starts.
struct ProgramInfo {
    std::string_view name;        // as typed: "numpick"
    std::string_view moduleName;  // as in a run-time error report: "NUMPICK"
    std::string_view summary;     // one line: what the program does
    std::string_view keys;        // the keys it takes, one "  key   meaning" line each
    Program program = Program::Numpick;
};

// Threads beyond this count gain nothing and only cost memory.
inline constexpr int MaxThreads = 256;

struct CommandLine {
    enum Action { Run, Help, Version, Fail };
    Action action = Run;
    // Fail: the one-line message for standard error, without the program name.
    std::string error;
    // --threads N: N; 0 when not given.
    int threads = 0;
};

// Reads argv[1..]. Options are -h/--help, --version and, where the program takes it,
// --threads N (or --threads=N) with N a whole number from 1; anything else fails.
CommandLine parseCommandLine(const ProgramInfo& program, const std::vector<std::string_view>& args);

// The text of --help.
std::string usageText(const ProgramInfo& program);
// The two lines for a command line that fails: the error and where to look for help.
std::string failureText(const ProgramInfo& program, std::string_view error);

// Exit statuses before the program starts; once it runs, it always ends with 0.
inline constexpr int ExitTerminalUnusable = 1;
inline constexpr int ExitBadArguments = 2;

// What a run sent to the printer, as the printer sink counts it.
struct PrintedSummary {
    uint64_t bytes = 0;
    unsigned reports = 0;     // page ejects, and a last page not ejected
    std::string destination;  // a path, or "|command"
};

// The line written after the terminal is given back, or empty when nothing was printed:
// "Printer output: lpt1.prn (2 reports, 3.1 KB)" or
// "Printer output sent to |lp -d office (2 jobs)".
std::string printedLine(const PrintedSummary& printed);
// A byte count for people: "512 bytes", "3.1 KB", "2.0 MB" (1024-based).
std::string sizeText(uint64_t bytes);

// The environment entry that tells drawrun it runs under numpick's menu, where numpick's
// screen is painted over whatever drawrun leaves and the printed line would only flash by.
inline constexpr char UnderMenuVariable[] = "NUMPICK_MENU";

}  // namespace rt::launch
