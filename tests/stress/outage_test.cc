// The wake lock of an unsuspendable connection while the service stays away:
// the recovery after the error keeps the device awake through its wait, the
// later attempts that wait for a service that is not there do not, and the
// attempt that finds it holds the lock through the reconnect and the owner's
// error callback.

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>

#include "stress_fixture.h"
#include "vum_connection.h"

namespace stress_test {
namespace {

class OutageTest : public StressTest, public ::testing::WithParamInterface<delivery> {};

TEST_P(OutageTest, RetriesWaitingForTheServiceHoldNoWakeLock) {
  set_delivery(GetParam());
  voskel_sim::set_level(2);
  std::atomic<int> restored{0};
  std::atomic<bool> held_in_callback{false};
  auto conn = std::make_unique<vum_connection>([](const uint8_t*, size_t) {});
  conn->set_unsuspendable_channel();
  conn->register_error_cb([&](vum_error_type) {
    held_in_callback = kernel_model::held();
    ++restored;
  });

  hix_sim::set_service_available(false);
  ASSERT_TRUE(hix_sim::break_connection(hix_sim::clients().at(0), 1));
  // The recovery after the error waits for the service (4 tries of 2 s)
  // with the lock held.
  ASSERT_TRUE(log_sim::wait_for("hix error, trying to reconnect", kLongWait));
  EXPECT_TRUE(kernel_model::held());
  ASSERT_TRUE(log_sim::wait_for("could not reconnect: FATAL: could not find sensors HIX service",
                                kLongWait));
  // 8 s later the next attempt waits for the service, and the device may
  // suspend meanwhile.
  ASSERT_TRUE(wait_until([] { return log_sim::count("hix error, trying to reconnect") >= 2; }));
  EXPECT_FALSE(kernel_model::held());

  hix_sim::set_service_available(true);
  ASSERT_TRUE(wait_until([&] { return restored == 1; }));
  EXPECT_TRUE(held_in_callback);
  EXPECT_TRUE(wait_until([] { return !kernel_model::held(); }));
  const auto held = kernel_model::held_time();
  RecordProperty("wake_lock_held_ms", std::to_string(held.count()));
  std::printf("wake lock held %lld ms in all\n", static_cast<long long>(held.count()));

  conn.reset();
  expect_clean_end();
}

INSTANTIATE_TEST_SUITE_P(Modes, OutageTest, ::testing::Values(delivery::realtime, delivery::queued),
                         vum_test::delivery_name);

}  // namespace
}  // namespace stress_test
