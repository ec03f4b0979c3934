// A simulated sensor framework behind the HIX stand-in's sensor client
// service, for tests and examples: a lookup sensor at
// 0xABABABABABABABAB/0xABABABABABABABAB that answers each lookup request
// (message 512) with one lookup event (768) listing the sensors configured
// for the data type, and sends the list again to every client that asked for
// updates when a sensor of that data type is added.
#ifndef FRAMEWORK_SIM_H
#define FRAMEWORK_SIM_H

#include <cstdint>
#include <string>
#include <vector>

namespace framework_sim {

struct suid {
  uint64_t low = 0;
  uint64_t high = 0;
};

// A lookup request as the lookup sensor received it.
struct lookup {
  uint64_t client_id = 0;
  std::string data_type;
  bool register_updates = false;
  bool default_only = true;
};

// Makes the framework the service's request handler and forgets every
// sensor, registration and lookup. Requests to other sensors are answered
// with success and otherwise ignored.
void install();

// The sensors listed for a data type, in order; replaces the previous list.
void set_sensors(const std::string& data_type, const std::vector<suid>& suids);

// Appends a sensor and sends the new list to every client registered for
// updates of that data type.
void add_sensor(const std::string& data_type, suid id);

// When false, lookup requests are answered at the HIX level but no lookup
// event is sent (a framework that never answers).
void set_answering(bool answering);

// Lookup requests received so far, oldest first.
std::vector<lookup> lookups();

// The lookup sensor's identifier.
constexpr uint64_t kLookupSuidHalf = 0xABABABABABABABABull;

}  // namespace framework_sim

#endif  // FRAMEWORK_SIM_H
