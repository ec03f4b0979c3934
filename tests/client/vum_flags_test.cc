#include "vum_flags.h"

#include <string>

#include "client_fixture.h"

namespace {

using VumFlagsTest = ClientTest;

// `unset_value` is what the reader returns when the property is missing or empty.
struct bool_flag {
  const char* property;
  bool (*read)();
  bool unset_value;
};

const bool_flag kFlags[] = {
    {"persist.vendor.sensors.direct_channel", check_direct_channel_support, true},
    {"persist.vendor.debug.sensors.stats", get_stats_support_flag, false},
    {"persist.vendor.debug.sensors.vum_latency", get_vum_latency_support_flag, false},
    {"persist.vendor.debug.sensors.trace", check_vum_trace_support_flag, false},
    {"persist.vendor.sensors.enable.rt_task", vum_enable_rt_task, true},
};

// Runs every flag against every value, 5 by 8, so a reader that parses differently from the others
// shows up under its own trace line.
TEST_F(VumFlagsTest, BooleanProperties) {
  struct Case {
    const char* value;  // null: unset
    bool expected;      // ignored when unset or empty: both read as the default
  };
  // The rule these values pin down is a case-sensitive match on the first four characters: "true1"
  // counts as true, while "TRUE" and " true" do not, as neither case nor leading space is
  // forgiven.
  const Case kCases[] = {
      {nullptr, false}, {"true", true}, {"true1", true}, {"TRUE", false},
      {"1", false},     {"yes", false}, {"", false},     {" true", false},
  };
  for (const bool_flag& f : kFlags) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(f.property) + "=" + (c.value ? c.value : "(unset)"));
      if (c.value) {
        properties_sim::set(f.property, c.value);
      } else {
        properties_sim::clear(f.property);
      }
      // The null test must come first, as the second half dereferences the pointer. For "" the
      // table's false is ignored: the direct channel flag, for one, is expected to read true.
      const bool takes_default = c.value == nullptr || *c.value == '\0';
      EXPECT_EQ(f.read(), takes_default ? f.unset_value : c.expected);
    }
  }
}

TEST_F(VumFlagsTest, AtraceDelayChecktime) {
  struct Case {
    const char* value;
    uint32_t expected;
  };
  // Leading spaces are skipped and parsing stops at the first character that is not a digit, so
  // "12abc" gives 12 and "abc" gives 0. The number passes through a signed 32-bit range before it
  // becomes unsigned: 99999999999 is held at 2147483647, and -1 wraps to 4294967295.
  const Case kCases[] = {
      {nullptr, 0},
      {"5", 5},
      {"12abc", 12},
      {"-1", 4294967295u},
      {"abc", 0},
      {"  7", 7},
      {"99999999999", 2147483647u},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      properties_sim::set("persist.vendor.debug.sensors.trace.inputms", c.value);
    } else {
      properties_sim::clear("persist.vendor.debug.sensors.trace.inputms");
    }
    log_sim::clear();
    EXPECT_EQ(get_atrace_delay_checktime_ms(), c.expected);
    // Exactly one line is expected per call, also when the property is unset and the value is 0.
    EXPECT_EQ(
        bodies("atrace_delay_checktime_ms"),
        std::vector<std::string>{"atrace_delay_checktime_ms : " + std::to_string(c.expected)});
  }
}

TEST_F(VumFlagsTest, LatencyFlagsLogValueAndSupport) {
  properties_sim::set("persist.vendor.debug.sensors.vum_latency", "true1");
  EXPECT_TRUE(get_vum_latency_support_flag());
  // The needle also matches inside "support_latency_debug", hence two lines. Both show the
  // property's text, "true1", rather than the parsed boolean.
  EXPECT_EQ(bodies("latency_debug"),
            (std::vector<std::string>{"latency_debug: true1", "support_latency_debug : true1"}));
  // Each flag's lines are headed by its own name, not by a shared helper's.
  EXPECT_EQ(
      vum_test::log_heads("latency_debug"),
      (std::vector<std::string>{"get_vum_latency_support_flag", "get_vum_latency_support_flag"}));
  log_sim::clear();
  // The property is unset here, so the line shows the default as text, and no support line follows
  // a false result. The stats flag words its line like the latency flag does; only the head tells
  // them apart.
  EXPECT_FALSE(get_stats_support_flag());
  EXPECT_EQ(bodies("latency_debug"), std::vector<std::string>{"latency_debug: false"});
  EXPECT_EQ(vum_test::log_heads("latency_debug"),
            std::vector<std::string>{"get_stats_support_flag"});
}

TEST_F(VumFlagsTest, TraceFlagIsSetOnlyByATrueProperty) {
  // The atomic outlives a single test, and another test that reads a true trace property may have
  // set it already. The false case therefore checks that it is unchanged, not that it is false.
  bool before = sns_trace_enabled.load();
  properties_sim::set("persist.vendor.debug.sensors.trace", "false");
  EXPECT_FALSE(check_vum_trace_support_flag());
  EXPECT_EQ(sns_trace_enabled.load(), before);
  EXPECT_EQ(bodies("trace_debug"), std::vector<std::string>{"trace_debug: false"});

  log_sim::clear();
  properties_sim::set("persist.vendor.debug.sensors.trace", "true");
  EXPECT_TRUE(check_vum_trace_support_flag());
  EXPECT_TRUE(sns_trace_enabled.load());
  EXPECT_EQ(bodies("trace_debug"),
            (std::vector<std::string>{"trace_debug: true", "support_trace_debug : true"}));

  // Never cleared again.
  properties_sim::set("persist.vendor.debug.sensors.trace", "no");
  EXPECT_FALSE(check_vum_trace_support_flag());
  EXPECT_TRUE(sns_trace_enabled.load());
}

TEST_F(VumFlagsTest, RtTaskFlagAndLines) {
  // No property is set yet, so this is the default of true, and it is logged just as a set value
  // would be.
  EXPECT_TRUE(vum_enable_rt_task());
  EXPECT_TRUE(vum_rt_task_enabled.load());
  EXPECT_EQ(bodies("vum_enable_rt_task"),
            (std::vector<std::string>{"vum_enable_rt_task: true", "vum_enable_rt_task : true"}));
  log_sim::clear();
  properties_sim::set("persist.vendor.sensors.enable.rt_task", "false");
  EXPECT_FALSE(vum_enable_rt_task());
  // The call returns false, yet the atomic keeps the true stored by the first call.
  EXPECT_TRUE(vum_rt_task_enabled.load());
  EXPECT_EQ(bodies("vum_enable_rt_task"), std::vector<std::string>{"vum_enable_rt_task: false"});
}

TEST_F(VumFlagsTest, DirectChannelLineOnlyWhenEnabled) {
  EXPECT_TRUE(check_direct_channel_support());
  EXPECT_EQ(log_sim::count("direct channel enabled"), 1u);
  log_sim::clear();
  properties_sim::set("persist.vendor.sensors.direct_channel", "false");
  EXPECT_FALSE(check_direct_channel_support());
  // Unlike the other boolean flags, this one logs nothing at all when it reads false, not even the
  // value.
  EXPECT_TRUE(log_sim::lines().empty());
}

// The value set is 204 characters long; the 91 that are kept are "true" and 87 of the x's. The
// prefix survives the cut, so the flag still reads true.
TEST_F(VumFlagsTest, LongValueIsTruncatedTo91Characters) {
  properties_sim::set("persist.vendor.debug.sensors.stats", "true" + std::string(200, 'x'));
  EXPECT_TRUE(get_stats_support_flag());
  EXPECT_EQ(bodies("support_latency_debug")[0],
            "support_latency_debug : true" + std::string(87, 'x'));
}

}  // namespace
