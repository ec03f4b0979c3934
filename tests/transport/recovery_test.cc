// Recovery after a connection error, and destruction while work is under
// way.

#include <hix/hix_client.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "hix_error.h"
#include "transport_fixture.h"
#include "vum_connection.h"

namespace transport_test {
namespace {

class RecoveryTest : public TransportTest {
 protected:
  // A connection whose events and error callbacks land in the logs.
  static std::unique_ptr<vum_connection> connect(event_log& events, error_log& errors) {
    auto conn = std::make_unique<vum_connection>(events.plain());
    conn->register_error_cb(errors.callback());
    return conn;
  }
};

TEST_F(RecoveryTest, ReconnectsWhenServiceIsBackAtOnce) {
  request_log service;
  hix_sim::set_request_handler(service.handler());
  event_log events;
  error_log errors;
  auto conn = connect(events, errors);
  const uint64_t old_client = only_client();

  ASSERT_TRUE(hix_sim::break_connection(old_client, -2));
  ASSERT_TRUE(errors.wait_for(1));
  const uint64_t new_client = wait_new_client(old_client);
  EXPECT_EQ(log_sim::count("error=-2"), 1u);
  EXPECT_EQ(log_sim::count("hix connection re-established"), 1u);

  conn->send_request("again");
  ASSERT_TRUE(service.wait_for(1));
  EXPECT_EQ(service.requests()[0].client_id, new_client);
  ASSERT_EQ(hix_sim::push_report(new_client, "ev"), 0);
  ASSERT_TRUE(events.wait_for(1));

  conn.reset();
  EXPECT_EQ(errors.values(), std::vector<int>{0});
  EXPECT_EQ(hix_sim::get_stats().released_handle_uses, 0u);
}

TEST_F(RecoveryTest, ServiceGoneLeavesTheConnectionFailedForGood) {
  request_log service;
  hix_sim::set_request_handler(service.handler());
  event_log events;
  error_log errors;
  auto conn = connect(events, errors);

  hix_sim::set_service_available(false);
  ASSERT_TRUE(hix_sim::break_connection(only_client(), 1));
  ASSERT_TRUE(log_sim::wait_for("could not reconnect: ", kWait));
  EXPECT_EQ(log_sim::count("could not reconnect: FATAL: could not find sensors HIX service"), 1u);
  // The error cleared the process-wide flag: the long wait again.
  EXPECT_EQ(log_sim::count("will try "), 3u);

  hix_sim::set_service_available(true);
  log_sim::clear();
  conn->send_request("lost");
  EXPECT_EQ(log_sim::count("hix connection failed, cannot send data"), 1u);
  conn.reset();
  EXPECT_TRUE(errors.values().empty());
  EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(RecoveryTest, TwoErrorReportsRecoverTwice) {
  set_queued_mode();
  gate worker_busy;
  error_log errors;
  auto conn = std::make_unique<vum_connection>([&](const uint8_t*, size_t) { worker_busy.pass(); });
  conn->register_error_cb(errors.callback());
  const uint64_t client = only_client();

  // Both reports reach the transport before the first recovery runs.
  ASSERT_EQ(hix_sim::push_report(client, "hold the worker"), 0);
  ASSERT_TRUE(worker_busy.wait_reached());
  ASSERT_TRUE(hix_sim::break_connection(client, 5));
  ASSERT_TRUE(hix_sim::break_connection(client, 6));
  ASSERT_TRUE(hix_sim::flush(client, kWait));
  worker_busy.open();

  ASSERT_TRUE(errors.wait_for(2));
  conn.reset();
  EXPECT_EQ(errors.values(), (std::vector<int>{0, 0}));
  EXPECT_EQ(log_sim::count("hix connection re-established"), 2u);
  EXPECT_EQ(hix_sim::get_stats().clients_opened, 3u);
  EXPECT_EQ(hix_sim::get_stats().released_handle_uses, 0u);
}

TEST_F(RecoveryTest, ErrorValueZeroIsOnlyLogged) {
  request_log service;
  hix_sim::set_request_handler(service.handler());
  event_log events;
  error_log errors;
  auto conn = connect(events, errors);
  const uint64_t client = only_client();

  ASSERT_TRUE(hix_sim::break_connection(client, 0));
  ASSERT_TRUE(hix_sim::flush(client, kWait));
  EXPECT_EQ(log_sim::count("error=0"), 1u);
  conn->send_request("still fine");
  EXPECT_EQ(service.requests().size(), 1u);
  conn.reset();
  EXPECT_EQ(log_sim::count("hix error, hix_disconnect"), 0u);
  EXPECT_TRUE(errors.values().empty());
  EXPECT_EQ(hix_sim::get_stats().clients_opened, 1u);
}

// The destructor begins while the recovery task waits for the service: the
// task opens no client and calls no callback, and the destructor returns
// once it has ended.
TEST_F(RecoveryTest, DestructionWhileRecoveryWaits) {
  event_log events;
  error_log errors;
  auto conn = connect(events, errors);
  hix_sim::set_service_available(false);
  ASSERT_TRUE(hix_sim::break_connection(only_client(), 1));
  ASSERT_TRUE(log_sim::wait_for("hix error, trying to reconnect", kWait));

  std::thread destroyer([&] { conn.reset(); });
  // The recovery's disconnect, then the destructor's.
  ASSERT_TRUE(wait_until([] { return log_sim::count("disconnected from vum for ") >= 2; }));
  hix_sim::set_service_available(true);
  destroyer.join();

  EXPECT_EQ(log_sim::count("connection got closed do not open hix_channel"), 1u);
  EXPECT_EQ(log_sim::count("sensor deactivated during ssr"), 1u);
  EXPECT_TRUE(errors.values().empty());
  EXPECT_TRUE(hix_sim::clients().empty());
  EXPECT_EQ(hix_sim::get_stats().clients_opened, 1u);
}

class FloodTest : public TransportTest, public ::testing::WithParamInterface<bool> {};

// No callback runs once the destructor has returned, while indications keep
// coming.
TEST_P(FloodTest, DestructionWhileIndicationsFlood) {
  if (!GetParam()) set_queued_mode();
  voskel_sim::set_level(1);
  std::atomic<bool> destroyed{false};
  std::atomic<int> late{0};
  std::atomic<int> delivered{0};
  auto conn = std::make_unique<vum_connection>([&](const uint8_t*, size_t) {
    if (destroyed) ++late;
    ++delivered;
  });
  const uint64_t client = only_client();
  std::thread pusher([&] {
    for (unsigned i = 0; hix_sim::push_report(client, pattern(100, i)) == 0; ++i) {
    }
  });
  ASSERT_TRUE(wait_until([&] { return delivered >= 100; }));
  conn.reset();
  destroyed = true;
  pusher.join();
  EXPECT_EQ(late, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, FloodTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "RealTime" : "Queued");
                         });

// Sends race recoveries: no send may use a client that has been released.
TEST_F(RecoveryTest, SendsRacingRecoveryNeverUseAReleasedClient) {
  voskel_sim::set_level(0);
  event_log events;
  error_log errors;
  auto conn = connect(events, errors);

  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    senders.emplace_back([&] {
      while (!stop) {
        try {
          conn->send_request("r");
        } catch (const hix_error&) {
          // a send on the broken client fails; that is fine here
        }
      }
    });
  }
  constexpr size_t kRounds = 30;
  uint64_t client = only_client();
  for (size_t round = 1; round <= kRounds; ++round) {
    ASSERT_TRUE(hix_sim::break_connection(client, 1));
    ASSERT_TRUE(errors.wait_for(round));
    client = wait_new_client(client);
  }
  stop = true;
  for (std::thread& t : senders) t.join();
  conn.reset();
  EXPECT_EQ(hix_sim::get_stats().released_handle_uses, 0u);
  EXPECT_GT(hix_sim::get_stats().requests, 0u);
}

}  // namespace
}  // namespace transport_test
