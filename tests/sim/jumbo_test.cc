// use_jumbo_report: every answer of the simulated framework, and every
// stream, as the request behind it asked, seen by a client of the HIX
// stand-in that sets the flag itself (the library always sets it).
#include <functional>

#include "sim_fixture.h"
#include "sns_suid.pb.h"

namespace sim_test {
namespace {

using JumboTest = SimTest;

using framework_sim::kAccelSuid;
using framework_sim::kGyroSuid;
using framework_sim::kProximitySuid;

constexpr framework_sim::suid kLookup{framework_sim::kLookupSuidHalf,
                                      framework_sim::kLookupSuidHalf};

std::string lookup_request(const std::string& data_type) {
  sns_suid_req req;
  req.set_data_type(data_type);
  req.set_default_only(false);
  return request(kLookup, SNS_SUID_MSGID_SNS_SUID_REQ, req.SerializeAsString());
}

// Without the flag only report indications, but for a single event that no
// report can carry; the samples in order on their exact periods however they
// were split.
TEST_F(JumboTest, EveryAnswerHonoursTheFlagOfItsRequest) {
  // Where jumbo reports come: where none is needed, where a batch larger
  // than a report may be one, or a single event that no report holds.
  enum class jumbo_reports { none, when_asked, always };
  struct Case {
    const char* name;
    // Sends the requests with the flag and waits for their answers.
    std::function<void(bare_client&, std::optional<bool>)> run;
    jumbo_reports expected;
    float rate_hz;  // of the samples, if any
  };
  const Case kCases[] = {
      {"accel batched",
       [](bare_client& c, std::optional<bool> jumbo) {
         c.send(accel_config(400, 100000), jumbo);
         ASSERT_TRUE(c.log.wait_samples(3 * 40 + 1));
       },
       jumbo_reports::when_asked, 400},
      {"gyro batched",
       [](bare_client& c, std::optional<bool> jumbo) {
         c.send(config(kGyroSuid, 200, 200000), jumbo);
         ASSERT_TRUE(c.log.wait_samples(2 * 40 + 1));
       },
       jumbo_reports::when_asked, 200},
      {"flush of the held samples",
       [](bare_client& c, std::optional<bool> jumbo) {
         c.send(accel_config(400, 2000000), jumbo);
         ASSERT_TRUE(wait_until([] { return framework_sim::streams().size() == 1; }));
         const uint64_t start = framework_sim::streams()[0].start_ns;
         ASSERT_TRUE(wait_until([&] { return boot_now() >= start + 300000000; }));
         c.send(request(kAccelSuid, SNS_STD_MSGID_SNS_STD_FLUSH_REQ), jumbo);
         ASSERT_TRUE(c.log.wait_events(kAccelSuid, SNS_STD_MSGID_SNS_STD_FLUSH_EVENT, 1));
       },
       jumbo_reports::when_asked, 400},
      {"attributes and errors",
       [](bare_client& c, std::optional<bool> jumbo) {
         c.send(request(kGyroSuid, SNS_STD_MSGID_SNS_STD_ATTR_REQ), jumbo);
         c.send(request(kLookup, SNS_STD_MSGID_SNS_STD_ATTR_REQ), jumbo);
         c.send(config(kGyroSuid, 1000), jumbo);
         c.send(from_hex("0A FF"), jumbo);
         ASSERT_TRUE(c.log.wait_batches(4));
       },
       jumbo_reports::none, 0},
      {"proximity",
       [](bare_client& c, std::optional<bool> jumbo) {
         c.send(on_change_config(kProximitySuid), jumbo);
         ASSERT_TRUE(c.log.wait_batches(2));
       },
       jumbo_reports::none, 0},
      {"lookup event larger than a report",
       [](bare_client& c, std::optional<bool> jumbo) {
         std::vector<framework_sim::suid> many;
         for (uint64_t i = 0; i < 60; ++i) many.push_back({i + 1, i + 1});
         framework_sim::set_sensors("many", many);
         c.send(lookup_request("many"), jumbo);
         ASSERT_TRUE(c.log.wait_batches(1));
         ASSERT_GT(c.log.batches()[0].bytes, 1000u);
       },
       jumbo_reports::always, 0},
  };
  const std::optional<bool> kFlags[] = {std::nullopt, false, true};
  for (const Case& tc : kCases) {
    for (std::optional<bool> jumbo : kFlags) {
      SCOPED_TRACE(std::string(tc.name) + ", use_jumbo_report " +
                   (jumbo ? (*jumbo ? "1" : "0") : "absent"));
      framework_sim::install();
      // The streams of the client before have ended: the one a case finds
      // listed is its own.
      ASSERT_TRUE(wait_until([] { return framework_sim::streams().empty(); }));
      bare_client c;
      tc.run(c, jumbo);
      if (HasFatalFailure()) return;

      const bool allowed = jumbo.value_or(false);
      size_t jumbo_batches = 0;
      for (const batch& b : c.log.batches()) {
        const bool is_jumbo = b.indication == SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01;
        jumbo_batches += is_jumbo;
        if (is_jumbo && !allowed) {
          // Only what no report can carry.
          EXPECT_EQ(b.msg.events_size(), 1);
          EXPECT_GT(b.bytes, 1000u);
        }
        EXPECT_EQ(is_jumbo, b.bytes > 1000) << b.bytes;
      }
      EXPECT_EQ(jumbo_batches > 0, tc.expected == jumbo_reports::always ||
                                       (tc.expected == jumbo_reports::when_asked && allowed));
      const std::vector<sample> samples = c.log.samples();
      for (size_t n = 0; n < samples.size(); ++n) {
        ASSERT_EQ(samples[n].ts - samples[0].ts, offset_ns(n, tc.rate_hz)) << "sample " << n;
      }
    }
  }
}

}  // namespace
}  // namespace sim_test
