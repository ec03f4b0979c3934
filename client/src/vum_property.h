// Reading system properties for the flags and the restart.
#pragma once

#include <string>

// Value of the property `key`, or `default_value` when it is unset.
std::string vum_property(const char* key, const char* default_value);
// A boolean property is true when its value begins with "true".
bool vum_property_is_true(const std::string& value);
