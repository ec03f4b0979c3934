// Breaking the clients of the simulated service, as a restart of the sensor
// processor does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "hix_sim.h"

namespace vum_test {

// Breaks every client in `ids` with `error` (not 0); a failure for a client
// the service does not know or has released.
inline void break_all(const std::vector<uint64_t>& ids, int error) {
  for (uint64_t id : ids) ASSERT_TRUE(hix_sim::break_connection(id, error)) << "client " << id;
}

}  // namespace vum_test
