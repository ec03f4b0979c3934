// The HIX client library stand-in itself, through its C calls.

#include <hix/hix_client.h>

#include <atomic>

#include "sns_client_api_v01.h"
#include "transport_fixture.h"

namespace transport_test {
namespace {

using HixSimTest = TransportTest;

// Reaches the callback through the library's void pointer, because the callback is a plain
// function and can capture nothing. The count is atomic since the library's thread raises it while
// the test thread reads it.
struct client_ctx {
  hix_client_struct* handle = nullptr;
  std::atomic<int> calls{0};
  gate released;
};

// A client released from its own indication callback: the release returns
// at once, and nothing is delivered afterwards.
TEST_F(HixSimTest, ReleaseFromOwnCallbackDoesNotDeadlock) {
  hix_idl_service_object* svc = SNS_CLIENT_SVC_get_service_object_internal_v01(1, 2, 6);
  hix_service_info entries[1] = {};
  unsigned int n = 1, total = 0;
  ASSERT_EQ(hix_client_get_service_list(svc, entries, &n, &total), HIX_NO_ERR);
  ASSERT_EQ(n, 1u);
  client_ctx ctx;
  hix_os_params params{};
  auto ind = [](hix_client_struct* h, unsigned int, void*, unsigned int, void* data) {
    auto* c = static_cast<client_ctx*>(data);
    ++c->calls;
    EXPECT_EQ(hix_client_release(h), HIX_NO_ERR);
    c->released.open();
  };
  ASSERT_EQ(hix_client_init(&entries[0], svc, ind, &ctx, &params, &ctx.handle), HIX_NO_ERR);
  const uint64_t id = only_client();
  ASSERT_EQ(hix_sim::push_report(id, "a"), HIX_NO_ERR);
  // The callback opens the gate only after its release call has returned, so once the gate is open
  // the client is already gone and the push of "b" has to fail.
  ctx.released.pass();
  EXPECT_NE(hix_sim::push_report(id, "b"), HIX_NO_ERR);
  EXPECT_EQ(ctx.calls, 1);
  // A second release is a use of a released handle.
  EXPECT_EQ(hix_client_release(ctx.handle), HIX_INTERNAL_ERR);
  // Only the second release counts as a misuse; the one made inside the callback, on a handle
  // still live, does not.
  EXPECT_EQ(hix_sim::get_stats().released_handle_uses, 1u);
}

TEST_F(HixSimTest, SendTimesOutWithoutAnswer) {
  // The handler takes the request but sets reply to false, so the synchronous send below gets no
  // answer and can end only when its own bound, the last argument, runs out.
  hix_sim::set_request_handler([](const hix_sim::request&) {
    hix_sim::response r;
    r.reply = false;
    return r;
  });
  hix_idl_service_object* svc = SNS_CLIENT_SVC_get_service_object_internal_v01(1, 2, 6);
  hix_service_info entries[1] = {};
  unsigned int n = 1, total = 0;
  ASSERT_EQ(hix_client_get_service_list(svc, entries, &n, &total), HIX_NO_ERR);
  hix_client_struct* h = nullptr;
  hix_os_params params{};
  auto ind = [](hix_client_struct*, unsigned int, void*, unsigned int, void*) {};
  ASSERT_EQ(hix_client_init(&entries[0], svc, ind, nullptr, &params, &h), HIX_NO_ERR);
  SNS_CLIENT_REQ_V01 req{};
  SNS_CLIENT_RESP_V01 resp{};
  EXPECT_EQ(hix_client_send_msg_sync(h, 0x20, &req, sizeof req, &resp, sizeof resp, 50),
            HIX_TIMEOUT_ERR);
  // A send that timed out leaves the handle usable, so it is still released normally.
  EXPECT_EQ(hix_client_release(h), HIX_NO_ERR);
}

}  // namespace
}  // namespace transport_test
