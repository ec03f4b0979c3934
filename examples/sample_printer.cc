#include "sample_printer.h"

#include <cstdio>

#include "sns_std_sensor.pb.h"

namespace {

const char* status_name(int status) {
  switch (status) {
    case SNS_STD_SENSOR_SAMPLE_STATUS_UNRELIABLE:
      return "unreliable";
    case SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_LOW:
      return "low";
    case SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_MEDIUM:
      return "medium";
    case SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH:
      return "high";
    default:
      return "?";
  }
}

// The unit of each data type's values: printed after each value (the
// accelerometer's lines carry none: scripts read them in that form), and
// after each CSV column name.
struct unit {
  const char* type;
  const char* printed;
  const char* csv;
};
constexpr unit kUnits[] = {
    {"accel", "", "_m_s2"},
    {"gyro", " rad/s", "_rad_s"},
    {"mag", " \u00b5T", "_uT"},
    {"pressure", " hPa", "_hPa"},
};

const unit& unit_of(const std::string& type) {
  static constexpr unit kNone = {"", "", ""};
  for (const unit& u : kUnits) {
    if (type == u.type) return u;
  }
  return kNone;
}

// The name of value `i` of `n`: three are axes, one is named after the data
// type.
std::string value_label(const std::string& type, size_t i, size_t n) {
  if (n == 3) return std::string(1, static_cast<char>('x' + i));
  if (n == 1) return type;
  return "v" + std::to_string(i);
}

}  // namespace

void sample_printer::print(const sample& s, double t_ms) {
  if (csv_) {
    print_csv(s, t_ms);
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%10.3f ms", t_ms);
  std::string line = buf;
  if (s.proximity) {
    std::snprintf(buf, sizeof buf, "  proximity=%-4s  raw_adc=%4u", s.near ? "near" : "far",
                  s.raw_adc);
    line += buf;
  }
  for (size_t i = 0; i < s.values.size(); i++) {
    std::snprintf(buf, sizeof buf, "  %s=%8.4f%s", value_label(type_, i, s.values.size()).c_str(),
                  static_cast<double>(s.values[i]), unit_of(type_).printed);
    line += buf;
  }
  std::printf("%s  status=%s\n", line.c_str(), status_name(s.status));
}

void sample_printer::print_csv(const sample& s, double t_ms) {
  if (!csv_header_) {
    std::string header = "t_ms";  // ms since the first sample
    if (s.proximity) header += ",near,raw_adc";
    for (size_t i = 0; i < s.values.size(); i++) {
      header += "," + value_label(type_, i, s.values.size()) + unit_of(type_).csv;
    }
    std::printf("%s,status\n", header.c_str());
    csv_header_ = true;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", t_ms);
  std::string line = buf;
  if (s.proximity) {
    std::snprintf(buf, sizeof buf, ",%d,%u", s.near ? 1 : 0, s.raw_adc);
    line += buf;
  }
  for (float v : s.values) {
    std::snprintf(buf, sizeof buf, ",%.4f", static_cast<double>(v));
    line += buf;
  }
  std::printf("%s,%d\n", line.c_str(), s.status);
}
