// The simulated framework's lookup sensor (controls in framework_sim.h).
#pragma once

#include <cstdint>

class sns_client_request_msg;

namespace framework_sim {

// Back to the default lookup table; forgets lookups and registrations and
// answers again.
void reset_lookup_sensor();

// One request addressed to the lookup sensor, from `client_id`.
void lookup_sensor_request(uint64_t client_id, const sns_client_request_msg& req);

}  // namespace framework_sim
