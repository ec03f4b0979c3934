// vum_stream: the main job of libvum, against the simulated sensor framework
// of the host build. Looks a sensor up by data type, reads its attributes,
// streams its samples (the events of an on-change sensor, as its stream type
// attribute says), disables the stream and sums up what arrived. With
// --restart it asks for a restart of the sensor processor midway, re-sends
// its configuration once the library has re-established the connection, and
// streams on.
//
//   vum_stream [--type T] [--rate HZ] [--count N | --seconds S] [--batch-ms MS]
//              [--queued] [--csv] [--restart] [--timeout-ms MS] [--silent]
//
// --silent makes the simulated framework never answer lookups, to show the
// time-out.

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
#include <vector>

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

void usage() {
  std::fprintf(stderr,
               "usage: %s [--type T] [--rate HZ] [--count N | --seconds S] [--batch-ms MS]\n"
               "       %*s [--queued] [--csv] [--restart] [--timeout-ms MS] [--silent]\n"
               "  --type T        data type to look up: accel (default), gyro, mag, pressure,\n"
               "                  proximity\n"
               "  --rate HZ       sample rate (default 50 when the sensor lists it, else its\n"
               "                  highest rate)\n"
               "  --count N       samples (events of an on-change sensor) to receive\n"
               "  --seconds S     or seconds of samples (default 2); of wall time for an\n"
               "                  on-change sensor\n"
               "  --batch-ms MS   batch period: samples arrive in batches of MS ms\n"
               "  --queued        events on the connection's worker thread, not real-time\n"
               "  --csv           one comma-separated line per sample on stdout, the rest on "
               "stderr\n"
               "  --restart       restart the sensor processor midway and resume the stream\n"
               "  --timeout-ms MS how long to wait for each answer (default 2000)\n"
               "  --silent        the simulated framework never answers lookups\n"
               "An on-change sensor (proximity) takes neither --rate nor --batch-ms.\n",
               kProgram, static_cast<int>(std::strlen(kProgram)), "");
}

bool parse_long(const char* s, long min, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || errno != 0 || v < min || v > max) return false;
  *out = v;
  return true;
}

bool parse_positive(const char* s, double max, double* out) {
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s || *end != '\0' || !std::isfinite(v) || v <= 0 || v > max) return false;
  *out = v;
  return true;
}

// Readers of an option's value into a field of the options: a whole number
// from Min to Max, a number above 0 and at most Max, a non-empty string.
// False for a value they do not accept.
template <auto Field, long Min, long Max>
bool read_long(const char* value, options* o) {
  long l = 0;
  if (!parse_long(value, Min, Max, &l)) return false;
  o->*Field = l;
  return true;
}

template <auto Field, long Max>
bool read_positive(const char* value, options* o) {
  double d = 0;
  if (!parse_positive(value, Max, &d)) return false;
  o->*Field = d;
  return true;
}

bool read_type(const char* value, options* o) {
  if (*value == '\0') return false;
  o->type = value;
  return true;
}

// An option that takes a value: what it accepts, and its reader.
struct value_option {
  const char* name;
  const char* accepts;
  bool (*read)(const char* value, options* o);
};

const value_option kValueOptions[] = {
    {"--type", "a data type such as accel or gyro", read_type},
    {"--rate", "a number of Hz (above 0, at most 1000000)",
     read_positive<&options::rate_hz, 1000000>},
    {"--count", "a whole number from 1 to 10000000", read_long<&options::count, 1, 10000000>},
    {"--seconds", "a number of seconds (above 0, at most 3600)",
     read_positive<&options::seconds, 3600>},
    {"--batch-ms", "a whole number of ms from 0 to 60000", read_long<&options::batch_ms, 0, 60000>},
    {"--timeout-ms", "a whole number of ms from 1 to 600000",
     read_long<&options::timeout_ms, 1, 600000>},
};

bool is_help(const char* arg) {
  return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0;
}

// Reads the options; for a bad one, sets `error` to a line that names the
// option and what it accepts, and returns false.
bool parse_options(int argc, char** argv, options* o, std::string* error) {
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    bool* flag = arg == "--queued"    ? &o->queued
                 : arg == "--csv"     ? &o->csv
                 : arg == "--restart" ? &o->restart
                 : arg == "--silent"  ? &o->silent
                                      : nullptr;
    if (flag != nullptr) {
      *flag = true;
      continue;
    }
    const value_option* option = nullptr;
    for (const value_option& v : kValueOptions) {
      if (arg == v.name) option = &v;
    }
    if (option == nullptr) {
      *error = arg + ": unknown option";
      return false;
    }
    const char* value = i + 1 < argc ? argv[++i] : nullptr;
    if (value == nullptr || !option->read(value, o)) {
      *error = arg + ": expected " + option->accepts + ", got " +
               (value == nullptr ? "nothing" : "\"" + std::string(value) + "\"");
      return false;
    }
  }
  if (o->count && o->seconds) {
    *error = "--count and --seconds: expected one of them, got both";
    return false;
  }
  return true;
}

// Where the report goes: stdout, or stderr when stdout carries the CSV.
FILE* report_out = stdout;

void report(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void report(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::vfprintf(report_out, fmt, args);
  va_end(args);
}

int fail(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int fail(const char* fmt, ...) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", kProgram);
  va_list args;
  va_start(args, fmt);
  std::vfprintf(stderr, fmt, args);
  va_end(args);
  std::fputc('\n', stderr);
  return 1;
}

// The device's restart control file below a temporary host root, for
// trigger_ssr; removed again at the end.
class host_root {
 public:
  bool create() {
    char tmpl[] = "/tmp/vum_stream.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return false;
    dir_ = tmpl;
    std::error_code ec;
    std::filesystem::create_directories(dir_ + "/sys/kernel/boot_nupa", ec);
    std::ofstream(dir_ + "/sys/kernel/boot_nupa/ssr") << "0";
    setenv("VUM_HOST_ROOT", dir_.c_str(), 1);
    return !ec && std::filesystem::exists(dir_ + "/sys/kernel/boot_nupa/ssr");
  }
  ~host_root() {
    if (dir_.empty()) return;
    framework_sim::stop_watching_restart_files();
    unsetenv("VUM_HOST_ROOT");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
};

// Looks the sensors of `type` up; false after `timeout` without an answer.
bool look_up(const std::string& type, std::chrono::milliseconds timeout,
             std::vector<sensor_uid>* found) {
  std::mutex mutex;  // guards answered and *found
  std::condition_variable cond;
  bool answered = false;
  suid_lookup lookup([&](const std::string& datatype, const std::vector<sensor_uid>& suids) {
    std::lock_guard<std::mutex> lock(mutex);
    if (datatype == type && !answered) {
      *found = suids;
      answered = true;
      cond.notify_all();
    }
  });
  lookup.request_suid(type, true);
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

// What the sensor's connection received: samples, and marks of a restored
// connection between them.
struct item {
  bool restored = false;
  sample s;
};

// One connection to one sensor. The event callback runs on the HIX callback
// thread (real-time) or on the worker thread (queued); the error callback on
// the worker thread. Both only queue what they got; the main thread prints.
class sensor_client {
 public:
  explicit sensor_client(const sensor_uid& id)
      : id_(id), conn_([this](const uint8_t* data, size_t size) { on_batch(data, size); }) {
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
  std::string request(uint32_t msg_id, const std::string& payload, uint32_t batch_period_us) {
    sns_client_request_msg req;
    req.mutable_suid()->set_suid_low(id_.low);
    req.mutable_suid()->set_suid_high(id_.high);
    req.set_msg_id(msg_id);
    req.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
    req.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
    req.mutable_request()->set_payload(payload);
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
          items_.push_back({false, s});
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
          items_.push_back({false, s});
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
      items_.push_back({true, {}});  // before the first sample of the new stream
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

std::string attr_name(int id) {
  if (!sns_std_sensor_attr_id_IsValid(id)) return "attribute " + std::to_string(id);
  std::string name = sns_std_sensor_attr_id_Name(static_cast<sns_std_sensor_attr_id>(id));
  name = name.substr(std::strlen("SNS_STD_SENSOR_ATTRID_"));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::string format_value(const sns_std_attr_value& value) {
  std::string out;
  for (const sns_std_attr_value_data& item : value.values()) {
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
  if (rates == nullptr || rates->values_size() == 0) return true;
  *lowest = INFINITY;
  *highest = -INFINITY;
  for (const sns_std_attr_value_data& r : rates->values()) {
    *lowest = std::min(*lowest, static_cast<double>(r.flt()));
    *highest = std::max(*highest, static_cast<double>(r.flt()));
  }
  return rate_hz >= *lowest && rate_hz <= *highest;
}

// Samples of one stream: from the start, or from a restart, to the end.
struct segment {
  uint64_t first_ts = 0;
  uint64_t last_ts = 0;
  int64_t last_index = 0;
  long count = 0;
};

// Follows the sample times of each stream: sample n of a stream arrives
// stamped n periods after its first.
class stream_check {
 public:
  explicit stream_check(double rate_hz) : rate_hz_(rate_hz) {}

  void new_stream() { open_new_ = true; }

  void add(uint64_t ts) {
    if (open_new_ || segments_.empty()) {
      segments_.push_back({ts, ts, 0, 1});
      open_new_ = false;
      return;
    }
    segment& seg = segments_.back();
    const double periods =
        static_cast<double>(static_cast<int64_t>(ts - seg.first_ts)) * rate_hz_ / 1e9;
    const int64_t index = std::llround(periods);
    if (index <= seg.last_index) {
      ++out_of_order_;
    } else {
      lost_ += index - seg.last_index - 1;
      seg.last_index = index;
      seg.last_ts = ts;
    }
    ++seg.count;
  }

  int64_t lost() const { return lost_; }
  int64_t out_of_order() const { return out_of_order_; }

  // Samples per second within the streams, the gaps between them left out.
  double mean_rate() const {
    double intervals = 0, seconds = 0;
    for (const segment& s : segments_) {
      intervals += static_cast<double>(s.last_index);
      seconds += static_cast<double>(s.last_ts - s.first_ts) / 1e9;
    }
    return seconds > 0 ? intervals / seconds : 0;
  }

 private:
  const double rate_hz_;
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

// The unit printed after each value of a data type. The accelerometer's
// lines (m/s^2) carry none: scripts read them in that form.
const char* unit_of(const std::string& type) {
  if (type == "gyro") return " rad/s";
  if (type == "mag") return " \u00b5T";
  if (type == "pressure") return " hPa";
  return "";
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
      std::string header = "t_ms";
      if (s.proximity) header += ",near,raw_adc";
      for (size_t i = 0; i < s.values.size(); i++) {
        header += "," + value_label(o.type, i, s.values.size());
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
                  static_cast<double>(s.values[i]), unit_of(o.type));
    line += buf;
  }
  std::printf("%s  status=%s\n", line.c_str(), status_name(s.status));
}

// An option that the sensor's stream type rules out: exit 2, as for other
// bad options.
int refuse(const char* option, const std::string& type, const char* what) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s: the %s sensor is an on-change sensor: it takes no %s\n", kProgram,
               option, type.c_str(), what);
  return 2;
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

  // 2. Its attributes.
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
  print_attributes(attrs);
  // An on-change sensor sends an event at once and one at each change: no
  // rate, no batches, and no sample times to check.
  const bool on_change = stream_type(attrs) == SNS_STD_SENSOR_STREAM_TYPE_ON_CHANGE;
  if (on_change && o.rate_hz) return refuse("--rate", o.type, "rate");
  if (on_change && o.batch_ms) return refuse("--batch-ms", o.type, "batch period");
  const double rate_hz = on_change ? 0 : o.rate_hz.value_or(default_rate(attrs));
  double lowest = 0, highest = 0;
  if (!on_change && !rate_allowed(attrs, rate_hz, &lowest, &highest)) {
    return fail("rate %g Hz is not allowed by the %s sensor: its rates are %g to %g Hz", rate_hz,
                o.type.c_str(), lowest, highest);
  }

  // 3. Stream: a number of samples (or events), or for an on-change sensor
  // without --count, seconds of wall time.
  const long batch_ms = o.batch_ms.value_or(0);
  const double seconds = o.seconds.value_or(2.0);
  const bool by_time = on_change && !o.count;
  long target = o.count ? *o.count : by_time ? 0 : std::lround(seconds * rate_hz);
  if (!by_time && target < 1) target = 1;
  if (!by_time && o.restart && target < 2) target = 2;
  const char* noun = on_change ? "event" : "sample";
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
  const clock::time_point deadline =
      started + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  const clock::time_point restart_at = started + (deadline - started) / 2;
  // Each sample is awaited for the batch period, in which its batch may
  // leave, plus the time-out.
  const std::chrono::milliseconds batch(batch_ms);
  const std::chrono::milliseconds wait = timeout + batch;
  const std::chrono::milliseconds restart_wait = std::max(timeout, kRestartWait) + batch;

  stream_check check(rate_hz);
  uint64_t run_start = 0;
  long received = 0;
  long resumed = 0;  // since the connection was re-established
  bool restart_requested = false;
  bool restored = false;
  bool csv_header = false;
  uint64_t restart_last_ts = 0, restart_first_ts = 0;
  for (;;) {
    const clock::time_point now = clock::now();
    if (o.restart && !restart_requested &&
        (by_time ? received > 0 && now >= restart_at : received >= target / 2)) {
      restart_requested = true;
      report("-- requesting a sensor processor restart (trigger_ssr)\n");
      std::fflush(stdout);
      if (trigger_ssr() != 0) {
        return fail("trigger_ssr failed");
      }
    }
    if (by_time ? received > 0 && now >= deadline : received >= target) break;
    const bool awaiting_restart = restart_requested && restart_first_ts == 0;
    // With wall time, after the first event: whatever comes until the
    // deadline (or the time of the restart).
    const bool until_deadline = by_time && received > 0 && !awaiting_restart;
    std::chrono::milliseconds w = awaiting_restart ? restart_wait : wait;
    if (until_deadline) {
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
      return fail("no %s within %ld ms after %ld%s%s", noun, static_cast<long>(w.count()), received,
                  by_time ? "" : (" of " + std::to_string(target)).c_str(),
                  restart_requested && !restored ? " (no reconnection)" : "");
    }
    if (got->restored) {
      restored = true;
      check.new_stream();
      report("-- connection re-established: configuration sent again\n");
      continue;
    }
    const sample& s = got->s;
    if (run_start == 0) run_start = s.ts;
    if (restored && restart_first_ts == 0) restart_first_ts = s.ts;
    if (!restored) restart_last_ts = s.ts;
    if (restored) ++resumed;
    if (!on_change) check.add(s.ts);
    ++received;
    print_sample(o, s, static_cast<double>(s.ts - run_start) / 1e6, &csv_header);
  }
  sensor.send(SNS_CLIENT_MSGID_SNS_CLIENT_DISABLE_REQ, "");
  report("stream disabled\n");

  // 4. Summary.
  report("%ss received: %ld\n", noun, received);
  const int64_t bad = check.lost() + check.out_of_order();
  if (!on_change) {
    report("mean rate: %.2f Hz\n", check.mean_rate());
    report("lost or out-of-order samples: %lld\n", static_cast<long long>(bad));
  }
  if (o.restart) {
    report(
        "restart: no %ss from %.3f ms to %.3f ms (gap %.3f ms); the stream resumed with "
        "%ld %ss\n",
        noun, static_cast<double>(restart_last_ts - run_start) / 1e6,
        static_cast<double>(restart_first_ts - run_start) / 1e6,
        static_cast<double>(restart_first_ts - restart_last_ts) / 1e6, resumed, noun);
  }
  if (bad != 0) {
    return fail("samples were lost or out of order");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (is_help(argv[i])) {
      usage();
      return 0;
    }
  }
  options o;
  std::string error;
  if (!parse_options(argc, argv, &o, &error)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
    usage();
    return 2;
  }
  if (o.csv) report_out = stderr;

  // The simulated device: its framework, its properties, its kernel files.
  voskel_sim::set_level(1);  // only the library's error lines, kept by the log stand-in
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
