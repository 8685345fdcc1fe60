// drawrun: the simulation run and its printed log.
#pragma once

namespace simulation {

void simulationMain();

}  // namespace simulation
