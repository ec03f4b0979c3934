#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sensor_uid.h"
#include "vum_connection.h"
#include "vum_export.h"

// Finds the sensors that provide a data type, through the framework's lookup
// sensor, on a connection of its own. Every lookup answer, including later
// updates, reaches the callback as the data type and its sensor identities.
class VUM_EXPORT suid_lookup {
 public:
  using suid_event_function =
      std::function<void(const std::string& datatype, const std::vector<sensor_uid>& suids)>;

  // Blocks until connected; throws as vum_connection does, and
  // std::invalid_argument for an empty callback.
  explicit suid_lookup(suid_event_function cb);

  // Sends one lookup request for `datatype`, registered for updates: the
  // answer and every later change of the data type's list reach the
  // callback. With `default_only` the framework lists only the data type's
  // default sensor (at most one identifier); without it, every sensor that
  // provides the data type. Throws as send_request does; on a broken
  // connection the request is logged and lost, as there.
  void request_suid(std::string datatype, bool default_only);

 private:
  std::function<void(const uint8_t*, size_t)> get_vum_event_cb();
  void handle_vum_event(const uint8_t* data, size_t size);

  // Declared before conn_: events may arrive before the constructor returns.
  suid_event_function cb_;
  vum_connection conn_;
};
