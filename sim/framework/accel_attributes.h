// What the simulated accelerometer is: its rates, ranges and resolutions, and
// the attribute event that describes it.
#ifndef FRAMEWORK_SIM_ACCEL_ATTRIBUTES_H
#define FRAMEWORK_SIM_ACCEL_ATTRIBUTES_H

#include <string>

namespace framework_sim {

// The rates attribute; a stream runs at any rate from the first to the last.
constexpr float kAccelRatesHz[] = {10.0f, 25.0f, 50.0f, 100.0f, 200.0f, 400.0f};
constexpr float kAccelMinRateHz = kAccelRatesHz[0];
constexpr float kAccelMaxRateHz = kAccelRatesHz[sizeof kAccelRatesHz / sizeof kAccelRatesHz[0] - 1];

// The serialized sns_std_attr_event (128) answering an attribute request.
std::string accel_attribute_event();

}  // namespace framework_sim

#endif  // FRAMEWORK_SIM_ACCEL_ATTRIBUTES_H
