// The simulated accelerometer at its highest rate into 16 connections at once
// for a few seconds, in both delivery modes, a report per sample or batched
// into reports and jumbo reports. Sample n of a stream is stamped start +
// floor(n * 1e9 / rate), so the timestamps tell a lost, repeated or
// misplaced sample; the stream's configuration event comes before them.

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "framework_sim.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_std_sensor.pb.h"
#include "stress_fixture.h"
#include "vum_connection.h"

namespace stress_test {
namespace {

constexpr size_t kConnections = 16;
constexpr float kRateHz = 400;  // the accelerometer's highest rate

std::string request(uint32_t msg_id, const std::string& payload, uint32_t batch_period_us) {
  sns_client_request_msg req;
  req.mutable_suid()->set_suid_low(framework_sim::kAccelSuid.low);
  req.mutable_suid()->set_suid_high(framework_sim::kAccelSuid.high);
  req.set_msg_id(msg_id);
  req.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
  req.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
  req.mutable_request()->set_payload(payload);
  if (batch_period_us != 0) {
    req.mutable_request()->mutable_batching()->set_batch_period(batch_period_us);
  }
  return req.SerializeAsString();
}

// floor(n * 1e9 / rate), the offset of sample n from sample 0.
uint64_t offset_ns(uint64_t n) {
  return n * 1000000000000ull / static_cast<uint64_t>(kRateHz * 1000);
}

// One streaming connection and the timestamps of the samples it received.
struct receiver {
  bool queued = false;
  uint32_t batch_period_us = 0;
  std::unique_ptr<vum_connection> conn;

  std::mutex m;  // guards the members below
  std::condition_variable cv;
  std::vector<uint64_t> stamps;
  size_t batches = 0;
  size_t jumbo_batches = 0;
  size_t attribute_events = 0;
  size_t config_events = 0;
  size_t bad = 0;  // batches that did not parse, came from another sensor, or
                   // a configuration event after a sample or beside one

  void on_batch(const uint8_t* data, size_t size) {
    sns_client_event_msg msg;
    const bool ok = msg.ParseFromArray(data, static_cast<int>(size)) &&
                    msg.suid().suid_low() == framework_sim::kAccelSuid.low &&
                    msg.suid().suid_high() == framework_sim::kAccelSuid.high;
    std::lock_guard<std::mutex> lock(m);
    ++batches;
    jumbo_batches += size > 1000;
    if (!ok) {
      ++bad;
      return;
    }
    for (const auto& e : msg.events()) {
      if (e.msg_id() == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT) {
        stamps.push_back(e.timestamp());
      } else if (e.msg_id() == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_PHYSICAL_CONFIG_EVENT) {
        ++config_events;
        bad += !stamps.empty() || msg.events_size() != 1;
      } else if (e.msg_id() == SNS_STD_MSGID_SNS_STD_ATTR_EVENT) {
        ++attribute_events;
      } else {
        ++bad;
      }
    }
    cv.notify_all();
  }
};

class StreamStressTest : public StressTest {
 protected:
  void SetUp() override {
    StressTest::SetUp();
    framework_sim::install();
  }
  void TearDown() override {
    receivers_.clear();
    framework_sim::install();
    StressTest::TearDown();
  }

  std::vector<std::unique_ptr<receiver>> receivers_;
};

TEST_F(StreamStressTest, HighestRateIntoSixteenConnectionsLosesNoSample) {
  // A few seconds of samples on every connection.
  const size_t kSamples = static_cast<size_t>(kRateHz) * (kSlowdown > 1 ? 2 : 4);
  for (size_t i = 0; i < kConnections; ++i) {
    auto r = std::make_unique<receiver>();
    r->queued = i % 2 == 1;
    // A report per sample, reports of 8 samples, or jumbo reports of 40.
    r->batch_period_us = (i / 2) % 3 == 0 ? 0 : (i / 2) % 3 == 1 ? 20000 : 100000;
    set_queued_mode(r->queued);
    receiver* raw = r.get();
    if (i % 4 < 2) {
      r->conn = std::make_unique<vum_connection>(
          [raw](const uint8_t* d, size_t n) { raw->on_batch(d, n); });
    } else {
      r->conn = std::make_unique<vum_connection>(
          [raw](const uint8_t* d, size_t n, uint64_t) { raw->on_batch(d, n); });
    }
    receivers_.push_back(std::move(r));
  }
  set_queued_mode(false);

  sns_std_sensor_config config;
  config.set_sample_rate(kRateHz);
  for (auto& r : receivers_) {
    r->conn->send_request(request(SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_CONFIG,
                                  config.SerializeAsString(), r->batch_period_us));
  }
  for (auto& r : receivers_) {
    std::unique_lock<std::mutex> lock(r->m);
    ASSERT_TRUE(r->cv.wait_for(lock, kLongWait, [&] { return r->stamps.size() >= kSamples; }));
  }
  // What the accelerometer sent up to now, then the end of each stream. The
  // answer to an attribute request comes after every sample sent before it.
  const std::vector<framework_sim::stream> sent = framework_sim::streams();
  ASSERT_EQ(sent.size(), kConnections);
  for (auto& r : receivers_) {
    r->conn->send_request(request(SNS_CLIENT_MSGID_SNS_CLIENT_DISABLE_REQ, "", 0));
    r->conn->send_request(request(SNS_STD_MSGID_SNS_STD_ATTR_REQ, "", 0));
  }
  uint64_t samples = 0;
  uint64_t batches = 0;
  const std::vector<uint64_t> clients = hix_sim::clients();
  ASSERT_EQ(clients.size(), kConnections);
  for (size_t i = 0; i < kConnections; ++i) {
    SCOPED_TRACE(testing::Message() << "connection " << i);
    receiver& r = *receivers_[i];
    std::unique_lock<std::mutex> lock(r.m);
    ASSERT_TRUE(r.cv.wait_for(lock, kLongWait, [&] { return r.attribute_events == 1; }));
    EXPECT_EQ(r.bad, 0u);
    EXPECT_EQ(r.config_events, 1u);  // before the first sample
    ASSERT_FALSE(r.stamps.empty());
    // Connections were opened in order, so client i is connection i's.
    const auto st = std::find_if(sent.begin(), sent.end(), [&](const framework_sim::stream& s) {
      return s.client_id == clients[i];
    });
    ASSERT_NE(st, sent.end());
    EXPECT_EQ(r.stamps[0], st->start_ns);
    EXPECT_GE(r.stamps.size(), st->samples_sent);
    size_t wrong = 0;
    for (size_t n = 0; n < r.stamps.size(); ++n) {
      if (r.stamps[n] != st->start_ns + offset_ns(n)) {
        if (wrong++ == 0) ADD_FAILURE() << "sample " << n << " is stamped " << r.stamps[n];
      }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(r.jumbo_batches > 0, r.batch_period_us == 100000);
    samples += r.stamps.size();
    batches += r.batches;
  }
  std::cout << "stream: " << kConnections << " connections at " << kRateHz << " Hz, " << samples
            << " samples in " << batches << " batches, none lost, repeated or out of order\n";
  receivers_.clear();
  expect_clean_end();
}

}  // namespace
}  // namespace stress_test
