// Sixteen connections under a flood of report and jumbo report indications
// from several producer threads, with requests from other threads, through
// several restarts of the sensor processor in both orders and one that
// outlasts the long service wait.
//
// Every batch carries its connection's index and a sequence number, and bytes
// that follow from both; each connection keeps the batches the stand-in
// accepted for it and not yet delivered, so its callback checks that each
// batch is the next one expected, whole, and its own. After a restart the test
// learns each connection's new client from a probe batch pushed to every new
// client: the connection that receives it owns that client.

#include <atomic>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

#include "break_clients.h"
#include "hix_error.h"
#include "stress_fixture.h"
#include "vum_connection.h"

namespace stress_test {
namespace {

using vum_test::break_all;

constexpr size_t kConnections = 16;
constexpr size_t kProducers = 4;
constexpr size_t kRequesters = 3;
// Batches accepted for one connection and not yet delivered, at most.
constexpr size_t kBacklog = 48;

constexpr uint8_t kData = 0xD5;
constexpr uint8_t kProbe = 0x9B;
constexpr size_t kHead = 9;  // kind, connection, sequence

void put_le(char* at, uint64_t v, size_t n) {
  for (size_t i = 0; i < n; ++i) at[i] = static_cast<char>(v >> (8 * i));
}
uint64_t get_le(const uint8_t* at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint64_t{at[i]} << (8 * i);
  return v;
}

std::string data_batch(uint32_t conn, uint32_t seq, size_t n) {
  std::string s(n, '\0');
  s[0] = static_cast<char>(kData);
  put_le(&s[1], conn, 4);
  put_le(&s[5], seq, 4);
  for (size_t i = kHead; i < n; ++i) s[i] = filler(conn, seq, i);
  return s;
}

std::string probe_batch(uint64_t client) {
  std::string s(kHead, '\0');
  s[0] = static_cast<char>(kProbe);
  put_le(&s[1], client, 8);
  return s;
}

// The first fault seen on any thread, and how many there were.
class faults {
 public:
  void add(const std::string& what) {
    std::lock_guard<std::mutex> lock(m_);
    if (count_++ == 0) first_ = what;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m_);
    return count_;
  }
  std::string first() {
    std::lock_guard<std::mutex> lock(m_);
    return first_;
  }

 private:
  std::mutex m_;
  size_t count_ = 0;
  std::string first_;
};

// Requests as the service received them, and what became of each send.
class request_books {
 public:
  // Records each request and answers with a result that follows from its
  // payload.
  hix_sim::request_handler handler() {
    return [this](const hix_sim::request& req) {
      {
        std::lock_guard<std::mutex> lock(m_);
        received_.insert(req.payload);
      }
      hix_sim::response r = hix_sim::default_handler(req);
      r.result_value = result_of(req.payload);
      return r;
    };
  }
  static uint32_t result_of(const std::string& payload) {
    return static_cast<uint32_t>(std::hash<std::string>()(payload));
  }
  bool received(const std::string& payload) {
    std::lock_guard<std::mutex> lock(m_);
    return received_.count(payload) != 0;
  }

  std::atomic<uint64_t> answered{0};  // returned, and the service had it
  std::atomic<uint64_t> refused{0};   // returned without reaching the service
  std::atomic<uint64_t> failed{0};    // hix_error

 private:
  std::mutex m_;
  std::unordered_set<std::string> received_;
};

// The response the sending thread expects its response callback to get.
thread_local std::optional<uint32_t> expected_result;
thread_local int results_seen = 0;

// One connection of the flood, and what the test expects of it.
struct peer {
  size_t index = 0;
  delivery mode = delivery::realtime;
  bool stamped = false;
  bool unsuspendable = false;
  std::unique_ptr<vum_connection> conn;

  std::mutex m;  // guards the members below
  std::condition_variable cv;
  uint64_t client = 0;  // the client pushed to; 0 once a push was refused
  uint32_t next_seq = 0;
  struct batch {
    uint32_t seq;
    uint32_t size;
  };
  std::deque<batch> accepted;  // accepted by the stand-in, not yet delivered
  uint64_t delivered = 0;
  uint64_t bytes = 0;
  size_t restored = 0;
  uint64_t last_ts = 0;
  std::vector<uint64_t> probes;  // the clients whose probe came here
};

class FloodRestartTest : public StressTest {
 protected:
  void TearDown() override {
    stop_threads();
    for (auto& p : peers_) p->conn.reset();
    StressTest::TearDown();
  }

  void on_event(peer& p, const uint8_t* d, size_t n, uint64_t ts) {
    std::optional<kernel_model::work_scope> work;
    if (p.mode == delivery::queued && p.unsuspendable) work.emplace();
    std::lock_guard<std::mutex> lock(p.m);
    if (p.stamped) {
      if (ts < p.last_ts)
        faults_.add("timestamp went back on connection " + std::to_string(p.index));
      p.last_ts = ts;
    }
    if (n == kHead && d[0] == kProbe) {
      if (!p.accepted.empty()) faults_.add("batches lost before a probe");
      p.client = get_le(d + 1, 8);
      p.probes.push_back(p.client);
      p.cv.notify_all();
      return;
    }
    if (n < kHead || d[0] != kData) {
      faults_.add("a batch of unknown form");
      return;
    }
    const auto conn = static_cast<uint32_t>(get_le(d + 1, 4));
    const auto seq = static_cast<uint32_t>(get_le(d + 5, 4));
    if (conn != p.index) {
      faults_.add("connection " + std::to_string(p.index) + " got a batch of " +
                  std::to_string(conn));
      return;
    }
    if (p.accepted.empty()) {
      faults_.add("a batch delivered twice or never accepted");
      return;
    }
    const peer::batch want = p.accepted.front();
    if (want.seq != seq) {
      faults_.add("connection " + std::to_string(p.index) + " expected batch " +
                  std::to_string(want.seq) + ", got " + std::to_string(seq));
      return;
    }
    p.accepted.pop_front();
    if (want.size != n) {
      faults_.add("a batch of the wrong length");
    } else {
      for (size_t i = kHead; i < n; ++i) {
        if (static_cast<char>(d[i]) != filler(conn, seq, i)) {
          faults_.add("a batch with wrong bytes");
          break;
        }
      }
    }
    ++p.delivered;
    p.bytes += n;
    p.cv.notify_all();
  }

  void on_error(peer& p, vum_error_type e) {
    std::optional<kernel_model::work_scope> work;
    if (p.unsuspendable) work.emplace();
    if (static_cast<int>(e) != 0) faults_.add("an error callback with a value other than 0");
    size_t round = 0;
    {
      std::lock_guard<std::mutex> lock(p.m);
      round = ++p.restored;
      p.cv.notify_all();
    }
    // Re-sent, as callers do after a restart; the service may be away again.
    send(p, "hello " + std::to_string(p.index) + " " + std::to_string(round));
  }

  // One send with its outcome booked; true when the service answered it.
  bool send(peer& p, const std::string& payload) {
    expected_result = request_books::result_of(payload);
    results_seen = 0;
    bool answered = false;
    try {
      p.conn->send_request(payload);
      answered = books_.received(payload);
      if (answered) {
        ++books_.answered;
        if (results_seen != 1) faults_.add("an answered send without its response callback");
      } else {
        ++books_.refused;
      }
    } catch (const hix_error&) {
      ++books_.failed;
    } catch (const std::exception& e) {
      faults_.add(std::string("a send threw ") + e.what());
    }
    expected_result.reset();
    return answered;
  }

  void connect_all() {
    std::set<uint64_t> taken;
    for (size_t i = 0; i < kConnections; ++i) {
      auto p = std::make_unique<peer>();
      p->index = i;
      p->mode = i % 2 == 1 ? delivery::queued : delivery::realtime;
      p->stamped = (i / 2) % 2 == 1;
      p->unsuspendable = i % 4 == 1 || i % 4 == 2;
      set_delivery(p->mode);
      peer* raw = p.get();
      if (p->stamped) {
        p->conn = std::make_unique<vum_connection>(
            [this, raw](const uint8_t* d, size_t n, uint64_t ts) { on_event(*raw, d, n, ts); });
      } else {
        p->conn = std::make_unique<vum_connection>(
            [this, raw](const uint8_t* d, size_t n) { on_event(*raw, d, n, 0); });
      }
      if (p->unsuspendable) p->conn->set_unsuspendable_channel();
      p->conn->register_error_cb([this, raw](vum_error_type e) { on_error(*raw, e); });
      p->conn->register_resp_cb([this](uint32_t result) {
        ++results_seen;
        if (!expected_result || *expected_result != result) {
          faults_.add("a response callback with another send's result");
        }
      });
      for (uint64_t id : hix_sim::clients()) {
        if (taken.insert(id).second) p->client = id;
      }
      peers_.push_back(std::move(p));
    }
    set_delivery(delivery::realtime);
  }

  void produce(unsigned id) {
    std::mt19937 rng(id * 7919u + 1);
    while (!stop_) {
      bool pushed = false;
      for (size_t k = 0; k < kConnections && !stop_; ++k) {
        peer& p = *peers_[rng() % kConnections];
        std::lock_guard<std::mutex> lock(p.m);
        if (p.client == 0 || p.accepted.size() >= kBacklog) continue;
        const bool jumbo = rng() % 4 == 0;
        const size_t size = jumbo ? (rng() % 8 == 0 ? 62000 : 1001 + rng() % 6000)
                                  : kHead + rng() % (1000 - kHead + 1);
        const uint32_t seq = p.next_seq++;
        const std::string b = data_batch(static_cast<uint32_t>(p.index), seq, size);
        const int rc =
            jumbo ? hix_sim::push_jumbo_report(p.client, b) : hix_sim::push_report(p.client, b);
        if (rc == 0) {
          p.accepted.push_back({seq, static_cast<uint32_t>(size)});
          pushed = true;
        } else {
          p.client = 0;  // broken: wait for the probe of its next client
        }
      }
      if (!pushed) pace();
    }
  }

  void request(unsigned id) {
    std::mt19937 rng(id * 104729u + 3);
    for (uint64_t n = 0; !stop_; ++n) {
      peer& p = *peers_[rng() % kConnections];
      if (!send(p, "request " + std::to_string(id) + " " + std::to_string(n))) pace();
    }
  }

  // A short pause of a thread that found nothing to do; ends at once on stop.
  void pace() {
    std::unique_lock<std::mutex> lock(stop_mutex_);
    stop_cv_.wait_for(lock, 2ms, [&] { return stop_.load(); });
  }

  void start_threads() {
    for (unsigned i = 0; i < kProducers; ++i) threads_.emplace_back([this, i] { produce(i); });
    for (unsigned i = 0; i < kRequesters; ++i) threads_.emplace_back([this, i] { request(i); });
  }

  void stop_threads() {
    {
      std::lock_guard<std::mutex> lock(stop_mutex_);
      stop_ = true;
      stop_cv_.notify_all();
    }
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  uint64_t delivered() {
    uint64_t n = 0;
    for (auto& p : peers_) {
      std::lock_guard<std::mutex> lock(p->m);
      n += p->delivered;
    }
    return n;
  }

  // Every connection's error callback ran `rounds` times, each has a new
  // client (none of `old`), the test knows which, and a request reaches the
  // service on each.
  void expect_recovered(size_t rounds, const std::vector<uint64_t>& old) {
    for (auto& p : peers_) {
      std::unique_lock<std::mutex> lock(p->m);
      ASSERT_TRUE(p->cv.wait_for(lock, kLongWait, [&] { return p->restored >= rounds; }))
          << "connection " << p->index << " did not recover";
    }
    std::vector<uint64_t> now;
    ASSERT_TRUE(hix_sim::wait_for_clients(
        [&](const std::vector<uint64_t>& ids) {
          now = ids;
          if (ids.size() != kConnections) return false;
          for (uint64_t id : ids) {
            if (std::find(old.begin(), old.end(), id) != old.end()) return false;
          }
          return true;
        },
        kLongWait));
    for (uint64_t id : now) ASSERT_EQ(hix_sim::push_report(id, probe_batch(id)), 0);
    for (auto& p : peers_) {
      std::unique_lock<std::mutex> lock(p->m);
      ASSERT_TRUE(
          p->cv.wait_for(lock, kLongWait,
                         [&] { return std::find(now.begin(), now.end(), p->client) != now.end(); }))
          << "connection " << p->index << " got no probe";
    }
    for (auto& p : peers_) {
      const std::string ping = "ping " + std::to_string(p->index) + " " + std::to_string(rounds);
      // The service may still be away for a moment after a quick recovery.
      ASSERT_TRUE(wait_until([&] { return send(*p, ping); }))
          << "connection " << p->index << " could not send again";
    }
  }

  std::vector<std::unique_ptr<peer>> peers_;
  faults faults_;
  request_books books_;
  std::atomic<bool> stop_{false};
  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  std::vector<std::thread> threads_;
};

TEST_F(FloodRestartTest, EveryBatchArrivesOnceInOrderThroughRestarts) {
  enum class restart {
    error_first,         // the errors, then the service goes for a while
    service_gone_first,  // the service goes, then the errors
    no_instance_first,   // the errors while the service lists no instance
    long_outage,         // the service away longer than the long wait
  };
  const restart kRestarts[] = {restart::error_first,       restart::service_gone_first,
                               restart::no_instance_first, restart::long_outage,
                               restart::error_first,       restart::service_gone_first};
  hix_sim::set_request_handler(books_.handler());
  connect_all();
  start_threads();

  size_t rounds = 0;
  for (restart kind : kRestarts) {
    SCOPED_TRACE(testing::Message() << "restart " << rounds + 1);
    // A flood while every connection is up.
    const uint64_t before = delivered();
    ASSERT_TRUE(wait_until([&] { return delivered() >= before + scaled(4000); }));
    const std::vector<uint64_t> old = hix_sim::clients();
    ASSERT_EQ(old.size(), kConnections);
    const size_t no_instance =
        log_sim::count("could not reconnect: sensors service has no available instances");
    const size_t not_found =
        log_sim::count("could not reconnect: FATAL: could not find sensors HIX service");
    switch (kind) {
      case restart::error_first:
        break_all(old, HIX_SERVICE_ERR);
        hix_sim::set_service_available(false);
        hix_sim::set_service_available(true, 200ms);
        break;
      case restart::service_gone_first:
        hix_sim::set_service_available(false);
        break_all(old, HIX_SERVICE_ERR);
        hix_sim::set_service_available(true, 300ms);
        break;
      case restart::no_instance_first:
        hix_sim::set_instance_count(0);
        break_all(old, HIX_SERVICE_ERR);
        ASSERT_TRUE(wait_until([&] {
          return log_sim::count(
                     "could not reconnect: sensors service has no available instances") >=
                 no_instance + kConnections;
        }));
        hix_sim::set_service_available(false);
        hix_sim::set_instance_count(1);
        hix_sim::set_service_available(true, 100ms);
        break;
      case restart::long_outage:
        // Back only once every connection's wait (4 tries of 2 s) has run out.
        hix_sim::set_service_available(false);
        break_all(old, HIX_SERVICE_ERR);
        ASSERT_TRUE(wait_until([&] {
          return log_sim::count("could not reconnect: FATAL: could not find sensors HIX service") >=
                 not_found + kConnections;
        }));
        hix_sim::set_service_available(true);
        break;
    }
    expect_recovered(++rounds, old);
    if (kind == restart::long_outage) {
      EXPECT_EQ(log_sim::count("could not reconnect: FATAL: could not find sensors HIX service"),
                not_found + kConnections);
    }
  }
  const uint64_t before = delivered();
  ASSERT_TRUE(wait_until([&] { return delivered() >= before + scaled(4000); }));
  stop_threads();

  // Everything accepted arrives.
  for (auto& p : peers_) {
    std::unique_lock<std::mutex> lock(p->m);
    ASSERT_TRUE(p->cv.wait_for(lock, kLongWait, [&] { return p->accepted.empty(); }))
        << "connection " << p->index << " lost " << p->accepted.size() << " batches";
  }
  uint64_t batches = 0;
  uint64_t bytes = 0;
  for (auto& p : peers_) {
    std::lock_guard<std::mutex> lock(p->m);
    batches += p->delivered;
    bytes += p->bytes;
    EXPECT_EQ(p->restored, rounds) << "connection " << p->index;
    EXPECT_EQ(p->probes.size(), rounds) << "connection " << p->index;
  }
  const size_t refused_lines = log_sim::count("hix connection failed, cannot send data");
  const uint64_t refused = books_.refused;
  for (auto& p : peers_) p->conn.reset();

  EXPECT_EQ(faults_.count(), 0u) << faults_.first();
  // Each send refused during a restart logged the line.
  EXPECT_EQ(refused_lines, refused);
  EXPECT_GT(books_.answered.load(), 0u);
  const kernel_model::counts k = kernel_model::get();
  EXPECT_GT(k.work_checked, 0u);
  EXPECT_GT(k.lock_writes, 0u);
  expect_clean_end();
  std::cout << "stress: " << kConnections << " connections, " << batches
            << " indications delivered (" << bytes << " bytes), " << rounds * kConnections
            << " restarts survived (" << rounds << " each), bytes lost: 0; sends "
            << books_.answered << " answered, " << refused << " refused, " << books_.failed
            << " failed with hix_error; wake lock " << k.lock_writes << " locks, "
            << k.unlock_writes << " unlocks, " << k.work_checked << " queued tasks checked\n";
}

}  // namespace
}  // namespace stress_test
