// The threads of the test process, for tests that check that none is left
// behind.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <cstring>

namespace vum_test {

// The number of threads of this process now.
inline size_t thread_count() {
  size_t n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] != '.') ++n;
    }
    closedir(d);
  }
  return n;
}

}  // namespace vum_test
