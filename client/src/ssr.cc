#include "ssr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "host_path.h"
#include "ssr_after_failures.h"
#include "vum_log.h"
#include "vum_property.h"

namespace {

constexpr const char* kSsrFile = "/sys/kernel/boot_nupa/ssr";
constexpr const char* kSsrFallbackFile = "/sys/kernel/boot_adsp/ssr";
constexpr unsigned kPauseAfterRestartS = 2;

// Set from the start of a restart request to the end of its pause (and, for
// the transport's restarts, until the count of failures is back at 0): one
// restart at a time in the process.
std::atomic<bool> restart_under_way{false};

// Ends the restart request on every way out of trigger_ssr.
struct restart_request_end {
  ~restart_request_end() { restart_under_way = false; }
};

}  // namespace

bool support_ssr_trigger() {
  std::string value = vum_property("persist.vendor.sensors.hal_trigger_ssr", "false");
  VUM_LOGD("ssr_prop: %s", value.c_str());
  if (!vum_property_is_true(value)) {
    return false;
  }
  VUM_LOGI("support_ssr_trigger: %s", value.c_str());
  return true;
}

namespace {

// The request and its pause, while restart_under_way is held. The lines are
// logged under trigger_ssr's name.
int request_restart() {
  if (!support_ssr_trigger()) {
    VUM_LOGD_AS("trigger_ssr", "trigger_ssr not supported");
    return -1;
  }
  std::string path = host_path(kSsrFile);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    path = host_path(kSsrFallbackFile);
  }
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    VUM_LOGD_AS("trigger_ssr", "failed to open sys/kernel/boot_*/ssr");
    return -1;
  }
  if (write(fd, "1", 1) >= 1) {
    VUM_LOGE_AS("trigger_ssr", "ssr triggered successfully");
    close(fd);
    sleep(kPauseAfterRestartS);
    return 0;
  }
  int write_errno = errno;
  VUM_LOGE_AS("trigger_ssr", "failed to write sys/kernel/boot_nupa/ssr");
  close(fd);
  errno = write_errno;
  std::perror("Error");
  return -1;
}

// Takes restart_under_way; false (logged) when another restart holds it.
bool begin_restart() {
  // Tested first: the requests that a burst of failed sends makes during a
  // restart neither read the property nor log its lines.
  if (restart_under_way.exchange(true)) {
    VUM_LOGD_AS("trigger_ssr", "ssr restart already under way");
    return false;
  }
  return true;
}

}  // namespace

int trigger_ssr() {
  if (!begin_restart()) {
    return -1;
  }
  restart_request_end end;
  return request_restart();
}

int trigger_ssr_after_failures(std::atomic<int32_t>& failures, int32_t threshold) {
  if (!begin_restart()) {
    return -1;
  }
  restart_request_end end;
  if (failures.load() <= threshold) {
    return -1;
  }
  const int rc = request_restart();
  if (rc == 0) {
    failures = 0;
  }
  return rc;
}
