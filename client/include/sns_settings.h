// The sensor settings file: one keyword a line.
#pragma once

#include "vum_export.h"

enum : int {
  SNS_SETTINGS_DISABLE_SENSORS = 1 << 0,
  SNS_SETTINGS_DISABLE_WAKEUP_SENSORS = 1 << 1,
  SNS_SETTINGS_DISABLE_PROXIMITY_SENSORS = 1 << 2,
  SNS_SETTINGS_DIAG_CIRCULAR_BUFFERING_MODE = 1 << 3,
};

// Bit set of the keywords found in the settings file; 0 without a file.
VUM_EXPORT int get_sns_settings();
