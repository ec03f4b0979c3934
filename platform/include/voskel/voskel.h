// Sensor logging library: the logging level, the Android log tag and the
// standard-error switch that every log line of the client consults.
#pragma once

namespace voskel {

// Current sensor logging level: 0 or below writes nothing, 1 errors,
// 2 info, 3 debug, 4 verbose.
int get_level();

// Android log tag of every line.
const char* get_tag();

// Whether each line is copied to standard error.
bool get_stderr_logging();

}  // namespace voskel
