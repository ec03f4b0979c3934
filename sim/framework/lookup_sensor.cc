/*
 * Answers requests for which sensors provide a data type, and keeps clients that asked for updates
 * informed as the list grows. Requests enter through lookup_sensor_request, while tests change the
 * table and read the request log through the other functions. Both sides share one mutex-guarded
 * state. Replies are built under that lock and pushed after it is released.
 */
#include "lookup_sensor.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "batch.h"
#include "framework_sim.h"
#include "sensor_attributes.h"
#include "sensors.h"
#include "sns_client.pb.h"
#include "sns_suid.pb.h"

namespace framework_sim {
namespace {

constexpr suid kLookupSuid{kLookupSuidHalf, kLookupSuidHalf};

struct lookup_state {
  std::mutex mutex;  // guards everything below
  std::map<std::string, std::vector<suid>> sensors;
  // A set, so a client that registers twice for a data type still gets one batch per added sensor.
  std::map<std::string, std::set<uint64_t>> registered;  // data type -> clients
  std::vector<lookup> lookups;
  bool answering = true;
};

// Never destroyed: the service's thread may still answer during exit.
lookup_state& lookup_sensor() {
  static lookup_state* s = new lookup_state;
  return *s;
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
  return single_event_batch(kLookupSuid, SNS_SUID_MSGID_SNS_SUID_EVENT, event.SerializeAsString());
}

attribute_spec lookup_attributes() {
  attribute_spec spec;
  spec.name = "sim_suid_lookup";
  spec.type = "suid";
  spec.api = "sns_suid.proto";
  spec.stream_type = SNS_STD_SENSOR_STREAM_TYPE_SINGLE_OUTPUT;
  spec.physical = false;
  return spec;
}

// Answers a lookup request, and registers the client for updates when it
// asks for them.
void lookup_request(uint64_t client_id, const sns_client_request_msg& req) {
  sns_suid_req suid_req;
  if (!parses(req.request().payload(), &suid_req)) {
    push_error(client_id, kLookupSuid, SNS_STD_ERROR_INVALID_VALUE);
    return;
  }

  lookup_state& s = lookup_sensor();
  std::string batch;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Logging and registration come before the answering check, so an unanswered request still
    // shows up in lookups() and its client still gets batches from add_sensor.
    s.lookups.push_back(
        {client_id, suid_req.data_type(), suid_req.register_updates(), suid_req.default_only()});
    if (suid_req.register_updates()) {
      s.registered[suid_req.data_type()].insert(client_id);
    }
    if (!s.answering) {
      return;
    }
    // A copy, so the resize below leaves the table itself whole. An unlisted data type yields an
    // empty list, and the client gets an event with no suids rather than an error.
    std::vector<suid> found = s.sensors[suid_req.data_type()];
    // With three sensors listed, a default_only request gets just the first, so list order decides
    // which is the default.
    if (suid_req.default_only() && found.size() > 1) {
      found.resize(1);
    }
    batch = lookup_event(suid_req.data_type(), found);
  }
  push_batch(client_id, batch);
}

}  // namespace

void reset_lookup_sensor() {
  lookup_state& s = lookup_sensor();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Cleared first because the loop appends; otherwise a second reset would list each sensor twice.
  s.sensors.clear();
  for (const sensor_description& sensor : sensors()) {
    s.sensors[sensor.data_type].push_back(sensor.id);
  }
  s.registered.clear();
  s.lookups.clear();
  s.answering = true;
}

void lookup_sensor_request(uint64_t client_id, const sns_client_request_msg& req) {
  switch (req.msg_id()) {
    case SNS_SUID_MSGID_SNS_SUID_REQ:
      lookup_request(client_id, req);
      return;
    case SNS_STD_MSGID_SNS_STD_ATTR_REQ:
      answer_attributes(client_id, kLookupSuid, lookup_attributes(), req);
      return;
    case SNS_CLIENT_MSGID_SNS_CLIENT_DISABLE_REQ: {
      // Ends the client's update registrations; not answered.
      lookup_state& s = lookup_sensor();
      std::lock_guard<std::mutex> lock(s.mutex);
      // Goes through every data type, since the request names none; erasing a client that is not
      // in a set does nothing.
      for (auto& registered : s.registered) registered.second.erase(client_id);
      return;
    }
    default:
      push_error(client_id, kLookupSuid, SNS_STD_ERROR_NOT_SUPPORTED);
      return;
  }
}

void set_sensors(const std::string& data_type, const std::vector<suid>& suids) {
  lookup_state& s = lookup_sensor();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Registered clients are not told of the replacement; only add_sensor pushes updates.
  s.sensors[data_type] = suids;
}

void add_sensor(const std::string& data_type, suid id) {
  lookup_state& s = lookup_sensor();
  std::string batch;
  std::set<uint64_t> clients;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sensors[data_type].push_back(id);
    clients = s.registered[data_type];
    // Carries the full list, even to clients whose request was default_only, because registrations
    // keep only the client id.
    batch = lookup_event(data_type, s.sensors[data_type]);
  }
  for (uint64_t client_id : clients) {
    push_batch(client_id, batch);
  }
}

void set_answering(bool answering) {
  lookup_state& s = lookup_sensor();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.answering = answering;
}

std::vector<lookup> lookups() {
  lookup_state& s = lookup_sensor();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lookups;
}

}  // namespace framework_sim
