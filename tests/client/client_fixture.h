// Shared set-up of the client tests: the stand-ins at their start
// (vum_test::fixture) and a device root of the test's own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device_root.h"
#include "fixture.h"
#include "log_heads.h"
#include "log_sim.h"

class ClientTest : public vum_test::fixture {
 protected:
  void SetUp() override {
    vum_test::fixture::SetUp();
    ASSERT_NO_THROW(root_.emplace());
  }

  void TearDown() override {
    root_.reset();
    vum_test::fixture::TearDown();
  }

  // The host path of the device path `path`.
  std::string at(const std::string& path) const { return root_->at(path); }

  // Creates the device file `path` (and its folders) with `content`.
  void write_file(const std::string& path, const std::string& content = "") {
    root_->add_file(path, content);
  }

  // Makes the device path `path` a symbolic link to `target`.
  void link_file(const std::string& path, const std::string& target) {
    ASSERT_TRUE(root_->add_link(path, target));
  }

  std::string read_file(const std::string& path) const { return root_->read(path); }

  bool exists(const std::string& path) const { return root_->exists(path); }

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

 private:
  std::optional<vum_test::device_root> root_;
};
