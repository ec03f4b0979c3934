/*
 * Makes the callback-driven lookup a blocking call: the callback files each answer under its data
 * type and find sleeps until the type it asked for is there.
 */
#include "sensor_lookup.h"

sensor_lookup::sensor_lookup()
    : lookup_([this](const std::string& datatype, const std::vector<sensor_uid>& suids) {
        std::lock_guard<std::mutex> lock(mutex_);
        // An empty list is an answer too.
        answers_[datatype] = suids;
        cond_.notify_all();
      }) {}

bool sensor_lookup::find(const std::string& type, bool default_only,
                         std::chrono::milliseconds timeout, std::vector<sensor_uid>* found) {
  lookup_.request_suid(type, default_only);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!cond_.wait_for(lock, timeout, [&] { return answers_.count(type) != 0; })) return false;
  *found = answers_[type];
  return true;
}
