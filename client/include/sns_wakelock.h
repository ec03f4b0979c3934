// A named kernel wake lock with a hold count: the first hold writes the name
// to the kernel's lock file, the hold that brings the count back to zero
// writes it to the unlock file. The count is the holds taken and not yet
// given back, whatever the writes did; a hold that finds the lock not held
// (its write failed) writes it again.
//
// The kernel keeps one lock per name, so every object of one name in the
// process counts into one shared count: the unlock is written only when no
// object of that name holds it. Each object gives back only its own holds.
//
// The library's workers mark their locks to be released when the process
// exits (exit() from any thread, or a return from main): the kernel would
// keep a lock that nothing unlocks after the process has gone. From then on
// no lock of that name is written. _exit(), abort() and fatal signals run no
// exit handlers and release nothing; neither does the exit of a forked child,
// whose parent's workers hold the locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vum_export.h"

class VUM_EXPORT sns_wakelock {
 public:
  // Opens the kernel's lock and unlock files; a file that cannot be opened
  // is logged and makes get() (lock file) or put() (unlock file) a no-op.
  explicit sns_wakelock(std::string name);
  // Gives back the holds this object still has, releases a held lock that
  // no object of the name holds any more, and closes the files. Must not run
  // concurrently with get() or put() of this object.
  ~sns_wakelock();

  sns_wakelock(const sns_wakelock&) = delete;
  sns_wakelock& operator=(const sns_wakelock&) = delete;

  // Takes one hold; true when it was counted (false when the lock file could
  // not be opened or the count is at its largest).
  bool get();
  // Gives back one hold of this object; with `release` false the unlock is
  // never written. Without a hold of its own it changes nothing.
  void put(bool release);

 private:
  friend class worker;
  // Marks the object's lock to be released at the exit of the process (at
  // once when the process is exiting already).
  VUM_HIDDEN void release_at_exit();
  // The exit handler: releases every marked lock. Runs once.
  VUM_HIDDEN static void release_marked_locks();

  // The kernel lock of one name, shared by the objects of that name.
  struct kernel_lock;
  static std::shared_ptr<kernel_lock> lock_of(const std::string& name);
  static void drop(std::shared_ptr<kernel_lock> lock, const std::string& name);

  std::shared_ptr<kernel_lock> shared_;
  int32_t own_;  // holds of this object in the shared count
  std::string name;
  int fd_lock;
  int fd_unlock;
};
