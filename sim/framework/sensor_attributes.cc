#include "sensor_attributes.h"

#include "batch.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"

namespace framework_sim {
namespace {

// The stream settings every physical sensor states: samples on its own data
// ready interrupt, not synchronised to another stream.
constexpr bool kDri = true;
constexpr bool kStreamSync = false;

class attributes {
 public:
  void str(sns_std_sensor_attr_id id, const std::vector<const char*>& values) {
    sns_std_attr_value* value = add(id);
    for (const char* v : values) value->add_values()->set_str(v);
  }
  void flt(sns_std_sensor_attr_id id, const std::vector<float>& values) {
    sns_std_attr_value* value = add(id);
    for (float v : values) value->add_values()->set_flt(v);
  }
  void sint(sns_std_sensor_attr_id id, const std::vector<int64_t>& values) {
    sns_std_attr_value* value = add(id);
    for (int64_t v : values) value->add_values()->set_sint(v);
  }
  void boolean(sns_std_sensor_attr_id id, bool v) { add(id)->add_values()->set_boolean(v); }
  // One item per (min, max) pair, each a nested value of two floats.
  void ranges(sns_std_sensor_attr_id id, const std::vector<std::pair<float, float>>& values) {
    sns_std_attr_value* value = add(id);
    for (const auto& r : values) {
      sns_std_attr_value* pair = value->add_values()->mutable_subtype();
      pair->add_values()->set_flt(r.first);
      pair->add_values()->set_flt(r.second);
    }
  }

  std::string serialized() const { return event_.SerializeAsString(); }

 private:
  sns_std_attr_value* add(sns_std_sensor_attr_id id) {
    sns_std_attr* attr = event_.add_attributes();
    attr->set_attr_id(id);
    return attr->mutable_value();
  }

  sns_std_attr_event event_;
};

}  // namespace

std::string attribute_event(const attribute_spec& spec) {
  attributes a;
  a.str(SNS_STD_SENSOR_ATTRID_NAME, {spec.name});
  a.str(SNS_STD_SENSOR_ATTRID_VENDOR, {"libvum simulation"});
  a.str(SNS_STD_SENSOR_ATTRID_TYPE, {spec.type});
  a.boolean(SNS_STD_SENSOR_ATTRID_AVAILABLE, true);
  a.sint(SNS_STD_SENSOR_ATTRID_VERSION, {0x00010000});
  a.str(SNS_STD_SENSOR_ATTRID_API, {spec.api});
  if (spec.physical) {
    if (!spec.rates_hz.empty()) a.flt(SNS_STD_SENSOR_ATTRID_RATES, spec.rates_hz);
    a.flt(SNS_STD_SENSOR_ATTRID_RESOLUTIONS, spec.resolutions);
    a.sint(SNS_STD_SENSOR_ATTRID_FIFO_SIZE, {spec.fifo_size});
    a.sint(SNS_STD_SENSOR_ATTRID_ACTIVE_CURRENT, spec.active_current_ua);
    a.sint(SNS_STD_SENSOR_ATTRID_SLEEP_CURRENT, {spec.sleep_current_ua});
    a.ranges(SNS_STD_SENSOR_ATTRID_RANGES, spec.ranges);
    a.str(SNS_STD_SENSOR_ATTRID_OP_MODES, spec.op_modes);
    a.boolean(SNS_STD_SENSOR_ATTRID_DRI, kDri);
    a.boolean(SNS_STD_SENSOR_ATTRID_STREAM_SYNC, kStreamSync);
  }
  a.sint(SNS_STD_SENSOR_ATTRID_STREAM_TYPE, {spec.stream_type});
  a.boolean(SNS_STD_SENSOR_ATTRID_DYNAMIC, false);
  if (spec.physical) {
    a.sint(SNS_STD_SENSOR_ATTRID_HW_ID, {0});
    a.sint(SNS_STD_SENSOR_ATTRID_RIGID_BODY, {SNS_STD_SENSOR_RIGID_BODY_TYPE_DISPLAY});
  }
  a.boolean(SNS_STD_SENSOR_ATTRID_PHYSICAL_SENSOR, spec.physical);
  if (spec.physical) {
    a.flt(SNS_STD_SENSOR_ATTRID_SELECTED_RESOLUTION, {spec.resolutions.at(spec.selected)});
    a.ranges(SNS_STD_SENSOR_ATTRID_SELECTED_RANGE, {spec.ranges.at(spec.selected)});
  }
  return a.serialized();
}

std::string physical_config_event(const attribute_spec& spec, float rate_hz) {
  sns_std_sensor_physical_config_event event;
  event.set_sample_rate(rate_hz);
  const std::pair<float, float>& range = spec.ranges.at(spec.selected);
  event.add_range(range.first);
  event.add_range(range.second);
  event.set_resolution(spec.resolutions.at(spec.selected));
  event.set_operation_mode(spec.op_modes.at(spec.mode));
  event.set_active_current(static_cast<uint32_t>(spec.active_current_ua.at(spec.mode)));
  event.set_stream_is_synchronous(kStreamSync);
  event.set_dri_enabled(kDri);
  return event.SerializeAsString();
}

void answer_attributes(uint64_t client_id, const suid& sensor, const attribute_spec& spec,
                       const sns_client_request_msg& req) {
  sns_std_attr_req attr_req;
  if (!parses(req.request().payload(), &attr_req)) {
    push_error(client_id, sensor, SNS_STD_ERROR_INVALID_VALUE);
    return;
  }
  push_batch(client_id,
             single_event_batch(sensor, SNS_STD_MSGID_SNS_STD_ATTR_EVENT, attribute_event(spec)));
}

}  // namespace framework_sim
