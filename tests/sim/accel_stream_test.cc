// The simulated accelerometer's streams, end to end through vum_connection
// on the wire bytes of report and jumbo report indications, in both delivery
// modes.
#include <cmath>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using AccelStreamTest = SimDeliveryTest;
using AccelBatchTest = SimTest;

constexpr double kGravity = 9.80665;

// Sample n of the stream is stamped exactly n periods after sample 0 and
// looks like gravity on a slowly tilted device.
void expect_stream(const std::vector<sample>& samples, double rate_hz) {
  ASSERT_FALSE(samples.empty());
  for (size_t n = 0; n < samples.size(); ++n) {
    SCOPED_TRACE("sample " + std::to_string(n));
    EXPECT_EQ(samples[n].ts - samples[0].ts, offset_ns(n, rate_hz));
    const sns_std_sensor_event& e = samples[n].event;
    ASSERT_EQ(e.data_size(), 3);
    EXPECT_EQ(e.status(), SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
    const double norm =
        std::sqrt(e.data(0) * e.data(0) + e.data(1) * e.data(1) + e.data(2) * e.data(2));
    EXPECT_NEAR(norm, kGravity, 0.1);
    EXPECT_GT(e.data(2), 8.0f);  // gravity stays mostly along z
  }
}

TEST_P(AccelStreamTest, SamplesArriveOneReportEachOnExactPeriods) {
  struct Case {
    float rate_hz;
    size_t samples;
  };
  const Case kCases[] = {{10, 4}, {50, 10}, {400, 60}};
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.rate_hz);
    log_sim::clear();
    client c;
    const uint64_t before = boot_now();
    c.conn->send_request(accel_config(tc.rate_hz));
    const uint64_t after = boot_now();
    ASSERT_TRUE(c.log.wait_samples(tc.samples));

    const std::vector<sample> samples = c.log.samples();
    expect_stream(samples, tc.rate_hz);
    EXPECT_GE(samples[0].ts, before);  // sample 0: when the request arrived
    EXPECT_LE(samples[0].ts, after);
    for (const batch& b : c.log.batches()) {
      EXPECT_TRUE(is(b.msg.suid(), framework_sim::kAccelSuid));
      EXPECT_EQ(b.msg.events_size(), 1);
    }
    EXPECT_GE(log_sim::count("msg_id 33 "), tc.samples);  // report indications
    EXPECT_EQ(log_sim::count("msg_id 34 "), 0u);
  }
}

TEST_P(AccelStreamTest, BatchPeriodGathersSamplesIntoReportsOrJumboReports) {
  struct Case {
    float rate_hz;
    uint32_t batch_period_us;
    size_t first_batch;  // samples 0 to rate * period, both ends included
    size_t later_batches;
    bool jumbo;  // more than 1000 bytes
  };
  const Case kCases[] = {
      {50, 100000, 6, 5, false},
      {400, 100000, 41, 40, true},
  };
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.rate_hz);
    log_sim::clear();
    client c;
    c.conn->send_request(accel_config(tc.rate_hz, tc.batch_period_us));
    ASSERT_TRUE(c.log.wait_sample_batches(3));

    const std::vector<batch> batches = c.log.sample_batches();
    EXPECT_EQ(static_cast<size_t>(batches[0].msg.events_size()), tc.first_batch);
    EXPECT_EQ(static_cast<size_t>(batches[1].msg.events_size()), tc.later_batches);
    EXPECT_EQ(static_cast<size_t>(batches[2].msg.events_size()), tc.later_batches);
    for (const batch& b : batches) EXPECT_EQ(b.bytes > 1000, tc.jumbo) << b.bytes;
    expect_stream(c.log.samples(), tc.rate_hz);
    EXPECT_GE(log_sim::count(tc.jumbo ? "msg_id 34 " : "msg_id 33 "), batches.size());
    // The configuration event is a report of its own.
    EXPECT_EQ(log_sim::count(tc.jumbo ? "msg_id 33 " : "msg_id 34 "), tc.jumbo ? 1u : 0u);
  }
}

TEST_P(AccelStreamTest, DisableStopsTheStream) {
  client c;
  c.conn->send_request(accel_config(100));
  ASSERT_TRUE(c.log.wait_samples(3));
  c.conn->send_request(accel_disable());
  EXPECT_TRUE(framework_sim::streams().empty());

  // Whatever was on its way has arrived once an answer sent later has; and
  // nothing comes between two such answers.
  const std::string attr_req = request(framework_sim::kAccelSuid, SNS_STD_MSGID_SNS_STD_ATTR_REQ);
  c.conn->send_request(attr_req);
  ASSERT_TRUE(wait_until([&] {
    return c.log.batches().back().msg.events(0).msg_id() == SNS_STD_MSGID_SNS_STD_ATTR_EVENT;
  }));
  const size_t samples = c.log.samples().size();
  const size_t batches = c.log.batches().size();
  c.conn->send_request(attr_req);
  ASSERT_TRUE(c.log.wait_batches(batches + 1));
  EXPECT_EQ(c.log.samples().size(), samples);
  expect_stream(c.log.samples(), 100);
}

TEST_P(AccelStreamTest, ReleasingAClientStopsOnlyItsStream) {
  auto slow = std::make_unique<client>();
  client fast;
  slow->conn->send_request(accel_config(50));
  fast.conn->send_request(accel_config(100));
  ASSERT_TRUE(slow->log.wait_samples(3));
  ASSERT_TRUE(fast.log.wait_samples(3));
  const std::vector<uint64_t> ids = hix_sim::clients();
  ASSERT_EQ(ids.size(), 2u);
  ASSERT_EQ(framework_sim::streams().size(), 2u);

  slow.reset();
  ASSERT_TRUE(wait_until([] { return framework_sim::streams().size() == 1; }));
  const framework_sim::stream left = framework_sim::streams().at(0);
  EXPECT_EQ(left.client_id, ids[1]);
  EXPECT_EQ(left.rate_hz, 100.0f);
  const size_t n = fast.log.samples().size();
  ASSERT_TRUE(fast.log.wait_samples(n + 3));
  expect_stream(fast.log.samples(), 100);
}

INSTANTIATE_TEST_SUITE_P(Delivery, AccelStreamTest,
                         ::testing::Values(delivery::realtime, delivery::queued), delivery_name);

// 4.5 s of samples at 400 Hz: more than one jumbo report holds.
TEST_F(AccelBatchTest, BatchBeyondAJumboReportIsSplit) {
  client c;
  c.conn->send_request(accel_config(400, 4500000));
  ASSERT_TRUE(c.log.wait_sample_batches(2));

  const std::vector<batch> batches = c.log.sample_batches();
  EXPECT_GT(batches[0].bytes, 61000u);
  EXPECT_LE(batches[0].bytes, 62000u);
  EXPECT_EQ(batches[0].msg.events_size() + batches[1].msg.events_size(), 1801);
  expect_stream(c.log.samples(), 400);
}

}  // namespace
}  // namespace sim_test
