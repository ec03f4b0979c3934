// Shared set-up of the simulation's tests: the stand-ins and the simulation
// at their start (vum_test::fixture) with the framework installed,
// connections in either delivery mode, and a log of the events each
// connection received, decoded.
#pragma once

#include <gtest/gtest.h>
#include <hix/hix_client.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "delivery.h"
#include "event_log.h"
#include "fixture.h"
#include "framework_sim.h"
#include "hex.h"
#include "hix_sim.h"
#include "log_sim.h"
#include "properties_sim.h"
#include "sensor_request.h"
#include "sns_client.pb.h"
#include "sns_client_api_v01.h"
#include "sns_std.pb.h"
#include "sns_std_sensor.pb.h"
#include "utils/SystemClock.h"
#include "voskel_sim.h"
#include "vum_connection.h"
#include "wait.h"

namespace sim_test {

using namespace std::chrono_literals;
using vum_test::from_hex;
using vum_test::to_hex;

using vum_test::delivery;
using vum_test::delivery_name;
using vum_test::kWait;
using vum_test::offset_ns;
using vum_test::request;
using vum_test::set_delivery;
using vum_test::wait_until;

inline uint64_t boot_now() { return static_cast<uint64_t>(android::elapsedRealtimeNano()); }

// A configuration request of a streaming sensor.
inline std::string config(framework_sim::suid to, float rate_hz, uint32_t batch_period_us = 0) {
  sns_std_sensor_config config;
  config.set_sample_rate(rate_hz);
  return request(to, SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_CONFIG, config.SerializeAsString(),
                 batch_period_us);
}

// The batching fields and is_passive of a configuration; the batching
// message is sent when any of its fields is set.
struct stream_options {
  uint32_t batch_period_us = 0;
  uint32_t flush_period_us = 0;
  bool flush_only = false;
  bool max_batch = false;
  bool passive = false;
};

inline std::string config(framework_sim::suid to, float rate_hz, const stream_options& o) {
  sns_client_request_msg req;
  EXPECT_TRUE(req.ParseFromString(config(to, rate_hz)));
  sns_std_request* std_req = req.mutable_request();
  if (o.batch_period_us != 0 || o.flush_period_us != 0 || o.flush_only || o.max_batch) {
    std_req->mutable_batching()->set_batch_period(o.batch_period_us);
    if (o.flush_period_us != 0) std_req->mutable_batching()->set_flush_period(o.flush_period_us);
    if (o.flush_only) std_req->mutable_batching()->set_flush_only(true);
    if (o.max_batch) std_req->mutable_batching()->set_max_batch(true);
  }
  if (o.passive) std_req->set_is_passive(true);
  return req.SerializeAsString();
}

inline std::string accel_config(float rate_hz, uint32_t batch_period_us = 0) {
  return config(framework_sim::kAccelSuid, rate_hz, batch_period_us);
}

// The on-change configuration request, which carries no payload.
inline std::string on_change_config(framework_sim::suid to) {
  return request(to, SNS_STD_SENSOR_MSGID_SNS_STD_ON_CHANGE_CONFIG);
}

inline std::string disable(framework_sim::suid to) {
  return request(to, SNS_CLIENT_MSGID_SNS_CLIENT_DISABLE_REQ);
}

inline std::string accel_disable() { return disable(framework_sim::kAccelSuid); }

inline bool is(const sns_std_suid& id, framework_sim::suid want) {
  return id.suid_low() == want.low && id.suid_high() == want.high;
}

// One batch as the event callback received it.
struct batch {
  size_t bytes = 0;
  uint64_t received_ns = 0;     // boot clock
  unsigned int indication = 0;  // a bare_client's: report or jumbo report; 0 otherwise
  sns_client_event_msg msg;
};

// One sample of a received batch.
struct sample {
  uint64_t ts = 0;
  sns_std_sensor_event event;
};

// The batches a connection's event callback received, decoded, on top of
// the shared log (which also counts the error callback's recoveries).
class batch_log : public vum_test::event_log {
 public:
  void add(const uint8_t* data, size_t size, unsigned int indication = 0) {
    vum_test::event_log::add(data, size, 0, indication);
  }

  bool wait_batches(size_t n, std::chrono::milliseconds timeout = kWait) {
    return wait([&] { return parsed_.size() >= n; }, timeout);
  }
  bool wait_samples(size_t n, std::chrono::milliseconds timeout = kWait) {
    return wait([&] { return count_samples() >= n; }, timeout);
  }
  // Waits for `n` events with `msg_id` from `from`.
  bool wait_events(framework_sim::suid from, uint32_t msg_id, size_t n,
                   std::chrono::milliseconds timeout = kWait) {
    return wait([&] { return count_events(from, msg_id) >= n; }, timeout);
  }

  std::vector<batch> batches() {
    std::lock_guard<std::mutex> lock(m_);
    return parsed_;
  }
  // The batches that hold samples (event 1025), in order.
  std::vector<batch> sample_batches() {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<batch> out;
    for (const batch& b : parsed_) {
      for (const auto& e : b.msg.events()) {
        if (e.msg_id() == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT) {
          out.push_back(b);
          break;
        }
      }
    }
    return out;
  }
  bool wait_sample_batches(size_t n, std::chrono::milliseconds timeout = kWait) {
    return wait([&] { return count_sample_batches() >= n; }, timeout);
  }

  // Every sample (event 1025) received, in order.
  std::vector<sample> samples() {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<sample> out;
    for (const batch& b : parsed_) {
      for (const auto& e : b.msg.events()) {
        if (e.msg_id() != SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT) continue;
        sample s;
        s.ts = e.timestamp();
        EXPECT_TRUE(s.event.ParseFromString(e.payload()));
        out.push_back(s);
      }
    }
    return out;
  }
  // The events with `msg_id` from `from`, in order.
  std::vector<sns_client_event_msg_sns_client_event> events(framework_sim::suid from,
                                                            uint32_t msg_id) {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<sns_client_event_msg_sns_client_event> out;
    for (const batch& b : parsed_) {
      if (!is(b.msg.suid(), from)) continue;
      for (const auto& e : b.msg.events()) {
        if (e.msg_id() == msg_id) out.push_back(e);
      }
    }
    return out;
  }
  // The samples (event 1025) from `from`, in order.
  std::vector<sample> samples(framework_sim::suid from) {
    std::vector<sample> out;
    for (const auto& e : events(from, SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT)) {
      sample s;
      s.ts = e.timestamp();
      EXPECT_TRUE(s.event.ParseFromString(e.payload()));
      out.push_back(s);
    }
    return out;
  }

 private:
  void added(const record& r) override {
    batch b;
    b.bytes = r.bytes.size();
    b.indication = r.indication;
    b.received_ns = boot_now();
    EXPECT_TRUE(b.msg.ParseFromString(r.bytes));
    parsed_.push_back(std::move(b));
  }

  size_t count_samples() const {
    size_t n = 0;
    for (const batch& b : parsed_) {
      for (const auto& e : b.msg.events()) {
        n += e.msg_id() == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT;
      }
    }
    return n;
  }

  size_t count_sample_batches() const {
    size_t n = 0;
    for (const batch& b : parsed_) {
      for (const auto& e : b.msg.events()) {
        if (e.msg_id() == SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT) {
          ++n;
          break;
        }
      }
    }
    return n;
  }

  size_t count_events(framework_sim::suid from, uint32_t msg_id) const {
    size_t n = 0;
    for (const batch& b : parsed_) {
      if (!is(b.msg.suid(), from)) continue;
      for (const auto& e : b.msg.events()) n += e.msg_id() == msg_id;
    }
    return n;
  }

  std::vector<batch> parsed_;  // guarded by m_
};

// A connection whose callbacks feed a batch_log; `on_restored` runs in the
// error callback after the log has counted it.
struct client {
  batch_log log;
  std::function<void(vum_connection&)> on_restored;
  std::unique_ptr<vum_connection> conn;

  client() {
    conn = std::make_unique<vum_connection>(
        [this](const uint8_t* data, size_t size) { log.add(data, size); });
    conn->register_error_cb([this](vum_error_type) {
      log.restored();
      if (on_restored) on_restored(*conn);
    });
  }
};

// A client of the sensor client service on the HIX stand-in's calls, without
// the library, whose requests say use_jumbo_report as the test asks; its log
// keeps the kind of indication of each batch.
class bare_client {
 public:
  batch_log log;

  bare_client() {
    hix_service_info entry{};
    unsigned int n = 1, total = 0;
    EXPECT_EQ(hix_client_get_service_list(service(), &entry, &n, &total), HIX_NO_ERR);
    EXPECT_EQ(n, 1u);
    hix_os_params params{};
    EXPECT_EQ(hix_client_init(&entry, service(), on_indication, this, &params, &handle_),
              HIX_NO_ERR);
  }
  ~bare_client() {
    if (handle_ != nullptr) hix_client_release(handle_);
  }
  bare_client(const bare_client&) = delete;
  bare_client& operator=(const bare_client&) = delete;

  // Sends a serialized sns_client_request_msg; without `jumbo` the request
  // has no use_jumbo_report.
  void send(const std::string& msg, std::optional<bool> jumbo) {
    ASSERT_LE(msg.size(), sizeof req_.payload);
    req_ = {};
    req_.payload_len = static_cast<uint32_t>(msg.size());
    std::memcpy(req_.payload, msg.data(), msg.size());
    req_.use_jumbo_report_valid = jumbo.has_value();
    req_.use_jumbo_report = jumbo.value_or(false);
    SNS_CLIENT_RESP_V01 resp{};
    ASSERT_EQ(hix_client_send_msg_sync(handle_, SNS_CLIENT_MSG_ID_REQ_V01, &req_, sizeof req_,
                                       &resp, sizeof resp, 5000),
              HIX_NO_ERR);
  }

 private:
  static hix_idl_service_object* service() {
    return SNS_CLIENT_SVC_get_service_object_internal_v01(1, 2, 6);
  }

  // On the client's callback thread.
  static void on_indication(hix_client_struct*, unsigned int msg_id, void* buf, unsigned int len,
                            void* data) {
    auto ind = std::make_unique<SNS_CLIENT_JUMBO_REPORT_IND_V01>();
    ASSERT_EQ(hix_idl_message_decode(service(), HIX_IDL_INDICATION, static_cast<uint16_t>(msg_id),
                                     buf, len, ind.get(), sizeof *ind),
              HIX_IDL_NO_ERR);
    static_cast<bare_client*>(data)->log.add(ind->payload, ind->payload_len, msg_id);
  }

  hix_client_struct* handle_ = nullptr;
  SNS_CLIENT_REQ_V01 req_{};  // the send's thread only
};

class SimTest : public vum_test::fixture {
 protected:
  void SetUp() override {
    vum_test::fixture::SetUp();
    framework_sim::install();
  }
};

class SimDeliveryTest : public SimTest, public ::testing::WithParamInterface<delivery> {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    set_delivery(GetParam());
  }
};

}  // namespace sim_test
