// drawrun as the front door knows it: its texts and its table of settings, beside the
// runtime's common ones. The master copy: the command line, --help and the checks read it.
#pragma once

#include <cstdint>

#include "runtime/launch/setting.h"

namespace simulation {

extern const rt::launch::ProgramInfo DrawrunProgram;

// drawrun's own values in the settings its entry is handed.
enum OwnValue {
    ThreadsValue,  // --threads, DRAWRUN_THREADS; 0: not given
    DrawsValue,    // --draws: the run ends after so many draws as Esc ends it; 0: until Esc
    SeedValue,     // --seed: the generator's starting state; -1: the clock's seed
};

inline constexpr int64_t MaxDraws = INT64_MAX - 1;
inline constexpr int32_t MaxSeed = (1 << 24) - 1;

// The threads to draw on: --threads over DRAWRUN_THREADS (numpick reaches drawrun through the
// command interpreter, where only the environment passes) over the CPUs the process may run
// on, up to lottery::DefaultMaxThreads.
int drawThreads(const rt::launch::Settings& settings);

}  // namespace simulation
