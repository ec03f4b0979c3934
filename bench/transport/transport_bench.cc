// Cost of one indication in the transport, each case beside its physical
// floor (allocating the payload's exact length, copying it from the wire
// body, freeing it): real-time delivery of reports and jumbo reports,
// queued delivery with the worker on the producer's CPU and on another
// core, a round-trip probe (two threads bouncing a cache line between those
// two cores) to state the queued cost in cross-core round trips, and end to
// end from the HIX stand-in's push to the callback.
//
// Every thread the cases use (the connections' workers and HIX callback
// threads, the stand-in's service, the probe's partner) is started before
// the first benchmark and lives to the end, so that every case and every
// floor runs with the same threads alive: the C library's heap takes its
// locks only once a second thread exists. The heap keeps its default
// settings; a run with tuned settings (GLIBC_TUNABLES, see scripts/bench.sh)
// labels its ratios as such and states no targets.
//
// The benchmark thread runs on one CPU (the near CPU); the far CPU is
// another core, chosen as one that shares no cache below the last level
// with it where the topology says so. VUM_BENCH_CPUS=near,far chooses them.
// The two-core cases need two CPUs: on a machine with one they are left out
// (the program says so), and the far CPU is the near one.
//
// Indications reach the transport as the HIX library delivers them: through
// the indication callback the connection registered, with the data it
// registered. Every delivering case counts its deliveries and fails when
// they fall short; a wait for deliveries gives up after kDeliveryWait.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_program.h"
#include "hix_host.h"
#include "hix_sim.h"
#include "properties_sim.h"
#include "sns_client_api_v01.h"
#include "voskel_sim.h"
#include "vum_hix_connection.h"

namespace {

// Queued events not yet delivered before the producer waits.
constexpr uint64_t kQueueWindow = 64;
// How long a case waits for deliveries before it fails.
constexpr std::chrono::seconds kDeliveryWait(10);

hix_idl_service_object* service() {
  return SNS_CLIENT_SVC_get_service_object_internal_v01(1, 2, 6);
}

// The wire body of a report (0x21) or jumbo report (0x22) indication.
template <typename Record>
std::string encode_indication(uint16_t msg_id, size_t payload_len) {
  auto rec = std::make_unique<Record>();
  std::memset(rec.get(), 0, sizeof *rec);
  rec->client_id = 1;
  rec->payload_len = static_cast<uint32_t>(payload_len);
  for (size_t i = 0; i < payload_len; ++i) rec->payload[i] = static_cast<uint8_t>(i * 7);
  std::string out(sizeof *rec + 64, '\0');
  uint32_t written = 0;
  if (hix_idl_message_encode(service(), HIX_IDL_INDICATION, msg_id, rec.get(), sizeof *rec, &out[0],
                             static_cast<uint32_t>(out.size()), &written) != 0) {
    std::fprintf(stderr, "encode failed\n");
    std::abort();
  }
  out.resize(written);
  return out;
}

// One indication as the transport receives it.
struct indication {
  unsigned int id;
  size_t payload_len;
  std::string body;
  // The payload inside the body, where the floor copies it from: after
  // TLV 0x01 (3 + 8 bytes) and TLV 0x02's header and count (3 + 2).
  const char* payload() const { return body.data() + 16; }
};

indication make_indication(bool jumbo, size_t len) {
  if (jumbo) {
    return {SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01, len,
            encode_indication<SNS_CLIENT_JUMBO_REPORT_IND_V01>(
                SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01, len)};
  }
  return {SNS_CLIENT_MSG_ID_REPORT_IND_V01, len,
          encode_indication<SNS_CLIENT_REPORT_IND_V01>(SNS_CLIENT_MSG_ID_REPORT_IND_V01, len)};
}

// The cases, with the names the benchmarks take from them.
constexpr int kReport100 = 0, kReport1000 = 1, kJumbo1001 = 2, kJumbo62000 = 3;
constexpr const char* kCaseNames[] = {"report_100", "report_1000", "jumbo_1001", "jumbo_62000"};
constexpr const char* kCaseLabels[] = {"report 100", "report 1000", "jumbo 1001", "jumbo 62000"};

const indication& indication_of(int which) {
  static const indication cases[] = {make_indication(false, 100), make_indication(false, 1000),
                                     make_indication(true, 1001), make_indication(true, 62000)};
  return cases[which];
}

void pin_self(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0) {
    std::fprintf(stderr, "cannot run on CPU %d\n", cpu);
    std::abort();
  }
}

std::string read_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line.empty() ? "?" : line;
}

std::string sysfs_cpu(int cpu, const char* what) {
  return read_line("/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/" + what);
}

// The CPUs of the near and the far thread.
struct cpu_choice {
  int near = 0;
  int far = 0;
  bool two() const { return near != far; }
};

// The near CPU is one this program may run on; the far one another, whose
// second-level cache and core the near one does not share (the first such
// in the allowed set), else simply another; the near one again when there
// is no other.
cpu_choice choose_cpus() {
  cpu_choice c;
  if (const char* env = std::getenv("VUM_BENCH_CPUS")) {
    if (std::sscanf(env, "%d,%d", &c.near, &c.far) == 2) return c;
  }
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &allowed)) cpus.push_back(i);
  c.near = cpus[0];
  c.far = cpus[0];
  if (cpus.size() < 2) return c;
  c.far = cpus[1];
  const std::string l2 = sysfs_cpu(c.near, "cache/index2/shared_cpu_list");
  const std::string core = sysfs_cpu(c.near, "topology/thread_siblings_list");
  for (size_t i = 1; i < cpus.size(); ++i) {
    if (sysfs_cpu(cpus[i], "cache/index2/shared_cpu_list") != l2 &&
        sysfs_cpu(cpus[i], "topology/thread_siblings_list") != core) {
      c.far = cpus[i];
      break;
    }
  }
  return c;
}

void print_topology(const cpu_choice& c) {
  for (int cpu : {c.near, c.far}) {
    if (cpu == c.far && !c.two()) break;
    std::printf("cpu %d: core siblings %s, L2 shared with %s, L3 shared with %s\n", cpu,
                sysfs_cpu(cpu, "topology/thread_siblings_list").c_str(),
                sysfs_cpu(cpu, "cache/index2/shared_cpu_list").c_str(),
                sysfs_cpu(cpu, "cache/index3/shared_cpu_list").c_str());
  }
}

size_t thread_count() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// Counts deliveries; written by the one delivering thread only. A cache line
// of its own, so that the producer's own data stays on its core.
struct alignas(64) consumer {
  std::atomic<uint64_t> delivered{0};
};

// Waits until `c` has counted `n` deliveries; false after kDeliveryWait.
bool wait_delivered(const consumer& c, uint64_t n) {
  const auto deadline = std::chrono::steady_clock::now() + kDeliveryWait;
  while (c.delivered.load(std::memory_order_acquire) < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// A transport and the HIX client it opened: its id at the stand-in and the
// indication callback with the data it registered.
struct client {
  std::unique_ptr<vum_hix_connection> conn;
  uint64_t id = 0;
  hix_host::client_callbacks registered;

  // One indication, as the HIX library's callback thread delivers it.
  void deliver(const indication& ind, std::string& body) const {
    registered.ind_cb(registered.handle, ind.id, &body[0], static_cast<unsigned>(body.size()),
                      registered.ind_data);
  }
};

// A transport on the stand-in whose callback reads the last byte and counts.
// Its worker and HIX callback thread run on `cpu` (threads take their
// creator's CPUs); the calling thread runs on `home` again afterwards.
client make_connection(bool realtime, consumer& c, int cpu, int home) {
  pin_self(cpu);
  properties_sim::set("persist.vendor.sensors.enable.rt_task", realtime ? "true" : "false");
  const std::vector<uint64_t> before = hix_sim::clients();
  client made;
  made.conn = std::make_unique<vum_hix_connection>([&c](const uint8_t* d, size_t n) {
    benchmark::DoNotOptimize(d[n - 1]);
    c.delivered.store(c.delivered.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  });
  for (uint64_t id : hix_sim::clients())
    if (std::find(before.begin(), before.end(), id) == before.end()) made.id = id;
  const std::optional<hix_host::client_callbacks> cb = hix_host::callbacks_of(made.id);
  if (!cb || cb->ind_cb == nullptr) {
    std::fprintf(stderr, "the connection opened no HIX client\n");
    std::exit(1);
  }
  made.registered = *cb;
  if (realtime) {
    // The first indication raises its thread to SCHED_FIFO: let that be a
    // thread of its own, not the benchmark's.
    const indication& ind = indication_of(kReport100);
    std::string body = ind.body;
    const uint64_t base = c.delivered.load();
    std::thread([&] { made.deliver(ind, body); }).join();
    if (c.delivered.load() != base + 1) {
      std::fprintf(stderr, "the real-time connection delivered nothing\n");
      std::exit(1);
    }
  }
  pin_self(home);
  return made;
}

// Fails the case unless `delivered` reached `sent`.
void check_delivered(benchmark::State& state, const char* what, uint64_t delivered, uint64_t sent) {
  if (delivered < sent) {
    vum_bench::fail(state, std::string(what) + ": " + std::to_string(delivered) + " of " +
                               std::to_string(sent) + " indications delivered");
  }
}

// The partner of the round-trip probe: on its CPU it answers each odd value
// of the line with the next one while a probe runs, and sleeps between probes.
class probe_partner {
 public:
  explicit probe_partner(int cpu) : thread_([this, cpu] { loop(cpu); }) {}
  ~probe_partner() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

  // Starts answering; the calling thread then bounces the line.
  void start() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      run_ = true;
      stop_.store(false);
    }
    cv_.notify_all();
  }
  // One round trip from the calling thread.
  void bounce() {
    const uint64_t v = line_.load(std::memory_order_relaxed) + 1;
    line_.store(v, std::memory_order_release);
    while (line_.load(std::memory_order_acquire) == v) cpu_relax();
  }
  void stop() {
    stop_.store(true);
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !run_; });
  }

  // The mean time of `n` round trips, in nanoseconds.
  double round_trip_ns(int n) {
    start();
    bounce();  // the partner is answering
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) bounce();
    const auto t1 = std::chrono::steady_clock::now();
    stop();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
  }

 private:
  static void cpu_relax() { __builtin_ia32_pause(); }

  void loop(int cpu) {
    pin_self(cpu);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return run_ || quit_; });
      if (quit_) return;
      lock.unlock();
      while (!stop_.load(std::memory_order_relaxed)) {
        const uint64_t v = line_.load(std::memory_order_acquire);
        if (v & 1) {
          line_.store(v + 1, std::memory_order_release);
        } else {
          cpu_relax();
        }
      }
      lock.lock();
      run_ = false;
      cv_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  bool run_ = false;
  bool quit_ = false;
  alignas(64) std::atomic<bool> stop_{false};
  alignas(64) std::atomic<uint64_t> line_{0};
  std::thread thread_;
};

// Everything the cases share, set up before the first benchmark.
struct fixture {
  cpu_choice cpus;
  consumer rt_count, same_count, cross_count;
  client realtime, queued_same, queued_cross;
  std::unique_ptr<probe_partner> partner;  // with two CPUs only
};
fixture* the_fixture = nullptr;

void BM_floor(benchmark::State& state, int c) {
  const indication& ind = indication_of(c);
  const size_t n = ind.payload_len;
  for (auto _ : state) {
    void* p = std::malloc(n);
    std::memcpy(p, ind.payload(), n);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
    std::free(p);
  }
}

// Delivered on the calling thread, each before the callback returns.
void BM_realtime(benchmark::State& state, int c) {
  const indication& ind = indication_of(c);
  std::string body = ind.body;
  const client& rt = the_fixture->realtime;
  const consumer& count = the_fixture->rt_count;
  const uint64_t base = count.delivered.load();
  for (auto _ : state) rt.deliver(ind, body);
  check_delivered(state, kCaseNames[c], count.delivered.load() - base,
                  static_cast<uint64_t>(state.iterations()));
}

// Sends `state`'s indications with `send` to a connection whose callback
// counts in `c`: at most two windows of events in flight, and the timed part
// ends with the last delivery. Fails when a wait gives up.
template <typename Send>
void send_counted(benchmark::State& state, const char* what, consumer& c, Send send) {
  const uint64_t base = c.delivered.load();
  uint64_t sent = 0;
  const uint64_t last = static_cast<uint64_t>(state.max_iterations);
  for (auto _ : state) {
    send();
    ++sent;
    const uint64_t wanted = sent == last               ? sent
                            : sent % kQueueWindow == 0 ? sent - kQueueWindow
                                                       : 0;
    if (wanted > 0 && !wait_delivered(c, base + wanted)) break;
  }
  check_delivered(state, what, c.delivered.load() - base, sent);
}

// Queued delivery through `to`, whose callback counts in `c`.
void queued(benchmark::State& state, int which, const client& to, consumer& c) {
  const indication& ind = indication_of(which);
  std::string body = ind.body;
  send_counted(state, kCaseNames[which], c, [&] { to.deliver(ind, body); });
}

// The worker on the benchmark thread's CPU.
void BM_queued_one_cpu(benchmark::State& state, int c) {
  queued(state, c, the_fixture->queued_same, the_fixture->same_count);
}

// Round trips measured beside each repetition of a two-core case, before
// and after it: the host moves the virtual CPUs between its cores, so that
// the two CPUs share a last-level cache in some repetitions and not in
// others (the topology the guest sees says they always do). A round trip
// within one cache takes well under kSharedCacheTrip, one between caches
// several times it.
constexpr int kProbeTrips = 2000;
constexpr double kSharedCacheTrip = 250;

// One run of a two-core case: its time per event and the round trip beside.
struct two_core_run {
  int which;
  benchmark::IterationCount iterations;
  double per_event_ns;
  double round_trip_ns;
};
std::vector<two_core_run> two_core_runs;

// The worker on the far CPU; the counter round_trips is the time per event
// in round trips between the two CPUs, measured beside it.
void BM_queued_two_cores(benchmark::State& state, int c) {
  probe_partner& probe = *the_fixture->partner;
  const double before = probe.round_trip_ns(kProbeTrips);
  const auto t0 = std::chrono::steady_clock::now();
  queued(state, c, the_fixture->queued_cross, the_fixture->cross_count);
  const auto t1 = std::chrono::steady_clock::now();
  if (state.error_occurred()) return;
  const double trip = (before + probe.round_trip_ns(kProbeTrips)) / 2;
  const double per_event = std::chrono::duration<double, std::nano>(t1 - t0).count() /
                           static_cast<double>(state.iterations());
  state.counters["round_trip_ns"] = trip;
  state.counters["round_trips"] = per_event / trip;
  two_core_runs.push_back({c, state.iterations(), per_event, trip});
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The repetitions of two-core case `which` (the runs of the most iterations:
// the first repetition's shorter runs only find the count), split by
// whether the two CPUs shared a cache: the median time per event over the
// real-time median, and the median of the times per event in round trips.
void print_two_core_ratios(const vum_bench::ratio_reporter& reporter, int which, bool tuned) {
  benchmark::IterationCount most = 0;
  for (const two_core_run& r : two_core_runs)
    if (r.which == which) most = std::max(most, r.iterations);
  std::vector<double> shared_ns, apart_trips, trips;
  size_t reps = 0;
  for (const two_core_run& r : two_core_runs) {
    if (r.which != which || r.iterations != most) continue;
    ++reps;
    trips.push_back(r.round_trip_ns);
    if (r.round_trip_ns < kSharedCacheTrip) {
      shared_ns.push_back(r.per_event_ns);
    } else {
      apart_trips.push_back(r.per_event_ns / r.round_trip_ns);
    }
  }
  if (reps == 0) return;
  const std::string name = std::string("queued ") + kCaseLabels[which] + ", two cores";
  const double realtime = reporter.time(std::string("BM_realtime/") + kCaseNames[which]);
  const bool targeted = which == kReport100 && !tuned;
  auto print = [&](const std::string& what, double r, double target) {
    vum_bench::ratio_reporter::print_value((what + (tuned ? " (tuned heap)" : "")).c_str(), r,
                                           targeted ? target : 0);
  };
  if (!shared_ns.empty() && realtime > 0) {
    print(name + ", one cache / real-time", median(shared_ns) / realtime, 3.0);
  }
  if (!apart_trips.empty()) {
    print(name + ", apart / round trip", median(apart_trips), 2.0);
  }
  std::printf(
      "  (%s: %zu of %zu repetitions on one cache; round trip median %.0f ns, %.0f to %.0f)\n",
      kCaseLabels[which], shared_ns.size(), reps, median(trips),
      *std::min_element(trips.begin(), trips.end()), *std::max_element(trips.begin(), trips.end()));
}

// One round trip of a cache line between the near and the far CPU.
void BM_round_trip(benchmark::State& state) {
  probe_partner& probe = *the_fixture->partner;
  probe.start();
  probe.bounce();
  for (auto _ : state) probe.bounce();
  probe.stop();
}

// From the stand-in's push (encode included) to the callback on the
// real-time connection's HIX thread (on the far CPU).
void BM_end_to_end(benchmark::State& state, int which) {
  const indication& ind = indication_of(which);
  const std::string payload(ind.payload(), ind.payload_len);
  const uint64_t id = the_fixture->realtime.id;
  const bool jumbo = ind.id == SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01;
  send_counted(state, kCaseNames[which], the_fixture->rt_count, [&] {
    if (jumbo) {
      hix_sim::push_jumbo_report(id, payload);
    } else {
      hix_sim::push_report(id, payload);
    }
  });
}

// Registered by name: the case in each name. The two-core cases only with
// `two_cpus`.
void register_benchmarks(bool two_cpus) {
  auto name = [](const char* bm, int c) { return std::string(bm) + "/" + kCaseNames[c]; };
  for (int c : {kReport100, kReport1000, kJumbo1001, kJumbo62000}) {
    benchmark::RegisterBenchmark(name("BM_floor", c).c_str(), BM_floor, c);
    benchmark::RegisterBenchmark(name("BM_realtime", c).c_str(), BM_realtime, c);
  }
  for (int c : {kReport100, kJumbo62000}) {
    benchmark::RegisterBenchmark(name("BM_queued_one_cpu", c).c_str(), BM_queued_one_cpu, c)
        ->UseRealTime();
    if (two_cpus) {
      benchmark::RegisterBenchmark(name("BM_queued_two_cores", c).c_str(), BM_queued_two_cores, c)
          ->UseRealTime();
    }
  }
  if (two_cpus) benchmark::RegisterBenchmark("BM_round_trip", BM_round_trip)->UseRealTime();
  for (int c : {kReport100, kJumbo62000}) {
    benchmark::RegisterBenchmark(name("BM_end_to_end", c).c_str(), BM_end_to_end, c)->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  fixture f;
  the_fixture = &f;
  f.cpus = choose_cpus();
  register_benchmarks(f.cpus.two());
  vum_bench::program program(argc, argv);
  voskel_sim::set_level(0);
  hix_sim::attach();
  for (int c : {kReport100, kReport1000, kJumbo1001, kJumbo62000}) indication_of(c);

  pin_self(f.cpus.near);
  f.realtime = make_connection(true, f.rt_count, f.cpus.far, f.cpus.near);
  f.queued_same = make_connection(false, f.same_count, f.cpus.near, f.cpus.near);
  f.queued_cross = make_connection(false, f.cross_count, f.cpus.far, f.cpus.near);
  if (f.cpus.two()) f.partner = std::make_unique<probe_partner>(f.cpus.far);

  const char* tunables = std::getenv("GLIBC_TUNABLES");
  const bool tuned = tunables != nullptr && std::strstr(tunables, "malloc") != nullptr;
  std::printf("near cpu %d (benchmark thread), far cpu %d; %zu threads alive; heap: %s%s\n",
              f.cpus.near, f.cpus.far, thread_count(), tuned ? "tuned, " : "default settings",
              tuned ? tunables : "");
  print_topology(f.cpus);
  if (!f.cpus.two()) {
    std::printf(
        "one CPU: the two-core cases (BM_queued_two_cores, BM_round_trip) need two CPUs "
        "and are left out\n");
  }
  std::fflush(stdout);

  program.run();
  const vum_bench::ratio_reporter& reporter = program.reporter();

  struct line {
    const char* what;
    const char* a;
    const char* b;
    double target;  // 0: shown without one
  };
  const line targeted[] = {
      {"real-time report 100 / floor", "BM_realtime/report_100", "BM_floor/report_100", 12.0},
      {"real-time jumbo 62000 / floor", "BM_realtime/jumbo_62000", "BM_floor/jumbo_62000", 2.5},
      {"real-time jumbo 1001 / report 1000", "BM_realtime/jumbo_1001", "BM_realtime/report_1000",
       3.0},
      {"queued report 100, one cpu / real-time", "BM_queued_one_cpu/report_100/real_time",
       "BM_realtime/report_100", 3.0},
  };
  const line shown[] = {
      {"real-time report 1000 / floor", "BM_realtime/report_1000", "BM_floor/report_1000", 0},
      {"real-time jumbo 1001 / floor", "BM_realtime/jumbo_1001", "BM_floor/jumbo_1001", 0},
      {"queued report 100, two cores / real-time", "BM_queued_two_cores/report_100/real_time",
       "BM_realtime/report_100", 0},
      {"queued report 100, two cores / probe", "BM_queued_two_cores/report_100/real_time",
       "BM_round_trip/real_time", 0},
      {"queued jumbo 62000, one cpu / real-time", "BM_queued_one_cpu/jumbo_62000/real_time",
       "BM_realtime/jumbo_62000", 0},
      {"queued jumbo 62000, two cores / real-time", "BM_queued_two_cores/jumbo_62000/real_time",
       "BM_realtime/jumbo_62000", 0},
      {"end to end report 100 / real-time", "BM_end_to_end/report_100/real_time",
       "BM_realtime/report_100", 0},
      {"end to end jumbo 62000 / real-time", "BM_end_to_end/jumbo_62000/real_time",
       "BM_realtime/jumbo_62000", 0},
  };
  // With a tuned heap the ratios are shown beside the default run's, without
  // targets.
  auto print = [&](const line& l) {
    if (l.target > 0 && !tuned) {
      reporter.print_target(l.what, l.a, l.b, l.target);
    } else {
      reporter.print_ratio((std::string(l.what) + (tuned ? " (tuned heap)" : "")).c_str(), l.a,
                           l.b);
    }
  };
  std::printf("\n");
  for (const line& l : targeted) print(l);
  print_two_core_ratios(reporter, kReport100, tuned);
  for (const line& l : shown) print(l);
  print_two_core_ratios(reporter, kJumbo62000, tuned);

  // Each delivering case copies its payload at least once.
  for (int c : {kReport100, kReport1000, kJumbo1001, kJumbo62000}) {
    const std::string floor = std::string("BM_floor/") + kCaseNames[c];
    program.check_floor(std::string("BM_realtime/") + kCaseNames[c], floor);
    if (c == kReport100 || c == kJumbo62000) {
      for (const char* bm : {"BM_queued_one_cpu/", "BM_queued_two_cores/", "BM_end_to_end/"})
        program.check_floor(bm + std::string(kCaseNames[c]) + "/real_time", floor);
    }
  }
  const int status = program.finish();
  f.partner.reset();
  f.queued_cross.conn.reset();
  f.queued_same.conn.reset();
  f.realtime.conn.reset();
  return status;
}
