// Test controls of the sensor logging library stand-in.
//
// Defaults: the level is taken from the environment variable VUM_LOG_LEVEL
// when it holds a number, else 4 (every line); the tag is "vum"; standard-
// error logging is on when VUM_LOG_STDERR is "1", else off.
#pragma once

namespace voskel_sim {

void set_level(int level);
// Copies `tag`; a null tag restores the default.
void set_tag(const char* tag);
void set_stderr_logging(bool on);
// Back to the defaults above.
void reset();

}  // namespace voskel_sim
