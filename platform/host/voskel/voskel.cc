#include <voskel/voskel.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "voskel_sim.h"

namespace {

constexpr int kDefaultLevel = 4;
constexpr const char* kDefaultTag = "vum";

int default_level() {
  const char* env = std::getenv("VUM_LOG_LEVEL");
  if (env == nullptr || *env == '\0') {
    return kDefaultLevel;
  }
  char* end = nullptr;
  long v = std::strtol(env, &end, 10);
  return (*end == '\0') ? static_cast<int>(v) : kDefaultLevel;
}

bool default_stderr() {
  const char* env = std::getenv("VUM_LOG_STDERR");
  return env != nullptr && std::strcmp(env, "1") == 0;
}

struct state {
  std::atomic<int> level{default_level()};
  std::atomic<bool> to_stderr{default_stderr()};
  // Tags handed out stay valid for the life of the process (a deque does not
  // move its elements), so a caller may keep the pointer while another thread
  // sets a new tag.
  std::mutex tag_mutex;  // guards tags
  std::deque<std::string> tags;
  std::atomic<const char*> tag{kDefaultTag};
};

state& st() {
  static state* s = new state();
  return *s;
}

}  // namespace

namespace voskel {

int get_level() { return st().level.load(std::memory_order_relaxed); }

const char* get_tag() { return st().tag.load(std::memory_order_acquire); }

bool get_stderr_logging() { return st().to_stderr.load(std::memory_order_relaxed); }

}  // namespace voskel

namespace voskel_sim {

void set_level(int level) { st().level.store(level, std::memory_order_relaxed); }

void set_tag(const char* tag) {
  state& s = st();
  if (tag == nullptr) {
    s.tag.store(kDefaultTag, std::memory_order_release);
    return;
  }
  std::lock_guard<std::mutex> lock(s.tag_mutex);
  auto it = std::find(s.tags.begin(), s.tags.end(), tag);
  if (it == s.tags.end()) {
    it = s.tags.insert(s.tags.end(), tag);
  }
  s.tag.store(it->c_str(), std::memory_order_release);
}

void set_stderr_logging(bool on) { st().to_stderr.store(on, std::memory_order_relaxed); }

void reset() {
  set_level(default_level());
  set_tag(nullptr);
  set_stderr_logging(default_stderr());
}

}  // namespace voskel_sim
