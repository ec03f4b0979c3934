// The Android tracing stand-in records events only while a test captures
// them.
#include "trace_sim.h"

#include <cutils/trace.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

TEST(TraceSimTest, RecordsNothingBeforeACaptureStarts) {
  // A fresh process, in which nothing has started a capture.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (int i = 0; i < 1000; ++i) {
          atrace_begin_body("section");
          atrace_int64_body("counter", i);
          atrace_end_body();
        }
        std::exit(trace_sim::events().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(TraceSimTest, RecordsOnlyWhileCapturing) {
  // Besides emptying the list, clear starts a capture, as the counter below is then recorded.
  trace_sim::clear();
  atrace_int64_body("kept", 7);
  std::vector<trace_sim::event> kept = trace_sim::events();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].type, trace_sim::kind::counter);
  EXPECT_EQ(kept[0].name, "kept");
  EXPECT_EQ(kept[0].value, 7);

  trace_sim::stop_capture();
  // Stopping also drops the events held, so the copy in kept was taken first.
  EXPECT_TRUE(trace_sim::events().empty());
  atrace_begin_body("dropped");
  atrace_end_body();
  EXPECT_TRUE(trace_sim::events().empty());

  trace_sim::clear();
  atrace_end_body();
  ASSERT_EQ(trace_sim::events().size(), 1u);
  EXPECT_EQ(trace_sim::events()[0].type, trace_sim::kind::end);
}

}  // namespace
