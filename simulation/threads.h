// How many threads drawrun draws on: `--threads N` on the command line (read by the front
// door), else DRAWRUN_THREADS in the environment (numpick reaches drawrun through the command
// interpreter, where only the environment passes), else the CPUs the process may run on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace simulation {

constexpr int MaxThreads = 256;

// A whole number from 1 up, decimal digits only; above MaxThreads it is MaxThreads.
std::optional<int> parseThreadCount(std::string_view text);

struct ThreadChoice {
    int threads = 1;
    // Empty when the choice is good; else the message for standard error.
    std::string error;
};

// option: the count given with --threads, 0 when none; environment: DRAWRUN_THREADS when set;
// cpus: the CPUs the process may run on.
ThreadChoice chooseThreads(int option, std::optional<std::string_view> environment, int cpus);

}  // namespace simulation
