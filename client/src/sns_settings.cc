/*
 * Builds a bit mask from a text file: each line is compared with a fixed keyword table and a match
 * sets that entry's bit. The file is read afresh on every call, and one that cannot be opened
 * gives 0.
 */
#include "sns_settings.h"

#include <fstream>
#include <string>

#include "host_path.h"
#include "vum_log.h"

namespace {

constexpr const char* kSettingsFile = "/mnt/vendor/persist/sensors/sensors_settings";

struct keyword {
  const char* text;
  int bit;
};

constexpr keyword kKeywords[] = {
    {"disable_sensors", SNS_SETTINGS_DISABLE_SENSORS},
    {"disable_wakeup_sensors", SNS_SETTINGS_DISABLE_WAKEUP_SENSORS},
    {"disable_proximity_sensors", SNS_SETTINGS_DISABLE_PROXIMITY_SENSORS},
    {"diag_circular_buffering_mode", SNS_SETTINGS_DIAG_CIRCULAR_BUFFERING_MODE},
};

}  // namespace

int get_sns_settings() {
  int settings = 0;
  std::ifstream file(host_path(kSettingsFile));
  std::string line;
  // A line is matched whole and as written: blanks or a carriage return
  // make it match nothing.
  while (std::getline(file, line)) {
    VUM_LOGD("sensors_settings line: %s", line.c_str());
    for (const keyword& k : kKeywords) {
      // A bit already set skips the compare, so a repeated line changes nothing.
      if ((settings & k.bit) == 0 && line == k.text) {
        settings |= k.bit;
      }
    }
  }
  VUM_LOGI("settings %d", settings);
  return settings;
}
