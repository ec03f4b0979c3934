// The two ways a connection delivers its events: on the library's callback
// thread as they come (real time), or queued to the connection's worker. A
// connection takes the mode its property gives when it is made.
#pragma once

#include <ostream>
#include <string>

#include "properties_sim.h"

namespace vum_test {

enum class delivery { realtime, queued };

// The connections made from now on deliver as `d` says.
inline void set_delivery(delivery d) {
  if (d == delivery::queued) {
    properties_sim::set("persist.vendor.sensors.enable.rt_task", "false");
  } else {
    properties_sim::clear("persist.vendor.sensors.enable.rt_task");
  }
}

// "RealTime" or "Queued": the name of a parameterised suite's case of the
// mode (delivery_name), and the mode in a test's messages (PrintTo).
inline const char* name_of(delivery d) { return d == delivery::queued ? "Queued" : "RealTime"; }
inline constexpr auto delivery_name = [](const auto& info) {
  return std::string(name_of(info.param));
};
inline void PrintTo(delivery d, std::ostream* os) { *os << name_of(d); }

}  // namespace vum_test
