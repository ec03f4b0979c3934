/*
 * Records trace events in memory for tests. The three body functions funnel into record(), which
 * drops the event unless clear() has started a capture. Tag filtering happens earlier, in the
 * inline functions of the tracing header, which run atrace_setup() on first use.
 */
#include <cutils/trace.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "trace_sim.h"

std::atomic<bool> atrace_is_ready{false};
std::atomic<uint64_t> atrace_enabled_tags{0};

namespace {

struct state {
  std::mutex mutex;        // guards capturing and recorded
  bool capturing = false;  // events are recorded only while a test captures them
  std::vector<trace_sim::event> recorded;
};

state& st() {
  static state* s = new state();
  return *s;
}

void record(trace_sim::kind type, const char* name, int64_t value) {
  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.capturing) {
    return;
  }
  long tid = static_cast<long>(syscall(SYS_gettid));
  s.recorded.push_back(trace_sim::event{type, name ? name : "", value, tid});
}

std::once_flag setup_once;

}  // namespace

void atrace_setup() {
  // The tags are stored before the flag's release store, so a thread that sees the flag set with
  // an acquire load also sees the tags.
  std::call_once(setup_once, [] {
    atrace_enabled_tags.store(ATRACE_TAG_ALWAYS, std::memory_order_relaxed);
    atrace_is_ready.store(true, std::memory_order_release);
  });
}

void atrace_begin_body(const char* name) { record(trace_sim::kind::begin, name, 0); }

void atrace_end_body() { record(trace_sim::kind::end, nullptr, 0); }

void atrace_int64_body(const char* name, int64_t value) {
  record(trace_sim::kind::counter, name, value);
}

namespace trace_sim {

std::vector<event> events() {
  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.recorded;
}

void clear() {
  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.recorded.clear();
  s.capturing = true;
}

void stop_capture() {
  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.capturing = false;
  s.recorded = std::vector<trace_sim::event>();
}

void set_enabled_tags(uint64_t tags) {
  // Set-up has to run first: otherwise a later first trace call would run it and overwrite these
  // tags with the default.
  atrace_setup();
  atrace_enabled_tags.store(tags, std::memory_order_relaxed);
}

}  // namespace trace_sim
