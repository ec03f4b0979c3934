// A named kernel wake lock with a hold count: the first hold writes the name
// to the kernel's lock file, the hold that brings the count back to zero
// writes it to the unlock file. The count is the holds taken and not yet
// given back, whatever the writes did; a hold that finds the lock not held
// (its write failed) writes it again.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

#include "vum_export.h"

class VUM_EXPORT sns_wakelock {
 public:
  // Opens the kernel's lock and unlock files; a file that cannot be opened
  // is logged and makes get() (lock file) or put() (unlock file) a no-op.
  explicit sns_wakelock(std::string name);
  // Releases a held lock and closes the files. Must not run concurrently
  // with get() or put().
  ~sns_wakelock();

  sns_wakelock(const sns_wakelock&) = delete;
  sns_wakelock& operator=(const sns_wakelock&) = delete;

  // Takes one hold; true when it was counted (false when the lock file could
  // not be opened or the count is at its largest).
  bool get();
  // Gives one hold back; with `release` false the unlock is never written.
  void put(bool release);

 private:
  int32_t count;
  pthread_mutex_t mutex;  // guards count, _heldwakelock and lock_write_failed in get() and put()
  std::string name;
  int fd_lock;
  int fd_unlock;
  bool _heldwakelock;
  // The last lock write failed; the error line is not logged again until a
  // write has succeeded.
  bool lock_write_failed;
};
