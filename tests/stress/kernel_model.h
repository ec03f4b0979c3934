// A model of the kernel's control files, fed by the writes the library makes.
//
// The test program interposes write(): a write to the wake-lock files or to a
// restart file under the test's root reaches the model, in the order the
// library makes them, before it returns. The model keeps one lock per name,
// as the kernel does: a name written to the lock file is held until it is
// written to the unlock file, however often it was written to the lock file.
//
// Queued work: a task of an unsuspendable connection marks itself while it
// runs (work_scope). The model counts a violation when such a task runs while
// the lock is not held, and when the lock is released while one runs.
//
// The log and sleep() are interposed as well: a test can run a hook on the
// thread that logs a line containing a given text, before the line is
// logged, and one in place of the pauses the library sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace kernel_model {

// Watches the files of the device root `root` ("<root>/sys/power/wake_lock",
// ".../wake_unlock", "<root>/sys/kernel/boot_nupa/ssr" and ".../boot_adsp/ssr",
// those that exist now) and forgets what it saw before.
void watch(const std::string& root);
// Stops watching; what was seen stays readable.
void stop();

struct counts {
  uint64_t lock_writes = 0;    // names written to the lock file
  uint64_t unlock_writes = 0;  // names written to the unlock file
  uint64_t ssr_writes = 0;     // writes to a restart file
  uint64_t violations = 0;     // see above
  uint64_t work_checked = 0;   // work_scope entries
};
counts get();
// The wake lock `name` is held.
bool held(const std::string& name = "sensor_vum_worker");
// How long the wake lock `name` has been held in all since watch(), up to
// now if it is held.
std::chrono::milliseconds held_time(const std::string& name = "sensor_vum_worker");
// The first violation seen, in words; empty for none.
std::string first_violation();

// Marks queued work of an unsuspendable connection (its wake lock is
// "sensor_vum_worker") while it lives.
class work_scope {
 public:
  work_scope();
  ~work_scope();
  work_scope(const work_scope&) = delete;
  work_scope& operator=(const work_scope&) = delete;
};

// Runs `hook` on the thread that logs the next line containing `text`,
// before that line is logged; once. An empty hook removes it.
void on_log_line(const std::string& text, std::function<void()> hook);

// Runs `hook` in place of every sleep() while it is set; an empty hook
// sleeps again.
void on_sleep(std::function<void()> hook);

}  // namespace kernel_model
