// Cost of one indication in the transport, beside the floor measured in the
// same run (clock read, zero-filled record, decode, exact-size copy, two
// frees), in real-time and queued delivery, and end to end from the HIX
// stand-in's push to the callback. Prints the ratios at the end.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <utils/SystemClock.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hix_sim.h"
#include "properties_sim.h"
#include "ratio_reporter.h"
#include "sns_client_api_v01.h"
#include "voskel_sim.h"
#include "vum_hix_connection.h"

namespace {

constexpr size_t kReportPayload = 100;
constexpr size_t kJumboPayload = 62000;
// Queued events not yet delivered before the producer waits.
constexpr uint64_t kQueueWindow = 64;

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

const std::string& body(bool jumbo) {
  static const std::string report = encode_indication<SNS_CLIENT_REPORT_IND_V01>(
      SNS_CLIENT_MSG_ID_REPORT_IND_V01, kReportPayload);
  static const std::string big = encode_indication<SNS_CLIENT_JUMBO_REPORT_IND_V01>(
      SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01, kJumboPayload);
  return jumbo ? big : report;
}

template <typename Record>
void floor_once(uint16_t msg_id, const std::string& wire) {
  uint64_t ts = static_cast<uint64_t>(android::elapsedRealtimeNano());
  benchmark::DoNotOptimize(ts);
  auto* rec = static_cast<Record*>(std::calloc(1, sizeof(Record)));
  hix_idl_message_decode(service(), HIX_IDL_INDICATION, msg_id, wire.data(),
                         static_cast<uint32_t>(wire.size()), rec, sizeof(Record));
  auto* buf = static_cast<uint8_t*>(std::calloc(1, rec->payload_len));
  std::memcpy(buf, rec->payload, rec->payload_len);
  std::free(rec);
  benchmark::DoNotOptimize(buf);
  benchmark::ClobberMemory();
  std::free(buf);
}

void BM_floor(benchmark::State& state) {
  const bool jumbo = state.range(0) != 0;
  const std::string& wire = body(jumbo);
  for (auto _ : state) {
    if (jumbo) {
      floor_once<SNS_CLIENT_JUMBO_REPORT_IND_V01>(SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01, wire);
    } else {
      floor_once<SNS_CLIENT_REPORT_IND_V01>(SNS_CLIENT_MSG_ID_REPORT_IND_V01, wire);
    }
  }
}

// Counts deliveries; written by the one delivering thread only. A cache line
// of its own: it lives in the producer's frame, and in queued mode the worker
// writes it for every event, which must not cost the producer's own locals a
// trip between cores.
struct alignas(64) consumer {
  std::atomic<uint64_t> delivered{0};
  char pad[64 - sizeof(std::atomic<uint64_t>)];
};

// A transport on the stand-in whose callback only counts.
std::unique_ptr<vum_hix_connection> make_connection(bool realtime, consumer& c) {
  properties_sim::set("persist.vendor.sensors.enable.rt_task", realtime ? "true" : "false");
  auto conn = std::make_unique<vum_hix_connection>([&c](const uint8_t* d, size_t n) {
    benchmark::DoNotOptimize(d[n - 1]);
    c.delivered.store(c.delivered.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  });
  if (realtime) {
    // The first indication raises its thread to SCHED_FIFO: let that be a
    // thread of its own, not the benchmark's.
    const std::string& wire = body(false);
    std::thread([&] {
      vum_hix_connection::hix_indication_cb(nullptr, SNS_CLIENT_MSG_ID_REPORT_IND_V01,
                                            const_cast<char*>(wire.data()),
                                            static_cast<unsigned>(wire.size()), conn.get());
    }).join();
  }
  return conn;
}

void wait_delivered(const consumer& c, uint64_t n) {
  while (c.delivered.load(std::memory_order_acquire) < n) std::this_thread::yield();
}

// Keeps at most two windows of events in flight, and in the last iteration
// waits for every event, so that the timed part ends with the last delivery.
void pace(const benchmark::State& state, const consumer& c, uint64_t sent, uint64_t base) {
  if (sent == static_cast<uint64_t>(state.max_iterations)) {
    wait_delivered(c, base + sent);
  } else if (sent % kQueueWindow == 0) {
    wait_delivered(c, base + sent - kQueueWindow);
  }
}

void BM_realtime(benchmark::State& state) {
  const bool jumbo = state.range(0) != 0;
  consumer c;
  auto conn = make_connection(true, c);
  std::string wire = body(jumbo);
  const unsigned id =
      jumbo ? SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01 : SNS_CLIENT_MSG_ID_REPORT_IND_V01;
  for (auto _ : state) {
    vum_hix_connection::hix_indication_cb(nullptr, id, &wire[0], static_cast<unsigned>(wire.size()),
                                          conn.get());
  }
}

void BM_queued(benchmark::State& state) {
  const bool jumbo = state.range(0) != 0;
  consumer c;
  auto conn = make_connection(false, c);
  std::string wire = body(jumbo);
  const unsigned id =
      jumbo ? SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01 : SNS_CLIENT_MSG_ID_REPORT_IND_V01;
  uint64_t sent = 0;
  for (auto _ : state) {
    vum_hix_connection::hix_indication_cb(nullptr, id, &wire[0], static_cast<unsigned>(wire.size()),
                                          conn.get());
    pace(state, c, ++sent, 0);
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}

// From the stand-in's push (encode included) to the callback, real-time.
void BM_end_to_end(benchmark::State& state) {
  const bool jumbo = state.range(0) != 0;
  consumer c;
  auto conn = make_connection(true, c);
  const uint64_t client = hix_sim::clients().back();
  const std::string payload(jumbo ? kJumboPayload : kReportPayload, 'p');
  const uint64_t base = c.delivered.load();
  uint64_t sent = 0;
  for (auto _ : state) {
    if (jumbo) {
      hix_sim::push_jumbo_report(client, payload);
    } else {
      hix_sim::push_report(client, payload);
    }
    pace(state, c, ++sent, base);
  }
  state.counters["events/s"] =
      benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_floor)->Arg(0)->Arg(1);
BENCHMARK(BM_realtime)->Arg(0)->Arg(1);
BENCHMARK(BM_queued)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_end_to_end)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Keep freed heap memory instead of giving it back to the kernel at once,
  // so that the queued jumbo runs measure the transport, not glibc trimming
  // its heap and faulting the pages in again for every window.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  voskel_sim::set_level(0);
  hix_sim::attach();
  // Five repetitions unless asked otherwise: the ratios use their medians.
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  bool given = false;
  for (int i = 1; i < argc; ++i)
    given |= std::strstr(argv[i], "--benchmark_repetitions") != nullptr;
  if (!given) args.push_back(&repetitions[0]);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  vum_bench::ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n");
  reporter.print_target("real-time report / floor", "BM_realtime/0", "BM_floor/0", 1.3);
  reporter.print_target("real-time jumbo / floor", "BM_realtime/1", "BM_floor/1", 1.3);
  reporter.print_target("queued report / real-time report", "BM_queued/0/real_time",
                        "BM_realtime/0", 3.0);
  reporter.print_target("queued jumbo / real-time jumbo", "BM_queued/1/real_time", "BM_realtime/1",
                        3.0);
  benchmark::Shutdown();
  return 0;
}
