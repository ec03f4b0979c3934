// vum_stream: the main job of libvum, against the simulated sensor framework
// of the host build. Looks a sensor up by data type, reads its attributes,
// streams its samples (the events of an on-change sensor, as its stream type
// attribute says), disables the stream and sums up what arrived. The rate in
// use is that of the sensor's physical configuration event, else the rate
// requested. With --restart it asks for a restart of the sensor processor
// once half the count (or time) has arrived, re-sends its configuration once
// the library has re-established the connection, and streams on until the
// count (or time) is reached and the new stream has sent a sample. SIGINT
// and SIGTERM end it without leaving its temporary host root behind.
//
//   vum_stream [--type T] [--rate HZ] [--count N | --seconds S] [--batch-ms MS]
//              [--queued] [--csv] [--restart] [--timeout-ms MS] [--silent]
//
// --silent makes the simulated framework never answer lookups, to show the
// time-out.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_line.h"
#include "framework_sim.h"
#include "hix_sim.h"
#include "properties_sim.h"
#include "sns_client.pb.h"
#include "sns_proximity.pb.h"
#include "sns_std.pb.h"
#include "sns_std_sensor.pb.h"
#include "ssr.h"
#include "suid_lookup.h"
#include "voskel_sim.h"
#include "vum_connection.h"

namespace {

constexpr const char* kProgram = "vum_stream";
// How long the simulated processor stays away on a restart.
constexpr std::chrono::milliseconds kRestartDownTime{300};
// A restart takes trigger_ssr's pause, the time away and the reconnection.
constexpr std::chrono::milliseconds kRestartWait{15000};
// The longest run: --seconds, and --count of a streaming sensor at its rate.
constexpr double kMaxSeconds = 3600;
constexpr long kMaxCount = 10000000;

struct options {
  std::string type = "accel";
  std::optional<double> rate_hz;  // default: from the sensor's rates
  std::optional<long> count;
  std::optional<double> seconds;
  std::optional<long> batch_ms;
  bool queued = false;
  bool csv = false;
  bool restart = false;
  long timeout_ms = 2000;
  bool silent = false;
};

void usage(FILE* out) {
  std::fprintf(out,
               "usage: %s [--type T] [--rate HZ] [--count N | --seconds S] [--batch-ms MS]\n"
               "       %*s [--queued] [--csv] [--restart] [--timeout-ms MS] [--silent]\n"
               "  --type T        data type to look up: accel (default), gyro, mag, pressure,\n"
               "                  proximity\n"
               "  --rate HZ       sample rate, within the sensor's rates (default 50 when the\n"
               "                  sensor lists it, else its highest rate)\n"
               "  --count N       samples (events of an on-change sensor) to receive; of a\n"
               "                  streaming sensor at most 3600 s of samples at the rate\n"
               "  --seconds S     or seconds of samples (default 2, at most 3600); of wall time\n"
               "                  for an on-change sensor\n"
               "  --batch-ms MS   batch period: samples arrive in batches of MS ms\n"
               "  --queued        events on the connection's worker thread, not real-time\n"
               "  --csv           one comma-separated line per sample on stdout, the rest on "
               "stderr\n"
               "  --restart       restart the sensor processor midway and resume the stream\n"
               "  --timeout-ms MS how long to wait for each answer beyond its sample period\n"
               "                  and batch period (default 2000)\n"
               "  --silent        the simulated framework never answers lookups\n"
               "  -h, --help      this text\n"
               "An on-change sensor (proximity) takes neither --rate nor --batch-ms.\n"
               "Lookups only: vum_lookup [--timeout-ms MS] [--silent] [data type ...]\n"
               "(scripts/example.sh lookup [data type ...]).\n",
               kProgram, static_cast<int>(std::strlen(kProgram)), "");
}

// The command line of vum_stream, its values read into `o`.
command_line::spec command_line_of(options* o) {
  return {kProgram,
          usage,
          {{"--queued", &o->queued},
           {"--csv", &o->csv},
           {"--restart", &o->restart},
           {"--silent", &o->silent}},
          {command_line::text("--type", "a data type such as accel or gyro", &o->type),
           command_line::positive_number("--rate", "Hz", 1000000, &o->rate_hz),
           command_line::whole_number("--count", "", 1, kMaxCount, &o->count),
           command_line::positive_number("--seconds", "seconds", kMaxSeconds, &o->seconds),
           command_line::whole_number("--batch-ms", "ms", 0, 60000, &o->batch_ms),
           command_line::timeout_ms(&o->timeout_ms)}};
}

// Where the report goes: stdout, or stderr when stdout carries the CSV.
FILE* report_out = stdout;

// The attribute lets the compiler check the arguments against the format. It stands on a separate
// declaration because GCC does not accept it in this place on a definition.
void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(report_out, fmt, args);
  va_end(args);
}

// Returns the exit code 1, so that a caller can print the reason and leave with one "return
// fail(...)".
int fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int fail(const char* fmt, ...) {
  // Puts the samples printed so far ahead of the error when both streams go to the same place.
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", kProgram);
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fputc('\n', stderr);
  return 1;
}

// The host root that exists now, for the signal thread; guarded by
// root_mutex.
std::mutex root_mutex;
std::string root_dir;

// The device's restart control file below a temporary host root (in
// TMPDIR, else /tmp), for trigger_ssr; removed again at the end, and on
// SIGINT or SIGTERM.
class host_root {
 public:
  bool create() {
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "vum_stream.XXXXXX").string();
    if (ec || mkdtemp(tmpl.data()) == nullptr) return false;
    {
      std::lock_guard<std::mutex> lock(root_mutex);
      root_dir = tmpl;
    }
    dir_ = tmpl;
    std::filesystem::create_directories(dir_ + "/sys/kernel/boot_nupa", ec);
    std::ofstream(dir_ + "/sys/kernel/boot_nupa/ssr") << "0";
    setenv("VUM_HOST_ROOT", dir_.c_str(), 1);
    return !ec && std::filesystem::exists(dir_ + "/sys/kernel/boot_nupa/ssr");
  }
  ~host_root() {
    if (dir_.empty()) return;
    framework_sim::stop_watching_restart_files();
    unsetenv("VUM_HOST_ROOT");
    std::lock_guard<std::mutex> lock(root_mutex);
    root_dir.clear();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
};

// Blocks SIGINT and SIGTERM in this thread and every thread started later,
// and starts the thread that takes them: it removes the host root and ends
// the program with 128 + the signal, as the signal itself would.
void end_on_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    std::lock_guard<std::mutex> lock(root_mutex);
    if (!root_dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root_dir, ec);
    }
    std::fflush(stdout);
    _exit(128 + sig);
  }).detach();
}

// Looks the sensors of `type` up; false after `timeout` without an answer.
bool look_up(const std::string& type, std::chrono::milliseconds timeout,
             std::vector<sensor_uid>* found) {
  std::mutex mutex;  // guards answered and *found
  std::condition_variable cond;
  bool answered = false;
  // The callback refers to the locals above, so the lookup is declared after them and destroyed
  // before them.
  suid_lookup lookup([&](const std::string& datatype, const std::vector<sensor_uid>& suids) {
    std::lock_guard<std::mutex> lock(mutex);
    // Only the first answer for this type is taken; later ones leave *found alone.
    if (datatype == type && !answered) {
      *found = suids;
      answered = true;
      cond.notify_all();
    }
  });
  lookup.request_suid(type, true);
  // Declared after the lookup, so the mutex is released before the lookup is destroyed and a
  // callback waiting for it can finish.
  std::unique_lock<std::mutex> lock(mutex);
  return cond.wait_for(lock, timeout, [&] { return answered; });
}

// A data event: the values of an sns_std_sensor_event, or the reading of an
// sns_proximity_event.
struct sample {
  uint64_t ts = 0;
  std::vector<float> values;
  bool proximity = false;
  bool near = false;
  uint32_t raw_adc = 0;
  int status = 0;
};

// What the sensor's connection received: samples, and between them marks of
// a restored connection and the rate in use of a physical configuration
// event (0 when the event gives none).
struct item {
  enum { kSample, kRestored, kConfigured } kind = kSample;
  sample s;
  double rate_hz = 0;
};

// One connection to one sensor. The event callback runs on the HIX callback
// thread (real-time) or on the worker thread (queued); the error callback on
// the worker thread. Both only queue what they got; the main thread prints.
class sensor_client {
 public:
  explicit sensor_client(const sensor_uid& id)
      : id_(id), conn_([this](const uint8_t* data, size_t size) { on_batch(data, size); }) {
    // The error type is ignored: each error report is taken as a connection that was lost and is
    // back.
    conn_.register_error_cb([this](vum_error_type) { on_restored(); });
  }

  void send(uint32_t msg_id, const std::string& payload, uint32_t batch_period_us = 0) {
    const std::string req = request(msg_id, payload, batch_period_us);
    if (msg_id == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_CONFIG ||
        msg_id == SNS_STD_SENSOR_MSGID_SNS_STD_ON_CHANGE_CONFIG) {
      std::lock_guard<std::mutex> lock(mutex_);
      config_ = req;
    }
    conn_.send_request(req);
  }

  // The attribute event, or the error an answer carried; false after
  // `timeout` without either.
  bool wait_attributes(std::chrono::milliseconds timeout, sns_std_attr_event* attrs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Either event ends the wait with true. If only an error came, *attrs stays as it was, so the
    // caller has to ask error() before using it.
    if (!cond_.wait_for(lock, timeout, [&] { return attrs_ || error_; })) return false;
    if (attrs_) *attrs = *attrs_;
    return true;
  }

  std::optional<sns_std_error> error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

  // The next item, or nothing after `timeout` or once an error event came.
  std::optional<item> next(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // An error wins over samples still queued. error_ is not cleared anywhere, so from then on
    // each call returns nothing at once, and the caller tells an error from a time-out through
    // error().
    if (!cond_.wait_for(lock, timeout, [&] { return !items_.empty() || error_; }) || error_) {
      return std::nullopt;
    }
    item it = items_.front();
    items_.pop_front();
    return it;
  }

  // A send that failed in the error callback.
  std::string resend_failure() {
    std::lock_guard<std::mutex> lock(mutex_);
    return resend_failure_;
  }

 private:
  // The payload is an already serialized message, which travels as plain bytes inside the request
  // addressed to this sensor.
  std::string request(uint32_t msg_id, const std::string& payload, uint32_t batch_period_us) {
    sns_client_request_msg req;
    req.mutable_suid()->set_suid_low(id_.low);
    req.mutable_suid()->set_suid_high(id_.high);
    req.set_msg_id(msg_id);
    req.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
    req.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
    req.mutable_request()->set_payload(payload);
    // A period of 0 leaves the batching field out of the message altogether rather than sending a
    // zero.
    if (batch_period_us != 0) {
      req.mutable_request()->mutable_batching()->set_batch_period(batch_period_us);
    }
    return req.SerializeAsString();
  }

  void on_batch(const uint8_t* data, size_t size) {
    sns_client_event_msg batch;
    if (!batch.ParseFromArray(data, static_cast<int>(size)) || batch.suid().suid_low() != id_.low ||
        batch.suid().suid_high() != id_.high) {
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const sns_client_event_msg_sns_client_event& event : batch.events()) {
      if (event.msg_id() == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT) {
        sns_std_sensor_event pb;
        if (pb.ParseFromString(event.payload()) && pb.data_size() >= 1) {
          sample s;
          s.ts = event.timestamp();
          s.values.assign(pb.data().begin(), pb.data().end());
          s.status = pb.status();
          items_.push_back({item::kSample, s});
        }
      } else if (event.msg_id() == SNS_PROXIMITY_MSGID_SNS_PROXIMITY_EVENT) {
        sns_proximity_event pb;
        if (pb.ParseFromString(event.payload())) {
          sample s;
          s.ts = event.timestamp();
          s.proximity = true;
          s.near = pb.proximity_event_type() == SNS_PROXIMITY_EVENT_TYPE_NEAR;
          s.raw_adc = pb.raw_adc();
          s.status = pb.status();
          items_.push_back({item::kSample, s});
        }
      } else if (event.msg_id() == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_PHYSICAL_CONFIG_EVENT) {
        sns_std_sensor_physical_config_event pb;
        if (pb.ParseFromString(event.payload())) {
          items_.push_back({item::kConfigured, {}, pb.has_sample_rate() ? pb.sample_rate() : 0});
        }
      } else if (event.msg_id() == SNS_STD_MSGID_SNS_STD_ATTR_EVENT) {
        sns_std_attr_event pb;
        if (pb.ParseFromString(event.payload())) attrs_ = pb;
      } else if (event.msg_id() == SNS_STD_MSGID_SNS_STD_ERROR_EVENT) {
        sns_std_error_event pb;
        error_ = pb.ParseFromString(event.payload()) ? pb.error() : SNS_STD_ERROR_FAILED;
      }
    }
    cond_.notify_all();
  }

  // The connection is back after a restart: the library re-sends nothing,
  // so the configuration goes out again from here.
  void on_restored() {
    std::string config;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back({item::kRestored, {}});  // before the first sample of the new stream
      config = config_;
      cond_.notify_all();
    }
    if (config.empty()) return;
    try {
      conn_.send_request(config);
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(mutex_);
      resend_failure_ = e.what();
      cond_.notify_all();
    }
  }

  const sensor_uid id_;
  std::mutex mutex_;  // guards the members below
  std::condition_variable cond_;
  std::string config_;  // the last configuration request sent
  std::optional<sns_std_attr_event> attrs_;
  std::optional<sns_std_error> error_;
  std::deque<item> items_;
  std::string resend_failure_;
  vum_connection conn_;  // last: its callbacks use the members above
};

// SNS_STD_SENSOR_ATTRID_STREAM_TYPE becomes "stream_type"; an id the enum does not know becomes
// "attribute" and its number.
std::string attr_name(int id) {
  // This test also protects the substr below: the name of an unknown id is empty, and cutting the
  // prefix off it would throw.
  if (!sns_std_sensor_attr_id_IsValid(id)) return "attribute " + std::to_string(id);
  std::string name = sns_std_sensor_attr_id_Name(static_cast<sns_std_sensor_attr_id>(id));
  name = name.substr(std::strlen("SNS_STD_SENSOR_ATTRID_"));
  // tolower is undefined for negative values other than EOF, hence the step through unsigned char.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Nested values are formatted by recursion and set in brackets, so a range inside a list reads
// like [1, 2], [3, 4]. A value without elements gives an empty string.
std::string format_value(const sns_std_attr_value& value) {
  std::string out;
  for (const sns_std_attr_value_data& item : value.values()) {
    // Each case below appends at least one character, so a non-empty result means that an element
    // came before this one.
    if (!out.empty()) out += ", ";
    char buf[64];
    switch (item.value_case()) {
      case sns_std_attr_value_data::kSubtype:
        out += "[" + format_value(item.subtype()) + "]";
        break;
      case sns_std_attr_value_data::kStr:
        out += "\"" + item.str() + "\"";
        break;
      case sns_std_attr_value_data::kFlt:
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(item.flt()));
        out += buf;
        break;
      case sns_std_attr_value_data::kSint:
        out += std::to_string(item.sint());
        break;
      case sns_std_attr_value_data::kBoolean:
        out += item.boolean() ? "true" : "false";
        break;
      case sns_std_attr_value_data::VALUE_NOT_SET:
        out += "-";
        break;
    }
  }
  return out;
}

// Returns the first match. The pointer leads into attrs and is valid only while that message lives
// unchanged.
const sns_std_attr_value* find_attr(const sns_std_attr_event& attrs, sns_std_sensor_attr_id id) {
  for (const sns_std_attr& a : attrs.attributes()) {
    if (a.attr_id() == id) return &a.value();
  }
  return nullptr;
}

void print_attributes(const sns_std_attr_event& attrs) {
  report("attributes:\n");
  for (const sns_std_attr& a : attrs.attributes()) {
    std::string value = format_value(a.value());
    // Only a single integer can be replaced by an enum name. Lists and other kinds leave v at -1
    // and keep the text from format_value, as does a number the enum does not know.
    const bool one_int = a.value().values_size() == 1 && a.value().values(0).has_sint();
    const int v = one_int ? static_cast<int>(a.value().values(0).sint()) : -1;
    if (a.attr_id() == SNS_STD_SENSOR_ATTRID_STREAM_TYPE && sns_std_sensor_stream_type_IsValid(v)) {
      value = sns_std_sensor_stream_type_Name(static_cast<sns_std_sensor_stream_type>(v));
    } else if (a.attr_id() == SNS_STD_SENSOR_ATTRID_RIGID_BODY &&
               sns_std_sensor_rigid_body_type_IsValid(v)) {
      value = sns_std_sensor_rigid_body_type_Name(static_cast<sns_std_sensor_rigid_body_type>(v));
    }
    report("  %-20s %s\n", attr_name(a.attr_id()).c_str(), value.c_str());
  }
}

// The stream type attribute; streaming when the sensor has none.
int stream_type(const sns_std_attr_event& attrs) {
  const sns_std_attr_value* type = find_attr(attrs, SNS_STD_SENSOR_ATTRID_STREAM_TYPE);
  if (type == nullptr || type->values_size() == 0 || !type->values(0).has_sint()) {
    return SNS_STD_SENSOR_STREAM_TYPE_STREAMING;
  }
  return static_cast<int>(type->values(0).sint());
}

// The rate without --rate: 50 Hz when the rates attribute lists it, else the
// highest rate it lists; 50 Hz for a sensor without the attribute.
double default_rate(const sns_std_attr_event& attrs) {
  constexpr float kPreferredHz = 50;
  const sns_std_attr_value* rates = find_attr(attrs, SNS_STD_SENSOR_ATTRID_RATES);
  if (rates == nullptr || rates->values_size() == 0) return kPreferredHz;
  float highest = -INFINITY;
  for (const sns_std_attr_value_data& r : rates->values()) {
    if (r.flt() == kPreferredHz) return kPreferredHz;
    highest = std::max(highest, r.flt());
  }
  return highest;
}

// Whether the rates attribute allows `rate_hz`: any rate from its lowest to
// its highest. A sensor without the attribute allows every rate.
bool rate_allowed(const sns_std_attr_event& attrs, double rate_hz, double* lowest,
                  double* highest) {
  const sns_std_attr_value* rates = find_attr(attrs, SNS_STD_SENSOR_ATTRID_RATES);
  // Returns before the bounds are written; the caller needs them only for the refusal message.
  if (rates == nullptr || rates->values_size() == 0) return true;
  *lowest = INFINITY;
  *highest = -INFINITY;
  // The infinite starting bounds make the first rate replace both. The rates need no particular
  // order.
  for (const sns_std_attr_value_data& r : rates->values()) {
    *lowest = std::min(*lowest, static_cast<double>(r.flt()));
    *highest = std::max(*highest, static_cast<double>(r.flt()));
  }
  // Only the ends matter: with rates of 25, 50 and 100, a request for 60 Hz passes and one for 120
  // Hz does not.
  return rate_hz >= *lowest && rate_hz <= *highest;
}

// Samples of one stream: from the start, or from a restart, to the end.
struct segment {
  uint64_t first_ts = 0;
  uint64_t last_ts = 0;
  // Counts periods since the first sample, not samples received: after samples 0, 1 and 3 it is 3
  // while count is 3 with the first included, and a late sample 2 raises only count.
  int64_t last_index = 0;
  long count = 0;
};

// Follows the sample times of each stream: sample n of a stream arrives
// stamped n periods after its first.
class stream_check {
 public:
  explicit stream_check(double rate_hz) : rate_hz_(rate_hz) {}

  void new_stream() { open_new_ = true; }
  // The samples that follow come at `rate_hz`, from a new first sample.
  void new_rate(double rate_hz) {
    rate_hz_ = rate_hz;
    open_new_ = true;
  }

  void add(uint64_t ts) {
    if (open_new_ || segments_.empty()) {
      segments_.push_back({ts, ts, 0, 1});
      open_new_ = false;
      return;
    }
    segment& seg = segments_.back();
    // The unsigned difference is read as signed, so a sample older than the first gives a negative
    // number instead of a huge one. At 50 Hz a sample 60,000,000 ns after the first gives 0.06 *
    // 50 = 3 periods.
    const double periods =
        static_cast<double>(static_cast<int64_t>(ts - seg.first_ts)) * rate_hz_ / 1e9;
    // Rounding accepts times up to half a period off the grid.
    const int64_t index = std::llround(periods);
    // An index that does not advance is a late or repeated sample. The last position stays, and
    // what was counted as lost before is not taken back: the order 0, 1, 3, 2 gives one lost and
    // one out of order.
    if (index <= seg.last_index) {
      ++out_of_order_;
    } else {
      // The next expected index adds nothing. After index 1, index 3 adds 3 - 1 - 1 = 1.
      lost_ += index - seg.last_index - 1;
      seg.last_index = index;
      seg.last_ts = ts;
    }
    ++seg.count;
  }

  int64_t lost() const { return lost_; }
  int64_t out_of_order() const { return out_of_order_; }

  // Samples per second within the streams, the gaps between them left out;
  // nothing before a stream has two samples.
  std::optional<double> mean_rate() const {
    double intervals = 0, seconds = 0;
    for (const segment& s : segments_) {
      intervals += static_cast<double>(s.last_index);
      seconds += static_cast<double>(s.last_ts - s.first_ts) / 1e9;
    }
    if (seconds <= 0) return std::nullopt;
    return intervals / seconds;
  }

 private:
  double rate_hz_;
  bool open_new_ = false;
  std::vector<segment> segments_;
  int64_t lost_ = 0;
  int64_t out_of_order_ = 0;
};

const char* status_name(int status) {
  switch (status) {
    case SNS_STD_SENSOR_SAMPLE_STATUS_UNRELIABLE:
      return "unreliable";
    case SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_LOW:
      return "low";
    case SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_MEDIUM:
      return "medium";
    case SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH:
      return "high";
    default:
      return "?";
  }
}

// The unit of each data type's values: printed after each value (the
// accelerometer's lines carry none: scripts read them in that form), and
// after each CSV column name.
struct unit {
  const char* type;
  const char* printed;
  const char* csv;
};
constexpr unit kUnits[] = {
    {"accel", "", "_m_s2"},
    {"gyro", " rad/s", "_rad_s"},
    {"mag", " \u00b5T", "_uT"},
    {"pressure", " hPa", "_hPa"},
};

const unit& unit_of(const std::string& type) {
  static constexpr unit kNone = {"", "", ""};
  for (const unit& u : kUnits) {
    if (type == u.type) return u;
  }
  return kNone;
}

// The name of value `i` of `n`: three are axes, one is named after the data
// type.
std::string value_label(const std::string& type, size_t i, size_t n) {
  if (n == 3) return std::string(1, static_cast<char>('x' + i));
  if (n == 1) return type;
  return "v" + std::to_string(i);
}

// One line per sample on stdout: readable, or comma-separated (its header
// before the first sample).
void print_sample(const options& o, const sample& s, double t_ms, bool* csv_header) {
  std::string line;
  char buf[64];
  if (o.csv) {
    if (!*csv_header) {
      std::string header = "t_ms";  // ms since the first sample
      if (s.proximity) header += ",near,raw_adc";
      for (size_t i = 0; i < s.values.size(); i++) {
        header += "," + value_label(o.type, i, s.values.size()) + unit_of(o.type).csv;
      }
      std::printf("%s,status\n", header.c_str());
      *csv_header = true;
    }
    std::snprintf(buf, sizeof buf, "%.3f", t_ms);
    line = buf;
    if (s.proximity) {
      std::snprintf(buf, sizeof buf, ",%d,%u", s.near ? 1 : 0, s.raw_adc);
      line += buf;
    }
    for (float v : s.values) {
      std::snprintf(buf, sizeof buf, ",%.4f", static_cast<double>(v));
      line += buf;
    }
    std::printf("%s,%d\n", line.c_str(), s.status);
    return;
  }
  std::snprintf(buf, sizeof buf, "%10.3f ms", t_ms);
  line = buf;
  if (s.proximity) {
    std::snprintf(buf, sizeof buf, "  proximity=%-4s  raw_adc=%4u", s.near ? "near" : "far",
                  s.raw_adc);
    line += buf;
  }
  for (size_t i = 0; i < s.values.size(); i++) {
    std::snprintf(buf, sizeof buf, "  %s=%8.4f%s", value_label(o.type, i, s.values.size()).c_str(),
                  static_cast<double>(s.values[i]), unit_of(o.type).printed);
    line += buf;
  }
  std::printf("%s  status=%s\n", line.c_str(), status_name(s.status));
}

// An option that the sensor rules out: exit 2, as for other bad options.
int refuse(const char* option, const std::string& why) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: %s\n", kProgram, option, why.c_str());
  return 2;
}

int refuse_on_change(const char* option, const std::string& type, const char* what) {
  return refuse(option,
                "the " + type + " sensor is an on-change sensor: it takes no " + std::string(what));
}

int run(const options& o) {
  const std::chrono::milliseconds timeout(o.timeout_ms);

  // 1. Look the sensor up.
  std::vector<sensor_uid> found;
  if (!look_up(o.type, timeout, &found)) {
    return fail("no answer for \"%s\" within %ld ms", o.type.c_str(), o.timeout_ms);
  }
  if (found.empty()) {
    return fail("no sensor of type \"%s\"", o.type.c_str());
  }
  const sensor_uid id = found.front();
  report("%s: sensor suid low=0x%016llx high=0x%016llx\n", o.type.c_str(),
         static_cast<unsigned long long>(id.low), static_cast<unsigned long long>(id.high));

  // 2. Its attributes, and the options they rule out.
  sensor_client sensor(id);
  sns_std_attr_req attr_req;
  sensor.send(SNS_STD_MSGID_SNS_STD_ATTR_REQ, attr_req.SerializeAsString());
  sns_std_attr_event attrs;
  if (!sensor.wait_attributes(timeout, &attrs)) {
    return fail("no attributes from the %s sensor within %ld ms", o.type.c_str(), o.timeout_ms);
  }
  if (std::optional<sns_std_error> e = sensor.error()) {
    return fail("the %s sensor answered the attribute request with %s", o.type.c_str(),
                sns_std_error_Name(*e).c_str());
  }
  // An on-change sensor sends an event at once and one at each change: no
  // rate, no batches, and no sample times to check.
  const bool on_change = stream_type(attrs) == SNS_STD_SENSOR_STREAM_TYPE_ON_CHANGE;
  if (on_change && o.rate_hz) return refuse_on_change("--rate", o.type, "rate");
  if (on_change && o.batch_ms) return refuse_on_change("--batch-ms", o.type, "batch period");
  const double rate_hz = on_change ? 0 : o.rate_hz.value_or(default_rate(attrs));
  double lowest = 0, highest = 0;
  char buf[160];
  if (!on_change && !rate_allowed(attrs, rate_hz, &lowest, &highest)) {
    std::snprintf(buf, sizeof buf, "expected a rate of the %s sensor, %g to %g Hz, got %g",
                  o.type.c_str(), lowest, highest, rate_hz);
    return refuse("--rate", buf);
  }
  // --count is capped as --seconds is: the same wall time at the rate.
  const long max_count =
      on_change ? kMaxCount : std::max(1L, static_cast<long>(std::floor(kMaxSeconds * rate_hz)));
  if (o.count && *o.count > max_count) {
    std::snprintf(buf, sizeof buf,
                  "expected a whole number from 1 to %ld (%g s at %g Hz), got \"%ld\"", max_count,
                  kMaxSeconds, rate_hz, *o.count);
    return refuse("--count", buf);
  }
  print_attributes(attrs);

  // 3. Stream: a number of samples (or events), or for an on-change sensor
  // without --count, seconds of wall time.
  const long batch_ms = o.batch_ms.value_or(0);
  const double seconds = o.seconds.value_or(2.0);
  const bool by_time = on_change && !o.count;
  long target = o.count ? *o.count : by_time ? 0 : std::lround(seconds * rate_hz);
  if (!by_time && target < 1) target = 1;
  const char* noun = on_change ? "event" : "sample";
  if (!by_time && o.restart && target < 2) {
    target = 2;
    report("with --restart: streaming 2 %ss, one before the restart and one after it\n", noun);
  }
  const char* delivery = o.queued ? "queued (worker thread)" : "real-time (HIX callback thread)";
  if (on_change) {
    if (by_time) {
      report("streaming events for %g s (on change), %s delivery\n", seconds, delivery);
    } else {
      report("streaming %ld events (on change), %s delivery\n", target, delivery);
    }
    sensor.send(SNS_STD_SENSOR_MSGID_SNS_STD_ON_CHANGE_CONFIG, "");
  } else {
    report("streaming %ld samples at %g Hz, %s delivery%s\n", target, rate_hz, delivery,
           batch_ms != 0 ? (", batches of " + std::to_string(batch_ms) + " ms").c_str() : "");
    sns_std_sensor_config config;
    config.set_sample_rate(static_cast<float>(rate_hz));
    sensor.send(SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_CONFIG, config.SerializeAsString(),
                static_cast<uint32_t>(batch_ms * 1000));
  }
  using clock = std::chrono::steady_clock;
  const clock::time_point started = clock::now();
  // trigger_ssr's pause is not the run's: the deadline moves by it.
  clock::time_point deadline =
      started + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  const clock::time_point restart_at = started + (deadline - started) / 2;
  clock::time_point restart_deadline;
  const std::chrono::milliseconds batch(batch_ms);
  // From the restart request, the new stream's first sample is awaited for
  // the restart's time plus a batch period.
  const std::chrono::milliseconds restart_wait = std::max(timeout, kRestartWait) + batch;

  // The rate in use: that of the sensor's last physical configuration event,
  // else the rate requested.
  double rate_in_use = rate_hz;
  bool configured = false;
  stream_check check(rate_hz);
  std::optional<uint64_t> run_start, last_before_restart, first_after_restart;
  long received = 0;
  long resumed = 0;  // since the connection was re-established
  bool restart_requested = false;
  bool restored = false;
  bool csv_header = false;
  const auto take = [&](const item& it) {
    if (it.kind == item::kRestored) {
      restored = true;
      check.new_stream();
      report("-- connection re-established: configuration sent again\n");
      return;
    }
    if (it.kind == item::kConfigured) {
      if (on_change || it.rate_hz <= 0) return;
      rate_in_use = it.rate_hz;
      configured = true;
      check.new_rate(rate_in_use);
      report("-- physical configuration: %g Hz in use\n", rate_in_use);
      return;
    }
    const sample& s = it.s;
    if (!run_start) run_start = s.ts;
    if (restored && !first_after_restart) first_after_restart = s.ts;
    if (!restored) last_before_restart = s.ts;
    if (restored) ++resumed;
    if (!on_change) check.add(s.ts);
    ++received;
    print_sample(o, s, static_cast<double>(s.ts - *run_start) / 1e6, &csv_header);
  };
  for (;;) {
    clock::time_point now = clock::now();
    if (o.restart && !restart_requested &&
        (by_time ? received > 0 && now >= restart_at : received >= (target + 1) / 2)) {
      // Everything received so far goes before the restart line.
      while (std::optional<item> got = sensor.next(std::chrono::milliseconds(0))) take(*got);
      restart_requested = true;
      report("-- requesting a sensor processor restart (trigger_ssr)\n");
      std::fflush(stdout);
      restart_deadline = now + restart_wait;
      if (trigger_ssr() != 0) {
        return fail("trigger_ssr failed");
      }
      deadline += clock::now() - now;
      now = clock::now();
    }
    const bool awaiting_restart = restart_requested && !first_after_restart;
    if (!awaiting_restart && (by_time ? received > 0 && now >= deadline : received >= target)) {
      break;
    }
    // With wall time, after the first event: whatever comes until the
    // deadline (or the time of the restart).
    const bool until_deadline = by_time && received > 0 && !awaiting_restart;
    // Else each sample is awaited for its period at the rate in use, the
    // batch period, in which its batch may leave, and the time-out.
    const std::chrono::milliseconds period(
        on_change ? 0 : static_cast<long>(std::ceil(1000 / rate_in_use)));
    std::chrono::milliseconds w = period + batch + timeout;
    if (awaiting_restart) {
      w = std::max(std::chrono::milliseconds(0),
                   std::chrono::ceil<std::chrono::milliseconds>(restart_deadline - now));
    } else if (until_deadline) {
      const clock::time_point until = o.restart && !restart_requested ? restart_at : deadline;
      w = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    }
    std::optional<item> got = sensor.next(w);
    if (!got) {
      if (std::optional<sns_std_error> e = sensor.error()) {
        return fail("the %s sensor answered with %s", o.type.c_str(),
                    sns_std_error_Name(*e).c_str());
      }
      if (!sensor.resend_failure().empty()) {
        return fail("re-sending the configuration failed: %s", sensor.resend_failure().c_str());
      }
      if (until_deadline) continue;
      if (awaiting_restart) {
        return fail("restart: the stream did not resume within %ld ms of the request%s",
                    static_cast<long>(restart_wait.count()), restored ? "" : " (no reconnection)");
      }
      return fail("no %s within %ld ms after %ld%s", noun, static_cast<long>(w.count()), received,
                  by_time ? "" : (" of " + std::to_string(target)).c_str());
    }
    take(*got);
  }
  sensor.send(SNS_CLIENT_MSGID_SNS_CLIENT_DISABLE_REQ, "");
  report("stream disabled\n");

  // 4. Summary.
  report("%ss received: %ld\n", noun, received);
  const int64_t bad = check.lost() + check.out_of_order();
  if (!on_change) {
    if (configured) {
      report("rate in use: %g Hz\n", rate_in_use);
    } else {
      report("rate in use: %g Hz (as requested: the sensor sent no configuration event)\n",
             rate_in_use);
    }
    if (std::optional<double> mean = check.mean_rate()) report("mean rate: %.2f Hz\n", *mean);
    report("lost or out-of-order samples: %lld\n", static_cast<long long>(bad));
  }
  if (o.restart && last_before_restart && first_after_restart) {
    report(
        "restart: no %ss from %.3f ms to %.3f ms (gap %.3f ms); the stream resumed with "
        "%ld %ss\n",
        noun, static_cast<double>(*last_before_restart - *run_start) / 1e6,
        static_cast<double>(*first_after_restart - *run_start) / 1e6,
        static_cast<double>(*first_after_restart - *last_before_restart) / 1e6, resumed, noun);
  }
  if (bad != 0) {
    return fail("samples were lost or out of order");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: SIGINT and SIGTERM go to the thread that
  // removes the host root.
  end_on_signals();
  options o;
  const command_line::spec spec = command_line_of(&o);
  if (std::optional<int> rc = command_line::parse(spec, argc, argv)) return *rc;
  if (o.count && o.seconds) {
    return command_line::usage_error(spec, "--count and --seconds: expected one of them, got both");
  }
  if (o.csv) {
    report_out = stderr;
    // Each line as it is made, for a program reading the pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
  }

  // The simulated device: its framework, its properties, its kernel files.
  // Only the library's error lines, kept by the log stand-in, unless the
  // environment asks for a level.
  if (std::getenv("VUM_LOG_LEVEL") == nullptr) voskel_sim::set_level(1);
  host_root root;
  if (o.restart) {
    if (!root.create()) return fail("cannot create the host root for the restart file");
    properties_sim::set("persist.vendor.sensors.hal_trigger_ssr", "true");
  }
  if (o.queued) {
    properties_sim::set("persist.vendor.sensors.enable.rt_task", "false");
  }
  framework_sim::install();
  framework_sim::set_answering(!o.silent);
  if (o.restart && !framework_sim::watch_restart_files(kRestartDownTime)) {
    return fail("cannot watch the restart file");
  }

  int rc = 1;
  try {
    rc = run(o);
  } catch (const std::exception& e) {
    rc = fail("%s", e.what());
  }
  // Every connection is closed: the simulated device goes down with its
  // timers.
  framework_sim::stop_watching_restart_files();
  hix_sim::reset();
  return rc;
}
