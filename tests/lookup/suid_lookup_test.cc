#include "suid_lookup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture.h"
#include "framework_sim.h"
#include "hex.h"
#include "hix_sim.h"
#include "log_sim.h"
#include "recorder.h"
#include "sns_client.pb.h"
#include "sns_suid.pb.h"
#include "voskel_sim.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;
using vum_test::from_hex;
using vum_test::kWait;
// Used for both the low and the high half of the lookup sensor's identifier.
constexpr uint64_t kLookup = 0xABABABABABABABABull;

struct answer {
  std::string datatype;
  std::vector<sensor_uid> suids;
};

// What the lookup's callback received, in order.
class answers : public vum_test::recorder<answer> {
 public:
  suid_lookup::suid_event_function callback() {
    return [this](const std::string& datatype, const std::vector<sensor_uid>& suids) {
      add({datatype, suids});
    };
  }
  std::vector<answer> got() { return items(); }
};

// One batch from the lookup sensor; each event is (msg_id, payload).
std::string batch(const std::vector<std::pair<uint32_t, std::string>>& events) {
  sns_client_event_msg msg;
  msg.mutable_suid()->set_suid_low(kLookup);
  msg.mutable_suid()->set_suid_high(kLookup);
  for (const auto& e : events) {
    auto* event = msg.add_events();
    event->set_msg_id(e.first);
    event->set_timestamp(1);
    // The payload is itself a serialized message, carried as plain bytes, so a case can put an
    // empty or malformed one in a well-formed batch.
    event->set_payload(e.second);
  }
  return msg.SerializeAsString();
}

std::string suid_event(const std::string& datatype, const std::vector<sensor_uid>& suids) {
  sns_suid_event event;
  event.set_data_type(datatype);
  for (const sensor_uid& id : suids) {
    auto* suid = event.add_suid();
    suid->set_suid_low(id.low);
    suid->set_suid_high(id.high);
  }
  return event.SerializeAsString();
}

class SuidLookupTest : public vum_test::fixture {
 protected:
  void SetUp() override {
    hix_sim::attach();
    vum_test::fixture::SetUp();
  }

  // The one open client, the lookup's own.
  uint64_t lookup_client() {
    // Call it only while a single suid_lookup is alive: any other number of clients fails the
    // test, and with none the result is 0.
    std::vector<uint64_t> open = hix_sim::clients();
    EXPECT_EQ(open.size(), 1u);
    return open.empty() ? 0 : open.front();
  }
};

TEST_F(SuidLookupTest, EmptyCallbackIsRefused) {
  EXPECT_THROW(suid_lookup{suid_lookup::suid_event_function{}}, std::invalid_argument);
  // The refusal must not leave a client open behind the exception.
  EXPECT_TRUE(hix_sim::clients().empty());
}

TEST_F(SuidLookupTest, RequestIsTheExactEnvelope) {
  vum_test::recorder<std::string> sent;
  hix_sim::set_request_handler([&](const hix_sim::request& req) {
    sent.add(req.payload);
    return hix_sim::default_handler(req);
  });
  answers got;
  suid_lookup lookup(got.callback());

  lookup.request_suid("a", true);
  lookup.request_suid("accel", false);

  const std::vector<std::string> payloads = sent.items();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[0],
            from_hex("0A 12 09 AB AB AB AB AB AB AB AB 11 AB AB AB AB AB AB AB AB 15 00 02 00 00"
                     " 1A 04 08 01 10 00 22 09 12 07 0A 01 61 10 01 18 01"));

  sns_client_request_msg req;
  ASSERT_TRUE(req.ParseFromString(payloads[1]));
  EXPECT_EQ(req.suid().suid_low(), kLookup);
  EXPECT_EQ(req.suid().suid_high(), kLookup);
  EXPECT_EQ(req.msg_id(), 512u);
  EXPECT_EQ(req.susp_config().client_proc_type(), SNS_STD_CLIENT_PROCESSOR_APSS);
  EXPECT_EQ(req.susp_config().delivery_type(), SNS_CLIENT_DELIVERY_WAKEUP);
  sns_suid_req suid_req;
  ASSERT_TRUE(suid_req.ParseFromString(req.request().payload()));
  EXPECT_EQ(suid_req.data_type(), "accel");
  EXPECT_TRUE(suid_req.register_updates());
  EXPECT_TRUE(suid_req.has_default_only());
  EXPECT_FALSE(suid_req.default_only());
  EXPECT_FALSE(req.request().has_batching());
  EXPECT_FALSE(req.request().has_is_passive());
}

TEST_F(SuidLookupTest, BatchesReachTheCallbackByEvent) {
  const std::vector<sensor_uid> three = {{1, 2}, {3, 4}, {5, 6}};
  struct Case {
    const char* name;
    std::string body;
    std::vector<answer> expected;
    size_t invalid_lines;  // "invalid event msg_id=" lines
  };
  // A lookup event with identifiers and no data type: skipped like an empty one.
  const std::string suid_only =
      from_hex("12 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00");
  const Case kCases[] = {
      {"three identifiers in order",
       batch({{768, suid_event("accel", three)}}),
       {{"accel", three}},
       0},
      {"no identifiers", batch({{768, suid_event("gyro", {})}}), {{"gyro", {}}}, 0},
      {"foreign event skipped",
       batch({{768, suid_event("mag", {{7, 8}})}, {128, ""}}),
       {{"mag", {{7, 8}}}},
       1},
      {"two lookup events",
       batch({{768, suid_event("a", {})}, {768, suid_event("b", {{9, 9}})}}),
       {{"a", {}}, {"b", {{9, 9}}}},
       0},
      {"no data type",
       batch({{768, ""}, {768, suid_only}, {768, suid_event("c", {})}}),
       {{"c", {}}},
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    log_sim::clear();
    answers got;
    // A new lookup for each case, destroyed at the end of the iteration, so that lookup_client
    // finds exactly one client each time.
    suid_lookup lookup(got.callback());
    const uint64_t client = lookup_client();

    ASSERT_EQ(hix_sim::push_report(client, c.body), 0);
    // Without the flush the answers could be read before the callback has run.
    ASSERT_TRUE(hix_sim::flush(client, kWait));

    std::vector<answer> received = got.got();
    ASSERT_EQ(received.size(), c.expected.size());
    for (size_t i = 0; i < received.size(); ++i) {
      EXPECT_EQ(received[i].datatype, c.expected[i].datatype);
      EXPECT_EQ(received[i].suids, c.expected[i].suids);
    }
    // Only the event with the foreign id 128 is logged as invalid; lookup events without a data
    // type are skipped without such a line.
    EXPECT_EQ(log_sim::count("invalid event msg_id="), c.invalid_lines);
    if (c.invalid_lines) {
      EXPECT_EQ(log_sim::count("invalid event msg_id=128"), 1u);
    }
  }
}

TEST_F(SuidLookupTest, EmptyOrBrokenBatchCallsNothing) {
  answers got;
  suid_lookup lookup(got.callback());
  const uint64_t client = lookup_client();
  // Cleared after the lookup is open, so the counts below cover only the two batches.
  log_sim::clear();

  ASSERT_EQ(hix_sim::push_report(client, ""), 0);
  ASSERT_EQ(hix_sim::push_report(client, "\x0a\xff"), 0);  // length past the end
  ASSERT_TRUE(hix_sim::flush(client, kWait));

  EXPECT_TRUE(got.got().empty());
  EXPECT_EQ(log_sim::count("invalid event msg_id="), 0u);
  EXPECT_EQ(log_sim::count("suid_event for"), 0u);
}

TEST_F(SuidLookupTest, CutBatchHandlesOnlyTheWholeEvents) {
  const std::vector<sensor_uid> first_suids = {{1, 2}};
  const std::string first = batch({{768, suid_event("accel", first_suids)}});
  const std::string whole =
      batch({{768, suid_event("accel", first_suids)}, {768, suid_event("gyro", {{3, 4}, {5, 6}})}});
  answers got;
  suid_lookup lookup(got.callback());
  const uint64_t client = lookup_client();
  log_sim::clear();

  // Every cut inside the second event: the first is still answered, the
  // second never.
  size_t sent = 0;
  // Events are serialized in order, so first is a prefix of whole. It has 65 bytes and whole has
  // 129, so the cuts run from 66 to 128 bytes and send 63 batches.
  for (size_t len = first.size() + 1; len < whole.size(); ++len, ++sent) {
    ASSERT_EQ(hix_sim::push_report(client, whole.substr(0, len)), 0);
  }
  // A second event whose bytes are all there but break after its whole
  // payload (data type "a"): a varint that does not end inside the event.
  const std::string broken =
      from_hex("12 15 0D 00 03 00 00 11 01 00 00 00 00 00 00 00 1A 03 0A 01 61 08 FF");
  // The event's length 0x15 is 21 bytes: 5 for the id, 9 for the timestamp, 5 for the payload and
  // 2 for the varint, whose FF announces another byte that lies outside the event.
  ASSERT_EQ(hix_sim::push_report(client, first + broken), 0);
  ++sent;
  ASSERT_TRUE(hix_sim::flush(client, kWait));

  std::vector<answer> received = got.got();
  // One answer per batch, 64 in all; an answer for any second event would raise the count or fail
  // the comparisons below.
  ASSERT_EQ(received.size(), sent);
  for (size_t i = 0; i < received.size(); ++i) {
    EXPECT_EQ(received[i].datatype, "accel") << "batch " << i;
    EXPECT_EQ(received[i].suids, first_suids) << "batch " << i;
  }
  EXPECT_EQ(log_sim::count("invalid event msg_id="), 0u);
}

TEST_F(SuidLookupTest, LooksUpConfiguredSensorsAndFollowsUpdates) {
  framework_sim::install();
  framework_sim::set_sensors("accel", {{0x11, 0x12}, {0x21, 0x22}});
  answers got;
  suid_lookup lookup(got.callback());

  lookup.request_suid("accel", false);
  // Waiting after each step fixes the order of the answers, which the checks by index rely on.
  ASSERT_TRUE(got.wait_for(1));
  lookup.request_suid("no_such_type", false);
  ASSERT_TRUE(got.wait_for(2));
  // No request follows this, so the third answer can come only from the updates registered by the
  // first one.
  framework_sim::add_sensor("accel", {0x31, 0x32});
  ASSERT_TRUE(got.wait_for(3));

  std::vector<answer> received = got.got();
  EXPECT_EQ(received[0].datatype, "accel");
  EXPECT_EQ(received[0].suids, (std::vector<sensor_uid>{{0x11, 0x12}, {0x21, 0x22}}));
  EXPECT_EQ(received[1].datatype, "no_such_type");
  EXPECT_TRUE(received[1].suids.empty());
  EXPECT_EQ(received[2].datatype, "accel");
  // An update carries the full list of identifiers, not just the added one.
  EXPECT_EQ(received[2].suids, (std::vector<sensor_uid>{{0x11, 0x12}, {0x21, 0x22}, {0x31, 0x32}}));

  std::vector<framework_sim::lookup> lookups = framework_sim::lookups();
  // Still two: the update did not need a lookup of its own.
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_TRUE(lookups[0].register_updates);
  EXPECT_FALSE(lookups[0].default_only);
}

}  // namespace
