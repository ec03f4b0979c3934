// The controls of hix_sim.h, on the simulated service and the stand-in.
#include "hix_sim.h"

#include "hix/hix_client.h"
#include "messages.h"
#include "service.h"
#include "sns_client_api_v01.h"

namespace hix_sim {
namespace {

int push_payload(uint64_t client_id, uint16_t msg_id, const std::string& payload) {
  const hix_idl_service_object* svc = the_service().client_service(client_id);
  if (svc == nullptr) {
    return HIX_INTERNAL_ERR;
  }
  std::string wire;
  if (encode_report(svc, msg_id, client_id, payload, &wire) != HIX_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  return hix_host::deliver(client_id, msg_id, std::move(wire));
}

}  // namespace

// Leaves `result_value` empty, so the reply carries TLV 0x10 but not 0x11; the zero result and
// error come from the initialisers of response.
response default_handler(const request& req) {
  response r;
  r.client_id = req.client_id;
  return r;
}

void attach() { the_service().attach(); }

void reset() {
  attach();
  hix_host::reset();
}

void on_reset(std::function<void()> hook) { the_service().add_reset_hook(std::move(hook)); }

void set_service_available(bool up, std::chrono::milliseconds delay) {
  the_service().set_available(up, delay);
}

void set_instance_count(unsigned int n) { the_service().set_instance_count(n); }

void set_call_result(call c, int code) { hix_host::set_call_result(c, code); }

void set_request_handler(request_handler h) { the_service().set_handler(std::move(h)); }

std::vector<uint64_t> clients() { return the_service().clients(); }

int client_instance(uint64_t client_id) { return the_service().client_instance(client_id); }

bool wait_for_clients(const std::function<bool(const std::vector<uint64_t>&)>& pred,
                      std::chrono::milliseconds timeout) {
  return the_service().wait_for_clients(pred, timeout);
}

int push_report(uint64_t client_id, const std::string& payload) {
  return push_payload(client_id, SNS_CLIENT_MSG_ID_REPORT_IND_V01, payload);
}

int push_jumbo_report(uint64_t client_id, const std::string& payload) {
  return push_payload(client_id, SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01, payload);
}

// Skips both the lookup and the encoding: `body` is taken as wire bytes already, so it need not
// match the record of `msg_id`.
int push_raw(uint64_t client_id, unsigned int msg_id, const std::string& body) {
  return hix_host::deliver(client_id, msg_id, body);
}

bool break_connection(uint64_t client_id, int error, unsigned int reports) {
  return hix_host::deliver_error(client_id, error, reports);
}

bool flush(uint64_t client_id, std::chrono::milliseconds timeout) {
  return hix_host::flush(client_id, timeout);
}

// The numbers come from two owners and are read one after another, not as one snapshot. A call
// made meanwhile on another thread can show in one counter and not in another, so compare exact
// values only once the clients are quiet.
stats get_stats() {
  const hix_host::counters c = hix_host::get_counters();
  stats s;
  s.requests = the_service().requests();
  s.released_handle_uses = c.released_handle_uses;
  s.notifiers_open = c.notifiers_open;
  s.clients_opened = the_service().clients_opened();
  return s;
}

}  // namespace hix_sim
