#include "sensors.h"

#include <cmath>
#include <initializer_list>

#include "sns_proximity.pb.h"
#include "sns_std_sensor.pb.h"

namespace framework_sim {
namespace {

constexpr double kGravity = 9.80665;
constexpr float kGravityF = 9.80665f;
constexpr double kPi = 3.14159265358979323846;
constexpr float kRadPerDegree = static_cast<float>(kPi / 180);
constexpr uint64_t kNsPerS = 1000000000ull;

constexpr std::initializer_list<float> kImuRatesHz = {10, 25, 50, 100, 200, 400};

// Full scales of +-fs with 16-bit samples: the ranges and their resolutions.
void symmetric_16bit(attribute_spec& spec, std::initializer_list<float> full_scales) {
  for (float fs : full_scales) {
    spec.ranges.push_back({-fs, fs});
    spec.resolutions.push_back(2.0f * fs / 65536.0f);
  }
}

// A deterministic step from -1000 to 1000, different for every sample and
// axis.
double noise_steps(uint64_t n, uint64_t axis) {
  uint64_t z = n * 3 + axis + 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  z ^= z >> 31;
  return static_cast<double>(z % 2001) - 1000.0;
}

sns_client_event_msg_sns_client_event event_of(uint64_t ts, uint32_t msg_id,
                                               const google::protobuf::MessageLite& payload) {
  sns_client_event_msg_sns_client_event event;
  event.set_msg_id(msg_id);
  event.set_timestamp(ts);
  payload.SerializeToString(event.mutable_payload());
  return event;
}

sns_client_event_msg_sns_client_event sample_event(uint64_t ts,
                                                   std::initializer_list<double> values) {
  sns_std_sensor_event sample;
  for (double v : values) sample.add_data(static_cast<float>(v));
  sample.set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
  return event_of(ts, SNS_STD_SENSOR_MSGID_SNS_STD_SENSOR_EVENT, sample);
}

// A device lying still and tilted slowly: gravity along z, turned by a slow
// pitch and roll, with a wobble of a few mg; the angles follow the boot
// clock, so a new stream goes on where the last one left off.
sns_client_event_msg_sns_client_event accel_event(uint64_t ts, uint64_t n) {
  const double t = static_cast<double>(ts) / kNsPerS;
  const double pitch = 0.35 * std::sin(2 * kPi * t / 8.0);
  const double roll = 0.20 * std::sin(2 * kPi * t / 13.0);
  auto noise = [n](uint64_t axis) { return noise_steps(n, axis) * 4e-6 * kGravity; };
  return sample_event(ts, {kGravity * std::sin(pitch) + noise(0),
                           kGravity * std::cos(pitch) * std::sin(roll) + noise(1),
                           kGravity * std::cos(pitch) * std::cos(roll) + noise(2)});
}

// At rest: a bias of a few mrad/s per axis and up to 2 mrad/s of noise.
sns_client_event_msg_sns_client_event gyro_event(uint64_t ts, uint64_t n) {
  auto noise = [n](uint64_t axis) { return noise_steps(n, axis) * 2e-6; };
  return sample_event(ts, {0.002 + noise(0), -0.001 + noise(1), 0.0015 + noise(2)});
}

// The earth's field of about 47 uT, pointing down and north, with up to
// 0.3 uT of noise.
sns_client_event_msg_sns_client_event mag_event(uint64_t ts, uint64_t n) {
  auto noise = [n](uint64_t axis) { return noise_steps(n, axis) * 3e-4; };
  return sample_event(ts, {22.0 + noise(0), 5.0 + noise(1), -41.0 + noise(2)});
}

// Sea-level air pressure drifting by 0.05 hPa over a minute, with up to
// 0.02 hPa of noise.
sns_client_event_msg_sns_client_event pressure_event(uint64_t ts, uint64_t n) {
  const double t = static_cast<double>(ts) / kNsPerS;
  return sample_event(ts,
                      {1013.25 + 0.05 * std::sin(2 * kPi * t / 60.0) + noise_steps(n, 0) * 2e-5});
}

constexpr uint64_t kProximityPeriodNs =
    std::chrono::duration_cast<std::chrono::nanoseconds>(kProximityPeriod).count();

// Far in even periods of the boot clock, near in odd ones; the raw reading
// about 950 near and 60 far.
sns_client_event_msg_sns_client_event proximity_event(uint64_t ts, uint64_t n) {
  const bool near = (ts / kProximityPeriodNs) % 2 == 1;
  sns_proximity_event event;
  event.set_proximity_event_type(near ? SNS_PROXIMITY_EVENT_TYPE_NEAR
                                      : SNS_PROXIMITY_EVENT_TYPE_FAR);
  const double raw = near ? 950 + noise_steps(n, 0) / 50 : 60 + noise_steps(n, 0) / 100;
  event.set_raw_adc(static_cast<uint32_t>(std::lround(raw)));
  event.set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
  return event_of(ts, SNS_PROXIMITY_MSGID_SNS_PROXIMITY_EVENT, event);
}

std::vector<sensor_description> make_sensors() {
  std::vector<sensor_description> all;

  // +-2, 4, 8 and 16 g; +-4 g selected.
  attribute_spec accel;
  accel.name = "sim_accel";
  accel.type = "accel";
  accel.api = "sns_accel.proto";
  accel.rates_hz = kImuRatesHz;
  symmetric_16bit(accel, {2 * kGravityF, 4 * kGravityF, 8 * kGravityF, 16 * kGravityF});
  accel.selected = 1;
  accel.fifo_size = 512;
  accel.active_current_ua = {25, 180};
  accel.sleep_current_ua = 3;
  accel.op_modes = {"LPM", "NORMAL"};
  accel.mode = 1;
  all.push_back({"accel", kAccelSuid, accel, 0, accel_event});

  // +-125 to 2000 degrees per second; +-2000 selected.
  attribute_spec gyro;
  gyro.name = "sim_gyro";
  gyro.type = "gyro";
  gyro.api = "sns_gyro.proto";
  gyro.rates_hz = kImuRatesHz;
  symmetric_16bit(gyro, {125 * kRadPerDegree, 250 * kRadPerDegree, 500 * kRadPerDegree,
                         1000 * kRadPerDegree, 2000 * kRadPerDegree});
  gyro.selected = 4;
  gyro.fifo_size = 512;
  gyro.active_current_ua = {900};
  gyro.sleep_current_ua = 3;
  gyro.op_modes = {"NORMAL"};
  all.push_back({"gyro", kGyroSuid, gyro, 0, gyro_event});

  attribute_spec mag;
  mag.name = "sim_mag";
  mag.type = "mag";
  mag.api = "sns_mag.proto";
  mag.rates_hz = {10, 25, 50, 100};
  mag.ranges = {{-4912.0f, 4912.0f}};
  mag.resolutions = {0.15f};
  mag.active_current_ua = {1100};
  mag.sleep_current_ua = 1;
  mag.op_modes = {"NORMAL"};
  all.push_back({"mag", kMagSuid, mag, 0, mag_event});

  attribute_spec pressure;
  pressure.name = "sim_pressure";
  pressure.type = "pressure";
  pressure.api = "sns_pressure.proto";
  pressure.rates_hz = {1, 5, 10, 25};
  pressure.ranges = {{300.0f, 1100.0f}};
  pressure.resolutions = {0.01f};
  pressure.active_current_ua = {700};
  pressure.sleep_current_ua = 1;
  pressure.op_modes = {"NORMAL"};
  all.push_back({"pressure", kPressureSuid, pressure, 0, pressure_event});

  // Distance in cm; on-change, so no rates.
  attribute_spec proximity;
  proximity.name = "sim_proximity";
  proximity.type = "proximity";
  proximity.api = "sns_proximity.proto";
  proximity.stream_type = SNS_STD_SENSOR_STREAM_TYPE_ON_CHANGE;
  proximity.ranges = {{0.0f, 5.0f}};
  proximity.resolutions = {1.0f};
  proximity.active_current_ua = {100};
  proximity.sleep_current_ua = 2;
  proximity.op_modes = {"NORMAL"};
  all.push_back({"proximity", kProximitySuid, proximity, kProximityPeriodNs, proximity_event});
  return all;
}

}  // namespace

const std::vector<sensor_description>& sensors() {
  static const std::vector<sensor_description>* all =
      new std::vector<sensor_description>(make_sensors());
  return *all;
}

const sensor_description* find_sensor(const suid& id) {
  for (const sensor_description& s : sensors()) {
    if (s.id.low == id.low && s.id.high == id.high) return &s;
  }
  return nullptr;
}

}  // namespace framework_sim
