// Indications: report and jumbo report payloads delivered once, exactly and
// in order, on the library's thread (real-time) or on the worker (queued).

#include <hix/hix_client.h>
#include <utils/SystemClock.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "transport_fixture.h"
#include "vum_connection.h"
#include "vum_flags.h"

namespace transport_test {
namespace {

using IndicationTest = TransportTest;

// One way of delivery: realtime picks the library's thread over the worker, and stamped picks the
// callback that also takes an arrival time.
struct Mode {
  bool realtime;
  bool stamped;
};

class DeliveryTest : public TransportTest, public ::testing::WithParamInterface<Mode> {
 protected:
  std::unique_ptr<vum_connection> connect(event_log& events) {
    if (!GetParam().realtime) set_delivery(delivery::queued);
    return GetParam().stamped ? std::make_unique<vum_connection>(events.stamped())
                              : std::make_unique<vum_connection>(events.plain());
  }
};

TEST_P(DeliveryTest, DeliversEachPayloadOnceExactlyAndInOrder) {
  event_log events;
  std::unique_ptr<vum_connection> conn = connect(events);
  const uint64_t client = only_client();

  struct Batch {
    bool jumbo;
    std::string payload;
  };
  const Batch kBatches[] = {
      {false, pattern(1, 1)},   {false, pattern(1000, 2)}, {true, pattern(62000, 3)},
      {false, pattern(100, 4)}, {true, pattern(1, 5)},     {false, ""},
      {true, pattern(1001, 6)}, {false, pattern(7, 7)},
  };
  const uint64_t before = static_cast<uint64_t>(android::elapsedRealtimeNano());
  for (const Batch& b : kBatches) {
    ASSERT_EQ(b.jumbo ? hix_sim::push_jumbo_report(client, b.payload)
                      : hix_sim::push_report(client, b.payload),
              0);
  }
  const size_t n = std::size(kBatches);
  ASSERT_TRUE(events.wait_for(n));
  ASSERT_TRUE(hix_sim::flush(client, kWait));
  conn.reset();  // no later call can arrive

  std::vector<std::string> got = events.batches();
  ASSERT_EQ(got.size(), n);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(got[i], kBatches[i].payload) << "batch " << i;
  }
  // The worker thread is named by the plain-callback constructor only.
  if (GetParam().realtime || !GetParam().stamped) {
    const std::string expected = GetParam().realtime ? "hix_cb_1" : "vum_hix_conn";
    for (const std::string& t : events.threads()) EXPECT_EQ(t, expected);
  }
  if (GetParam().stamped) {
    std::vector<uint64_t> ts = events.timestamps();
    EXPECT_GE(ts[0], before);
    for (size_t i = 1; i < ts.size(); ++i) EXPECT_GE(ts[i], ts[i - 1]) << i;
  }
  // Each handler's lines, decoding included, are headed by its own name.
  const std::string handler =
      GetParam().realtime ? "handle_indication_realtime" : "handle_indication";
  for (const char* needle : {"msg_id 33 ", "msg_id 34 ", "indication, payload_len="}) {
    std::vector<std::string> heads = log_heads(needle);
    EXPECT_FALSE(heads.empty()) << needle;
    for (const std::string& h : heads) EXPECT_EQ(h, handler) << needle;
  }
  // Real-time delivery raises the library's thread once; either outcome is
  // allowed here.
  const size_t sched_lines =
      log_sim::count(" SCHED_FIFO(10) for hix_cbk") + log_sim::count("could not set SCHED_FIFO");
  EXPECT_EQ(sched_lines, GetParam().realtime ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, DeliveryTest,
                         ::testing::Values(Mode{true, false}, Mode{true, true}, Mode{false, false},
                                           Mode{false, true}),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::string(info.param.realtime ? "RealTime" : "Queued") +
                                  (info.param.stamped ? "Stamped" : "Plain");
                         });

// Queued delivery hands each batch the time its indication arrived, not the
// time its task ran.
TEST_F(IndicationTest, QueuedTimestampIsTheArrivalTime) {
  set_delivery(delivery::queued);
  gate worker_busy;
  event_log events;
  vum_connection conn([&](const uint8_t* d, size_t n, uint64_t ts) {
    if (events.size() == 0) worker_busy.arrive_and_wait();
    events.add(d, n, ts);
  });
  const uint64_t client = only_client();
  ASSERT_EQ(hix_sim::push_report(client, "first"), 0);
  ASSERT_TRUE(worker_busy.wait_reached());
  ASSERT_EQ(hix_sim::push_report(client, "second"), 0);
  ASSERT_TRUE(hix_sim::flush(client, kWait));  // queued behind the first
  const uint64_t queued_by = static_cast<uint64_t>(android::elapsedRealtimeNano());
  worker_busy.open();
  ASSERT_TRUE(events.wait_for(2));
  EXPECT_LE(events.timestamps()[1], queued_by);
}

TEST_F(IndicationTest, UnknownIdAndUndecodableBodiesAreDropped) {
  struct Case {
    unsigned int msg_id;
    const char* body;
    const char* line;
  };
  // The count in the second body is little-endian: e9 03 is 0x03e9, or 1001, one more than a
  // report may hold. The last body stops after two bytes, before the second byte of the TLV's
  // length.
  const Case kCases[] = {
      {0x23, "01 08 00 01 00 00 00 00 00 00 00 02 03 00 01 00 aa",
       "Unknown indication message ID 35"},
      // Payload count 1001 in a report.
      {0x21, "01 08 00 01 00 00 00 00 00 00 00 02 02 00 e9 03",
       "hix_idl_message_decode() failed. hix_err=-42 SNS_CLIENT_REPORT_IND_V01"},
      // No payload TLV.
      {0x22, "01 08 00 01 00 00 00 00 00 00 00",
       "hix_idl_message_decode() failed. hix_err=-46 SNS_CLIENT_JUMBO_REPORT_IND_V01"},
      // Truncated TLV header.
      {0x21, "01 08", "hix_idl_message_decode() failed. hix_err="},
  };
  event_log events;
  vum_connection conn(events.plain());
  const uint64_t client = only_client();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // Needed for each case, because the last needle is the beginning of the two decode failures
    // before it and would otherwise match their lines as well.
    log_sim::clear();
    ASSERT_EQ(hix_sim::push_raw(client, c.msg_id, from_hex(c.body)), 0);
    ASSERT_TRUE(hix_sim::flush(client, kWait));
    EXPECT_EQ(log_heads(c.line), std::vector<std::string>{"handle_indication_realtime"});
    EXPECT_EQ(events.size(), 0u);
  }
  // The connection goes on delivering.
  ASSERT_EQ(hix_sim::push_report(client, "ok"), 0);
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(events.batches()[0], "ok");
}

TEST_F(IndicationTest, RawReportOfTheServiceFormat) {
  event_log events;
  vum_connection conn(events.plain());
  // The first TLV is eight bytes long. The second has length 4: a two-byte count of 2, then the
  // payload de ad, which is all that the callback gets.
  ASSERT_EQ(hix_sim::push_raw(only_client(), 0x21,
                              from_hex("01 08 00 08 07 06 05 04 03 02 01 02 04 00 02 00 de ad")),
            0);
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(to_hex(events.batches()[0]), "DE AD");
}

TEST_F(IndicationTest, JitterLineForALateIndicationOnly) {
  properties_sim::set("persist.vendor.debug.sensors.trace.inputms", "5");
  event_log events;
  vum_connection conn(events.stamped());
  const uint64_t client = only_client();

  ASSERT_EQ(hix_sim::push_report(client, "a"), 0);
  ASSERT_TRUE(events.wait_for(1));
  ASSERT_TRUE(hix_sim::flush(client, kWait));
  // The first arrival has no earlier one to be late against, so it logs no line, although it does
  // set the trace counter checked at the end.
  EXPECT_EQ(log_sim::count("hix_ind_cbk jitter: "), 0u);

  // Let more than 5 ms pass on the boot-time clock after the first arrival.
  const uint64_t first = events.timestamps()[0];
  // Polls the same clock that the arrival times are compared with, up to 8,000,000 ns, which is 8
  // ms and clearly past the limit of 5 ms set above.
  while (static_cast<uint64_t>(android::elapsedRealtimeNano()) - first < 8000000u) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(hix_sim::push_report(client, "b"), 0);
  ASSERT_TRUE(events.wait_for(2));
  ASSERT_TRUE(hix_sim::flush(client, kWait));

  std::vector<log_sim::line> lines = log_sim::find("hix_ind_cbk jitter: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].prio, 4);
  const std::string& text = lines[0].text;
  // 20 is the length of the searched text including its trailing space, so the number starts here;
  // stoull then stops at the first character that is not a digit.
  const size_t at = text.find("hix_ind_cbk jitter: ") + 20;
  const uint64_t us = std::stoull(text.substr(at));
  EXPECT_GE(us, 8000u);
  EXPECT_EQ(text.substr(text.size() - 4), "(us)");
  // Subtracts first and divides afterwards, cutting off the rest: a gap of 8,400,900 ns gives
  // 8400. The logged value must match exactly, so it has to come from the same two arrival times
  // that the callbacks received.
  const uint64_t gap_us = (events.timestamps()[1] - first) / 1000;
  EXPECT_EQ(us, gap_us);

  // The counter is set for both (the first against a previous time of 0).
  size_t counters = 0;
  for (const trace_sim::event& e : trace_sim::events()) {
    if (e.type == trace_sim::kind::counter && e.name == "hix_ind_cbk jitter:") ++counters;
  }
  EXPECT_EQ(counters, 2u);
}

TEST_F(IndicationTest, ThrowingRealTimeCallbackIsContained) {
  sns_trace_enabled = true;
  event_log events;
  vum_connection conn([&](const uint8_t* d, size_t n) {
    const std::string s(reinterpret_cast<const char*>(d), n);
    if (s == "std") throw std::runtime_error("boom");
    // An int is not a std::exception and has no message, so it takes the "unknown exception" path.
    if (s == "other") throw 42;
    events.add(d, n);
  });
  const uint64_t client = only_client();
  for (const char* p : {"std", "other", "fine"}) ASSERT_EQ(hix_sim::push_report(client, p), 0);
  ASSERT_TRUE(events.wait_for(1));
  // The callback's add wakes this thread before the handler has finished. Without the flush, the
  // end of the last trace section could still be missing from the count below.
  ASSERT_TRUE(hix_sim::flush(client, kWait));
  EXPECT_EQ(events.batches(), std::vector<std::string>{"fine"});
  EXPECT_EQ(log_sim::count("event callback failed, boom"), 1u);
  EXPECT_EQ(log_sim::count("event callback failed, unknown exception"), 1u);

  // Every trace section begun was ended.
  int begins = 0, ends = 0;
  for (const trace_sim::event& e : trace_sim::events()) {
    if (e.type == trace_sim::kind::begin && e.name == "sensors::handle_ind") ++begins;
    // Ends are counted whatever their name, so another section closed during this test would also
    // raise the number.
    if (e.type == trace_sim::kind::end) ++ends;
  }
  EXPECT_EQ(begins, 3);
  EXPECT_EQ(ends, 3);
}

TEST_F(IndicationTest, ThrowingQueuedCallbackIsContained) {
  set_delivery(delivery::queued);
  event_log events;
  vum_connection conn([&](const uint8_t* d, size_t n) {
    if (std::string(reinterpret_cast<const char*>(d), n) == "std") throw std::runtime_error("bad");
    events.add(d, n);
  });
  const uint64_t client = only_client();
  for (const char* p : {"std", "fine"}) ASSERT_EQ(hix_sim::push_report(client, p), 0);
  ASSERT_TRUE(events.wait_for(1));
  EXPECT_EQ(events.batches(), std::vector<std::string>{"fine"});
  EXPECT_EQ(log_sim::count("task failed, bad"), 1u);
}

}  // namespace
}  // namespace transport_test
