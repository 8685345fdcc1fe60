// drawrun's entry: the simulation on the Linux console.
#include "runtime/launch/launch.h"
#include "simulation/simulation.h"

int main(int argc, char** argv) {
    return rt::launch::runOnConsole("DRAWRUN", argc, argv, simulation::simulationMain);
}
