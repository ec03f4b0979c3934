// A connection destroyed from one of its own callbacks, as callers do it:
// rebuilt from the error callback, destroyed from an event callback on the
// worker (queued) or on the library's callback thread (real-time). The
// callback goes on with its own captures after the connection is gone; the
// sanitizer builds check that nothing is used after it is freed.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "flag.h"
#include "threads.h"
#include "transport_fixture.h"
#include "vum_connection.h"

namespace transport_test {
namespace {

// Whether a callback has got to its end, for the test thread to wait on.
using done_flag = vum_test::flag;

class CallbackTeardownTest : public TransportTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    TransportTest::SetUp();
    if (!GetParam()) set_queued_mode();
  }
};

// The error callback puts a fresh connection in place of the broken one and
// re-sends on it: the old connection is destroyed on its own worker thread.
TEST_P(CallbackTeardownTest, RebuildFromTheErrorCallback) {
  request_log service;
  hix_sim::set_request_handler(service.handler());
  event_log events;
  done_flag rebuilt;
  std::unique_ptr<vum_connection> conn;
  std::function<void(vum_error_type)> on_error;
  std::vector<int> errors;
  on_error = [&, label = std::string("rebuild after a restart")](vum_error_type e) {
    conn = std::make_unique<vum_connection>(events.plain());
    conn->register_error_cb(on_error);
    conn->send_request("again");
    errors.push_back(static_cast<int>(e));
    EXPECT_EQ(label, "rebuild after a restart");  // the running callable is still whole
    rebuilt.set();
  };
  conn = std::make_unique<vum_connection>(events.plain());
  conn->register_error_cb(on_error);
  const uint64_t old_client = only_client();

  ASSERT_TRUE(hix_sim::break_connection(old_client, 1));
  ASSERT_TRUE(rebuilt.wait());
  // The recovery opened client 2 and the rebuild client 3; the destruction
  // released client 2.
  ASSERT_TRUE(hix_sim::wait_for_clients(
      [](const std::vector<uint64_t>& ids) { return ids == std::vector<uint64_t>{3}; }, kWait));
  ASSERT_TRUE(service.wait_for(1));
  EXPECT_EQ(service.requests()[0].client_id, 3u);
  EXPECT_EQ(service.requests()[0].payload, "again");
  ASSERT_EQ(hix_sim::push_report(3, "on the new one"), 0);
  ASSERT_TRUE(events.wait_for(1));

  conn.reset();
  EXPECT_EQ(errors, std::vector<int>{0});
  EXPECT_EQ(events.batches(), std::vector<std::string>{"on the new one"});
  EXPECT_EQ(hix_sim::get_stats().released_handle_uses, 0u);
}

// The first batch's callback destroys the connection; the batches behind it
// are never delivered.
TEST_P(CallbackTeardownTest, DestroyFromAnEventCallback) {
  std::unique_ptr<vum_connection> conn;
  gate all_pushed;
  done_flag destroyed;
  std::vector<std::string> got;
  conn = std::make_unique<vum_connection>(
      [&, label = std::string("destroy on the first batch")](const uint8_t* d, size_t n) {
        got.emplace_back(reinterpret_cast<const char*>(d), n);
        if (got.size() > 1) return;
        all_pushed.pass();
        conn.reset();
        EXPECT_EQ(got.back(), "one");  // the batch stays valid during the call
        EXPECT_EQ(label, "destroy on the first batch");
        destroyed.set();
      });
  const uint64_t client = only_client();
  for (const char* p : {"one", "two", "three"}) ASSERT_EQ(hix_sim::push_report(client, p), 0);
  all_pushed.open();
  ASSERT_TRUE(destroyed.wait());
  EXPECT_TRUE(hix_sim::clients().empty());

  // Another connection works as usual afterwards, and the old one stays
  // silent.
  event_log events;
  vum_connection next(events.plain());
  ASSERT_EQ(hix_sim::push_report(only_client(), "next"), 0);
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(got, std::vector<std::string>{"one"});
  EXPECT_EQ(hix_sim::get_stats().released_handle_uses, 0u);
}

using TeardownTest = TransportTest;

// The error callback re-sends, as callers are told to, and registers new
// callbacks while another thread destroys the connection: it sees the
// connection closed, not gone, and the destructor waits for it.
TEST_F(TeardownTest, ErrorCallbackUsesTheConnectionWhileItIsDestroyed) {
  event_log events;
  gate in_callback;
  done_flag finished;
  auto conn = std::make_unique<vum_connection>(events.plain());
  vum_connection* raw = conn.get();
  raw->register_error_cb([&, raw, label = std::string("re-send on recovery")](vum_error_type) {
    in_callback.pass();
    raw->send_request("again");
    raw->register_resp_cb([](uint32_t) {});
    raw->register_error_cb([](vum_error_type) {});  // in place of this one, while it runs
    EXPECT_EQ(label, "re-send on recovery");
    finished.set();
  });
  ASSERT_TRUE(hix_sim::break_connection(only_client(), 1));
  ASSERT_TRUE(in_callback.wait_reached());

  std::thread destroyer([&] { conn.reset(); });
  // The recovery's disconnect, then the destructor's: the destructor now
  // waits for the callback.
  ASSERT_TRUE(wait_until([] { return log_sim::count("disconnected from vum for ") >= 2; }));
  in_callback.open();
  destroyer.join();
  ASSERT_TRUE(finished.wait());
  EXPECT_EQ(log_sim::count("_hix_conn is NULL"), 0u);
  EXPECT_EQ(log_sim::count("hix connection failed, cannot send data"), 1u);
  EXPECT_TRUE(hix_sim::clients().empty());
}

// A real-time event callback destroys its connection while the recovery on
// the worker releases that connection's client: the release waits for the
// callback, so the destructor must return without waiting for the worker.
// Once the callback has returned the worker finishes the release and does
// nothing more for the connection: no client, callback or log line, and no
// thread left behind.
class ReleaseTeardownTest : public TransportTest {
 protected:
  // Waits for the callback that destroys the connection; a destructor that
  // never returns leaves threads blocked for good, so the program ends here.
  static void expect_destroyed(done_flag& destroyed) {
    if (!destroyed.wait()) {
      std::fprintf(stderr,
                   "the destructor did not return: the release and it wait for each other\n");
      std::fflush(stderr);
      std::_Exit(1);
    }
  }

  // What holds once the destroyed connection's worker has ended.
  static void expect_quiet_end(size_t threads_before, size_t reconnects) {
    ASSERT_TRUE(hix_sim::wait_for_clients(
        [](const std::vector<uint64_t>& ids) { return ids.empty(); }, kWait));
    EXPECT_TRUE(wait_until([&] { return vum_test::thread_count() <= threads_before; }))
        << vum_test::thread_count() << " threads, " << threads_before << " before";
    EXPECT_EQ(log_sim::count("hix error, trying to reconnect"), reconnects);
    EXPECT_EQ(log_sim::count("hix connection re-established"), reconnects);
    EXPECT_EQ(log_sim::count("could not reconnect"), 0u);
    EXPECT_EQ(hix_sim::get_stats().clients_opened, 1u + reconnects);
    EXPECT_EQ(hix_sim::get_stats().released_handle_uses, 0u);
    EXPECT_EQ(hix_sim::get_stats().notifiers_open, 0u);
  }
};

// Two error reports for one break: the second recovery releases the client
// that the first opened, while a batch on it (the answer to the owner's
// re-send) destroys the connection.
TEST_F(ReleaseTeardownTest, SecondRecoveryReleasesWhileABatchDestroys) {
  const size_t threads_before = vum_test::thread_count();
  std::unique_ptr<vum_connection> conn;
  gate batch_started;
  done_flag destroyed;
  std::atomic<int> late{0};
  std::atomic<bool> gone{false};
  std::vector<int> errors;
  conn = std::make_unique<vum_connection>([&](const uint8_t*, size_t) {
    if (gone) ++late;
    const uint64_t client = hix_sim::clients().empty() ? 0 : hix_sim::clients().back();
    batch_started.open();
    EXPECT_TRUE(hix_host::wait_for_release(client, kWait));
    conn.reset();
    gone = true;
    destroyed.set();
  });
  conn->register_error_cb([&](vum_error_type e) {
    if (gone) ++late;
    errors.push_back(static_cast<int>(e));
    // Re-configured: the service answers with a batch on the new client,
    // which is being delivered as this callback returns.
    ASSERT_EQ(hix_sim::push_report(only_client(), "after the restart"), 0);
    batch_started.pass();
  });
  const uint64_t client = only_client();
  // Both reports reach the library before the first recovery can release
  // the client: a report still queued then would never be made.
  ASSERT_TRUE(hix_sim::break_connection(client, 1, 2));

  expect_destroyed(destroyed);
  expect_quiet_end(threads_before, 1);
  EXPECT_EQ(errors, std::vector<int>{0});
  EXPECT_EQ(late, 0);
}

// One error report on a library thread of its own while a batch is being
// delivered: the recovery releases the client while the batch's callback
// destroys the connection.
TEST_F(ReleaseTeardownTest, ErrorApartWhileABatchDestroys) {
  const size_t threads_before = vum_test::thread_count();
  std::unique_ptr<vum_connection> conn;
  done_flag destroyed;
  std::atomic<int> errors{0};
  conn = std::make_unique<vum_connection>([&](const uint8_t*, size_t) {
    const uint64_t client = only_client();
    EXPECT_TRUE(hix_host::deliver_error_apart(client, 1));
    EXPECT_TRUE(hix_host::wait_for_release(client, kWait));
    conn.reset();
    destroyed.set();
  });
  conn->register_error_cb([&](vum_error_type) { ++errors; });
  ASSERT_EQ(hix_sim::push_report(only_client(), "batch"), 0);

  expect_destroyed(destroyed);
  expect_quiet_end(threads_before, 0);
  EXPECT_EQ(log_sim::count("error=1"), 1u);
  EXPECT_EQ(log_sim::count("hix error, hix_disconnect"), 1u);
  EXPECT_EQ(log_sim::count("disconnected from vum for "), 1u);  // the destructor's
  EXPECT_EQ(errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CallbackTeardownTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "RealTime" : "Queued");
                         });

}  // namespace
}  // namespace transport_test
