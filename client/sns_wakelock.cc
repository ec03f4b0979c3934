#include "sns_wakelock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "host_path.h"
#include "vum_log.h"

namespace {

constexpr const char* kLockFile = "/sys/power/wake_lock";
constexpr const char* kUnlockFile = "/sys/power/wake_unlock";

// `caller` heads the log line.
int open_control(const char* path, const char* caller) {
  std::string real = host_path(path);
  int fd = open(real.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once: the logging calls may change errno.
    const int open_errno = errno;
    VUM_LOGE_AS(caller, "fatal error opening \"%s\": %s\n", path, strerror(open_errno));
  }
  return fd;
}

// One write of the name; done when at least one byte went out.
bool write_name(int fd, const std::string& name) {
  return write(fd, name.data(), name.size()) >= 1;
}

}  // namespace

sns_wakelock::sns_wakelock(std::string name)
    : count(0),
      name(std::move(name)),
      fd_lock(-1),
      fd_unlock(-1),
      _heldwakelock(false),
      lock_write_failed(false) {
  pthread_mutex_init(&mutex, nullptr);
  fd_lock = open_control(kLockFile, __func__);
  fd_unlock = open_control(kUnlockFile, __func__);
}

sns_wakelock::~sns_wakelock() {
  if (_heldwakelock && fd_unlock != -1) {
    if (write_name(fd_unlock, name)) {
      VUM_LOGV("sucess release %s wakelock", name.c_str());
      _heldwakelock = false;
      count = 0;
    } else {
      VUM_LOGE("failed in write:%s wake unlock", name.c_str());
    }
  }
  if (fd_lock != -1) {
    close(fd_lock);
  }
  if (fd_unlock != -1) {
    close(fd_unlock);
  }
  pthread_mutex_destroy(&mutex);
}

bool sns_wakelock::get() {
  pthread_mutex_lock(&mutex);
  bool counted = false;
  if (fd_lock == -1) {
    VUM_LOGD("open wakelock fd(%d) failed for %s", fd_lock, name.c_str());
  } else if (count == INT32_MAX) {
    VUM_LOGE("set count(:%ul) reached max for %s", static_cast<unsigned>(count), name.c_str());
  } else {
    counted = true;
    if (count++ != 0 && _heldwakelock) {
      VUM_LOGV("set count(:%ul)is > 1 for %s", static_cast<unsigned>(count), name.c_str());
    } else if (write_name(fd_lock, name)) {
      // The first hold, or one that finds the lock not held after a failed
      // write.
      VUM_LOGV("sucess wakelock get:%s", name.c_str());
      _heldwakelock = true;
      lock_write_failed = false;
    } else if (!lock_write_failed) {
      // Once per run of failures, not at the rate of the holds.
      VUM_LOGE("write fail wakelock get:%s", name.c_str());
      lock_write_failed = true;
    }
  }
  pthread_mutex_unlock(&mutex);
  return counted;
}

void sns_wakelock::put(bool release) {
  pthread_mutex_lock(&mutex);
  if (fd_unlock == -1) {
    VUM_LOGV("open release lock fd(%d) failed for %s", fd_unlock, name.c_str());
  } else {
    // The count is the holds taken and not yet given back: never below 0.
    if (count > 0) {
      count--;
    }
    if (_heldwakelock && count == 0 && release) {
      if (write_name(fd_unlock, name)) {
        VUM_LOGV("sucess release %s wakelock", name.c_str());
        _heldwakelock = false;
      } else {
        VUM_LOGE("failed in write:%s wake unlock", name.c_str());
      }
    } else {
      VUM_LOGV(" _heldwakelock:%d count:%ul for %s", _heldwakelock, static_cast<unsigned>(count),
               name.c_str());
    }
  }
  pthread_mutex_unlock(&mutex);
}
