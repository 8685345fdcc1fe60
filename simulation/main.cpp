// drawrun's entry: the simulation on the Linux console.
#include <sched.h>

#include <cstdlib>
#include <thread>

#include "runtime/launch/launch.h"
#include "simulation/simulation.h"
#include "simulation/threads.h"

namespace {

// Counts the CPUs this process may run on, which an affinity mask can make fewer than the machine
// has. The fallback can return 0 when the number is unknown.
int availableCpus() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return static_cast<int>(std::thread::hardware_concurrency());
}

// An empty result means the settings were taken. A refused thread choice returns its message
// before anything is applied, so threads, draws and seed are all left as they were.
std::string takeSettings(const rt::launch::CommandLine& line) {
    const char* env = std::getenv("DRAWRUN_THREADS");
    simulation::ThreadChoice choice = simulation::chooseThreads(
        line.threads, env ? std::optional<std::string_view>(env) : std::nullopt, availableCpus());
    if (!choice.error.empty()) return choice.error;
    simulation::useThreads(choice.threads);
    simulation::useRun(line.draws, line.seed);
    return {};
}

}  // namespace

// takeSettings and simulationMain are only handed over here; calling them is left to runOnConsole.
int main(int argc, char** argv) {
    const rt::launch::ProgramInfo program{
        .name = "drawrun",
        .moduleName = "DRAWRUN",
        .summary =
            "Simulated Mirva*Zentola draws against two computer picks, with a printed "
            "log\nof the winners.",
        .keys = "  Esc       ends the draws: the summary is printed and the program ends\n",
        .threadsOption = true,
        .pageNoun = "simulation log",
        .runOptions = true,
        .prepare = takeSettings,
    };
    return rt::launch::runOnConsole(program, argc, argv, simulation::simulationMain);
}
