// The public connection: the unsuspendable channel end to end, in queued
// mode, with the kernel's wake-lock files under a folder of the test's own.
#include <string>

#include "device_root.h"
#include "transport_fixture.h"
#include "vum_connection.h"

namespace transport_test {
namespace {

class ConnectionTest : public TransportTest {};

// Set twice: the second call only logs; every queued batch holds the wake
// lock until its callback has run, so a quiet channel has written the name
// once to each file.
TEST_F(ConnectionTest, UnsuspendableChannelHoldsTheWakeLockForQueuedBatches) {
  vum_test::device_root root({"/sys/power/wake_lock", "/sys/power/wake_unlock"});
  set_delivery(delivery::queued);
  gate first_callback;
  event_log got;
  vum_connection conn([&](const uint8_t* d, size_t n) {
    if (got.size() == 0) first_callback.arrive_and_wait();
    got.plain()(d, n);
  });
  conn.set_unsuspendable_channel();
  conn.set_unsuspendable_channel();
  EXPECT_EQ(log_sim::count("already set, must not set more than once"), 1u);

  const uint64_t client = only_client();
  ASSERT_EQ(hix_sim::push_report(client, "one"), 0);
  ASSERT_TRUE(first_callback.wait_reached());
  // Held while the first batch's callback runs.
  EXPECT_EQ(root.read("/sys/power/wake_lock"), "sensor_vum_worker");
  EXPECT_EQ(root.read("/sys/power/wake_unlock"), "");
  ASSERT_EQ(hix_sim::push_report(client, "two"), 0);
  ASSERT_TRUE(hix_sim::flush(client, kWait));  // "two" queued behind "one"
  first_callback.open();

  ASSERT_TRUE(got.wait_for(2));
  ASSERT_TRUE(log_sim::wait_for("sucess release sensor_vum_worker wakelock", kWait));
  EXPECT_EQ(got.batches(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(root.read("/sys/power/wake_lock"), "sensor_vum_worker");
  EXPECT_EQ(root.read("/sys/power/wake_unlock"), "sensor_vum_worker");
}

// Two unsuspendable connections hold the one kernel lock "sensor_vum_worker"
// together: it is unlocked only when neither has a queued batch left.
TEST_F(ConnectionTest, UnsuspendableConnectionsShareTheWakeLock) {
  vum_test::device_root root({"/sys/power/wake_lock", "/sys/power/wake_unlock"});
  set_delivery(delivery::queued);
  gate b_callback;
  event_log a_got;
  vum_connection a(a_got.plain());
  vum_connection b([&](const uint8_t*, size_t) { b_callback.arrive_and_wait(); });
  a.set_unsuspendable_channel();
  b.set_unsuspendable_channel();
  const std::vector<uint64_t> clients = hix_sim::clients();
  ASSERT_EQ(clients.size(), 2u);

  ASSERT_EQ(hix_sim::push_report(clients[1], "b"), 0);
  ASSERT_TRUE(b_callback.wait_reached());
  ASSERT_EQ(hix_sim::push_report(clients[0], "a"), 0);
  ASSERT_TRUE(a_got.wait_for(1));
  // a's worker gives its hold back after the callback.
  ASSERT_TRUE(wait_until(
      [] { return log_sim::count(" _heldwakelock:") + log_sim::count("sucess release ") >= 1; }));
  EXPECT_EQ(root.read("/sys/power/wake_unlock"), "");

  b_callback.open();
  ASSERT_TRUE(log_sim::wait_for("sucess release sensor_vum_worker wakelock", kWait));
  EXPECT_EQ(root.read("/sys/power/wake_lock"), "sensor_vum_worker");
  EXPECT_EQ(root.read("/sys/power/wake_unlock"), "sensor_vum_worker");
}

}  // namespace
}  // namespace transport_test
