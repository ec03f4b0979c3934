// The simulated framework's answers that are not streams: the lookup table,
// the sensors' attributes and the error events, end to end through
// vum_connection.
#include <cmath>
#include <map>

#include "sim_fixture.h"
#include "sns_suid.pb.h"
#include "suid_lookup.h"

namespace sim_test {
namespace {

using FrameworkSimTest = SimTest;

// The lookup sensor's suid repeats one constant in both halves. Requests are addressed to it, and
// its events identified by it, just as for a simulated sensor.
constexpr framework_sim::suid kLookup{framework_sim::kLookupSuidHalf,
                                      framework_sim::kLookupSuidHalf};
using framework_sim::kGyroSuid;
using framework_sim::kMagSuid;
using framework_sim::kPressureSuid;
using framework_sim::kProximitySuid;

// The attributes of a serialized attribute event, by id; each id once.
std::map<int, sns_std_attr_value> attributes_by_id(const std::string& payload) {
  // A failed parse is reported with EXPECT because gtest's ASSERT macros need a function that
  // returns void. The caller then goes on with whatever attributes were read.
  sns_std_attr_event attrs;
  EXPECT_TRUE(attrs.ParseFromString(payload));
  std::map<int, sns_std_attr_value> by_id;
  for (const sns_std_attr& a : attrs.attributes()) {
    // Checked before the assignment below, which would otherwise let a repeated id silently
    // replace the value stored first.
    EXPECT_EQ(by_id.count(a.attr_id()), 0u) << "attribute " << a.attr_id() << " twice";
    by_id[a.attr_id()] = a.value();
  }
  return by_id;
}

// Goes through suid_lookup instead of hand-built requests. Its callback stores each answer under
// its type, and the test body waits until there is one entry per type asked for, the unknown type
// included.
TEST_F(FrameworkSimTest, LookupListsTheAccelerometerAndTheOtherTypes) {
  // The mutex, condition variable and map are declared before the lookup, whose callback refers to
  // them. Locals are destroyed in reverse order, so the lookup goes first and its callback's
  // references stay valid until then.
  std::mutex m;
  std::condition_variable cv;
  std::map<std::string, std::vector<sensor_uid>> got;
  suid_lookup lookup([&](const std::string& type, const std::vector<sensor_uid>& suids) {
    std::lock_guard<std::mutex> lock(m);
    got[type] = suids;
    cv.notify_all();
  });
  const char* types[] = {"accel", "gyro", "mag", "pressure", "proximity", "no_such_type"};
  // The mutex is not held while the requests are made, so a callback can store its answer before
  // the last request has gone out.
  for (const char* type : types) lookup.request_suid(type, true);

  std::unique_lock<std::mutex> lock(m);
  // Counts distinct types, not callbacks: a second answer for "accel" replaces the first and
  // leaves the size as it was. The lock is held again once the wait returns, which covers the
  // reads of the map below.
  ASSERT_TRUE(cv.wait_for(lock, kWait, [&] { return got.size() == std::size(types); }));
  EXPECT_EQ(
      got["accel"],
      (std::vector<sensor_uid>{{framework_sim::kAccelSuid.low, framework_sim::kAccelSuid.high}}));
  // Exactly one suid is expected, with its halves in the order low, high. For the three types on
  // the next line just the number of suids is compared.
  EXPECT_EQ(got["gyro"], (std::vector<sensor_uid>{{kGyroSuid.low, kGyroSuid.high}}));
  for (const char* type : {"mag", "pressure", "proximity"}) EXPECT_EQ(got[type].size(), 1u);
  // The wait above has made sure that this key exists, so an empty list here means that the lookup
  // answered with no suids, not that the answer is still to come.
  EXPECT_TRUE(got["no_such_type"].empty());
}

// With register_updates true the client is also sent a new event when a sensor of that type is
// added later; with false it gets the one answer.
std::string lookup_request(const std::string& data_type, bool register_updates) {
  sns_suid_req req;
  req.set_data_type(data_type);
  req.set_register_updates(register_updates);
  return request(kLookup, SNS_SUID_MSGID_SNS_SUID_REQ, req.SerializeAsString());
}

// The data types of the lookup events a client received, in order.
std::vector<std::string> lookup_answers(client& c) {
  // First answers and later pushes carry the same message id, so both appear here. Events with
  // another id, such as an error, are left out, which is why the caller also checks the number of
  // batches.
  std::vector<std::string> types;
  for (const auto& e : c.log.events(kLookup, SNS_SUID_MSGID_SNS_SUID_EVENT)) {
    sns_suid_event event;
    EXPECT_TRUE(event.ParseFromString(e.payload()));
    types.push_back(event.data_type());
  }
  return types;
}

// A disable sent to the lookup sensor ends every update registration of
// that client, and of that client only; it is not answered.
TEST_F(FrameworkSimTest, LookupDisableEndsTheClientsRegistrations) {
  // Both clients register for the same two types and differ just in the disable, so the second
  // shows that the additions below really are pushed to a client still registered.
  client ends, keeps;
  for (const char* type : {"accel", "gyro"}) {
    ends.conn->send_request(lookup_request(type, true));
    keeps.conn->send_request(lookup_request(type, true));
  }
  // The one-time "mag" lookup serves as a marker: once its answer, the third batch after "accel"
  // and "gyro", has arrived, the disable sent before it has been dealt with.
  ends.conn->send_request(request(kLookup, SNS_CLIENT_MSGID_SNS_CLIENT_DISABLE_REQ));
  ends.conn->send_request(lookup_request("mag", false));
  ASSERT_TRUE(ends.log.wait_batches(3));
  // Both registrations must be in place before a sensor is added. Otherwise an addition could pass
  // without a push, and the wait for four batches would fail.
  ASSERT_TRUE(keeps.log.wait_batches(2));

  framework_sim::add_sensor("accel", {0x71, 0x72});
  framework_sim::add_sensor("gyro", {0x81, 0x82});
  // Two first answers plus one push for each added sensor: 2 + 2 = 4.
  ASSERT_TRUE(keeps.log.wait_batches(4));
  EXPECT_EQ(lookup_answers(keeps), (std::vector<std::string>{"accel", "gyro", "accel", "gyro"}));
  // Pushed before the answer to a request sent after add_sensor returned.
  ends.conn->send_request(lookup_request("pressure", false));
  // Three batches came before, so the "pressure" answer should be the fourth. A push for either
  // added sensor would take that place and show up in the list of types.
  ASSERT_TRUE(ends.log.wait_batches(4));
  EXPECT_EQ(lookup_answers(ends), (std::vector<std::string>{"accel", "gyro", "mag", "pressure"}));
  // The exact count also catches a batch that the list of types leaves out, such as an answer to
  // the disable.
  EXPECT_EQ(ends.log.batches().size(), 4u);
}

TEST_F(FrameworkSimTest, LookupSensorAnswersItsAttributes) {
  client c;
  c.conn->send_request(request(kLookup, SNS_STD_MSGID_SNS_STD_ATTR_REQ));
  ASSERT_TRUE(c.log.wait_batches(1));
  const batch b = c.log.batches().at(0);
  EXPECT_TRUE(is(b.msg.suid(), kLookup));
  ASSERT_EQ(b.msg.events_size(), 1);
  ASSERT_EQ(b.msg.events(0).msg_id(), static_cast<uint32_t>(SNS_STD_MSGID_SNS_STD_ATTR_EVENT));
  std::map<int, sns_std_attr_value> by_id = attributes_by_id(b.msg.events(0).payload());
  // Yields an empty value when the attribute is missing, so the test reports a failure instead of
  // reading element 0 of an empty list. Looking an id up this way adds it to the map.
  auto one = [&](sns_std_sensor_attr_id id) {
    EXPECT_EQ(by_id[id].values_size(), 1) << "attribute " << id;
    return by_id[id].values_size() > 0 ? by_id[id].values(0) : sns_std_attr_value_data();
  };
  EXPECT_EQ(one(SNS_STD_SENSOR_ATTRID_TYPE).str(), "suid");
  EXPECT_FALSE(one(SNS_STD_SENSOR_ATTRID_NAME).str().empty());
  EXPECT_FALSE(one(SNS_STD_SENSOR_ATTRID_VENDOR).str().empty());
  EXPECT_EQ(one(SNS_STD_SENSOR_ATTRID_API).str(), "sns_suid.proto");
  EXPECT_TRUE(one(SNS_STD_SENSOR_ATTRID_AVAILABLE).boolean());
  EXPECT_FALSE(one(SNS_STD_SENSOR_ATTRID_PHYSICAL_SENSOR).boolean());
  // A sensor without samples has no rates, ranges or resolutions to state. Presence is tested with
  // count because operator[] would insert the entry; none of these ids has been looked up above.
  for (sns_std_sensor_attr_id id : {SNS_STD_SENSOR_ATTRID_RATES, SNS_STD_SENSOR_ATTRID_RANGES,
                                    SNS_STD_SENSOR_ATTRID_RESOLUTIONS}) {
    EXPECT_EQ(by_id.count(id), 0u) << "attribute " << id;
  }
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
  // An event of up to 1000 bytes fits an ordinary report, so the log is expected to show one
  // report indication and the client one batch.
  EXPECT_LE(b.bytes, 1000u);
  EXPECT_EQ(log_sim::count("msg_id 33 "), 1u);  // a report indication

  std::map<int, sns_std_attr_value> by_id = attributes_by_id(b.msg.events(0).payload());
  auto str = [&](sns_std_sensor_attr_id id) { return by_id[id].values(0).str(); };
  EXPECT_EQ(str(SNS_STD_SENSOR_ATTRID_NAME), "sim_accel");
  EXPECT_FALSE(str(SNS_STD_SENSOR_ATTRID_VENDOR).empty());
  EXPECT_EQ(str(SNS_STD_SENSOR_ATTRID_TYPE), "accel");
  EXPECT_TRUE(by_id[SNS_STD_SENSOR_ATTRID_AVAILABLE].values(0).boolean());
  EXPECT_EQ(by_id[SNS_STD_SENSOR_ATTRID_STREAM_TYPE].values(0).sint(),
            SNS_STD_SENSOR_STREAM_TYPE_STREAMING);

  std::vector<float> rates;
  for (const auto& v : by_id[SNS_STD_SENSOR_ATTRID_RATES].values()) rates.push_back(v.flt());
  // Compares order as well as values. Exact equality is fine here, since these whole numbers have
  // exact float representations.
  EXPECT_EQ(rates, (std::vector<float>{10, 25, 50, 100, 200, 400}));

  // One resolution per range; each range a (min, max) pair around 0.
  const sns_std_attr_value& ranges = by_id[SNS_STD_SENSOR_ATTRID_RANGES];
  const sns_std_attr_value& resolutions = by_id[SNS_STD_SENSOR_ATTRID_RESOLUTIONS];
  // Without this an empty list would pass, as the loop below would check nothing. The size check
  // after it keeps index i valid in both lists.
  ASSERT_GT(ranges.values_size(), 0);
  ASSERT_EQ(resolutions.values_size(), ranges.values_size());
  for (int i = 0; i < ranges.values_size(); ++i) {
    const sns_std_attr_value& pair = ranges.values(i).subtype();
    ASSERT_EQ(pair.values_size(), 2);
    EXPECT_FLOAT_EQ(pair.values(0).flt(), -pair.values(1).flt());
    // The resolution is the full width of the range divided into 65536 steps: a range of -16 to 16
    // would need 32 / 65536, about 0.000488.
    EXPECT_NEAR(resolutions.values(i).flt(), 2 * pair.values(1).flt() / 65536, 1e-6);
  }
}

// Every listed sensor describes itself: its own name, type and schema, the
// stream type that its events follow, and ranges plausible in its units.
TEST_F(FrameworkSimTest, EveryListedSensorAnswersWithItsOwnAttributes) {
  // One row per sensor type. An empty list of rates means that the attribute itself must be
  // absent, as for the on-change sensor.
  struct Case {
    const char* type;
    framework_sim::suid id;
    const char* api;
    sns_std_sensor_stream_type stream_type;
    std::vector<float> rates;
    float inside_low, inside_high;  // values that the selected range holds
    float low, high;                // every range lies within these
  };
  const Case kCases[] = {
      {"accel",
       framework_sim::kAccelSuid,
       "sns_accel.proto",
       SNS_STD_SENSOR_STREAM_TYPE_STREAMING,
       {10, 25, 50, 100, 200, 400},
       -19.6f,
       19.6f,
       -160,
       160},  // m/s^2
      {"gyro",
       kGyroSuid,
       "sns_gyro.proto",
       SNS_STD_SENSOR_STREAM_TYPE_STREAMING,
       {10, 25, 50, 100, 200, 400},
       -4,
       4,
       -40,
       40},  // rad/s
      {"mag",
       kMagSuid,
       "sns_mag.proto",
       SNS_STD_SENSOR_STREAM_TYPE_STREAMING,
       {10, 25, 50, 100},
       -200,
       200,
       -5000,
       5000},  // uT
      {"pressure",
       kPressureSuid,
       "sns_pressure.proto",
       SNS_STD_SENSOR_STREAM_TYPE_STREAMING,
       {1, 5, 10, 25},
       950,
       1050,
       250,
       1200},  // hPa
      {"proximity",
       kProximitySuid,
       "sns_proximity.proto",
       SNS_STD_SENSOR_STREAM_TYPE_ON_CHANGE,
       {},
       0,
       3,
       0,
       100},  // cm
  };
  client c;
  size_t n = 0;
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.type);
    c.conn->send_request(request(tc.id, SNS_STD_MSGID_SNS_STD_ATTR_REQ));
    // One client serves all rows and each request should bring one batch, so the n-th row waits
    // for n batches and takes the last. The suid check below catches an answer that belongs to
    // another row.
    ASSERT_TRUE(c.log.wait_batches(++n));
    const batch b = c.log.batches().back();
    EXPECT_TRUE(is(b.msg.suid(), tc.id));
    ASSERT_EQ(b.msg.events_size(), 1);
    ASSERT_EQ(b.msg.events(0).msg_id(), static_cast<uint32_t>(SNS_STD_MSGID_SNS_STD_ATTR_EVENT));

    std::map<int, sns_std_attr_value> by_id = attributes_by_id(b.msg.events(0).payload());
    auto str = [&](sns_std_sensor_attr_id id) {
      // A missing attribute reads as an empty string, so the comparisons below fail with a message
      // instead of reading past the end.
      return by_id[id].values_size() > 0 ? by_id[id].values(0).str() : "";
    };
    EXPECT_EQ(str(SNS_STD_SENSOR_ATTRID_NAME), std::string("sim_") + tc.type);
    EXPECT_FALSE(str(SNS_STD_SENSOR_ATTRID_VENDOR).empty());
    EXPECT_EQ(str(SNS_STD_SENSOR_ATTRID_TYPE), tc.type);
    EXPECT_EQ(str(SNS_STD_SENSOR_ATTRID_API), tc.api);
    ASSERT_EQ(by_id[SNS_STD_SENSOR_ATTRID_AVAILABLE].values_size(), 1);
    EXPECT_TRUE(by_id[SNS_STD_SENSOR_ATTRID_AVAILABLE].values(0).boolean());
    ASSERT_EQ(by_id[SNS_STD_SENSOR_ATTRID_STREAM_TYPE].values_size(), 1);
    EXPECT_EQ(by_id[SNS_STD_SENSOR_ATTRID_STREAM_TYPE].values(0).sint(), tc.stream_type);
    // Has to come before the loop below, whose operator[] would add an empty entry for a sensor
    // that states no rates and so make the count 1.
    EXPECT_EQ(by_id.count(SNS_STD_SENSOR_ATTRID_RATES), tc.rates.empty() ? 0u : 1u);
    std::vector<float> rates;
    for (const auto& v : by_id[SNS_STD_SENSOR_ATTRID_RATES].values()) rates.push_back(v.flt());
    EXPECT_EQ(rates, tc.rates);

    // One resolution per range, each range a (min, max) pair; the selected
    // range is one of them and its resolution the one that goes with it.
    const sns_std_attr_value& ranges = by_id[SNS_STD_SENSOR_ATTRID_RANGES];
    // These references stay valid while later lookups add entries to the map, because inserting
    // into a std::map does not move its elements.
    const sns_std_attr_value& resolutions = by_id[SNS_STD_SENSOR_ATTRID_RESOLUTIONS];
    ASSERT_GT(ranges.values_size(), 0);
    ASSERT_EQ(resolutions.values_size(), ranges.values_size());
    ASSERT_EQ(by_id[SNS_STD_SENSOR_ATTRID_SELECTED_RANGE].values_size(), 1);
    const sns_std_attr_value& selected =
        by_id[SNS_STD_SENSOR_ATTRID_SELECTED_RANGE].values(0).subtype();
    ASSERT_EQ(selected.values_size(), 2);
    ASSERT_EQ(by_id[SNS_STD_SENSOR_ATTRID_SELECTED_RESOLUTION].values_size(), 1);
    const float selected_resolution =
        by_id[SNS_STD_SENSOR_ATTRID_SELECTED_RESOLUTION].values(0).flt();
    // Stays -1 until a listed range matches the selected one; the assertion after the loop then
    // stops the test before -1 could be used as an index.
    int selected_at = -1;
    for (int i = 0; i < ranges.values_size(); ++i) {
      const sns_std_attr_value& pair = ranges.values(i).subtype();
      ASSERT_EQ(pair.values_size(), 2);
      EXPECT_LT(pair.values(0).flt(), pair.values(1).flt());
      EXPECT_GE(pair.values(0).flt(), tc.low);
      EXPECT_LE(pair.values(1).flt(), tc.high);
      EXPECT_GT(resolutions.values(i).flt(), 0);
      // A resolution as wide as its range could not tell two values within it apart.
      EXPECT_LT(resolutions.values(i).flt(), pair.values(1).flt() - pair.values(0).flt());
      // Compared exactly, since the selected range must repeat one of the listed pairs, not merely
      // come close to it.
      if (pair.values(0).flt() == selected.values(0).flt() &&
          pair.values(1).flt() == selected.values(1).flt()) {
        selected_at = i;
      }
    }
    ASSERT_GE(selected_at, 0) << "the selected range is none of the ranges";
    EXPECT_EQ(selected_resolution, resolutions.values(selected_at).flt());
    // The selected range must enclose the row's inside values. For the accelerometer, -19.6 to
    // 19.6, a selected range of -10 to 10 would fail on both lines, as -10 is above -19.6 and 10
    // below 19.6.
    EXPECT_LE(selected.values(0).flt(), tc.inside_low);
    EXPECT_GE(selected.values(1).flt(), tc.inside_high);
  }
}

// Sends each bad request and expects one error event in return. The event comes from the suid the
// request named, or from the lookup sensor where no suid could be read.
TEST_F(FrameworkSimTest, BadRequestsAreAnsweredWithErrorEvents) {
  // Listed by the lookup, with no sensor behind it.
  constexpr framework_sim::suid kListedOnly{0x6666666666666601ull, 0x6000000000000001ull};
  // The request is kept as raw bytes because some rows are not valid messages and could not be
  // built with the request helpers.
  struct Case {
    const char* name;
    std::string wire;  // the sns_client_request_msg as sent
    framework_sim::suid from;
    sns_std_error error;
  };
  const Case kCases[] = {
      // Without a suid: from the framework's own, the lookup sensor.
      {"truncated envelope", from_hex("0A FF"), kLookup, SNS_STD_ERROR_INVALID_VALUE},
      {"envelope with only a msg_id", from_hex("15 01 00 00 00"), kLookup,
       SNS_STD_ERROR_INVALID_VALUE},
      {"empty envelope", "", kLookup, SNS_STD_ERROR_INVALID_VALUE},
      {"envelope with only a suid",
       from_hex("0A 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00"),
       {1, 2},
       SNS_STD_ERROR_INVALID_VALUE},
      {"unknown sensor",
       request({1, 2}, SNS_STD_MSGID_SNS_STD_ATTR_REQ),
       {1, 2},
       SNS_STD_ERROR_NOT_AVAILABLE},
      {"listed sensor that is not simulated", request(kListedOnly, SNS_STD_MSGID_SNS_STD_ATTR_REQ),
       kListedOnly, SNS_STD_ERROR_NOT_AVAILABLE},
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
      {"accel rate infinite", accel_config(INFINITY), framework_sim::kAccelSuid,
       SNS_STD_ERROR_INVALID_VALUE},
      {"accel rate 0", accel_config(0), framework_sim::kAccelSuid, SNS_STD_ERROR_INVALID_VALUE},
      {"accel rate negative", accel_config(-50), framework_sim::kAccelSuid,
       SNS_STD_ERROR_INVALID_VALUE},
      {"lookup attributes, bad payload",
       request(kLookup, SNS_STD_MSGID_SNS_STD_ATTR_REQ, from_hex("FF")), kLookup,
       SNS_STD_ERROR_INVALID_VALUE},
      {"lookup sensor config", config(kLookup, 10), kLookup, SNS_STD_ERROR_NOT_SUPPORTED},
      {"gyro rate above the rates", config(kGyroSuid, 401), kGyroSuid, SNS_STD_ERROR_INVALID_VALUE},
      {"mag rate above the rates", config(kMagSuid, 100.5f), kMagSuid, SNS_STD_ERROR_INVALID_VALUE},
      {"pressure rate below the rates", config(kPressureSuid, 0.5f), kPressureSuid,
       SNS_STD_ERROR_INVALID_VALUE},
      {"pressure on-change config", on_change_config(kPressureSuid), kPressureSuid,
       SNS_STD_ERROR_NOT_SUPPORTED},
      {"proximity standard config", config(kProximitySuid, 10), kProximitySuid,
       SNS_STD_ERROR_NOT_SUPPORTED},
      {"proximity attributes, bad payload",
       request(kProximitySuid, SNS_STD_MSGID_SNS_STD_ATTR_REQ, from_hex("FF")), kProximitySuid,
       SNS_STD_ERROR_INVALID_VALUE},
      {"lookup without a data type", request(kLookup, 512, from_hex("10 01")), kLookup,
       SNS_STD_ERROR_INVALID_VALUE},
  };
  // Must precede the requests: it puts this suid in the lookup table, which sets its row apart
  // from the unknown sensor {1, 2}. Being listed makes no difference to the error, which is the
  // same for both.
  framework_sim::set_sensors("humidity", {kListedOnly});
  // The rows share one connection, so each bad request must also leave it able to answer the next.
  client c;
  size_t n = 0;
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    c.conn->send_request(tc.wire);
    ASSERT_TRUE(c.log.wait_batches(++n));
    const batch b = c.log.batches().back();
    EXPECT_TRUE(is(b.msg.suid(), tc.from));
    ASSERT_EQ(b.msg.events_size(), 1);
    // The payload check after this expects two bytes, which holds as long as the error's value is
    // below 128 and so takes a single varint byte. Hex makes a mismatch readable.
    EXPECT_EQ(b.msg.events(0).msg_id(), static_cast<uint32_t>(SNS_STD_MSGID_SNS_STD_ERROR_EVENT));
    // sns_std_error_event: field 1, the error's value.
    EXPECT_EQ(to_hex(b.msg.events(0).payload()),
              to_hex(std::string{0x08, static_cast<char>(tc.error)}));
  }
  // None of the rejected configurations may have started a stream. In particular 9.5 Hz is not
  // raised to the lowest accelerometer rate, 10, nor 400.5 lowered to the highest, 400.
  EXPECT_TRUE(framework_sim::streams().empty());
}

// Takes the stream's state before and after a configuration whose rate, 1000 Hz, lies above the
// accelerometer's highest of 400.
TEST_F(FrameworkSimTest, RejectedConfigurationLeavesARunningStreamAsItWas) {
  client c;
  c.conn->send_request(accel_config(50));
  ASSERT_TRUE(wait_until([] { return framework_sim::streams().size() == 1; }));
  const framework_sim::stream before = framework_sim::streams().at(0);
  c.conn->send_request(accel_config(1000));
  // Looks for the error event itself instead of counting batches, since the running stream keeps
  // adding batches of samples in the meantime. Once it has arrived, the rejection is done and the
  // state can be read.
  ASSERT_TRUE(wait_until([&] {
    for (const batch& b : c.log.batches()) {
      if (b.msg.events(0).msg_id() == SNS_STD_MSGID_SNS_STD_ERROR_EVENT) return true;
    }
    return false;
  }));
  const std::vector<framework_sim::stream> after = framework_sim::streams();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].rate_hz, 50.0f);
  // The rate alone would not reveal a stream started again at 50 Hz; an unchanged start time does,
  // because an accepted configuration begins the stream anew.
  EXPECT_EQ(after[0].start_ns, before.start_ns);
}

}  // namespace
}  // namespace sim_test
