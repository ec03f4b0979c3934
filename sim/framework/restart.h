// Restarts of the simulated sensor processor (controls in framework_sim.h).
#pragma once

namespace framework_sim {

// Stops watching the restart files and counts restarts from 0 again.
void reset_restarts();

}  // namespace framework_sim
