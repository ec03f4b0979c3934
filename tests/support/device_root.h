// A device root of a test's own: a temporary folder that stands for "/" of
// the device, holding the device files a test names. The library finds it
// through VUM_HOST_ROOT, which names it while the object lives (the value
// before comes back afterwards); the folder goes with everything in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace vum_test {

class device_root {
 public:
  // Creates the folder and each of `files` ("/sys/power/wake_lock") with its
  // folders, empty; throws std::runtime_error when the folder cannot be made.
  explicit device_root(std::initializer_list<const char*> files = {}) {
    char tmpl[] = "/tmp/vum_device_root.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    if (const char* before = std::getenv("VUM_HOST_ROOT")) before_ = before;
    setenv("VUM_HOST_ROOT", path_.c_str(), 1);
    for (const char* f : files) add_file(f);
  }
  ~device_root() {
    if (before_) {
      setenv("VUM_HOST_ROOT", before_->c_str(), 1);
    } else {
      unsetenv("VUM_HOST_ROOT");
    }
    const std::string cmd = "rm -rf '" + path_ + "'";
    (void)std::system(cmd.c_str());
  }
  device_root(const device_root&) = delete;
  device_root& operator=(const device_root&) = delete;

  const std::string& path() const { return path_; }
  // The host path of the device path `file`.
  std::string at(const std::string& file) const { return path_ + file; }

  // Creates the device file `file` and its folders, with `content`.
  void add_file(const std::string& file, const std::string& content = "") {
    make_parent(file);
    std::ofstream(at(file), std::ios::binary) << content;
  }
  // Makes the device path `file` a symbolic link to `target`; false when it
  // cannot.
  bool add_link(const std::string& file, const std::string& target) {
    make_parent(file);
    return symlink(target.c_str(), at(file).c_str()) == 0;
  }
  // The content of the device file `file`; empty when there is none.
  std::string read(const std::string& file) const {
    std::ifstream in(at(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& file) const {
    struct stat st {};
    return lstat(at(file).c_str(), &st) == 0;
  }

 private:
  void make_parent(const std::string& file) {
    const std::string full = at(file);
    for (size_t pos = path_.size() + 1; (pos = full.find('/', pos)) != std::string::npos; ++pos) {
      mkdir(full.substr(0, pos).c_str(), 0755);
    }
  }

  std::string path_;
  std::optional<std::string> before_;
};

}  // namespace vum_test
