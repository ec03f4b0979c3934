// Test controls of the Android tracing stand-in: while a test captures, every
// section begin, end and counter that reaches it is recorded. Nothing is
// recorded before the first clear(), so a program that never captures keeps
// nothing. Tags start as ATRACE_TAG_ALWAYS only.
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

// The events recorded so far, oldest first.
std::vector<event> events();
// Forgets every recorded event and captures from here on: a test's set-up
// starts its capture with it.
void clear();
// Forgets every recorded event and records none until the next clear().
void stop_capture();
// Replaces the enabled tags (marks the library set up).
void set_enabled_tags(uint64_t tags);

}  // namespace trace_sim
