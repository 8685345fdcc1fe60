// drawrun's entry: the simulation on the Linux console, on the threads the front door chose.
#include "drawrun/options_table.h"
#include "drawrun/simulation.h"
#include "runtime/launch/launch.h"

int main(int argc, char** argv) {
    return rt::launch::runOnConsole(
        simulation::DrawrunProgram, argc, argv, [](const rt::launch::Settings& s) {
            simulation::simulationMain(simulation::drawThreads(s), 0,
                                       {s.own[simulation::DrawsValue],
                                        static_cast<int32_t>(s.own[simulation::SeedValue])});
        });
}
