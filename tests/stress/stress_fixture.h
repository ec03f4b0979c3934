// Shared set-up of the stress tests: the stand-ins at their start with the
// simulated service attached and the transport's process-wide state cleared
// (vum_test::connection_fixture), the sensor log at level 1, a device root of
// the test's own with the kernel's wake-lock files (watched by the kernel
// model), and the figures each test reports.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "connection_fixture.h"
#include "delivery.h"
#include "device_root.h"
#include "flag.h"
#include "hix_sim.h"
#include "kernel_model.h"
#include "log_sim.h"
#include "properties_sim.h"
#include "voskel_sim.h"
#include "vum_hix_connection.h"
#include "wait.h"

namespace stress_test {

using namespace std::chrono_literals;

using vum_test::delivery;
using vum_test::kLongWait;
using vum_test::set_delivery;

// The sanitizer builds run several times slower: counts are divided by this.
#ifdef VUM_STRESS_SANITIZED
constexpr unsigned kSlowdown = 4;
#else
constexpr unsigned kSlowdown = 1;
#endif
inline unsigned scaled(unsigned n) { return std::max(1u, n / kSlowdown); }

// The shared poll, with the stress tests' longer bound.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = kLongWait) {
  return vum_test::wait_until(pred, timeout);
}

// A flag a thread can wait for; its waits take kWait, not kLongWait.
using vum_test::flag;

// Bytes of batch `seq` of connection `conn`, `n` of them, after the head the
// caller writes.
inline char filler(uint32_t conn, uint32_t seq, size_t i) {
  return static_cast<char>((conn * 131u + seq * 7u + i * 13u + (i >> 8)) & 0xffu);
}

class StressTest : public vum_test::connection_fixture {
 protected:
  void SetUp() override {
    vum_test::connection_fixture::SetUp();
    ASSERT_NO_THROW(device_.emplace(
        std::initializer_list<const char*>{"/sys/power/wake_lock", "/sys/power/wake_unlock"}));
    root_ = device_->path();
    kernel_model::watch(root_);
    voskel_sim::set_level(1);
  }

  void TearDown() override {
    kernel_model::on_log_line("", nullptr);
    kernel_model::on_sleep(nullptr);
    kernel_model::stop();
    vum_test::connection_fixture::TearDown();
    log_sim::stop_capture();
    device_.reset();
  }

  // Creates the device file `path` (and its folders), empty.
  void make_file(const std::string& path) { device_->add_file(path); }

  // After every connection is gone: no handle of the stand-in left open,
  // none used after its release, and the wake lock not held (a connection
  // destroyed in its own task releases it as the task returns).
  static void expect_clean_end() {
    const hix_sim::stats st = hix_sim::get_stats();
    EXPECT_TRUE(hix_sim::clients().empty());
    EXPECT_EQ(st.notifiers_open, 0u);
    EXPECT_EQ(st.released_handle_uses, 0u);
    EXPECT_TRUE(wait_until([] { return !kernel_model::held(); }));
    const kernel_model::counts k = kernel_model::get();
    EXPECT_EQ(k.violations, 0u) << kernel_model::first_violation();
  }

  std::optional<vum_test::device_root> device_;
  std::string root_;  // its folder
};

}  // namespace stress_test
