// What a simulated sensor's attribute event says, and the event built from
// it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework_sim.h"
#include "sns_std_sensor.pb.h"

class sns_client_request_msg;

namespace framework_sim {

// The values of one sensor's attributes, in the sensor's own units. Those
// of a physical sensor (rates to selected range) are written only when
// `physical`.
struct attribute_spec {
  const char* name = "";
  const char* type = "";
  const char* api = "";
  sns_std_sensor_stream_type stream_type = SNS_STD_SENSOR_STREAM_TYPE_STREAMING;
  bool physical = true;
  std::vector<float> rates_hz;  // ascending: a stream runs at the lowest at or above its
                                // request; empty: no rates attribute
  std::vector<std::pair<float, float>> ranges;  // (min, max)
  std::vector<float> resolutions;               // one per range
  size_t selected = 0;                          // the range in use, and its resolution
  int64_t fifo_size = 0;
  std::vector<int64_t> active_current_ua;  // one per operating mode
  int64_t sleep_current_ua = 0;
  std::vector<const char*> op_modes;
  size_t mode = 0;  // the operating mode a stream runs in, and its current
};

// The serialized sns_std_attr_event (128) answering an attribute request.
std::string attribute_event(const attribute_spec& spec);

// The serialized sns_std_sensor_physical_config_event (768) of a stream at
// `rate_hz`: the rate, and the selected range and resolution, the operating
// mode and its current, and the stream settings of the attributes.
std::string physical_config_event(const attribute_spec& spec, float rate_hz);

// Answers the attribute request `req` to `sensor` from `client_id`: the
// attribute event, or SNS_STD_ERROR_INVALID_VALUE for a payload that is no
// sns_std_attr_req.
void answer_attributes(uint64_t client_id, const suid& sensor, const attribute_spec& spec,
                       const sns_client_request_msg& req);

}  // namespace framework_sim
