// The transport's restart of the sensor processor after a run of failed sends.
#pragma once

#include <atomic>
#include <cstdint>

// trigger_ssr for a run of failed sends counted in `failures`: restarts only
// while the count is still above `threshold` once no other restart is under
// way (a restart that ended meanwhile has started the count again), and on a
// successful request sets the count to 0 before the next restart can begin,
// so that one crossing of the threshold restarts once. 0 when the restart
// was requested, -1 otherwise, as trigger_ssr.
int trigger_ssr_after_failures(std::atomic<int32_t>& failures, int32_t threshold);
