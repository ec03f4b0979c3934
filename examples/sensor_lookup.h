// Lookups of the sensors of data types, each answer awaited.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sensor_uid.h"
#include "suid_lookup.h"

// Lookups on one connection of the framework's lookup sensor. Its callback
// runs on the connection's thread and only keeps each answer, by data type;
// the caller's thread waits for it.
class sensor_lookup {
 public:
  // Blocks until connected; throws as suid_lookup does.
  sensor_lookup();

  // Asks for the sensors of `type` (with `default_only`, its default sensor
  // only: at most one identifier) and waits for the answer into `found`;
  // false after `timeout` without one. An answer already kept for `type`
  // counts.
  bool find(const std::string& type, bool default_only, std::chrono::milliseconds timeout,
            std::vector<sensor_uid>* found);

 private:
  std::mutex mutex_;  // guards answers_
  std::condition_variable cond_;
  std::map<std::string, std::vector<sensor_uid>> answers_;
  suid_lookup lookup_;  // last: its callback uses the members above
};
