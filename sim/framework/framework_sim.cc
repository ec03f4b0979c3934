// The framework's side of the sensor client service: each request envelope
// goes to the sensor it names.
#include "framework_sim.h"

#include <mutex>

#include "batch.h"
#include "hix_sim.h"
#include "lookup_sensor.h"
#include "restart.h"
#include "sensor.h"
#include "sns_client.pb.h"
#include "sns_client_api_v01.h"

namespace framework_sim {
namespace {

bool is(const sns_std_suid& id, const suid& sensor) {
  return id.suid_low() == sensor.low && id.suid_high() == sensor.high;
}

// Runs on the service's thread, one request at a time. The HIX exchange
// always succeeds; what the framework makes of the request comes back as
// events.
hix_sim::response handle_request(const hix_sim::request& req) {
  const hix_sim::response resp = hix_sim::default_handler(req);
  if (req.msg_id != SNS_CLIENT_MSG_ID_REQ_V01) {
    return resp;
  }
  sns_client_request_msg msg;
  const bool parsed = parses(req.payload, &msg);
  const suid named{msg.suid().suid_low(), msg.suid().suid_high()};
  if (!parsed) {
    // Without a whole suid the framework answers itself, from the lookup
    // sensor.
    const bool names = msg.has_suid() && msg.suid().IsInitialized();
    const suid from = names ? named : suid{kLookupSuidHalf, kLookupSuidHalf};
    push_error(req.client_id, from, SNS_STD_ERROR_INVALID_VALUE);
  } else if (is(msg.suid(), {kLookupSuidHalf, kLookupSuidHalf})) {
    lookup_sensor_request(req.client_id, msg);
  } else if (const sensor_description* sensor = find_sensor(named)) {
    sensor_request(*sensor, req.client_id, req.use_jumbo_report_valid && req.use_jumbo_report != 0,
                   msg);
  } else {
    push_error(req.client_id, named, SNS_STD_ERROR_NOT_AVAILABLE);
  }
  return resp;
}

// Stops what the framework started and forgets what it kept.
void stop() {
  reset_restarts();
  stop_streams();
  reset_lookup_sensor();
}

}  // namespace

void install() {
  static std::once_flag hooked;
  std::call_once(hooked, [] { hix_sim::on_reset(stop); });
  hix_sim::attach();
  stop();
  hix_sim::set_request_handler(handle_request);
}

}  // namespace framework_sim
