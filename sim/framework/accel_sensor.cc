#include "accel_sensor.h"

#include <google/protobuf/io/coded_stream.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "accel_attributes.h"
#include "batch.h"
#include "framework_sim.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_std_sensor.pb.h"

namespace framework_sim {
namespace {

constexpr double kGravity = 9.80665;
constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kNsPerS = 1000000000ull;

struct accel_stream {
  uint64_t client_id = 0;
  float rate_hz = 0;
  uint64_t rate_mhz = 0;  // the rate in millihertz, for exact sample times
  uint64_t start_ns = 0;
  uint32_t batch_period_us = 0;
  size_t max_batch_bytes = kReportMaxBytes;
  uint64_t next_sample = 0;    // index of the next sample, also the count sent
  uint64_t next_flush_ns = 0;  // batching only: when the next batch leaves

  // floor(n * 1e9 / rate) = floor(n * 1e12 / rate_mhz), computed without
  // overflow: rest * 1e12 stays below rate_mhz * 1e12, far inside 64 bits at
  // the accelerometer's rates.
  uint64_t sample_time(uint64_t n) const {
    const uint64_t whole = n / rate_mhz;
    const uint64_t rest = n % rate_mhz;
    return start_ns + whole * 1000 * kNsPerS + rest * 1000 * kNsPerS / rate_mhz;
  }
  uint64_t due_ns() const {
    return batch_period_us == 0 ? sample_time(next_sample) : next_flush_ns;
  }
};

struct streamer {
  // Guards streams. Held while a batch is pushed, so that once a stream has
  // been stopped under it no batch of that stream leaves any more. Taken
  // before the HIX stand-in's own lock, never the other way round.
  std::mutex mutex;
  std::condition_variable changed;           // a stream started or stopped
  std::map<uint64_t, accel_stream> streams;  // by client id
  bool thread_started = false;
};

// Never destroyed: its thread runs until the process ends.
streamer& accel() {
  static streamer* s = new streamer;
  return *s;
}

// A small deterministic wobble of a few mg, different for every sample.
double noise(uint64_t n, uint64_t axis) {
  uint64_t z = n * 3 + axis + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return (static_cast<double>(z % 2001) - 1000.0) * 4e-6 * kGravity;
}

// A device lying still and tilted slowly: gravity along z, turned by a slow
// pitch and roll; the angles follow the boot clock, so a new stream goes on
// where the last one left off.
sns_client_event_msg_sns_client_event sample_event(uint64_t ts, uint64_t n) {
  const double t = static_cast<double>(ts) / kNsPerS;
  const double pitch = 0.35 * std::sin(2 * kPi * t / 8.0);
  const double roll = 0.20 * std::sin(2 * kPi * t / 13.0);
  sns_std_sensor_event sample;
  sample.add_data(static_cast<float>(kGravity * std::sin(pitch) + noise(n, 0)));
  sample.add_data(static_cast<float>(kGravity * std::cos(pitch) * std::sin(roll) + noise(n, 1)));
  sample.add_data(static_cast<float>(kGravity * std::cos(pitch) * std::cos(roll) + noise(n, 2)));
  sample.set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);

  sns_client_event_msg_sns_client_event event;
  event.set_msg_id(SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT);
  event.set_timestamp(ts);
  sample.SerializeToString(event.mutable_payload());
  return event;
}

sns_client_event_msg empty_batch() {
  sns_client_event_msg batch;
  batch.mutable_suid()->set_suid_low(kAccelSuid.low);
  batch.mutable_suid()->set_suid_high(kAccelSuid.high);
  return batch;
}

// Sends the samples due up to `until` (inclusive) in batches of at most the
// stream's largest size; with `one_each`, one sample per batch. False when
// the client is gone.
bool send_samples(accel_stream& st, uint64_t until, bool one_each) {
  const sns_client_event_msg empty = empty_batch();
  sns_client_event_msg batch = empty;
  size_t batch_bytes = empty.ByteSizeLong();
  auto flush = [&] {
    if (batch.events_size() == 0) return true;
    const bool ok = push_batch(st.client_id, batch.SerializeAsString()) == 0;
    batch = empty;
    batch_bytes = empty.ByteSizeLong();
    return ok;
  };
  while (st.sample_time(st.next_sample) <= until) {
    sns_client_event_msg_sns_client_event event =
        sample_event(st.sample_time(st.next_sample), st.next_sample);
    const size_t event_bytes = event.ByteSizeLong();
    // Field tag, length and the event itself.
    const size_t bytes =
        1 + google::protobuf::io::CodedOutputStream::VarintSize64(event_bytes) + event_bytes;
    if (batch_bytes + bytes > st.max_batch_bytes && !flush()) return false;
    *batch.add_events() = std::move(event);
    batch_bytes += bytes;
    ++st.next_sample;
    if (one_each && !flush()) return false;
  }
  return flush();
}

// Sends what is due at `now`; false when the client is gone.
bool send_due(accel_stream& st, uint64_t now) {
  if (st.batch_period_us == 0) {
    return send_samples(st, now, true);
  }
  while (st.next_flush_ns <= now) {
    if (!send_samples(st, st.next_flush_ns, false)) return false;
    st.next_flush_ns += uint64_t{st.batch_period_us} * 1000;
  }
  return true;
}

void run(streamer& s) {
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    if (s.streams.empty()) {
      s.changed.wait(lock);
      continue;
    }
    const uint64_t now = boot_time_ns();
    uint64_t next = std::numeric_limits<uint64_t>::max();
    for (auto it = s.streams.begin(); it != s.streams.end();) {
      if (!send_due(it->second, now)) {
        it = s.streams.erase(it);  // released or broken: the stream ends
        continue;
      }
      next = std::min(next, it->second.due_ns());
      ++it;
    }
    const uint64_t after = boot_time_ns();
    if (next > after) {
      s.changed.wait_for(lock, std::chrono::nanoseconds(next - after));
    }
  }
}

void start_stream(uint64_t client_id, bool jumbo, float rate_hz, uint32_t batch_period_us) {
  streamer& s = accel();
  std::lock_guard<std::mutex> lock(s.mutex);
  accel_stream st;
  st.client_id = client_id;
  st.rate_hz = rate_hz;
  st.rate_mhz = static_cast<uint64_t>(std::llround(static_cast<double>(rate_hz) * 1000));
  st.start_ns = boot_time_ns();
  st.batch_period_us = batch_period_us;
  st.max_batch_bytes = jumbo ? kJumboMaxBytes : kReportMaxBytes;
  st.next_flush_ns = st.start_ns + uint64_t{batch_period_us} * 1000;
  s.streams[client_id] = st;
  if (!s.thread_started) {
    s.thread_started = true;
    std::thread([&s] { run(s); }).detach();
  }
  s.changed.notify_all();
}

void stop_stream(uint64_t client_id) {
  streamer& s = accel();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.streams.erase(client_id);
  s.changed.notify_all();
}

void configure(uint64_t client_id, bool jumbo, const sns_client_request_msg& req) {
  sns_std_sensor_config config;
  if (!parses(req.request().payload(), &config) || !std::isfinite(config.sample_rate()) ||
      config.sample_rate() < kAccelMinRateHz || config.sample_rate() > kAccelMaxRateHz) {
    push_error(client_id, kAccelSuid, SNS_STD_ERROR_INVALID_VALUE);
    return;
  }
  const uint32_t batch_period_us =
      req.request().has_batching() ? req.request().batching().batch_period() : 0;
  start_stream(client_id, jumbo, config.sample_rate(), batch_period_us);
}

}  // namespace

void accel_sensor_request(uint64_t client_id, bool jumbo, const sns_client_request_msg& req) {
  switch (req.msg_id()) {
    case SNS_STD_MSGID_SNS_STD_ATTR_REQ: {
      sns_std_attr_req attr_req;
      if (!parses(req.request().payload(), &attr_req)) {
        push_error(client_id, kAccelSuid, SNS_STD_ERROR_INVALID_VALUE);
        return;
      }
      push_batch(client_id, single_event_batch(kAccelSuid, SNS_STD_MSGID_SNS_STD_ATTR_EVENT,
                                               accel_attribute_event()));
      return;
    }
    case SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_CONFIG:
      configure(client_id, jumbo, req);
      return;
    case SNS_CLIENT_MSGID_SNS_CLIENT_DISABLE_REQ:
      stop_stream(client_id);
      return;
    default:
      push_error(client_id, kAccelSuid, SNS_STD_ERROR_NOT_SUPPORTED);
      return;
  }
}

void stop_accel_streams() {
  streamer& s = accel();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.streams.clear();
  s.changed.notify_all();
}

std::vector<stream> streams() {
  streamer& s = accel();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<stream> out;
  for (const auto& [client_id, st] : s.streams) {
    out.push_back({client_id, st.rate_hz, st.batch_period_us, st.start_ns, st.next_sample});
  }
  return out;
}

}  // namespace framework_sim
