// A program that ends while the worker of an unsuspendable connection holds
// the kernel wake lock, in the way its argument names (exit_test runs it).
// Its write() records, in order, each write of a name to the wake-lock files
// below VUM_HOST_ROOT as a line "lock" or "unlock" in the file named by
// VUM_EXIT_RECORD.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "hix_sim.h"
#include "properties_sim.h"
#include "vum_connection.h"

namespace {

using write_fn = ssize_t (*)(int, const void*, size_t);

struct record {
  write_fn next = nullptr;
  int out = -1;
  struct stat lock_file {};
  struct stat unlock_file {};
};

// Never destroyed: the library writes during the exit.
record& the_record() {
  static record* r = new record;
  return *r;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void start_record() {
  record& r = the_record();
  r.next = reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "write"));
  const std::string root = std::getenv("VUM_HOST_ROOT");
  stat((root + "/sys/power/wake_lock").c_str(), &r.lock_file);
  stat((root + "/sys/power/wake_unlock").c_str(), &r.unlock_file);
  r.out = open(std::getenv("VUM_EXIT_RECORD"), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

void wait_forever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

vum_connection* unsuspendable(std::function<void(const uint8_t*, size_t)> cb) {
  auto* conn = new vum_connection(std::move(cb));
  conn->set_unsuspendable_channel();
  return conn;
}

// In static storage: destroyed at exit, after the library's exit handler.
std::unique_ptr<vum_connection> kept;
// Never destroyed (its task never returns), but reachable.
vum_connection* stuck = nullptr;

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  record& r = the_record();
  if (r.next == nullptr) {
    r.next = reinterpret_cast<write_fn>(dlsym(RTLD_NEXT, "write"));
  }
  const ssize_t rc = r.next(fd, buf, n);
  struct stat st {};
  if (rc > 0 && r.out != -1 && fd != r.out && fstat(fd, &st) == 0) {
    if (same_file(st, r.lock_file)) {
      r.next(r.out, "lock\n", 5);
    } else if (same_file(st, r.unlock_file)) {
      r.next(r.out, "unlock\n", 7);
    }
  }
  return rc;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string mode = argv[1];
  start_record();
  hix_sim::attach();
  if (mode != "realtime-error-callback-exits") {
    properties_sim::set("persist.vendor.sensors.enable.rt_task", "false");
  }

  if (mode == "event-callback-exits") {
    kept.reset(unsuspendable([](const uint8_t*, size_t) { std::exit(0); }));
    hix_sim::push_report(hix_sim::clients().at(0), "last");
    wait_forever();
  }
  if (mode == "error-callback-exits" || mode == "realtime-error-callback-exits") {
    kept.reset(unsuspendable([](const uint8_t*, size_t) {}));
    kept->register_error_cb([](vum_error_type) { std::exit(0); });
    hix_sim::break_connection(hix_sim::clients().at(0), 1);
    wait_forever();
  }
  if (mode == "main-exits-while-a-task-runs") {
    static std::atomic<bool> started{false};
    stuck = unsuspendable([](const uint8_t*, size_t) {
      started = true;
      wait_forever();
    });
    hix_sim::push_report(hix_sim::clients().at(0), "stuck");
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::exit(0);
  }
  if (mode == "main-returns-during-a-flood") {
    static std::atomic<int> delivered{0};
    kept.reset(unsuspendable([](const uint8_t*, size_t) {
      ++delivered;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }));
    const uint64_t client = hix_sim::clients().at(0);
    // Goes on delivering while the process exits.
    std::thread([client] {
      while (hix_sim::push_report(client, "flood") == 0) {
      }
    }).detach();
    while (delivered < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  }
  std::fprintf(stderr, "exit_program: unknown mode %s\n", mode.c_str());
  return 2;
}
