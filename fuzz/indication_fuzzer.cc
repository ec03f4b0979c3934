// Indications of arbitrary message ids and bodies on two connections of the
// simulated service, one delivering in real time and one through its worker.
// Input: byte 0 picks the connection (bit 0) and the id (bits 1-2: report,
// jumbo report, the next two bytes as the id, or the next four); the rest is
// the body. Only a payload the codec accepts is delivered, equal to the
// codec's own decode of the body; anything else is dropped with its line.

#include <hix/hix_client.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "end_to_end.h"
#include "hix_host.h"
#include "hix_sim.h"
#include "log_sim.h"
#include "properties_sim.h"
#include "sns_client_api_v01.h"
#include "voskel_sim.h"
#include "vum_hix_connection.h"

namespace {

using namespace std::chrono_literals;
using end_to_end::fail;

constexpr auto kWait = 10s;
// Ends every input's deliveries: a payload no input can produce (the
// fuzzer's reports go through push_raw only).
const std::string kSentinel("\xff\x00sentinel", 10);

class sink {
 public:
  void add(const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(m_);
    std::string s(reinterpret_cast<const char*>(data), size);
    if (s == kSentinel) {
      sentinel_ = true;
      cv_.notify_all();
    } else {
      got_.push_back(std::move(s));
    }
  }
  // Waits for the sentinel; what arrived before it.
  std::vector<std::string> take() {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, kWait, [&] { return sentinel_; })) fail("sentinel not delivered");
    sentinel_ = false;
    std::vector<std::string> out;
    out.swap(got_);
    return out;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool sentinel_ = false;
  std::vector<std::string> got_;
};

struct endpoint {
  sink events;
  std::unique_ptr<vum_hix_connection> conn;
  uint64_t client = 0;
};

endpoint* endpoints[2];

std::unique_ptr<endpoint> open_endpoint(bool realtime) {
  if (realtime) {
    properties_sim::clear("persist.vendor.sensors.enable.rt_task");
  } else {
    properties_sim::set("persist.vendor.sensors.enable.rt_task", "false");
  }
  const std::vector<uint64_t> before = hix_sim::clients();
  auto e = std::make_unique<endpoint>();
  sink* events = &e->events;
  e->conn = std::make_unique<vum_hix_connection>(
      [events](const uint8_t* data, size_t size) { events->add(data, size); });
  for (uint64_t id : hix_sim::clients()) {
    bool known = false;
    for (uint64_t b : before) known = known || b == id;
    if (!known) e->client = id;
  }
  if (e->client == 0) fail("no client opened");
  return e;
}

void set_up() {
  voskel_sim::set_level(1);  // error lines only
  voskel_sim::set_stderr_logging(false);
  hix_sim::reset();
  properties_sim::clear_all();
  endpoints[0] = open_endpoint(true).release();
  endpoints[1] = open_endpoint(false).release();
  properties_sim::clear_all();
}

// The payload the codec's own decode gives for the body; none when it
// refuses the body or the id is no report.
std::optional<std::string> expected(unsigned int msg_id, const std::string& body) {
  const hix_idl_service_object* svc = SNS_CLIENT_SVC_get_service_object_internal_v01(
      SNS_CLIENT_V01_IDL_MAJOR_VERS, SNS_CLIENT_V01_IDL_MINOR_VERS, SNS_CLIENT_V01_IDL_CODEC_VERS);
  auto decode = [&](auto* record) -> std::optional<std::string> {
    if (hix_idl_message_decode(svc, HIX_IDL_INDICATION, static_cast<uint16_t>(msg_id), body.data(),
                               static_cast<uint32_t>(body.size()), record, sizeof *record) != 0) {
      return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(record->payload), record->payload_len);
  };
  if (msg_id == SNS_CLIENT_MSG_ID_REPORT_IND_V01) {
    auto r = std::make_unique<SNS_CLIENT_REPORT_IND_V01>();
    return decode(r.get());
  }
  if (msg_id == SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01) {
    auto r = std::make_unique<SNS_CLIENT_JUMBO_REPORT_IND_V01>();
    return decode(r.get());
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (set_up(), true);
  (void)ready;
  if (size == 0) return 0;
  const uint8_t sel = data[0];
  ++data;
  --size;
  unsigned int msg_id = 0;
  switch ((sel >> 1) & 3) {
    case 0:
      msg_id = SNS_CLIENT_MSG_ID_REPORT_IND_V01;
      break;
    case 1:
      msg_id = SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01;
      break;
    case 2:
      if (size < 2) return 0;
      msg_id = static_cast<unsigned int>(data[0] | data[1] << 8);
      data += 2;
      size -= 2;
      break;
    default:
      if (size < 4) return 0;
      std::memcpy(&msg_id, data, 4);
      data += 4;
      size -= 4;
      break;
  }
  const std::string body(reinterpret_cast<const char*>(data), size);
  endpoint& e = *endpoints[sel & 1];
  const std::optional<std::string> want = expected(msg_id, body);
  if (want && *want == kSentinel) return 0;

  log_sim::clear();
  if (hix_sim::push_raw(e.client, msg_id, body) != 0) {
    log_sim::stop_capture();
    return 0;  // not delivered by the stand-in
  }
  if (hix_sim::push_report(e.client, kSentinel) != 0) fail("sentinel refused");
  const std::vector<std::string> got = e.events.take();
  if (want) {
    if (got.size() != 1) fail("accepted payload not delivered once");
    if (got[0] != *want) fail("delivered payload differs from the codec's decode");
  } else {
    if (!got.empty()) fail("refused indication delivered");
    const bool known = msg_id == SNS_CLIENT_MSG_ID_REPORT_IND_V01 ||
                       msg_id == SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01;
    if (log_sim::count(known ? "hix_idl_message_decode() failed"
                             : "Unknown indication message ID") != 1) {
      fail("dropped indication without its line");
    }
  }
  log_sim::stop_capture();
  return 0;
}
