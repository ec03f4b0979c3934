// Requests of the transport: one serialized request per HIX request 0x20.

#include <atomic>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "hix_error.h"
#include "sns_client_api_v01.h"
#include "ssr_after_failures.h"
#include "vum_hix_connection.h"
#include "vum_log.h"

namespace {

constexpr unsigned int kSendTimeoutMs = 2000;
// More consecutive failed sends than this restart the sensor processor.
constexpr int32_t kSsrThreshold = 10000;

// Consecutive failed sends of every connection of the process.
std::atomic<int32_t> _hix_err_cnt{0};

std::string send_context(const char* prefix, const SNS_CLIENT_RESP_V01& resp) {
  return prefix + std::to_string(resp.client_id) + ", result=" + std::to_string(resp.result);
}

// A response callback running on this thread.
struct response_frame {
  vum_hix_connection* conn;
  bool destroyed;  // the connection was destroyed inside the callback
  response_frame* outer;
};
// The innermost response callback running on this thread; null for none.
thread_local response_frame* responding = nullptr;

}  // namespace

// Counted in calls_ from before the send ends until the callback has
// returned (or thrown), so that a destructor on another thread waits for it.
// Touches nothing of the connection at its end once the connection was
// destroyed inside the callback.
class vum_hix_connection::response_call {
 public:
  // Connection mutex held.
  explicit response_call(vum_hix_connection* conn) : frame_{conn, false, responding} {
    conn->calls_.response_began();
    responding = &frame_;
  }
  // Connection mutex not held.
  ~response_call() {
    responding = frame_.outer;
    if (frame_.destroyed) {
      return;
    }
    std::lock_guard<std::mutex> lock(frame_.conn->connection_mutex);
    frame_.conn->calls_.response_ended();
  }
  response_call(const response_call&) = delete;
  response_call& operator=(const response_call&) = delete;

 private:
  response_frame frame_;
};

void vum_hix_connection::wait_for_responses() {
  int own = 0;
  for (response_frame* f = responding; f != nullptr; f = f->outer) {
    if (f->conn == this) {
      f->destroyed = true;
      ++own;
    }
  }
  std::unique_lock<std::mutex> lock(connection_mutex);
  calls_.wait_for_responses(lock, own);
}

void vum_hix_connection::send_request(const std::string& pb_req_msg_encoded) {
  if (connection_failed.load(std::memory_order_acquire)) {
    VUM_LOGE("hix connection failed, cannot send data");
    return;
  }
  if (pb_req_msg_encoded.size() > SNS_CLIENT_REQ_PAYLOAD_MAX_V01) {
    throw std::runtime_error("error: payload size too large");
  }

  SNS_CLIENT_REQ_V01 req;
  std::memset(&req, 0, sizeof req);
  req.payload_len = static_cast<uint32_t>(pb_req_msg_encoded.size());
  std::memcpy(req.payload, pb_req_msg_encoded.data(), pb_req_msg_encoded.size());
  req.use_jumbo_report_valid = 1;
  req.use_jumbo_report = 1;
  SNS_CLIENT_RESP_V01 resp;
  std::memset(&resp, 0, sizeof resp);

  // The handle is copied and counted under the mutex, so hix_disconnect
  // does not release it while this send uses it.
  hix_client_struct* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(connection_mutex);
    handle = hix_handle;
    if (handle != nullptr) {
      calls_.send_began();
    }
  }
  if (handle == nullptr) {
    VUM_LOGE("hix connection failed, cannot send data");
    return;
  }
  const int rc = hix_client_send_msg_sync(handle, SNS_CLIENT_MSG_ID_REQ_V01, &req, sizeof req,
                                          &resp, sizeof resp, kSendTimeoutMs);
  shared_callback<void(uint32_t)> resp_call;
  std::optional<response_call> call;
  {
    std::lock_guard<std::mutex> lock(connection_mutex);
    if (resp.result_valid && resp_cb) {
      resp_call = resp_cb;
      call.emplace(this);
    }
    calls_.send_ended();
  }

  // The callback may destroy the connection: nothing of it is used after
  // the call.
  if (resp_call) {
    (*resp_call)(resp.result);
    call.reset();
  }
  if (rc == 0) {
    _hix_err_cnt = 0;
    return;
  }
  const int32_t count = ++_hix_err_cnt;
  // The restart sets the count back to 0 itself, before another can begin.
  if (count > kSsrThreshold && trigger_ssr_after_failures(_hix_err_cnt, kSsrThreshold) == 0) {
    VUM_LOGD("triggred ssr _hix_err_cnt %d", count);
    throw hix_error(
        rc, send_context("ssr triggered after hix_client_send_msg_sync (client_id=)", resp));
  }
  throw hix_error(rc, send_context("hix_client_send_msg_sync() failed, (client_id=)", resp));
}
