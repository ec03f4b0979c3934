// Flush requests to the simulated sensors, end to end through
// vum_connection: the samples held for the current batch, then the flush
// event.
#include "sim_fixture.h"
#include "sns_proximity.pb.h"

namespace sim_test {
namespace {

using FlushTest = SimTest;

using framework_sim::kAccelSuid;
using framework_sim::kGyroSuid;
using framework_sim::kMagSuid;
using framework_sim::kProximitySuid;

constexpr uint32_t kFlushEvent = SNS_STD_MSGID_SNS_STD_FLUSH_EVENT;
constexpr uint32_t kSampleEvent = SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT;

std::string flush(framework_sim::suid to) { return request(to, SNS_STD_MSGID_SNS_STD_FLUSH_REQ); }

bool is_flush_alone(const batch& b) {
  return b.msg.events_size() == 1 && b.msg.events(0).msg_id() == kFlushEvent &&
         b.msg.events(0).payload().empty();
}

// Every sample due before the flush was sent arrives before the flush
// event, none due after it had been answered does; the samples stay on
// their exact periods and the next batch leaves at its own time.
TEST_F(FlushTest, SendsTheHeldSamplesThenTheFlushEvent) {
  struct Case {
    const char* name;
    framework_sim::suid id;
    float rate_hz;
    uint32_t batch_period_us;
  };
  const Case kCases[] = {
      {"accel batched", kAccelSuid, 50, 1000000},
      {"gyro batched, more than a report", kGyroSuid, 400, 1000000},
      {"mag unbatched", kMagSuid, 50, 0},
  };
  // One try of a case; false when the flush was answered only after the
  // first batch period had ended (a machine too busy to tell), which the
  // case then tries again.
  auto check = [](const Case& tc) {
    // The stream of the try before has ended, so that the one listed below
    // is this client's.
    EXPECT_TRUE(wait_until([] { return framework_sim::streams().empty(); }));
    client c;
    c.conn->send_request(config(tc.id, tc.rate_hz, tc.batch_period_us));
    EXPECT_TRUE(wait_until([] { return framework_sim::streams().size() == 1; }));
    const uint64_t start = framework_sim::streams().at(0).start_ns;
    // Well into the first batch period.
    EXPECT_TRUE(wait_until([&] { return boot_now() >= start + 400000000; }));

    const uint64_t before = boot_now();
    c.conn->send_request(flush(tc.id));
    EXPECT_TRUE(c.log.wait_events(tc.id, kFlushEvent, 1));
    const uint64_t after = boot_now();
    if (tc.batch_period_us != 0 && after >= start + uint64_t{tc.batch_period_us} * 1000) {
      return false;
    }

    // The flush event stands alone in its batch, after the samples it
    // flushed.
    const std::vector<batch> batches = c.log.batches();
    size_t flush_at = 0;
    while (flush_at < batches.size() && !is_flush_alone(batches[flush_at])) ++flush_at;
    if (flush_at == batches.size()) {
      ADD_FAILURE() << "no batch holds the flush event alone";
      return true;
    }
    EXPECT_TRUE(is(batches[flush_at].msg.suid(), tc.id));
    EXPECT_GE(batches[flush_at].msg.events(0).timestamp(), before);
    EXPECT_LE(batches[flush_at].msg.events(0).timestamp(), after);
    size_t held = 0;
    for (size_t i = 0; i < flush_at; ++i) {
      for (const auto& e : batches[i].msg.events()) held += e.msg_id() == kSampleEvent;
    }
    EXPECT_GT(held, 0u);
    if (held == 0) return true;
    EXPECT_LE(start + offset_ns(held - 1, tc.rate_hz), after);
    EXPECT_GT(start + offset_ns(held, tc.rate_hz), before);

    if (tc.batch_period_us != 0) {
      // The rest of the period's samples leave at the end of the period.
      const size_t per_batch = static_cast<size_t>(tc.rate_hz * tc.batch_period_us / 1000000);
      EXPECT_TRUE(c.log.wait_samples(per_batch + 1));
      const std::vector<batch> now = c.log.batches();
      if (now.size() <= flush_at + 1) {
        ADD_FAILURE() << "no batch after the flush";
        return true;
      }
      const batch& next = now[flush_at + 1];
      EXPECT_GE(next.received_ns, start + uint64_t{tc.batch_period_us} * 1000);
      EXPECT_EQ(held + static_cast<size_t>(next.msg.events_size()), per_batch + 1);
    } else {
      EXPECT_TRUE(c.log.wait_samples(held + 3));
    }
    const std::vector<sample> samples = c.log.samples();
    for (size_t n = 0; n < samples.size(); ++n) {
      EXPECT_EQ(samples[n].ts, start + offset_ns(n, tc.rate_hz)) << "sample " << n;
      if (samples[n].ts != start + offset_ns(n, tc.rate_hz)) break;
    }
    return true;
  };
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    bool checked = false;
    for (int attempt = 0; attempt < 5 && !checked && !HasFailure(); ++attempt) {
      checked = check(tc);
    }
    EXPECT_TRUE(checked) << "every flush was answered only after its batch period had ended";
  }
}

// Nothing held: a sensor on which the client has no stream, another sensor
// than the one streaming, and the on-change proximity sensor, which holds
// nothing back even while it streams.
TEST_F(FlushTest, WithNothingHeldTheFlushEventComesAlone) {
  struct Case {
    const char* name;
    framework_sim::suid id;
    std::string streams;  // a request sent before the flush; empty: none
  };
  const Case kCases[] = {
      {"accel without a stream", kAccelSuid, ""},
      {"mag while the accel streams", kMagSuid, accel_config(50, 1000000)},
      {"proximity without a stream", kProximitySuid, ""},
      {"proximity while it streams", kProximitySuid, on_change_config(kProximitySuid)},
  };
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    // The stream of the case before has ended: the one listed below is
    // this client's.
    ASSERT_TRUE(wait_until([] { return framework_sim::streams().empty(); }));
    client c;
    if (!tc.streams.empty()) {
      c.conn->send_request(tc.streams);
      ASSERT_TRUE(wait_until([] { return framework_sim::streams().size() == 1; }));
    }
    const std::vector<framework_sim::stream> before = framework_sim::streams();
    c.conn->send_request(flush(tc.id));
    // The answer to a later request comes after everything the flush sent.
    c.conn->send_request(request(tc.id, SNS_STD_MSGID_SNS_STD_ATTR_REQ));
    ASSERT_TRUE(c.log.wait_events(tc.id, SNS_STD_MSGID_SNS_STD_ATTR_EVENT, 1));

    std::vector<batch> from_sensor;
    for (const batch& b : c.log.batches()) {
      const bool on_change_event =
          b.msg.events(0).msg_id() == SNS_PROXIMITY_MSGID_SNS_PROXIMITY_EVENT;
      if (is(b.msg.suid(), tc.id) && !on_change_event) from_sensor.push_back(b);
    }
    ASSERT_EQ(from_sensor.size(), 2u);
    EXPECT_TRUE(is_flush_alone(from_sensor[0]));
    EXPECT_TRUE(c.log.events(tc.id, kSampleEvent).empty());
    // A stream of the client goes on as it was.
    const std::vector<framework_sim::stream> after = framework_sim::streams();
    ASSERT_EQ(after.size(), before.size());
    if (!before.empty()) {
      EXPECT_EQ(after[0].start_ns, before[0].start_ns);
    }
  }
}

}  // namespace
}  // namespace sim_test
