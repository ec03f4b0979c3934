// Test controls of the simulated sensor client service (id 400) that sits
// behind the HIX client library stand-in's seven client calls.
//
// attach() (or reset()) attaches the service to the stand-in, up, with one
// instance and the default handler. Clients are addressed by the id the
// service gives each hix_client_init (1, 2, ...; also the client_id of its
// indications). Every push and every break is delivered on the client's own
// callback thread, in the order made.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hix_host.h"

namespace hix_sim {

// The client calls whose result a test can force.
using call = hix_host::call;

// A request as the service received it.
struct request {
  uint64_t client_id = 0;  // the sending client
  unsigned int msg_id = 0;
  std::string wire;  // the message body as sent
  // Decoded SNS_CLIENT_REQ_V01 (message 0x20 only).
  std::string payload;
  bool use_jumbo_report_valid = false;
  uint8_t use_jumbo_report = 0;
};

// The service's answer to one request.
struct response {
  bool reply = true;   // false: no answer, the send runs into its time-out
  int rc = 0;          // what the client's send returns once the reply is decoded
  int16_t result = 0;  // standard response; a non-zero result is a failed request
  int16_t error = 0;
  std::optional<uint64_t> client_id;     // TLV 0x10
  std::optional<uint32_t> result_value;  // TLV 0x11
};

// Runs on the service's thread, one request at a time; it may push
// indications (also later, from any thread) to request.client_id.
using request_handler = std::function<response(const request&)>;

// The default handler: replies with result 0 and the sender's client_id.
response default_handler(const request& req);

// Attaches the service to the HIX stand-in, if it is not attached yet.
void attach();

// Attached and back to the start state: every open handle released (the
// stand-in's reset), the reset hooks run, service up with one instance,
// default handler, no forced results, counters 0, client ids from 1 again.
// The stand-in's own reset (hix_host::reset) resets the attached service
// the same way.
void reset();

// Runs `hook` at every later reset, before the service goes back to its
// start: for what a request handler started (streams, watches).
void on_reset(std::function<void()> hook);

// Service presence. A change notifies every registered notifier (count up
// or down); while down the list is empty and opens and sends fail with
// HIX_SERVICE_ERR, but open clients are not broken. `delay` makes the change
// happen that much later (on a timer thread).
void set_service_available(bool up, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
void set_instance_count(unsigned int n);

// Forces `c` to return `code` from now on (0: behave normally again). A
// forced release still releases the handle.
void set_call_result(call c, int code);

void set_request_handler(request_handler h);

// Open clients (not released), oldest first.
std::vector<uint64_t> clients();
// The instance (index into the service list) a client was opened on; -1 for
// an unknown or released client.
int client_instance(uint64_t client_id);
// Waits until `pred(clients())` holds; false after `timeout`. `pred` runs
// under the service's lock and must not call back into it.
bool wait_for_clients(const std::function<bool(const std::vector<uint64_t>&)>& pred,
                      std::chrono::milliseconds timeout);

// Indications to a client: 0 when queued, HIX_INTERNAL_ERR for an unknown,
// released or broken client or a payload the record cannot hold.
int push_report(uint64_t client_id, const std::string& payload);        // 0x21
int push_jumbo_report(uint64_t client_id, const std::string& payload);  // 0x22
int push_raw(uint64_t client_id, unsigned int msg_id, const std::string& body);

// Reports `error` to the client's error callback. A non-zero error breaks
// the connection (as a restart of the sensor processor does): later sends
// and pushes on that client fail; the service itself stays as it is. An
// error of 0 is only reported. `reports` reports are made back to back, with
// no release of the client between them. Returns false for an unknown or
// released client.
bool break_connection(uint64_t client_id, int error, unsigned int reports = 1);

// Waits until everything pushed to the client so far has been delivered and
// its callback has returned; false after `timeout`.
bool flush(uint64_t client_id, std::chrono::milliseconds timeout);

// Counters since the last reset.
struct stats {
  uint64_t requests = 0;              // requests the service received
  uint64_t released_handle_uses = 0;  // calls made with a handle already released
  uint64_t notifiers_open = 0;        // notifiers not yet released
  uint64_t clients_opened = 0;        // successful hix_client_init calls
};
stats get_stats();

}  // namespace hix_sim
