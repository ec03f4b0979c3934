// Connection set-up, service discovery and tear-down.

#include <hix/hix_client.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "hix_error.h"
#include "transport_fixture.h"
#include "vum_connection.h"
#include "vum_hix_connection.h"

namespace transport_test {
namespace {

using SetupTest = TransportTest;

TEST_F(SetupTest, ConnectsWhenServiceIsUp) {
  event_log events;
  {
    vum_connection conn(events.plain());
    EXPECT_EQ(hix_sim::clients().size(), 1u);
    // No retry message means that the first try found the service.
    EXPECT_EQ(log_sim::count("will try"), 0u);
    EXPECT_EQ(log_sim::count("_service_accessed 1"), 1u);
    EXPECT_EQ(log_sim::count("vum connected"), 1u);
    // The flag is static and outlives the connection, so it can affect how later connections in
    // the same process wait.
    EXPECT_TRUE(vum_hix_connection::_service_accessed.load());
    // The notifier is given back once the service has been found.
    EXPECT_EQ(hix_sim::get_stats().notifiers_open, 0u);
  }
  // The inner block has destroyed the connection, so from here on the checks are about the
  // tear-down.
  EXPECT_TRUE(hix_sim::clients().empty());
  EXPECT_EQ(log_sim::count("vum disconnected"), 1u);
  EXPECT_EQ(log_sim::count("disconnected from vum for "), 1u);
  EXPECT_EQ(hix_sim::get_stats().released_handle_uses, 0u);
}

TEST_F(SetupTest, WaitsForServiceThatAppearsLater) {
  hix_sim::set_service_available(false);
  // The service is absent at first and appears 300 ms later, while the constructor below is
  // waiting. The constructor must block until then, since the client is counted right after it.
  hix_sim::set_service_available(true, 300ms);
  event_log events;
  vum_connection conn(events.plain());
  EXPECT_EQ(hix_sim::clients().size(), 1u);
}

TEST_F(SetupTest, FirstConnectionGivesUpAfterFourTries) {
  hix_sim::set_service_available(false);
  event_log events;
  try {
    vum_connection conn(events.plain());
    FAIL() << "constructed without a service";
  } catch (const hix_error&) {
    FAIL() << "not a hix_error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "FATAL: could not find sensors HIX service");
  }
  std::vector<log_sim::line> lines = log_sim::find("timeout while waiting for sensors HIX service");
  ASSERT_EQ(lines.size(), 3u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].text.find(": will try " + std::to_string(3 - i) + " more time(s)"),
              std::string::npos)
        << lines[i].text;
    EXPECT_EQ(lines[i].prio, 6);
  }
  // A constructor that throws gets no destructor call for its object, so the notifier must have
  // been given back on the way out.
  EXPECT_EQ(hix_sim::get_stats().notifiers_open, 0u);
  EXPECT_TRUE(hix_sim::clients().empty());
}

TEST_F(SetupTest, LaterConnectionWaitsTwoShortTries) {
  event_log events;
  { vum_connection first(events.plain()); }
  // The service goes away only after the first connection has found it, which is what separates
  // this case from FirstConnectionGivesUpAfterFourTries. Two tries leave a single retry line, with
  // 1 try to go.
  hix_sim::set_service_available(false);
  log_sim::clear();
  EXPECT_THROW(vum_connection second(events.plain()), std::runtime_error);
  std::vector<log_sim::line> lines = log_sim::find("timeout while waiting for sensors HIX service");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].text.find("will try 1 more time(s)"), std::string::npos);
}

TEST_F(SetupTest, NoInstanceListed) {
  // The service is up but lists no instance, which must give a different text from a service that
  // is never found, and must fail before a client is opened.
  hix_sim::set_instance_count(0);
  event_log events;
  try {
    vum_connection conn(events.plain());
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "sensors service has no available instances");
  }
  EXPECT_EQ(hix_sim::get_stats().clients_opened, 0u);
}

TEST_F(SetupTest, OpensTheFirstOfSeveralInstances) {
  hix_sim::set_instance_count(3);
  event_log events;
  vum_connection conn(events.plain());
  // Instances are numbered from 0, so 0 is the first of the three.
  EXPECT_EQ(hix_sim::client_instance(only_client()), 0);
}

TEST_F(SetupTest, EachFailingCallThrowsItsText) {
  struct Case {
    hix_sim::call call;
    int code;
    const char* text;
  };
  // Each text is built from the name of the failing call, a description of the code and the code
  // itself. A code without a description of its own, such as -7 here, reads "hix error".
  const Case kCases[] = {
      {hix_sim::call::notifier_init, -1,
       "hix_client_notifier_init() failed: hix internal error (-1)"},
      {hix_sim::call::register_notify_cb, -2,
       "hix_client_register_notify_cb() failed: hix service error (-2)"},
      {hix_sim::call::get_service_list, -21,
       "hix_client_get_service_list() failed: hix transport busy (-21)"},
      {hix_sim::call::init, -3, "hix_client_init() failed: hix timeout (-3)"},
      {hix_sim::call::register_error_cb, -7,
       "hix_client_register_error_cb() failed: hix error (-7)"},
  };
  event_log events;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Has to come before set_call_result(), so that each case starts afresh with only its own call
    // failing and the counts below belong to that case alone.
    hix_sim::reset();
    hix_sim::set_call_result(c.call, c.code);
    try {
      vum_connection conn(events.plain());
      ADD_FAILURE() << "constructed";
    } catch (const hix_error& e) {
      EXPECT_STREQ(e.what(), c.text);
    }
    // Nothing is left open, and nothing is released twice.
    hix_sim::stats st = hix_sim::get_stats();
    EXPECT_EQ(st.notifiers_open, 0u);
    EXPECT_EQ(st.released_handle_uses, 0u);
    EXPECT_TRUE(hix_sim::clients().empty());
  }
}

TEST_F(SetupTest, EmptyEventCallbackIsRefused) {
  // The full std::function types are spelled out to select one constructor each; both must refuse
  // an empty callback before any client is opened.
  EXPECT_THROW(vum_connection(std::function<void(const uint8_t*, size_t)>()),
               std::invalid_argument);
  EXPECT_THROW(vum_connection(std::function<void(const uint8_t*, size_t, uint64_t)>()),
               std::invalid_argument);
  EXPECT_EQ(hix_sim::get_stats().clients_opened, 0u);
}

// The worker thread is named by the plain-callback constructor only.
TEST_F(SetupTest, PlainConstructorNamesTheWorkerThread) {
  set_delivery(delivery::queued);
  struct Case {
    bool stamped;
    bool named;
  };
  // The pairs are plain callback with the name expected, then stamped callback without it.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    event_log events;
    {
      std::unique_ptr<vum_connection> conn =
          c.stamped ? std::make_unique<vum_connection>(events.stamped())
                    : std::make_unique<vum_connection>(events.plain());
      ASSERT_EQ(hix_sim::push_report(only_client(), "x"), 0);
      // Delivery happens on another thread, so the event has to be awaited; threads()[0] below
      // needs at least one entry.
      ASSERT_TRUE(events.wait_for(1));
    }
    EXPECT_EQ(events.threads()[0] == "vum_hix_conn", c.named) << events.threads()[0];
  }
}

}  // namespace
}  // namespace transport_test
