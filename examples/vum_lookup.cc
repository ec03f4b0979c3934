// vum_lookup: looks sensors up by data type and prints what the framework
// lists for each, against the simulated sensor framework of the host build.
//
//   vum_lookup [--timeout-ms N] [--silent] [data type ...]
//
// --silent makes the simulated framework never answer, to show the error exit.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "framework_sim.h"
#include "hix_sim.h"
#include "suid_lookup.h"
#include "voskel_sim.h"

namespace {

// Answers of the lookup, by data type.
class answers {
 public:
  // An empty list is stored too, which lets wait tell "answered, no sensors" from "no answer". A
  // later answer for the same type replaces the earlier one.
  void add(const std::string& datatype, const std::vector<sensor_uid>& suids) {
    std::lock_guard<std::mutex> lock(_mutex);
    _found[datatype] = suids;
    _cond.notify_all();
  }

  bool wait(const std::string& datatype, std::chrono::milliseconds timeout,
            std::vector<sensor_uid>* suids) {
    std::unique_lock<std::mutex> lock(_mutex);
    // The predicate is tested before sleeping, so an answer that came between the request and this
    // call is not missed, and an answer for another type does not end the wait.
    if (!_cond.wait_for(lock, timeout, [&] { return _found.count(datatype) != 0; })) {
      return false;
    }
    *suids = _found[datatype];
    return true;
  }

 private:
  std::mutex _mutex;  // guards _found
  std::condition_variable _cond;
  std::map<std::string, std::vector<sensor_uid>> _found;
};

int usage(const char* argv0) {
  std::fprintf(stderr, "usage: %s [--timeout-ms N] [--silent] [data type ...]\n", argv0);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> datatypes;
  long timeout_ms = 2000;
  bool silent = false;
  for (int i = 1; i < argc; i++) {
    // Without a following value the option falls through to the '-' branch below and ends in the
    // usage text.
    if (std::strcmp(argv[i], "--timeout-ms") == 0 && i + 1 < argc) {
      char* end = nullptr;
      timeout_ms = std::strtol(argv[++i], &end, 10);
      // An empty value leaves *end at the terminator but converts to 0, so the second test rejects
      // it.
      if (*end != '\0' || timeout_ms <= 0) {
        return usage(argv[0]);
      }
    } else if (std::strcmp(argv[i], "--silent") == 0) {
      silent = true;
    } else if (argv[i][0] == '-') {
      return usage(argv[0]);
    } else {
      datatypes.emplace_back(argv[i]);
    }
  }
  if (datatypes.empty()) {
    datatypes = {"accel", "gyro", "mag", "pressure"};
  }

  voskel_sim::set_level(1);  // only the library's error lines
  // Has to come before the lookup is constructed, which then meets the simulated framework.
  framework_sim::install();
  framework_sim::set_answering(!silent);

  // Declared before the lookup, so it is destroyed after it: the callback holds a reference to it.
  answers found;
  try {
    suid_lookup lookup([&found](const std::string& datatype, const std::vector<sensor_uid>& suids) {
      found.add(datatype, suids);
    });

    for (const std::string& datatype : datatypes) {
      // One type is asked and awaited at a time. A type named twice is answered at once from the
      // stored result of its first request.
      lookup.request_suid(datatype, false);
      std::vector<sensor_uid> suids;
      if (!found.wait(datatype, std::chrono::milliseconds(timeout_ms), &suids)) {
        std::fprintf(stderr, "vum_lookup: no answer for \"%s\" within %ld ms\n", datatype.c_str(),
                     timeout_ms);
        return 1;
      }
      // Zero sensors is a valid answer and does not change the exit code.
      std::printf("%s: %zu sensor(s)\n", datatype.c_str(), suids.size());
      for (const sensor_uid& suid : suids) {
        std::printf("  suid low=0x%016llx high=0x%016llx\n",
                    static_cast<unsigned long long>(suid.low),
                    static_cast<unsigned long long>(suid.high));
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vum_lookup: %s\n", e.what());
    return 1;
  }
  return 0;
}
