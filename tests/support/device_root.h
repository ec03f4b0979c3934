// A device root of a test's own: a temporary folder that stands for "/" of
// the device (VUM_HOST_ROOT), holding the device files a test names, empty;
// removed with everything in it when the object goes.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace vum_test {

class device_root {
 public:
  // Creates the folder and each of `files` ("/sys/power/wake_lock") with its
  // folders; throws std::runtime_error when the folder cannot be made.
  explicit device_root(std::initializer_list<const char*> files = {}) {
    char tmpl[] = "/tmp/vum_device_root.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    for (const char* f : files) add_file(f);
  }
  ~device_root() {
    const std::string cmd = "rm -rf '" + path_ + "'";
    (void)std::system(cmd.c_str());
  }
  device_root(const device_root&) = delete;
  device_root& operator=(const device_root&) = delete;

  const std::string& path() const { return path_; }

  // Creates the device file `file` and its folders, with `content`.
  void add_file(const std::string& file, const std::string& content = "") {
    const std::string full = path_ + file;
    for (size_t pos = path_.size() + 1; (pos = full.find('/', pos)) != std::string::npos; ++pos) {
      mkdir(full.substr(0, pos).c_str(), 0755);
    }
    std::ofstream(full, std::ios::binary) << content;
  }

 private:
  std::string path_;
};

}  // namespace vum_test
