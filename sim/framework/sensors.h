// The simulated physical sensors: what each is (its attributes) and what
// its events hold. The model that runs them is in sensor.h.
#pragma once

#include <cstdint>
#include <vector>

#include "framework_sim.h"
#include "sensor_attributes.h"
#include "sns_client.pb.h"

namespace framework_sim {

struct sensor_description {
  const char* data_type;  // the lookup lists the sensor for it
  suid id;
  attribute_spec attributes;
  // On-change sensors only: the state changes at every multiple of this on
  // the boot clock.
  uint64_t change_period_ns;
  // The n-th event of a stream, at boot time `ts` (ns).
  sns_client_event_msg_sns_client_event (*event)(uint64_t ts, uint64_t n);

  bool on_change() const { return attributes.stream_type == SNS_STD_SENSOR_STREAM_TYPE_ON_CHANGE; }
};

// Every simulated physical sensor, in the order of the lookup table.
const std::vector<sensor_description>& sensors();

// The sensor with identifier `id`; null when none is simulated.
const sensor_description* find_sensor(const suid& id);

}  // namespace framework_sim
