/*
 * Replaces write(), __android_log_print() and sleep() for the whole program, and passes calls on
 * to the next definition found with dlsym. Successful writes to watched files update a single
 * model_state, which also holds the hooks for the log and sleep. Tests call watch() first, then
 * read the results through get(), held(), held_time() and first_violation(). One mutex guards that
 * state, and the atomic flags let unrelated calls skip it.
 */
#include "kernel_model.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr const char* kWorkLock = "sensor_vum_worker";

enum class file_kind { lock, unlock, ssr };

// write() gives only a descriptor, so a file is recognised by device and inode rather than by
// path. A file removed and created again needs a new watch() call.
struct watched_file {
  dev_t dev;
  ino_t ino;
  file_kind kind;
};

struct model_state {
  std::mutex mutex;  // guards everything below
  std::vector<watched_file> files;
  std::map<std::string, bool> held;  // by name
  // By name: since when it is held, and how long it was held before.
  std::map<std::string, std::chrono::steady_clock::time_point> held_since;
  std::map<std::string, std::chrono::steady_clock::duration> held_before;
  // A count rather than a flag, because several work_scope objects may be alive at once on
  // different threads.
  int work_running = 0;
  kernel_model::counts counts;
  std::string first_violation;

  std::string hook_text;
  std::function<void()> hook;
  std::function<void()> sleep_hook;
};

// Never destroyed: the library may write during static destruction.
model_state& state() {
  static model_state* s = new model_state;
  return *s;
}

// Set while files are watched, so that other writes skip the model.
std::atomic<bool> watching{false};
// Set while a log hook waits for its line, and while sleeps are hooked.
std::atomic<bool> hook_set{false};
std::atomic<bool> sleep_hooked{false};

// The caller must already hold s.mutex, which is not recursive. Every violation is counted, but
// only the first one's text is kept.
void violation(model_state& s, const std::string& what) {
  ++s.counts.violations;
  if (s.first_violation.empty()) s.first_violation = what;
}

void note_write(int fd, const void* buf, size_t n) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  model_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (const watched_file& f : s.files) {
    if (f.dev != st.st_dev || f.ino != st.st_ino) continue;
    // The buffer has no terminator, so the length bounds the name. The bytes are compared exactly:
    // a trailing newline would make a different name.
    const std::string name(static_cast<const char*>(buf), n);
    switch (f.kind) {
      case file_kind::lock:
        ++s.counts.lock_writes;
        // Only the first of repeated lock writes sets the start. Locked at 0 s, again at 3 s and
        // unlocked at 5 s, the name gains 5 s, not 2 s.
        if (!s.held[name]) s.held_since[name] = std::chrono::steady_clock::now();
        s.held[name] = true;
        break;
      case file_kind::unlock:
        ++s.counts.unlock_writes;
        if (name == kWorkLock && s.work_running > 0) {
          violation(s, "the wake lock was released while queued work ran");
        }
        // Without this check, a second unlock in a row would add the time since the old start once
        // more.
        if (s.held[name])
          s.held_before[name] += std::chrono::steady_clock::now() - s.held_since[name];
        s.held[name] = false;
        break;
      case file_kind::ssr:
        ++s.counts.ssr_writes;
        break;
    }
    return;
  }
}

}  // namespace

// The library's writes, seen by the model after they are made.
extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  using write_fn = ssize_t (*)(int, const void*, size_t);
  // RTLD_NEXT finds the definition after this one; calling write() by name here would recurse
  // without end.
  static const write_fn next = reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "write"));
  const ssize_t rc = next(fd, buf, n);
  // Failed and empty writes change nothing in the model, and after a short write only the accepted
  // bytes count as the name.
  if (rc > 0 && watching.load(std::memory_order_acquire)) {
    note_write(fd, buf, static_cast<size_t>(rc));
  }
  return rc;
}

// The log stand-in's print, with the test's hook in front.
extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  using print_fn = int (*)(int, const char*, const char*, ...);
  static const print_fn next = reinterpret_cast<print_fn>(dlsym(RTLD_NEXT, "__android_log_print"));
  char small[1024];
  std::string text;
  va_list args;
  va_start(args, fmt);
  va_list again;
  // The first vsnprintf uses up args, so formatting a second time needs its own copy.
  va_copy(again, args);
  const int len = std::vsnprintf(small, sizeof small, fmt, args);
  // The returned length leaves out the terminator: 1023 characters still fit in the buffer, 1024
  // do not and are formatted again into a larger string.
  if (len >= 0 && static_cast<size_t>(len) >= sizeof small) {
    text.resize(static_cast<size_t>(len) + 1);
    std::vsnprintf(&text[0], text.size(), fmt, again);
    text.resize(static_cast<size_t>(len));
  } else {
    text = len >= 0 ? small : "";
  }
  va_end(again);
  va_end(args);

  if (hook_set.load(std::memory_order_acquire)) {
    std::function<void()> hook;
    {
      model_state& s = state();
      std::lock_guard<std::mutex> lock(s.mutex);
      // The hook is checked again under the lock, since another thread may have taken it after the
      // flag was read.
      if (s.hook && text.find(s.hook_text) != std::string::npos) {
        hook = std::move(s.hook);
        // A moved-from std::function has an unspecified value, so it is emptied explicitly. This
        // happens before the hook runs, so a matching line logged by the hook itself does not
        // start it again.
        s.hook = nullptr;
        hook_set = false;
      }
    }
    // Runs with the mutex released, so the hook may call functions of this model or write to
    // watched files without deadlock.
    if (hook) hook();
  }
  // The text is already formatted; passed as the format itself, any percent sign in it would be
  // read as a conversion.
  return next(prio, tag, "%s", text.c_str());
}

// The library's pauses, or the test's hook in their place.
extern "C" unsigned int sleep(unsigned int seconds) {
  using sleep_fn = unsigned int (*)(unsigned int);
  static const sleep_fn next = reinterpret_cast<sleep_fn>(dlsym(RTLD_NEXT, "sleep"));
  if (sleep_hooked.load(std::memory_order_acquire)) {
    std::function<void()> hook;
    {
      model_state& s = state();
      std::lock_guard<std::mutex> lock(s.mutex);
      // Copied, not moved, because the hook stays in place for later sleeps. Threads that sleep at
      // the same time may run it concurrently.
      hook = s.sleep_hook;
    }
    if (hook) {
      hook();
      return 0;
    }
  }
  return next(seconds);
}

namespace kernel_model {

// Must not be called while a work_scope is alive: the count restarts at 0, and that scope's
// destructor would take it to -1. Hooks that are set stay set.
void watch(const std::string& root) {
  const std::pair<const char*, file_kind> kFiles[] = {
      {"/sys/power/wake_lock", file_kind::lock},
      {"/sys/power/wake_unlock", file_kind::unlock},
      {"/sys/kernel/boot_nupa/ssr", file_kind::ssr},
      {"/sys/kernel/boot_adsp/ssr", file_kind::ssr},
  };
  model_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.files.clear();
  for (const auto& [path, kind] : kFiles) {
    struct stat st {};
    if (stat((root + path).c_str(), &st) == 0) s.files.push_back({st.st_dev, st.st_ino, kind});
  }
  s.held.clear();
  s.held_since.clear();
  s.held_before.clear();
  s.work_running = 0;
  s.counts = counts{};
  s.first_violation.clear();
  watching = true;
}

void stop() {
  watching = false;
  model_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A write that passed the flag check just before it was cleared finds no file to match here, so
  // it leaves the results alone.
  s.files.clear();
}

counts get() {
  model_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.counts;
}

bool held(const std::string& name) {
  model_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.held.find(name);
  return it != s.held.end() && it->second;
}

std::chrono::milliseconds held_time(const std::string& name) {
  model_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A name never seen gets a zero entry here, so the result is 0 ms. The final cast drops
  // fractions: 1.9 ms becomes 1 ms.
  std::chrono::steady_clock::duration total = s.held_before[name];
  if (s.held[name]) total += std::chrono::steady_clock::now() - s.held_since[name];
  return std::chrono::duration_cast<std::chrono::milliseconds>(total);
}

std::string first_violation() {
  model_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.first_violation;
}

work_scope::work_scope() {
  model_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.counts.work_checked;
  ++s.work_running;
  // Checks the lock only on entry; a release later in the scope's life is caught in note_write.
  auto it = s.held.find(kWorkLock);
  if (it == s.held.end() || !it->second) {
    violation(s, "queued work ran without the wake lock");
  }
}

work_scope::~work_scope() {
  model_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  --s.work_running;
}

void on_log_line(const std::string& text, std::function<void()> hook) {
  model_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hook_text = text;
  s.hook = std::move(hook);
  // Set under the mutex so that flag and hook change together. There is one slot: a new hook
  // replaces one still waiting for its line.
  hook_set = static_cast<bool>(s.hook);
}

// Replacing the hook does not stop a sleep() already running its own copy, so whatever the hook
// captures must outlive that call.
void on_sleep(std::function<void()> hook) {
  model_state& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.sleep_hook = std::move(hook);
  sleep_hooked = static_cast<bool>(s.sleep_hook);
}

}  // namespace kernel_model
