/*
 * Tests the logging macros through the lines log_sim keeps and through captured stderr: which
 * level lets which class through, the function and line head, when arguments are evaluated, and
 * the stderr copy. voskel_sim sets level, tag and copying. The fixture puts these back to their
 * start, and tests that set no level rely on that start letting the classes they use through.
 */
#include <android/log.h>

#include <string>

#include "client_fixture.h"
#include "vum_log.h"

namespace {

using LogTest = ClientTest;

// The threshold is the lowest level at which the class is written, and also the number
// log_each_class() prints for it.
struct log_class {
  const char* name;
  int threshold;
  int prio;
};

// Must stay in the order log_each_class() writes, because LevelGatesEachClass walks the table and
// the kept lines in step.
const log_class kClasses[] = {
    {"error", 1, ANDROID_LOG_ERROR},
    {"info", 2, ANDROID_LOG_INFO},
    {"debug", 3, ANDROID_LOG_DEBUG},
    {"verbose", 4, ANDROID_LOG_VERBOSE},
};

// Writes one line of each class, each with an argument.
void log_each_class() {
  VUM_LOGE("line %s %d", "error", 1);
  VUM_LOGI("line %s %d", "info", 2);
  VUM_LOGD("line %s %d", "debug", 3);
  VUM_LOGV("line %s %d", "verbose", 4);
}

TEST_F(LogTest, LevelGatesEachClass) {
  voskel_sim::set_tag("vum_test_tag");
  // Runs one step past each end: -1 and 0 must give no lines, 4 and 5 all four.
  for (int level = -1; level <= 5; ++level) {
    SCOPED_TRACE(level);
    log_sim::clear();
    voskel_sim::set_level(level);
    log_each_class();
    std::vector<log_sim::line> lines = log_sim::lines();
    // Counts the lines matched so far. At level 2 the error and info lines match and it ends at 2,
    // so the size check after the loop catches any extra line.
    size_t next = 0;
    for (const log_class& c : kClasses) {
      if (level < c.threshold) {
        continue;
      }
      // Must stop the test on failure, since the checks below index lines[next].
      ASSERT_LT(next, lines.size()) << c.name;
      EXPECT_EQ(lines[next].prio, c.prio);
      EXPECT_EQ(lines[next].tag, "vum_test_tag");
      // Searching backwards from position 0 can only match at the start, which makes this a prefix
      // check.
      EXPECT_EQ(lines[next].text.rfind("log_each_class:", 0), 0u) << lines[next].text;
      EXPECT_NE(lines[next].text.find(", line " + std::string(c.name) + " " +
                                      std::to_string(c.threshold)),
                std::string::npos)
          << lines[next].text;
      ++next;
    }
    EXPECT_EQ(next, lines.size());
  }
}

TEST_F(LogTest, HeadIsFunctionAndLine) {
  // The macro has to stay on the line directly below for this number to hold.
  int line = __LINE__ + 1;
  VUM_LOGE("x=%d", 5);
  EXPECT_EQ(texts(), std::vector<std::string>{"TestBody:" + std::to_string(line) + ", x=5"});
}

TEST_F(LogTest, BareNamesOfConstructorDestructorAndLambda) {
  // The heads must be bare names, without class or enclosing function. The object's own scope ends
  // before the lambda runs, so "gone" comes second.
  struct sample {
    sample() { VUM_LOGI("made"); }
    ~sample() { VUM_LOGI("gone"); }
  };
  { sample s; }
  [] { VUM_LOGI("called"); }();
  std::vector<std::string> t = texts();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].rfind("sample:", 0), 0u) << t[0];
  EXPECT_EQ(t[1].rfind("~sample:", 0), 0u) << t[1];
  EXPECT_EQ(t[2].rfind("operator():", 0), 0u) << t[2];
}

TEST_F(LogTest, SuppressedLineDoesNotEvaluateArguments) {
  int evaluated = 0;
  auto arg = [&] { return ++evaluated; };
  // Level 0 silences even errors, and level 3 stops verbose but not debug, so only the last of the
  // three calls runs arg().
  voskel_sim::set_level(0);
  VUM_LOGE("%d", arg());
  voskel_sim::set_level(3);
  VUM_LOGV("%d", arg());
  EXPECT_EQ(evaluated, 0);
  EXPECT_TRUE(log_sim::lines().empty());
  VUM_LOGD("%d", arg());
  EXPECT_EQ(evaluated, 1);
}

TEST_F(LogTest, StderrCopyEndsInNewlineAndFollowsTheLevel) {
  voskel_sim::set_stderr_logging(true);
  voskel_sim::set_level(2);
  testing::internal::CaptureStderr();
  int line = __LINE__ + 1;
  VUM_LOGI("shown %d", 1);
  VUM_LOGD("hidden %d", 2);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "TestBody:" + std::to_string(line) + ", shown 1\n");
  EXPECT_EQ(log_sim::lines().size(), 1u);
}

TEST_F(LogTest, ArgumentsAreEvaluatedOnceForBothCopies) {
  voskel_sim::set_stderr_logging(true);
  int evaluated = 0;
  auto arg = [&] { return ++evaluated; };
  // Long enough to show that neither copy is cut to a shorter fixed buffer.
  const std::string long_text(3000, 'x');
  testing::internal::CaptureStderr();
  VUM_LOGE("n=%d", arg());
  VUM_LOGE("%s %d", long_text.c_str(), arg());
  std::string err = testing::internal::GetCapturedStderr();
  // Two lines, each written to two places; evaluating per copy would give 4.
  EXPECT_EQ(evaluated, 2);
  std::vector<std::string> t = texts();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_NE(t[0].find(", n=1"), std::string::npos) << t[0];
  EXPECT_NE(t[1].find(", " + long_text + " 2"), std::string::npos);
  EXPECT_EQ(err, t[0] + "\n" + t[1] + "\n");
}

TEST_F(LogTest, NoStderrCopyWhenSwitchedOff) {
  testing::internal::CaptureStderr();
  log_each_class();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(log_sim::lines().size(), 4u);
}

}  // namespace
