#include "sns_wakelock.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "host_path.h"
#include "vum_log.h"

struct sns_wakelock::kernel_lock {
  std::mutex mutex;   // guards the members below, taken in get(), put() and the destructor
  int32_t count = 0;  // hold count of every object of the name
  bool _heldwakelock = false;
  // The last lock write failed; the error line is not logged again until a
  // write has succeeded.
  bool lock_write_failed = false;
  // Released as the process exits: no lock is written any more.
  bool exited = false;
};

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

// The kernel locks of the names in use (as void: the lock's type is private
// to the class). Never destroyed: objects may outlive static destruction.
// Its mutex is never taken under a kernel lock's mutex.
struct lock_registry {
  std::mutex mutex;  // guards locks
  std::unordered_map<std::string, std::weak_ptr<void>> locks;
};
lock_registry& registry() {
  static lock_registry* r = new lock_registry;
  return *r;
}

// The objects whose locks are released at exit. Never destroyed. Its mutex
// is taken before a kernel lock's mutex, never under it.
struct exit_registry {
  // The process whose workers marked their locks, set as the handler is
  // installed. A forked child inherits the handler, the list and perhaps a
  // mutex held by a thread it does not have: there the handler does nothing.
  std::atomic<pid_t> owner{0};
  std::mutex mutex;  // guards the members below
  std::unordered_set<const sns_wakelock*> marked;
  bool exited = false;  // the exit handler has run
};
exit_registry& at_exit() {
  static exit_registry* r = new exit_registry;
  return *r;
}
}  // namespace

std::shared_ptr<sns_wakelock::kernel_lock> sns_wakelock::lock_of(const std::string& name) {
  lock_registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::weak_ptr<void>& entry = r.locks[name];
  std::shared_ptr<kernel_lock> found = std::static_pointer_cast<kernel_lock>(entry.lock());
  if (!found) {
    found = std::make_shared<kernel_lock>();
    entry = found;
  }
  return found;
}

void sns_wakelock::drop(std::shared_ptr<kernel_lock> lock, const std::string& name) {
  lock_registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  lock.reset();
  auto it = r.locks.find(name);
  if (it != r.locks.end() && it->second.expired()) {
    r.locks.erase(it);
  }
}

sns_wakelock::sns_wakelock(std::string name)
    : shared_(lock_of(name)), own_(0), name(std::move(name)), fd_lock(-1), fd_unlock(-1) {
  fd_lock = open_control(kLockFile, __func__);
  fd_unlock = open_control(kUnlockFile, __func__);
}

void sns_wakelock::release_at_exit() {
  static std::once_flag handler;
  exit_registry& r = at_exit();
  std::call_once(handler, [&r] {
    r.owner.store(getpid(), std::memory_order_release);
    std::atexit(release_marked_locks);
  });
  std::lock_guard<std::mutex> guard(r.mutex);
  if (!r.exited) {
    r.marked.insert(this);
    return;
  }
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->exited = true;
}

void sns_wakelock::release_marked_locks() {
  exit_registry& r = at_exit();
  // Before any mutex: in a forked child one may stay locked for good.
  if (r.owner.load(std::memory_order_acquire) != getpid()) {
    return;
  }
  std::lock_guard<std::mutex> guard(r.mutex);
  r.exited = true;
  for (const sns_wakelock* w : r.marked) {
    kernel_lock& k = *w->shared_;
    std::lock_guard<std::mutex> lock(k.mutex);
    k.exited = true;
    if (k._heldwakelock && w->fd_unlock != -1) {
      if (write_name(w->fd_unlock, w->name)) {
        VUM_LOGV("sucess release %s wakelock", w->name.c_str());
        k._heldwakelock = false;
      } else {
        VUM_LOGE("failed in write:%s wake unlock", w->name.c_str());
      }
    }
  }
}

sns_wakelock::~sns_wakelock() {
  {
    // Unlisted and released under the exit list's mutex as one step: an exit
    // handler that runs meanwhile waits until the unlock is written, and one
    // that ran before has released the lock already.
    exit_registry& r = at_exit();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.marked.erase(this);
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->count -= own_;
    own_ = 0;
    if (shared_->count == 0 && shared_->_heldwakelock && fd_unlock != -1) {
      if (write_name(fd_unlock, name)) {
        VUM_LOGV("sucess release %s wakelock", name.c_str());
        shared_->_heldwakelock = false;
      } else {
        VUM_LOGE("failed in write:%s wake unlock", name.c_str());
      }
    }
  }
  if (fd_lock != -1) {
    close(fd_lock);
  }
  if (fd_unlock != -1) {
    close(fd_unlock);
  }
  drop(std::move(shared_), name);
}

bool sns_wakelock::get() {
  kernel_lock& k = *shared_;
  std::lock_guard<std::mutex> lock(k.mutex);
  if (fd_lock == -1) {
    VUM_LOGD("open wakelock fd(%d) failed for %s", fd_lock, name.c_str());
    return false;
  }
  if (k.exited) {
    return false;  // the process is exiting: released for good
  }
  if (k.count == INT32_MAX) {
    VUM_LOGE("set count(:%ul) reached max for %s", static_cast<unsigned>(k.count), name.c_str());
    return false;
  }
  ++own_;
  if (k.count++ != 0 && k._heldwakelock) {
    VUM_LOGV("set count(:%ul)is > 1 for %s", static_cast<unsigned>(k.count), name.c_str());
  } else if (write_name(fd_lock, name)) {
    // The first hold, or one that finds the lock not held after a failed
    // write.
    VUM_LOGV("sucess wakelock get:%s", name.c_str());
    k._heldwakelock = true;
    k.lock_write_failed = false;
  } else if (!k.lock_write_failed) {
    // Once per run of failures, not at the rate of the holds.
    VUM_LOGE("write fail wakelock get:%s", name.c_str());
    k.lock_write_failed = true;
  }
  return true;
}

void sns_wakelock::put(bool release) {
  kernel_lock& k = *shared_;
  std::lock_guard<std::mutex> lock(k.mutex);
  if (fd_unlock == -1) {
    VUM_LOGV("open release lock fd(%d) failed for %s", fd_unlock, name.c_str());
    return;
  }
  // Only a hold of this object is given back, so the count never goes below
  // 0 and a put without a hold changes nothing.
  const bool gave_back = own_ > 0;
  if (gave_back) {
    --own_;
    --k.count;
  }
  if (gave_back && k.count == 0 && k._heldwakelock && release) {
    if (write_name(fd_unlock, name)) {
      VUM_LOGV("sucess release %s wakelock", name.c_str());
      k._heldwakelock = false;
    } else {
      VUM_LOGE("failed in write:%s wake unlock", name.c_str());
    }
    return;
  }
  VUM_LOGV(" _heldwakelock:%d count:%ul for %s", k._heldwakelock, static_cast<unsigned>(k.count),
           name.c_str());
}
