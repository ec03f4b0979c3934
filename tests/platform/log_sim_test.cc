// The Android logging stand-in keeps lines only while a test captures them.
#include "log_sim.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

TEST(LogSimTest, KeepsNothingBeforeACaptureStarts) {
  // A fresh process, in which nothing has started a capture.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        for (int i = 0; i < 1000; ++i) {
          __android_log_print(ANDROID_LOG_INFO, "tag", "line %d", i);
        }
        std::exit(log_sim::lines().empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(LogSimTest, KeepsLinesOnlyWhileCapturing) {
  log_sim::clear();
  __android_log_print(ANDROID_LOG_WARN, "tag", "kept %d", 1);
  std::vector<log_sim::line> kept = log_sim::lines();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].prio, ANDROID_LOG_WARN);
  EXPECT_EQ(kept[0].tag, "tag");
  EXPECT_EQ(kept[0].text, "kept 1");

  log_sim::stop_capture();
  EXPECT_TRUE(log_sim::lines().empty());
  __android_log_print(ANDROID_LOG_WARN, "tag", "dropped");
  EXPECT_TRUE(log_sim::lines().empty());

  log_sim::clear();
  __android_log_print(ANDROID_LOG_WARN, "tag", "again");
  EXPECT_EQ(log_sim::count("again"), 1u);
  EXPECT_EQ(log_sim::lines().size(), 1u);
}

}  // namespace
