// A connection to the sensor framework: requests go out through send_request,
// every batch of events comes back through the event callback. Construction
// blocks until the sensor client service is found and a client is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vum_error_type.h"
#include "vum_export.h"

class vum_hix_connection;

class VUM_EXPORT vum_connection {
 public:
  // `event_cb` receives one serialized sns_client_event_msg per call, valid
  // during the call only; the timestamped form also the boot-time clock (ns)
  // at which it arrived. Both throw what the transport's set-up throws
  // (std::invalid_argument for an empty callback).
  vum_connection(std::function<void(const uint8_t*, size_t)> event_cb);
  vum_connection(std::function<void(const uint8_t*, size_t, uint64_t)> event_cb);
  // Releases the client and stops the worker; no callback runs afterwards.
  // It may run in one of the connection's own event or error callbacks
  // (a caller that rebuilds its connection on an error): that callback then
  // returns normally, and is destroyed once it has.
  ~vum_connection();

  vum_connection(const vum_connection&) = delete;
  vum_connection& operator=(const vum_connection&) = delete;

  // Sends one serialized sns_client_request_msg of at most 1000 bytes and
  // waits (at most 2 s) for the service's response, whose result goes to the
  // response callback. Throws std::runtime_error for a longer request, and
  // hix_error (the HIX code, the client id and the result) when the send
  // fails or times out; after more than 10000 failed sends in a row that
  // send first restarts the sensor processor where the property
  // persist.vendor.sensors.hal_trigger_ssr allows it, and its hix_error
  // says so. What the response callback throws passes through. A send on a
  // broken connection (from the break until recovery re-establishes it) is
  // not made: it is logged ("hix connection failed, cannot send data"), not
  // thrown, and the request is lost; the error callback is where to re-send.
  void send_request(const std::string& pb_req_msg_encoded);
  // Called on the worker thread with 0 after a broken connection has been
  // re-established. May be replaced at any time, also from a callback; a
  // call under way finishes with the callback it began with.
  void register_error_cb(std::function<void(vum_error_type)> cb);
  // Called on the sending thread with the result of each response that has
  // one. May be replaced as the error callback.
  void register_resp_cb(std::function<void(uint32_t)> cb);
  // Makes every later queued task hold the wake lock "sensor_vum_worker"
  // until it has run; call right after construction.
  void set_unsuspendable_channel();

 private:
  std::unique_ptr<vum_hix_connection> _hix_conn;
};
