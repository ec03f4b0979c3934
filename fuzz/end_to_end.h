// What the fuzz targets that run the library end to end on the HIX stand-in
// share: a failed check that aborts, and the start before the first input.
#pragma once

#include <google/protobuf/stubs/logging.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "hix_sim.h"
#include "properties_sim.h"
#include "voskel_sim.h"

namespace end_to_end {

// Reports the failed check `what` under the target's name and aborts, so
// that the fuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
  std::abort();
}

// The simulated service and the stand-ins at their start, and nothing
// logged: no sensor log lines, none on standard error, and no messages of
// the protobuf library's own (the targets' parse failures are expected).
inline void start_quietly() {
  google::protobuf::SetLogHandler(nullptr);
  voskel_sim::set_level(0);
  voskel_sim::set_stderr_logging(false);
  hix_sim::reset();
  properties_sim::clear_all();
}

// The one client the service has open, which the set-up opened; fails with
// `what` when there is not exactly one.
inline uint64_t only_client(const char* what) {
  const std::vector<uint64_t> ids = hix_sim::clients();
  if (ids.size() != 1) fail(what);
  return ids[0];
}

}  // namespace end_to_end
