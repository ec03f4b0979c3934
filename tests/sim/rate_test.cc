// The rate a stream of a simulated sensor runs at, and the physical
// configuration event that tells it, end to end through vum_connection.
#include <map>

#include "sim_fixture.h"

namespace sim_test {
namespace {

using RateTest = SimTest;

using framework_sim::kAccelSuid;
using framework_sim::kGyroSuid;
using framework_sim::kMagSuid;
using framework_sim::kPressureSuid;

constexpr uint32_t kConfigEvent = SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_PHYSICAL_CONFIG_EVENT;
constexpr uint32_t kSampleEvent = SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT;

// What the sensor's attribute event says of the stream settings.
struct stream_attributes {
  float range_low = 0, range_high = 0;
  float resolution = 0;
  std::vector<std::string> op_modes;
  std::vector<int64_t> active_current_ua;
  bool dri = false, sync = true;
};

stream_attributes attributes_of(const std::string& payload) {
  sns_std_attr_event attrs;
  EXPECT_TRUE(attrs.ParseFromString(payload));
  stream_attributes out;
  for (const sns_std_attr& a : attrs.attributes()) {
    const auto& v = a.value().values();
    switch (a.attr_id()) {
      case SNS_STD_SENSOR_ATTRID_SELECTED_RANGE:
        out.range_low = v[0].subtype().values(0).flt();
        out.range_high = v[0].subtype().values(1).flt();
        break;
      case SNS_STD_SENSOR_ATTRID_SELECTED_RESOLUTION:
        out.resolution = v[0].flt();
        break;
      case SNS_STD_SENSOR_ATTRID_OP_MODES:
        for (const auto& m : v) out.op_modes.push_back(m.str());
        break;
      case SNS_STD_SENSOR_ATTRID_ACTIVE_CURRENT:
        for (const auto& c : v) out.active_current_ua.push_back(c.sint());
        break;
      case SNS_STD_SENSOR_ATTRID_DRI:
        out.dri = v[0].boolean();
        break;
      case SNS_STD_SENSOR_ATTRID_STREAM_SYNC:
        out.sync = v[0].boolean();
        break;
      default:
        break;
    }
  }
  return out;
}

bool is_config_alone(const batch& b) {
  return b.msg.events_size() == 1 && b.msg.events(0).msg_id() == kConfigEvent;
}

// Requests between listed rates run at the next listed one; a listed rate
// runs as asked. The configuration event comes first, alone in its batch,
// stamped with the start, and gives the rate in use and the settings that
// the attributes state.
TEST_F(RateTest, StreamRunsAtTheLowestListedRateAtOrAboveItsRequest) {
  struct Case {
    const char* name;
    framework_sim::suid id;
    float requested;
    float in_use;
  };
  const Case kCases[] = {
      {"accel 33.3", kAccelSuid, 33.3f, 50},    {"accel lowest", kAccelSuid, 10, 10},
      {"accel 10.01", kAccelSuid, 10.01f, 25},  {"accel highest", kAccelSuid, 400, 400},
      {"gyro 150", kGyroSuid, 150, 200},        {"mag 60", kMagSuid, 60, 100},
      {"pressure 1.5", kPressureSuid, 1.5f, 5}, {"pressure 25", kPressureSuid, 25, 25},
      {"accel 50 batched", kAccelSuid, 50, 50},
  };
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    ASSERT_TRUE(wait_until([] { return framework_sim::streams().empty(); }));
    client c;
    c.conn->send_request(request(tc.id, SNS_STD_MSGID_SNS_STD_ATTR_REQ));
    ASSERT_TRUE(c.log.wait_batches(1));
    const stream_attributes attrs = attributes_of(c.log.batches()[0].msg.events(0).payload());
    const bool batched = std::string(tc.name).find("batched") != std::string::npos;
    c.conn->send_request(config(tc.id, tc.requested, batched ? 100000 : 0));
    ASSERT_TRUE(c.log.wait_samples(3));

    const std::vector<framework_sim::stream> streams = framework_sim::streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].rate_hz, tc.in_use);
    const std::vector<batch> batches = c.log.batches();
    ASSERT_TRUE(is_config_alone(batches.at(1)));
    EXPECT_TRUE(is(batches[1].msg.suid(), tc.id));
    EXPECT_EQ(c.log.events(tc.id, kConfigEvent).size(), 1u);
    const auto& event = batches[1].msg.events(0);
    EXPECT_EQ(event.timestamp(), streams[0].start_ns);
    sns_std_sensor_physical_config_event pc;
    ASSERT_TRUE(pc.ParseFromString(event.payload()));
    EXPECT_EQ(pc.sample_rate(), tc.in_use);
    ASSERT_EQ(pc.range_size(), 2);
    EXPECT_EQ(pc.range(0), attrs.range_low);
    EXPECT_EQ(pc.range(1), attrs.range_high);
    EXPECT_EQ(pc.resolution(), attrs.resolution);
    // Streams run in the normal mode, at its current.
    EXPECT_EQ(pc.operation_mode(), "NORMAL");
    size_t mode = 0;
    while (mode < attrs.op_modes.size() && attrs.op_modes[mode] != "NORMAL") ++mode;
    ASSERT_LT(mode, attrs.active_current_ua.size());
    EXPECT_EQ(pc.active_current(), attrs.active_current_ua[mode]);
    EXPECT_TRUE(pc.has_dri_enabled());
    EXPECT_EQ(pc.dri_enabled(), attrs.dri);
    EXPECT_TRUE(pc.has_stream_is_synchronous());
    EXPECT_EQ(pc.stream_is_synchronous(), attrs.sync);

    const std::vector<sample> samples = c.log.samples(tc.id);
    EXPECT_EQ(samples[0].ts, streams[0].start_ns);
    for (size_t n = 0; n < samples.size(); ++n) {
      EXPECT_EQ(samples[n].ts - samples[0].ts, offset_ns(n, tc.in_use)) << "sample " << n;
    }
  }
}

// Each configuration starts the stream again with its configuration event
// before its first sample; the samples after it are on the grid of the
// rate it gives, from its timestamp.
TEST_F(RateTest, EveryConfigurationSendsItsEventBeforeItsFirstSample) {
  client c;
  const float kRequests[] = {30, 120, 200, 10};
  size_t configured = 0;
  for (float rate : kRequests) {
    c.conn->send_request(accel_config(rate));
    ++configured;
    ASSERT_TRUE(c.log.wait_events(kAccelSuid, kConfigEvent, configured));
    const size_t n = c.log.samples().size();
    ASSERT_TRUE(c.log.wait_samples(n + 3));
  }

  std::vector<float> rates;
  uint64_t start = 0;
  uint64_t n = 0;
  for (const batch& b : c.log.batches()) {
    if (is_config_alone(b)) {
      sns_std_sensor_physical_config_event pc;
      ASSERT_TRUE(pc.ParseFromString(b.msg.events(0).payload()));
      rates.push_back(pc.sample_rate());
      start = b.msg.events(0).timestamp();
      n = 0;
      continue;
    }
    for (const auto& e : b.msg.events()) {
      ASSERT_EQ(e.msg_id(), kSampleEvent);
      ASSERT_FALSE(rates.empty()) << "a sample before the first configuration event";
      EXPECT_EQ(e.timestamp(), start + offset_ns(n++, rates.back()));
    }
  }
  EXPECT_EQ(rates, (std::vector<float>{50, 200, 200, 10}));
}

}  // namespace
}  // namespace sim_test
