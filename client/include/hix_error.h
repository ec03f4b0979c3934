// The exception thrown when a call into the HIX client library fails.
#pragma once

#include <stdexcept>
#include <string>

#include "vum_export.h"

class VUM_EXPORT hix_error : public std::runtime_error {
 public:
  // what() is context + ": " + error_code_to_string(code).
  hix_error(int code, const std::string& context);

  // The code's text, then " (", the code in signed decimal and ")".
  static std::string error_code_to_string(int code);
};
