/*
 * Tests that get_sns_settings() turns the keyword lines of the settings file into a bit mask and
 * logs what it read. The file is written below the fixture's temporary root, not at the real path.
 */
#include "sns_settings.h"

#include <string>

#include "client_fixture.h"

namespace {

using SnsSettingsTest = ClientTest;

const char kFile[] = "/mnt/vendor/persist/sensors/sensors_settings";

TEST_F(SnsSettingsTest, KeywordsOfTheFile) {
  struct Case {
    const char* name;
    std::string content;
    int expected;
  };
  // The bits are disable_sensors 1, disable_wakeup_sensors 2, disable_proximity_sensors 4 and
  // diag_circular_buffering_mode 8, so the first case is 2 + 8 = 10. A repeated keyword stays 4
  // because bits are combined, not added. Only an exact line counts, so a blank or carriage return
  // spoils it.
  const Case kCases[] = {
      {"two keywords", "disable_wakeup_sensors\ndiag_circular_buffering_mode\n", 10},
      {"every keyword",
       "disable_sensors\ndisable_wakeup_sensors\ndisable_proximity_sensors\n"
       "diag_circular_buffering_mode\n",
       15},
      {"duplicate keyword", "disable_proximity_sensors\ndisable_proximity_sensors\n", 4},
      {"last line without newline", "disable_wakeup_sensors\ndisable_sensors", 3},
      {"carriage-return line ends", "disable_sensors\r\ndisable_wakeup_sensors\r\n", 0},
      {"trailing blank", "disable_sensors \n", 0},
      {"leading blank", " disable_sensors\n", 0},
      {"other case", "DISABLE_SENSORS\n", 0},
      {"blank lines and others", "\n# comment\ndisable_sensors_now\n\ndisable_sensors\n", 1},
      {"empty file", "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Replaces the previous case's content.
    write_file(kFile, c.content);
    EXPECT_EQ(get_sns_settings(), c.expected);
  }
}

TEST_F(SnsSettingsTest, LogsEachLineAndTheResult) {
  write_file(kFile, "disable_sensors\nfoo\n");
  EXPECT_EQ(get_sns_settings(), 1);
  // The empty needle keeps every line; unknown words are logged too.
  EXPECT_EQ(bodies(""), (std::vector<std::string>{"sensors_settings line: disable_sensors",
                                                  "sensors_settings line: foo", "settings 1"}));
}

TEST_F(SnsSettingsTest, MissingFileGivesZero) {
  EXPECT_EQ(get_sns_settings(), 0);
  EXPECT_EQ(bodies(""), std::vector<std::string>{"settings 0"});
}

}  // namespace
