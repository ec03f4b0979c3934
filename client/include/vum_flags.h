// Feature flags read from system properties at the moment of each call.
#pragma once

#include <atomic>
#include <cstdint>

#include "vum_export.h"

// Set by check_vum_trace_support_flag() when its property is true; never
// cleared. Read by the indication handlers.
VUM_EXPORT extern std::atomic<bool> sns_trace_enabled;
// Set by vum_enable_rt_task() when its property is true; never cleared.
VUM_EXPORT extern std::atomic<bool> vum_rt_task_enabled;

VUM_EXPORT bool check_direct_channel_support();
VUM_EXPORT bool get_stats_support_flag();
VUM_EXPORT bool get_vum_latency_support_flag();
VUM_EXPORT bool check_vum_trace_support_flag();
// Jitter threshold of the indication handlers in ms, 0 = off.
VUM_EXPORT uint32_t get_atrace_delay_checktime_ms();
VUM_EXPORT bool vum_enable_rt_task();
