#include "vum_connection.h"

#include <utility>

#include "vum_hix_connection.h"
#include "vum_log.h"

vum_connection::vum_connection(std::function<void(const uint8_t*, size_t)> event_cb)
    : _hix_conn(std::make_unique<vum_hix_connection>(std::move(event_cb))) {
  VUM_LOGV("vum connected");
}

vum_connection::vum_connection(std::function<void(const uint8_t*, size_t, uint64_t)> event_cb)
    : _hix_conn(std::make_unique<vum_hix_connection>(std::move(event_cb))) {
  VUM_LOGV("vum connected");
}

vum_connection::~vum_connection() {
  VUM_LOGV("vum disconnected");
  // Destroyed with _hix_conn still pointing at it: until the transport's
  // destructor has stopped them, its callbacks may use this facade (an error
  // callback re-sends).
  delete _hix_conn.get();
  (void)_hix_conn.release();
}

void vum_connection::send_request(const std::string& pb_req_msg_encoded) {
  if (!_hix_conn) {
    VUM_LOGE("_hix_conn is NULL");
    return;
  }
  _hix_conn->send_request(pb_req_msg_encoded);
}

void vum_connection::register_error_cb(std::function<void(vum_error_type)> cb) {
  _hix_conn->set_error_cb(std::move(cb));
}

void vum_connection::register_resp_cb(std::function<void(uint32_t)> cb) {
  _hix_conn->set_resp_cb(std::move(cb));
}

void vum_connection::set_unsuspendable_channel() {
  _hix_conn->task_worker.make_unsuspendable("sensor_vum_worker");
}
