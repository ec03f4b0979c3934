// Where a stream stands around a restart of the sensor processor: when the
// restart is due, whether it was requested and the connection re-established,
// and the sample times on either side of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

class restart_progress {
 public:
  using clock = std::chrono::steady_clock;

  // A run with `enabled` (--restart) is due for its restart once half of
  // `target` samples has arrived, or, run by time, once it has a sample and
  // `at` has passed.
  restart_progress(bool enabled, bool by_time, long target, clock::time_point at)
      : enabled_(enabled), by_time_(by_time), target_(target), at_(at) {}

  bool due(clock::time_point now, long received) const;
  // Not yet requested, in a run that asks for it.
  bool pending() const { return enabled_ && !requested_; }
  // When a run by time asks for it.
  clock::time_point at() const { return at_; }

  // The restart was requested; the new stream's first sample is awaited
  // until `until`.
  void requested(clock::time_point until) {
    requested_ = true;
    until_ = until;
  }
  clock::time_point awaited_until() const { return until_; }
  // Requested, and no sample of the new stream yet.
  bool awaiting() const { return requested_ && !first_after_; }

  // The connection was re-established.
  void restored() { restored_ = true; }
  bool is_restored() const { return restored_; }

  // A sample, before or after the connection was re-established.
  void add(uint64_t ts);

  // The last sample before the restart and the first after it, and the
  // samples since it; in a run with a restart that has both.
  struct gap {
    uint64_t last_before;
    uint64_t first_after;
    long resumed;
  };
  std::optional<gap> gap_found() const;

 private:
  const bool enabled_;
  const bool by_time_;
  const long target_;
  const clock::time_point at_;
  bool requested_ = false;
  clock::time_point until_;
  bool restored_ = false;
  std::optional<uint64_t> last_before_, first_after_;
  long resumed_ = 0;  // samples since the connection was re-established
};
