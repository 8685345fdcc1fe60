/*
 * Starts from a CPU-based count, which a positive option, or else a readable environment value,
 * replaces.
 */
#include "simulation/threads.h"

#include "runtime/core/text.h"

namespace simulation {

std::optional<int> parseThreadCount(std::string_view text) {
    return rt::parseCount(text, MaxThreads);
}

ThreadChoice chooseThreads(int option, std::optional<std::string_view> environment, int cpus) {
    ThreadChoice choice;
    choice.threads = cpus < 1 ? 1 : cpus > MaxThreads ? MaxThreads : cpus;
    // The command line wins; the environment is not looked at then.
    if (option > 0) {
        // Too large a count is lowered without an error: 300 gives 256.
        choice.threads = option > MaxThreads ? MaxThreads : option;
        return choice;
    }
    if (!environment) return choice;
    if (std::optional<int> n = parseThreadCount(*environment)) {
        choice.threads = *n;
    } else {
        // The CPU-based count stays in choice.threads, so it is at least 1 even beside an error.
        choice.error = "DRAWRUN_THREADS must be a whole number of threads from 1 up, not \"" +
                       std::string(*environment) + "\"";
    }
    return choice;
}

}  // namespace simulation
