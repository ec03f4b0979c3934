#include "restart_progress.h"

bool restart_progress::due(clock::time_point now, long received) const {
  return enabled_ && !requested_ &&
         (by_time_ ? received > 0 && now >= at_ : received >= (target_ + 1) / 2);
}

void restart_progress::add(uint64_t ts) {
  if (restored_ && !first_after_) first_after_ = ts;
  if (!restored_) last_before_ = ts;
  if (restored_) ++resumed_;
}

std::optional<restart_progress::gap> restart_progress::gap_found() const {
  if (!enabled_ || !last_before_ || !first_after_) return std::nullopt;
  return gap{*last_before_, *first_after_, resumed_};
}
