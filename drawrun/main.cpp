// drawrun's entry: the simulation on the Linux console, on the threads the front door chose.
#include "drawrun/simulation.h"
#include "runtime/launch/launch.h"

int main(int argc, char** argv) {
    const rt::launch::ProgramInfo program{
        .name = "drawrun",
        .moduleName = "DRAWRUN",
        .summary =
            "Simulated Mirva*Zentola draws against two computer picks, with a printed "
            "log\nof the winners.",
        .keys = "  Esc       ends the draws: the summary is printed and the program ends\n",
        .program = rt::launch::Program::Drawrun,
    };
    return rt::launch::runOnConsole(program, argc, argv, [](const rt::launch::Settings& s) {
        simulation::simulationMain(s.threads, 0, {s.draws, s.seed});
    });
}
