// Shared set-up of the stress tests: every stand-in at its start state, a
// device root of the test's own with the kernel's wake-lock files (watched by
// the kernel model), and the figures each test reports.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "hix_sim.h"
#include "kernel_model.h"
#include "log_sim.h"
#include "properties_sim.h"
#include "voskel_sim.h"
#include "vum_hix_connection.h"
#include "wait.h"

namespace stress_test {

using namespace std::chrono_literals;

// Generous bound of every wait that normally ends soon.
constexpr std::chrono::milliseconds kWait = 30s;

// The sanitizer builds run several times slower: counts are divided by this.
#ifdef VUM_STRESS_SANITIZED
constexpr unsigned kSlowdown = 4;
#else
constexpr unsigned kSlowdown = 1;
#endif
inline unsigned scaled(unsigned n) { return std::max(1u, n / kSlowdown); }

// The shared poll, with the stress tests' longer bound.
template <typename Pred>
bool wait_until(Pred pred, std::chrono::milliseconds timeout = kWait) {
  return vum_test::wait_until(pred, timeout);
}

// A flag a thread can wait for.
class signal {
 public:
  void set() {
    std::lock_guard<std::mutex> lock(m_);
    set_ = true;
    cv_.notify_all();
  }
  bool is_set() {
    std::lock_guard<std::mutex> lock(m_);
    return set_;
  }
  bool wait(std::chrono::milliseconds timeout = kWait) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return set_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool set_ = false;
};

// Bytes of batch `seq` of connection `conn`, `n` of them, after the head the
// caller writes.
inline char filler(uint32_t conn, uint32_t seq, size_t i) {
  return static_cast<char>((conn * 131u + seq * 7u + i * 13u + (i >> 8)) & 0xffu);
}

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hix_sim::reset();
    properties_sim::clear_all();
    voskel_sim::reset();
    // The process's start state: no failed sends counted (a successful send
    // clears the count), the service not yet seen.
    voskel_sim::set_level(0);
    {
      vum_hix_connection conn([](const uint8_t*, size_t) {});
      conn.send_request("");
    }
    vum_hix_connection::_service_accessed = false;
    hix_sim::reset();

    char tmpl[] = "/tmp/vum_stress_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    make_file("/sys/power/wake_lock");
    make_file("/sys/power/wake_unlock");
    setenv("VUM_HOST_ROOT", root_.c_str(), 1);
    kernel_model::watch(root_);
    voskel_sim::set_level(1);
    log_sim::clear();
  }

  void TearDown() override {
    kernel_model::on_log_line("", nullptr);
    kernel_model::on_sleep(nullptr);
    kernel_model::stop();
    hix_sim::reset();
    properties_sim::clear_all();
    voskel_sim::reset();
    log_sim::stop_capture();
    unsetenv("VUM_HOST_ROOT");
    const std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // Creates the device file `path` (and its folders), empty.
  void make_file(const std::string& path) {
    const std::string full = root_ + path;
    for (size_t pos = root_.size() + 1; (pos = full.find('/', pos)) != std::string::npos; ++pos) {
      mkdir(full.substr(0, pos).c_str(), 0755);
    }
    std::ofstream(full, std::ios::binary).flush();
  }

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

  static void set_queued_mode(bool queued) {
    if (queued) {
      properties_sim::set("persist.vendor.sensors.enable.rt_task", "false");
    } else {
      properties_sim::clear("persist.vendor.sensors.enable.rt_task");
    }
  }

  std::string root_;
};

}  // namespace stress_test
