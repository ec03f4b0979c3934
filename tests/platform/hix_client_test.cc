// The HIX client library stand-in itself, through its C calls, with the
// simulated service attached to it (or none).

#include <hix/hix_client.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "fixture.h"
#include "gate.h"
#include "hix_host.h"
#include "hix_sim.h"
#include "sns_client_api_v01.h"
#include "wait.h"

namespace {

using vum_test::gate;

class HixClientTest : public vum_test::fixture {
 protected:
  void SetUp() override {
    hix_sim::attach();
    vum_test::fixture::SetUp();
  }

  static hix_idl_service_object* service() {
    return SNS_CLIENT_SVC_get_service_object_internal_v01(1, 2, 6);
  }

  // A client on the first listed instance; null when none is listed.
  static hix_client_struct* open_client(hix_client_ind_cb ind, void* data) {
    hix_service_info entries[1] = {};
    unsigned int n = 1, total = 0;
    EXPECT_EQ(hix_client_get_service_list(service(), entries, &n, &total), HIX_NO_ERR);
    if (n == 0) return nullptr;
    hix_client_struct* h = nullptr;
    hix_os_params params{};
    EXPECT_EQ(hix_client_init(&entries[0], service(), ind, data, &params, &h), HIX_NO_ERR);
    return h;
  }
};

// The notifications a notifier received, in order.
struct notifications {
  std::mutex m;
  std::vector<hix_client_notify_event_type> events;

  static void cb(hix_client_struct*, hix_idl_service_object*, hix_client_notify_event_type ev,
                 void* data) {
    auto* n = static_cast<notifications*>(data);
    std::lock_guard<std::mutex> lock(n->m);
    n->events.push_back(ev);
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(m);
    return events.size();
  }
};

void ignore_indication(hix_client_struct*, unsigned int, void*, unsigned int, void*) {}

// Without a service attached the library's service never comes up; the
// service that attaches announces itself to the notifiers.
TEST_F(HixClientTest, ServiceIsThereOnlyWhileAttached) {
  hix_client_struct* notifier = nullptr;
  notifications seen;
  ASSERT_EQ(hix_client_notifier_init(service(), nullptr, &notifier), HIX_NO_ERR);
  ASSERT_EQ(hix_client_register_notify_cb(notifier, notifications::cb, &seen), HIX_NO_ERR);
  ASSERT_TRUE(vum_test::wait_until([&] { return seen.size() == 1; }));

  hix_host::attach(nullptr);
  ASSERT_TRUE(vum_test::wait_until([&] { return seen.size() == 2; }));
  hix_service_info entry{};
  unsigned int n = 1, total = 0;
  ASSERT_EQ(hix_client_get_service_list(service(), &entry, &n, &total), HIX_NO_ERR);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(total, 0u);
  hix_os_params params{};
  hix_client_struct* client = nullptr;
  EXPECT_EQ(hix_client_init(&entry, service(), ignore_indication, nullptr, &params, &client),
            HIX_SERVICE_ERR);
  EXPECT_EQ(client, nullptr);

  hix_sim::attach();
  ASSERT_TRUE(vum_test::wait_until([&] { return seen.size() == 3; }));
  EXPECT_EQ(hix_client_release(notifier), HIX_NO_ERR);
  std::lock_guard<std::mutex> lock(seen.m);
  EXPECT_EQ(seen.events, (std::vector<hix_client_notify_event_type>{HIX_CLIENT_SERVICE_COUNT_INC,
                                                                    HIX_CLIENT_SERVICE_COUNT_DEC,
                                                                    HIX_CLIENT_SERVICE_COUNT_INC}));
}

struct client_ctx {
  hix_client_struct* handle = nullptr;
  std::atomic<int> calls{0};
  gate released;
};

// A client released from its own indication callback: the release returns
// at once, and nothing is delivered afterwards.
TEST_F(HixClientTest, ReleaseFromOwnCallbackDoesNotDeadlock) {
  client_ctx ctx;
  auto ind = [](hix_client_struct* h, unsigned int, void*, unsigned int, void* data) {
    auto* c = static_cast<client_ctx*>(data);
    ++c->calls;
    EXPECT_EQ(hix_client_release(h), HIX_NO_ERR);
    c->released.open();
  };
  ctx.handle = open_client(ind, &ctx);
  ASSERT_NE(ctx.handle, nullptr);
  const std::vector<uint64_t> ids = hix_sim::clients();
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_EQ(hix_sim::push_report(ids[0], "a"), HIX_NO_ERR);
  ASSERT_TRUE(ctx.released.arrive_and_wait());
  EXPECT_NE(hix_sim::push_report(ids[0], "b"), HIX_NO_ERR);
  EXPECT_EQ(ctx.calls, 1);
  // A second release is a use of a released handle.
  EXPECT_EQ(hix_client_release(ctx.handle), HIX_INTERNAL_ERR);
  EXPECT_EQ(hix_sim::get_stats().released_handle_uses, 1u);
}

TEST_F(HixClientTest, SendTimesOutWithoutAnswer) {
  hix_sim::set_request_handler([](const hix_sim::request&) {
    hix_sim::response r;
    r.reply = false;
    return r;
  });
  hix_client_struct* h = open_client(ignore_indication, nullptr);
  ASSERT_NE(h, nullptr);
  SNS_CLIENT_REQ_V01 req{};
  SNS_CLIENT_RESP_V01 resp{};
  EXPECT_EQ(hix_client_send_msg_sync(h, 0x20, &req, sizeof req, &resp, sizeof resp, 50),
            HIX_TIMEOUT_ERR);
  EXPECT_EQ(hix_client_release(h), HIX_NO_ERR);
}

}  // namespace
