// The command line of the example programs: flags, options with a value
// (each with what it accepts and its reader) and, for a program that takes
// them, operands. One parser for both programs, so that a bad option reads
// the same in each: its first line names the option and what it accepts.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace command_line {

// A flag: set when given.
struct flag {
  const char* name;
  bool* value;
};

// An option with a value: what it accepts, and its reader (false for a value
// it does not accept).
struct value_option {
  const char* name;
  std::string accepts;
  std::function<bool(const char* value)> read;
};

// A whole number from `min` to `max` ("a whole number of UNIT from MIN to
// MAX"; `unit` may be empty).
value_option whole_number(const char* name, const char* unit, long min, long max, long* out);
value_option whole_number(const char* name, const char* unit, long min, long max,
                          std::optional<long>* out);
// A number above 0 and at most `max` ("a number of UNIT (above 0, at most MAX)").
value_option positive_number(const char* name, const char* unit, double max,
                             std::optional<double>* out);
// A non-empty string.
value_option text(const char* name, const char* accepts, std::string* out);
// The wait for each answer, the same in every program.
value_option timeout_ms(long* out);

// What a program accepts.
struct spec {
  const char* program;
  // Prints the usage to `out`.
  std::function<void(FILE* out)> usage;
  std::vector<flag> flags;
  std::vector<value_option> values;
  // Where operands go; null when the program takes none (an operand is then
  // an unknown option). An operand that is empty is refused as
  // "OPERAND_NAME: expected OPERAND_ACCEPTS, got """.
  std::vector<std::string>* operands = nullptr;
  const char* operand_name = "";
  const char* operand_accepts = "";
};

// Reads argv into the places that `s` names. Returns the exit code when the
// program is to end now: 0 after printing the usage on stdout for -h or
// --help (wherever it stands), 2 after a bad option (see usage_error);
// nothing when the program goes on.
std::optional<int> parse(const spec& s, int argc, char** argv);

// "PROGRAM: LINE" and the usage on stderr; returns 2.
int usage_error(const spec& s, const std::string& line);

}  // namespace command_line
