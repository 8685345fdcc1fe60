// How many threads drawrun draws on: `--threads N` (or `--threads=N`) on the command line, else
// DRAWRUN_THREADS in the environment (numpick reaches drawrun through the command interpreter,
// where only the environment passes), else the CPUs the process may run on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simulation {

constexpr int MaxThreads = 256;

// A whole number from 1 up, decimal digits only; above MaxThreads it is MaxThreads.
std::optional<int> parseThreadCount(std::string_view text);

struct ThreadChoice {
    int threads = 1;
    // Empty when the choice is good; else the message for standard error.
    std::string error;
};

// args: the command line without the program name; environment: DRAWRUN_THREADS when set;
// cpus: the CPUs the process may run on (at least 1).
ThreadChoice chooseThreads(const std::vector<std::string_view>& args,
                           std::optional<std::string_view> environment, int cpus);

// The text of --help.
extern const char* const UsageText;

}  // namespace simulation
