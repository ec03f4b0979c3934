/*
 * Copies system properties into strings and tests such strings for truth.
 */
#include "vum_property.h"

#include <cutils/properties.h>

std::string vum_property(const char* key, const char* default_value) {
  char value[PROPERTY_VALUE_MAX] = {};
  property_get(key, value, default_value);
  return value;
}

// Case-sensitive: "true1" passes, while "True", "1" and an empty value fail.
bool vum_property_is_true(const std::string& value) { return value.compare(0, 4, "true") == 0; }
