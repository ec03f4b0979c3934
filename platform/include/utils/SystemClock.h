// Android clocks.
#pragma once

#include <cstdint>

namespace android {

// Time since boot, including time spent suspended, in nanoseconds.
int64_t elapsedRealtimeNano();

}  // namespace android
