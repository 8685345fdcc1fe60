// drawrun's entry: the simulation on the Linux console.
#include "runtime/console.h"
#include "runtime/host/linux_host.h"
#include "simulation/simulation.h"

int main(int argc, char** argv) {
    return rt::host::runOnLinux("DRAWRUN", argc, argv, simulation::simulationMain);
}
