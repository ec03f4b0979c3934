#include "host_root.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "framework_sim.h"

namespace {

// The host root that exists now, for the signal thread; guarded by
// root_mutex.
std::mutex root_mutex;
std::string root_dir;

}  // namespace

bool host_root::create(const std::string& prefix) {
  std::error_code ec;
  std::string tmpl = (std::filesystem::temp_directory_path(ec) / (prefix + ".XXXXXX")).string();
  if (ec || mkdtemp(tmpl.data()) == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(root_mutex);
    root_dir = tmpl;
  }
  dir_ = tmpl;
  std::filesystem::create_directories(dir_ + "/sys/kernel/boot_nupa", ec);
  std::ofstream(dir_ + "/sys/kernel/boot_nupa/ssr") << "0";
  setenv("VUM_HOST_ROOT", dir_.c_str(), 1);
  return !ec && std::filesystem::exists(dir_ + "/sys/kernel/boot_nupa/ssr");
}

host_root::~host_root() {
  if (dir_.empty()) return;
  framework_sim::stop_watching_restart_files();
  unsetenv("VUM_HOST_ROOT");
  std::lock_guard<std::mutex> lock(root_mutex);
  root_dir.clear();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void end_on_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    std::lock_guard<std::mutex> lock(root_mutex);
    if (!root_dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(root_dir, ec);
    }
    std::fflush(stdout);
    _exit(128 + sig);
  }).detach();
}
