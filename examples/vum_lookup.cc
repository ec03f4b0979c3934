// vum_lookup: looks sensors up by data type and prints what the framework
// lists for each, against the simulated sensor framework of the host build.
//
//   vum_lookup [--timeout-ms MS] [--silent] [data type ...]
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
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "framework_sim.h"
#include "hix_sim.h"
#include "suid_lookup.h"
#include "voskel_sim.h"

namespace {

// Answers of the lookup, by data type.
class answers {
 public:
  // Runs as the lookup's callback. A later answer for the same data type replaces the earlier one.
  void add(const std::string& datatype, const std::vector<sensor_uid>& suids) {
    std::lock_guard<std::mutex> lock(_mutex);
    _found[datatype] = suids;
    _cond.notify_all();
  }

  // Returns at once when the answer is already there, as the predicate is tested before sleeping.
  // An empty list counts as an answer; after a time-out `suids` is left untouched.
  bool wait(const std::string& datatype, std::chrono::milliseconds timeout,
            std::vector<sensor_uid>* suids) {
    std::unique_lock<std::mutex> lock(_mutex);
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

constexpr const char* kProgram = "vum_lookup";

void usage(FILE* out) {
  std::fprintf(out,
               "usage: %s [--timeout-ms MS] [--silent] [data type ...]\n"
               "  data type       to look up: accel, gyro, mag, pressure, proximity (default:\n"
               "                  each of them)\n"
               "  --timeout-ms MS how long to wait for each answer (default 2000)\n"
               "  --silent        the simulated framework never answers lookups\n"
               "  -h, --help      this text\n",
               kProgram);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> datatypes;
  long timeout_ms = 2000;
  bool silent = false;
  // The spec holds pointers to the locals above, which parse fills in, so they are read only after
  // it has run.
  command_line::spec spec{
      kProgram, usage, {{"--silent", &silent}}, {command_line::timeout_ms(&timeout_ms)}};
  spec.operands = &datatypes;
  spec.operand_name = "data type";
  spec.operand_accepts = "a data type such as accel or gyro";
  // A value from parse ends the program with that exit code; without one the run goes on.
  if (std::optional<int> rc = command_line::parse(spec, argc, argv)) return *rc;
  if (datatypes.empty()) {
    datatypes = {"accel", "gyro", "mag", "pressure", "proximity"};
  }

  // Only the library's error lines, unless the environment asks for a level.
  if (std::getenv("VUM_LOG_LEVEL") == nullptr) voskel_sim::set_level(1);
  // The simulated framework has to be in place before the lookup below connects to it.
  framework_sim::install();
  framework_sim::set_answering(!silent);

  // Declared before the lookup, and so destroyed after it: the callback holds a reference to it.
  answers found;
  try {
    suid_lookup lookup([&found](const std::string& datatype, const std::vector<sensor_uid>& suids) {
      found.add(datatype, suids);
    });

    for (const std::string& datatype : datatypes) {
      // One type at a time: the next is requested only after this one's answer, and the first
      // time-out ends the program. The time-out applies to each type anew, so five types at 2000
      // ms may take nearly 10 s. A type named twice is requested twice, but its second wait finds
      // the first answer.
      lookup.request_suid(datatype, false);
      std::vector<sensor_uid> suids;
      if (!found.wait(datatype, std::chrono::milliseconds(timeout_ms), &suids)) {
        std::fprintf(stderr, "%s: no answer for \"%s\" within %ld ms\n", kProgram, datatype.c_str(),
                     timeout_ms);
        return 1;
      }
      // A type without sensors prints 0 and is no failure: the exit code stays 0.
      std::printf("%s: %zu sensor(s)\n", datatype.c_str(), suids.size());
      for (const sensor_uid& suid : suids) {
        // The casts match %llx whatever integer type the identifier uses; each half is padded to
        // 16 digits, so 0x1f prints as 0x000000000000001f.
        std::printf("  suid low=0x%016llx high=0x%016llx\n",
                    static_cast<unsigned long long>(suid.low),
                    static_cast<unsigned long long>(suid.high));
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return 1;
  }
  return 0;
}
