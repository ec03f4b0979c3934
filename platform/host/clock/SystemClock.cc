/*
 * Reads the boot-time clock, which also counts suspended time, as 64-bit nanoseconds.
 */
#include <time.h>
#include <utils/SystemClock.h>

namespace android {

int64_t elapsedRealtimeNano() {
  struct timespec ts {};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

}  // namespace android
