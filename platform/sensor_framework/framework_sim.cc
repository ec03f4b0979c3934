/*
 * Plays the lookup sensor on top of the simulated HIX service. install() clears the state and
 * registers handle_request(), which records each lookup, remembers clients that want updates and
 * pushes back an event with the configured sensors. add_sensor() later pushes the longer list to
 * those clients. Both build the encoded event under the mutex and push it after unlocking, so no
 * call into hix_sim is made with the mutex held.
 */
#include "framework_sim.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "hix_sim.h"
#include "sns_client.pb.h"
#include "sns_suid.pb.h"
#include "utils/SystemClock.h"

namespace framework_sim {
namespace {

struct state {
  std::mutex mutex;  // guards everything below
  std::map<std::string, std::vector<suid>> sensors;
  std::map<std::string, std::set<uint64_t>> registered;  // data type -> clients
  std::vector<lookup> lookups;
  bool answering = true;
};

state& framework() {
  static state s;
  return s;
}

// One sns_client_event_msg from the lookup sensor holding one lookup event.
std::string lookup_event(const std::string& data_type, const std::vector<suid>& suids) {
  sns_suid_event event;
  event.set_data_type(data_type);
  for (const suid& id : suids) {
    sns_std_suid* pb_suid = event.add_suid();
    pb_suid->set_suid_low(id.low);
    pb_suid->set_suid_high(id.high);
  }

  sns_client_event_msg batch;
  batch.mutable_suid()->set_suid_low(kLookupSuidHalf);
  batch.mutable_suid()->set_suid_high(kLookupSuidHalf);
  sns_client_event_msg_sns_client_event* pb_event = batch.add_events();
  pb_event->set_msg_id(SNS_SUID_MSGID_SNS_SUID_EVENT);
  pb_event->set_timestamp(static_cast<uint64_t>(android::elapsedRealtimeNano()));
  // The lookup event is encoded on its own and travels as the payload bytes of the outer message.
  event.SerializeToString(pb_event->mutable_payload());
  return batch.SerializeAsString();
}

// Chooses the report kind by encoded size: 1000 bytes still go as a normal report, 1001 as a jumbo
// one.
void push(uint64_t client_id, const std::string& batch) {
  if (batch.size() <= 1000) {
    hix_sim::push_report(client_id, batch);
  } else {
    hix_sim::push_jumbo_report(client_id, batch);
  }
}

hix_sim::response handle_request(const hix_sim::request& req) {
  // The default response is what other sensors' requests get, and also a lookup that succeeds;
  // only a malformed lookup changes its result.
  hix_sim::response resp = hix_sim::default_handler(req);

  sns_client_request_msg pb_req;
  if (!pb_req.ParseFromString(req.payload) || pb_req.suid().suid_low() != kLookupSuidHalf ||
      pb_req.suid().suid_high() != kLookupSuidHalf ||
      pb_req.msg_id() != SNS_SUID_MSGID_SNS_SUID_REQ) {
    return resp;
  }
  sns_suid_req suid_req;
  if (!suid_req.ParseFromString(pb_req.request().payload())) {
    resp.result = 1;  // a malformed lookup is a failed request
    return resp;
  }

  state& s = framework();
  std::string batch;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lookups.push_back({req.client_id, suid_req.data_type(), suid_req.register_updates(),
                         suid_req.default_only()});
    if (suid_req.register_updates()) {
      // Done before the answering check, so a client whose lookup goes unanswered is still
      // registered for updates. The set holds an id once, so asking twice does not double the
      // later pushes.
      s.registered[suid_req.data_type()].insert(req.client_id);
    }
    if (!s.answering) {
      return resp;
    }
    // An unknown data type yields an empty list, and the client still gets an event, with no
    // sensors in it.
    std::vector<suid> found = s.sensors[suid_req.data_type()];
    if (suid_req.default_only() && found.size() > 1) {
      // The first configured sensor counts as the default: of three listed, only the first is
      // sent.
      found.resize(1);
    }
    batch = lookup_event(suid_req.data_type(), found);
  }
  push(req.client_id, batch);
  return resp;
}

}  // namespace

void install() {
  state& s = framework();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sensors.clear();
    s.registered.clear();
    s.lookups.clear();
    s.answering = true;
  }
  hix_sim::set_request_handler(handle_request);
}

void set_sensors(const std::string& data_type, const std::vector<suid>& suids) {
  state& s = framework();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sensors[data_type] = suids;
}

void add_sensor(const std::string& data_type, suid id) {
  state& s = framework();
  std::string batch;
  std::set<uint64_t> clients;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sensors[data_type].push_back(id);
    // Copied so that the loop below can run without the mutex.
    clients = s.registered[data_type];
    batch = lookup_event(data_type, s.sensors[data_type]);
  }
  for (uint64_t client_id : clients) {
    push(client_id, batch);
  }
}

void set_answering(bool answering) {
  state& s = framework();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.answering = answering;
}

std::vector<lookup> lookups() {
  state& s = framework();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lookups;
}

}  // namespace framework_sim
