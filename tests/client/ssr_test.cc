/*
 * Checks when a restart request is refused, written or reported as failed. Except for the first
 * test, which only reads the property, each test sets up the property and the sysfs files, calls
 * trigger_ssr(), then compares its result, the log and the file contents. A file that a test
 * doesn't create is missing, so the files present decide which path the call takes.
 */
#include "ssr.h"

#include <android/log.h>

#include <chrono>
#include <string>
#include <thread>

#include "client_fixture.h"

namespace {

using SsrTest = ClientTest;

const char kPrimary[] = "/sys/kernel/boot_nupa/ssr";
const char kFallback[] = "/sys/kernel/boot_adsp/ssr";
const char kAllow[] = "persist.vendor.sensors.hal_trigger_ssr";

TEST_F(SsrTest, SupportFollowsTheProperty) {
  EXPECT_FALSE(support_ssr_trigger());
  EXPECT_EQ(bodies("ssr_prop"), std::vector<std::string>{"ssr_prop: false"});
  properties_sim::set(kAllow, "true");
  EXPECT_TRUE(support_ssr_trigger());
  EXPECT_EQ(bodies("support_ssr_trigger"), std::vector<std::string>{"support_ssr_trigger: true"});
}

TEST_F(SsrTest, NotAllowedOpensNothing) {
  write_file(kPrimary);
  EXPECT_EQ(trigger_ssr(), -1);
  EXPECT_EQ(log_sim::count("trigger_ssr not supported"), 1u);
  EXPECT_EQ(read_file(kPrimary), "");
}

TEST_F(SsrTest, FallbackFileReceivesTheRequest) {
  properties_sim::set(kAllow, "true");
  write_file(kFallback);
  EXPECT_EQ(trigger_ssr(), 0);  // after a pause of 2 s
  EXPECT_EQ(read_file(kFallback), "1");
  std::vector<log_sim::line> done = log_sim::find("ssr triggered successfully");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].prio, ANDROID_LOG_ERROR);
}

// One restart at a time: a request during another's pause writes nothing.
TEST_F(SsrTest, RequestDuringARestartIsRefused) {
  properties_sim::set(kAllow, "true");
  write_file(kFallback);
  int first = -1;
  std::thread restart([&] { first = trigger_ssr(); });
  // The success line comes before the 2 s pause, so seeing it puts the next call inside that
  // pause.
  ASSERT_TRUE(log_sim::wait_for("ssr triggered successfully", std::chrono::seconds(20)));
  // Removes the first request's "1", so that a write by the refused call would show.
  write_file(kFallback, "");
  EXPECT_EQ(trigger_ssr(), -1);
  restart.join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(read_file(kFallback), "");
  EXPECT_EQ(log_sim::count("ssr triggered successfully"), 1u);
}

TEST_F(SsrTest, NeitherFileFailsToOpen) {
  properties_sim::set(kAllow, "true");
  EXPECT_EQ(trigger_ssr(), -1);
  EXPECT_EQ(log_sim::count("failed to open sys/kernel/boot_*/ssr"), 1u);
  EXPECT_FALSE(exists(kFallback));
}

TEST_F(SsrTest, FailedWriteReportsTheSystemError) {
  properties_sim::set(kAllow, "true");
  // /dev/full opens normally and fails writes with ENOSPC, so the call fails at the write and not
  // at the open.
  link_file(kPrimary, "/dev/full");
  write_file(kFallback);
  testing::internal::CaptureStderr();
  EXPECT_EQ(trigger_ssr(), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: No space left on device\n");
  EXPECT_EQ(log_sim::count("failed to write sys/kernel/boot_nupa/ssr"), 1u);
  // A failed write to the primary file doesn't move on to the fallback.
  EXPECT_EQ(read_file(kFallback), "");
}

}  // namespace
