#include "ssr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "host_path.h"
#include "vum_log.h"
#include "vum_property.h"

namespace {

constexpr const char* kSsrFile = "/sys/kernel/boot_nupa/ssr";
constexpr const char* kSsrFallbackFile = "/sys/kernel/boot_adsp/ssr";
constexpr unsigned kPauseAfterRestartS = 2;

// Set from the start of a restart request to the end of its pause: one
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

int trigger_ssr() {
  // Tested first: the requests that a burst of failed sends makes during a
  // restart neither read the property nor log its lines.
  if (restart_under_way.exchange(true)) {
    VUM_LOGD("ssr restart already under way");
    return -1;
  }
  restart_request_end end;
  if (!support_ssr_trigger()) {
    VUM_LOGD("trigger_ssr not supported");
    return -1;
  }
  std::string path = host_path(kSsrFile);
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    path = host_path(kSsrFallbackFile);
  }
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    VUM_LOGD("failed to open sys/kernel/boot_*/ssr");
    return -1;
  }
  if (write(fd, "1", 1) >= 1) {
    VUM_LOGE("ssr triggered successfully");
    close(fd);
    sleep(kPauseAfterRestartS);
    return 0;
  }
  int write_errno = errno;
  VUM_LOGE("failed to write sys/kernel/boot_nupa/ssr");
  close(fd);
  errno = write_errno;
  std::perror("Error");
  return -1;
}
