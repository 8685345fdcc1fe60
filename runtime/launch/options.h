// The front door's texts and choices that need no system: the command line read into what to
// do, the usage text, and the closing line that says where the printed pages went.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/printer.h"
#include "runtime/core/tone.h"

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

// What a page the program prints is called in the closing line: "report", "simulation log".
std::string_view pageNoun(Program program);

// Threads beyond this count gain nothing and only cost memory.
inline constexpr int MaxThreads = 256;
// The default is one thread per CPU up to this many: past it the program's own thread, which
// takes every draw the workers make and prints every winner line, is the limit, and more
// workers only wait (and cost memory).
inline constexpr int DefaultMaxThreads = 16;

struct CommandLine {
    enum Action { Run, Help, Version, Fail };
    Action action = Run;
    // Fail: the one-line message for standard error, without the program name.
    std::string error;
    // --threads N: N; 0 when not given.
    int threads = 0;
    // --draws N: the run ends after N draws as Esc ends it; 0 when not given.
    int64_t draws = 0;
    // --seed S: the generator's starting state instead of the clock's seed; -1 when not given.
    int32_t seed = -1;
};

inline constexpr int64_t MaxDraws = INT64_MAX - 1;
inline constexpr int32_t MaxSeed = (1 << 24) - 1;

// Reads argv[1..]. Options are -h/--help, --version and, where the program takes them,
// --threads N with N a whole number from 1, --draws N (1 to MaxDraws) and --seed S (0 to
// MaxSeed), each also as --option=value; anything else fails.
CommandLine parseCommandLine(const ProgramInfo& program, const std::vector<std::string_view>& args);

// The text of --help.
std::string usageText(const ProgramInfo& program);
// The two lines for a command line that fails: the error and where to look for help.
std::string failureText(const ProgramInfo& program, std::string_view error);

// Where the tone goes for a NUMPICK_SOUND value (null: unset): speaker, bell or off; unset or
// empty: the bell when the session is remote (over ssh), where a sound device would sound on
// the far machine, else the speaker. nullopt for any other value.
inline constexpr char SoundVariable[] = "NUMPICK_SOUND";
std::optional<ToneOutput> toneOutputFor(const char* setting, bool remoteSession);

// Exit statuses before the program starts; once it runs, it always ends with 0.
inline constexpr int ExitTerminalUnusable = 1;
inline constexpr int ExitBadArguments = 2;

// One program's part of what a run printed: its figures and what it calls a page ("report",
// "simulation log"). numpick's closing line adds the parts of the programs its menu started.
struct PrintedPart {
    std::string noun;
    PrintedFigures figures;
};

// The line written after the terminal is given back, or empty when nothing was printed:
// "Printer output: lpt1.prn (+41.7 MB this run: 1 report, 1 simulation log)" or
// "Printer output sent to |lp -d office (2 jobs, 1 job failed)"; a run the free-space reserve
// stopped says so. Parts with another destination get a line of their own.
std::string printedLine(const std::vector<PrintedPart>& parts);
using rt::sizeText;

// A part as one line handed from a program run under the menu to numpick, and read back;
// nullopt for a line that is not one.
std::string printedRecord(const PrintedPart& part);
std::optional<PrintedPart> parsePrintedRecord(std::string_view line);

// The environment entry that tells drawrun it runs under numpick's menu, where numpick's
// screen is painted over whatever drawrun leaves and the printed line would only flash by.
// Its value is the descriptor of numpick's record of what its programs printed.
inline constexpr char UnderMenuVariable[] = "NUMPICK_MENU";

}  // namespace rt::launch
