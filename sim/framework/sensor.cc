#include "sensor.h"

#include <google/protobuf/io/coded_stream.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "batch.h"
#include "framework_sim.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_std_sensor.pb.h"

namespace framework_sim {
namespace {

constexpr uint64_t kNsPerS = 1000000000ull;

struct sensor_stream {
  const sensor_description* sensor = nullptr;
  uint64_t client_id = 0;
  float rate_hz = 0;      // streaming sensors only
  uint64_t rate_mhz = 0;  // the rate in millihertz, for exact sample times
  uint64_t start_ns = 0;
  uint32_t batch_period_us = 0;  // streaming sensors only
  size_t max_batch_bytes = kReportMaxBytes;
  uint64_t next_event = 0;     // index of the next event, also the count sent
  uint64_t next_flush_ns = 0;  // batching only: when the next batch leaves

  // Streaming: floor(n * 1e9 / rate) = floor(n * 1e12 / rate_mhz) after the
  // start, computed without overflow (rest * 1e12 stays below rate_mhz *
  // 1e12, far inside 64 bits at the sensors' rates). On-change: the start,
  // then the n-th change after it.
  uint64_t event_time(uint64_t n) const {
    if (sensor->on_change()) {
      const uint64_t period = sensor->change_period_ns;
      return n == 0 ? start_ns : (start_ns / period + n) * period;
    }
    const uint64_t whole = n / rate_mhz;
    const uint64_t rest = n % rate_mhz;
    return start_ns + whole * 1000 * kNsPerS + rest * 1000 * kNsPerS / rate_mhz;
  }
  uint64_t due_ns() const { return batch_period_us == 0 ? event_time(next_event) : next_flush_ns; }
};

// A client's stream of one sensor. The descriptions are elements of one
// vector, so the pointers order streams as the sensors are listed.
using stream_key = std::pair<uint64_t, const sensor_description*>;

struct streamer {
  // Guards streams. Held while a batch is pushed, so that once a stream has
  // been stopped under it no batch of that stream leaves any more. Taken
  // before the HIX stand-in's own lock, never the other way round.
  std::mutex mutex;
  std::condition_variable changed;  // a stream started or stopped
  std::map<stream_key, sensor_stream> streams;
  bool thread_started = false;
};

// Never destroyed: its thread runs until the process ends.
streamer& the_streamer() {
  static streamer* s = new streamer;
  return *s;
}

sns_client_event_msg empty_batch(const suid& sensor) {
  sns_client_event_msg batch;
  batch.mutable_suid()->set_suid_low(sensor.low);
  batch.mutable_suid()->set_suid_high(sensor.high);
  return batch;
}

// Sends the events due up to `until` (inclusive) in batches of at most the
// stream's largest size; with `one_each`, one event per batch. False when
// the client is gone.
bool send_events(sensor_stream& st, uint64_t until, bool one_each) {
  const sns_client_event_msg empty = empty_batch(st.sensor->id);
  sns_client_event_msg batch = empty;
  size_t batch_bytes = empty.ByteSizeLong();
  auto flush = [&] {
    if (batch.events_size() == 0) return true;
    const bool ok = push_batch(st.client_id, batch.SerializeAsString()) == 0;
    batch = empty;
    batch_bytes = empty.ByteSizeLong();
    return ok;
  };
  while (st.event_time(st.next_event) <= until) {
    sns_client_event_msg_sns_client_event event =
        st.sensor->event(st.event_time(st.next_event), st.next_event);
    const size_t event_bytes = event.ByteSizeLong();
    // Field tag, length and the event itself.
    const size_t bytes =
        1 + google::protobuf::io::CodedOutputStream::VarintSize64(event_bytes) + event_bytes;
    if (batch_bytes + bytes > st.max_batch_bytes && !flush()) return false;
    *batch.add_events() = std::move(event);
    batch_bytes += bytes;
    ++st.next_event;
    if (one_each && !flush()) return false;
  }
  return flush();
}

// Sends what is due at `now`; false when the client is gone.
bool send_due(sensor_stream& st, uint64_t now) {
  if (st.batch_period_us == 0) {
    return send_events(st, now, true);
  }
  while (st.next_flush_ns <= now) {
    if (!send_events(st, st.next_flush_ns, false)) return false;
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

// Starts, or restarts, the client's stream of `sensor`; `rate_hz` and
// `batch_period_us` 0 for an on-change sensor.
void start_stream(const sensor_description& sensor, uint64_t client_id, bool jumbo, float rate_hz,
                  uint32_t batch_period_us) {
  streamer& s = the_streamer();
  std::lock_guard<std::mutex> lock(s.mutex);
  sensor_stream st;
  st.sensor = &sensor;
  st.client_id = client_id;
  st.rate_hz = rate_hz;
  st.rate_mhz = static_cast<uint64_t>(std::llround(static_cast<double>(rate_hz) * 1000));
  st.start_ns = boot_time_ns();
  st.batch_period_us = batch_period_us;
  st.max_batch_bytes = jumbo ? kJumboMaxBytes : kReportMaxBytes;
  st.next_flush_ns = st.start_ns + uint64_t{batch_period_us} * 1000;
  s.streams[{client_id, &sensor}] = st;
  if (!s.thread_started) {
    s.thread_started = true;
    std::thread([&s] { run(s); }).detach();
  }
  s.changed.notify_all();
}

void stop_stream(const sensor_description& sensor, uint64_t client_id) {
  streamer& s = the_streamer();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.streams.erase({client_id, &sensor});
  s.changed.notify_all();
}

// The samples of the client's stream held for the current batch (those due
// by now), then the flush event; the next batch keeps its time. Without a
// stream, the flush event alone.
void flush(const sensor_description& sensor, uint64_t client_id) {
  streamer& s = the_streamer();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.streams.find({client_id, &sensor});
  if (it != s.streams.end()) {
    sensor_stream& st = it->second;
    if (!send_events(st, boot_time_ns(), st.batch_period_us == 0)) {
      s.streams.erase(it);  // released or broken: the stream ends
      s.changed.notify_all();
      return;
    }
  }
  // Pushed under the lock: no sample of the stream comes between.
  push_batch(client_id, single_event_batch(sensor.id, SNS_STD_MSGID_SNS_STD_FLUSH_EVENT, ""));
}

void configure(const sensor_description& sensor, uint64_t client_id, bool jumbo,
               const sns_client_request_msg& req) {
  const std::vector<float>& rates = sensor.attributes.rates_hz;
  sns_std_sensor_config config;
  if (!parses(req.request().payload(), &config) || !std::isfinite(config.sample_rate()) ||
      config.sample_rate() < rates.front() || config.sample_rate() > rates.back()) {
    push_error(client_id, sensor.id, SNS_STD_ERROR_INVALID_VALUE);
    return;
  }
  const uint32_t batch_period_us =
      req.request().has_batching() ? req.request().batching().batch_period() : 0;
  start_stream(sensor, client_id, jumbo, config.sample_rate(), batch_period_us);
}

}  // namespace

void sensor_request(const sensor_description& sensor, uint64_t client_id, bool jumbo,
                    const sns_client_request_msg& req) {
  switch (req.msg_id()) {
    case SNS_STD_MSGID_SNS_STD_ATTR_REQ:
      answer_attributes(client_id, sensor.id, sensor.attributes, req);
      return;
    case SNS_STD_MSGID_SNS_STD_FLUSH_REQ:
      flush(sensor, client_id);
      return;
    case SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_CONFIG:
      if (sensor.on_change()) break;
      configure(sensor, client_id, jumbo, req);
      return;
    case SNS_STD_SENSOR_MSGID_SNS_STD_ON_CHANGE_CONFIG:
      if (!sensor.on_change()) break;
      start_stream(sensor, client_id, jumbo, 0, 0);
      return;
    case SNS_CLIENT_MSGID_SNS_CLIENT_DISABLE_REQ:
      stop_stream(sensor, client_id);
      return;
    default:
      break;
  }
  push_error(client_id, sensor.id, SNS_STD_ERROR_NOT_SUPPORTED);
}

void stop_streams() {
  streamer& s = the_streamer();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.streams.clear();
  s.changed.notify_all();
}

std::vector<stream> streams() {
  streamer& s = the_streamer();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<stream> out;
  for (const auto& [key, st] : s.streams) {
    out.push_back(
        {key.first, st.sensor->id, st.rate_hz, st.batch_period_us, st.start_ns, st.next_event});
  }
  return out;
}

}  // namespace framework_sim
