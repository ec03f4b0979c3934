// The batching fields (flush_only, max_batch, flush_period) and
// is_passive of a configuration of the simulated sensors, end to end
// through vum_connection.
#include <time.h>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using BatchingTest = SimTest;

using framework_sim::kAccelSuid;
using framework_sim::kGyroSuid;

constexpr uint32_t kConfigEvent = SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_PHYSICAL_CONFIG_EVENT;
constexpr uint32_t kSampleEvent = SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT;
constexpr uint32_t kFlushEvent = SNS_STD_MSGID_SNS_STD_FLUSH_EVENT;
constexpr size_t kAccelFifo = 512;  // the accelerometer's fifo_size
constexpr float kRateHz = 400;

// The waits of these cases are long: a full FIFO is 1.28 s of samples.
constexpr auto kBatchWait = std::chrono::milliseconds(30000);

// Which samples leave together, and when the first batch leaves at the
// earliest.
TEST_F(BatchingTest, BatchesLeaveAsTheirFieldsSay) {
  struct Case {
    const char* name;
    stream_options options;
    size_t first, second;  // samples of the first two batches
    uint64_t first_leaves_ns;
  };
  const Case kCases[] = {
      // A full FIFO: samples 0 to 511, sent at the time of sample 511.
      {"max_batch", {100000, 0, false, true}, kAccelFifo, kAccelFifo, offset_ns(511, kRateHz)},
      {"flush_only", {100000, 0, true, false}, kAccelFifo, kAccelFifo, offset_ns(511, kRateHz)},
      // Samples 0 to 120 (300 ms), then 121 to 241.
      {"flush_period within the batch period", {1000000, 300000}, 121, 121, 300000000},
      {"flush_period with max_batch", {0, 200000, false, true}, 81, 81, 200000000},
      {"flush_period with flush_only", {0, 200000, true, false}, 81, 81, 200000000},
      {"flush_period alone holds nothing back", {0, 300000}, 1, 1, 0},
  };
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    ASSERT_TRUE(wait_until([] { return framework_sim::streams().empty(); }));
    client c;
    c.conn->send_request(config(kAccelSuid, kRateHz, tc.options));
    ASSERT_TRUE(c.log.wait_sample_batches(2, kBatchWait));

    const std::vector<framework_sim::stream> streams = framework_sim::streams();
    ASSERT_EQ(streams.size(), 1u);
    const std::vector<batch> batches = c.log.sample_batches();
    EXPECT_EQ(static_cast<size_t>(batches[0].msg.events_size()), tc.first);
    EXPECT_EQ(static_cast<size_t>(batches[1].msg.events_size()), tc.second);
    EXPECT_GE(batches[0].received_ns, streams[0].start_ns + tc.first_leaves_ns);
    const std::vector<sample> samples = c.log.samples();
    for (size_t n = 0; n < samples.size(); ++n) {
      ASSERT_EQ(samples[n].ts, streams[0].start_ns + offset_ns(n, kRateHz)) << "sample " << n;
    }
  }
}

// The CPU time of the process so far, in seconds.
double process_cpu_s() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A batch period far shorter than the sample period: each sample leaves in
// a batch of its own, and the periods between samples, which send nothing,
// are not stepped through one by one (the simulation then stayed busy under
// its lock, and a stop waited for good once it fell behind).
TEST_F(BatchingTest, BatchPeriodShorterThanTheSamplePeriodSendsEachSampleAlone) {
  constexpr float kSlowHz = 10;  // 100 ms, 100000 batch periods, per sample
  client c;
  stream_options options;
  options.batch_period_us = 1;
  c.conn->send_request(config(kAccelSuid, kSlowHz, options));
  ASSERT_TRUE(c.log.wait_sample_batches(1, kBatchWait));
  // Between the first sample and the sixth the process only waits.
  const double cpu_before = process_cpu_s();
  const auto wall_before = std::chrono::steady_clock::now();
  ASSERT_TRUE(c.log.wait_sample_batches(6, kBatchWait));
  const double cpu = process_cpu_s() - cpu_before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();

  const std::vector<batch> batches = c.log.sample_batches();
  for (size_t n = 0; n < 6; ++n) {
    ASSERT_EQ(batches[n].msg.events_size(), 1) << "batch " << n;
  }
  // Five samples cost well under a millisecond of CPU; stepping through
  // each 1 µs period took a quarter of a CPU, and more than a whole one
  // once slowed down (sanitizers, load), when the simulation fell behind.
  EXPECT_LT(cpu, wall / 10) << cpu << " s of CPU in " << wall << " s";
  framework_sim::install();  // stops the stream
  EXPECT_TRUE(framework_sim::streams().empty());
}

// flush_only: nothing leaves before the flush request (but a full FIFO);
// the flush sends what is held, and the FIFO fills again from there.
TEST_F(BatchingTest, FlushOnlyHoldsSamplesUntilAFlush) {
  client c;
  stream_options options;
  options.flush_only = true;
  c.conn->send_request(config(kAccelSuid, kRateHz, options));
  ASSERT_TRUE(wait_until([] { return framework_sim::streams().size() == 1; }));
  const uint64_t start = framework_sim::streams()[0].start_ns;
  ASSERT_TRUE(wait_until([&] { return boot_now() >= start + 300000000; }));
  // Whatever left before the flush is a full FIFO (a machine too busy to
  // flush in time).
  const size_t before = c.log.samples().size();
  EXPECT_EQ(before % kAccelFifo, 0u) << before;

  c.conn->send_request(request(kAccelSuid, SNS_STD_MSGID_SNS_STD_FLUSH_REQ));
  ASSERT_TRUE(c.log.wait_events(kAccelSuid, kFlushEvent, 1));
  const size_t held = c.log.samples().size();
  EXPECT_GT(held, before);
  ASSERT_TRUE(c.log.wait_samples(held + kAccelFifo, kBatchWait));
  const std::vector<batch> batches = c.log.batches();
  size_t flush_at = 0;
  while (flush_at < batches.size() && batches[flush_at].msg.events(0).msg_id() != kFlushEvent) {
    ++flush_at;
  }
  ASSERT_LT(flush_at + 1, batches.size());
  EXPECT_EQ(batches[flush_at].msg.events_size(), 1);
  EXPECT_EQ(static_cast<size_t>(batches[flush_at + 1].msg.events_size()), kAccelFifo);
}

// A passive stream runs at the rate of its own request, only while another
// client streams the sensor actively; it starts with that stream (or at
// once, when one runs), with its configuration event, and stops with it.
TEST_F(BatchingTest, PassiveStreamRunsOnlyWhileAnotherClientStreamsActively) {
  client passive, active, late;
  stream_options options;
  options.passive = true;
  passive.conn->send_request(config(kAccelSuid, 20, options));
  // The gyroscope's samples tell that time goes by.
  active.conn->send_request(config(kGyroSuid, 100));
  auto gyro_samples = [&] { return active.log.samples(kGyroSuid).size(); };
  auto after_gyro_samples = [&](size_t more) {
    const size_t n = gyro_samples();
    return active.log.wait_events(kGyroSuid, kSampleEvent, n + more);
  };
  // Whatever was sent to a client before has arrived once the answer to a
  // later request has.
  auto sync = [&](client& c) {
    const size_t answers = c.log.events(kGyroSuid, SNS_STD_MSGID_SNS_STD_ATTR_EVENT).size();
    c.conn->send_request(request(kGyroSuid, SNS_STD_MSGID_SNS_STD_ATTR_REQ));
    return c.log.wait_events(kGyroSuid, SNS_STD_MSGID_SNS_STD_ATTR_EVENT, answers + 1);
  };
  ASSERT_TRUE(after_gyro_samples(10));
  ASSERT_TRUE(sync(passive));
  EXPECT_TRUE(passive.log.events(kAccelSuid, kConfigEvent).empty());
  EXPECT_TRUE(passive.log.samples(kAccelSuid).empty());
  EXPECT_EQ(framework_sim::streams().size(), 2u);  // listed all the same

  // Active: the passive stream starts with it, at 25 Hz.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    const size_t before = passive.log.samples(kAccelSuid).size();
    active.conn->send_request(accel_config(100));
    ASSERT_TRUE(passive.log.wait_events(kAccelSuid, kSampleEvent, before + 4));
    uint64_t active_start = 0;
    for (const framework_sim::stream& s : framework_sim::streams()) {
      // Clients are listed as they were opened: the active one second.
      if (s.client_id == hix_sim::clients().at(1) && s.sensor.low == kAccelSuid.low) {
        active_start = s.start_ns;
      }
    }
    ASSERT_NE(active_start, 0u);
    const auto configs = passive.log.events(kAccelSuid, kConfigEvent);
    ASSERT_EQ(configs.size(), static_cast<size_t>(round));
    sns_std_sensor_physical_config_event pc;
    ASSERT_TRUE(pc.ParseFromString(configs.back().payload()));
    EXPECT_EQ(pc.sample_rate(), 25.0f);
    EXPECT_EQ(configs.back().timestamp(), active_start);
    const std::vector<sample> samples = passive.log.samples(kAccelSuid);
    for (size_t n = before; n < samples.size(); ++n) {
      EXPECT_EQ(samples[n].ts, active_start + offset_ns(n - before, 25)) << "sample " << n;
    }

    // One that comes while the active stream runs starts at once.
    if (round == 1) {
      late.conn->send_request(config(kAccelSuid, 50, options));
      ASSERT_TRUE(late.log.wait_samples(3));
      ASSERT_EQ(late.log.events(kAccelSuid, kConfigEvent).size(), 1u);
      const std::vector<sample> late_samples = late.log.samples();
      EXPECT_GT(late_samples[0].ts, active_start);
      for (size_t n = 0; n < late_samples.size(); ++n) {
        EXPECT_EQ(late_samples[n].ts - late_samples[0].ts, offset_ns(n, 50)) << "sample " << n;
      }
    }

    // Inactive: both passive streams stop with it.
    active.conn->send_request(disable(kAccelSuid));
    ASSERT_TRUE(sync(passive));
    ASSERT_TRUE(sync(late));
    const size_t stopped = passive.log.samples(kAccelSuid).size();
    const size_t late_stopped = late.log.samples(kAccelSuid).size();
    ASSERT_TRUE(after_gyro_samples(10));
    EXPECT_EQ(passive.log.samples(kAccelSuid).size(), stopped);
    EXPECT_EQ(late.log.samples(kAccelSuid).size(), late_stopped);
  }
}

}  // namespace
}  // namespace sim_test
