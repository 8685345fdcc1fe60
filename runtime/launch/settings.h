// Every setting a program starts with, read once here from the command line and the
// environment and checked, before anything is taken over. Below the front door nothing reads
// a setting: the host gets its part at construction, the program's entry its own
// (scripts/check-settings keeps it so).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/core/printer.h"
#include "runtime/core/tone.h"
#include "runtime/launch/options.h"
#include "runtime/term/keydecoder.h"

namespace rt::launch {

struct Settings {
    std::optional<std::string> term;                 // TERM, for the terminal's description
    std::optional<std::string> colorTerm;            // COLORTERM
    int escDelayMs = KeyDecoder::DefaultEscDelayMs;  // ESCDELAY
    PrinterSettings printer;                         // LPT1, LPT1_TIMEOUT, LPT1_RESERVE
    ToneOutput tones = ToneOutput::Speaker;          // numpick: NUMPICK_SOUND, or ssh's bell
    int threads = 1;         // drawrun: --threads, DRAWRUN_THREADS, the CPUs
    int64_t draws = 0;       // drawrun: --draws (0: until Esc)
    int32_t seed = -1;       // drawrun: --seed (-1: the clock)
    bool underMenu = false;  // drawrun started from numpick's menu (NUMPICK_MENU)
    std::string menuTally;   // then: where it adds what it printed (NUMPICK_MENU's value)
};

// Looks up an environment variable; nullopt when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct SettingsRead {
    Settings settings;
    // Empty when every setting is good; else what standard error is told (status 2).
    std::string refusal;
};

// cpus: the CPUs the process may run on. A variable set to an empty value is taken as unset.
SettingsRead readSettings(const ProgramInfo& program, const CommandLine& line,
                          const EnvironmentLookup& environment, int cpus);

}  // namespace rt::launch
