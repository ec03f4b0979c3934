// The model behind every simulated physical sensor: its answers and its
// streams, one per client and sensor (behaviour in framework_sim.h).
#pragma once

#include <cstdint>

#include "sensors.h"

class sns_client_request_msg;

namespace framework_sim {

// One request addressed to `sensor`, from `client_id`; `jumbo`: the client
// accepts jumbo report indications.
void sensor_request(const sensor_description& sensor, uint64_t client_id, bool jumbo,
                    const sns_client_request_msg& req);

// Stops every stream of every sensor. After it returns no further batch of
// them is sent.
void stop_streams();

}  // namespace framework_sim
