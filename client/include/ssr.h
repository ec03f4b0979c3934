// Restart of the sensor processor through the kernel's restart control file.
#pragma once

#include "vum_export.h"

// Whether restarts are allowed (property "persist.vendor.sensors.hal_trigger_ssr").
VUM_EXPORT bool support_ssr_trigger();
// Requests the restart and then blocks the caller for 2 s; 0 when the request
// was written, -1 otherwise. One restart at a time: a call while another
// call's request or pause is under way returns -1 at once.
VUM_EXPORT int trigger_ssr();
