// The loss check and mean rate of the summary, from the sample times.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// Follows the sample times of each stream: sample n of a stream arrives
// stamped n periods after its first. A sample whose time is at or before the
// last one's place in the stream is out of order; the places skipped are
// lost.
class stream_check {
 public:
  explicit stream_check(double rate_hz) : rate_hz_(rate_hz) {}

  // The samples that follow are a new stream, from a new first sample.
  void new_stream() { open_new_ = true; }
  // The samples that follow come at `rate_hz`, from a new first sample.
  void new_rate(double rate_hz) {
    rate_hz_ = rate_hz;
    open_new_ = true;
  }

  void add(uint64_t ts);

  int64_t lost() const { return lost_; }
  int64_t out_of_order() const { return out_of_order_; }

  // Samples per second within the streams, the gaps between them left out;
  // nothing before a stream has two samples.
  std::optional<double> mean_rate() const;

 private:
  // Samples of one stream: from the start, or from a restart or a new rate,
  // to the end.
  struct segment {
    uint64_t first_ts = 0;
    uint64_t last_ts = 0;
    int64_t last_index = 0;
    long count = 0;
  };

  double rate_hz_;
  bool open_new_ = false;
  std::vector<segment> segments_;
  int64_t lost_ = 0;
  int64_t out_of_order_ = 0;
};
