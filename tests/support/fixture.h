// The base of every fixture that runs the library on the stand-ins: each
// stand-in back at its start state before a test and after it, and with the
// HIX stand-in the simulated sensor processor attached to it (its reset
// resets the attached service and the framework behind it). Log lines and
// trace events are captured from the start of each test; the sensor logging
// level is 4 (every line), without the copy to standard error.
#pragma once

#include <gtest/gtest.h>

#include "hix_host.h"
#include "log_sim.h"
#include "properties_sim.h"
#include "trace_sim.h"
#include "voskel_sim.h"

namespace vum_test {

class fixture : public ::testing::Test {
 protected:
  void SetUp() override { reset_all(); }
  void TearDown() override {
    hix_host::reset();
    properties_sim::clear_all();
  }

  static void reset_all() {
    hix_host::reset();
    properties_sim::clear_all();
    voskel_sim::reset();
    voskel_sim::set_level(4);
    voskel_sim::set_stderr_logging(false);
    log_sim::clear();
    trace_sim::clear();
  }
};

}  // namespace vum_test
