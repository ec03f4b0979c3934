// The simulated streaming accelerometer (behaviour in framework_sim.h).
#ifndef FRAMEWORK_SIM_ACCEL_SENSOR_H
#define FRAMEWORK_SIM_ACCEL_SENSOR_H

#include <cstdint>

class sns_client_request_msg;

namespace framework_sim {

// One request addressed to the accelerometer, from `client_id`; `jumbo`:
// the client accepts jumbo report indications.
void accel_sensor_request(uint64_t client_id, bool jumbo, const sns_client_request_msg& req);

// Stops every stream. After it returns no further batch of them is sent.
void stop_accel_streams();

}  // namespace framework_sim

#endif  // FRAMEWORK_SIM_ACCEL_SENSOR_H
