// How many threads the draws may take, for drawrun's --threads and DRAWRUN_THREADS and for
// numpick, which checks the variable it passes on to the simulation of its menu.
#pragma once

#include "runtime/core/setting_table.h"

namespace lottery {

// Threads beyond this count gain nothing and only cost memory.
inline constexpr int MaxThreads = 256;
// The default is one thread per CPU up to this many: past it the program's own thread, which
// takes every draw the workers make and prints every winner line, is the limit, and more
// workers only wait (and cost memory).
inline constexpr int DefaultMaxThreads = 16;

// DRAWRUN_THREADS as both programs' tables declare it: drawrun draws on it, and numpick, which
// hands it on to the drawrun of its menu, refuses a bad one before its screen is up rather
// than let drawrun refuse it over the menu. Each table adds its own help and manual words.
inline constexpr rt::Setting ThreadsVariable{
    .variable = "DRAWRUN_THREADS",
    .type = rt::ValueType::Count,
    .min = 1,
    .max = MaxThreads,
    .cap = DefaultMaxThreads,
    .expects = "a whole number of threads from {min} up",
};

}  // namespace lottery
