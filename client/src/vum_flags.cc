/*
 * Turns configuration properties into a bool or a number and logs what was found. Each call asks
 * for its property again. Two of the readers also raise a process-wide atomic flag, which can be
 * tested without a property lookup. Nothing here lowers those flags: a later call that reads false
 * returns false but leaves the flag true.
 */
#include "vum_flags.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "vum_log.h"
#include "vum_property.h"

std::atomic<bool> sns_trace_enabled{false};
std::atomic<bool> vum_rt_task_enabled{false};

namespace {

// The two debug flags that share their log texts; `caller` heads the lines.
bool latency_flag(const char* key, const char* caller) {
  std::string value = vum_property(key, "false");
  VUM_LOGD_AS(caller, "latency_debug: %s", value.c_str());
  bool on = vum_property_is_true(value);
  if (on) {
    VUM_LOGI_AS(caller, "support_latency_debug : %s", value.c_str());
  }
  return on;
}

}  // namespace

bool check_direct_channel_support() {
  bool on = vum_property_is_true(vum_property("persist.vendor.sensors.direct_channel", "true"));
  if (on) {
    VUM_LOGD("direct channel enabled");
  }
  return on;
}

bool get_stats_support_flag() {
  return latency_flag("persist.vendor.debug.sensors.stats", __func__);
}

bool get_vum_latency_support_flag() {
  return latency_flag("persist.vendor.debug.sensors.vum_latency", __func__);
}

bool check_vum_trace_support_flag() {
  std::string value = vum_property("persist.vendor.debug.sensors.trace", "false");
  VUM_LOGD("trace_debug: %s", value.c_str());
  bool on = vum_property_is_true(value);
  if (on) {
    VUM_LOGI("support_trace_debug : %s", value.c_str());
    sns_trace_enabled.store(true);
  }
  return on;
}

uint32_t get_atrace_delay_checktime_ms() {
  std::string value = vum_property("persist.vendor.debug.sensors.trace.inputms", "0");
  // A signed decimal from the leading digits (0 without any), kept within
  // the range of int, then taken as unsigned 32-bit: "-1" is 4294967295.
  long parsed = std::strtol(value.c_str(), nullptr, 10);
  // Brings the value into range before the cast to int, which could otherwise drop high bits: with
  // a 64-bit long, "3000000000" becomes 2147483647 instead of wrapping to a negative number. With
  // a 32-bit long, strtol itself stops at that same limit.
  if (parsed > INT_MAX) {
    parsed = INT_MAX;
  } else if (parsed < INT_MIN) {
    parsed = INT_MIN;
  }
  uint32_t ms = static_cast<uint32_t>(static_cast<int>(parsed));
  // Widened to match %lu, since uint32_t is narrower than a 64-bit long.
  VUM_LOGD("atrace_delay_checktime_ms : %lu", static_cast<unsigned long>(ms));
  return ms;
}

bool vum_enable_rt_task() {
  std::string value = vum_property("persist.vendor.sensors.enable.rt_task", "true");
  VUM_LOGD("vum_enable_rt_task: %s", value.c_str());
  bool on = vum_property_is_true(value);
  if (on) {
    VUM_LOGI("vum_enable_rt_task : %s", value.c_str());
    vum_rt_task_enabled.store(true);
  }
  return on;
}
