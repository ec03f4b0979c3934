// Shared set-up of the client tests: the stand-ins at their start
// (vum_test::fixture) and a temporary root for the device's files.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture.h"
#include "log_sim.h"

class ClientTest : public vum_test::fixture {
 protected:
  void SetUp() override {
    vum_test::fixture::SetUp();
    char tmpl[] = "/tmp/vum_client_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("VUM_HOST_ROOT", root_.c_str(), 1);
  }

  void TearDown() override {
    unsetenv("VUM_HOST_ROOT");
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    vum_test::fixture::TearDown();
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
