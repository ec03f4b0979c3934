/*
 * Places each sample in its stream by its time stamp, not by counting arrivals, so gaps show up as
 * skipped places.
 */
#include "stream_check.h"

#include <cmath>

void stream_check::add(uint64_t ts) {
  if (open_new_ || segments_.empty()) {
    segments_.push_back({ts, ts, 0, 1});
    open_new_ = false;
    return;
  }
  segment& seg = segments_.back();
  const double periods =
      static_cast<double>(static_cast<int64_t>(ts - seg.first_ts)) * rate_hz_ / 1e9;
  // At 50 Hz a stamp 61 ms after the first is 3.05 periods, so place 3; after place 1, one sample
  // is lost.
  const int64_t index = std::llround(periods);
  if (index <= seg.last_index) {
    ++out_of_order_;
  } else {
    lost_ += index - seg.last_index - 1;
    seg.last_index = index;
    seg.last_ts = ts;
  }
  ++seg.count;
}

std::optional<double> stream_check::mean_rate() const {
  double intervals = 0, seconds = 0;
  for (const segment& s : segments_) {
    intervals += static_cast<double>(s.last_index);
    seconds += static_cast<double>(s.last_ts - s.first_ts) / 1e9;
  }
  if (seconds <= 0) return std::nullopt;
  return intervals / seconds;
}
