// A gate that callbacks and tasks wait at until the test opens it.
#pragma once

#include "flag.h"
#include "wait.h"

namespace vum_test {

class gate {
 public:
  void open() { open_.set(); }
  // Marks the gate reached and waits until it is open; false when it stayed
  // shut for kWait.
  bool arrive_and_wait() {
    reached_.set();
    return open_.wait(kWait);
  }
  // Waits until something has reached the gate; false after kWait.
  bool wait_reached() { return reached_.wait(kWait); }

 private:
  flag open_;
  flag reached_;
};

}  // namespace vum_test
