// The sensor data schemas: wire bytes, undeclared values, first declared
// and stated defaults, enum values and orders, options and imports.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dax_camgest.pb.h"
#include "dax_devorient.pb.h"
#include "dax_flip.pb.h"
#include "dax_ftm.pb.h"
#include "dax_glance.pb.h"
#include "dax_log.pb.h"
#include "dax_lts.pb.h"
#include "dax_ltv.pb.h"
#include "dax_offbody.pb.h"
#include "dax_proxcal.pb.h"
#include "dax_rud_classif.pb.h"
#include "dax_stowed.pb.h"
#include "dax_zibzib.pb.h"
#include "nanopb.pb.h"
#include "sns_amd.pb.h"
#include "sns_aont.pb.h"
#include "sns_basic_gestures.pb.h"
#include "sns_bring_to_ear.pb.h"
#include "sns_ccd_ttw.pb.h"
#include "sns_ccd_walk.pb.h"
#include "sns_cmc.pb.h"
#include "sns_cmd.pb.h"
#include "sns_device_orient.pb.h"
#include "sns_distance_bound.pb.h"
#include "sns_dpc.pb.h"
#include "sns_facing.pb.h"
#include "sns_gyro_rot_matrix.pb.h"
#include "sns_hall.pb.h"
#include "sns_heart_rate.pb.h"
#include "sns_mcmd.pb.h"
#include "sns_motion_detect.pb.h"
#include "sns_multishake.pb.h"
#include "sns_oem1.pb.h"
#include "sns_offbody_detect.pb.h"
#include "sns_pedometer.pb.h"
#include "sns_pedometer_wrist.pb.h"
#include "sns_proximity.pb.h"
#include "sns_psmd.pb.h"
#include "sns_rmd.pb.h"
#include "sns_sar.pb.h"
#include "sns_sig_motion.pb.h"
#include "sns_tilt.pb.h"
#include "sns_tilt_to_wake.pb.h"
#include "sns_wrist_tilt_gesture.pb.h"
#include "wire_cases.h"
#include "zav_gravity.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using namespace vum_test;

// These constants must stay above kFiles: objects of one source file are initialized in the order
// they are defined, and the initializers of kFiles copy these strings. Below the table, they would
// be copied before they were constructed.
const std::string kNanopb = "nanopb.proto";
const std::string kStdSensor = "sns_std_sensor.proto";
const std::string kSelfTest = "sns_physical_sensor_test.proto";
const std::string kCal = "sns_cal.proto";

// Every file of the group with its imports, in schema order.
struct FileCase {
  // The name under which the generated pool registers the file; find_file passes it on unchanged,
  // so it has to match the registered name exactly.
  const char* file;
  // Compared as a whole vector with the imports of the descriptor, so a swapped pair fails just as
  // a missing or an extra import does.
  std::vector<std::string> imports;
};
// Three things walk this table: the import test, the option test and all_messages, which feeds the
// checks of defaults and field options. A row added or removed therefore also moves the totals of
// 85 fields and 76 enums stated further down, as far as the file declares top-level enums or
// messages with fields.
const std::vector<FileCase> kFiles = {
    {"dax_camgest.proto", {kNanopb, kStdSensor}},
    {"dax_zibzib.proto", {kNanopb, kStdSensor}},
    {"dax_flip.proto", {kNanopb, kStdSensor}},
    {"dax_ftm.proto", {kNanopb, kStdSensor}},
    {"dax_glance.proto", {kNanopb, "sns_std.proto", kStdSensor}},
    {"dax_devorient.proto", {kNanopb, kStdSensor}},
    {"dax_log.proto", {kNanopb}},
    {"dax_lts.proto", {kNanopb, kStdSensor}},
    {"dax_ltv.proto", {kNanopb, kStdSensor}},
    {"dax_offbody.proto", {kNanopb, kStdSensor}},
    {"dax_proxcal.proto", {kNanopb, kStdSensor}},
    {"dax_stowed.proto", {kNanopb, kStdSensor}},
    {"zav_gravity.proto", {kNanopb, "sns_gravity.proto"}},
    {"dax_rud_classif.proto", {kNanopb, kStdSensor}},
    {"sns_hall.proto", {kNanopb, kStdSensor, kSelfTest}},
    {"sns_heart_beat.proto", {kStdSensor}},
    {"sns_heart_rate.proto", {kNanopb, kStdSensor}},
    {"sns_oem1.proto", {kNanopb, kStdSensor}},
    {"sns_sar.proto", {kNanopb, kStdSensor, kSelfTest}},
    {"sns_proximity.proto", {kNanopb, kStdSensor, kSelfTest, kCal}},
    {"sns_fmv.proto", {kStdSensor}},
    {"sns_game_rv.proto", {kStdSensor}},
    {"sns_geomag_rv.proto", {kStdSensor}},
    {"sns_gravity.proto", {kNanopb, kStdSensor}},
    {"sns_pose_6dof.proto", {kStdSensor}},
    {"sns_rotv.proto", {kStdSensor}},
    {"sns_amd.proto", {kNanopb, kStdSensor}},
    {"sns_aont.proto", {kNanopb, kStdSensor}},
    {"sns_motion_detect.proto", {kNanopb, kStdSensor, kSelfTest}},
    {"sns_rmd.proto", {kNanopb, kStdSensor}},
    {"sns_mcmd.proto", {kNanopb, kStdSensor}},
    {"sns_psmd.proto", {kNanopb, kStdSensor}},
    {"sns_sig_motion.proto", {kNanopb, kStdSensor}},
    {"sns_basic_gestures.proto", {kNanopb}},
    {"sns_multishake.proto", {kNanopb}},
    {"sns_bring_to_ear.proto", {kNanopb, kStdSensor}},
    {"sns_tilt.proto", {kNanopb, kStdSensor}},
    {"sns_tilt_to_wake.proto", {kNanopb, kStdSensor}},
    {"sns_wrist_tilt_gesture.proto", {kNanopb, kStdSensor}},
    {"sns_cmc.proto", {kNanopb, kStdSensor}},
    {"sns_dpc.proto", {kNanopb, kStdSensor}},
    {"sns_facing.proto", {kNanopb, kStdSensor}},
    {"sns_device_orient.proto", {kNanopb, kStdSensor}},
    {"sns_offbody_detect.proto", {kNanopb, kStdSensor}},
    {"sns_ccd_ttw.proto", {kNanopb, kStdSensor}},
    {"sns_ccd_walk.proto", {kNanopb, kStdSensor}},
    {"sns_cmd.proto", {kNanopb, kStdSensor}},
    {"sns_distance_bound.proto", {kNanopb, kStdSensor}},
    {"sns_pedometer.proto", {kNanopb, kStdSensor}},
    {"sns_pedometer_wrist.proto", {kNanopb, kStdSensor}},
    {"sns_accel.proto", {kNanopb, kStdSensor, kSelfTest, "sns_std_event_gated_sensor.proto", kCal}},
    {"sns_gyro.proto", {kNanopb, kStdSensor, kSelfTest, kCal}},
    {"sns_mag.proto", {kNanopb, kStdSensor, kSelfTest, kCal}},
    {"sns_pressure.proto", {kNanopb, kStdSensor, kSelfTest, kCal}},
    {"sns_humidity.proto", {kNanopb, kStdSensor, kSelfTest, kCal}},
    {"sns_ambient_light.proto", {kNanopb, kStdSensor, kSelfTest, kCal}},
    {"sns_ambient_temperature.proto", {kNanopb, kStdSensor, kSelfTest, kCal}},
    {"sns_sensor_temperature.proto", {kNanopb, kStdSensor, kSelfTest, kCal}},
    {"sns_rgb.proto", {kNanopb, kStdSensor, kSelfTest, kCal}},
    {"sns_ultra_violet.proto", {kNanopb, kStdSensor, kSelfTest, kCal}},
    {"sns_thermopile.proto", {kNanopb, kStdSensor, kSelfTest, kCal}},
    {"sns_ppg.proto", {kNanopb, kStdSensor, kSelfTest}},
    {"sns_accel_cal.proto", {kNanopb, kCal}},
    {"sns_gyro_cal.proto", {kNanopb, kCal}},
    {"sns_mag_cal.proto", {kNanopb, kCal}},
    {"sns_gyro_rot_matrix.proto", {kNanopb, kStdSensor}},
};

// Looks the file up by name among the schemas linked into the test binary. The result is null for
// a name the pool does not hold, so callers check it before use. The pool owns the descriptor, and
// callers must not delete it.
const FileDescriptor* find_file(const std::string& name) {
  return DescriptorPool::generated_pool()->FindFileByName(name);
}

// Every message of the group, nested ones included.
std::vector<const Descriptor*> all_messages() {
  // The result is in preorder: files as in kFiles, then each message directly before the messages
  // nested in it. So sns_cmc_event comes before its nested sns_cmc_event.data. The pointers belong
  // to the generated pool and outlive the vector.
  std::vector<const Descriptor*> out;
  // The lambda calls itself through the name add, which needs a variable whose type is already
  // known inside the initializer; std::function gives that, where auto would not compile. Both out
  // and add are captured by reference, so the lambda must not outlive this call.
  std::function<void(const Descriptor*)> add = [&](const Descriptor* m) {
    out.push_back(m);
    for (int i = 0; i < m->nested_type_count(); ++i) add(m->nested_type(i));
  };
  // Only top-level messages are started from here; add reaches the deeper ones itself. Walking
  // nested types here as well would put them in the result twice and raise the field total.
  for (const FileCase& f : kFiles) {
    const FileDescriptor* file = find_file(f.file);
    if (file == nullptr) continue;  // reported by imports_in_schema_order
    for (int i = 0; i < file->message_type_count(); ++i) add(file->message_type(i));
  }
  return out;
}

// Checks the file-level facts that the later tests lean on. With an empty package, full names
// carry no prefix, which is why the sets of names below can say dax_flip_event.flip_state and
// nothing longer.
TEST(SensorDataSchemasTest, ImportsInSchemaOrder) {
  for (const FileCase& c : kFiles) {
    SCOPED_TRACE(c.file);
    const FileDescriptor* file = find_file(c.file);
    // A fatal assertion, because the lines after it dereference the pointer. It ends the whole
    // test at the first file that is not found, so later rows go unchecked until that one is
    // mended.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "");
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
    EXPECT_EQ(file->public_dependency_count(), 0);
    // An options message with nothing set takes no bytes, so a size of 0 rules out any file option
    // at once, without naming the options one by one.
    EXPECT_EQ(file->options().ByteSizeLong(), 0u);
    EXPECT_EQ(imports_of(file), c.imports);
  }
}

// The files that consist of their imports and, for some, one id enum.
TEST(SensorDataSchemasTest, FilesWithoutMessages) {
  // One file that declares no message, with the number of enums it declares at the top level.
  struct Case {
    const char* file;
    int enums;
  };
  // A list of its own, not derived from kFiles: a file added to that table is not checked here
  // until it gets a row. Eight rows expect no enum, so those files contribute nothing but their
  // imports, and the other five expect exactly one.
  const Case kCases[] = {
      {"sns_heart_beat.proto", 0}, {"sns_fmv.proto", 0},        {"sns_gravity.proto", 0},
      {"sns_rotv.proto", 0},       {"sns_accel.proto", 0},      {"sns_ppg.proto", 0},
      {"sns_accel_cal.proto", 0},  {"sns_thermopile.proto", 0}, {"sns_gyro_rot_matrix.proto", 1},
      {"dax_proxcal.proto", 1},    {"sns_sig_motion.proto", 1}, {"sns_wrist_tilt_gesture.proto", 1},
      {"sns_cmd.proto", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const FileDescriptor* file = find_file(c.file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->message_type_count(), 0);
    EXPECT_EQ(file->enum_type_count(), c.enums);
    // Messages, enums and extensions are counted separately, so a file that declared just an
    // extension would pass the two checks above and fail here.
    EXPECT_EQ(file->extension_count(), 0);
  }
  // The enum that the loop counted for this file holds a single value. EnumValidity tests which
  // number that is: it accepts 1024 and refuses 1025.
  EXPECT_EQ(sns_gyro_rot_matrix_msgid_descriptor()->value_count(), 1);
}

// Messages built through the accessors, their bytes and whether they are
// initialized.
TEST(SensorDataSchemasTest, WrittenBytes) {
  // A row holds a name, a function that builds the message, the expected bytes in hex and whether
  // all required fields are set. The first byte of a field is its number times 8 plus the wire
  // type: 0 for varints, 2 for length-prefixed data, 5 for four-byte values. Varints carry seven
  // bits a byte, lowest first, with the top bit set on all but the last. So 300 = 2 * 128 + 44
  // becomes AC 02 after tag 08.
  const written_case kCases[] = {
      {"camgest event",
       [] { return make<dax_camgest_event>([](auto* m) { m->set_duration_ms(300); }); }, "08 AC 02",
       true},
      {"zibzib event",
       [] {
         // Floats are written as four bytes, low byte first: 1.5 is 3FC00000 and appears as 00 00
         // C0 3F after tag 15 (field 2, wire type 5). The sign of -0.5 sits in the last byte, BF.
         return make<dax_zibzib_event>([](auto* m) {
           m->set_abort_count(2);
           m->set_peak1(1.5f);
           m->set_peak2(-0.5f);
         });
       },
       "08 02 15 00 00 C0 3F 1D 00 00 00 BF", true},
      {"zibzib event without peak2",
       [] {
         // A missing required field does not stop the bytes of the others from being written; it
         // only makes the message count as uninitialized. The expected bytes are those of the row
         // above, cut off before tag 1D.
         return make<dax_zibzib_event>([](auto* m) {
           m->set_abort_count(2);
           m->set_peak1(1.5f);
         });
       },
       "08 02 15 00 00 C0 3F", false},
      {"flip event",
       [] { return make<dax_flip_event>([](auto* m) { m->set_flip_state(DAX_FLIP_STATE_OPEN); }); },
       "08 01", true},
      {"flip event with event_count 0",
       [] {
         // Proto2 tracks whether a field was set, not whether it differs from its default. Setting
         // event_count to 0, its stated default, still writes 10 00, while the row above leaves
         // the field out entirely.
         return make<dax_flip_event>([](auto* m) {
           m->set_flip_state(DAX_FLIP_STATE_OPEN);
           m->set_event_count(0);
         });
       },
       "08 01 10 00", true},
      {"new ftm event", fresh<dax_ftm_event>, "", false},
      {"ftm event",
       [] { return make<dax_ftm_event>([](auto* m) { m->set_state(DAX_FTM_STATE_MUTED); }); },
       "08 01", true},
      {"glance event",
       [] {
         // The value is 128, the first that no longer fits in seven bits, so the varint takes two
         // bytes: 80 for the low seven bits with the continuation bit, then 01.
         return make<dax_glance_event>(
             [](auto* m) { m->set_state(DAX_GLANCE_EVENT_TYPE_USOUND_OFF_REQ); });
       },
       "08 80 01", true},
      {"devorient core event",
       [] {
         // The first 10 is the value 16 of disp_state and the second 10 is the tag of field 2, so
         // the two equal bytes mean different things.
         return make<dax_devorient_core_event>([](auto* m) {
           m->set_disp_state(DAX_DEVORIENT_DISP_UNKNOWN);
           m->set_flat_state(DAX_DEVORIENT_FLAT_UP);
           m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
         });
       },
       "08 10 10 01 18 03", true},
      {"devorient disprot event",
       [] {
         return make<dax_devorient_disprot_event>([](auto* m) {
           m->set_disp_state(DAX_DEVORIENT_DISP_CW_LANDSCAPE);
           m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_MEDIUM);
         });
       },
       "08 03 10 02", true},
      {"devorient flatup event",
       [] {
         // A bool travels as a varint, so true is the single byte 01 after its tag.
         return make<dax_devorient_flatup_event>([](auto* m) {
           m->set_flatup(true);
           m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
         });
       },
       "08 01 10 03", true},
      {"new devorient core event", fresh<dax_devorient_core_event>, "", false},
      {"log event",
       [] {
         // A string is a tag of wire type 2, a length and then the bytes without a terminator: 12,
         // 04 and the four letters of "boot". This message counts as initialized without a tag
         // value, so that field is optional.
         return make<dax_log_event>([](auto* m) {
           m->set_verb(DAX_LOG_VERB_E);
           m->set_msg("boot");
         });
       },
       "08 01 12 04 62 6F 6F 74", true},
      {"log event with tag",
       [] {
         return make<dax_log_event>([](auto* m) {
           m->set_verb(DAX_LOG_VERB_D);
           m->set_msg("x");
           m->set_tag("y");
         });
       },
       "08 03 12 01 78 1A 01 79", true},
      {"log event with msg alone",
       [] { return make<dax_log_event>([](auto* m) { m->set_msg("x"); }); }, "12 01 78", false},
      {"lts event", fresh<dax_lts_event>, "", true},
      {"ltv event",
       [] {
         // Shows both varint lengths in one message: 90 fits in seven bits and is the single byte
         // 5A, while 250 = 128 + 122 needs two, FA 01.
         return make<dax_ltv_event>([](auto* m) {
           m->set_trig_type(DAX_LTV_TRIG_TYPE_LIFTED);
           m->set_confidence(90);
           m->set_landing_delta_ms(250);
         });
       },
       "08 01 10 5A 18 FA 01", true},
      {"offbody event",
       [] {
         return make<dax_offbody_event>([](auto* m) {
           m->set_trig_type(DAX_OFFBODY_TRIG_TYPE_OFF_BODY);
           m->set_theta(0.25f);
         });
       },
       "08 02 15 00 00 80 3E", true},
      {"stowed event",
       [] {
         return make<dax_stowed_event>([](auto* m) { m->set_state(DAX_STOWED_EVENT_TYPE_STOWED); });
       },
       "08 01", true},
      {"gravity motion data event",
       [] {
         return make<zav_gravity_motion_data_event>(
             [](auto* m) { m->set_device_motion_state(ZAV_GRAVITY_DEVICE_MOTION_STATE_REL_REST); });
       },
       "08 02", true},
      {"classifier update request numbers its fields from 2",
       [] {
         // With no field 1, the first tag is 10 (2 * 8), followed by 18, 20 and 2A. The data_len
         // value is an ordinary field that has to be set by hand; the matching row in ReadBytes
         // pairs a length of 5 with three bytes of data and is still accepted.
         return make<dax_rud_algo_update_req>([](auto* m) {
           m->set_algo_id(DAX_RUD_ALGO_ID_CELL_LOG);
           m->set_algo_cmd(DAX_RUD_ALGO_CMD_DATA_BOOT_STRAP_FIRST_PACKET);
           m->set_data_len(3);
           m->set_data(from_hex("01 02 03"));
         });
       },
       "10 01 18 01 20 03 2A 03 01 02 03", true},
      {"classifier event without output_data",
       [] {
         // The absent output_data writes nothing and leaves the message initialized, whereas
         // data_len, set to 0, is written as 20 00. In 18 0A the second byte is the command number
         // 10.
         return make<dax_rud_classif_event>([](auto* m) {
           m->set_algo_id(DAX_RUD_ALGO_ID_CELL_CLASSIF);
           m->set_algo_cmd(DAX_RUD_ALGO_CMD_DATA_CURRENT_RESULTS);
           m->set_data_len(0);
         });
       },
       "10 02 18 0A 20 00", true},
      {"hall event",
       [] {
         return make<sns_hall_event>([](auto* m) {
           m->set_hall_event_type(SNS_HALL_EVENT_TYPE_NEAR);
           m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
         });
       },
       "08 01 10 03", true},
      {"heart rate event",
       [] {
         return make<sns_heart_rate_event>([](auto* m) {
           m->set_heart_rate(72.0f);
           m->set_heart_rate_event_type(SNS_HR_STATUS_ACCURACY_HIGH);
         });
       },
       "0D 00 00 90 42 10 03", true},
      {"heart rate event with no contact",
       [] {
         // The enum value is -1. Negative enum values are sign-extended to 64 bits before
         // encoding, and 64 bits in groups of seven take ten bytes: nine times FF, then 01.
         return make<sns_heart_rate_event>([](auto* m) {
           m->set_heart_rate(72.0f);
           m->set_heart_rate_event_type(SNS_HR_STATUS_NO_CONTACT);
         });
       },
       "0D 00 00 90 42 10 FF FF FF FF FF FF FF FF FF 01", true},
      {"new heart rate event", fresh<sns_heart_rate_event>, "", false},
      {"oem1 data",
       [] {
         // The list is not packed, so each element repeats tag 0D before its four bytes, and the
         // accuracy follows once the list is complete.
         return make<sns_oem1_data>([](auto* m) {
           for (float f : {1.0f, 2.0f, 3.0f}) m->add_oem1(f);
           m->set_accuracy(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
         });
       },
       "0D 00 00 80 3F 0D 00 00 00 40 0D 00 00 40 40 10 03", true},
      {"oem1 data beyond max_count",
       [] {
         // The max_count of 3 is an option for nanopb; the C++ classes do not enforce it, so the
         // fourth element is kept and written. That element is 0.0 and still takes five bytes,
         // because list elements have no default that could be left out.
         return make<sns_oem1_data>([](auto* m) {
           for (float f : {1.0f, 2.0f, 3.0f, 0.0f}) m->add_oem1(f);
           m->set_accuracy(SNS_STD_SENSOR_SAMPLE_STATUS_UNRELIABLE);
         });
       },
       "0D 00 00 80 3F 0D 00 00 00 40 0D 00 00 40 40 0D 00 00 00 00 10 00", true},
      {"sar event writes its data between the required fields",
       [] {
         // Bytes come out by field number: the optional data has number 2 and so lands between the
         // type and the status. Its form is tag 12, length 02, then AA BB.
         return make<sns_sar_event>([](auto* m) {
           m->set_sar_event_type(SNS_SAR_EVENT_TYPE_NEAR);
           m->set_additional_sar_data(from_hex("AA BB"));
           m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_MEDIUM);
         });
       },
       "08 01 12 02 AA BB 18 02", true},
      {"sar event without data",
       [] {
         // FAR is 0 but was set explicitly, so 08 00 is written. Dropping the optional data leaves
         // no gap or marker; the tag 18 of the status simply follows.
         return make<sns_sar_event>([](auto* m) {
           m->set_sar_event_type(SNS_SAR_EVENT_TYPE_FAR);
           m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_LOW);
         });
       },
       "08 00 18 01", true},
      {"proximity event",
       [] {
         return make<sns_proximity_event>([](auto* m) {
           m->set_proximity_event_type(SNS_PROXIMITY_EVENT_TYPE_FAR);
           m->set_raw_adc(300);
           m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
         });
       },
       "08 00 10 AC 02 18 03", true},
      {"proximity recal event with a negative offset",
       [] {
         // An offset of -5 is sign-extended like a negative enum value and takes ten bytes,
         // starting with FB: the low seven bits 7B plus the continuation bit. A zigzag type such
         // as sint32 would have given the single byte 09, so this row also pins the declared type
         // of the field.
         return make<dax_proximity_recal_event>([](auto* m) {
           m->set_proximity_recal_cause(DAX_PROXIMITY_RECAL_CAUSE_STARTUP);
           m->set_pdata(100);
           m->set_offset(-5);
           m->set_threshold_low(50);
           m->set_threshold_high(200);
         });
       },
       "08 01 10 64 18 FB FF FF FF FF FF FF FF FF 01 20 32 28 C8 01", true},
      {"proximity recal event without threshold_high",
       [] {
         // Leaves out just the last required field: the bytes end after 20 32, with no 28 C8 01,
         // and the message is not initialized.
         return make<dax_proximity_recal_event>([](auto* m) {
           m->set_proximity_recal_cause(DAX_PROXIMITY_RECAL_CAUSE_STARTUP);
           m->set_pdata(100);
           m->set_offset(-5);
           m->set_threshold_low(50);
         });
       },
       "08 01 10 64 18 FB FF FF FF FF FF FF FF FF 01 20 32", false},
      {"new proximity recal event", fresh<dax_proximity_recal_event>, "", false},
      {"amd event",
       [] { return make<sns_amd_event>([](auto* m) { m->set_state(SNS_AMD_EVENT_TYPE_MOTION); }); },
       "08 02", true},
      {"amd event set to its default",
       [] {
         // Set explicitly to the value it would read as anyway, the required field counts as
         // present: it is written and the message is initialized. The new rmd event in the next
         // row shows the opposite, an unset required state.
         return make<sns_amd_event>([](auto* m) { m->set_state(SNS_AMD_EVENT_TYPE_UNKNOWN); });
       },
       "08 00", true},
      {"new rmd event", fresh<sns_rmd_event>, "", false},
      {"aont data",
       [] {
         return make<sns_aont_data>([](auto* m) {
           for (float f : {1.0f, 2.0f, 3.0f}) m->add_aont(f);
         });
       },
       "0D 00 00 80 3F 0D 00 00 00 40 0D 00 00 40 40", true},
      {"aont data beyond max_count",
       [] {
         // As with oem1, the cap of 3 in the schema does not bind these classes: all four elements
         // are written in the order they were added.
         return make<sns_aont_data>([](auto* m) {
           for (float f : {1.0f, 2.0f, 3.0f, 1.0f}) m->add_aont(f);
         });
       },
       "0D 00 00 80 3F 0D 00 00 00 40 0D 00 00 40 40 0D 00 00 80 3F", true},
      {"psmd config",
       [] { return make<sns_psmd_config>([](auto* m) { m->set_type(SNS_PSMD_TYPE_MOTION); }); },
       "08 01", true},
      {"mcmd config",
       [] { return make<sns_mcmd_config>([](auto* m) { m->set_type(SNS_MCMD_TYPE_STATIONARY); }); },
       "08 00", true},
      {"basic gestures config",
       [] {
         // Tag 2A is field 5 with wire type 2, so event_mask is a byte string here, a length 01
         // and the byte 03, and not a varint. The unset fields between it and sleep leave no trace
         // in the output.
         return make<sns_basic_gestures_config>([](auto* m) {
           m->set_sleep(2.0f);
           m->set_event_mask(from_hex("03"));
         });
       },
       "0D 00 00 00 40 2A 01 03", true},
      {"empty basic gestures config", fresh<sns_basic_gestures_config>, "", true},
      {"basic gestures event",
       [] {
         return make<sns_basic_gestures_event>(
             [](auto* m) { m->set_state(SNS_BASIC_GESTURES_EVENT_TYPE_SHAKE_LEFT); });
       },
       "08 03", true},
      {"new basic gestures event", fresh<sns_basic_gestures_event>, "", false},
      {"multishake config",
       [] {
         // Lists of enums are unpacked too, so each axis gets its own tag: 08 01 for the first and
         // 08 02 for the second.
         return make<sns_multishake_config>([](auto* m) {
           m->add_shake_axis(MULTISHAKE_AXIS_X_AXIS);
           m->add_shake_axis(MULTISHAKE_AXIS_Y_AXIS);
         });
       },
       "08 01 08 02", true},
      {"multishake event",
       [] {
         return make<sns_multishake_event>(
             [](auto* m) { m->set_shake_axis(MULTISHAKE_AXIS_UNKNOWN_AXIS); });
       },
       "08 00", true},
      {"cmc event with one entry",
       [] {
         // A nested message is written as a length-prefixed field: tag 0A, length 04, then the
         // entry's own fields 08 06 and 10 01, whose numbers start again from 1.
         return make<sns_cmc_event>([](auto* m) {
           auto* e = m->add_events();
           e->set_ms_state(SNS_CMC_WALK);
           e->set_ms_state_event(SNS_MS_ACTIVE);
         });
       },
       "0A 04 08 06 10 01", true},
      {"cmc event with two entries",
       [] {
         // The pointer is moved on to the second entry only after the first is filled in. Each
         // entry gets its own tag and length, and the entries keep the order in which they were
         // added.
         return make<sns_cmc_event>([](auto* m) {
           auto* e = m->add_events();
           e->set_ms_state(SNS_CMC_WALK);
           e->set_ms_state_event(SNS_MS_ACTIVE);
           e = m->add_events();
           e->set_ms_state(SNS_CMC_STATIONARY);
           e->set_ms_state_event(SNS_MS_INACTIVE);
         });
       },
       "0A 04 08 06 10 01 0A 04 08 01 10 02", true},
      {"cmc event whose entry lacks ms_state_event",
       [] {
         // Initialization is checked recursively: the list itself may be empty, as the next row
         // shows, but an entry in it must have both of its required fields, or the whole event
         // counts as uninitialized.
         return make<sns_cmc_event>([](auto* m) { m->add_events()->set_ms_state(SNS_CMC_WALK); });
       },
       "0A 02 08 06", false},
      {"empty cmc event", fresh<sns_cmc_event>, "", true},
      {"device orient event with a negative state",
       [] {
         return make<sns_device_orient_event>(
             [](auto* m) { m->set_state(SNS_DEVICE_ORIENT_EVENT_TYPE_UNKNOWN); });
       },
       "08 FF FF FF FF FF FF FF FF FF 01", true},
      {"new device orient event", fresh<sns_device_orient_event>, "", false},
      {"dpc event",
       [] { return make<sns_dpc_event>([](auto* m) { m->set_dpc_state(SNS_DPC_FACING); }); },
       "08 05", true},
      {"facing event",
       [] {
         return make<sns_facing_event>([](auto* m) { m->set_state(SNS_FACING_EVENT_STATE_DOWN); });
       },
       "08 02", true},
      {"offbody detect event",
       [] {
         return make<sns_offbody_detect_event>(
             [](auto* m) { m->set_state(SNS_OFFBODY_DETECT_EVENT_TYPE_OFF); });
       },
       "08 02", true},
      {"set distance bound",
       [] {
         // The entry is 7 bytes long: two for the state (08 06) and five for the speed (15 and a
         // four-byte float). That length precedes it as 12 07.
         return make<sns_set_distance_bound>([](auto* m) {
           m->set_distance_bound(100.0f);
           auto* s = m->add_speed_bound();
           s->set_state(SNS_DB_MS_WALK);
           s->set_speed(1.5f);
         });
       },
       "0D 00 00 C8 42 12 07 08 06 15 00 00 C0 3F", true},
      {"set distance bound whose speed lacks speed",
       [] {
         // Without the speed the entry shrinks to 12 02 08 06. The outer message has its own
         // required field set and is still not initialized, because of the entry inside it.
         return make<sns_set_distance_bound>([](auto* m) {
           m->set_distance_bound(100.0f);
           m->add_speed_bound()->set_state(SNS_DB_MS_WALK);
         });
       },
       "0D 00 00 C8 42 12 02 08 06", false},
      {"set distance bound without speeds",
       [] { return make<sns_set_distance_bound>([](auto* m) { m->set_distance_bound(100.0f); }); },
       "0D 00 00 C8 42", true},
      {"distance bound event",
       [] {
         return make<sns_distance_bound_event>([](auto* m) { m->set_distance_accumulated(12.5f); });
       },
       "0D 00 00 48 41", true},
      {"step event", [] { return make<sns_step_event>([](auto* m) { m->set_step_count(300); }); },
       "08 AC 02", true},
      {"step event with 0",
       [] { return make<sns_step_event>([](auto* m) { m->set_step_count(0); }); }, "08 00", true},
  };
  // The callback compares the size a message computes for itself with the length of the bytes it
  // was handed. The two must agree, since serialization relies on computed sizes for its buffers
  // and for the length prefixes of nested messages.
  expect_written(kCases, [](const Message& m, const std::string& bytes) {
    EXPECT_EQ(m.ByteSizeLong(), bytes.size());
  });
}

// Bytes read into a new message: whether the whole-message parse accepts
// them, and what the partially parsed message writes back (declared fields
// in number order, lists unpacked, undeclared fields last).
TEST(SensorDataSchemasTest, ReadBytes) {
  // A row holds a name, a prototype, the input, whether the full parse accepts it and the bytes
  // written back. Proto2 enums are closed: an undeclared number is not stored in its field but
  // kept among the unknown fields. So 08 04 10 00 for the disprot event comes back as 10 00 08 04,
  // and the parse is refused because the required disp_state stays unset. Inside a nested entry
  // the same happens locally: 0A 04 08 09 10 01 becomes 0A 04 10 01 08 09.
  const read_case kCases[] = {
      {"glance state 3 is no value", dax_glance_event::default_instance(), "08 03", false, "08 03"},
      {"flatup 2 reads as true", dax_devorient_flatup_event::default_instance(), "08 02 10 03",
       true, "08 01 10 03"},
      {"disp state 4 is no value", dax_devorient_disprot_event::default_instance(), "08 04 10 00",
       false, "10 00 08 04"},
      {"log verb 0 is no value", dax_log_event::default_instance(), "08 00 12 00", false,
       "12 00 08 00"},
      {"lts event keeps what it meets", dax_lts_event::default_instance(), "08 01", true, "08 01"},
      {"classifier field 1 is undeclared", dax_rud_algo_update_req::default_instance(),
       "08 07 10 01 18 01 20 00", true, "10 01 18 01 20 00 08 07"},
      {"classifier data_len is not checked", dax_rud_algo_update_req::default_instance(),
       "10 01 18 01 20 05 2A 03 01 02 03", true, "10 01 18 01 20 05 2A 03 01 02 03"},
      {"classifier algo_cmd 18 is no value", dax_rud_classif_event::default_instance(),
       "10 01 18 12 20 00", false, "10 01 20 00 18 12"},
      {"heart rate with no contact", sns_heart_rate_event::default_instance(),
       "0D 00 00 90 42 10 FF FF FF FF FF FF FF FF FF 01", true,
       "0D 00 00 90 42 10 FF FF FF FF FF FF FF FF FF 01"},
      {"heart rate type -2 is no value", sns_heart_rate_event::default_instance(),
       "0D 00 00 90 42 10 FE FF FF FF FF FF FF FF FF 01", false,
       "0D 00 00 90 42 10 FE FF FF FF FF FF FF FF FF 01"},
      {"packed oem1", sns_oem1_data::default_instance(),
       "0A 0C 00 00 80 3F 00 00 00 40 00 00 40 40 10 03", true,
       "0D 00 00 80 3F 0D 00 00 00 40 0D 00 00 40 40 10 03"},
      {"hall status 4 is no value", sns_hall_event::default_instance(), "08 00 10 04", false,
       "08 00 10 04"},
      {"proximity recal event", dax_proximity_recal_event::default_instance(),
       "08 01 10 64 18 FB FF FF FF FF FF FF FF FF 01 20 32 28 C8 01", true,
       "08 01 10 64 18 FB FF FF FF FF FF FF FF FF 01 20 32 28 C8 01"},
      {"recal cause 3 is no value", dax_proximity_recal_event::default_instance(),
       "08 03 10 00 18 00 20 00 28 00", false, "10 00 18 00 20 00 28 00 08 03"},
      {"motion detect state 3 is no value", sns_motion_detect_event::default_instance(), "08 03",
       false, "08 03"},
      {"packed aont", sns_aont_data::default_instance(),
       "0A 0C 00 00 80 3F 00 00 00 40 00 00 40 40", true,
       "0D 00 00 80 3F 0D 00 00 00 40 0D 00 00 40 40"},
      {"packed and unpacked aont append in wire order", sns_aont_data::default_instance(),
       "0D 00 00 40 40 0A 08 00 00 80 3F 00 00 00 40", true,
       "0D 00 00 40 40 0D 00 00 80 3F 0D 00 00 00 40"},
      {"basic gesture 0 is no value", sns_basic_gestures_event::default_instance(), "08 00", false,
       "08 00"},
      {"packed axes with an undeclared one", sns_multishake_config::default_instance(),
       "0A 03 01 05 02", true, "08 01 08 02 08 05"},
      {"cmc entry with motion state 9", sns_cmc_event::default_instance(), "0A 04 08 09 10 01",
       false, "0A 04 10 01 08 09"},
      {"cmc entry without ms_state_event", sns_cmc_event::default_instance(), "0A 02 08 06", false,
       "0A 02 08 06"},
      {"device orient -1", sns_device_orient_event::default_instance(),
       "08 FF FF FF FF FF FF FF FF FF 01", true, "08 FF FF FF FF FF FF FF FF FF 01"},
      {"dpc state 0 is no value", sns_dpc_event::default_instance(), "08 00", false, "08 00"},
      {"dpc config state 0 is no value", sns_dpc_event_config::default_instance(), "08 00", false,
       "08 00"},
      {"distance bound", sns_set_distance_bound::default_instance(),
       "0D 00 00 C8 42 12 07 08 06 15 00 00 C0 3F", true,
       "0D 00 00 C8 42 12 07 08 06 15 00 00 C0 3F"},
      {"distance bound speed without speed", sns_set_distance_bound::default_instance(),
       "0D 00 00 C8 42 12 02 08 06", false, "0D 00 00 C8 42 12 02 08 06"},
      {"distance bound speed for SNS_DB_MS_MAX", sns_set_distance_bound::default_instance(),
       "0D 00 00 C8 42 12 07 08 09 15 00 00 C0 3F", true,
       "0D 00 00 C8 42 12 07 08 09 15 00 00 C0 3F"},
      {"distance bound speed with state 10", sns_set_distance_bound::default_instance(),
       "0D 00 00 C8 42 12 07 08 0A 15 00 00 C0 3F", false,
       "0D 00 00 C8 42 12 07 15 00 00 C0 3F 08 0A"},
  };
  // For lists, the parser takes either form while the writer uses the declared, unpacked one. The
  // packed axes 0A 03 01 05 02 return as 08 01 08 02 08 05: the two known values keep their order
  // and the undeclared 5 moves to the end. That parse is accepted, as a list has no required
  // element. A bool is normalized on the way, so flatup 2 is written back as 1.
  expect_read(kCases);
}

// Enum fields whose default is not 0, on a new message and after Clear():
// stated defaults that name a later value, and enums whose first declared
// value is not 0.
TEST(SensorDataSchemasTest, EnumDefaultsOtherThanZero) {
  struct Case {
    // Refers to the default instance of the type, which lives as long as the program, so holding a
    // reference is enough. It is never modified; the loop works on a new message made from it.
    const Message& prototype;
    const char* field;
    int value;
  };
  // Both ways to a default other than 0 appear here. The verb of dax_log_event has one stated in
  // the schema, while the state of sns_basic_gestures_event has none and so falls back to the
  // first value its enum declares. StatedDefaults holds the list that tells the two apart.
  const Case kCases[] = {
      {dax_ftm_event::default_instance(), "state", DAX_FTM_STATE_UNKNOWN},
      {dax_devorient_core_event::default_instance(), "disp_state", DAX_DEVORIENT_DISP_UNKNOWN},
      {dax_devorient_disprot_event::default_instance(), "disp_state", DAX_DEVORIENT_DISP_UNKNOWN},
      {dax_log_event::default_instance(), "verb", DAX_LOG_VERB_V},
      {sns_heart_rate_event::default_instance(), "heart_rate_event_type", SNS_HR_STATUS_NO_CONTACT},
      {dax_proximity_recal_event::default_instance(), "proximity_recal_cause",
       DAX_PROXIMITY_RECAL_CAUSE_PDATA0},
      {sns_basic_gestures_event::default_instance(), "state", SNS_BASIC_GESTURES_EVENT_TYPE_PUSH},
      {sns_cmc_event_data::default_instance(), "ms_state", SNS_CMC_STATIONARY},
      {sns_dpc_event::default_instance(), "dpc_state", SNS_DPC_UNKNOWN},
      {sns_dpc_event_config::default_instance(), "dpc_state", SNS_DPC_UNKNOWN},
      {sns_device_orient_event::default_instance(), "state", SNS_DEVICE_ORIENT_EVENT_TYPE_UNKNOWN},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.prototype.GetTypeName()) + "." + c.field);
    // New() allocates an empty message of the same concrete type and hands over ownership, so the
    // unique_ptr has to take it.
    std::unique_ptr<Message> m(c.prototype.New());
    const FieldDescriptor* field = m->GetDescriptor()->FindFieldByName(c.field);
    // Fields are found by name at run time, so a misspelt name in the table surfaces here instead
    // of as a null pointer passed to reflection.
    ASSERT_NE(field, nullptr);
    const auto* reflection = m->GetReflection();
    // Reading an unset field yields its default, while HasField stays false and nothing is
    // written. The three checks together show that the value comes from the schema and is not
    // stored in the message.
    EXPECT_EQ(reflection->GetEnumValue(*m, field), c.value);
    EXPECT_FALSE(reflection->HasField(*m, field));
    EXPECT_EQ(m->ByteSizeLong(), 0u);

    // Picks a value that differs from the default, so that Clear() has something to undo: the
    // first declared value, or the second if the first is the default. For the heart rate type the
    // first is -1, the default, so 0 is used. An enum whose first value is the default needs at
    // least two values for this.
    const auto* other =
        field->enum_type()->value(field->enum_type()->value(0)->number() == c.value ? 1 : 0);
    reflection->SetEnumValue(m.get(), field, other->number());
    m->Clear();
    // Clear() has to put back the default of the schema, not 0, and drop the presence along with
    // the value.
    EXPECT_EQ(reflection->GetEnumValue(*m, field), c.value);
    EXPECT_FALSE(reflection->HasField(*m, field));
  }
}

// The fields whose default the schemas state; every other field of the
// group states none.
TEST(SensorDataSchemasTest, StatedDefaults) {
  // Entries are full names, so a nested message adds its outer one, as in
  // sns_cmc_event.data.ms_state_event. Being a set, the list may be in any order.
  const std::set<std::string> kStated = {
      "dax_flip_event.flip_state",
      "dax_flip_event.event_count",
      "dax_ftm_event.state",
      "dax_glance_event.state",
      "dax_glance_config.gestures_enabled",
      "dax_devorient_core_event.disp_state",
      "dax_devorient_core_event.flat_state",
      "dax_devorient_core_event.status",
      "dax_devorient_disprot_event.disp_state",
      "dax_devorient_disprot_event.status",
      "dax_devorient_flatup_event.flatup",
      "dax_devorient_flatup_event.status",
      "dax_devorient_flatdown_event.flatdown",
      "dax_devorient_flatdown_event.status",
      "dax_log_event.verb",
      "dax_stowed_event.state",
      "zav_gravity_motion_data_event.device_motion_state",
      "sns_hall_event.hall_event_type",
      "sns_hall_event.status",
      "sns_heart_rate_event.heart_rate_event_type",
      "sns_sar_event.sar_event_type",
      "sns_sar_event.status",
      "sns_proximity_event.proximity_event_type",
      "sns_proximity_event.status",
      "dax_proximity_recal_event.proximity_recal_cause",
      "sns_amd_event.state",
      "sns_rmd_event.state",
      "sns_motion_detect_event.motion_detect_event_type",
      "sns_cmc_event.data.ms_state_event",
      "sns_facing_event.state",
      "sns_offbody_detect_event.state",
  };
  std::set<std::string> stated;
  // Counts fields with and without a stated default. Without the total, a message that vanished
  // together with fields that state no default would leave the comparison of the sets unchanged.
  int fields = 0;
  for (const Descriptor* m : all_messages()) {
    for (int i = 0; i < m->field_count(); ++i) {
      ++fields;
      // True just for a default written in the schema. The implicit ones, 0, false or the first
      // enum value, do not count, even though reading the field gives a value in both cases.
      if (m->field(i)->has_default_value()) stated.insert(m->field(i)->full_name());
    }
  }
  // Equality of the sets works both ways: a default lost from a schema and one newly stated both
  // fail, and the output shows the names.
  EXPECT_EQ(stated, kStated);
  EXPECT_EQ(fields, 85);

  // A stated 0 or false is still a stated default.
  EXPECT_EQ(dax_flip_event::descriptor()->FindFieldByName("event_count")->default_value_uint32(),
            0u);
  // The value alone would not prove that the default is stated, since these accessors also return
  // 0 or false where none is. The proof is that both names are in kStated; these two lines add
  // which values they are.
  EXPECT_FALSE(
      dax_devorient_flatup_event::descriptor()->FindFieldByName("flatup")->default_value_bool());
}

TEST(SensorDataSchemasTest, EnumValidity) {
  // A row holds a name, the generated check, numbers it must accept and numbers it must refuse,
  // usually the neighbours of the range or of a gap. The glance event types are separate powers of
  // two, so combinations such as 3 and 6 are refused. The display states jump from 3 to 16, hence
  // 4, 15 and 17 on the refused side. Longer ranges are sampled: the algorithm commands test 0, 9
  // and 17 against -1 and 18.
  const enum_validity_case kCases[] = {
      {"camgest msgid", dax_camgest_msgid_IsValid, {772}, {771, 773}},
      {"zibzib msgid", dax_zibzib_msgid_IsValid, {772}, {771, 773}},
      {"flip msgid", dax_flip_msgid_IsValid, {772}, {771, 773}},
      {"flip state", dax_flip_state_IsValid, {0, 1, 2}, {-1, 3}},
      {"ftm msgid", dax_ftm_msgid_IsValid, {927}, {772, 926, 928}},
      {"ftm mute state", dax_ftm_mute_state_IsValid, {0, 1, 2}, {-1, 3}},
      {"glance msgid", dax_glance_msgid_IsValid, {512, 772}, {513, 768}},
      {"glance event type",
       dax_glance_event_type_IsValid,
       {0, 1, 2, 4, 8, 16, 32, 64, 128},
       {3, 6, 255, 256, -1}},
      {"devorient msgid", dax_devorient_msgid_IsValid, {456, 457, 458, 459}, {455, 460}},
      {"devorient flat state", dax_devorient_flat_state_IsValid, {0, 1, 2}, {-1, 3}},
      {"devorient disp state", dax_devorient_disp_state_IsValid, {0, 1, 2, 3, 16}, {-1, 4, 15, 17}},
      {"log msgid", dax_log_msgid_IsValid, {470}, {469, 471}},
      {"log verb", dax_log_verb_IsValid, {1, 2, 3, 4}, {0, 5}},
      {"lts msgid", dax_lts_msgid_IsValid, {666}, {665, 667}},
      {"ltv msgid", dax_ltv_msgid_IsValid, {772}, {773}},
      {"ltv trig type", dax_ltv_trig_type_IsValid, {0, 1, 2}, {-1, 3}},
      {"offbody msgid", dax_offbody_msgid_IsValid, {783}, {782, 784}},
      {"offbody trig type", dax_offbody_trig_type_IsValid, {0, 1, 2}, {-1, 3}},
      {"proxcal msgid", dax_proxcal_msgid_IsValid, {693, 694}, {692, 695}},
      {"stowed msgid", dax_stowed_msgid_IsValid, {772, 773}, {771, 774}},
      {"stowed event type", dax_stowed_event_type_IsValid, {0, 1}, {-1, 2}},
      {"gravity msgid", zav_gravity_msgid_IsValid, {1029}, {1028, 1030}},
      {"gravity motion state", zav_gravity_device_motion_state_IsValid, {0, 1, 2, 3}, {-1, 4}},
      {"classifier msgid", dax_rud_classif_msgid_IsValid, {776, 777}, {775, 778}},
      {"classifier algo id", dax_rud_algo_id_IsValid, {0, 4}, {-1, 5}},
      {"classifier algo cmd", dax_rud_algo_cmd_IsValid, {0, 9, 17}, {-1, 18}},
      {"hall msgid", sns_hall_msgid_IsValid, {770}, {769, 771}},
      {"hall event type", sns_hall_event_type_IsValid, {0, 1}, {-1, 2}},
      {"heart rate msgid", sns_heart_rate_msgid_IsValid, {779}, {778, 780}},
      {"heart rate event type", sns_heart_rate_event_type_IsValid, {-1, 0, 3}, {-2, 4}},
      {"oem1 msgid", sns_oem1_msgid_IsValid, {1024}, {1025}},
      {"sar msgid", sns_sar_msgid_IsValid, {769}, {768, 770}},
      {"sar event type", sns_sar_event_type_IsValid, {0, 1}, {-1, 2}},
      {"proximity msgid", sns_proximity_msgid_IsValid, {769, 870, 871}, {768, 869, 872}},
      {"proximity event type", sns_proximity_event_type_IsValid, {0, 1}, {-1, 2}},
      {"proximity recal cause", dax_proximity_recal_cause_IsValid, {0, 1, 2}, {-1, 3}},
      {"amd msgid", sns_amd_msgid_IsValid, {772}, {771, 773}},
      {"amd event type", sns_amd_event_type_IsValid, {0, 2}, {-1, 3}},
      {"rmd msgid", sns_rmd_msgid_IsValid, {772}, {771, 773}},
      {"rmd event type", sns_rmd_event_type_IsValid, {0, 2}, {-1, 3}},
      {"motion detect msgid", sns_motion_detect_msgid_IsValid, {771}, {770, 772}},
      {"motion detect event type", sns_motion_detect_event_type_IsValid, {0, 2}, {-1, 3}},
      {"mcmd msgid", sns_mcmd_msgid_IsValid, {512, 770}, {768, 771}},
      {"mcmd type", sns_mcmd_type_IsValid, {0, 1}, {-1, 2}},
      {"psmd msgid", sns_psmd_msgid_IsValid, {512, 768}, {770, 769}},
      {"psmd type", sns_psmd_type_IsValid, {0, 1}, {-1, 2}},
      {"aont msgid", sns_aont_msgid_IsValid, {1024}, {1025}},
      {"sig motion msgid", sns_sig_motion_msgid_IsValid, {772}, {771, 773}},
      {"basic gestures msgid", sns_basic_gestures_msgid_IsValid, {512, 1024}, {513, 1025}},
      {"basic gestures event mask",
       sns_basic_gestures_event_mask_IsValid,
       {1, 2, 4, 8},
       {0, 3, 16}},
      {"basic gestures event type", sns_basic_gestures_event_type_IsValid, {1, 7}, {0, 8}},
      {"multishake msgid", sns_multishake_msgid_IsValid, {512, 1024}, {513, 1025}},
      {"multishake axis", multishake_axis_IsValid, {0, 2}, {-1, 3}},
      {"bring to ear msgid", sns_bring_to_ear_msgid_IsValid, {1024}, {1025}},
      {"tilt msgid", sns_tilt_msgid_IsValid, {774}, {775}},
      {"tilt to wake msgid", sns_tilt_to_wake_msgid_IsValid, {775}, {774}},
      {"wrist tilt gesture msgid", sns_wrist_tilt_gesture_msgid_IsValid, {774}, {775}},
      {"cmc msgid", sns_cmc_msgid_IsValid, {772}, {773}},
      {"cmc motion state", sns_cmc_motion_state_IsValid, {1, 8}, {0, 9}},
      {"cmc motion state event", sns_cmc_motion_state_event_IsValid, {0, 2}, {-1, 3}},
      {"dpc msgid", sns_dpc_msgid_IsValid, {777, 1030}, {776, 1024}},
      {"dpc state", sns_dpc_state_IsValid, {1, 5}, {0, 6}},
      {"facing msgid", sns_facing_msgid_IsValid, {1024}, {1025}},
      {"facing event state", sns_facing_event_state_IsValid, {0, 3}, {-1, 4}},
      {"device orient msgid", sns_device_orient_msgid_IsValid, {776}, {775, 777}},
      {"device orient event type", sns_device_orient_event_type_IsValid, {-1, 0, 3}, {-2, 4}},
      {"offbody detect msgid", sns_offbody_detect_msgid_IsValid, {772}, {773}},
      {"offbody detect event type", sns_offbody_detect_event_type_IsValid, {0, 2}, {-1, 3}},
      {"ccd ttw msgid", sns_ccd_ttw_msgid_IsValid, {775}, {774, 776}},
      {"ccd walk msgid", sns_ccd_walk_msgid_IsValid, {773}, {772, 774}},
      {"cmd msgid", sns_cmd_msgid_IsValid, {772}, {771, 773}},
      {"distance bound msgid",
       sns_distance_bound_msgid_IsValid,
       {516, 517, 772, 773},
       {512, 515, 518, 774}},
      {"distance bound motion state", sns_distance_bound_motion_state_IsValid, {0, 9}, {-1, 10}},
      {"pedometer msgid", sns_pedometer_msgid_IsValid, {775, 1028}, {1024}},
      {"pedometer wrist msgid", sns_pedometer_wrist_msgid_IsValid, {775, 1028}, {1024}},
      {"gyro rot matrix msgid", sns_gyro_rot_matrix_msgid_IsValid, {1024}, {1025}},
  };
  // The numbers refused here are also the ones a parser moves to the unknown fields. The cmc
  // motion state 9, for example, appears in ReadBytes as an entry that cannot be accepted.
  expect_enum_validity(kCases);
}

// Where declaration order is not numeric order, the descriptors keep it.
TEST(SensorDataSchemasTest, DeclarationOrders) {
  struct Case {
    const EnumDescriptor* descriptor;
    // The numbers in the order in which the schema declares the values, not sorted.
    std::vector<int> numbers;
  };
  // The pedometer enums declare 1028 before 775. In the two enums that begin with -1 the order
  // carries meaning: the first declared value is the default of a field that states none, which is
  // how the state of sns_device_orient_event comes to read as -1 when unset.
  const Case kCases[] = {
      {sns_pedometer_msgid_descriptor(), {1028, 775}},
      {sns_pedometer_wrist_msgid_descriptor(), {1028, 775}},
      {sns_heart_rate_event_type_descriptor(), {-1, 0, 1, 2, 3}},
      {sns_device_orient_event_type_descriptor(), {-1, 0, 1, 2, 3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.descriptor->name());
    // Vectors compare element by element, so a reordering fails here although EnumValidity, which
    // tests membership alone, would still pass.
    EXPECT_EQ(value_numbers(c.descriptor), c.numbers);
  }
}

// Every enum of the group carries long_names = false; the only other
// options are max_count on three lists.
TEST(SensorDataSchemasTest, Options) {
  int enums = 0;
  for (const FileCase& f : kFiles) {
    const FileDescriptor* file = find_file(f.file);
    ASSERT_NE(file, nullptr) << f.file;
    // Both counters advance in the loop header, so enums runs on across files while i starts again
    // for each. Only enums declared at the top level of a file are visited.
    for (int i = 0; i < file->enum_type_count(); ++i, ++enums) {
      const auto& options = file->enum_type(i)->options();
      SCOPED_TRACE(file->enum_type(i)->name());
      // GetExtension returns a default options message when the extension is absent, so presence
      // is asserted first; reading long_names alone could not tell an absent option from a default
      // one.
      ASSERT_TRUE(options.HasExtension(nanopb_enumopt));
      EXPECT_FALSE(options.GetExtension(nanopb_enumopt).long_names());
      // One byte of tag and one of bool make up the 2 bytes, so long_names is the only option set
      // in the extension; a second one would make it longer.
      EXPECT_EQ(options.GetExtension(nanopb_enumopt).ByteSizeLong(), 2u);
    }
  }
  // Guards the loop itself: an enum that disappeared from a file would simply not be visited, and
  // none of the checks inside would notice.
  EXPECT_EQ(enums, 76);

  // Full names of the lists that carry max_count = 3. The set decides which branch a field takes
  // below, so a list given a cap in its schema but not entered here fails the check for empty
  // options.
  const std::set<std::string> kMaxCount3 = {"sns_oem1_data.oem1", "sns_aont_data.aont",
                                            "sns_multishake_config.shake_axis"};
  for (const Descriptor* m : all_messages()) {
    SCOPED_TRACE(m->full_name());
    EXPECT_EQ(m->options().ByteSizeLong(), 0u);
    for (int i = 0; i < m->field_count(); ++i) {
      const FieldDescriptor* field = m->field(i);
      // A field outside the set must carry no options at all. That covers the standard ones such
      // as packed or deprecated as well as the nanopb extension, since each of them would add
      // bytes.
      if (kMaxCount3.count(field->full_name()) == 0) {
        EXPECT_EQ(field->options().ByteSizeLong(), 0u) << field->name();
        continue;
      }
      const auto& options = field->options().GetExtension(nanopb);
      EXPECT_EQ(options.max_count(), 3);
      // Again a tag byte and a value byte, so max_count stands alone in the extension.
      EXPECT_EQ(options.ByteSizeLong(), 2u);
      // Proto2 lists are unpacked unless the schema asks for packing. This is what gives every
      // element its own tag in WrittenBytes, and why packed input comes back unpacked in
      // ReadBytes.
      EXPECT_FALSE(field->is_packed());
    }
  }
}

}  // namespace
