#include "sensor.h"

#include <google/protobuf/io/coded_stream.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "batch.h"
#include "framework_sim.h"
#include "hix_sim.h"
#include "sensor_attributes.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_std_sensor.pb.h"

namespace framework_sim {
namespace {

constexpr uint64_t kNsPerS = 1000000000ull;
constexpr uint64_t kNsPerUs = 1000;
// How often a stream that sends nothing (passive, without an active stream
// of its sensor) checks that its client is still open.
constexpr uint64_t kIdleCheckNs = 100000000;

// What a configuration asks for besides the rate.
struct stream_settings {
  uint32_t batch_period_us = 0;
  uint32_t flush_period_us = 0;  // 0: none
  bool flush_only = false;
  bool max_batch = false;
  bool passive = false;
};

struct sensor_stream {
  const sensor_description* sensor = nullptr;
  uint64_t client_id = 0;
  float rate_hz = 0;      // the rate in use; streaming sensors only
  uint64_t rate_mhz = 0;  // the rate in millihertz, for exact sample times
  stream_settings settings;
  uint64_t fifo = 1;  // samples the sensor's FIFO holds
  size_t max_batch_bytes = kReportMaxBytes;
  bool running = true;  // false: passive, and no active stream of the sensor
  // Since the stream started running:
  uint64_t start_ns = 0;
  uint64_t next_event = 0;     // index of the next event
  uint64_t next_flush_ns = 0;  // batch period only: when the next batch leaves
  uint64_t sent = 0;           // events sent since the stream was configured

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

  // Samples leave at the batch period; until the FIFO is full; neither:
  // one by one, as they come (flush_period then holds nothing back).
  bool periodic() const {
    return settings.batch_period_us != 0 && !settings.flush_only && !settings.max_batch;
  }
  bool until_full() const { return settings.flush_only || settings.max_batch; }
  bool one_by_one() const { return !periodic() && !until_full(); }

  // When the next batch leaves: the earliest time a batching rule of
  // the request sends what is held by then.
  uint64_t due_ns() const {
    if (!running) return std::numeric_limits<uint64_t>::max();
    if (one_by_one()) return event_time(next_event);
    uint64_t due = periodic() ? next_flush_ns : std::numeric_limits<uint64_t>::max();
    if (until_full()) due = std::min(due, event_time(next_event + fifo - 1));
    if (settings.flush_period_us != 0) {
      due = std::min(due, event_time(next_event) + uint64_t{settings.flush_period_us} * kNsPerUs);
    }
    return due;
  }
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
    ++st.sent;
    if (one_each && !flush()) return false;
  }
  return flush();
}

// Sends what is due at `now`; false when the client is gone.
bool send_due(sensor_stream& st, uint64_t now) {
  if (!st.running) return true;
  if (st.one_by_one()) return send_events(st, now, true);
  for (uint64_t due = st.due_ns(); due <= now; due = st.due_ns()) {
    if (!send_events(st, due, false)) return false;
    if (st.periodic()) {
      // The next batch period that ends after this one and holds a sample:
      // the periods between send nothing, and are skipped at once.
      const uint64_t period = uint64_t{st.settings.batch_period_us} * kNsPerUs;
      const uint64_t after = std::max(due + 1, st.event_time(st.next_event));
      if (st.next_flush_ns < after) {
        st.next_flush_ns += (after - st.next_flush_ns + period - 1) / period * period;
      }
    }
  }
  return true;
}

// The stream runs from `start_ns`: its configuration event (streaming
// sensors), then its events from the first. False when the client is gone.
bool run_from(sensor_stream& st, uint64_t start_ns) {
  st.running = true;
  st.start_ns = start_ns;
  st.next_event = 0;
  st.next_flush_ns = start_ns + uint64_t{st.settings.batch_period_us} * kNsPerUs;
  if (st.sensor->on_change()) return true;
  sns_client_event_msg batch = empty_batch(st.sensor->id);
  sns_client_event_msg_sns_client_event* event = batch.add_events();
  event->set_msg_id(SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_PHYSICAL_CONFIG_EVENT);
  event->set_timestamp(start_ns);
  event->set_payload(physical_config_event(st.sensor->attributes, st.rate_hz));
  return push_batch(st.client_id, batch.SerializeAsString()) == 0;
}

// Starts the passive streams of `sensor` while an active stream of it runs
// (from `start_ns`), and stops them, sending what they hold, when none
// does. Erases a stream whose client is gone.
void follow_active(streamer& s, const sensor_description& sensor, uint64_t start_ns) {
  bool active = false;
  for (const auto& [key, st] : s.streams) {
    active = active || (key.second == &sensor && !st.settings.passive);
  }
  for (auto it = s.streams.begin(); it != s.streams.end();) {
    sensor_stream& st = it->second;
    bool ok = true;
    if (it->first.second != &sensor || !st.settings.passive || st.running == active) {
      // As it is.
    } else if (active) {
      ok = run_from(st, start_ns);
    } else {
      ok = send_events(st, boot_time_ns(), st.one_by_one());
      st.running = false;
    }
    it = ok ? std::next(it) : s.streams.erase(it);
  }
}

// Erases a stream whose client is gone; its sensor's passive streams stop
// when it was the last active one.
void end_stream(streamer& s, std::map<stream_key, sensor_stream>::iterator it) {
  const sensor_description& sensor = *it->first.second;
  const bool active = !it->second.settings.passive;
  s.streams.erase(it);
  if (active) follow_active(s, sensor, boot_time_ns());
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
    bool ended = false;
    for (auto it = s.streams.begin(); it != s.streams.end(); ++it) {
      sensor_stream& st = it->second;
      // A stream that sends nothing sees no failed push: it asks.
      const bool gone =
          st.running ? !send_due(st, now) : hix_sim::client_instance(st.client_id) < 0;
      if (gone) {
        end_stream(s, it);  // released or broken: the stream ends
        ended = true;       // the map changed: go round again
        break;
      }
      next = std::min(next, st.running ? st.due_ns() : now + kIdleCheckNs);
    }
    if (ended) continue;
    const uint64_t after = boot_time_ns();
    if (next > after) {
      s.changed.wait_for(lock, std::chrono::nanoseconds(next - after));
    }
  }
}

// Starts, or restarts, the client's stream of `sensor`; `rate_hz` 0 for an
// on-change sensor.
void start_stream(const sensor_description& sensor, uint64_t client_id, bool jumbo, float rate_hz,
                  const stream_settings& settings) {
  streamer& s = the_streamer();
  std::lock_guard<std::mutex> lock(s.mutex);
  sensor_stream st;
  st.sensor = &sensor;
  st.client_id = client_id;
  st.rate_hz = rate_hz;
  st.rate_mhz = static_cast<uint64_t>(std::llround(static_cast<double>(rate_hz) * 1000));
  st.settings = settings;
  st.fifo = static_cast<uint64_t>(std::max<int64_t>(sensor.attributes.fifo_size, 1));
  st.max_batch_bytes = jumbo ? kJumboMaxBytes : kReportMaxBytes;
  const uint64_t now = boot_time_ns();
  st.start_ns = now;
  st.running = false;
  const stream_key key{client_id, &sensor};
  s.streams[key] = st;
  // Runs unless it is passive and no active stream of its sensor does.
  bool runs = !settings.passive;
  for (const auto& [other, o] : s.streams) {
    runs = runs || (other.second == &sensor && !o.settings.passive);
  }
  auto it = s.streams.find(key);
  if (runs && !run_from(it->second, now)) {
    end_stream(s, it);
  } else {
    follow_active(s, sensor, now);
  }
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
  follow_active(s, sensor, boot_time_ns());
  s.changed.notify_all();
}

// The samples of the client's stream held for the current batch (those due
// by now), then the flush event; the next batch keeps its time. Without a
// stream, or one that does not run, the flush event alone.
void flush(const sensor_description& sensor, uint64_t client_id) {
  streamer& s = the_streamer();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.streams.find({client_id, &sensor});
  if (it != s.streams.end() && it->second.running) {
    sensor_stream& st = it->second;
    if (!send_events(st, boot_time_ns(), st.one_by_one())) {
      end_stream(s, it);  // released or broken: the stream ends
      s.changed.notify_all();
      return;
    }
  }
  // Pushed under the lock: no sample of the stream comes between.
  push_batch(client_id, single_event_batch(sensor.id, SNS_STD_MSGID_SNS_STD_FLUSH_EVENT, ""));
}

stream_settings settings_of(const sns_client_request_msg& req) {
  stream_settings settings;
  settings.passive = req.request().is_passive();
  if (req.request().has_batching()) {
    const sns_std_request_batch_spec& spec = req.request().batching();
    settings.batch_period_us = spec.batch_period();
    settings.flush_period_us = spec.flush_period();
    settings.flush_only = spec.flush_only();
    settings.max_batch = spec.max_batch();
  }
  return settings;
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
  const float in_use = *std::lower_bound(rates.begin(), rates.end(), config.sample_rate());
  start_stream(sensor, client_id, jumbo, in_use, settings_of(req));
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
    case SNS_STD_SENSOR_MSGID_SNS_STD_ON_CHANGE_CONFIG: {
      if (!sensor.on_change()) break;
      // Nothing held back: only is_passive of the request counts.
      stream_settings settings;
      settings.passive = settings_of(req).passive;
      start_stream(sensor, client_id, jumbo, 0, settings);
      return;
    }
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
    out.push_back({key.first, st.sensor->id, st.rate_hz, st.settings.batch_period_us, st.start_ns,
                   st.sent, st.settings.passive, st.running});
  }
  return out;
}

}  // namespace framework_sim
