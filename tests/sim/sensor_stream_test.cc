// The streams of the gyroscope, magnetometer, pressure and proximity
// sensors, and the streams of several sensors on one client, end to end
// through vum_connection.
#include <cmath>
#include <set>

#include "sim_fixture.h"
#include "sns_proximity.pb.h"

namespace sim_test {
namespace {

using SensorStreamTest = SimTest;

using framework_sim::kAccelSuid;
using framework_sim::kGyroSuid;
using framework_sim::kMagSuid;
using framework_sim::kPressureSuid;
using framework_sim::kProximitySuid;

constexpr uint32_t kProximityEvent = SNS_PROXIMITY_MSGID_SNS_PROXIMITY_EVENT;
constexpr uint64_t kProximityPeriodNs =
    std::chrono::duration_cast<std::chrono::nanoseconds>(framework_sim::kProximityPeriod).count();

bool is_stream(const framework_sim::stream& s, framework_sim::suid id, float rate_hz) {
  return s.sensor.low == id.low && s.sensor.high == id.high && s.rate_hz == rate_hz;
}

TEST_F(SensorStreamTest, SamplesArriveOnExactPeriodsWithPlausibleValues) {
  struct Case {
    const char* name;
    framework_sim::suid id;
    float rate_hz;
    uint32_t batch_period_us;
    int values;
    float low, high;             // every value lies within these (units of the sensor)
    double norm_low, norm_high;  // and the length of the sample within these
  };
  const Case kCases[] = {
      {"gyro", kGyroSuid, 100, 0, 3, -0.05f, 0.05f, 0, 0.05},               // rad/s
      {"gyro batched", kGyroSuid, 400, 100000, 3, -0.05f, 0.05f, 0, 0.05},  // rad/s
      {"mag", kMagSuid, 50, 0, 3, -100, 100, 25, 65},                       // uT
      {"mag batched", kMagSuid, 100, 200000, 3, -100, 100, 25, 65},         // uT
      {"pressure", kPressureSuid, 25, 0, 1, 1003, 1023, 1003, 1023},        // hPa
      {"pressure batched", kPressureSuid, 10, 400000, 1, 1003, 1023, 1003, 1023},
  };
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    client c;
    const uint64_t before = boot_now();
    c.conn->send_request(config(tc.id, tc.rate_hz, tc.batch_period_us));
    const uint64_t after = boot_now();
    // Three batches: each sample its own, or the first batch and two more.
    ASSERT_TRUE(c.log.wait_sample_batches(3));

    const std::vector<batch> batches = c.log.sample_batches();
    for (const batch& b : batches) EXPECT_TRUE(is(b.msg.suid(), tc.id));
    const size_t per_batch = static_cast<size_t>(tc.rate_hz * tc.batch_period_us / 1000000);
    EXPECT_EQ(static_cast<size_t>(batches[0].msg.events_size()), per_batch + 1);
    EXPECT_EQ(static_cast<size_t>(batches[1].msg.events_size()), std::max<size_t>(per_batch, 1));

    const std::vector<sample> samples = c.log.samples(tc.id);
    ASSERT_GE(samples.size(), 3u);
    EXPECT_GE(samples[0].ts, before);
    EXPECT_LE(samples[0].ts, after);
    std::vector<std::set<float>> seen(static_cast<size_t>(tc.values));
    for (size_t n = 0; n < samples.size(); ++n) {
      SCOPED_TRACE("sample " + std::to_string(n));
      EXPECT_EQ(samples[n].ts - samples[0].ts, offset_ns(n, tc.rate_hz));
      const sns_std_sensor_event& e = samples[n].event;
      EXPECT_EQ(e.status(), SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
      ASSERT_EQ(e.data_size(), tc.values);
      double norm = 0;
      for (int i = 0; i < e.data_size(); ++i) {
        EXPECT_GE(e.data(i), tc.low);
        EXPECT_LE(e.data(i), tc.high);
        norm += static_cast<double>(e.data(i)) * e.data(i);
        seen[static_cast<size_t>(i)].insert(e.data(i));
      }
      EXPECT_GE(std::sqrt(norm), tc.norm_low);
      EXPECT_LE(std::sqrt(norm), tc.norm_high);
    }
    for (const std::set<float>& axis : seen) EXPECT_GT(axis.size(), 1u) << "no noise";
  }
}

// One event at once with the state the sensor is in, then one at each
// change, on multiples of the period, far and near in turn.
TEST_F(SensorStreamTest, ProximityReportsItsStateAtOnceAndAtEachChange) {
  client c;
  const uint64_t before = boot_now();
  c.conn->send_request(on_change_config(kProximitySuid));
  const uint64_t after = boot_now();
  ASSERT_TRUE(c.log.wait_events(kProximitySuid, kProximityEvent, 4));

  for (const batch& b : c.log.batches()) {
    EXPECT_TRUE(is(b.msg.suid(), kProximitySuid));
    EXPECT_EQ(b.msg.events_size(), 1);
  }
  const auto events = c.log.events(kProximitySuid, kProximityEvent);
  EXPECT_GE(events[0].timestamp(), before);
  EXPECT_LE(events[0].timestamp(), after);
  ASSERT_EQ(framework_sim::streams().size(), 1u);
  EXPECT_EQ(framework_sim::streams()[0].start_ns, events[0].timestamp());
  std::vector<sns_proximity_event> states;
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    sns_proximity_event e;
    ASSERT_TRUE(e.ParseFromString(events[i].payload()));
    EXPECT_EQ(e.status(), SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
    if (e.proximity_event_type() == SNS_PROXIMITY_EVENT_TYPE_NEAR) {
      EXPECT_GT(e.raw_adc(), 500u);
    } else {
      EXPECT_LT(e.raw_adc(), 200u);
    }
    if (i > 0) {
      EXPECT_NE(e.proximity_event_type(), states.back().proximity_event_type());
      EXPECT_EQ(events[i].timestamp() % kProximityPeriodNs, 0u);
      EXPECT_GT(events[i].timestamp(), events[i - 1].timestamp());
      EXPECT_LE(events[i].timestamp() - events[i - 1].timestamp(), kProximityPeriodNs);
    }
    if (i > 1) {
      EXPECT_EQ(events[i].timestamp() - events[i - 1].timestamp(), kProximityPeriodNs);
    }
    states.push_back(e);
  }
}

// A configuration or a disable sent to one sensor leaves the client's
// streams of the other sensors as they were.
TEST_F(SensorStreamTest, EachSensorKeepsItsOwnStreamOfAClient) {
  client c;
  c.conn->send_request(accel_config(50));
  c.conn->send_request(config(kGyroSuid, 100));
  c.conn->send_request(on_change_config(kProximitySuid));
  ASSERT_TRUE(c.log.wait_events(kAccelSuid, SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT, 2));
  ASSERT_TRUE(c.log.wait_events(kGyroSuid, SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT, 2));
  ASSERT_TRUE(c.log.wait_events(kProximitySuid, kProximityEvent, 1));
  std::vector<framework_sim::stream> before = framework_sim::streams();
  ASSERT_EQ(before.size(), 3u);
  EXPECT_TRUE(is_stream(before[0], kAccelSuid, 50));
  EXPECT_TRUE(is_stream(before[1], kGyroSuid, 100));
  EXPECT_TRUE(is_stream(before[2], kProximitySuid, 0));

  c.conn->send_request(config(kGyroSuid, 200));
  c.conn->send_request(disable(kAccelSuid));
  // The requests have been handled once the answer to a later one is here.
  c.conn->send_request(request(kMagSuid, SNS_STD_MSGID_SNS_STD_ATTR_REQ));
  ASSERT_TRUE(c.log.wait_events(kMagSuid, SNS_STD_MSGID_SNS_STD_ATTR_EVENT, 1));
  const std::vector<framework_sim::stream> after = framework_sim::streams();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_TRUE(is_stream(after[0], kGyroSuid, 200));
  EXPECT_NE(after[0].start_ns, before[1].start_ns);
  EXPECT_TRUE(is_stream(after[1], kProximitySuid, 0));
  EXPECT_EQ(after[1].start_ns, before[2].start_ns);

  // Both go on.
  const size_t gyro = c.log.samples(kGyroSuid).size();
  const size_t proximity = c.log.events(kProximitySuid, kProximityEvent).size();
  ASSERT_TRUE(c.log.wait_events(kGyroSuid, SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT, gyro + 3));
  ASSERT_TRUE(c.log.wait_events(kProximitySuid, kProximityEvent, proximity + 1));
}

}  // namespace
}  // namespace sim_test
