// The system properties stand-in reads as the platform's property_get does.
#include "properties_sim.h"

#include <cutils/properties.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// Checks property_get against a simulated store: a value is planted with set or removed with
// clear, then read back by key, comparing both the text and the returned length.
TEST(PropertiesSimTest, ValueOrDefault) {
  struct Case {
    const char* value;          // null: unset
    const char* default_value;  // may be null
    const char* expected;
  };
  const Case kCases[] = {
      {nullptr, "dflt", "dflt"}, {nullptr, nullptr, ""}, {"set", "dflt", "set"},
      {"", "dflt", "dflt"},      {"", nullptr, ""},      {" ", "dflt", " "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    if (c.value) {
      properties_sim::set("test.prop", c.value);
    } else {
      // The store outlives each loop pass, so an unset case has to remove whatever an earlier one
      // planted.
      properties_sim::clear("test.prop");
    }
    char value[PROPERTY_VALUE_MAX];
    int n = property_get("test.prop", value, c.default_value);
    EXPECT_STREQ(value, c.expected);
    EXPECT_EQ(n, static_cast<int>(std::string(c.expected).size()));
  }
  properties_sim::clear_all();
}

TEST(PropertiesSimTest, LongValueIsCutToTheBuffer) {
  properties_sim::set("test.prop", std::string(200, 'v'));
  char value[PROPERTY_VALUE_MAX];
  // The buffer's last byte holds the terminating null, so 200 characters are cut to one less than
  // its size.
  EXPECT_EQ(property_get("test.prop", value, "dflt"), PROPERTY_VALUE_MAX - 1);
  EXPECT_EQ(std::string(value), std::string(PROPERTY_VALUE_MAX - 1, 'v'));
  properties_sim::clear_all();
}

}  // namespace
