// Arbitrary bytes as a serialized sns_client_request_msg, sent through
// vum_connection to the simulated framework with its lookup and physical
// sensors. Each request gets its answer; one that does not parse or names a
// sensor that is not simulated also gets an error event, from the sensor it
// names or, naming none, from the lookup sensor. A stream it starts sends
// its configuration event, alone in its batch, at a rate no lower than the
// request's, before its first sample. The framework is brought back to its
// start (every stream stopped) after each.

#include <google/protobuf/stubs/logging.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "framework_sim.h"
#include "hix_error.h"
#include "hix_sim.h"
#include "properties_sim.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_std_sensor.pb.h"
#include "voskel_sim.h"
#include "vum_connection.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kRequestMax = 1000;

// One event as the connection received it.
struct received {
  uint64_t suid_low = 0, suid_high = 0;
  uint32_t msg_id = 0;
  int batch_events = 0;  // events in its batch
  std::string payload;
};

std::mutex events_mutex;
std::vector<received> events;  // guarded by events_mutex
vum_connection* conn;
uint64_t client;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sim_request_fuzzer: %s\n", what);
  std::abort();
}

void set_up() {
  google::protobuf::SetLogHandler(nullptr);  // the parse failures are expected
  voskel_sim::set_level(0);
  voskel_sim::set_stderr_logging(false);
  hix_sim::reset();
  properties_sim::clear_all();
  framework_sim::install();
  conn = new vum_connection([](const uint8_t* data, size_t size) {
    sns_client_event_msg msg;
    if (!msg.ParseFromArray(data, static_cast<int>(size))) fail("framework sent a bad batch");
    std::lock_guard<std::mutex> lock(events_mutex);
    for (const sns_client_event_msg_sns_client_event& ev : msg.events()) {
      events.push_back({msg.suid().suid_low(), msg.suid().suid_high(), ev.msg_id(),
                        msg.events_size(), ev.payload()});
    }
  });
  const std::vector<uint64_t> ids = hix_sim::clients();
  if (ids.size() != 1) fail("the connection has no client");
  client = ids[0];
}

bool simulated(const sns_std_suid& id) {
  const framework_sim::suid kSimulated[] = {
      {framework_sim::kLookupSuidHalf, framework_sim::kLookupSuidHalf},
      framework_sim::kAccelSuid,
      framework_sim::kGyroSuid,
      framework_sim::kMagSuid,
      framework_sim::kPressureSuid,
      framework_sim::kProximitySuid,
  };
  for (const framework_sim::suid& s : kSimulated) {
    if (id.suid_low() == s.low && id.suid_high() == s.high) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (set_up(), true);
  (void)ready;
  if (size > kRequestMax) return 0;  // refused before it is sent
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    conn->send_request(bytes);
  } catch (const hix_error&) {
    fail("request not answered");  // the service always answers
  }
  if (!hix_sim::flush(client, 10s)) fail("events not delivered");
  framework_sim::install();  // stops a stream the request started
  if (!hix_sim::flush(client, 10s)) fail("events not delivered");

  std::vector<received> got;
  {
    std::lock_guard<std::mutex> lock(events_mutex);
    got.swap(events);
  }
  sns_client_request_msg req;
  const bool parsed = req.ParsePartialFromString(bytes) && req.IsInitialized();
  const bool names = req.has_suid() && req.suid().IsInitialized();
  const uint64_t from_low = names ? req.suid().suid_low() : framework_sim::kLookupSuidHalf;
  const uint64_t from_high = names ? req.suid().suid_high() : framework_sim::kLookupSuidHalf;
  size_t errors = 0;
  bool configured = false;
  for (const received& ev : got) {
    if (ev.msg_id == SNS_STD_MSGID_SNS_STD_ERROR_EVENT) {
      ++errors;
      if (ev.suid_low != from_low || ev.suid_high != from_high) fail("error event from elsewhere");
    } else if (ev.msg_id == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_PHYSICAL_CONFIG_EVENT) {
      configured = true;
      sns_std_sensor_config asked;
      sns_std_sensor_physical_config_event in_use;
      if (ev.batch_events != 1) fail("configuration event beside another event");
      if (!parsed || !asked.ParseFromString(req.request().payload()) ||
          !in_use.ParseFromString(ev.payload) || !(in_use.sample_rate() >= asked.sample_rate()))
        fail("configuration event at a rate below the request");
    } else if (ev.msg_id == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT && !configured) {
      fail("sample before the configuration event");
    }
  }
  if ((!parsed || !simulated(req.suid())) && errors == 0)
    fail("refused request without an error event");
  return 0;
}
