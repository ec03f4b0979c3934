// The function names that head the kept log lines ("<function>:<line>, ...").
#pragma once

#include <string>
#include <vector>

#include "log_sim.h"

namespace vum_test {

// The function names heading the kept log lines that contain `needle`.
inline std::vector<std::string> log_heads(const std::string& needle) {
  std::vector<std::string> out;
  for (const log_sim::line& l : log_sim::find(needle)) {
    out.push_back(l.text.substr(0, l.text.find(':')));
  }
  return out;
}

}  // namespace vum_test
