// Test controls of the Android tracing stand-in: every section begin, end
// and counter that reaches it is recorded until cleared. Tags start as
// ATRACE_TAG_ALWAYS only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trace_sim {

enum class kind { begin, end, counter };

struct event {
  kind type;
  std::string name;  // empty for an end
  int64_t value;     // counters only
  long tid;          // the kernel thread id of the caller
};

std::vector<event> events();
void clear();
// Replaces the enabled tags (marks the library set up).
void set_enabled_tags(uint64_t tags);

}  // namespace trace_sim
