// The standard sensor and framework service schemas: wire bytes, undeclared
// values, stated defaults, the registry's oneof, merges, options and imports.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "nanopb.pb.h"
#include "sns_cal.pb.h"
#include "sns_device_mode.pb.h"
#include "sns_ext_svc.pb.h"
#include "sns_fw.pb.h"
#include "sns_physical_sensor_test.pb.h"
#include "sns_registry.pb.h"
#include "sns_remote_proc_state.pb.h"
#include "sns_resampler.pb.h"
#include "sns_signal_sensor.pb.h"
#include "sns_sim.pb.h"
#include "sns_std_event_gated_sensor.pb.h"
#include "sns_std_sensor.pb.h"
#include "sns_threshold.pb.h"
#include "sns_timer.pb.h"
#include "wire_cases.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;
using namespace vum_test;

// Checks the generated sensor and framework message classes against exact wire bytes, then against
// their descriptors. The small setters fill a message just far enough to be complete, and table
// cases call them and then add or clear a field or two. The tables go to the helpers of
// wire_cases.h, while the later tests build, merge and parse messages themselves. Presence is a
// recurring point: a field that was set is written even at its default value, and a message
// lacking a required field, at any depth, counts as incomplete. The last two tests walk the
// generated descriptor pool.
void set_suid(sns_std_suid* suid) {
  suid->set_suid_low(1);
  suid->set_suid_high(2);
}

// sns_std_suid 1, 2 as field 1.
#define SUID_1_2 "0A 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00"

// Leaves event_gated unset, which the config does not need to be complete. Cases that clear the
// filter or part of the sensor's id start from here, so any field added to this setter changes
// their expected bytes too.
void set_resampler(sns_resampler_config* m) {
  set_suid(m->mutable_sensor_uid());
  m->set_resampled_rate(50.0f);
  m->set_rate_type(SNS_RESAMPLER_RATE_MINIMUM);
  m->set_filter(true);
}

// Adds no threshold values, as an empty list is complete. The payload is set to an empty string on
// purpose: that makes the field present and writes 2A 00, whereas leaving it unset makes the
// message incomplete.
void set_threshold(sns_threshold_config* m) {
  set_suid(m->mutable_sensor_uid());
  m->set_threshold_type(SNS_THRESHOLD_TYPE_ABSOLUTE);
  // 513 takes two varint bytes: 513 = 4 * 128 + 1, so the low seven bits go first as 81 and the
  // rest follows as 04.
  m->set_payload_cfg_msg_id(513);
  m->set_payload("");
}

void set_timer(sns_timer_sensor_config* m) {
  m->set_start_time(1);
  m->set_timeout_period(2);
  // Setting false is not the same as leaving the field out: it is written as 18 00.
  m->set_is_periodic(false);
}

// Encodes to 27 bytes, the length 1B seen in the header case: 20 for the sensor id with its tag
// and length, and 7 for "accel" with its own.
void set_sensor_info(header_info_sensor_info* m) {
  set_suid(m->mutable_suid());
  m->set_data_type("accel");
}

// Appends one element and never replaces one, so repeated calls build the list in call order.
void set_device_mode(sns_device_mode_event* m, sns_device_mode mode, sns_device_state state) {
  auto* spec = m->add_device_mode();
  spec->set_mode(mode);
  spec->set_state(state);
}

// A registry group whose one item "a" holds a group with one nameless item.
void set_nameless_grandchild(sns_registry_data* data) {
  auto* item = data->add_items();
  item->set_name("a");
  // The new item gets no name, so the required field is missing two levels below the group passed
  // in. Callers use this to show that completeness is checked through nested groups and not just
  // at the top.
  item->mutable_subgroup()->add_items();
}

TEST(FrameworkSchemasTest, WrittenBytes) {
  // The columns are a title, a builder, the expected bytes in hex, and whether the message has all
  // its required fields. An incomplete message still has expected bytes, made of the fields that
  // are present.
  const written_case kCases[] = {
      {"sensor config",
       [] { return make<sns_std_sensor_config>([](auto* m) { m->set_sample_rate(50.0f); }); },
       "0D 00 00 48 42", true},
      {"sensor event floats one tag per element",
       [] {
         return make<sns_std_sensor_event>([](auto* m) {
           // Each element repeats the tag 0D, which is field 1 << 3 | wire type 5 for 32 bits. The
           // float follows with its low byte first: 1.0 is 3F800000 and reads 00 00 80 3F.
           m->add_data(1.0f);
           m->add_data(2.0f);
           m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
         });
       },
       "0D 00 00 80 3F 0D 00 00 00 40 10 03", true},
      {"sensor event writes a present default status",
       [] {
         // The status value is 0, but proto2 tracks whether a field was set and not whether it
         // differs from its default, so 10 00 is written.
         return make<sns_std_sensor_event>(
             [](auto* m) { m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_UNRELIABLE); });
       },
       "10 00", true},
      {"new sensor event", [] { return make<sns_std_sensor_event>([](auto*) {}); }, "", false},
      {"new physical config event",
       [] { return make<sns_std_sensor_physical_config_event>([](auto*) {}); }, "", true},
      {"physical config keeps three ranges beyond max_count",
       [] {
         return make<sns_std_sensor_physical_config_event>([](auto* m) {
           // The option max_count is 2 for this list, yet the C++ class keeps a third element.
           // -4.0 is C0800000, hence 00 00 80 C0 after the tag 1D.
           for (float f : {-4.0f, 4.0f, 1.0f}) m->add_range(f);
         });
       },
       "1D 00 00 80 C0 1D 00 00 80 40 1D 00 00 80 3F", true},
      {"physical config DAE watermark and 64-bit anchor",
       [] {
         return make<sns_std_sensor_physical_config_event>([](auto* m) {
           // 300 = 2 * 128 + 44, so the varint is AC (44 with the continuation bit) and then 02.
           m->set_dae_watermark(300);
           // All 64 bits are set. A varint carries seven bits a byte, so nine FF bytes hold 63 of
           // them and a tenth byte, 01, holds the last.
           m->set_sync_ts_anchor(~0ull);
         });
       },
       "48 AC 02 50 FF FF FF FF FF FF FF FF FF 01", true},
      {"new self-test event", [] { return make<sns_physical_sensor_test_event>([](auto*) {}); }, "",
       false},
      {"self-test event with its defaults set",
       [] {
         return make<sns_physical_sensor_test_event>([](auto* m) {
           // Both values equal the defaults stated in the schema. They are written all the same,
           // and the message is complete only because they were set: a new event reads the same
           // values but lacks the fields.
           m->set_test_passed(true);
           m->set_test_type(SNS_PHYSICAL_SENSOR_TEST_TYPE_COM);
         });
       },
       "08 01 10 03", true},
      {"self-test event with data",
       [] {
         return make<sns_physical_sensor_test_event>([](auto* m) {
           m->set_test_passed(false);
           m->set_test_type(SNS_PHYSICAL_SENSOR_TEST_TYPE_FACTORY);
           // A bytes field is written as tag, length and raw content, here 1A 02 followed by the
           // two bytes.
           m->set_test_data(from_hex("01 02"));
         });
       },
       "08 00 10 02 1A 02 01 02", true},
      {"self-test config",
       [] {
         // The value is 0, yet the field counts as present and the required type is satisfied.
         return make<sns_physical_sensor_test_config>(
             [](auto* m) { m->set_test_type(SNS_PHYSICAL_SENSOR_TEST_TYPE_SW); });
       },
       "08 00", true},
      {"calibration event",
       [] {
         return make<sns_cal_event>([](auto* m) {
           m->add_bias(0.5f);
           m->add_bias(-0.25f);
           m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_MEDIUM);
           // cal_id has a fixed width, so 7 takes four bytes after its tag 2D and not the single
           // byte a varint would need.
           m->set_cal_id(7);
         });
       },
       "0D 00 00 00 3F 0D 00 00 80 BE 20 02 2D 07 00 00 00", true},
      {"calibration event, three lists",
       [] {
         return make<sns_cal_event>([](auto* m) {
           // Each list has a tag of its own, 0D, 15 and 1D for fields 1 to 3, so the elements stay
           // apart although all hold the same float.
           m->add_bias(1.0f);
           m->add_scale_factor(1.0f);
           m->add_comp_matrix(1.0f);
           m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_UNRELIABLE);
         });
       },
       "0D 00 00 80 3F 15 00 00 80 3F 1D 00 00 80 3F 20 00", true},
      {"calibration event without status",
       [] { return make<sns_cal_event>([](auto* m) { m->set_cal_id(1); }); }, "2D 01 00 00 00",
       false},
      {"device mode event, two elements in list order",
       [] {
         return make<sns_device_mode_event>([](auto* m) {
           // Each element is its own length-prefixed record: 08 01 10 01 is four bytes, so it is
           // preceded by 0A 04. The second one holds only zeros and is just as long.
           set_device_mode(m, SNS_DEVICE_MODE_FLIP_OPEN, SNS_DEVICE_STATE_ACTIVE);
           set_device_mode(m, SNS_DEVICE_MODE_UNKNOWN, SNS_DEVICE_STATE_INACTIVE);
         });
       },
       "0A 04 08 01 10 01 0A 04 08 00 10 00", true},
      {"device mode event with an empty list",
       [] { return make<sns_device_mode_event>([](auto*) {}); }, "", true},
      {"device mode element without state",
       [] {
         // The outer message has nothing but the list, and an empty list is complete. The missing
         // state inside the element is what makes the whole event incomplete.
         return make<sns_device_mode_event>(
             [](auto* m) { m->add_device_mode()->set_mode(SNS_DEVICE_MODE_FLIP_OPEN); });
       },
       "0A 02 08 01", false},
      {"registry group with one float item",
       [] {
         return make<sns_registry_data>([](auto* m) {
           auto* item = m->add_items();
           item->set_name("a");
           // The item takes 3 bytes for its name and 5 for the float, one tag and four value
           // bytes, which gives the length 08. The tag 65 is 12 << 3 | 5, so the float is field
           // 12.
           item->set_flt(1.0f);
         });
       },
       "1A 08 0A 01 61 65 00 00 80 3F", true},
      {"registry item with version and sint",
       [] {
         return make<sns_registry_data_item>([](auto* m) {
           m->set_name("a");
           m->set_version(5);
           // The signed member is field 13 with a fixed width of 64 bits (tag 69), so -1 is eight
           // FF bytes and not a ten-byte varint.
           m->set_sint(-1);
         });
       },
       "0A 01 61 15 05 00 00 00 69 FF FF FF FF FF FF FF FF", true},
      {"registry write with an empty group",
       [] {
         return make<sns_registry_write_req>([](auto* m) {
           m->set_name("a");
           // Calling the mutable getter is enough to make the sub-message present. It is written
           // as 12 00, and the request is complete since a group needs no items.
           m->mutable_data();
         });
       },
       "0A 01 61 12 00", true},
      {"registry write with a nameless item two levels down",
       [] {
         return make<sns_registry_write_req>([](auto* m) {
           m->set_name("a");
           // Lengths add up from the inside: the nameless item is 1A 00, so the subgroup has
           // length 2. The item "a" is then 3 + 4 = 7 bytes, and the outer group 2 + 7 = 9.
           set_nameless_grandchild(m->mutable_data());
         });
       },
       "0A 01 61 12 09 1A 07 0A 01 61 52 02 1A 00", false},
      {"registry read event without data",
       [] { return make<sns_registry_read_event>([](auto* m) { m->set_name("a"); }); }, "0A 01 61",
       false},
      {"remote processor event",
       [] {
         return make<sns_remote_proc_state_event>([](auto* m) {
           m->set_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
           m->set_event_type(SNS_REMOTE_PROC_STATE_AWAKE);
         });
       },
       "08 01 10 01", true},
      {"remote processor config with processor 0",
       [] {
         return make<sns_remote_proc_state_config>(
             [](auto* m) { m->set_proc_type(SNS_STD_CLIENT_PROCESSOR_VUM); });
       },
       "08 00", true},
      {"new remote processor event", [] { return make<sns_remote_proc_state_event>([](auto*) {}); },
       "", false},
      {"resampler quality",
       [] {
         return make<sns_resampler_config_event>(
             [](auto* m) { m->set_quality(SNS_RESAMPLER_QUALITY_INTERPOLATED); });
       },
       "08 03", true},
      {"resampler config", [] { return make<sns_resampler_config>(set_resampler); },
       SUID_1_2 " 15 00 00 48 42 18 01 20 01", true},
      {"resampler config without filter",
       [] {
         return make<sns_resampler_config>([](auto* m) {
           set_resampler(m);
           // Clearing removes the presence mark as well as the value, so the two bytes 20 01
           // vanish and the config becomes incomplete.
           m->clear_filter();
         });
       },
       SUID_1_2 " 15 00 00 48 42 18 01", false},
      {"resampler config with event_gated false",
       [] {
         return make<sns_resampler_config>([](auto* m) {
           set_resampler(m);
           // An optional field set to false adds 28 00; without this call nothing is written for
           // it.
           m->set_event_gated(false);
         });
       },
       SUID_1_2 " 15 00 00 48 42 18 01 20 01 28 00", true},
      {"resampler config whose sensor lacks suid_high",
       [] {
         return make<sns_resampler_config>([](auto* m) {
           set_resampler(m);
           // Dropping one half of the id takes nine bytes away, so the inner length goes from 12
           // to 09 in hex. The sensor field itself is still present, but its content is
           // incomplete.
           m->mutable_sensor_uid()->clear_suid_high();
         });
       },
       "0A 09 09 01 00 00 00 00 00 00 00 15 00 00 48 42 18 01 20 01", false},
      {"threshold values unpacked between fields 1 and 3",
       [] {
         return make<sns_threshold_config>([](auto* m) {
           set_threshold(m);
           // The values are set last and still land between fields 1 and 3, because the fields are
           // written in number order and not in the order of the calls.
           m->add_threshold_val(1.0f);
           m->add_threshold_val(2.0f);
         });
       },
       SUID_1_2 " 15 00 00 80 3F 15 00 00 00 40 18 02 20 81 04 2A 00", true},
      {"threshold without values", [] { return make<sns_threshold_config>(set_threshold); },
       SUID_1_2 " 18 02 20 81 04 2A 00", true},
      {"threshold without payload",
       [] {
         return make<sns_threshold_config>([](auto* m) {
           set_threshold(m);
           // This differs from an empty payload by the two bytes 2A 00, and by those alone the
           // message stops being complete.
           m->clear_payload();
         });
       },
       SUID_1_2 " 18 02 20 81 04", false},
      {"signal request enabled",
       [] { return make<sns_signal_sensor_req>([](auto* m) { m->set_enable(true); }); }, "08 01",
       true},
      {"signal request disabled",
       [] { return make<sns_signal_sensor_req>([](auto* m) { m->set_enable(false); }); }, "08 00",
       true},
      {"new signal request", [] { return make<sns_signal_sensor_req>([](auto*) {}); }, "", false},
      {"signal token",
       [] {
         return make<sns_signal_sensor_token>([](auto* m) {
           // The two numbers have different fixed widths: the thread takes eight bytes after the
           // tag 09, and the flag four bytes after 15.
           m->set_thread(1);
           m->set_flag(1);
         });
       },
       "09 01 00 00 00 00 00 00 00 15 01 00 00 00", true},
      {"timer config leaves its defaults out",
       [] { return make<sns_timer_sensor_config>(set_timer); }, "08 01 10 02 18 00", true},
      {"timer config with polling priority",
       [] {
         return make<sns_timer_sensor_config>([](auto* m) {
           set_timer(m);
           // The enum is written by its number: 50 is 32 in hex, after the tag 38 for field 7.
           m->set_priority(SNS_TIMER_PRIORITY_POLLING);
         });
       },
       "08 01 10 02 18 00 38 32", true},
      {"timer config with its default priority set",
       [] {
         return make<sns_timer_sensor_config>([](auto* m) {
           set_timer(m);
           // This is the value the getter returns anyway. Setting it makes the field present, so
           // 38 0A is added, unlike in the case that leaves the defaults out.
           m->set_priority(SNS_TIMER_PRIORITY_OTHER);
         });
       },
       "08 01 10 02 18 00 38 0A", true},
      {"timer config with an empty start window",
       [] {
         return make<sns_timer_sensor_config>([](auto* m) {
           set_timer(m);
           // Merely touching the window makes it present as 22 00. Its own required deltas are
           // then missing, which makes the config incomplete although leaving the window out
           // altogether is allowed.
           m->mutable_start_config();
         });
       },
       "08 01 10 02 18 00 22 00", false},
      {"timer config with half a start window",
       [] {
         return make<sns_timer_sensor_config>([](auto* m) {
           set_timer(m);
           // One delta alone does not satisfy the window. The bytes 22 02 08 03 are still
           // produced, since writing out what is there does not depend on completeness.
           m->mutable_start_config()->set_early_start_delta(3);
         });
       },
       "08 01 10 02 18 00 22 02 08 03", false},
      {"timer config with a timeout window without jitter",
       [] {
         return make<sns_timer_sensor_config>([](auto* m) {
           set_timer(m);
           // Both deltas are given here and the jitter is left out, so this window is complete
           // without it: 2A 04 and the two varints 3 and 4.
           m->mutable_timeout_config()->set_low_timeout_delta(3);
           m->mutable_timeout_config()->set_high_timeout_delta(4);
         });
       },
       "08 01 10 02 18 00 2A 04 08 03 10 04", true},
      {"timer registration event",
       [] {
         return make<sns_timer_sensor_reg_event>([](auto* m) {
           m->set_start_time(1);
           m->set_timeout_period(2);
           m->set_is_periodic(true);
           m->set_is_dry_run(false);
           // The value is 100, or 64 in hex. In this event the priority is field 5, not field 7 as
           // in the config, so its tag is 28.
           m->set_priority(SNS_TIMER_PRIORITY_S4S);
         });
       },
       "08 01 10 02 18 01 20 00 28 64", true},
      {"timer event",
       [] {
         return make<sns_timer_sensor_event>([](auto* m) {
           // Two neighbouring times show the low group of the varint changing: 300 is AC 02 and
           // 301 is AD 02.
           m->set_requested_timeout_time(300);
           m->set_timeout_time(301);
         });
       },
       "08 AC 02 10 AD 02", true},
      {"external request",
       [] {
         return make<sns_ext_svc_req>([](auto* m) {
           m->set_svc_id(SNS_EXT_SVC_LOCATION);
           m->set_msg_id(7);
           // The payload is present but empty, giving 22 00, and the request is complete without a
           // transaction id.
           m->set_payload("");
         });
       },
       "08 00 10 07 22 00", true},
      {"external request with transaction 0",
       [] {
         return make<sns_ext_svc_req>([](auto* m) {
           m->set_svc_id(SNS_EXT_SVC_LOCATION);
           m->set_msg_id(7);
           // Zero is a transaction id like any other once it is set, so 18 00 appears between the
           // message id and the payload.
           m->set_transaction_id(0);
           m->set_payload("");
         });
       },
       "08 00 10 07 18 00 22 00", true},
      {"external response with a negative transport error",
       [] {
         return make<sns_ext_svc_resp>([](auto* m) {
           m->set_msg_id(1);
           // A negative 32-bit number in a plain varint is sign-extended to 64 bits, so -1 takes
           // ten bytes: nine times FF and then 01.
           m->set_transp_err(-1);
           m->set_payload("");
         });
       },
       "08 01 10 FF FF FF FF FF FF FF FF FF 01 22 00", true},
      {"external indication",
       [] {
         return make<sns_ext_svc_ind>([](auto* m) {
           m->set_msg_id(1);
           m->set_payload("ab");
         });
       },
       "08 01 12 02 61 62", true},
      {"external indication without payload",
       [] { return make<sns_ext_svc_ind>([](auto* m) { m->set_msg_id(1); }); }, "08 01", false},
      {"empty simulation header", [] { return make<header_info>([](auto*) {}); }, "", true},
      {"simulation header with one sensor",
       [] { return make<header_info>([](auto* m) { set_sensor_info(m->add_info()); }); },
       "0A 1B " SUID_1_2 " 12 05 61 63 63 65 6C", true},
      {"simulation sensor with an empty data type",
       [] {
         return make<header_info_sensor_info>([](auto* m) {
           set_suid(m->mutable_suid());
           // An empty string still makes the field present, as 12 00 shows, and that is enough for
           // the sensor entry to be complete.
           m->set_data_type("");
         });
       },
       SUID_1_2 " 12 00", true},
      {"simulation header whose sensor has no data type",
       [] { return make<header_info>([](auto* m) { set_suid(m->add_info()->mutable_suid()); }); },
       "0A 14 " SUID_1_2, false},
      {"simulation sensor with an attribute lacking its value",
       [] {
         return make<header_info_sensor_info>([](auto* m) {
           set_sensor_info(m);
           // The attribute is given its id but no value, so it encodes as 1A 02 08 01 and makes
           // the entry around it incomplete.
           m->add_attributes()->set_attr_id(1);
         });
       },
       SUID_1_2 " 12 05 61 63 63 65 6C 1A 02 08 01", false},
  };
  expect_written(kCases);
}

// Bytes read into a new message: whether the whole-message parse accepts
// them, and what the partially parsed message writes back (declared fields
// in number order, undeclared ones last).
TEST(FrameworkSchemasTest, ReadBytes) {
  // An enum number that the schema does not declare is moved to the unknown fields, leaving the
  // field itself absent. Thus 0A 04 08 02 10 01 comes back as 0A 04 10 01 08 02: the state first,
  // then the undeclared mode. Whether the parse is accepted depends on the field. Priority 11 is
  // accepted in the timer config, where the field is optional, and refused in the registration
  // event, where it is required. A number with the wrong wire type, such as the token's thread as
  // a varint, is treated in the same way.
  const read_case kCases[] = {
      {"sensor event, packed data", sns_std_sensor_event::default_instance(),
       "0A 08 00 00 80 3F 00 00 00 40 10 03", true, "0D 00 00 80 3F 0D 00 00 00 40 10 03"},
      {"sensor event, unpacked, packed and unpacked runs", sns_std_sensor_event::default_instance(),
       "0D 00 00 80 3F 0A 04 00 00 00 40 10 03 0D 00 00 40 40", true,
       "0D 00 00 80 3F 0D 00 00 00 40 0D 00 00 40 40 10 03"},
      {"sensor event without status", sns_std_sensor_event::default_instance(), "0D 00 00 80 3F",
       false, "0D 00 00 80 3F"},
      {"sensor event with status 4", sns_std_sensor_event::default_instance(),
       "10 04 0D 00 00 80 3F", false, "0D 00 00 80 3F 10 04"},
      {"sensor config without rate", sns_std_sensor_config::default_instance(), "", false, ""},
      {"config event", sns_std_sensor_config_event::default_instance(), "0D 00 00 48 42", true,
       "0D 00 00 48 42"},
      {"self-test config with type 4", sns_physical_sensor_test_config::default_instance(), "08 04",
       false, "08 04"},
      {"self-test event with type 5", sns_physical_sensor_test_event::default_instance(),
       "10 05 08 01", false, "08 01 10 05"},
      {"calibration event, packed lists", sns_cal_event::default_instance(),
       "0A 04 00 00 00 3F 12 04 00 00 80 3F 1A 04 00 00 00 40 0D 00 00 80 BE 20 02", true,
       "0D 00 00 00 3F 0D 00 00 80 BE 15 00 00 80 3F 1D 00 00 00 40 20 02"},
      {"calibration event with status 7", sns_cal_event::default_instance(), "20 07", false,
       "20 07"},
      {"device mode event, empty", sns_device_mode_event::default_instance(), "", true, ""},
      {"device mode element without state", sns_device_mode_event::default_instance(),
       "0A 02 08 01", false, "0A 02 08 01"},
      {"device mode element with mode 2", sns_device_mode_event::default_instance(),
       "0A 04 08 02 10 01", false, "0A 04 10 01 08 02"},
      {"registry item, str then flt", sns_registry_data_item::default_instance(),
       "0A 01 61 5A 01 62 65 00 00 80 3F", true, "0A 01 61 65 00 00 80 3F"},
      {"registry write with a nameless item two levels down",
       sns_registry_write_req::default_instance(), "0A 01 61 12 09 1A 07 0A 01 61 52 02 1A 00",
       false, "0A 01 61 12 09 1A 07 0A 01 61 52 02 1A 00"},
      {"registry read request without name", sns_registry_read_req::default_instance(), "", false,
       ""},
      {"remote processor event with processor 5", sns_remote_proc_state_event::default_instance(),
       "08 05 10 01", false, "10 01 08 05"},
      {"remote processor event with processor 4", sns_remote_proc_state_event::default_instance(),
       "08 04 10 01", true, "08 04 10 01"},
      {"remote processor event with event type 2", sns_remote_proc_state_event::default_instance(),
       "08 01 10 02", false, "08 01 10 02"},
      {"resampler quality 4", sns_resampler_config_event::default_instance(), "08 04", false,
       "08 04"},
      {"resampler rate type 2", sns_resampler_config::default_instance(),
       SUID_1_2 " 15 00 00 48 42 18 02 20 01", false, SUID_1_2 " 15 00 00 48 42 20 01 18 02"},
      {"threshold, packed values", sns_threshold_config::default_instance(),
       SUID_1_2 " 12 08 00 00 80 3F 00 00 00 40 18 02 20 81 04 2A 00", true,
       SUID_1_2 " 15 00 00 80 3F 15 00 00 00 40 18 02 20 81 04 2A 00"},
      {"threshold, unpacked then packed values", sns_threshold_config::default_instance(),
       "15 00 00 80 3F 12 04 00 00 00 40 15 00 00 40 40", false,
       "15 00 00 80 3F 15 00 00 00 40 15 00 00 40 40"},
      {"threshold type 3", sns_threshold_config::default_instance(), "18 03", false, "18 03"},
      {"signal token with thread as a varint", sns_signal_sensor_token::default_instance(), "08 01",
       false, "08 01"},
      {"timer config with priority 11", sns_timer_sensor_config::default_instance(),
       "08 01 10 02 18 00 38 0B", true, "08 01 10 02 18 00 38 0B"},
      {"timer registration with priority 11", sns_timer_sensor_reg_event::default_instance(),
       "08 01 10 02 18 00 20 00 28 0B", false, "08 01 10 02 18 00 20 00 28 0B"},
      {"external request with service 1", sns_ext_svc_req::default_instance(), "08 01 10 07 22 00",
       false, "10 07 22 00 08 01"},
      {"simulation sensor with non-UTF-8 data type", header_info_sensor_info::default_instance(),
       SUID_1_2 " 12 02 FF FE", true, SUID_1_2 " 12 02 FF FE"},
  };
  // The list cases show that packed and unpacked runs may be mixed on input and are joined in
  // arrival order, while output is unpacked. A oneof keeps the last member read, so the registry
  // item's string disappears once the float follows it.
  expect_read(kCases);
}

// A packed run that is not a whole number of floats, or that runs past its
// message, is malformed.
TEST(FrameworkSchemasTest, BrokenPackedRunsFail) {
  // The first run claims 3 bytes, which is no multiple of 4. The second claims 8 bytes, two
  // floats, but only 4 remain.
  const char* kInputs[] = {"12 03 00 00 80", "12 08 00 00 80 3F"};
  for (const char* in : kInputs) {
    SCOPED_TRACE(in);
    sns_threshold_config m;
    // The partial parse does not ask for required fields, so a failure here can come only from the
    // malformed run and not from the rest of the config being absent.
    EXPECT_FALSE(m.ParsePartialFromString(from_hex(in)));
  }
}

// The self-test event and the timer configuration state non-zero defaults;
// new, cleared and emptily parsed messages read them with the fields absent.
TEST(FrameworkSchemasTest, StatedDefaults) {
  sns_physical_sensor_test_event event;
  EXPECT_TRUE(event.test_passed());
  EXPECT_EQ(event.test_type(), SNS_PHYSICAL_SENSOR_TEST_TYPE_COM);
  // The three fields are moved away from their defaults first, so that Clear has something to
  // undo. Clear has to restore the stated values true and COM, not zero, and drop the presence
  // marks too.
  event.set_test_passed(false);
  event.set_test_type(SNS_PHYSICAL_SENSOR_TEST_TYPE_HW);
  event.set_test_data("x");
  event.Clear();
  EXPECT_TRUE(event.test_passed());
  EXPECT_EQ(event.test_type(), SNS_PHYSICAL_SENSOR_TEST_TYPE_COM);
  EXPECT_FALSE(event.has_test_passed() || event.has_test_type() || event.has_test_data());
  ASSERT_TRUE(event.ParseFromString(from_hex("08 00 10 02")));
  // A false that was read from the bytes wins over the stated default of true.
  EXPECT_FALSE(event.test_passed());
  EXPECT_EQ(event.test_type(), SNS_PHYSICAL_SENSOR_TEST_TYPE_FACTORY);

  sns_physical_sensor_test_event empty;
  // The partial form is needed because an empty input lacks the required fields, and
  // ParseFromString would refuse it.
  ASSERT_TRUE(empty.ParsePartialFromString(""));
  EXPECT_TRUE(empty.test_passed());
  EXPECT_EQ(empty.test_type(), SNS_PHYSICAL_SENSOR_TEST_TYPE_COM);
  // The config uses the same enum as the event but states no default, so it reads the first value,
  // SW, and not COM.
  EXPECT_EQ(sns_physical_sensor_test_config().test_type(), SNS_PHYSICAL_SENSOR_TEST_TYPE_SW);

  sns_timer_sensor_config config;
  EXPECT_EQ(config.priority(), SNS_TIMER_PRIORITY_OTHER);
  EXPECT_FALSE(config.is_dry_run());
  config.set_priority(SNS_TIMER_PRIORITY_S4S);
  // Filling a nested window before Clear checks that its content goes as well as the scalar
  // priority.
  config.mutable_start_config()->set_early_start_delta(3);
  config.Clear();
  EXPECT_EQ(config.priority(), SNS_TIMER_PRIORITY_OTHER);
  EXPECT_FALSE(config.has_priority() || config.has_start_config());
  // Reading through an absent sub-message is allowed and gives the defaults of its type, so the 3
  // set above must not show through.
  EXPECT_EQ(config.start_config().early_start_delta(), 0u);

  // An undeclared priority leaves the field absent at its default.
  ASSERT_TRUE(config.ParseFromString(from_hex("08 01 10 02 18 00 38 0B")));
  EXPECT_FALSE(config.has_priority());
  EXPECT_EQ(config.priority(), SNS_TIMER_PRIORITY_OTHER);
  // The number is not lost: it is kept with its field number 7 and its raw value 11 (0B), which is
  // what lets the message write the same bytes back.
  ASSERT_EQ(config.unknown_fields().field_count(), 1);
  EXPECT_EQ(config.unknown_fields().field(0).number(), 7);
  EXPECT_EQ(config.unknown_fields().field(0).varint(), 11u);

  // The registration event states none: its priority reads the first value.
  EXPECT_EQ(sns_timer_sensor_reg_event().priority(), SNS_TIMER_PRIORITY_LOWEST);
}

TEST(FrameworkSchemasTest, RegistryItemHoldsOneMember) {
  sns_registry_data_item item;
  item.set_name("a");
  item.set_str("b");
  // Setting a second member of the oneof releases the first, so the string is gone and its getter
  // falls back to empty. The name lies outside the oneof and stays.
  item.set_flt(1.0f);
  EXPECT_EQ(item.data_case(), sns_registry_data_item::kFlt);
  EXPECT_FALSE(item.has_str());
  EXPECT_EQ(item.str(), "");
  EXPECT_EQ(to_hex(item.SerializeAsString()), "0A 01 61 65 00 00 80 3F");

  // A group read twice is merged into: both items are kept.
  sns_registry_data_item parsed;
  // The field 52 occurs twice, once holding the item "b" and once the item "c". For a
  // message-typed member of a oneof the second occurrence adds to the first as long as that member
  // is still the chosen one.
  ASSERT_TRUE(
      parsed.ParseFromString(from_hex("0A 01 61 52 05 1A 03 0A 01 62 52 05 1A 03 0A 01 63")));
  ASSERT_EQ(parsed.data_case(), sns_registry_data_item::kSubgroup);
  ASSERT_EQ(parsed.subgroup().items_size(), 2);
  EXPECT_EQ(parsed.subgroup().items(1).name(), "c");

  // A source group merges into the target's group; another member replaces it.
  sns_registry_data_item target;
  target.mutable_subgroup()->add_items()->set_name("x");
  // Both sides hold a group, so the lists are joined: one item "x" plus two parsed ones makes
  // three. The name "a" comes along from the source, as the target had none.
  target.MergeFrom(parsed);
  EXPECT_EQ(target.subgroup().items_size(), 3);
  EXPECT_EQ(target.name(), "a");
  // The source now holds a float, which takes the place of the target's whole group with its three
  // items.
  target.MergeFrom(item);
  EXPECT_EQ(target.data_case(), sns_registry_data_item::kFlt);

  // Clears only the oneof. The name is an ordinary field, so it remains and is all that gets
  // written.
  target.clear_data();
  EXPECT_EQ(target.data_case(), sns_registry_data_item::DATA_NOT_SET);
  EXPECT_EQ(to_hex(target.SerializeAsString()), "0A 01 61");
}

TEST(FrameworkSchemasTest, MergeAppendsListsInOrder) {
  sns_device_mode_event modes, more;
  set_device_mode(&modes, SNS_DEVICE_MODE_FLIP_OPEN, SNS_DEVICE_STATE_ACTIVE);
  set_device_mode(&more, SNS_DEVICE_MODE_UNKNOWN, SNS_DEVICE_STATE_INACTIVE);
  // The source's element goes after the one already there, and no element is matched with or
  // overwritten by another.
  modes.MergeFrom(more);
  EXPECT_EQ(to_hex(modes.SerializeAsString()), "0A 04 08 01 10 01 0A 04 08 00 10 00");

  sns_cal_event cal, source;
  cal.add_bias(1.0f);
  cal.set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_LOW);
  cal.set_cal_id(1);
  source.add_bias(2.0f);
  source.add_comp_matrix(3.0f);
  source.set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
  // Lists and single fields merge differently. The bias becomes 1, 2 and the matrix gains 3. The
  // source's status replaces the old one (20 03), while cal_id stays 1 because the source never
  // set it.
  cal.MergeFrom(source);
  EXPECT_EQ(to_hex(cal.SerializeAsString()),
            "0D 00 00 80 3F 0D 00 00 00 40 1D 00 00 40 40 20 03 2D 01 00 00 00");

  header_info header, other;
  set_sensor_info(header.add_info());
  set_sensor_info(other.add_info());
  // Both headers were filled alike, so the second gets another data type to make the order after
  // the merge visible.
  other.mutable_info(0)->set_data_type("gyro");
  header.MergeFrom(other);
  ASSERT_EQ(header.info_size(), 2);
  EXPECT_EQ(header.info(0).data_type(), "accel");
  EXPECT_EQ(header.info(1).data_type(), "gyro");
}

TEST(FrameworkSchemasTest, EnumValidity) {
  // Each row gives a validity function, numbers it must accept and numbers it must refuse. The
  // refused ones sit next to declared values or in the gaps between them, since the numbering is
  // often sparse: the timer priority takes 0, 10, 50 and 100 but neither 1 nor 99. For an unbroken
  // run, such as 0 to 26 for the attribute ids, only the ends and their neighbours are listed.
  const enum_validity_case kCases[] = {
      {"sensor msgid",
       sns_std_sensor_msgid_IsValid,
       {513, 514, 768, 1025},
       {-1, 512, 515, 767, 1024, 1026}},
      {"sample status", sns_std_sensor_sample_status_IsValid, {0, 3}, {-1, 4}},
      {"attr id", sns_std_sensor_attr_id_IsValid, {0, 26}, {-1, 27}},
      {"stream type", sns_std_sensor_stream_type_IsValid, {0, 2}, {-1, 3}},
      {"rigid body", sns_std_sensor_rigid_body_type_IsValid, {0, 2}, {-1, 3}},
      {"event-gated msgid",
       sns_std_event_gated_sensor_msgid_IsValid,
       {518, 772},
       {513, 517, 519, 768, 773}},
      {"self-test msgid",
       sns_physical_sensor_test_msgid_IsValid,
       {515, 1026},
       {514, 516, 1024, 1025}},
      {"self-test type", sns_physical_sensor_test_type_IsValid, {0, 3}, {-1, 4}},
      {"cal msgid", sns_cal_msgid_IsValid, {512, 1022}, {513, 1021, 1023}},
      {"registry msgid", sns_registry_msgid_IsValid, {512, 513, 514}, {511, 515}},
      {"remote processor msgid", sns_remote_proc_state_msgid_IsValid, {512, 1024}, {513, 1025}},
      {"remote processor event type", sns_remote_proc_state_event_type_IsValid, {0, 1}, {-1, 2}},
      {"framework msgid", sns_fw_msgid_IsValid, {120, 250}, {0, 119, 121, 249, 251}},
      {"device mode msgid", sns_device_mode_msgid_IsValid, {772}, {768, 771, 773, 1024}},
      {"device mode", sns_device_mode_IsValid, {0, 1}, {-1, 2}},
      {"device state", sns_device_state_IsValid, {0, 1}, {-1, 2}},
      {"resampler msgid", sns_resampler_msgid_IsValid, {512, 776}, {513, 768, 775, 777}},
      {"resampler rate", sns_resampler_rate_IsValid, {0, 1}, {-1, 2}},
      {"resampler quality", sns_resampler_quality_IsValid, {0, 3}, {-1, 4}},
      {"threshold msgid", sns_threshold_msgid_IsValid, {512}, {511, 513}},
      {"threshold type", sns_threshold_type_IsValid, {0, 2}, {-1, 3}},
      {"signal msgid", sns_signal_sensor_msgid_IsValid, {512, 1024, 1025}, {513, 1023, 1026}},
      {"timer timeout", sns_timer_sensor_timeout_IsValid, {100000}, {0, 99999, 100001}},
      {"timer msgid", sns_timer_msgid_IsValid, {512, 1025, 1026}, {513, 1024, 1027}},
      {"timer priority", sns_timer_priority_IsValid, {0, 10, 50, 100}, {-1, 1, 49, 51, 99, 101}},
      {"external msgid", sns_ext_svc_msgid_IsValid, {512, 768, 1024}, {513, 769, 1025}},
      {"external service", sns_ext_svc_IsValid, {0}, {-1, 1}},
      {"simulation msgid", sns_sim_msgid_IsValid, {1027}, {1026, 1028}},
  };
  expect_enum_validity(kCases);
}

// Imports in schema order (the files without types included), and what each
// file declares at file level.
TEST(FrameworkSchemasTest, FileContents) {
  struct Case {
    const char* file;
    std::vector<std::string> imports;
    std::vector<std::string> messages;
    std::vector<std::string> enums;
  };
  // The expected lists are compared element by element, so their order counts: imports as the
  // schema lists them, types as they are declared.
  const Case kCases[] = {
      {"sns_std_event_gated_sensor.proto",
       {"nanopb.proto", "sns_std_sensor.proto"},
       {},
       {"sns_std_event_gated_sensor_msgid"}},
      {"sns_fw.proto", {"nanopb.proto"}, {}, {"sns_fw_msgid"}},
      {"sns_device_mode.proto",
       {"nanopb.proto", "sns_std_sensor.proto"},
       {"sns_device_mode_event"},
       {"sns_device_mode_msgid", "sns_device_mode", "sns_device_state"}},
      {"sns_remote_proc_state.proto",
       {"nanopb.proto", "sns_std_type.proto"},
       {"sns_remote_proc_state_config", "sns_remote_proc_state_event"},
       {"sns_remote_proc_state_msgid", "sns_remote_proc_state_event_type"}},
      {"sns_resampler.proto",
       {"nanopb.proto", "sns_std.proto", "sns_std_sensor.proto",
        "sns_std_event_gated_sensor.proto"},
       {"sns_resampler_config", "sns_resampler_config_event"},
       {"sns_resampler_msgid", "sns_resampler_rate", "sns_resampler_quality"}},
      {"sns_threshold.proto",
       {"nanopb.proto", "sns_std.proto", "sns_std_sensor.proto", "sns_resampler.proto"},
       {"sns_threshold_config"},
       {"sns_threshold_msgid", "sns_threshold_type"}},
      {"sns_signal_sensor.proto",
       {"nanopb.proto"},
       {"sns_signal_sensor_req", "sns_signal_sensor_token"},
       {"sns_signal_sensor_msgid"}},
      {"sns_timer.proto",
       {"nanopb.proto"},
       {"sns_timer_sensor_config", "sns_timer_sensor_event", "sns_timer_sensor_reg_event"},
       {"sns_timer_sensor_timeout", "sns_timer_msgid", "sns_timer_priority"}},
      {"sns_ext_svc.proto",
       {"nanopb.proto"},
       {"sns_ext_svc_req", "sns_ext_svc_resp", "sns_ext_svc_ind"},
       {"sns_ext_svc_msgid", "sns_ext_svc"}},
      {"sns_sim.proto",
       {"nanopb.proto", "sns_std_sensor.proto", "sns_std_type.proto"},
       {"header_info"},
       {"sns_sim_msgid"}},
      {"sns_sim_legacy.proto", {"nanopb.proto", "sns_std_sensor.proto"}, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(c.file);
    // Without this stop a file the pool does not know would be a null pointer in the checks below.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "");
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
    // No import here is public, so a schema that needs types of another has to import it itself.
    // sns_threshold.proto, for instance, lists sns_std.proto although sns_resampler.proto already
    // imports it.
    EXPECT_EQ(file->public_dependency_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);
    std::vector<std::string> messages, enums;
    // Only types at file level are counted. A nested type belongs to its parent, which is why
    // sns_sim.proto lists header_info alone and not the sensor entry inside it.
    for (int i = 0; i < file->message_type_count(); ++i)
      messages.push_back(file->message_type(i)->name());
    for (int i = 0; i < file->enum_type_count(); ++i) enums.push_back(file->enum_type(i)->name());
    EXPECT_EQ(imports_of(file), c.imports);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(enums, c.enums);
  }
}

// Every enum of these files carries long_names = false; the only other
// options are the bound on the physical config's ranges and the registry
// item's no_unions, neither of which the classes enforce.
TEST(FrameworkSchemasTest, Options) {
  // sns_sim_legacy.proto declares no types, so both inner loops pass over it and only its file
  // options are checked.
  const char* kFiles[] = {
      "sns_std_sensor.proto",
      "sns_std_event_gated_sensor.proto",
      "sns_physical_sensor_test.proto",
      "sns_cal.proto",
      "sns_registry.proto",
      "sns_remote_proc_state.proto",
      "sns_fw.proto",
      "sns_device_mode.proto",
      "sns_resampler.proto",
      "sns_threshold.proto",
      "sns_signal_sensor.proto",
      "sns_timer.proto",
      "sns_ext_svc.proto",
      "sns_sim.proto",
      "sns_sim_legacy.proto",
  };
  // This pointer also serves as the exception in the walk below. The pool has one descriptor per
  // field, so comparing addresses is enough to recognize it.
  const auto* range = sns_std_sensor_physical_config_event::descriptor()->FindFieldByName("range");
  ASSERT_NE(range, nullptr);
  EXPECT_EQ(range->options().GetExtension(nanopb).max_count(), 2);
  EXPECT_TRUE(
      sns_registry_data_item::descriptor()->options().GetExtension(nanopb_msgopt).no_unions());

  // A std::function is used because the lambda calls itself for nested types, and a variable
  // declared with auto cannot be named in its own initializer. It captures by reference, so it may
  // run only while this test's locals exist.
  std::function<void(const google::protobuf::Descriptor*)> check_message =
      [&](const google::protobuf::Descriptor* m) {
        SCOPED_TRACE(m->full_name());
        if (m != sns_registry_data_item::descriptor()) {
          // A size of zero means that no option is set at all, including one that arrived as an
          // unknown field, so a newly added option of whatever kind is noticed.
          EXPECT_EQ(m->options().ByteSizeLong(), 0u);
        }
        for (int i = 0; i < m->field_count(); ++i) {
          if (m->field(i) != range) {
            EXPECT_EQ(m->field(i)->options().ByteSizeLong(), 0u) << m->field(i)->name();
          }
        }
        // Descends into types such as the sensor entry within header_info, which the loop over the
        // file's own messages does not reach.
        for (int i = 0; i < m->nested_type_count(); ++i) check_message(m->nested_type(i));
      };
  for (const char* name : kFiles) {
    SCOPED_TRACE(name);
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->options().ByteSizeLong(), 0u);
    for (int i = 0; i < file->enum_type_count(); ++i) {
      const auto& options = file->enum_type(i)->options();
      EXPECT_TRUE(options.HasExtension(nanopb_enumopt)) << file->enum_type(i)->name();
      EXPECT_FALSE(options.GetExtension(nanopb_enumopt).long_names()) << file->enum_type(i)->name();
      // Two bytes are one for the tag and one for the bool. With long_names known to be present as
      // false, this leaves no room for a second option.
      EXPECT_EQ(options.GetExtension(nanopb_enumopt).ByteSizeLong(), 2u)
          << file->enum_type(i)->name();
    }
    for (int i = 0; i < file->message_type_count(); ++i) check_message(file->message_type(i));
  }

  sns_std_sensor_physical_config_event three;
  for (float f : {1.0f, 2.0f, 3.0f}) three.add_range(f);
  sns_std_sensor_physical_config_event parsed;
  // Three elements go through writing and reading although the limit in the options is 2: the C++
  // classes carry that limit in the descriptor and do not apply it.
  ASSERT_TRUE(parsed.ParseFromString(three.SerializeAsString()));
  EXPECT_EQ(parsed.range_size(), 3);
}

}  // namespace
