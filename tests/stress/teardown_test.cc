// Connections destroyed at every awkward moment: while another connection's
// constructor waits for the service, while indications flood, while a
// recovery waits, while a send waits for its answer, and from inside each of
// the connection's own callbacks in both delivery modes. Once a destructor has
// returned no callback of that connection runs (the one that destroyed it
// from inside goes on to its end); the sanitizer builds check that nothing
// is used after it is freed, or leaks.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "hix_error.h"
#include "stress_fixture.h"
#include "vum_connection.h"

namespace stress_test {
namespace {

struct kind {
  delivery mode = delivery::realtime;
  bool stamped = false;
  bool unsuspendable = false;
};

// One connection and the callbacks it ran, counting those that ran, or were
// still running, once its destructor had returned.
struct watched {
  // Marks a callback while it runs. One that destroys the connection says
  // so: it may go on after the destructor has returned.
  class scope {
   public:
    explicit scope(watched& w) : w_(w) {
      if (w_.gone) ++w_.late;
    }
    ~scope() {
      if (w_.gone && !destroyed_here_) ++w_.late;
    }
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;
    void destroyed_here() { destroyed_here_ = true; }

   private:
    watched& w_;
    bool destroyed_here_ = false;
  };

  kind k;
  std::unique_ptr<vum_connection> conn;
  uint64_t client = 0;
  std::atomic<bool> gone{false};
  std::atomic<int> late{0};
  std::atomic<uint64_t> events{0};
  std::atomic<uint64_t> errors{0};
  std::atomic<uint64_t> responses{0};
  // Run inside the matching callback after it has been counted; set before
  // traffic starts.
  std::function<void(scope&)> on_event;
  std::function<void(scope&)> on_error;
  std::function<void(scope&)> on_response;

  // Destroys the connection; from inside a callback, pass its scope.
  void destroy(scope* from = nullptr) {
    if (from != nullptr) from->destroyed_here();
    conn.reset();
    gone = true;
  }
};

// The callbacks keep the watched object, so that one that goes on after the
// connection is gone still finds it; destroying the connection lets it go.
std::shared_ptr<watched> connect(kind k) {
  auto w = std::make_shared<watched>();
  w->k = k;
  set_delivery(k.mode);
  const std::vector<uint64_t> before = hix_sim::clients();
  auto event = [raw = w] {
    watched::scope s(*raw);
    std::optional<kernel_model::work_scope> work;
    if (raw->k.mode == delivery::queued && raw->k.unsuspendable) work.emplace();
    ++raw->events;
    if (raw->on_event) raw->on_event(s);
  };
  if (k.stamped) {
    w->conn =
        std::make_unique<vum_connection>([event](const uint8_t*, size_t, uint64_t) { event(); });
  } else {
    w->conn = std::make_unique<vum_connection>([event](const uint8_t*, size_t) { event(); });
  }
  set_delivery(delivery::realtime);
  if (k.unsuspendable) w->conn->set_unsuspendable_channel();
  w->conn->register_error_cb([raw = w](vum_error_type) {
    watched::scope s(*raw);
    std::optional<kernel_model::work_scope> work;
    if (raw->k.unsuspendable) work.emplace();
    ++raw->errors;
    if (raw->on_error) raw->on_error(s);
  });
  w->conn->register_resp_cb([raw = w](uint32_t) {
    watched::scope s(*raw);
    ++raw->responses;
    if (raw->on_response) raw->on_response(s);
  });
  for (uint64_t id : hix_sim::clients()) {
    if (std::find(before.begin(), before.end(), id) == before.end()) w->client = id;
  }
  return w;
}

// Pushes report and jumbo report indications to a client until it is gone.
class flood {
 public:
  explicit flood(uint64_t client, unsigned seed = 1)
      : thread_([this, client, seed] {
          std::mt19937 rng(seed);
          for (uint32_t n = 0; !stop_; ++n) {
            const bool jumbo = rng() % 5 == 0;
            const std::string b(jumbo ? 1001 + rng() % 8000 : 1 + rng() % 1000,
                                static_cast<char>(n));
            const int rc =
                jumbo ? hix_sim::push_jumbo_report(client, b) : hix_sim::push_report(client, b);
            if (rc != 0) return;
            // Keeps the stand-in's queue short: a flood, not a pile.
            if (n % 64 == 63 && !hix_sim::flush(client, kLongWait)) return;
          }
        }) {}
  ~flood() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const kind kKinds[] = {
    {delivery::realtime, false, false},
    {delivery::realtime, true, true},
    {delivery::queued, false, true},
    {delivery::queued, true, false},
};

std::string kind_name(const kind& k) {
  return std::string(k.mode == delivery::queued ? "queued" : "realtime") +
         (k.stamped ? ", timestamped" : ", plain") + (k.unsuspendable ? ", unsuspendable" : "");
}

using DestroyTest = StressTest;

// One connection is destroyed from the test's thread while another's
// constructor, on a thread of its own, waits for the service.
TEST_F(DestroyTest, WhileAnotherConstructorWaitsForTheService) {
  for (const kind& k : kKinds) {
    SCOPED_TRACE(kind_name(k));
    auto first = connect(k);
    {
      flood f(first->client);
      ASSERT_TRUE(wait_until([&] { return first->events >= 50; }));
      hix_sim::set_service_available(false);
      vum_hix_connection::_service_accessed = false;  // the long wait, 4 tries of 2 s
      std::shared_ptr<watched> second;
      std::thread constructing([&] { second = connect(k); });
      ASSERT_TRUE(wait_until([] { return hix_sim::get_stats().notifiers_open == 1; }));
      first->destroy();
      hix_sim::set_service_available(true);
      constructing.join();
      ASSERT_NE(second, nullptr);
      ASSERT_EQ(hix_sim::push_report(second->client, "after"), 0);
      ASSERT_TRUE(wait_until([&] { return second->events == 1; }));
      second->destroy();
      EXPECT_EQ(second->late, 0);
    }
    EXPECT_EQ(first->late, 0);
  }
  expect_clean_end();
}

// Connections of every kind under a flood from several threads, destroyed
// one after another while the others go on receiving.
TEST_F(DestroyTest, WhileIndicationsFlood) {
  const size_t kRounds = scaled(8);
  for (size_t round = 0; round < kRounds; ++round) {
    std::vector<std::shared_ptr<watched>> set;
    for (const kind& k : kKinds) {
      set.push_back(connect(k));
      set.push_back(connect(k));
    }
    std::vector<std::unique_ptr<flood>> floods;
    for (size_t i = 0; i < set.size(); ++i) {
      floods.push_back(std::make_unique<flood>(set[i]->client, static_cast<unsigned>(i + 1)));
    }
    for (size_t i = 0; i < set.size(); ++i) {
      const uint64_t target = 20 + 13 * ((i + round) % 5);
      ASSERT_TRUE(wait_until([&] { return set[i]->events >= target; }));
      set[i]->destroy();
    }
    floods.clear();
    for (const auto& w : set) EXPECT_EQ(w->late, 0) << kind_name(w->k);
  }
  expect_clean_end();
}

// The moments of a recovery at which the connection is destroyed.
enum class recovery_moment {
  waiting_for_the_service,  // the attempt waits for the service to come back
  waiting_to_try_again,     // an attempt failed; the next waits for the service or the timer
  queued_behind_a_batch,    // the attempt waits behind a report task (queued mode)
};

TEST_F(DestroyTest, WhileARecoveryWaits) {
  struct Case {
    recovery_moment moment;
    kind k;
  };
  const Case kCases[] = {
      {recovery_moment::waiting_for_the_service, {delivery::realtime, false, true}},
      {recovery_moment::waiting_for_the_service, {delivery::queued, true, true}},
      {recovery_moment::waiting_to_try_again, {delivery::realtime, true, false}},
      {recovery_moment::waiting_to_try_again, {delivery::queued, false, true}},
      {recovery_moment::queued_behind_a_batch, {delivery::queued, false, true}},
      {recovery_moment::queued_behind_a_batch, {delivery::queued, true, false}},
  };
  constexpr size_t kPerCase = 4;
  for (const Case& tc : kCases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(tc.moment) << ", " << kind_name(tc.k));
    hix_sim::reset();
    std::vector<std::shared_ptr<watched>> set;
    std::atomic<int> held{0};
    flag release;
    for (size_t i = 0; i < kPerCase; ++i) {
      set.push_back(connect(tc.k));
      if (tc.moment == recovery_moment::queued_behind_a_batch) {
        set.back()->on_event = [&](watched::scope&) {
          ++held;
          release.wait(kLongWait);
        };
      }
    }
    switch (tc.moment) {
      case recovery_moment::waiting_for_the_service:
        hix_sim::set_service_available(false);
        for (const auto& w : set) ASSERT_TRUE(hix_sim::break_connection(w->client, 1));
        // Each attempt waits with a notifier of its own.
        ASSERT_TRUE(wait_until([] { return hix_sim::get_stats().notifiers_open == kPerCase; }));
        break;
      case recovery_moment::waiting_to_try_again:
        hix_sim::set_call_result(hix_sim::call::init, -1);
        for (const auto& w : set) ASSERT_TRUE(hix_sim::break_connection(w->client, 1));
        ASSERT_TRUE(wait_until([] {
          return log_sim::count("could not reconnect: hix_client_init()") >= 2 * kPerCase;
        }));
        break;
      case recovery_moment::queued_behind_a_batch:
        for (const auto& w : set) {
          ASSERT_EQ(hix_sim::push_report(w->client, "hold"), 0);
          ASSERT_TRUE(hix_sim::break_connection(w->client, 1));
        }
        ASSERT_TRUE(wait_until([&] { return held == static_cast<int>(kPerCase); }));
        for (const auto& w : set) ASSERT_TRUE(hix_sim::flush(w->client, kLongWait));
        break;
    }
    std::vector<std::thread> destroyers;
    for (auto& w : set) destroyers.emplace_back([&w] { w->destroy(); });
    if (tc.moment == recovery_moment::waiting_for_the_service) {
      // The destructors wait for the attempts, which end when it is back.
      hix_sim::set_service_available(true, 100ms);
    }
    if (tc.moment == recovery_moment::queued_behind_a_batch) {
      ASSERT_TRUE(wait_until([] { return hix_sim::clients().empty(); }));
      release.set();
    }
    for (std::thread& t : destroyers) t.join();
    for (const auto& w : set) {
      EXPECT_EQ(w->errors, 0u);
      EXPECT_EQ(w->late, 0);
    }
    expect_clean_end();
  }
}

// A send that waits for its answer while the connection is destroyed: the
// destructor waits for the send, which fails with the time-out or hands its
// answer to the response callback before the destructor returns.
TEST_F(DestroyTest, WhileASendWaitsForItsAnswer) {
  struct Case {
    const char* name;
    bool answered;  // the answer comes after the destructor began
  };
  const Case kCases[] = {{"time-out", false}, {"late answer", true}};
  for (const Case& tc : kCases) {
    SCOPED_TRACE(tc.name);
    hix_sim::reset();
    voskel_sim::set_level(4);
    flag at_service;
    flag answer;
    hix_sim::set_request_handler([&](const hix_sim::request& req) {
      hix_sim::response r = hix_sim::default_handler(req);
      r.result_value = 7;
      if (req.payload == "slow") {
        at_service.set();
        if (!tc.answered) {
          r.reply = false;
        } else {
          answer.wait(kLongWait);
        }
      }
      return r;
    });
    auto w = connect({delivery::queued, false, true});
    flag destroyed;
    std::atomic<bool> returned_during_callback{false};
    w->on_response = [&](watched::scope&) {
      // The destructor must not return while this runs.
      if (destroyed.wait(1s)) returned_during_callback = true;
    };
    std::string failure;
    std::thread sender([&] {
      try {
        w->conn->send_request("slow");
      } catch (const hix_error& e) {
        failure = e.what();
      }
    });
    ASSERT_TRUE(at_service.wait(kLongWait));
    std::thread destroyer([&] {
      w->destroy();
      destroyed.set();
    });
    ASSERT_TRUE(log_sim::wait_for("vum disconnected", kLongWait));
    answer.set();
    destroyer.join();
    sender.join();
    if (tc.answered) {
      EXPECT_EQ(failure, "");
      EXPECT_EQ(w->responses, 1u);
    } else {
      EXPECT_NE(failure.find("hix timeout (-3)"), std::string::npos) << failure;
      EXPECT_EQ(w->responses, 0u);
    }
    EXPECT_FALSE(returned_during_callback);
    EXPECT_EQ(w->late, 0);
    expect_clean_end();
  }
}

// The callbacks a connection can be destroyed from.
enum class own_callback { event, error, response };

struct OwnCase {
  own_callback from;
  kind k;
};

void PrintTo(const OwnCase& c, std::ostream* os) {
  *os << (c.from == own_callback::event   ? "event"
          : c.from == own_callback::error ? "error"
                                          : "response")
      << " callback, " << kind_name(c.k);
}

class DestroyFromCallbackTest : public StressTest, public ::testing::WithParamInterface<OwnCase> {};

// Destroyed from inside one of its callbacks while a flood comes in, many
// times over: the callback goes on with its own captures, and nothing of the
// connection runs after it.
TEST_P(DestroyFromCallbackTest, NothingRunsAfterward) {
  const OwnCase tc = GetParam();
  hix_sim::set_request_handler([](const hix_sim::request& req) {
    hix_sim::response r = hix_sim::default_handler(req);
    r.result_value = 1;
    return r;
  });
  const size_t kRounds = scaled(24);
  for (size_t round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    auto w = connect(tc.k);
    watched* raw = w.get();
    // Destroyed on the first callback of its kind once `at` batches came.
    const uint64_t at = 1 + round % 9;
    struct trigger {
      std::atomic<bool> armed{false};
      flag done;
    };
    auto t = std::make_shared<trigger>();
    std::function<void(watched::scope&)>* slot = tc.from == own_callback::event ? &raw->on_event
                                                 : tc.from == own_callback::error
                                                     ? &raw->on_error
                                                     : &raw->on_response;
    *slot = [raw, t, label = std::string("kept")](watched::scope& s) {
      bool first = true;
      if (!t->armed.compare_exchange_strong(first, false)) return;
      raw->destroy(&s);
      EXPECT_EQ(label, "kept");  // the running callable is still whole
      t->done.set();
    };
    {
      flood f(w->client, static_cast<unsigned>(round + 1));
      ASSERT_TRUE(wait_until([&] { return raw->events >= at; }));
      t->armed = true;
      switch (tc.from) {
        case own_callback::event:
          break;
        case own_callback::error:
          ASSERT_TRUE(hix_sim::break_connection(w->client, 1));
          break;
        case own_callback::response:
          w->conn->send_request("destroy me");
          break;
      }
      ASSERT_TRUE(t->done.wait(kLongWait));
    }
    EXPECT_EQ(raw->late, 0);
    ASSERT_TRUE(wait_until([] { return hix_sim::clients().empty(); }));
  }
  expect_clean_end();
}

const OwnCase kOwnCases[] = {
    {own_callback::event, {delivery::realtime, false, false}},
    {own_callback::event, {delivery::realtime, true, true}},
    {own_callback::event, {delivery::queued, false, true}},
    {own_callback::event, {delivery::queued, true, false}},
    {own_callback::error, {delivery::realtime, false, true}},
    {own_callback::error, {delivery::queued, true, true}},
    {own_callback::response, {delivery::realtime, true, false}},
    {own_callback::response, {delivery::queued, false, true}},
};

INSTANTIATE_TEST_SUITE_P(Callbacks, DestroyFromCallbackTest, ::testing::ValuesIn(kOwnCases),
                         [](const ::testing::TestParamInfo<OwnCase>& info) {
                           const OwnCase& c = info.param;
                           std::string name = c.from == own_callback::event   ? "Event"
                                              : c.from == own_callback::error ? "Error"
                                                                              : "Response";
                           name += c.k.mode == delivery::queued ? "Queued" : "RealTime";
                           name += c.k.stamped ? "Stamped" : "Plain";
                           if (c.k.unsuspendable) name += "Unsuspendable";
                           return name;
                         });

}  // namespace
}  // namespace stress_test
