// Android tracing: sections and counters written to the trace buffer when
// their tag is enabled.
#pragma once

#include <atomic>
#include <cstdint>

#define ATRACE_TAG_NEVER 0
#define ATRACE_TAG_ALWAYS (1 << 0)

// Set once atrace_setup() has read which tags are enabled.
extern std::atomic<bool> atrace_is_ready;
// Bit set of enabled tags; valid once atrace_is_ready is set.
extern std::atomic<uint64_t> atrace_enabled_tags;

// Reads the enabled tags and sets atrace_is_ready; safe to call repeatedly
// and from several threads.
void atrace_setup();
void atrace_begin_body(const char* name);
void atrace_end_body();
void atrace_int64_body(const char* name, int64_t value);

inline void atrace_init() {
  if (!atrace_is_ready.load(std::memory_order_acquire)) {
    atrace_setup();
  }
}

inline uint64_t atrace_get_enabled_tags() {
  atrace_init();
  return atrace_enabled_tags.load(std::memory_order_relaxed);
}

inline uint64_t atrace_is_tag_enabled(uint64_t tag) { return atrace_get_enabled_tags() & tag; }

// Begins a section named `name` on the calling thread.
inline void atrace_begin(uint64_t tag, const char* name) {
  if (atrace_is_tag_enabled(tag)) {
    atrace_begin_body(name);
  }
}

// Ends the calling thread's innermost section.
inline void atrace_end(uint64_t tag) {
  if (atrace_is_tag_enabled(tag)) {
    atrace_end_body();
  }
}

// Sets the counter `name` to `value`.
inline void atrace_int64(uint64_t tag, const char* name, int64_t value) {
  if (atrace_is_tag_enabled(tag)) {
    atrace_int64_body(name, value);
  }
}
