// The simulated framework's answers that are not streams: the lookup table,
// the accelerometer's attributes and the error events, end to end through
// vum_connection.
#include <cmath>
#include <map>

#include "sim_fixture.h"
#include "suid_lookup.h"

namespace sim_test {
namespace {

using FrameworkSimTest = SimTest;

// Both halves hold the same value, so the order of low and high can't matter here, unlike for
// kGyro.
constexpr framework_sim::suid kLookup{framework_sim::kLookupSuidHalf,
                                      framework_sim::kLookupSuidHalf};
// The suid the lookup must report for "gyro". The error cases below use it too, as a sensor that
// is listed but answers no requests of its own.
constexpr framework_sim::suid kGyro{0x2222222222222201ull, 0x2000000000000001ull};

TEST_F(FrameworkSimTest, LookupListsTheAccelerometerAndTheOtherTypes) {
  // m guards got, which the callback fills. These three are declared before lookup so that they
  // outlive it, and the lock taken further down is released before lookup is destroyed, so a late
  // callback can still take it.
  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, std::vector<sensor_uid>> got;
  suid_lookup lookup([&](const std::string& type, const std::vector<sensor_uid>& suids) {
    std::lock_guard<std::mutex> lock(m);
    got[type] = suids;
    cv.notify_all();
  });
  const char* types[] = {"accel", "gyro", "mag", "pressure", "proximity", "no_such_type"};
  // The requests go out before this thread takes the lock, so a callback is free to store its
  // answer at once.
  for (const char* type : types) lookup.request_suid(type, true);

  std::unique_lock<std::mutex> lock(m);
  // Counts distinct types, so a second answer for one type only overwrites its entry.
  // "no_such_type" has to be answered as well, with an empty list, or the wait ends at five
  // entries and fails. The lock stays held for the checks that follow.
  ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return got.size() == std::size(types); }));
  EXPECT_EQ(
      got["accel"],
      (std::vector<sensor_uid>{{framework_sim::kAccelSuid.low, framework_sim::kAccelSuid.high}}));
  EXPECT_EQ(got["gyro"], (std::vector<sensor_uid>{{kGyro.low, kGyro.high}}));
  for (const char* type : {"mag", "pressure", "proximity"}) EXPECT_EQ(got[type].size(), 1u);
  EXPECT_TRUE(got["no_such_type"].empty());
}

TEST_F(FrameworkSimTest, AttributeRequestIsAnsweredWithOneAttributeEvent) {
  client c;
  sns_std_attr_req attr_req;
  attr_req.set_register_updates(false);
  c.conn->send_request(request(framework_sim::kAccelSuid, SNS_STD_MSGID_SNS_STD_ATTR_REQ,
                               attr_req.SerializeAsString()));
  ASSERT_TRUE(c.log.wait_batches(1));

  const batch b = c.log.batches().at(0);
  EXPECT_TRUE(is(b.msg.suid(), framework_sim::kAccelSuid));
  ASSERT_EQ(b.msg.events_size(), 1);
  EXPECT_EQ(b.msg.events(0).msg_id(), static_cast<uint32_t>(SNS_STD_MSGID_SNS_STD_ATTR_EVENT));
  // At 1000 bytes or fewer the answer travels as a report indication, not a jumbo one; the log
  // count below checks the same from the other side.
  EXPECT_LE(b.bytes, 1000u);
  EXPECT_EQ(log_sim::count("msg_id 33 "), 1u);  // a report indication

  sns_std_attr_event attrs;
  ASSERT_TRUE(attrs.ParseFromString(b.msg.events(0).payload()));
  std::map<int, sns_std_attr_value> by_id;
  for (const sns_std_attr& a : attrs.attributes()) {
    // Checked before the assignment, which would otherwise silently replace the first value of a
    // repeated attribute.
    EXPECT_EQ(by_id.count(a.attr_id()), 0u) << "attribute " << a.attr_id() << " twice";
    by_id[a.attr_id()] = a.value();
  }
  auto str = [&](sns_std_sensor_attr_id id) { return by_id[id].values(0).str(); };
  EXPECT_EQ(str(SNS_STD_SENSOR_ATTRID_NAME), "sim_accel");
  EXPECT_FALSE(str(SNS_STD_SENSOR_ATTRID_VENDOR).empty());
  EXPECT_EQ(str(SNS_STD_SENSOR_ATTRID_TYPE), "accel");
  EXPECT_TRUE(by_id[SNS_STD_SENSOR_ATTRID_AVAILABLE].values(0).boolean());
  EXPECT_EQ(by_id[SNS_STD_SENSOR_ATTRID_STREAM_TYPE].values(0).sint(),
            SNS_STD_SENSOR_STREAM_TYPE_STREAMING);

  std::vector<float> rates;
  for (const auto& v : by_id[SNS_STD_SENSOR_ATTRID_RATES].values()) rates.push_back(v.flt());
  // Order counts here as well as content. Whole numbers of this size are exact in a float, so
  // comparing with == is sound. The ends, 10 and 400, are the limits that the rejected rates 9.5
  // and 400.5 lie just outside.
  EXPECT_EQ(rates, (std::vector<float>{10, 25, 50, 100, 200, 400}));

  // One resolution per range; each range a (min, max) pair around 0.
  const sns_std_attr_value& ranges = by_id[SNS_STD_SENSOR_ATTRID_RANGES];
  const sns_std_attr_value& resolutions = by_id[SNS_STD_SENSOR_ATTRID_RESOLUTIONS];
  // Keeps the loop below from passing without checking a single range.
  ASSERT_GT(ranges.values_size(), 0);
  ASSERT_EQ(resolutions.values_size(), ranges.values_size());
  for (int i = 0; i < ranges.values_size(); ++i) {
    const sns_std_attr_value& pair = ranges.values(i).subtype();
    ASSERT_EQ(pair.values_size(), 2);
    EXPECT_FLOAT_EQ(pair.values(0).flt(), -pair.values(1).flt());
    // The full width of the range divided into 65536 steps: a pair of -32 and 32 would need a
    // resolution of 64 / 65536, about 0.000977.
    EXPECT_NEAR(resolutions.values(i).flt(), 2 * pair.values(1).flt() / 65536, 1e-6);
  }
}

TEST_F(FrameworkSimTest, BadRequestsAreAnsweredWithErrorEvents) {
  sns_std_sensor_config no_rate;
  struct Case {
    const char* name;
    std::string wire;  // the sns_client_request_msg as sent
    // The suid the error event must carry: the one the request was addressed to, or {0, 0} when
    // the envelope can't be read far enough to find one.
    framework_sim::suid from;
    // Compared below as a single varint byte, so a value used here must be less than 128.
    sns_std_error error;
  };
  // In the raw bytes, 0A FF opens field 1 with a length that never ends, while 0A 12 holds 18
  // bytes, two fixed64 fields of 1 and 2, and nothing after them. A lone FF is an unfinished
  // varint, and 10 01 sets field 2 but not field 1. Id 512 is refused as unsupported by the
  // accelerometer but gets as far as its payload in the lookup. NaN needs its own case because it
  // compares false with both rate limits.
  const Case kCases[] = {
      {"truncated envelope", from_hex("0A FF"), {0, 0}, SNS_STD_ERROR_INVALID_VALUE},
      {"envelope with only a suid",
       from_hex("0A 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00"),
       {1, 2},
       SNS_STD_ERROR_INVALID_VALUE},
      {"unknown sensor",
       request({1, 2}, SNS_STD_MSGID_SNS_STD_ATTR_REQ),
       {1, 2},
       SNS_STD_ERROR_NOT_AVAILABLE},
      {"listed sensor that is not simulated", request(kGyro, SNS_STD_MSGID_SNS_STD_ATTR_REQ), kGyro,
       SNS_STD_ERROR_NOT_AVAILABLE},
      {"accel flush", request(framework_sim::kAccelSuid, SNS_STD_MSGID_SNS_STD_FLUSH_REQ),
       framework_sim::kAccelSuid, SNS_STD_ERROR_NOT_SUPPORTED},
      {"accel lookup id", request(framework_sim::kAccelSuid, 512), framework_sim::kAccelSuid,
       SNS_STD_ERROR_NOT_SUPPORTED},
      {"accel attributes, bad payload",
       request(framework_sim::kAccelSuid, SNS_STD_MSGID_SNS_STD_ATTR_REQ, from_hex("FF")),
       framework_sim::kAccelSuid, SNS_STD_ERROR_INVALID_VALUE},
      {"accel config without a rate",
       request(framework_sim::kAccelSuid, SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_CONFIG, ""),
       framework_sim::kAccelSuid, SNS_STD_ERROR_INVALID_VALUE},
      {"accel rate below the rates", accel_config(9.5f), framework_sim::kAccelSuid,
       SNS_STD_ERROR_INVALID_VALUE},
      {"accel rate above the rates", accel_config(400.5f), framework_sim::kAccelSuid,
       SNS_STD_ERROR_INVALID_VALUE},
      {"accel rate NaN", accel_config(std::nanf("")), framework_sim::kAccelSuid,
       SNS_STD_ERROR_INVALID_VALUE},
      {"lookup attributes", request(kLookup, SNS_STD_MSGID_SNS_STD_ATTR_REQ), kLookup,
       SNS_STD_ERROR_NOT_SUPPORTED},
      {"lookup without a data type", request(kLookup, 512, from_hex("10 01")), kLookup,
       SNS_STD_ERROR_INVALID_VALUE},
  };
  client c;
  // Answers expected so far. One client serves all the cases, so each request must bring exactly
  // one batch: an extra one would satisfy the next case's wait early and leave back() pointing at
  // the wrong answer.
  size_t n = 0;
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    c.conn->send_request(tc.wire);
    ASSERT_TRUE(c.log.wait_batches(++n));
    const batch b = c.log.batches().back();
    EXPECT_TRUE(is(b.msg.suid(), tc.from));
    ASSERT_EQ(b.msg.events_size(), 1);
    EXPECT_EQ(b.msg.events(0).msg_id(), static_cast<uint32_t>(SNS_STD_MSGID_SNS_STD_ERROR_EVENT));
    // sns_std_error_event: field 1, the error's value.
    EXPECT_EQ(to_hex(b.msg.events(0).payload()),
              to_hex(std::string{0x08, static_cast<char>(tc.error)}));
  }
  // None of the refused configurations may have started a stream.
  EXPECT_TRUE(framework_sim::streams().empty());
}

TEST_F(FrameworkSimTest, RejectedConfigurationLeavesARunningStreamAsItWas) {
  client c;
  c.conn->send_request(accel_config(50));
  // The snapshot below needs the stream to exist, and at(0) would throw on an empty list.
  ASSERT_TRUE(wait_until([] { return framework_sim::streams().size() == 1; }));
  const framework_sim::stream before = framework_sim::streams().at(0);
  c.conn->send_request(accel_config(1000));
  // Samples of the running stream keep arriving around the error, so all batches are searched, not
  // just the last. Seeing the error also shows that the second request has been handled before the
  // streams are read again.
  ASSERT_TRUE(wait_until([&] {
    for (const batch& b : c.log.batches()) {
      if (b.msg.events(0).msg_id() == SNS_STD_MSGID_SNS_STD_ERROR_EVENT) return true;
    }
    return false;
  }));
  const std::vector<framework_sim::stream> after = framework_sim::streams();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].rate_hz, 50.0f);
  // The same start time shows that the stream was not stopped and started again at its old rate,
  // which the rate check alone would miss.
  EXPECT_EQ(after[0].start_ns, before.start_ns);
}

}  // namespace
}  // namespace sim_test
