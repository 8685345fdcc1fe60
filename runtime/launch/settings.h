// Every setting a program starts with, read once here from the command line and the
// environment and checked, before anything is taken over. Below the front door nothing reads
// a setting: the host gets its part at construction, the program's entry its own
// (scripts/check-settings keeps it so).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/printer.h"
#include "runtime/launch/options.h"
#include "runtime/term/keydecoder.h"

namespace rt::launch {

struct Settings {
    std::optional<std::string> term;                 // TERM, for the terminal's description
    std::optional<std::string> colorTerm;            // COLORTERM
    int escDelayMs = KeyDecoder::DefaultEscDelayMs;  // ESCDELAY
    PrinterSettings printer;                         // LPT1, LPT1_TIMEOUT
    int threads = 1;         // drawrun: --threads, DRAWRUN_THREADS, the CPUs
    bool underMenu = false;  // drawrun started from numpick's menu (NUMPICK_MENU)
};

// Looks up an environment variable; nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct SettingsRead {
    Settings settings;
    // Empty when every setting is good; else what standard error is told (status 2).
    std::string refusal;
};

// cpus: the CPUs the process may run on.
SettingsRead readSettings(const ProgramInfo& program, const CommandLine& line,
                          const EnvironmentLookup& environment, int cpus);

}  // namespace rt::launch
