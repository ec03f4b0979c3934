// Batches of events from the simulated sensors to one client, the error event
// every sensor answers a bad request with, and the check of a request's
// messages.
#pragma once

#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework_sim.h"
#include "sns_std_type.pb.h"

namespace framework_sim {

// Largest payloads of a report and a jumbo report indication.
constexpr size_t kReportMaxBytes = 1000;
constexpr size_t kJumboMaxBytes = 62000;

// The boot clock, in nanoseconds: the time base of every event timestamp.
uint64_t boot_time_ns();

// A serialized sns_client_event_msg from `sensor` holding one event stamped
// now.
std::string single_event_batch(const suid& sensor, uint32_t msg_id, const std::string& payload);

// Sends one serialized sns_client_event_msg: a report indication up to
// kReportMaxBytes, a jumbo report beyond. The streams split their batches at
// the largest indication their client asked for, and every other answer is
// a single event, so a client that did not ask for jumbo reports gets one
// only for an event that no report holds. 0, or the HIX stand-in's error
// for a client that is gone, broken, or a batch too large for a jumbo
// report.
int push_batch(uint64_t client_id, const std::string& batch);

// Sends an sns_std_error_event (130) carrying `error` from `sensor`.
void push_error(uint64_t client_id, const suid& sensor, sns_std_error error);

// Whether `bytes` parse as a whole `msg` (required fields present), without
// the runtime's error line for a message that lacks them.
inline bool parses(const std::string& bytes, google::protobuf::MessageLite* msg) {
  return msg->ParsePartialFromString(bytes) && msg->IsInitialized();
}

}  // namespace framework_sim
