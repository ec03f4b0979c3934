// Paths of kernel control files and of the settings file stay the device's
// paths in the code. The host build (VUM_HOST_BUILD) places them below the
// folder named by the environment variable VUM_HOST_ROOT when it is set, so
// that tests work on files of their own; otherwise a path is used unchanged.
#pragma once

#include <cstdlib>
#include <string>

inline std::string host_path(const char* path) {
#ifdef VUM_HOST_BUILD
  const char* root = std::getenv("VUM_HOST_ROOT");
  if (root != nullptr && *root != '\0') {
    return std::string(root) + path;
  }
#endif
  return path;
}
