// Shared set-up of the transport tests: the stand-ins at their start with
// the simulated service attached and the transport's process-wide state
// cleared (vum_test::connection_fixture), and small helpers to collect what
// callbacks receive.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection_fixture.h"
#include "delivery.h"
#include "event_log.h"
#include "gate.h"
#include "hex.h"
#include "hix_sim.h"
#include "log_heads.h"
#include "log_sim.h"
#include "properties_sim.h"
#include "recorder.h"
#include "voskel_sim.h"
#include "vum_error_type.h"
#include "vum_hix_connection.h"
#include "wait.h"

namespace transport_test {

using namespace std::chrono_literals;

using vum_test::delivery;
using vum_test::event_log;
using vum_test::from_hex;
using vum_test::gate;
using vum_test::kWait;
using vum_test::log_heads;
using vum_test::set_delivery;
using vum_test::thread_name;
using vum_test::to_hex;
using vum_test::wait_until;

// `n` bytes that differ from batch to batch.
inline std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + 1) & 0xff);
  return s;
}

// Requests the service received, in order.
class request_log : public vum_test::recorder<hix_sim::request> {
 public:
  // A handler that records each request and answers with `answer`.
  hix_sim::request_handler handler(
      std::function<hix_sim::response(const hix_sim::request&)> answer = hix_sim::default_handler) {
    return [this, answer](const hix_sim::request& req) {
      add(req);
      return answer(req);
    };
  }
  std::vector<hix_sim::request> requests() { return items(); }
};

// Counts error-callback calls and keeps their values.
class error_log : public vum_test::recorder<int> {
 public:
  std::function<void(vum_error_type)> callback() {
    return [this](vum_error_type e) { add(static_cast<int>(e)); };
  }
  std::vector<int> values() { return items(); }
};

class TransportTest : public vum_test::connection_fixture {
 protected:
  // The single open client of the service.
  static uint64_t only_client() {
    std::vector<uint64_t> ids = hix_sim::clients();
    EXPECT_EQ(ids.size(), 1u);
    return ids.empty() ? 0 : ids.back();
  }

  // Waits until the service has exactly one open client other than `old`.
  static uint64_t wait_new_client(uint64_t old) {
    uint64_t id = 0;
    bool ok = hix_sim::wait_for_clients(
        [&](const std::vector<uint64_t>& ids) {
          if (ids.size() == 1 && ids[0] != old) {
            id = ids[0];
            return true;
          }
          return false;
        },
        kWait);
    EXPECT_TRUE(ok);
    return id;
  }
};

}  // namespace transport_test
