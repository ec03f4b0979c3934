#include "batch.h"

#include "hix_sim.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "utils/SystemClock.h"

namespace framework_sim {

uint64_t boot_time_ns() { return static_cast<uint64_t>(android::elapsedRealtimeNano()); }

std::string single_event_batch(const suid& sensor, uint32_t msg_id, const std::string& payload) {
  sns_client_event_msg batch;
  batch.mutable_suid()->set_suid_low(sensor.low);
  batch.mutable_suid()->set_suid_high(sensor.high);
  sns_client_event_msg_sns_client_event* event = batch.add_events();
  event->set_msg_id(msg_id);
  event->set_timestamp(boot_time_ns());
  event->set_payload(payload);
  return batch.SerializeAsString();
}

int push_batch(uint64_t client_id, const std::string& batch) {
  if (batch.size() <= kReportMaxBytes) {
    return hix_sim::push_report(client_id, batch);
  }
  // Size alone decides: 1001 bytes go this way whatever the client accepts, so the accelerometer
  // caps its batches by the client's jumbo flag beforehand.
  return hix_sim::push_jumbo_report(client_id, batch);
}

void push_error(uint64_t client_id, const suid& sensor, sns_std_error error) {
  sns_std_error_event event;
  event.set_error(error);
  push_batch(client_id, single_event_batch(sensor, SNS_STD_MSGID_SNS_STD_ERROR_EVENT,
                                           event.SerializeAsString()));
}

}  // namespace framework_sim
