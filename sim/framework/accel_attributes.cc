/*
 * Builds the accelerometer's attribute event by appending attributes one at a time to a protobuf
 * message and serializing it at the end. accel_attribute_event fills a local builder whose typed
 * methods all go through add(), so the attributes are encoded in call order. Scales in g become
 * m/s^2 through resolution() and range(). The rates come from kAccelRatesHz, whose ends also bound
 * the rate a configuration request may ask for.
 */
#include "accel_attributes.h"

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "sns_std.pb.h"
#include "sns_std_sensor.pb.h"

namespace framework_sim {
namespace {

constexpr float kGravity = 9.80665f;
// Full scales of ±2, 4, 8 and 16 g with 16-bit samples; the selected one is
// ±4 g.
constexpr float kRangesG[] = {2.0f, 4.0f, 8.0f, 16.0f};
// Index into kRangesG. Both selected attributes at the end of the event are derived from it, so
// they stay in step when it changes.
constexpr int kSelectedRange = 1;

// Spreads the span from -range_g to +range_g over 65536 steps, in m/s^2 per step: for 4 g, 8 *
// 9.80665 / 65536 is about 0.001197.
float resolution(float range_g) { return 2.0f * range_g * kGravity / 65536.0f; }

class attributes {
 public:
  void str(sns_std_sensor_attr_id id, std::initializer_list<const char*> values) {
    sns_std_attr_value* value = add(id);
    for (const char* v : values) value->add_values()->set_str(v);
  }
  void flt(sns_std_sensor_attr_id id, const std::vector<float>& values) {
    sns_std_attr_value* value = add(id);
    for (float v : values) value->add_values()->set_flt(v);
  }
  void sint(sns_std_sensor_attr_id id, std::initializer_list<int64_t> values) {
    sns_std_attr_value* value = add(id);
    for (int64_t v : values) value->add_values()->set_sint(v);
  }
  void boolean(sns_std_sensor_attr_id id, bool v) { add(id)->add_values()->set_boolean(v); }
  // One item per (min, max) pair, each a nested value of two floats.
  void ranges(sns_std_sensor_attr_id id, std::initializer_list<std::pair<float, float>> values) {
    sns_std_attr_value* value = add(id);
    for (const auto& r : values) {
      sns_std_attr_value* pair = value->add_values()->mutable_subtype();
      pair->add_values()->set_flt(r.first);
      pair->add_values()->set_flt(r.second);
    }
  }

  std::string serialized() const { return event_.SerializeAsString(); }

 private:
  // Appends an attribute and returns its still empty value, which event_ owns. Nothing looks for
  // an earlier entry, so using an id twice would give two attributes, not an overwritten one.
  sns_std_attr_value* add(sns_std_sensor_attr_id id) {
    sns_std_attr* attr = event_.add_attributes();
    attr->set_attr_id(id);
    return attr->mutable_value();
  }

  sns_std_attr_event event_;
};

// Symmetric limits in m/s^2: 4 g gives -39.2266 to 39.2266.
std::pair<float, float> range(float g) { return {-g * kGravity, g * kGravity}; }

}  // namespace

std::string accel_attribute_event() {
  attributes a;
  a.str(SNS_STD_SENSOR_ATTRID_NAME, {"sim_accel"});
  a.str(SNS_STD_SENSOR_ATTRID_VENDOR, {"libvum simulation"});
  a.str(SNS_STD_SENSOR_ATTRID_TYPE, {"accel"});
  a.boolean(SNS_STD_SENSOR_ATTRID_AVAILABLE, true);
  a.sint(SNS_STD_SENSOR_ATTRID_VERSION, {0x00010000});
  a.str(SNS_STD_SENSOR_ATTRID_API, {"sns_accel.proto"});
  // The braces hold an iterator pair, not two values, so the vector receives all six rates.
  a.flt(SNS_STD_SENSOR_ATTRID_RATES, {std::begin(kAccelRatesHz), std::end(kAccelRatesHz)});
  a.flt(SNS_STD_SENSOR_ATTRID_RESOLUTIONS, {resolution(kRangesG[0]), resolution(kRangesG[1]),
                                            resolution(kRangesG[2]), resolution(kRangesG[3])});
  a.sint(SNS_STD_SENSOR_ATTRID_FIFO_SIZE, {512});
  a.sint(SNS_STD_SENSOR_ATTRID_ACTIVE_CURRENT, {25, 180});
  a.sint(SNS_STD_SENSOR_ATTRID_SLEEP_CURRENT, {3});
  a.ranges(SNS_STD_SENSOR_ATTRID_RANGES,
           {range(kRangesG[0]), range(kRangesG[1]), range(kRangesG[2]), range(kRangesG[3])});
  a.str(SNS_STD_SENSOR_ATTRID_OP_MODES, {"LPM", "NORMAL"});
  a.boolean(SNS_STD_SENSOR_ATTRID_DRI, true);
  a.boolean(SNS_STD_SENSOR_ATTRID_STREAM_SYNC, false);
  a.sint(SNS_STD_SENSOR_ATTRID_STREAM_TYPE, {SNS_STD_SENSOR_STREAM_TYPE_STREAMING});
  a.boolean(SNS_STD_SENSOR_ATTRID_DYNAMIC, false);
  a.sint(SNS_STD_SENSOR_ATTRID_HW_ID, {0});
  a.sint(SNS_STD_SENSOR_ATTRID_RIGID_BODY, {SNS_STD_SENSOR_RIGID_BODY_TYPE_DISPLAY});
  a.boolean(SNS_STD_SENSOR_ATTRID_PHYSICAL_SENSOR, true);
  a.flt(SNS_STD_SENSOR_ATTRID_SELECTED_RESOLUTION, {resolution(kRangesG[kSelectedRange])});
  a.ranges(SNS_STD_SENSOR_ATTRID_SELECTED_RANGE, {range(kRangesG[kSelectedRange])});
  return a.serialized();
}

}  // namespace framework_sim
