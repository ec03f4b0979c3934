// Arbitrary bytes as a serialized sns_client_request_msg, sent through
// vum_connection to the simulated framework with its lookup and physical
// sensors. Each request gets its answer; one that does not parse or names a
// sensor that is not simulated also gets an error event. The framework is
// brought back to its start (every stream stopped) after each.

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
#include "voskel_sim.h"
#include "vum_connection.h"

namespace {

using namespace std::chrono_literals;

constexpr size_t kRequestMax = 1000;

std::mutex events_mutex;
size_t error_events = 0;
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
    size_t errors = 0;
    for (const sns_client_event_msg_sns_client_event& ev : msg.events()) {
      errors += ev.msg_id() == SNS_STD_MSGID_SNS_STD_ERROR_EVENT;
    }
    std::lock_guard<std::mutex> lock(events_mutex);
    error_events += errors;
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

  size_t errors = 0;
  {
    std::lock_guard<std::mutex> lock(events_mutex);
    errors = error_events;
    error_events = 0;
  }
  sns_client_request_msg req;
  const bool parsed = req.ParsePartialFromString(bytes) && req.IsInitialized();
  if ((!parsed || !simulated(req.suid())) && errors == 0)
    fail("refused request without an error event");
  return 0;
}
