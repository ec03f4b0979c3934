// A simulated sensor framework behind the HIX stand-in's sensor client
// service, for tests and examples (never part of libvum.so). It answers the
// sns_client_request_msg requests that reach the service:
//
// - the lookup sensor at 0xABABABABABABABAB/0xABABABABABABABAB answers each
//   lookup request (message 512) with one lookup event (768) listing the
//   sensors configured for the data type, and sends the list again to every
//   client that asked for updates when a sensor of that data type is added;
//   it answers an attribute request (1) with one attribute event (128), and
//   a disable request (10) ends every update registration of the client
//   that sends it, with no answer;
// - the streaming sensors (accelerometer, gyroscope, magnetometer, pressure)
//   and the on-change proximity sensor answer an attribute request (1) with
//   one attribute event (128) and send their events from a configuration
//   request (513 for a streaming sensor, 514 for proximity) until a disable
//   request (10), the release of the client or a restart. A client has one
//   stream per sensor: a request to one sensor leaves its streams of the
//   others as they were. A flush request (2, no payload message) sends at
//   once what the client's stream of that sensor holds for its current
//   batch, then a flush event (129, no payload) in a batch of its own; the
//   stream's next batch leaves when it would have without the flush.
//   Without a stream of that sensor, and from the proximity sensor, which
//   holds nothing back, the flush event comes alone;
// - a request that cannot be parsed, names a sensor that is not simulated,
//   or carries a message id its sensor does not know, is answered with an
//   sns_std_error_event (130) from the sensor it names, or from the lookup
//   sensor (the framework's own) when it names none.
//
// Every batch is one sns_client_event_msg, a report indication while it fits
// 1000 bytes. A larger batch is a jumbo report indication (up to 62000
// bytes) only for a request that asked for jumbo reports (use_jumbo_report):
// the request the batch answers, or the configuration that started its
// stream. For any other the events are split over reports, in order. A
// single event larger than a report can carry (a long lookup list) is sent
// as a jumbo report all the same: nothing else carries it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace framework_sim {

struct suid {
  uint64_t low = 0;
  uint64_t high = 0;
};

// A lookup request as the lookup sensor received it.
struct lookup {
  uint64_t client_id = 0;
  std::string data_type;
  bool register_updates = false;
  bool default_only = true;
};

// The lookup sensor's identifier, both halves.
constexpr uint64_t kLookupSuidHalf = 0xABABABABABABABABull;
// The simulated sensors' identifiers, each listed for its data type.
constexpr suid kAccelSuid{0x0123456789abcdefull, 0x1000000000000001ull};      // "accel"
constexpr suid kGyroSuid{0x2222222222222201ull, 0x2000000000000001ull};       // "gyro"
constexpr suid kMagSuid{0x3333333333333301ull, 0x3000000000000001ull};        // "mag"
constexpr suid kPressureSuid{0x4444444444444401ull, 0x4000000000000001ull};   // "pressure"
constexpr suid kProximitySuid{0x5555555555555501ull, 0x5000000000000001ull};  // "proximity"

// Attaches the simulated service to the HIX stand-in when it is not yet,
// makes the framework the service's request handler and brings it back to
// its start: every stream stopped, no restart file watched, lookups
// answered, no lookup or registration kept, and the lookup table listing
// each simulated sensor for its data type ("accel" -> kAccelSuid, "gyro" ->
// kGyroSuid, "mag" -> kMagSuid, "pressure" -> kPressureSuid, "proximity" ->
// kProximitySuid). A reset of the service (hix_sim::reset,
// hix_host::reset) stops the framework the same way and leaves the default
// handler in its place.
void install();

// ---- The lookup sensor ----

// The sensors listed for a data type, in order; replaces the previous list.
void set_sensors(const std::string& data_type, const std::vector<suid>& suids);

// Appends a sensor and sends the new list to every client registered for
// updates of that data type.
void add_sensor(const std::string& data_type, suid id);

// When false, lookup requests are answered at the HIX level but no lookup
// event is sent (a framework that never answers).
void set_answering(bool answering);

// Lookup requests received so far, oldest first.
std::vector<lookup> lookups();

// ---- The streaming sensors ----
//
// Each streaming sensor's attribute event gives its name, vendor, type,
// rates, ranges with their resolutions, stream type (streaming) and the
// rest. A configuration request (513, sns_std_sensor_config) with a
// sample_rate from the lowest to the highest of its rates attribute starts,
// or restarts, the client's stream of that sensor at the rate in use: the
// lowest listed rate at or above the request. The stream sends first a
// physical configuration event (768, sns_std_sensor_physical_config_event:
// the rate in use, the selected range and resolution, the operating mode
// and its current, dri_enabled and stream_is_synchronous) in a batch of its
// own, stamped with the start; then sample n carries the boot-clock
// timestamp start + floor(n * 1e9 / rate in use) ns, start being the time
// the request arrived, and the sensor's values with status ACCURACY_HIGH:
//
// - accelerometer (10, 25, 50, 100, 200, 400 Hz): three values in m/s^2 of
//   a device lying still and tilted slowly (gravity along z);
// - gyroscope (the same rates): three values in rad/s near 0;
// - magnetometer (10, 25, 50, 100 Hz): three values in uT of the earth's
//   field (about 47 uT);
// - pressure (1, 5, 10, 25 Hz): one value in hPa near 1013.
//
// Every value carries a small noise. Without batching each sample is a
// batch of its own, sent when its time comes. The batch_spec of the
// request's sns_std_request (periods in microseconds) holds samples back:
//
// - batch_period: the samples up to start + k * batch_period leave together
//   at that time;
// - flush_only: the samples are held until a flush request, or until the
//   FIFO is full (fifo_size samples of the attributes, 1 for a sensor that
//   lists none), which sends them; the batch period is not used;
// - max_batch: a batch leaves when the FIFO is full, not at the period;
// - flush_period: held samples leave at the latest this long after the
//   oldest of them, whichever of the above holds them.
//
// A batch leaves in as many indications as the client's largest needs
// (62000 bytes when the request asked for jumbo reports, else 1000). A rate
// out of range, none, NaN or a payload that is no configuration is answered
// with SNS_STD_ERROR_INVALID_VALUE and leaves a running stream as it was.
//
// A passive request (is_passive) starts nothing: its stream sends samples,
// at the rate in use of its own request, only while another client has an
// active stream of the same sensor. It starts when the first such stream
// does (or at once, when one runs), with its configuration event, and ends
// when the last one ends, sending at once what it holds; it starts again
// with the next.
//
// ---- The proximity sensor ----
//
// An on-change sensor (stream type ON_CHANGE in its attributes, which list
// no rates) whose state changes between far and near every
// kProximityPeriod, on multiples of it on the boot clock. The on-change
// configuration request (514, no payload message) starts, or restarts, the
// client's stream: one sns_proximity_event (769) at once with the current
// state, then one at each change, stamped with the time of the change, each
// a batch of its own. An event carries the state, a raw ADC value (about
// 950 near, about 60 far) and status ACCURACY_HIGH. It has no configuration
// event and holds nothing back (the request's batching fields are not read); a
// passive request runs as a streaming sensor's does. A standard
// configuration (513) is answered with SNS_STD_ERROR_NOT_SUPPORTED.
constexpr std::chrono::milliseconds kProximityPeriod{300};

// A stream, as its sensor sees it.
struct stream {
  uint64_t client_id = 0;
  suid sensor;
  float rate_hz = 0;             // the rate in use; 0 for proximity
  uint32_t batch_period_us = 0;  // 0: no batching
  uint64_t start_ns = 0;         // boot clock; the timestamp of event 0
  uint64_t samples_sent = 0;     // events sent, but the configuration events
  bool passive = false;
  bool running = true;  // false: passive, and no active stream of its sensor runs
};

// The streams, by client id, then sensor (accelerometer, gyroscope,
// magnetometer, pressure, proximity).
std::vector<stream> streams();

// ---- Restart of the sensor processor ----

// Stops every stream of every sensor, takes the service away, breaks every
// open client's connection (error HIX_SERVICE_ERR) and brings the service
// back after `down_time` (on the HIX stand-in's timer). Clients that
// reconnect have no stream until they configure again.
void restart(std::chrono::milliseconds down_time);

// Watches the kernel's restart control files under the host root
// (VUM_HOST_ROOT + "/sys/kernel/boot_nupa/ssr" and ".../boot_adsp/ssr", those
// that exist now) and restarts with `down_time` each time one is closed
// after a write and begins with "1". Replaces an earlier watch. False when
// neither file exists or cannot be watched.
bool watch_restart_files(std::chrono::milliseconds down_time);
void stop_watching_restart_files();

// Restarts since install(), through either way.
uint64_t restarts();

}  // namespace framework_sim
