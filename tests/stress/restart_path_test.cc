// The restart path: more than 10000 consecutive failed sends, shared by every
// connection of the process, restart the sensor processor once per crossing
// when restarts are allowed (one restart at a time), and never reset the
// count while restarts are refused. The kernel model counts the writes to the
// restart file.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "hix_error.h"
#include "stress_fixture.h"
#include "vum_connection.h"

namespace stress_test {
namespace {

constexpr int kThreshold = 10000;
constexpr const char* kRestartedText = "ssr triggered after hix_client_send_msg_sync (client_id=)";
constexpr const char* kFailedText = "hix_client_send_msg_sync() failed, (client_id=)";

bool begins(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

class RestartPathTest : public StressTest {
 protected:
  void SetUp() override {
    StressTest::SetUp();
    make_file("/sys/kernel/boot_nupa/ssr");
    kernel_model::watch(root_);
  }

  static void allow_restarts(bool allowed) {
    if (allowed) {
      properties_sim::set("persist.vendor.sensors.hal_trigger_ssr", "true");
    } else {
      properties_sim::clear("persist.vendor.sensors.hal_trigger_ssr");
    }
  }

  // Connections of both delivery modes.
  static std::vector<std::unique_ptr<vum_connection>> connect(size_t n) {
    std::vector<std::unique_ptr<vum_connection>> conns;
    for (size_t i = 0; i < n; ++i) {
      set_delivery(i % 2 == 1 ? delivery::queued : delivery::realtime);
      conns.push_back(std::make_unique<vum_connection>([](const uint8_t*, size_t) {}));
      set_delivery(delivery::realtime);
    }
    return conns;
  }

  // What became of failing sends.
  struct tally {
    std::atomic<uint64_t> failed{0};     // the plain failure text
    std::atomic<uint64_t> restarted{0};  // the restart text
    std::atomic<uint64_t> other{0};      // returned, or another exception or text
    std::string first_other;
    std::mutex m;  // guards first_other

    void send(vum_connection& conn) {
      try {
        conn.send_request("x");
        note_other("a send returned");
      } catch (const hix_error& e) {
        if (begins(e.what(), kFailedText)) {
          ++failed;
        } else if (begins(e.what(), kRestartedText)) {
          ++restarted;
        } else {
          note_other(e.what());
        }
      } catch (const std::exception& e) {
        note_other(e.what());
      }
    }
    void note_other(const std::string& what) {
      ++other;
      std::lock_guard<std::mutex> lock(m);
      if (first_other.empty()) first_other = what;
    }
  };
};

// Eight threads on four connections fail without pause: the failure that
// crosses the threshold restarts, the others meanwhile fail as usual, and the
// count starts again after each restart.
TEST_F(RestartPathTest, ConcurrentFailuresRestartOncePerCrossing) {
  constexpr uint64_t kRestarts = 3;
  constexpr size_t kThreadsPerConnection = 2;
  allow_restarts(true);
  auto conns = connect(4);
  hix_sim::set_call_result(hix_sim::call::send_msg_sync, -1);

  tally t;
  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  for (auto& conn : conns) {
    for (size_t i = 0; i < kThreadsPerConnection; ++i) {
      senders.emplace_back([&t, &stop, c = conn.get()] {
        while (!stop) t.send(*c);
      });
    }
  }
  ASSERT_TRUE(wait_until([] { return kernel_model::get().ssr_writes >= kRestarts; }));
  stop = true;
  for (std::thread& s : senders) s.join();

  const kernel_model::counts k = kernel_model::get();
  EXPECT_EQ(t.other, 0u) << t.first_other;
  EXPECT_GE(k.ssr_writes, kRestarts);
  EXPECT_EQ(t.restarted, k.ssr_writes);
  EXPECT_EQ(log_sim::count("ssr triggered successfully"), k.ssr_writes);
  // Each restart took more than 10000 failures of its own.
  EXPECT_GE(t.failed + t.restarted, k.ssr_writes * (kThreshold + 1));
  std::cout << "restart path: " << t.failed + t.restarted << " failed sends from " << senders.size()
            << " threads on " << conns.size() << " connections, " << k.ssr_writes << " restarts\n";
  conns.clear();
  expect_clean_end();
}

// A failure that ends just as a restart's pause is over belongs to the next
// run of failures: it does not restart a second time.
TEST_F(RestartPathTest, FailureAtTheEndOfARestartCountsAnew) {
  allow_restarts(true);
  voskel_sim::set_level(3);
  auto conns = connect(2);
  flag late_at_service;
  flag answer_late;
  // Every request fails; the late one once the test lets it.
  hix_sim::set_request_handler([&](const hix_sim::request& req) {
    hix_sim::response r = hix_sim::default_handler(req);
    r.rc = -1;
    if (req.payload == "late") {
      late_at_service.set();
      answer_late.wait(kLongWait);
    }
    return r;
  });
  hix_sim::set_call_result(hix_sim::call::send_msg_sync, -1);
  tally t;
  for (int i = 0; i < kThreshold; ++i) t.send(*conns[0]);
  EXPECT_EQ(t.failed, static_cast<uint64_t>(kThreshold));
  hix_sim::set_call_result(hix_sim::call::send_msg_sync, 0);

  // During the restart's pause a send on the other connection reaches the
  // service and waits there; once the pause is over (the restarting thread
  // logs this line before it goes on) it fails.
  std::string late_text;
  flag late_done;
  std::thread late;
  kernel_model::on_sleep([&] {
    if (late.joinable()) return;
    late = std::thread([&] {
      try {
        conns[1]->send_request("late");
      } catch (const hix_error& e) {
        late_text = e.what();
      }
      late_done.set();
    });
    EXPECT_TRUE(late_at_service.wait(kLongWait));
  });
  kernel_model::on_log_line("triggred ssr _hix_err_cnt", [&] {
    answer_late.set();
    EXPECT_TRUE(late_done.wait(kLongWait));
  });
  t.send(*conns[0]);
  ASSERT_TRUE(late.joinable());
  late.join();
  EXPECT_EQ(t.restarted, 1u);
  EXPECT_TRUE(begins(late_text, kFailedText)) << late_text;
  EXPECT_EQ(kernel_model::get().ssr_writes, 1u);
  EXPECT_EQ(log_sim::count("ssr triggered successfully"), 1u);
  // And the count started again: the next failure is a plain one.
  t.send(*conns[0]);
  EXPECT_EQ(t.restarted, 1u);
  EXPECT_EQ(t.other, 0u) << t.first_other;
  conns.clear();
  expect_clean_end();
}

// While restarts are refused (not allowed, or the restart file missing),
// every failure past the threshold asks again and the count keeps growing:
// the first failure once restarts work restarts at once.
TEST_F(RestartPathTest, RefusedRestartsNeverResetTheCount) {
  struct Case {
    const char* name;
    bool allowed;  // allowed, but the restart file is missing
  };
  const Case kCases[] = {{"not allowed", false}, {"no restart file", true}};
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    const std::string file = root_ + "/sys/kernel/boot_nupa/ssr";
    ASSERT_EQ(std::remove(file.c_str()), 0);
    allow_restarts(tc.allowed);
    voskel_sim::set_level(3);
    log_sim::clear();
    auto conns = connect(4);
    {
      // A success clears the count of the case before.
      conns[0]->send_request("ok");
    }
    hix_sim::set_call_result(hix_sim::call::send_msg_sync, -1);
    tally t;
    constexpr uint64_t kPerThread = kThreshold / 4 + 1000;
    std::vector<std::thread> senders;
    for (auto& conn : conns) {
      senders.emplace_back([&t, c = conn.get()] {
        for (uint64_t i = 0; i < kPerThread; ++i) t.send(*c);
      });
    }
    for (std::thread& s : senders) s.join();
    EXPECT_EQ(t.failed, 4 * kPerThread);
    EXPECT_EQ(t.restarted, 0u);
    // Every failure past the threshold asked for a restart (or found another
    // thread asking at that moment).
    EXPECT_EQ(log_sim::count(tc.allowed ? "failed to open sys/kernel/boot_*/ssr"
                                        : "trigger_ssr not supported") +
                  log_sim::count("ssr restart already under way"),
              4 * kPerThread - kThreshold);

    make_file("/sys/kernel/boot_nupa/ssr");
    kernel_model::watch(root_);
    allow_restarts(true);
    t.send(*conns[1]);
    EXPECT_EQ(t.restarted, 1u);
    EXPECT_EQ(kernel_model::get().ssr_writes, 1u);
    t.send(*conns[2]);
    EXPECT_EQ(t.restarted, 1u);
    EXPECT_EQ(t.other, 0u) << t.first_other;
    hix_sim::set_call_result(hix_sim::call::send_msg_sync, 0);
    conns.clear();
    expect_clean_end();
  }
}

}  // namespace
}  // namespace stress_test
