/*
 * Turns a sensor's attribute event into readable text and into the facts a stream is set up from.
 * print_attributes walks the event in its own order and formats each value by the kind it holds,
 * while stream_type, default_rate and rate_allowed each pick one attribute out through find_attr.
 * An attribute that is absent or has no values is no error: these three then answer with a
 * default. Nothing is kept between calls.
 */
#include "sensor_attributes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "sns_std_sensor.pb.h"

namespace {

// An id the enum knows loses the common prefix and goes to lower case:
// SNS_STD_SENSOR_ATTRID_STREAM_TYPE becomes "stream_type". The validity test comes first, as an
// unknown id has no name to cut the prefix from.
std::string attr_name(int id) {
  if (!sns_std_sensor_attr_id_IsValid(id)) return "attribute " + std::to_string(id);
  std::string name = sns_std_sensor_attr_id_Name(static_cast<sns_std_sensor_attr_id>(id));
  name = name.substr(std::strlen("SNS_STD_SENSOR_ATTRID_"));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Calls itself for nested values, which come out in brackets: a subtype of the floats 25 and 50
// gives "[25, 50]". A value without items gives an empty string.
std::string format_value(const sns_std_attr_value& value) {
  std::string out;
  for (const sns_std_attr_value_data& item : value.values()) {
    if (!out.empty()) out += ", ";
    char buf[64];
    switch (item.value_case()) {
      case sns_std_attr_value_data::kSubtype:
        out += "[" + format_value(item.subtype()) + "]";
        break;
      case sns_std_attr_value_data::kStr:
        out += "\"" + item.str() + "\"";
        break;
      case sns_std_attr_value_data::kFlt:
        std::snprintf(buf, sizeof buf, "%g", static_cast<double>(item.flt()));
        out += buf;
        break;
      case sns_std_attr_value_data::kSint:
        out += std::to_string(item.sint());
        break;
      case sns_std_attr_value_data::kBoolean:
        out += item.boolean() ? "true" : "false";
        break;
      case sns_std_attr_value_data::VALUE_NOT_SET:
        out += "-";
        break;
    }
  }
  return out;
}

// The first match wins. The pointer leads into `attrs`, so it must not be used after the event is
// changed or destroyed.
const sns_std_attr_value* find_attr(const sns_std_attr_event& attrs, sns_std_sensor_attr_id id) {
  for (const sns_std_attr& a : attrs.attributes()) {
    if (a.attr_id() == id) return &a.value();
  }
  return nullptr;
}

}  // namespace

void print_attributes(FILE* out, const sns_std_attr_event& attrs) {
  std::fprintf(out, "attributes:\n");
  for (const sns_std_attr& a : attrs.attributes()) {
    std::string value = format_value(a.value());
    // The enum names below replace the text only for a lone integer that the enum knows; otherwise
    // the formatted value stays.
    const bool one_int = a.value().values_size() == 1 && a.value().values(0).has_sint();
    const int v = one_int ? static_cast<int>(a.value().values(0).sint()) : -1;
    if (a.attr_id() == SNS_STD_SENSOR_ATTRID_STREAM_TYPE && sns_std_sensor_stream_type_IsValid(v)) {
      value = sns_std_sensor_stream_type_Name(static_cast<sns_std_sensor_stream_type>(v));
    } else if (a.attr_id() == SNS_STD_SENSOR_ATTRID_RIGID_BODY &&
               sns_std_sensor_rigid_body_type_IsValid(v)) {
      value = sns_std_sensor_rigid_body_type_Name(static_cast<sns_std_sensor_rigid_body_type>(v));
    }
    std::fprintf(out, "  %-20s %s\n", attr_name(a.attr_id()).c_str(), value.c_str());
  }
}

int stream_type(const sns_std_attr_event& attrs) {
  const sns_std_attr_value* type = find_attr(attrs, SNS_STD_SENSOR_ATTRID_STREAM_TYPE);
  if (type == nullptr || type->values_size() == 0 || !type->values(0).has_sint()) {
    return SNS_STD_SENSOR_STREAM_TYPE_STREAMING;
  }
  return static_cast<int>(type->values(0).sint());
}

// Rates of 25, 50 and 100 give 50; rates of 25, 100 and 200 give 200. The exact comparison works
// because 50 has an exact float form.
double default_rate(const sns_std_attr_event& attrs) {
  constexpr float kPreferredHz = 50;
  const sns_std_attr_value* rates = find_attr(attrs, SNS_STD_SENSOR_ATTRID_RATES);
  if (rates == nullptr || rates->values_size() == 0) return kPreferredHz;
  float highest = -INFINITY;
  for (const sns_std_attr_value_data& r : rates->values()) {
    if (r.flt() == kPreferredHz) return kPreferredHz;
    highest = std::max(highest, r.flt());
  }
  return highest;
}

bool rate_allowed(const sns_std_attr_event& attrs, double rate_hz, double* lowest,
                  double* highest) {
  const sns_std_attr_value* rates = find_attr(attrs, SNS_STD_SENSOR_ATTRID_RATES);
  // `lowest` and `highest` are left as they were here, so the caller must not rely on them after
  // this return.
  if (rates == nullptr || rates->values_size() == 0) return true;
  *lowest = INFINITY;
  *highest = -INFINITY;
  for (const sns_std_attr_value_data& r : rates->values()) {
    *lowest = std::min(*lowest, static_cast<double>(r.flt()));
    *highest = std::max(*highest, static_cast<double>(r.flt()));
  }
  // Both ends count, and a rate between the listed ones passes: with 25, 50 and 100 listed, 60 is
  // allowed and 200 is not.
  return rate_hz >= *lowest && rate_hz <= *highest;
}
