// Requests: the bytes the service receives, the response callback, the
// error texts and the restart of the sensor processor after a long run of
// failed sends.

#include <hix/hix_client.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "device_root.h"
#include "hix_error.h"
#include "transport_fixture.h"
#include "vum_connection.h"

namespace transport_test {
namespace {

using RequestTest = TransportTest;

// The sizes cover an empty request, the smallest one and the top of the range: 1000 bytes still
// pass here, while OversizedRequestIsNotSent expects 1001 to be refused.
TEST_F(RequestTest, ServiceReceivesExactlyTheRequestBytes) {
  request_log service;
  // The handler keeps a pointer to service, so the log has to exist for as long as requests may
  // arrive. It is declared before the connection and is therefore destroyed after it.
  hix_sim::set_request_handler(service.handler());
  event_log events;
  vum_connection conn(events.plain());
  const uint64_t client = only_client();

  const std::string kRequests[] = {"", pattern(1, 1), pattern(999, 2), pattern(1000, 3)};
  for (const std::string& r : kRequests) conn.send_request(r);
  // Ends the test when the four requests do not arrive, because got[0] is read after the loop
  // without a check of its own.
  ASSERT_TRUE(service.wait_for(4));
  std::vector<hix_sim::request> got = service.requests();
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].client_id, client);
    EXPECT_EQ(got[i].msg_id, 0x20u);
    // The requests are sent one after another from one thread, so the index pairs each arrival
    // with what was sent.
    EXPECT_EQ(got[i].payload, kRequests[i]);
    EXPECT_TRUE(got[i].use_jumbo_report_valid);
    EXPECT_EQ(got[i].use_jumbo_report, 1);
  }
  // An empty request: TLV 0x01 with count 0, then the jumbo option.
  EXPECT_EQ(to_hex(got[0].wire), "01 02 00 00 00 10 01 00 01");
}

TEST_F(RequestTest, WireFormOfASmallRequest) {
  request_log service;
  hix_sim::set_request_handler(service.handler());
  event_log events;
  vum_connection conn(events.plain());
  conn.send_request(from_hex("aa bb cc"));
  ASSERT_TRUE(service.wait_for(1));
  // Read from the left: type 01, length 05 00 (low byte first) for the 2-byte count plus 3 bytes
  // of data, count 03 00, the data, then type 10 with length 01 00 and value 01.
  EXPECT_EQ(to_hex(service.requests()[0].wire), "01 05 00 03 00 AA BB CC 10 01 00 01");
}

TEST_F(RequestTest, OversizedRequestIsNotSent) {
  request_log service;
  hix_sim::set_request_handler(service.handler());
  event_log events;
  vum_connection conn(events.plain());
  try {
    conn.send_request(pattern(1001, 0));
    FAIL();
  } catch (const hix_error&) {
    // Reached only if a hix_error was thrown; the size check must throw a plain
    // std::runtime_error. Handlers are tried in order, so this one has to stand before the more
    // general one to tell the two apart.
    FAIL() << "not a hix_error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "error: payload size too large");
  }
  EXPECT_EQ(hix_sim::get_stats().requests, 0u);
}

TEST_F(RequestTest, ResponseCallbackAndErrorTexts) {
  struct Case {
    const char* name;
    hix_sim::response answer;
    bool forced_send_failure;       // the send fails at once, before the service
    std::vector<uint32_t> results;  // what the response callback receives
    const char* error;              // what the send throws, null for nothing
  };
  // The two results go to different places: result becomes result_value, which the callback
  // receives, while std_result fills the standard response.
  auto answer = [](bool reply, int rc, std::optional<uint64_t> client_id,
                   std::optional<uint32_t> result, int16_t std_result = 0) {
    hix_sim::response r;
    r.reply = reply;
    r.rc = rc;
    r.client_id = client_id;
    r.result_value = result;
    r.result = std_result;
    return r;
  };
  // The callback runs whenever a result came back, even if the send failed: rc -2 with client 5
  // and result 9 calls back with 9 and still throws a text naming both. Values that the response
  // lacks appear as 0 in the text.
  const Case kCases[] = {
      {"result", answer(true, 0, 5, 7), false, {7}, nullptr},
      {"no result", answer(true, 0, 5, std::nullopt), false, {}, nullptr},
      // A failed request is answered all the same; its standard response is
      // not looked at.
      {"failed request", answer(true, 0, std::nullopt, 3, 1), false, {3}, nullptr},
      {"result on a failed send",
       answer(true, -2, 5, 9),
       false,
       {9},
       "hix_client_send_msg_sync() failed, (client_id=)5, result=9: hix service error (-2)"},
      {"busy",
       answer(true, -21, std::nullopt, std::nullopt),
       false,
       {},
       "hix_client_send_msg_sync() failed, (client_id=)0, result=0: hix transport busy (-21)"},
      {"refused by the library",
       hix_sim::response{},
       true,
       {},
       "hix_client_send_msg_sync() failed, (client_id=)0, result=0: hix internal error (-1)"},
      {"no answer",
       answer(false, 0, std::nullopt, std::nullopt),
       false,
       {},
       "hix_client_send_msg_sync() failed, (client_id=)0, result=0: hix timeout (-3)"},
  };
  event_log events;
  vum_connection conn(events.plain());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const hix_sim::response a = c.answer;
    hix_sim::set_request_handler([a](const hix_sim::request&) { return a; });
    // Set on every turn, also to 0, so that the -1 of "refused by the library" does not carry over
    // into "no answer", which has to reach the handler.
    hix_sim::set_call_result(hix_sim::call::send_msg_sync, c.forced_send_failure ? -1 : 0);
    std::vector<uint32_t> results;
    // Registered anew on every turn because the callback refers to this turn's results vector,
    // which is gone when the turn ends.
    conn.register_resp_cb([&](uint32_t r) { results.push_back(r); });
    try {
      conn.send_request("req");
      EXPECT_EQ(c.error, nullptr);
    } catch (const hix_error& e) {
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(results, c.results);
  }
}

TEST_F(RequestTest, ReplacedResponseCallbackSeesLaterResponsesOnly) {
  hix_sim::set_request_handler([](const hix_sim::request& req) {
    hix_sim::response r = hix_sim::default_handler(req);
    // Answering with the payload size makes each response identify its request: "a" gives 1 and
    // "bb" gives 2.
    r.result_value = static_cast<uint32_t>(req.payload.size());
    return r;
  });
  event_log events;
  vum_connection conn(events.plain());
  std::vector<uint32_t> first, second;
  conn.register_resp_cb([&](uint32_t r) { first.push_back(r); });
  conn.send_request("a");
  conn.register_resp_cb([&](uint32_t r) { second.push_back(r); });
  conn.send_request("bb");
  // Read without waiting: the callback is expected to have run by the time send_request() returns.
  EXPECT_EQ(first, std::vector<uint32_t>{1});
  EXPECT_EQ(second, std::vector<uint32_t>{2});
}

constexpr const char* kFallbackSsr = "/sys/kernel/boot_adsp/ssr";

// Sends `n` requests, each failing at once; returns the text of the last one.
std::string fail_sends(vum_connection& conn, int n) {
  std::string last;
  for (int i = 0; i < n; ++i) {
    try {
      conn.send_request("x");
      // FAIL() would not compile here, since it returns without a value from a function that
      // returns a string. ADD_FAILURE() records the failure and lets the loop go on.
      ADD_FAILURE() << "send " << i << " did not fail";
    } catch (const hix_error& e) {
      last = e.what();
    }
  }
  return last;
}

// The usual text of a send that fails at once. No response exists then, so client_id and result
// are both 0.
const char kFailed[] =
    "hix_client_send_msg_sync() failed, (client_id=)0, result=0: hix internal error (-1)";

TEST_F(RequestTest, RestartAfterMoreThan10000FailuresWhenAllowed) {
  vum_test::device_root root({kFallbackSsr});
  properties_sim::set("persist.vendor.sensors.hal_trigger_ssr", "true");
  event_log events;
  vum_connection conn(events.plain());
  hix_sim::set_call_result(hix_sim::call::send_msg_sync, -1);

  // A success between failures starts the count again.
  EXPECT_EQ(fail_sends(conn, 10000), kFailed);
  hix_sim::set_call_result(hix_sim::call::send_msg_sync, 0);
  conn.send_request("ok");
  hix_sim::set_call_result(hix_sim::call::send_msg_sync, -1);
  // By now 20000 sends have failed, but no more than 10000 in a row. The count has to exceed
  // 10000, not just reach it, so nothing may have been written yet.
  EXPECT_EQ(fail_sends(conn, 10000), kFailed);
  EXPECT_EQ(root.read(kFallbackSsr), "");

  // The 10001st failure in a row triggers the restart. The send still throws, with a text that
  // reports the restart in place of the usual one.
  EXPECT_EQ(fail_sends(conn, 1),
            "ssr triggered after hix_client_send_msg_sync (client_id=)0, result=0: "
            "hix internal error (-1)");
  EXPECT_EQ(root.read(kFallbackSsr), "1");
  EXPECT_EQ(log_sim::count("ssr triggered successfully"), 1u);
  EXPECT_EQ(log_sim::count("triggred ssr _hix_err_cnt 10001"), 1u);
  // The count starts again from 0.
  EXPECT_EQ(fail_sends(conn, 1), kFailed);
  EXPECT_EQ(log_sim::count("ssr triggered successfully"), 1u);
}

// Senders that fail at once past the threshold restart the sensor processor
// once: the failures during the restart and its pause fail as usual.
TEST_F(RequestTest, ConcurrentFailuresPastTheThresholdRestartOnce) {
  vum_test::device_root root({kFallbackSsr});
  properties_sim::set("persist.vendor.sensors.hal_trigger_ssr", "true");
  event_log events;
  vum_connection conn(events.plain());
  hix_sim::set_call_result(hix_sim::call::send_msg_sync, -1);
  // Brings the count exactly to the threshold, so that the very next failure, from whichever
  // thread, is the one that goes past it.
  EXPECT_EQ(fail_sends(conn, 10000), kFailed);

  constexpr int kSenders = 8;
  // Sized before the threads start: each thread writes only its own element, so no lock is needed,
  // and the elements are read after the joins.
  std::vector<std::string> texts(kSenders);
  std::atomic<int> ready{0};
  std::vector<std::thread> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.emplace_back([&, i] {
      ++ready;
      while (ready < kSenders) std::this_thread::yield();
      texts[i] = fail_sends(conn, 1);
    });
  }
  for (std::thread& t : senders) t.join();
  int restarted = 0;
  for (const std::string& t : texts) {
    // rfind() with position 0 can match only at the start, which makes this a prefix test.
    if (t.rfind("ssr triggered after hix_client_send_msg_sync (client_id=)0, result=0: ", 0) == 0) {
      ++restarted;
    } else {
      EXPECT_EQ(t, kFailed);
    }
  }
  EXPECT_EQ(restarted, 1);
  EXPECT_EQ(log_sim::count("ssr triggered successfully"), 1u);
  EXPECT_EQ(root.read(kFallbackSsr), "1");
}

TEST_F(RequestTest, RefusedRestartIsTriedOnEveryLaterFailure) {
  event_log events;
  vum_connection conn(events.plain());
  hix_sim::set_call_result(hix_sim::call::send_msg_sync, -1);
  EXPECT_EQ(fail_sends(conn, 10000), kFailed);
  EXPECT_EQ(log_sim::count("trigger_ssr not supported"), 0u);
  // A refused restart leaves the count past the threshold, unlike a successful one, so each of
  // these three failures tries again and logs a refusal. The caller sees the usual text each time.
  EXPECT_EQ(fail_sends(conn, 3), kFailed);
  EXPECT_EQ(log_sim::count("trigger_ssr not supported"), 3u);
}

}  // namespace
}  // namespace transport_test
