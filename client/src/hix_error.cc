#include "hix_error.h"

#include <unordered_map>

hix_error::hix_error(int code, const std::string& context)
    : std::runtime_error(context + ": " + error_code_to_string(code)) {}

std::string hix_error::error_code_to_string(int code) {
  // Built once, on first use (static initialisation is thread-safe), and
  // never destroyed, so that it serves until the process has exited.
  static const auto* const texts = new std::unordered_map<int, std::string>{
      {0, "hix no error"}, {-1, "hix internal error"},  {-2, "hix service error"},
      {-3, "hix timeout"}, {-21, "hix transport busy"},
  };
  auto it = texts->find(code);
  const std::string& text = (it != texts->end()) ? it->second : std::string("hix error");
  return text + " (" + std::to_string(code) + ")";
}
