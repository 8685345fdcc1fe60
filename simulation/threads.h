// How many threads drawrun draws on: `--threads N` on the command line (read by the front
// door), else DRAWRUN_THREADS in the environment (numpick reaches drawrun through the command
// interpreter, where only the environment passes), else the CPUs the process may run on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace simulation {

constexpr int MaxThreads = 256;
// The default is one thread per CPU up to this many: past it the program's own thread, which
// takes every draw the workers make and prints every winner line, is the limit, and more
// workers only wait (and cost memory).
constexpr int DefaultMaxThreads = 16;

// A whole number from 1 up, decimal digits only; above MaxThreads it is MaxThreads.
std::optional<int> parseThreadCount(std::string_view text);

struct ThreadChoice {
    int threads = 1;
    // Empty when the choice is good; else the message for standard error.
    std::string error;
};

// option: the count given with --threads, 0 when none; environment: DRAWRUN_THREADS when set;
// cpus: the CPUs the process may run on (the default, up to DefaultMaxThreads).
ThreadChoice chooseThreads(int option, std::optional<std::string_view> environment, int cpus);

}  // namespace simulation
