// Shared set-up of the client tests: stand-ins back at their defaults,
// every log line kept, and a temporary root for the device's files.
#pragma once

#include <gtest/gtest.h>
#include <log_sim.h>
#include <properties_sim.h>
#include <voskel_sim.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class client_test : public ::testing::Test {
 protected:
  void SetUp() override {
    voskel_sim::reset();
    voskel_sim::set_level(4);
    voskel_sim::set_stderr_logging(false);
    properties_sim::clear_all();
    log_sim::clear();
    char tmpl[] = "/tmp/vum_client_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("VUM_HOST_ROOT", root_.c_str(), 1);
  }

  void TearDown() override {
    unsetenv("VUM_HOST_ROOT");
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // The host path of the device path `path`.
  std::string at(const std::string& path) const { return root_ + path; }

  // Creates the device file `path` (and its folders) with `content`.
  void write_file(const std::string& path, const std::string& content = "") {
    make_parent(path);
    std::ofstream(at(path), std::ios::binary) << content;
  }

  // Makes the device path `path` a symbolic link to `target`.
  void link_file(const std::string& path, const std::string& target) {
    make_parent(path);
    ASSERT_EQ(symlink(target.c_str(), at(path).c_str()), 0);
  }

  std::string read_file(const std::string& path) const {
    std::ifstream in(at(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  bool exists(const std::string& path) const {
    struct stat st {};
    return lstat(at(path).c_str(), &st) == 0;
  }

  // Texts of the kept log lines, oldest first.
  static std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const log_sim::line& l : log_sim::lines()) {
      out.push_back(l.text);
    }
    return out;
  }

  // Kept log line texts without their "<function>:<line>, " head, those
  // containing `needle` only.
  static std::vector<std::string> bodies(const std::string& needle) {
    std::vector<std::string> out;
    for (const log_sim::line& l : log_sim::lines()) {
      size_t comma = l.text.find(", ");
      std::string body = comma == std::string::npos ? l.text : l.text.substr(comma + 2);
      if (body.find(needle) != std::string::npos) {
        out.push_back(body);
      }
    }
    return out;
  }

  // The function names heading the kept lines that contain `needle`.
  static std::vector<std::string> heads(const std::string& needle) {
    std::vector<std::string> out;
    for (const log_sim::line& l : log_sim::find(needle)) {
      out.push_back(l.text.substr(0, l.text.find(':')));
    }
    return out;
  }

 private:
  void make_parent(const std::string& path) {
    std::string full = at(path);
    for (size_t pos = root_.size() + 1; (pos = full.find('/', pos)) != std::string::npos; ++pos) {
      mkdir(full.substr(0, pos).c_str(), 0755);
    }
  }

  std::string root_;
};
