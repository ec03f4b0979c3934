// Test controls of the system properties stand-in. Every property starts
// unset; one set to "" reads as unset, as on the platform.
#pragma once

#include <string>

namespace properties_sim {

void set(const std::string& key, const std::string& value);
void clear(const std::string& key);
void clear_all();

}  // namespace properties_sim
