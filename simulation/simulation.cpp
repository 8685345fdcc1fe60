#include "simulation/simulation.h"

namespace simulation {

void simulationMain() {}

}  // namespace simulation
