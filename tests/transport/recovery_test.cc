// Recovery after a connection error, and destruction while work is under
// way.

#include <hix/hix_client.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "break_clients.h"
#include "hix_error.h"
#include "threads.h"
#include "transport_fixture.h"
#include "vum_connection.h"

namespace transport_test {
namespace {

using vum_test::break_all;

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

// Connections whose error callbacks are logged, each apart.
class connection_set {
 public:
  explicit connection_set(size_t n) : errors_(n) {
    for (size_t i = 0; i < n; ++i) {
      conns_.push_back(std::make_unique<vum_connection>(events_.plain()));
      conns_.back()->register_error_cb(errors_[i].callback());
    }
  }
  size_t size() const { return conns_.size(); }
  vum_connection& operator[](size_t i) { return *conns_[i]; }
  error_log& errors(size_t i) { return errors_[i]; }

 private:
  event_log events_;
  std::vector<error_log> errors_;
  std::vector<std::unique_ptr<vum_connection>> conns_;
};

// Each connection of `set` has recovered `rounds` times in all (its error
// callback has received 0 that often), its new client differs from every
// one in `old`, and a request sent on it reaches the service on that client.
void expect_recovered(connection_set& set, size_t rounds, const std::vector<uint64_t>& old,
                      request_log& service) {
  for (size_t i = 0; i < set.size(); ++i) {
    ASSERT_TRUE(set.errors(i).wait_for(rounds)) << "connection " << i;
  }
  std::vector<uint64_t> now;
  ASSERT_TRUE(hix_sim::wait_for_clients(
      [&](const std::vector<uint64_t>& ids) {
        now = ids;
        if (ids.size() != set.size()) return false;
        for (uint64_t id : ids) {
          if (std::find(old.begin(), old.end(), id) != old.end()) return false;
        }
        return true;
      },
      kWait));
  const size_t before = service.requests().size();
  for (size_t i = 0; i < set.size(); ++i) {
    set[i].send_request("ping");
    EXPECT_EQ(set.errors(i).values(), std::vector<int>(rounds, 0)) << "connection " << i;
  }
  std::vector<hix_sim::request> got = service.requests();
  ASSERT_EQ(got.size(), before + set.size());
  std::vector<uint64_t> senders;
  for (size_t i = before; i < got.size(); ++i) senders.push_back(got[i].client_id);
  std::sort(senders.begin(), senders.end());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(senders, now);
}

// Restarts of the sensor processor with 16 connections. Error first: each
// connection's error comes while the service is going away (it is still
// listed, so a notifier is told it is up, but it has no instance), so the
// first attempts fail; the service then goes and comes back. Service gone
// first: the errors come while it is away and the attempts wait for it. The
// quick forms make the same changes without waiting in between.
TEST_F(RecoveryTest, RestartsInEitherOrderRecoverEveryConnection) {
  enum class Order { kErrorFirst, kServiceGoneFirst, kErrorFirstQuick, kServiceGoneFirstQuick };
  const Order kRestarts[] = {Order::kErrorFirst,      Order::kServiceGoneFirst,
                             Order::kErrorFirstQuick, Order::kServiceGoneFirstQuick,
                             Order::kErrorFirst,      Order::kServiceGoneFirst,
                             Order::kErrorFirstQuick, Order::kServiceGoneFirstQuick};
  voskel_sim::set_level(2);
  request_log service;
  hix_sim::set_request_handler(service.handler());
  connection_set set(16);
  std::vector<uint64_t> old = hix_sim::clients();
  ASSERT_EQ(old.size(), set.size());

  size_t rounds = 0;
  for (Order order : kRestarts) {
    SCOPED_TRACE(testing::Message() << "restart " << rounds + 1);
    log_sim::clear();
    switch (order) {
      case Order::kErrorFirst:
        hix_sim::set_instance_count(0);
        break_all(old, 1);
        ASSERT_TRUE(wait_until([&] {
          return log_sim::count(
                     "could not reconnect: sensors service has no available instances") >=
                 set.size();
        }));
        hix_sim::set_service_available(false);
        hix_sim::set_instance_count(1);
        hix_sim::set_service_available(true);
        break;
      case Order::kServiceGoneFirst:
        hix_sim::set_service_available(false);
        break_all(old, 1);
        ASSERT_TRUE(wait_until(
            [&] { return log_sim::count("hix error, trying to reconnect") >= set.size(); }));
        hix_sim::set_service_available(true);
        break;
      case Order::kErrorFirstQuick:
        break_all(old, 1);
        hix_sim::set_service_available(false);
        hix_sim::set_service_available(true);
        break;
      case Order::kServiceGoneFirstQuick:
        hix_sim::set_service_available(false);
        break_all(old, 1);
        hix_sim::set_service_available(true);
        break;
    }
    expect_recovered(set, ++rounds, old, service);
    old = hix_sim::clients();
  }
  EXPECT_EQ(hix_sim::get_stats().released_handle_uses, 0u);
}

// The service stays away longer than the long wait (4 tries of 2 s): the
// connections whose attempt waited for it give up with the runtime error and
// refuse sends meanwhile; all of them recover once it is back.
TEST_F(RecoveryTest, ServiceBackAfterTheLongWaitRecoversEveryConnection) {
  request_log service;
  hix_sim::set_request_handler(service.handler());
  connection_set set(16);
  const std::vector<uint64_t> old = hix_sim::clients();
  const std::vector<uint64_t> first_half(old.begin(), old.begin() + 8);
  const std::vector<uint64_t> second_half(old.begin() + 8, old.end());

  // Error first for one half: each attempt fails twice, on the error and on
  // the notifier's report that the service is (still) listed.
  hix_sim::set_instance_count(0);
  break_all(first_half, 1);
  ASSERT_TRUE(wait_until([] {
    return log_sim::count("could not reconnect: sensors service has no available instances") >= 16;
  }));
  // Service gone first for the other.
  hix_sim::set_service_available(false);
  break_all(second_half, 1);
  ASSERT_TRUE(wait_until(
      [] {
        return log_sim::count("could not reconnect: FATAL: could not find sensors HIX service") >=
               8;
      },
      30s));
  // The error cleared the process-wide flag: the long wait again.
  EXPECT_GE(log_sim::count("will try 3 more time(s)"), 8u);
  log_sim::clear();
  set[15].send_request("lost");
  EXPECT_EQ(log_sim::count("hix connection failed, cannot send data"), 1u);
  EXPECT_EQ(service.requests().size(), 0u);

  hix_sim::set_instance_count(1);
  hix_sim::set_service_available(true);
  expect_recovered(set, 1, old, service);
  EXPECT_EQ(hix_sim::get_stats().released_handle_uses, 0u);
}

// An attempt that fails while the service stays listed (no notification
// comes) is tried again at the latest 8 s after the failed one.
TEST_F(RecoveryTest, FailedAttemptIsTriedAgainAfterTheLongWait) {
  request_log service;
  hix_sim::set_request_handler(service.handler());
  connection_set set(1);
  const std::vector<uint64_t> old = hix_sim::clients();
  const char kFailed[] = "could not reconnect: hix_client_init() failed: hix internal error (-1)";

  hix_sim::set_call_result(hix_sim::call::init, -1);
  break_all(old, 1);
  // The attempt on the error, then the one on the notifier's first report
  // that the service is there.
  ASSERT_TRUE(wait_until([&] { return log_sim::count(kFailed) >= 2; }));
  hix_sim::set_call_result(hix_sim::call::init, 0);
  expect_recovered(set, 1, old, service);
  EXPECT_EQ(log_sim::count(kFailed), 2u);
  EXPECT_EQ(log_sim::count("hix connection re-established"), 1u);
}

// Attempts that fail and wait to try again keep no thread of their own: once
// the connections have recovered the process has the threads it had before
// the break.
TEST_F(RecoveryTest, WaitingToTryAgainTakesNoThread) {
  request_log service;
  hix_sim::set_request_handler(service.handler());
  connection_set set(16);
  const std::vector<uint64_t> old = hix_sim::clients();
  const size_t threads_before = vum_test::thread_count();

  hix_sim::set_call_result(hix_sim::call::init, -1);
  break_all(old, 1);
  // Each connection's attempt on the error and the one on the notifier's
  // first report have failed: every connection waits to try again.
  ASSERT_TRUE(
      wait_until([&] { return log_sim::count("could not reconnect: ") >= 2 * set.size(); }));
  hix_sim::set_call_result(hix_sim::call::init, 0);
  // The service reported up again queues the next attempts at once.
  hix_sim::set_service_available(false);
  hix_sim::set_service_available(true);
  expect_recovered(set, 1, old, service);
  EXPECT_TRUE(wait_until([&] { return vum_test::thread_count() == threads_before; }))
      << vum_test::thread_count() << " threads, " << threads_before << " before the break";
}

// Destroyed while it waits to try again: the notifier is released and no
// attempt is made any more.
TEST_F(RecoveryTest, DestructionWhileWaitingToTryAgain) {
  auto set = std::make_unique<connection_set>(1);
  hix_sim::set_call_result(hix_sim::call::init, -1);
  break_all(hix_sim::clients(), 1);
  ASSERT_TRUE(wait_until([] { return log_sim::count("could not reconnect: ") >= 2; }));
  EXPECT_EQ(hix_sim::get_stats().notifiers_open, 1u);
  set.reset();
  EXPECT_EQ(hix_sim::get_stats().notifiers_open, 0u);
  EXPECT_TRUE(hix_sim::clients().empty());
  EXPECT_EQ(log_sim::count("could not reconnect: "), 2u);
}

TEST_F(RecoveryTest, TwoErrorReportsRecoverTwice) {
  set_delivery(delivery::queued);
  gate worker_busy;
  error_log errors;
  auto conn = std::make_unique<vum_connection>(
      [&](const uint8_t*, size_t) { worker_busy.arrive_and_wait(); });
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
  if (!GetParam()) set_delivery(delivery::queued);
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
