// One connection to one sensor, as the example uses it: requests out, the
// events of its stream decoded into samples, and the last configuration sent
// again once the connection is back after a restart.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sensor_uid.h"
#include "sns_std.pb.h"
#include "vum_connection.h"

// A data event: the values of an sns_std_sensor_event, or the reading of an
// sns_proximity_event.
struct sample {
  uint64_t ts = 0;
  std::vector<float> values;
  bool proximity = false;
  bool near = false;
  uint32_t raw_adc = 0;
  int status = 0;
};

// What the sensor's connection received: samples, and between them marks of
// a restored connection and the rate in use of a physical configuration
// event (0 when the event gives none).
struct stream_item {
  enum { kSample, kRestored, kConfigured } kind = kSample;
  sample s;
  double rate_hz = 0;
};

// The event callback runs on the HIX callback thread (real-time) or on the
// worker thread (queued); the error callback on the worker thread. Both only
// queue what they got; the main thread takes it.
class sensor_client {
 public:
  explicit sensor_client(const sensor_uid& id);

  // Sends a request of `msg_id` with `payload`; a configuration is kept to
  // be sent again after a restart.
  void send(uint32_t msg_id, const std::string& payload, uint32_t batch_period_us = 0);

  // The attribute event, or the error an answer carried; false after
  // `timeout` without either.
  bool wait_attributes(std::chrono::milliseconds timeout, sns_std_attr_event* attrs);

  std::optional<sns_std_error> error();

  // The next item, or nothing after `timeout` or once an error event came.
  std::optional<stream_item> next(std::chrono::milliseconds timeout);

  // A send that failed in the error callback.
  std::string resend_failure();

 private:
  std::string request(uint32_t msg_id, const std::string& payload, uint32_t batch_period_us);
  void on_batch(const uint8_t* data, size_t size);
  void on_restored();

  const sensor_uid id_;
  std::mutex mutex_;  // guards the members below
  std::condition_variable cond_;
  std::string config_;  // the last configuration request sent
  std::optional<sns_std_attr_event> attrs_;
  std::optional<sns_std_error> error_;
  std::deque<stream_item> items_;
  std::string resend_failure_;
  vum_connection conn_;  // last: its callbacks use the members above
};
