/*
 * Carries two 64-bit halves as one value with equality but no ordering.
 */
#pragma once

#include <cstdint>

// The 128-bit identity of one sensor.
struct sensor_uid {
  uint64_t low = 0;
  uint64_t high = 0;

  sensor_uid() = default;
  // Low half first: swapped arguments still compile.
  sensor_uid(uint64_t low_half, uint64_t high_half) : low(low_half), high(high_half) {}

  bool operator==(const sensor_uid& rhs) const { return low == rhs.low && high == rhs.high; }
  bool operator!=(const sensor_uid& rhs) const { return !(*this == rhs); }
};
