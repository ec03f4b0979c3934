// A process that ends while the library's worker holds the kernel wake lock
// leaves it released: each case runs exit_program to its end and reads the
// order of its lock and unlock writes.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device_root.h"

extern char** environ;

namespace {

struct Case {
  const char* mode;
};
constexpr Case kCases[] = {
    {"event-callback-exits"},           // exit() in a queued event callback
    {"error-callback-exits"},           // exit() in the error callback, queued
    {"realtime-error-callback-exits"},  // the same in real-time mode
    {"main-exits-while-a-task-runs"},   // exit() on another thread, the connection never destroyed
    {"main-returns-during-a-flood"},    // return from main while batches keep coming
    // exit() while another thread destroys the last connection, stopped
    // just before the unlock that its destructor writes
    {"exit-while-another-thread-destroys"},
    // return from main while the worker gives back the hold of a callback
    // that destroyed its connection, stopped just before that unlock
    {"main-returns-while-its-callback-destroys"},
    // a forked child ends with exit() while the parent's worker holds the
    // lock: the child writes nothing, the parent unlocks as it exits
    {"child-exits-beside-a-held-lock"},
    // a child forked while the worker is in its unlock write, holding the
    // lock's mutex, ends (the handler takes no mutex in it)
    {"child-forked-while-a-lock-mutex-is-held"},
};

// Runs the program in `mode` to its end (killed after 60 s); its exit status.
int run(const std::string& mode, const std::string& root, const std::string& record) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("VUM_HOST_ROOT=" + root);
  env.push_back("VUM_EXIT_RECORD=" + record);
  env.push_back("VUM_LOG_LEVEL=0");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  std::string program = VUM_EXIT_PROGRAM;
  std::string arg = mode;
  char* argv[] = {&program[0], &arg[0], nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ExitTest, NoWakeLockStaysHeldAfterTheProcess) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    vum_test::device_root root({"/sys/power/wake_lock", "/sys/power/wake_unlock"});
    const std::string record = root.path() + "/record";
    ASSERT_EQ(run(c.mode, root.path(), record), 0);

    std::ifstream in(record);
    std::vector<std::string> writes;
    for (std::string line; std::getline(in, line);) writes.push_back(line);
    std::string all;
    for (const std::string& w : writes) all += w + " ";
    SCOPED_TRACE("writes: " + all);
    ASSERT_FALSE(writes.empty());
    // Held once at a time, released last: each lock has its unlock after it,
    // and no lock comes after the last unlock.
    for (size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(writes[i], i % 2 == 0 ? "lock" : "unlock") << "write " << i;
    }
    EXPECT_EQ(writes.back(), "unlock");
  }
}

}  // namespace
