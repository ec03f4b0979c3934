#include "suid_lookup.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/wire_format_lite.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_suid.pb.h"
#include "vum_log.h"

namespace {

constexpr uint64_t kLookupSuidHalf = 0xABABABABABABABABull;

// Steady clock in seconds, as the lookup's log lines print it.
double steady_seconds() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::steady_clock::now().time_since_epoch())
                .count();
  return static_cast<float>(ns) / 1e9;
}

// The number of events at the head of a batch that arrived whole, each
// parsing by itself. A failed parse of the batch keeps the event it was
// reading at the fault, with whatever it had read of it.
int whole_events(const uint8_t* data, size_t size) {
  using google::protobuf::internal::WireFormatLite;
  constexpr uint32_t kEventsTag = WireFormatLite::MakeTag(
      sns_client_event_msg::kEventsFieldNumber, WireFormatLite::WIRETYPE_LENGTH_DELIMITED);
  google::protobuf::io::CodedInputStream in(data, static_cast<int>(size));
  int whole = 0;
  for (uint32_t tag = in.ReadTag(); tag != 0; tag = in.ReadTag()) {
    if (tag != kEventsTag) {
      if (!WireFormatLite::SkipField(&in, tag)) {
        break;
      }
      continue;
    }
    int length = 0;
    std::string bytes;
    sns_client_event_msg_sns_client_event event;
    if (!in.ReadVarintSizeAsInt(&length) || !in.ReadString(&bytes, length) ||
        !event.ParsePartialFromString(bytes)) {
      break;
    }
    whole++;
  }
  return whole;
}

suid_lookup::suid_event_function checked(suid_lookup::suid_event_function cb) {
  if (!cb) {
    throw std::invalid_argument("suid_lookup: empty callback");
  }
  return cb;
}

}  // namespace

suid_lookup::suid_lookup(suid_event_function cb)
    : cb_(checked(std::move(cb))), conn_(get_vum_event_cb()) {}

std::function<void(const uint8_t*, size_t)> suid_lookup::get_vum_event_cb() {
  return [this](const uint8_t* data, size_t size) { handle_vum_event(data, size); };
}

void suid_lookup::request_suid(std::string datatype, bool default_only) {
  VUM_LOGV("requesting suid for %s, ts = %fs", datatype.c_str(), steady_seconds());

  sns_suid_req suid_req;
  suid_req.set_data_type(datatype);
  suid_req.set_register_updates(true);
  suid_req.set_default_only(default_only);
  std::string suid_req_encoded;
  suid_req.SerializeToString(&suid_req_encoded);

  sns_client_request_msg pb_req_msg;
  pb_req_msg.mutable_suid()->set_suid_low(kLookupSuidHalf);
  pb_req_msg.mutable_suid()->set_suid_high(kLookupSuidHalf);
  pb_req_msg.set_msg_id(SNS_SUID_MSGID_SNS_SUID_REQ);
  pb_req_msg.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
  pb_req_msg.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
  pb_req_msg.mutable_request()->set_payload(suid_req_encoded);

  std::string pb_req_msg_encoded;
  pb_req_msg.SerializeToString(&pb_req_msg_encoded);
  conn_.send_request(pb_req_msg_encoded);
}

void suid_lookup::handle_vum_event(const uint8_t* data, size_t size) {
  // A batch that fails to parse still yields the events read before the
  // fault, but not the one cut short by it.
  sns_client_event_msg pb_event_msg;
  const int events = pb_event_msg.ParseFromArray(data, static_cast<int>(size))
                         ? pb_event_msg.events_size()
                         : std::min(pb_event_msg.events_size(), whole_events(data, size));

  for (int i = 0; i < events; i++) {
    const sns_client_event_msg_sns_client_event& pb_event = pb_event_msg.events(i);
    if (pb_event.msg_id() != SNS_SUID_MSGID_SNS_SUID_EVENT) {
      VUM_LOGE("invalid event msg_id=%d", static_cast<int>(pb_event.msg_id()));
      continue;
    }

    sns_suid_event pb_suid_event;
    // A payload that does not decode completely (malformed, or without its
    // data type) is no answer.
    if (!pb_suid_event.ParseFromString(pb_event.payload())) {
      continue;
    }
    const std::string& datatype = pb_suid_event.data_type();
    VUM_LOGV("suid_event for %s, num_suids=%d, ts=%fs", datatype.c_str(), pb_suid_event.suid_size(),
             steady_seconds());

    std::vector<sensor_uid> suids;
    suids.reserve(static_cast<size_t>(pb_suid_event.suid_size()));
    for (int j = 0; j < pb_suid_event.suid_size(); j++) {
      suids.emplace_back(pb_suid_event.suid(j).suid_low(), pb_suid_event.suid(j).suid_high());
    }
    cb_(datatype, suids);
  }
}
