/*
 * Carries requests to one sensor and turns what comes back into state that another thread can wait
 * for. on_batch and on_restored run as callbacks of the connection: they store attributes and
 * errors, append stream items in order of arrival and wake the waiters. wait_attributes and next
 * sleep on the same condition variable until their part of that state is there. An error event
 * stays set and ends both waits from then on, so a caller that gets nothing from next asks error()
 * to tell it from a time-out.
 */
#include "sensor_client.h"

#include <exception>

#include "sns_client.pb.h"
#include "sns_proximity.pb.h"
#include "sns_std_sensor.pb.h"

namespace {

// The item of a sensor event, a proximity event or a physical configuration
// event; nothing for any other event, for a payload that does not parse and
// for a sensor event without values.
std::optional<stream_item> decode_stream_event(const sns_client_event_msg_sns_client_event& event) {
  if (event.msg_id() == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT) {
    sns_std_sensor_event pb;
    // Parsing succeeds on an event without values too, so the count is tested as well: a sample
    // from here has at least one value.
    if (!pb.ParseFromString(event.payload()) || pb.data_size() < 1) return std::nullopt;
    sample s;
    s.ts = event.timestamp();
    s.values.assign(pb.data().begin(), pb.data().end());
    s.status = pb.status();
    return stream_item{stream_item::kSample, s};
  }
  if (event.msg_id() == SNS_PROXIMITY_MSGID_SNS_PROXIMITY_EVENT) {
    sns_proximity_event pb;
    if (!pb.ParseFromString(event.payload())) return std::nullopt;
    sample s;
    s.ts = event.timestamp();
    s.proximity = true;
    s.near = pb.proximity_event_type() == SNS_PROXIMITY_EVENT_TYPE_NEAR;
    s.raw_adc = pb.raw_adc();
    s.status = pb.status();
    return stream_item{stream_item::kSample, s};
  }
  if (event.msg_id() == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_PHYSICAL_CONFIG_EVENT) {
    sns_std_sensor_physical_config_event pb;
    if (!pb.ParseFromString(event.payload())) return std::nullopt;
    return stream_item{stream_item::kConfigured, {}, pb.has_sample_rate() ? pb.sample_rate() : 0};
  }
  return std::nullopt;
}

}  // namespace

// The event callback is handed over as conn_ is built, which is why conn_ comes after the members
// that on_batch uses.
sensor_client::sensor_client(const sensor_uid& id)
    : id_(id), conn_([this](const uint8_t* data, size_t size) { on_batch(data, size); }) {
  conn_.register_error_cb([this](vum_error_type) { on_restored(); });
}

void sensor_client::send(uint32_t msg_id, const std::string& payload, uint32_t batch_period_us) {
  const std::string req = request(msg_id, payload, batch_period_us);
  // Other requests, such as the one for attributes, are not kept. The configuration is stored
  // before it is sent, and the lock is released before the send, so callbacks that need the mutex
  // do not wait for it.
  if (msg_id == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_CONFIG ||
      msg_id == SNS_STD_SENSOR_MSGID_SNS_STD_ON_CHANGE_CONFIG) {
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = req;
  }
  conn_.send_request(req);
}

// True does not mean that `attrs` was filled: when only an error came it is left untouched, so the
// caller checks error() as well.
bool sensor_client::wait_attributes(std::chrono::milliseconds timeout, sns_std_attr_event* attrs) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cond_.wait_for(lock, timeout, [&] { return attrs_ || error_; })) return false;
  if (attrs_) *attrs = *attrs_;
  return true;
}

std::optional<sns_std_error> sensor_client::error() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

std::optional<stream_item> sensor_client::next(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // An error takes precedence over items still in the queue. With a time-out of 0 this takes what
  // is queued without waiting, since the predicate is tested before any sleep.
  if (!cond_.wait_for(lock, timeout, [&] { return !items_.empty() || error_; }) || error_) {
    return std::nullopt;
  }
  stream_item it = items_.front();
  items_.pop_front();
  return it;
}

// Empty as long as no re-send has failed; a later success does not clear it.
std::string sensor_client::resend_failure() {
  std::lock_guard<std::mutex> lock(mutex_);
  return resend_failure_;
}

std::string sensor_client::request(uint32_t msg_id, const std::string& payload,
                                   uint32_t batch_period_us) {
  sns_client_request_msg req;
  req.mutable_suid()->set_suid_low(id_.low);
  req.mutable_suid()->set_suid_high(id_.high);
  req.set_msg_id(msg_id);
  req.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
  req.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
  req.mutable_request()->set_payload(payload);
  // A period of 0 leaves the batching field out of the request altogether.
  if (batch_period_us != 0) {
    req.mutable_request()->mutable_batching()->set_batch_period(batch_period_us);
  }
  return req.SerializeAsString();
}

void sensor_client::on_batch(const uint8_t* data, size_t size) {
  sns_client_event_msg batch;
  // Parsing and the identifier check need no shared state, so they run before the lock is taken. A
  // batch of another sensor is dropped whole.
  if (!batch.ParseFromArray(data, static_cast<int>(size)) || batch.suid().suid_low() != id_.low ||
      batch.suid().suid_high() != id_.high) {
    return;
  }
  // Held for the whole batch, so a reader sees all of its events or none, and one wake-up
  // afterwards is enough.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const sns_client_event_msg_sns_client_event& event : batch.events()) {
    if (event.msg_id() == SNS_STD_MSGID_SNS_STD_ATTR_EVENT) {
      sns_std_attr_event pb;
      if (pb.ParseFromString(event.payload())) attrs_ = pb;
    } else if (event.msg_id() == SNS_STD_MSGID_SNS_STD_ERROR_EVENT) {
      sns_std_error_event pb;
      // An error event whose payload does not parse still counts as an error, so that waiters end
      // instead of running into their time-out.
      error_ = pb.ParseFromString(event.payload()) ? pb.error() : SNS_STD_ERROR_FAILED;
    } else if (std::optional<stream_item> it = decode_stream_event(event)) {
      items_.push_back(*it);
    }
  }
  cond_.notify_all();
}

// The connection is back after a restart: the library re-sends nothing, so
// the configuration goes out again from here.
void sensor_client::on_restored() {
  std::string config;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back({stream_item::kRestored, {}});  // before the first sample of the new stream
    // Copied under the lock and sent after its release, so that the send does not hold up threads
    // that need the mutex.
    config = config_;
    cond_.notify_all();
  }
  // Nothing was configured before the restart, so there is no stream to resume.
  if (config.empty()) return;
  try {
    conn_.send_request(config);
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    resend_failure_ = e.what();
    cond_.notify_all();
  }
}
