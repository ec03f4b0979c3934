// A program that ends while the worker of an unsuspendable connection holds
// the kernel wake lock, in the way its argument names (exit_test runs it).
// Its write() records, in order, each write of a name to the wake-lock files
// below VUM_HOST_ROOT as a line "lock" or "unlock" in the file named by
// VUM_EXIT_RECORD. Exit status 3: a moment the mode waits for never came.
//
// write() can also stop the thread that writes an unlock (a thread marked
// to, or any once armed) until the process exits: the destruction of the
// last connection then stops just before its unlock is written. pthread_join
// tells when the destroying thread has begun to join the worker's thread.

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Waits up to 30 s for `done`; exits with status 3 when it does not come.
template <typename Pred>
void wait_for(Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) _exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The stop in write(): the thread marked `destroying`, or any thread once
// `stop_next_unlock` is set, stops in its next unlock write (`stopped`). It
// goes on once `resume` is set, or once the process has begun to exit
// (`exiting`, set by a handler that runs before the library's) and the
// library's handler has not ended within 200 ms (`exit_handled`, set by a
// handler that runs after it); when that handler ends first, the thread
// stays stopped until the process is gone, as a thread the exit overtakes.
thread_local bool destroying = false;
std::atomic<bool> stop_next_unlock{false};
std::atomic<bool> stopped{false};
std::atomic<bool> resume{false};
std::atomic<bool> exiting{false};
std::atomic<bool> exit_handled{false};
// Set when the thread marked `destroying` begins to join `joined_thread`.
std::atomic<pthread_t> joined_thread{};
std::atomic<bool> join_entered{false};

void stop_in_unlock() {
  stopped = true;
  while (!resume && !exiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (resume) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  while (std::chrono::steady_clock::now() < until) {
    if (exit_handled) wait_forever();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Set before the library's exit handler is registered (it runs after it).
void mark_exit_handled() { exit_handled = true; }
// Set once the library's handler is registered (it runs before it).
void mark_exiting() { exiting = true; }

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
  struct stat st {};
  const bool to_unlock =
      r.out != -1 && fd != r.out && fstat(fd, &st) == 0 && same_file(st, r.unlock_file);
  if (to_unlock && (destroying || stop_next_unlock.exchange(false))) {
    destroying = false;
    stop_in_unlock();
  }
  const ssize_t rc = r.next(fd, buf, n);
  if (rc > 0 && r.out != -1 && fd != r.out && fstat(fd, &st) == 0) {
    if (same_file(st, r.lock_file)) {
      r.next(r.out, "lock\n", 5);
    } else if (same_file(st, r.unlock_file)) {
      r.next(r.out, "unlock\n", 7);
    }
  }
  return rc;
}

extern "C" int pthread_join(pthread_t t, void** ret) {
  using join_fn = int (*)(pthread_t, void**);
  static join_fn real = reinterpret_cast<join_fn>(dlsym(RTLD_NEXT, "pthread_join"));
  if (destroying && pthread_equal(t, joined_thread.load()) != 0) join_entered = true;
  return real(t, ret);
}

// Forks a child that ends with exit() at once; 0 when it did within 30 s.
int fork_a_child_that_exits() {
  const pid_t child = fork();
  if (child == 0) std::exit(0);
  if (child < 0) return 1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string mode = argv[1];
  start_record();
  std::atexit(mark_exit_handled);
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
  if (mode == "exit-while-another-thread-destroys") {
    // A report runs while two more wait with their holds: the destructor,
    // joining the worker, drops them and gives their holds back, writing
    // the unlock.
    static std::atomic<bool> started{false};
    vum_connection* conn = unsuspendable([](const uint8_t*, size_t) {
      if (started.exchange(true)) return;
      joined_thread = pthread_self();
      wait_for([] { return join_entered.load(); });
    });
    std::atexit(mark_exiting);
    const uint64_t client = hix_sim::clients().at(0);
    hix_sim::push_report(client, "running");
    wait_for([] { return started.load(); });
    hix_sim::push_report(client, "waiting");
    hix_sim::push_report(client, "waiting");
    hix_sim::flush(client, std::chrono::seconds(30));
    std::thread([conn] {
      destroying = true;
      delete conn;
    }).detach();
    wait_for([] { return stopped.load(); });
    std::exit(0);
  }
  if (mode == "main-returns-while-its-callback-destroys") {
    // The report's hold is given back on the worker once the callback that
    // destroyed the connection has returned.
    static vum_connection* conn = nullptr;
    static std::atomic<bool> ready{false};
    conn = unsuspendable([](const uint8_t*, size_t) {
      wait_for([] { return ready.load(); });
      destroying = true;
      delete conn;
    });
    ready = true;
    std::atexit(mark_exiting);
    hix_sim::push_report(hix_sim::clients().at(0), "last");
    wait_for([] { return stopped.load(); });
    return 0;
  }
  if (mode == "child-exits-beside-a-held-lock") {
    static std::atomic<bool> started{false};
    stuck = unsuspendable([](const uint8_t*, size_t) {
      started = true;
      wait_forever();
    });
    hix_sim::push_report(hix_sim::clients().at(0), "held");
    wait_for([] { return started.load(); });
    if (fork_a_child_that_exits() != 0) return 4;
    std::exit(0);
  }
  if (mode == "child-forked-while-a-lock-mutex-is-held") {
    // The worker stops in its unlock write, with the lock's mutex held.
    static std::atomic<bool> done{false};
    stuck = unsuspendable([](const uint8_t*, size_t) { done = true; });
    stop_next_unlock = true;
    hix_sim::push_report(hix_sim::clients().at(0), "one");
    wait_for([] { return stopped.load(); });
    const int child = fork_a_child_that_exits();
    resume = true;
    if (child != 0) return 4;
    return 0;
  }
  std::fprintf(stderr, "exit_program: unknown mode %s\n", mode.c_str());
  return 2;
}
