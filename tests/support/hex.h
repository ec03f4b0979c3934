// Wire bytes as hex strings ("0A 01 61") in tests of every area.
#pragma once

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace vum_test {

// "0A 01 61" -> the three bytes; digits in either case, white space ignored.
// Any other character, or an odd number of digits, throws.
inline std::string from_hex(const std::string& hex) {
  std::string out;
  int high = -1;
  for (char c : hex) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument(hex);
    const int nibble = std::isdigit(static_cast<unsigned char>(c))
                           ? c - '0'
                           : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
    if (high < 0) {
      high = nibble;
    } else {
      out.push_back(static_cast<char>(high << 4 | nibble));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument(hex);
  return out;
}

// The bytes as upper-case hex pairs separated by single spaces.
inline std::string to_hex(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    char pair[4];
    std::snprintf(pair, sizeof pair, out.empty() ? "%02X" : " %02X", b);
    out += pair;
  }
  return out;
}

}  // namespace vum_test
