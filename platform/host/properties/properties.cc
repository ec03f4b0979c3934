/*
 * Serves property reads from an in-memory map that tests fill. property_get() looks the key up
 * under the mutex, falls back to the default and copies the result into the caller's buffer, while
 * the properties_sim functions change the map under the same mutex.
 */
#include <cutils/properties.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "properties_sim.h"

namespace {

struct state {
  std::mutex mutex;  // guards values
  std::map<std::string, std::string> values;
};

state& st() {
  static state* s = new state();
  return *s;
}

}  // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value) {
  std::string found;
  bool set = false;
  if (key != nullptr) {
    state& s = st();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.values.find(key);
    // An empty value reads as unset, as on the platform.
    if (it != s.values.end() && !it->second.empty()) {
      found = it->second;
      set = true;
    }
  }
  if (!set) {
    found = default_value != nullptr ? default_value : "";
  }
  // Keeps one byte for the terminator: with the limit of 92, a value of 100 characters is cut to
  // 91, and 91 is returned.
  size_t n = std::min(found.size(), static_cast<size_t>(PROPERTY_VALUE_MAX - 1));
  std::memcpy(value, found.data(), n);
  value[n] = '\0';
  return static_cast<int>(n);
}

namespace properties_sim {

void set(const std::string& key, const std::string& value) {
  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.values[key] = value;
}

void clear(const std::string& key) {
  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.values.erase(key);
}

void clear_all() {
  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.values.clear();
}

}  // namespace properties_sim
