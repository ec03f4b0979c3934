// The temporary host root of a run with restarts: the device's restart
// control file below a folder in TMPDIR (else /tmp), named VUM_HOST_ROOT for
// trigger_ssr, and removed again at the end of the run or on SIGINT or
// SIGTERM.
#pragma once

#include <string>

class host_root {
 public:
  host_root() = default;
  host_root(const host_root&) = delete;
  host_root& operator=(const host_root&) = delete;
  // Stops the simulation's watch of the restart file and removes the folder.
  ~host_root();

  // Creates the folder "PREFIX.XXXXXX" and the restart file below it, and
  // sets VUM_HOST_ROOT; false when either cannot be made.
  bool create(const std::string& prefix);

 private:
  std::string dir_;
};

// Blocks SIGINT and SIGTERM in this thread and every thread started later,
// and starts the thread that takes them: it removes the host root that
// exists then and ends the program with 128 + the signal, as the signal
// itself would. Called before any other thread starts.
void end_on_signals();
