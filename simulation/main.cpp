// drawrun's entry: the simulation on the Linux console.
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "runtime/console.h"
#include "runtime/host/linux_host.h"
#include "simulation/simulation.h"
#include "simulation/threads.h"

namespace {

int availableCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::string_view a : args) {
        if (a == "--help") {
            std::fputs(simulation::UsageText, stdout);
            return 0;
        }
    }
    const char* env = std::getenv("DRAWRUN_THREADS");
    simulation::ThreadChoice choice = simulation::chooseThreads(
        args, env ? std::optional<std::string_view>(env) : std::nullopt, availableCpus());
    if (!choice.error.empty()) {
        std::fprintf(stderr, "%s\n", choice.error.c_str());
        return 2;
    }
    simulation::useThreads(choice.threads);
    return rt::host::runOnLinux("DRAWRUN", argc, argv, simulation::simulationMain);
}
