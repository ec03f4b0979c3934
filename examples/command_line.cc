#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace command_line {
namespace {

bool parse_long(const char* s, long min, long max, long* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || errno != 0 || v < min || v > max) return false;
  *out = v;
  return true;
}

bool parse_positive(const char* s, double max, double* out) {
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  if (end == s || *end != '\0' || !std::isfinite(v) || v <= 0 || v > max) return false;
  *out = v;
  return true;
}

std::string of_unit(const char* unit) {
  return *unit == '\0' ? std::string() : std::string(" of ") + unit;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::string whole_accepts(const char* unit, long min, long max) {
  return "a whole number" + of_unit(unit) + " from " + std::to_string(min) + " to " +
         std::to_string(max);
}

bool is_help(const char* arg) {
  return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0;
}

}  // namespace

value_option whole_number(const char* name, const char* unit, long min, long max, long* out) {
  return {name, whole_accepts(unit, min, max),
          [=](const char* value) { return parse_long(value, min, max, out); }};
}

value_option whole_number(const char* name, const char* unit, long min, long max,
                          std::optional<long>* out) {
  return {name, whole_accepts(unit, min, max), [=](const char* value) {
            long l = 0;
            if (!parse_long(value, min, max, &l)) return false;
            *out = l;
            return true;
          }};
}

value_option positive_number(const char* name, const char* unit, double max,
                             std::optional<double>* out) {
  return {name, "a number" + of_unit(unit) + " (above 0, at most " + number(max) + ")",
          [=](const char* value) {
            double d = 0;
            if (!parse_positive(value, max, &d)) return false;
            *out = d;
            return true;
          }};
}

value_option text(const char* name, const char* accepts, std::string* out) {
  return {name, accepts, [=](const char* value) {
            if (*value == '\0') return false;
            *out = value;
            return true;
          }};
}

value_option timeout_ms(long* out) { return whole_number("--timeout-ms", "ms", 1, 600000, out); }

int usage_error(const spec& s, const std::string& line) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %s\n", s.program, line.c_str());
  s.usage(stderr);
  return 2;
}

std::optional<int> parse(const spec& s, int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (is_help(argv[i])) {
      s.usage(stdout);
      return 0;
    }
  }
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const flag* f = nullptr;
    for (const flag& candidate : s.flags) {
      if (arg == candidate.name) f = &candidate;
    }
    if (f != nullptr) {
      *f->value = true;
      continue;
    }
    const value_option* option = nullptr;
    for (const value_option& candidate : s.values) {
      if (arg == candidate.name) option = &candidate;
    }
    if (option == nullptr) {
      if (s.operands == nullptr || (!arg.empty() && arg[0] == '-')) {
        return usage_error(s, arg + ": unknown option");
      }
      if (arg.empty()) {
        return usage_error(s, std::string(s.operand_name) + ": expected " + s.operand_accepts +
                                  ", got \"\"");
      }
      s.operands->push_back(arg);
      continue;
    }
    const char* value = i + 1 < argc ? argv[++i] : nullptr;
    if (value == nullptr || !option->read(value)) {
      return usage_error(s, arg + ": expected " + option->accepts + ", got " +
                                (value == nullptr ? "nothing" : "\"" + std::string(value) + "\""));
    }
  }
  return std::nullopt;
}

}  // namespace command_line
