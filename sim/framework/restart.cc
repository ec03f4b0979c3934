#include "restart.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "framework_sim.h"
#include "hix/hix_client.h"
#include "hix_sim.h"
#include "sensor.h"

namespace framework_sim {
namespace {

// The kernel's restart control files of the sensor processor, in the order
// the library tries them.
constexpr const char* kRestartFiles[] = {"/sys/kernel/boot_nupa/ssr", "/sys/kernel/boot_adsp/ssr"};

std::atomic<uint64_t> restart_count{0};

// A thread that waits for writes to the restart files; destroying it stops
// the thread.
class restart_watch {
 public:
  restart_watch(int inotify_fd, std::map<int, std::string> files,
                std::chrono::milliseconds down_time)
      : inotify_fd_(inotify_fd),
        stop_fd_(eventfd(0, EFD_CLOEXEC)),
        files_(std::move(files)),
        down_time_(down_time),
        thread_([this] { run(); }) {}

  ~restart_watch() {
    const uint64_t one = 1;
    if (write(stop_fd_, &one, sizeof one) != sizeof one) {
      std::abort();  // the thread would never end
    }
    thread_.join();
    close(stop_fd_);
    close(inotify_fd_);
  }

  restart_watch(const restart_watch&) = delete;
  restart_watch& operator=(const restart_watch&) = delete;

 private:
  void run() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents != 0) return;
      const ssize_t n = read(inotify_fd_, buf, sizeof buf);
      for (ssize_t off = 0; off < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        auto it = files_.find(ev->wd);
        if ((ev->mask & IN_CLOSE_WRITE) != 0 && it != files_.end() && begins_with_1(it->second)) {
          restart(down_time_);
        }
      }
    }
  }

  static bool begins_with_1(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    return in.get(c) && c == '1';
  }

  const int inotify_fd_;
  const int stop_fd_;
  const std::map<int, std::string> files_;  // watch descriptor -> path
  const std::chrono::milliseconds down_time_;
  std::thread thread_;  // last: starts once the members above are set
};

std::mutex watch_mutex;  // guards watch
std::unique_ptr<restart_watch> watch;

}  // namespace

void restart(std::chrono::milliseconds down_time) {
  ++restart_count;
  stop_streams();
  // As when the processor dies: the connections break first, then the
  // service goes away until the processor is back.
  for (uint64_t client_id : hix_sim::clients()) {
    hix_sim::break_connection(client_id, HIX_SERVICE_ERR);
  }
  hix_sim::set_service_available(false);
  hix_sim::set_service_available(true, down_time);
}

bool watch_restart_files(std::chrono::milliseconds down_time) {
  stop_watching_restart_files();
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  const char* root = std::getenv("VUM_HOST_ROOT");
  std::map<int, std::string> files;
  for (const char* file : kRestartFiles) {
    const std::string path = std::string(root != nullptr ? root : "") + file;
    const int wd = inotify_add_watch(fd, path.c_str(), IN_CLOSE_WRITE);
    if (wd >= 0) {
      files[wd] = path;
    }
  }
  if (files.empty()) {
    close(fd);
    return false;
  }
  auto started = std::make_unique<restart_watch>(fd, std::move(files), down_time);
  std::lock_guard<std::mutex> lock(watch_mutex);
  watch = std::move(started);
  return true;
}

void stop_watching_restart_files() {
  std::unique_ptr<restart_watch> stopped;
  {
    std::lock_guard<std::mutex> lock(watch_mutex);
    stopped = std::move(watch);
  }
  // Joined outside the lock: the thread may be restarting right now.
}

uint64_t restarts() { return restart_count; }

void reset_restarts() {
  stop_watching_restart_files();
  restart_count = 0;
}

}  // namespace framework_sim
