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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "framework_sim.h"
#include "hix_sim.h"
#include "host_root.h"
#include "properties_sim.h"
#include "restart_progress.h"
#include "sample_printer.h"
#include "sensor_attributes.h"
#include "sensor_client.h"
#include "sensor_lookup.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_std_sensor.pb.h"
#include "ssr.h"
#include "stream_check.h"
#include "voskel_sim.h"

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

// The sensor's identifier: the first that the lookup of `o.type` lists.
std::optional<int> look_up_sensor(const options& o, sensor_uid* id) {
  std::vector<sensor_uid> found;
  // The lookup's connection is closed again before the sensor's opens.
  if (!sensor_lookup().find(o.type, true, std::chrono::milliseconds(o.timeout_ms), &found)) {
    return fail("no answer for \"%s\" within %ld ms", o.type.c_str(), o.timeout_ms);
  }
  if (found.empty()) {
    return fail("no sensor of type \"%s\"", o.type.c_str());
  }
  *id = found.front();
  report("%s: sensor suid low=0x%016llx high=0x%016llx\n", o.type.c_str(),
         static_cast<unsigned long long>(id->low), static_cast<unsigned long long>(id->high));
  return std::nullopt;
}

// What the sensor's attributes make of the options.
struct sensor_kind {
  // An on-change sensor sends an event at once and one at each change: no
  // rate, no batches, and no sample times to check.
  bool on_change = false;
  double rate_hz = 0;  // 0 for an on-change sensor
};

// The sensor's attributes, printed once the options they rule out are
// refused.
std::optional<int> read_attributes(const options& o, sensor_client& sensor, sensor_kind* kind) {
  sns_std_attr_req attr_req;
  sensor.send(SNS_STD_MSGID_SNS_STD_ATTR_REQ, attr_req.SerializeAsString());
  sns_std_attr_event attrs;
  if (!sensor.wait_attributes(std::chrono::milliseconds(o.timeout_ms), &attrs)) {
    return fail("no attributes from the %s sensor within %ld ms", o.type.c_str(), o.timeout_ms);
  }
  if (std::optional<sns_std_error> e = sensor.error()) {
    return fail("the %s sensor answered the attribute request with %s", o.type.c_str(),
                sns_std_error_Name(*e).c_str());
  }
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
  print_attributes(report_out, attrs);
  *kind = {on_change, rate_hz};
  return std::nullopt;
}

// What the stream brought, for the summary.
struct stream_result {
  explicit stream_result(double rate_hz) : rate_in_use(rate_hz), check(rate_hz) {}

  long received = 0;
  // The rate of the sensor's last physical configuration event, else the
  // rate requested.
  double rate_in_use;
  bool configured = false;  // by such an event
  stream_check check;
  std::optional<uint64_t> run_start;
  std::optional<restart_progress::gap> restart_gap;
};

// How much to stream: a number of samples (or events), or for an on-change
// sensor without --count, seconds of wall time.
struct stream_plan {
  bool by_time = false;
  long target = 0;  // samples (or events); 0 by time
  double seconds = 0;
  std::chrono::milliseconds batch{0};
  const char* noun = "sample";
};

// Starts the stream: its configuration (with the rate and batch period) or
// its on-change configuration.
stream_plan start_stream(const options& o, const sensor_kind& kind, sensor_client& sensor) {
  const bool on_change = kind.on_change;
  const long batch_ms = o.batch_ms.value_or(0);
  const double seconds = o.seconds.value_or(2.0);
  const bool by_time = on_change && !o.count;
  long target = o.count ? *o.count : by_time ? 0 : std::lround(seconds * kind.rate_hz);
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
    report("streaming %ld samples at %g Hz, %s delivery%s\n", target, kind.rate_hz, delivery,
           batch_ms != 0 ? (", batches of " + std::to_string(batch_ms) + " ms").c_str() : "");
    sns_std_sensor_config config;
    config.set_sample_rate(static_cast<float>(kind.rate_hz));
    sensor.send(SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_CONFIG, config.SerializeAsString(),
                static_cast<uint32_t>(batch_ms * 1000));
  }
  return {by_time, target, seconds, std::chrono::milliseconds(batch_ms), noun};
}

// Takes what the stream sends until the plan is done; with --restart, asks
// for a restart of the sensor processor midway and waits for the new
// stream. Disables the stream at the end.
std::optional<int> stream(const options& o, const sensor_kind& kind, const stream_plan& plan,
                          sensor_client& sensor, stream_result* result) {
  const std::chrono::milliseconds timeout(o.timeout_ms);
  const bool on_change = kind.on_change;
  const bool by_time = plan.by_time;
  const long target = plan.target;
  const char* noun = plan.noun;
  const std::chrono::milliseconds batch = plan.batch;
  using clock = std::chrono::steady_clock;
  const clock::time_point started = clock::now();
  // trigger_ssr's pause is not the run's: the deadline moves by it.
  clock::time_point deadline = started + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(plan.seconds));
  restart_progress restart(o.restart, by_time, target, started + (deadline - started) / 2);
  // From the restart request, the new stream's first sample is awaited for
  // the restart's time plus a batch period.
  const std::chrono::milliseconds restart_wait = std::max(timeout, kRestartWait) + batch;

  stream_result& r = *result;
  sample_printer printer(o.type, o.csv);
  const auto take = [&](const stream_item& it) {
    if (it.kind == stream_item::kRestored) {
      restart.restored();
      r.check.new_stream();
      report("-- connection re-established: configuration sent again\n");
      return;
    }
    if (it.kind == stream_item::kConfigured) {
      if (on_change || it.rate_hz <= 0) return;
      r.rate_in_use = it.rate_hz;
      r.configured = true;
      r.check.new_rate(r.rate_in_use);
      report("-- physical configuration: %g Hz in use\n", r.rate_in_use);
      return;
    }
    const sample& s = it.s;
    if (!r.run_start) r.run_start = s.ts;
    restart.add(s.ts);
    if (!on_change) r.check.add(s.ts);
    ++r.received;
    printer.print(s, static_cast<double>(s.ts - *r.run_start) / 1e6);
  };
  for (;;) {
    clock::time_point now = clock::now();
    if (restart.due(now, r.received)) {
      // Everything received so far goes before the restart line.
      while (std::optional<stream_item> got = sensor.next(std::chrono::milliseconds(0))) {
        take(*got);
      }
      restart.requested(now + restart_wait);
      report("-- requesting a sensor processor restart (trigger_ssr)\n");
      std::fflush(stdout);
      if (trigger_ssr() != 0) {
        return fail("trigger_ssr failed");
      }
      deadline += clock::now() - now;
      now = clock::now();
    }
    const bool awaiting_restart = restart.awaiting();
    if (!awaiting_restart && (by_time ? r.received > 0 && now >= deadline : r.received >= target)) {
      break;
    }
    // With wall time, after the first event: whatever comes until the
    // deadline (or the time of the restart).
    const bool until_deadline = by_time && r.received > 0 && !awaiting_restart;
    // Else each sample is awaited for its period at the rate in use, the
    // batch period, in which its batch may leave, and the time-out.
    const std::chrono::milliseconds period(
        on_change ? 0 : static_cast<long>(std::ceil(1000 / r.rate_in_use)));
    std::chrono::milliseconds w = period + batch + timeout;
    if (awaiting_restart) {
      w = std::max(std::chrono::milliseconds(0),
                   std::chrono::ceil<std::chrono::milliseconds>(restart.awaited_until() - now));
    } else if (until_deadline) {
      const clock::time_point until = restart.pending() ? restart.at() : deadline;
      w = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    }
    std::optional<stream_item> got = sensor.next(w);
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
                    static_cast<long>(restart_wait.count()),
                    restart.is_restored() ? "" : " (no reconnection)");
      }
      return fail("no %s within %ld ms after %ld%s", noun, static_cast<long>(w.count()), r.received,
                  by_time ? "" : (" of " + std::to_string(target)).c_str());
    }
    take(*got);
  }
  sensor.send(SNS_CLIENT_MSGID_SNS_CLIENT_DISABLE_REQ, "");
  report("stream disabled\n");
  r.restart_gap = restart.gap_found();
  return std::nullopt;
}

// What arrived, the rate in use and what was lost; with a restart, the gap.
int summarize(const sensor_kind& kind, const stream_result& r) {
  const char* noun = kind.on_change ? "event" : "sample";
  report("%ss received: %ld\n", noun, r.received);
  const int64_t bad = r.check.lost() + r.check.out_of_order();
  if (!kind.on_change) {
    if (r.configured) {
      report("rate in use: %g Hz\n", r.rate_in_use);
    } else {
      report("rate in use: %g Hz (as requested: the sensor sent no configuration event)\n",
             r.rate_in_use);
    }
    if (std::optional<double> mean = r.check.mean_rate()) report("mean rate: %.2f Hz\n", *mean);
    report("lost or out-of-order samples: %lld\n", static_cast<long long>(bad));
  }
  if (const std::optional<restart_progress::gap>& gap = r.restart_gap) {
    const uint64_t start = *r.run_start;
    report(
        "restart: no %ss from %.3f ms to %.3f ms (gap %.3f ms); the stream resumed with "
        "%ld %ss\n",
        noun, static_cast<double>(gap->last_before - start) / 1e6,
        static_cast<double>(gap->first_after - start) / 1e6,
        static_cast<double>(gap->first_after - gap->last_before) / 1e6, gap->resumed, noun);
  }
  if (bad != 0) {
    return fail("samples were lost or out of order");
  }
  return 0;
}

// The example's road: look the sensor up, read its attributes, stream it
// (across a restart with --restart) and sum up what arrived.
int run(const options& o) {
  sensor_uid id;
  if (std::optional<int> rc = look_up_sensor(o, &id)) return *rc;
  sensor_client sensor(id);
  sensor_kind kind;
  if (std::optional<int> rc = read_attributes(o, sensor, &kind)) return *rc;
  stream_result result(kind.rate_hz);
  const stream_plan plan = start_stream(o, kind, sensor);
  if (std::optional<int> rc = stream(o, kind, plan, sensor, &result)) return *rc;
  return summarize(kind, result);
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
    if (!root.create(kProgram)) return fail("cannot create the host root for the restart file");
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
