// Android system properties: reading.
#pragma once

#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value of `key` (or `default_value` when the property is unset;
// "" when that is null) into `value`, a buffer of PROPERTY_VALUE_MAX bytes,
// truncated to PROPERTY_VALUE_MAX - 1 characters and terminated. Returns the
// length copied.
int property_get(const char* key, char* value, const char* default_value);

#ifdef __cplusplus
}
#endif
