/*
 * Formats each log line and, under one mutex, echoes it to standard error and keeps it for a test,
 * depending on two independent switches. A test calls clear() to start capturing, runs its code,
 * then searches the kept lines or blocks in wait_for(), which is woken by each newly kept line.
 * Searches look at the text only, not at the tag or priority.
 */
#include <android/log.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "log_sim.h"

namespace {

struct state {
  std::mutex mutex;  // guards capturing, kept and echo
  std::condition_variable added;
  bool capturing = false;  // lines are kept only while a test captures them
  std::vector<log_sim::line> kept;
  bool echo = false;
};

state& st() {
  static state* s = new state();
  return *s;
}

bool contains(const log_sim::line& l, const std::string& needle) {
  return l.text.find(needle) != std::string::npos;
}

}  // namespace

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures and uses up the copy, leaving args fresh for the second.
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text;
  if (n > 0) {
    // Leaves room for the terminator, which is cut off again below: for "abc" n is 3, and the size
    // goes to 4 and back to 3.
    text.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<size_t>(n));
  }
  va_end(args);

  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.echo) {
    std::fprintf(stderr, "%d %s: %s\n", prio, tag ? tag : "", text.c_str());
  }
  if (s.capturing) {
    s.kept.push_back(log_sim::line{prio, tag ? tag : "", std::move(text)});
    s.added.notify_all();
  }
  return n < 0 ? -1 : n;
}

namespace log_sim {

std::vector<line> lines() {
  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.kept;
}

std::vector<line> find(const std::string& needle) {
  std::vector<line> out;
  // lines() returns a copy, so matches can be moved out without disturbing the kept lines.
  for (line& l : lines()) {
    if (contains(l, needle)) {
      out.push_back(std::move(l));
    }
  }
  return out;
}

size_t count(const std::string& needle) { return find(needle).size(); }

bool wait_for(const std::string& needle, std::chrono::milliseconds timeout) {
  state& s = st();
  std::unique_lock<std::mutex> lock(s.mutex);
  // The condition is tested before sleeping, so a line kept earlier succeeds at once.
  return s.added.wait_for(lock, timeout, [&] {
    return std::any_of(s.kept.begin(), s.kept.end(),
                       [&](const line& l) { return contains(l, needle); });
  });
}

void clear() {
  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.kept.clear();
  s.capturing = true;
}

void stop_capture() {
  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.capturing = false;
  s.kept = std::vector<log_sim::line>();
}

void set_echo(bool on) {
  state& s = st();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.echo = on;
}

}  // namespace log_sim
