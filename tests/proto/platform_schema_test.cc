// The driver-platform and diagnostics schemas: wire bytes, undeclared
// values, oneofs, declaration orders, options, stated defaults and imports.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "nanopb.pb.h"
#include "sns_async_com_port.pb.h"
#include "sns_da_test.pb.h"
#include "sns_dae.pb.h"
#include "sns_data_acquisition_engine.pb.h"
#include "sns_diag.pb.h"
#include "sns_diag_sensor.pb.h"
#include "sns_interrupt.pb.h"
#include "wire_cases.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using namespace vum_test;

// Fills the port config through six setters, so each caller varies the bus type, slave address and
// instance alone. The result takes 24 bytes on the wire: two varint fields of 2 bytes and four
// fixed32 fields of 5 bytes. That total is the length byte 18 in the static config cases, so
// changing a value here means editing the expected hex of every case that calls this.
void set_ascp(sns_async_com_port_config* c, sns_async_com_port_bus_type bus, uint32_t slave,
              uint32_t instance) {
  c->set_bus_type(bus);
  c->set_slave_control(slave);
  c->set_reg_addr_type(SNS_ASYNC_COM_PORT_REG_ADDR_TYPE_8_BIT);
  // 400 is 0x190 and 1000 is 0x3E8. As little-endian fixed32 values they appear in the expected
  // bytes as 25 90 01 00 00 and 2D E8 03 00 00.
  c->set_min_bus_speed_khz(400);
  c->set_max_bus_speed_khz(1000);
  c->set_bus_instance(instance);
}

// Has the shape of a builder callback, taking a pointer to the message, so it can be passed
// straight to make as well as called on a nested ibi_config. It yields 9 bytes: two varint fields
// of 2 bytes each and one fixed32 field of 5.
void set_ibi(sns_ibi_req* r) {
  r->set_dynamic_slave_addr(8);
  r->set_bus_instance(1);
  r->set_ibi_data_bytes(2);
}

// The five plain fields of a sensor log: log_id 1, timestamp 2, suid (3, 4),
// sensor type "accel", instance 5; written as SENSOR_LOG_PLAIN.
void set_sensor_log_plain(sns_diag_sensor_log* m) {
  // log_id is a fixed32 (tag 0D), while timestamp and instance_id are fixed64 (tags 11 and 29), so
  // small values still occupy their full width.
  m->set_log_id(1);
  m->set_timestamp(2);
  // The first mutable_suid call creates the submessage and the second returns the same one. Its
  // two fixed64 fields take 9 bytes each, which gives the length 12 hex (18) after tag 1A.
  m->mutable_suid()->set_suid_low(3);
  m->mutable_suid()->set_suid_high(4);
  m->set_sensor_type("accel");
  m->set_instance_id(5);
}

// A macro rather than a constant, so that the compiler can join it to a following string literal.
// It ends without a space, so a literal appended to it has to begin with one to keep the byte
// pairs apart.
#define SENSOR_LOG_PLAIN                                                                       \
  "0D 01 00 00 00 11 02 00 00 00 00 00 00 00 1A 12 09 03 00 00 00 00 00 00 00 11 04 00 00 00 " \
  "00 00 00 00 22 05 61 63 63 65 6C 29 05 00 00 00 00 00 00 00"

// Each row builds a message, then gives its expected bytes in hex and a flag that is false where a
// required field is missing, at the top level or in a nested message. Rows with a false flag still
// list bytes, because a partial write emits whatever is set.
TEST(PlatformSchemasTest, WrittenBytes) {
  const written_case kCases[] = {
      {"interrupt event",
       [] {
         // A tag is the field number shifted left by 3, plus the wire type. Field 1 as fixed32
         // gives 1*8+5 = 0D and field 2 as fixed64 gives 2*8+1 = 11. The timestamp 1000 is 0x3E8,
         // hence E8 03 followed by six zero bytes.
         return make<sns_interrupt_event>([](auto* m) {
           m->set_interrupt_num(5);
           m->set_timestamp(1000);
         });
       },
       "0D 05 00 00 00 11 E8 03 00 00 00 00 00 00", true},
      {"interrupt event with ibi data",
       [] {
         // A bytes field is written as tag, length and content: 1A is field 3 with wire type 2,
         // followed by the length 02 and the two bytes.
         return make<sns_interrupt_event>([](auto* m) {
           m->set_interrupt_num(5);
           m->set_timestamp(1000);
           m->set_ibi_data(from_hex("AB CD"));
         });
       },
       "0D 05 00 00 00 11 E8 03 00 00 00 00 00 00 1A 02 AB CD", true},
      {"interrupt req writes zero-valued required fields",
       [] {
         // These fields track presence, so a drive strength whose number is 0 is still written as
         // 18 00 once it has been set. Leaving it out would make the message incomplete instead of
         // shorter. The interrupt number 37 is 25 in hex.
         return make<sns_interrupt_req>([](auto* m) {
           m->set_interrupt_num(37);
           m->set_interrupt_trigger_type(SNS_INTERRUPT_TRIGGER_TYPE_FALLING);
           m->set_interrupt_drive_strength(SNS_INTERRUPT_DRIVE_STRENGTH_2_MILLI_AMP);
           m->set_interrupt_pull_type(SNS_INTERRUPT_PULL_TYPE_PULL_UP);
           m->set_is_chip_pin(true);
         });
       },
       "08 25 10 01 18 00 20 03 28 01", true},
      {"ibi req", [] { return make<sns_ibi_req>(set_ibi); }, "08 08 10 01 1D 02 00 00 00", true},
      {"bus port config",
       [] {
         return make<sns_async_com_port_config>(
             [](auto* m) { set_ascp(m, SNS_ASYNC_COM_PORT_BUS_TYPE_SPI, 0x68, 2); });
       },
       "08 01 15 68 00 00 00 18 00 25 90 01 00 00 2D E8 03 00 00 35 02 00 00 00", true},
      {"vector list with one read",
       [] {
         // The element is 2 bytes of operation, 5 of reg_addr and 5 of num_bytes, so its length
         // byte is 0C (12). The read operation is number 0 and is still written, as 08 00.
         return make<sns_async_com_port_vector_rw>([](auto* m) {
           m->set_num_vectors(1);
           auto* v = m->add_vectors();
           v->set_operation(SNS_ASYNC_COM_PORT_OPERATION_TYPE_READ);
           v->set_reg_addr(0x0F);
           v->set_num_bytes(1);
         });
       },
       "0D 01 00 00 00 12 0C 08 00 15 0F 00 00 00 1D 01 00 00 00", true},
      {"vector list with one write",
       [] {
         // The write carries a buffer in field 4 and leaves num_bytes unset, and the message is
         // still complete. The element length is 2 + 5 + 4 = 11, or 0B.
         return make<sns_async_com_port_vector_rw>([](auto* m) {
           m->set_num_vectors(1);
           auto* v = m->add_vectors();
           v->set_operation(SNS_ASYNC_COM_PORT_OPERATION_TYPE_WRITE);
           v->set_reg_addr(0x20);
           v->set_buffer(from_hex("01 02"));
         });
       },
       "0D 01 00 00 00 12 0B 08 01 15 20 00 00 00 22 02 01 02", true},
      {"vector list whose element lacks reg_addr",
       [] {
         // num_vectors and the element are both present, so the false flag comes from inside the
         // element: required fields are checked recursively through repeated messages. The element
         // holds the operation alone, 2 bytes.
         return make<sns_async_com_port_vector_rw>([](auto* m) {
           m->set_num_vectors(1);
           m->add_vectors()->set_operation(SNS_ASYNC_COM_PORT_OPERATION_TYPE_READ);
         });
       },
       "0D 01 00 00 00 12 02 08 00", false},
      {"bus port error",
       [] {
         // The error code is an enum, written as a varint (18 01), while the register address and
         // byte count are fixed32 values of 4 bytes each.
         return make<sns_async_com_port_error>([](auto* m) {
           m->set_reg_addr(0x0F);
           m->set_num_bytes(1);
           m->set_error_code(SNS_STD_ERROR_FAILED);
         });
       },
       "0D 0F 00 00 00 15 01 00 00 00 18 01", true},
      {"static config writes ibi_config (field 8) last",
       [] {
         // Field 8 is declared between fields 4 and 5, as DeclarationOrders checks, but the output
         // follows field numbers. The port config (tag 32, field 6, length 18 hex) therefore
         // precedes the ibi config (tag 42, field 8, length 9).
         return make<sns_dae_set_static_config>([](auto* m) {
           m->set_func_table_name("tbl");
           m->set_interrupt(1);
           set_ascp(m->mutable_ascp_config(), SNS_ASYNC_COM_PORT_BUS_TYPE_I3C_SDR, 8, 1);
           set_ibi(m->mutable_ibi_config());
         });
       },
       "0A 03 74 62 6C 10 01 32 18 08 03 15 08 00 00 00 18 00 25 90 01 00 00 2D E8 03 00 00 35 01 "
       "00 "
       "00 00 42 09 08 08 10 01 1D 02 00 00 00",
       true},
      {"static config with an incomplete irq_config",
       [] {
         // Touching irq_config through its mutable accessor makes it present, and from then on its
         // own required fields count. With the interrupt number alone it is written as 22 02 08 01
         // and leaves the whole config incomplete.
         return make<sns_dae_set_static_config>([](auto* m) {
           m->set_func_table_name("tbl");
           m->set_interrupt(1);
           set_ascp(m->mutable_ascp_config(), SNS_ASYNC_COM_PORT_BUS_TYPE_I2C, 8, 1);
           m->mutable_irq_config()->set_interrupt_num(1);
         });
       },
       "0A 03 74 62 6C 10 01 22 02 08 01 32 18 08 00 15 08 00 00 00 18 00 25 90 01 00 00 2D E8 03 "
       "00 "
       "00 35 01 00 00 00",
       false},
      {"data event writes field 3 after field 2",
       [] {
         // The setters run in a different order from the output on purpose: neither call order nor
         // declaration order (1, 3, 2) affects the bytes, which come out by field number.
         return make<sns_dae_data_event>([](auto* m) {
           m->set_timestamp(1000);
           m->set_sensor_data(from_hex("0A 0B 0C"));
           m->set_timestamp_type(SNS_DAE_TIMESTAMP_TYPE_HW_IRQ);
         });
       },
       "09 E8 03 00 00 00 00 00 00 12 03 0A 0B 0C 18 01", true},
      {"dae resp",
       [] {
         // The message id is 602, which needs two varint bytes. 602 is 4*128 + 90, so the low
         // seven bits 5A gain the continuation bit and become DA, followed by 04. The error value
         // 0 is set explicitly and so is written as 10 00.
         return make<sns_dae_resp>([](auto* m) {
           m->set_msg_id(SNS_DAE_MSGID_SNS_DAE_SET_STREAMING_CONFIG);
           m->set_err(SNS_STD_ERROR_NO_ERROR);
         });
       },
       "08 DA 04 10 00", true},
      {"dae resp with a negative msg_id",
       [] {
         // msg_id is a plain signed integer that accepts numbers outside the message id enum. A
         // negative varint is sign-extended to 64 bits, so -1 takes ten bytes: nine FF and a final
         // 01.
         return make<sns_dae_resp>([](auto* m) {
           m->set_msg_id(-1);
           m->set_err(SNS_STD_ERROR_FAILED);
         });
       },
       "08 FF FF FF FF FF FF FF FF FF 01 10 01", true},
      {"dae interrupt event",
       [] {
         return make<sns_dae_interrupt_event>([](auto* m) {
           m->set_timestamp(1000);
           m->set_registers(from_hex("01 02"));
         });
       },
       "09 E8 03 00 00 00 00 00 00 12 02 01 02", true},
      {"dae interrupt event keeps registers beyond max_size",
       [] {
         // The schema gives registers a nanopb max_size of 8, but the C++ protobuf runtime does
         // not apply nanopb options. All 12 bytes are kept and written with length 0C.
         return make<sns_dae_interrupt_event>([](auto* m) {
           m->set_timestamp(1);
           m->set_registers(std::string(12, '\x5A'));
         });
       },
       "09 01 00 00 00 00 00 00 00 12 0C 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A 5A", true},
      {"accel dynamic info floats one tag per element",
       [] {
         // Repeated floats are unpacked here, so tag 1D precedes every element, the zero included.
         // In little-endian IEEE 754 form 100.0 is 00 00 C8 42, 0.5 is 00 00 00 3F and -0.5 is 00
         // 00 00 BF.
         return make<sns_accel_dynamic_info>([](auto* m) {
           m->set_odr(100.0f);
           m->set_num_initial_invalid_samples(2);
           for (float f : {0.0f, 0.5f, -0.5f}) m->add_offset_cal(f);
         });
       },
       "0D 00 00 C8 42 10 02 1D 00 00 00 00 1D 00 00 00 3F 1D 00 00 00 BF", true},
      {"streaming config with polling",
       [] {
         // Both polling fields are fixed64, so the nested length is 9 + 9 = 18, or 12 hex. The
         // offset 0 is written in full because it was set, and 960 is 0x3C0, giving C0 03 at the
         // start of the interval.
         return make<sns_dae_set_streaming_config>([](auto* m) {
           m->set_dae_watermark(10);
           m->mutable_polling_config()->set_polling_offset(0);
           m->mutable_polling_config()->set_polling_interval_ticks(960);
         });
       },
       "08 0A 1A 12 09 00 00 00 00 00 00 00 00 11 C0 03 00 00 00 00 00 00", true},
      {"streaming config with an incomplete accel_info",
       [] {
         // An odr of 0 counts as set and takes 5 bytes, yet the nested accel_info still lacks a
         // required field. That makes the outer config incomplete although its own watermark is
         // there.
         return make<sns_dae_set_streaming_config>([](auto* m) {
           m->set_dae_watermark(1);
           m->mutable_accel_info()->set_odr(0.0f);
         });
       },
       "08 01 22 05 0D 00 00 00 00", false},
      {"new log trigger", [] { return make<sns_diag_log_trigger_req>([](auto*) {}); }, "", false},
      {"log trigger",
       [] {
         // The cookie is field 1 and the log type field 2, so the cookie comes first in the output
         // although it is set second.
         return make<sns_diag_log_trigger_req>([](auto* m) {
           m->set_log_type(SNS_DIAG_TRIGGERED_LOG_TYPE_MEMORY_USAGE_LOG);
           m->set_cookie(7);
         });
       },
       "09 07 00 00 00 00 00 00 00 10 02", true},
      {"new DA test req", [] { return make<sns_da_test_req>([](auto*) {}); }, "", true},
      {"new DA test event", [] { return make<sns_da_test_event>([](auto*) {}); }, "", true},
      {"DA test log",
       [] {
         // The two time fields differ in encoding. The first is a varint, where 300 = 2*128 + 44
         // becomes AC 02. The second is a fixed 4-byte value, so -1 is FF FF FF FF and does not
         // grow to ten bytes as a negative varint would.
         return make<sns_da_test_log>([](auto* m) {
           m->set_time_to_first_event(300);
           m->set_time_to_last_event(-1);
           m->set_sample_ts(5);
           m->set_total_samples(10);
           m->set_avg_delta(20);
           m->set_recvd_phy_config_sample_rate(50);
         });
       },
       "08 AC 02 15 FF FF FF FF 18 05 20 0A 28 14 35 32 00 00 00", true},
      {"DA test log without avg_delta",
       [] {
         // avg_delta is field 5, so its tag 28 is absent and the bytes jump from 20 04 to 35. One
         // missing required field is enough to turn the flag false.
         return make<sns_da_test_log>([](auto* m) {
           m->set_time_to_first_event(1);
           m->set_time_to_last_event(2);
           m->set_sample_ts(3);
           m->set_total_samples(4);
           m->set_recvd_phy_config_sample_rate(6);
         });
       },
       "08 01 15 02 00 00 00 18 03 20 04 35 06 00 00 00", false},
      {"sensor state interrupt",
       [] {
         // The interrupt kind is a varint enum, with tilt as number 2, and the timestamp is a
         // fixed64 under tag 11.
         return make<sns_diag_sensor_state_interrupt>([](auto* m) {
           m->set_interrupt(SNS_DIAG_INTERRUPT_TILT);
           m->set_timestamp(1000);
         });
       },
       "08 02 11 E8 03 00 00 00 00 00 00", true},
      {"new batch sample", [] { return make<sns_diag_batch_sample>([](auto*) {}); }, "", false},
      {"batch sample floats one tag per element",
       [] {
         // sample is a repeated fixed 4-byte float under tag 1D, once per value: 1.0 is 00 00 80
         // 3F and -2.0 is 00 00 00 C0. The status, field 4, follows the whole run as 20 03.
         return make<sns_diag_batch_sample>([](auto* m) {
           m->set_sample_type(SNS_DIAG_BATCH_SAMPLE_TYPE_FIRST);
           m->set_timestamp(5);
           m->add_sample(1.0f);
           m->add_sample(-2.0f);
           m->set_status(SNS_STD_SENSOR_SAMPLE_STATUS_ACCURACY_HIGH);
         });
       },
       "08 01 11 05 00 00 00 00 00 00 00 1D 00 00 80 3F 1D 00 00 00 C0 20 03", true},
      {"sensor log without payload", [] { return make<sns_diag_sensor_log>(set_sensor_log_plain); },
       SENSOR_LOG_PLAIN, true},
      {"sensor log writes the oneof member last",
       [] {
         // The payload is field 100, whose tag is 100*8+2 = 802. As a varint that is A2 06,
         // because 802 = 6*128 + 34 and 34 with the continuation bit is A2. The 3 bytes inside are
         // tag 0A, length 01 and the byte AB.
         return make<sns_diag_sensor_log>([](auto* m) {
           set_sensor_log_plain(m);
           m->mutable_opaque_payload()->set_payload(from_hex("AB"));
         });
       },
       SENSOR_LOG_PLAIN " A2 06 03 0A 01 AB", true},
      {"sensor log whose suid lacks suid_high",
       [] {
         // Clearing suid_high after the shared setup leaves the suid present but half filled. Its
         // length falls from 12 hex to 09 and the log becomes incomplete.
         return make<sns_diag_sensor_log>([](auto* m) {
           set_sensor_log_plain(m);
           m->mutable_suid()->clear_suid_high();
         });
       },
       "0D 01 00 00 00 11 02 00 00 00 00 00 00 00 1A 09 09 03 00 00 00 00 00 00 00 22 05 61 63 63 "
       "65 "
       "6C 29 05 00 00 00 00 00 00 00",
       false},
      {"sensor log whose client event lacks the envelope's suid",
       [] {
         // The client event is field 102, tag 102*8+2 = 818, written B2 06. Its 15 bytes (0F) are
         // 9 for client_id, 3 for the sensor type and 3 for an empty event payload.
         return make<sns_diag_sensor_log>([](auto* m) {
           set_sensor_log_plain(m);
           auto* api = m->mutable_client_api_payload();
           api->set_client_id(1);
           api->set_src_sensor_type("a");
           // The return value is unused because the call itself is the point: asking for the
           // mutable submessage marks it present. It is written with length 0 (AA 06 00), and its
           // missing required suid makes the whole log incomplete.
           api->mutable_event_payload();
         });
       },
       SENSOR_LOG_PLAIN " B2 06 0F 09 01 00 00 00 00 00 00 00 12 01 61 AA 06 00", false},
      {"memory utilization",
       [] {
         // The event buffer's heap id is 100, hence 10 64, well apart from the other heap ids. The
         // memory sizes are fixed32: 4096 is 00 10 00 00 and 1024 is 00 04 00 00.
         return make<sns_diag_mem_utilization_log>([](auto* m) {
           m->set_timestamp(1);
           m->set_heap_id(SNS_DIAG_HEAP_ID_EVENT_BUFFER);
           m->set_total_memory(4096);
           m->set_used_memory(1024);
         });
       },
       "09 01 00 00 00 00 00 00 00 10 64 1D 00 10 00 00 25 00 04 00 00", true},
      {"instance map destinations one tag per element",
       [] {
         // The destination ids are fixed64, so each one costs 9 bytes with its own tag 11.
         // ReadBytes covers the packed form of the same field, which is read as well but written
         // back like this.
         return make<sns_diag_instance_map_log>([](auto* m) {
           m->set_src_instance_id(1);
           m->add_dest_instance_id(2);
           m->add_dest_instance_id(3);
         });
       },
       "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00", true},
      {"new island transition", [] { return make<sns_diag_island_transition_log>([](auto*) {}); },
       "", false},
      {"island exit vote without sensor",
       [] { return make<sns_diag_island_exit_vote_log>([](auto* m) { m->set_timestamp(1); }); },
       "09 01 00 00 00 00 00 00 00", true},
      {"island exit vote whose sensor lacks suid_low",
       [] {
         // suid_high is field 2 of the suid, hence tag 11 directly after the length 09. The sensor
         // may be absent altogether, as the row before shows, but once present it has to be
         // complete.
         return make<sns_diag_island_exit_vote_log>([](auto* m) {
           m->set_timestamp(1);
           m->mutable_sensor()->set_suid_high(2);
         });
       },
       "09 01 00 00 00 00 00 00 00 12 09 11 02 00 00 00 00 00 00 00", false},
      {"framework log without payload",
       [] {
         return make<sns_diag_fw_log>([](auto* m) {
           m->set_log_id(7);
           m->set_timestamp(8);
         });
       },
       "0D 07 00 00 00 11 08 00 00 00 00 00 00 00", true},
      {"framework log with an island transition",
       [] {
         return make<sns_diag_fw_log>([](auto* m) {
           m->set_log_id(7);
           m->set_timestamp(8);
           // The first access selects this member of the payload oneof and the second continues
           // filling it. The member is field 101 (tag AA 06) with 11 bytes: 9 for the timestamp
           // and 2 for the state.
           m->mutable_island_mode_payload()->set_timestamp(9);
           m->mutable_island_mode_payload()->set_island_state(
               SNS_DIAG_ISLAND_STATE_NOT_IN_ISLAND_MODE);
         });
       },
       "0D 07 00 00 00 11 08 00 00 00 00 00 00 00 AA 06 0B 09 09 00 00 00 00 00 00 00 10 01", true},
  };
  expect_written(kCases);
}

// Bytes read into a new message: whether the whole-message parse accepts
// them, and what the partially parsed message writes back (declared fields
// in number order, undeclared ones last).
TEST(PlatformSchemasTest, ReadBytes) {
  // An enum number the schema does not declare is kept as an undeclared field and moves to the end
  // of the output. With trigger type 5, the pair 10 05 goes behind 28 01, and the parse is refused
  // because the required field now counts as missing. Timestamp type 7 is accepted, since that
  // field is optional. A known field with the wrong wire type is treated likewise: the DA test
  // log's 10 02 is a varint where a fixed32 is declared.
  const read_case kCases[] = {
      {"interrupt req with trigger type 5", sns_interrupt_req::default_instance(),
       "08 25 10 05 18 00 20 03 28 01", false, "08 25 18 00 20 03 28 01 10 05"},
      {"interrupt event keeps 40 bytes of ibi data", sns_interrupt_event::default_instance(),
       "0D 01 00 00 00 11 02 00 00 00 00 00 00 00 1A 28 "
       "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 "
       "14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27",
       true,
       "0D 01 00 00 00 11 02 00 00 00 00 00 00 00 1A 28 "
       "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 "
       "14 15 16 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26 27"},
      {"bus port config with bus type 2", sns_async_com_port_config::default_instance(),
       "08 02 15 68 00 00 00 18 00 25 90 01 00 00 2D E8 03 00 00 35 02 00 00 00", false,
       "15 68 00 00 00 18 00 25 90 01 00 00 2D E8 03 00 00 35 02 00 00 00 08 02"},
      {"bus port error with error code 8", sns_async_com_port_error::default_instance(),
       "0D 0F 00 00 00 15 01 00 00 00 18 08", false, "0D 0F 00 00 00 15 01 00 00 00 18 08"},
      {"num_vectors 3 with one element", sns_async_com_port_vector_rw::default_instance(),
       "0D 03 00 00 00 12 07 08 00 15 0F 00 00 00", true,
       "0D 03 00 00 00 12 07 08 00 15 0F 00 00 00"},
      {"accel dynamic info with packed offsets", sns_accel_dynamic_info::default_instance(),
       "0D 00 00 C8 42 10 02 1A 0C 00 00 00 00 00 00 00 3F 00 00 00 BF", true,
       "0D 00 00 C8 42 10 02 1D 00 00 00 00 1D 00 00 00 3F 1D 00 00 00 BF"},
      // The deprecated axis_map is read in both forms and written one tag per element.
      {"static config with packed axis_map", sns_dae_set_static_config::default_instance(),
       "1A 03 00 01 02", false, "18 00 18 01 18 02"},
      {"static config with unpacked axis_map", sns_dae_set_static_config::default_instance(),
       "18 00 18 01 18 02", false, "18 00 18 01 18 02"},
      {"data event with timestamp type 7", sns_dae_data_event::default_instance(),
       "09 01 00 00 00 00 00 00 00 12 00 18 07", true, "09 01 00 00 00 00 00 00 00 12 00 18 07"},
      {"dae resp with err 8", sns_dae_resp::default_instance(), "08 01 10 08", false,
       "08 01 10 08"},
      {"log trigger with log type 0", sns_diag_log_trigger_req::default_instance(), "10 00", false,
       "10 00"},
      {"DA test log with field 2 as a varint", sns_da_test_log::default_instance(),
       "08 01 10 02 18 03 20 04 28 05 35 06 00 00 00", false,
       "08 01 18 03 20 04 28 05 35 06 00 00 00 10 02"},
      {"batch sample with sample type 4", sns_diag_batch_sample::default_instance(),
       "08 04 11 05 00 00 00 00 00 00 00 20 03", false, "11 05 00 00 00 00 00 00 00 20 03 08 04"},
      {"batch sample with packed samples", sns_diag_batch_sample::default_instance(),
       "08 01 11 05 00 00 00 00 00 00 00 1A 08 00 00 80 3F 00 00 00 C0 20 03", true,
       "08 01 11 05 00 00 00 00 00 00 00 1D 00 00 80 3F 1D 00 00 00 C0 20 03"},
      {"batch sample with packed and unpacked samples", sns_diag_batch_sample::default_instance(),
       "1A 04 00 00 80 3F 1D 00 00 00 C0 1A 04 00 00 40 40", false,
       "1D 00 00 80 3F 1D 00 00 00 C0 1D 00 00 40 40"},
      {"memory utilization of the event buffer (100)",
       sns_diag_mem_utilization_log::default_instance(),
       "09 01 00 00 00 00 00 00 00 10 64 1D 00 10 00 00 25 00 04 00 00", true,
       "09 01 00 00 00 00 00 00 00 10 64 1D 00 10 00 00 25 00 04 00 00"},
      {"memory utilization with heap 5", sns_diag_mem_utilization_log::default_instance(),
       "09 01 00 00 00 00 00 00 00 10 05 1D 00 10 00 00 25 00 04 00 00", false,
       "09 01 00 00 00 00 00 00 00 1D 00 10 00 00 25 00 04 00 00 10 05"},
      {"memory utilization with heap 99", sns_diag_mem_utilization_log::default_instance(),
       "09 01 00 00 00 00 00 00 00 10 63 1D 00 10 00 00 25 00 04 00 00", false,
       "09 01 00 00 00 00 00 00 00 1D 00 10 00 00 25 00 04 00 00 10 63"},
      {"instance map with packed destinations", sns_diag_instance_map_log::default_instance(),
       "09 01 00 00 00 00 00 00 00 12 10 02 00 00 00 00 00 00 00 03 00 00 00 00 00 00 00", true,
       "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00"},
      {"instance map with packed then unpacked destinations",
       sns_diag_instance_map_log::default_instance(),
       "09 01 00 00 00 00 00 00 00 12 08 02 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00", true,
       "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 11 03 00 00 00 00 00 00 00"},
      {"client API log with response error 8", sns_diag_client_api_log::default_instance(),
       "09 01 00 00 00 00 00 00 00 12 01 61 B2 06 02 08 08", false,
       "09 01 00 00 00 00 00 00 00 12 01 61 B2 06 02 08 08"},
      {"sensor log with undeclared field 6", sns_diag_sensor_log::default_instance(),
       "30 01 A2 06 03 0A 01 AB", false, "A2 06 03 0A 01 AB 30 01"},
      {"sensor API log with undeclared field 4", sns_diag_sensor_api_log::default_instance(),
       "0D 01 00 00 00 11 02 00 00 00 00 00 00 00 20 01", true,
       "0D 01 00 00 00 11 02 00 00 00 00 00 00 00 20 01"},
      {"client API log with undeclared field 99", sns_diag_client_api_log::default_instance(),
       "09 01 00 00 00 00 00 00 00 12 01 61 98 06 01", true,
       "09 01 00 00 00 00 00 00 00 12 01 61 98 06 01"},
  };
  // Packed input is split into one tag per element on output: 1A 0C with three floats becomes
  // three runs of 1D. When both forms are mixed, elements stay in reading order, so the batch
  // sample ends up as 1.0, -2.0, 3.0. Neither the nanopb size of 32 for ibi data nor num_vectors
  // is enforced, which is why 40 bytes and a count of 3 with one element are accepted.
  expect_read(kCases);
}

// The oneof member read last is the set one: another member read before it
// is dropped, the same member read twice is merged into.
TEST(PlatformSchemasTest, OneofMemberReadLastIsSet) {
  // Local to this test, because besides the input and output bytes it needs the oneof's name and
  // the field number of the member expected to win.
  struct Case {
    const char* name;
    // A reference, since Message is abstract and cannot be held by value. The default instances it
    // binds to live as long as the program and serve here as factories for new messages.
    const Message& prototype;
    const char* oneof;
    const char* in;
    int set_number;
    // Whether every required field is present after the parse. Four of the five inputs carry
    // nothing but payload members, so their outer required fields are missing and this is false.
    bool initialized;
    const char* out;
  };
  // In the first row the opaque payload (field 100) is read, then the client API log (field 102),
  // which replaces it. In the second row both inputs name field 100, so the messages merge, and a
  // singular bytes field takes the later value: CD replaces AB. The last row ends in A2 06 00,
  // showing that an empty member still wins the oneof.
  const Case kCases[] = {
      {"sensor log, opaque then client API", sns_diag_sensor_log::default_instance(),
       "sensor_log_payload", "A2 06 03 0A 01 AB B2 06 0C 09 01 00 00 00 00 00 00 00 12 01 61", 102,
       false, "B2 06 0C 09 01 00 00 00 00 00 00 00 12 01 61"},
      {"sensor log, opaque twice", sns_diag_sensor_log::default_instance(), "sensor_log_payload",
       "A2 06 03 0A 01 AB A2 06 03 0A 01 CD", 100, false, "A2 06 03 0A 01 CD"},
      // The dropped memory report lacked three of its required fields.
      {"framework log, memory utilization then instance map", sns_diag_fw_log::default_instance(),
       "fw_log_payload",
       "0D 07 00 00 00 11 08 00 00 00 00 00 00 00 BA 06 09 09 01 00 00 00 00 00 00 00 "
       "A2 06 09 09 01 00 00 00 00 00 00 00",
       100, true, "0D 07 00 00 00 11 08 00 00 00 00 00 00 00 A2 06 09 09 01 00 00 00 00 00 00 00"},
      {"sensor API log, request then opaque", sns_diag_sensor_api_log::default_instance(),
       "sensor_api_log_payload", "AA 06 02 18 01 A2 06 03 0A 01 AB", 100, false,
       "A2 06 03 0A 01 AB"},
      {"client API log, response then request", sns_diag_client_api_log::default_instance(),
       "client_api_log_payload", "B2 06 02 08 00 A2 06 00", 100, false, "A2 06 00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<Message> m(c.prototype.New());
    // The partial parse checks the wire format without demanding required fields. The full parse
    // would return false for the rows marked uninitialized, and the test would stop before looking
    // at the oneof.
    ASSERT_TRUE(m->ParsePartialFromString(from_hex(c.in)));
    const auto* oneof = m->GetDescriptor()->FindOneofByName(c.oneof);
    ASSERT_NE(oneof, nullptr);
    // Reflection yields the descriptor of the member that is set, or null when none is, so it
    // needs a check before its number is read. It lets a single loop serve four message types.
    const FieldDescriptor* set = m->GetReflection()->GetOneofFieldDescriptor(*m, oneof);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->number(), c.set_number);
    // The check descends into submessages that are present and no others. The framework log is
    // therefore complete: its incomplete memory report was discarded, and the instance map that
    // replaced it has what it needs.
    EXPECT_EQ(m->IsInitialized(), c.initialized);
    // Comparing the complete output also proves that the displaced member is gone and was not
    // retained among the undeclared fields.
    EXPECT_EQ(to_hex(m->SerializePartialAsString()), c.out);
  }
}

// Undeclared enum values leave their field unset and reading at its
// first declared value.
TEST(PlatformSchemasTest, UndeclaredEnumValuesLeaveTheFieldUnset) {
  sns_interrupt_req req;
  // 10 05 is field 2 as a varint with value 5, one above the highest declared trigger type. The
  // partial parse is needed because the other required fields are absent.
  ASSERT_TRUE(req.ParsePartialFromString(from_hex("10 05")));
  EXPECT_FALSE(req.has_interrupt_trigger_type());
  EXPECT_EQ(req.interrupt_trigger_type(), SNS_INTERRUPT_TRIGGER_TYPE_RISING);

  sns_dae_data_event event;
  // 18 is the tag of field 3, the timestamp type, and 7 lies outside its declared range of 0 to 4.
  ASSERT_TRUE(event.ParsePartialFromString(from_hex("18 07")));
  EXPECT_FALSE(event.has_timestamp_type());
  EXPECT_EQ(event.timestamp_type(), SNS_DAE_TIMESTAMP_TYPE_UNKNOWN);

  sns_diag_log_trigger_req trigger;
  // Zero gets no special treatment: this enum starts at 1, so 0 is as undeclared as any other
  // unknown number. The getter then returns 1 and not the 0 that was read.
  ASSERT_TRUE(trigger.ParsePartialFromString(from_hex("10 00")));
  EXPECT_FALSE(trigger.has_log_type());
  EXPECT_EQ(trigger.log_type(), SNS_DIAG_TRIGGERED_LOG_TYPE_ISLAND_LOG);
}

// The trigger's enum has no value 0: new and cleared requests read the
// first declared value, 1.
TEST(PlatformSchemasTest, LogTriggerReadsItsFirstDeclaredLogType) {
  // A getter's fallback value is not stored in the message. The log type reads as 1 here while its
  // presence bit is off, and nothing is serialized, so the size is 0.
  sns_diag_log_trigger_req req;
  EXPECT_EQ(req.log_type(), SNS_DIAG_TRIGGERED_LOG_TYPE_ISLAND_LOG);
  EXPECT_FALSE(req.has_log_type());
  EXPECT_FALSE(req.has_cookie());
  EXPECT_EQ(req.ByteSizeLong(), 0u);

  // Sets the log type to 2, which differs from the fallback, so the check after Clear can tell a
  // reset field from one left alone. The cookie gets a nonzero value for the same reason.
  req.set_log_type(SNS_DIAG_TRIGGERED_LOG_TYPE_MEMORY_USAGE_LOG);
  req.set_cookie(7);
  req.Clear();
  EXPECT_EQ(req.log_type(), SNS_DIAG_TRIGGERED_LOG_TYPE_ISLAND_LOG);
  EXPECT_EQ(req.cookie(), 0u);
  EXPECT_FALSE(req.has_log_type());
}

TEST(PlatformSchemasTest, EnumValidity) {
  // Each row has a list of declared numbers and a list of undeclared ones next to them. For enums
  // without gaps the two ends suffice. Enums with gaps also list the numbers around each gap: bus
  // type 2 lies between 1 and 3, and heap ids 5, 99 and 101 surround the jump from 4 to 100. When
  // a value is added to an enum, its row has to move with it.
  const enum_validity_case kCases[] = {
      {"interrupt msgid",
       sns_interrupt_msgid_IsValid,
       {512, 513, 514, 1024, 1025},
       {0, 511, 515, 1023, 1026}},
      {"trigger type", sns_interrupt_trigger_type_IsValid, {0, 4}, {-1, 5}},
      {"drive strength", sns_interrupt_drive_strength_IsValid, {0, 7}, {-1, 8}},
      {"pull type", sns_interrupt_pull_type_IsValid, {0, 3}, {-1, 4}},
      {"operation", sns_async_com_port_operation_type_IsValid, {0, 1}, {-1, 2}},
      {"bus type", sns_async_com_port_bus_type_IsValid, {0, 1, 3, 4, 5}, {-1, 2, 6}},
      {"reg addr type", sns_async_com_port_reg_addr_type_IsValid, {0, 2}, {-1, 3}},
      {"bus port msgid",
       sns_async_com_port_msgid_IsValid,
       {512, 1024, 1025, 1026},
       {513, 1023, 1027}},
      {"dae msgid",
       sns_dae_msgid_IsValid,
       {600, 601, 602, 603, 604, 605, 606, 800, 1200, 1201},
       {599, 607, 799, 801, 1199, 1202}},
      {"dae timestamp type", sns_dae_timestamp_type_IsValid, {0, 4}, {-1, 5}},
      {"diag sensor msgid", sns_diag_sensor_msgid_IsValid, {520}, {519, 521}},
      {"triggered log type", sns_diag_triggered_log_type_IsValid, {1, 2}, {0, 3}},
      {"DA test msgid", sns_da_test_msgid_IsValid, {512, 768, 1024}, {513, 767, 769, 1023, 1025}},
      {"batch sample type", sns_diag_batch_sample_type_IsValid, {0, 3}, {-1, 4}},
      {"diag interrupt", sns_diag_interrupt_IsValid, {0, 2}, {-1, 3}},
      {"island state", sns_diag_island_state_IsValid, {0, 2}, {-1, 3}},
      {"heap id", sns_diag_heap_id_IsValid, {0, 1, 2, 3, 4, 100}, {-1, 5, 99, 101}},
  };
  expect_enum_validity(kCases);
}

// Where declaration order is not numeric order, the descriptors keep the
// declaration order.
TEST(PlatformSchemasTest, DeclarationOrders) {
  struct EnumCase {
    const EnumDescriptor* descriptor;
    std::vector<int> numbers;
  };
  // In the interrupt message ids, 513 is declared last, after 1025, so sorting the list would
  // break this row. The bus types ascend but skip 2. Order matters beyond style, because the first
  // declared value is what an unset enum field reads as when no default is stated.
  const EnumCase kEnums[] = {
      {sns_interrupt_msgid_descriptor(), {512, 514, 1024, 1025, 513}},
      {sns_async_com_port_bus_type_descriptor(), {0, 1, 3, 4, 5}},
  };
  for (const EnumCase& c : kEnums) {
    SCOPED_TRACE(c.descriptor->name());
    EXPECT_EQ(value_numbers(c.descriptor), c.numbers);
  }

  struct MessageCase {
    const Descriptor* descriptor;
    std::vector<int> numbers;
  };
  // Field 8 sits between 4 and 5 in the static config, and field 3 precedes field 2 in the data
  // event. WrittenBytes covers the other half of the rule, that serialization goes by number.
  const MessageCase kMessages[] = {
      {sns_dae_set_static_config::descriptor(), {1, 2, 3, 4, 8, 5, 6, 7}},
      {sns_dae_data_event::descriptor(), {1, 3, 2}},
  };
  for (const MessageCase& c : kMessages) {
    SCOPED_TRACE(c.descriptor->name());
    std::vector<int> numbers;
    // field(i) takes a position in declaration order, not a field number. For the static config,
    // index 4 yields number 8.
    for (int i = 0; i < c.descriptor->field_count(); ++i)
      numbers.push_back(c.descriptor->field(i)->number());
    EXPECT_EQ(numbers, c.numbers);
  }
}

// Every enum of these files carries long_names = false except the DAE
// timestamp type, which carries no option at all.
TEST(PlatformSchemasTest, EnumOptions) {
  const EnumDescriptor* kShortNames[] = {
      sns_interrupt_trigger_type_descriptor(),
      sns_interrupt_drive_strength_descriptor(),
      sns_interrupt_pull_type_descriptor(),
      sns_interrupt_msgid_descriptor(),
      sns_async_com_port_operation_type_descriptor(),
      sns_async_com_port_bus_type_descriptor(),
      sns_async_com_port_reg_addr_type_descriptor(),
      sns_async_com_port_msgid_descriptor(),
      sns_dae_msgid_descriptor(),
      sns_diag_sensor_msgid_descriptor(),
      sns_diag_triggered_log_type_descriptor(),
      sns_da_test_msgid_descriptor(),
      sns_diag_batch_sample_type_descriptor(),
      sns_diag_interrupt_descriptor(),
      sns_diag_island_state_descriptor(),
      sns_diag_heap_id_descriptor(),
  };
  for (const auto* e : kShortNames) {
    SCOPED_TRACE(e->name());
    // Checked first because GetExtension on an absent extension returns a default message. The
    // assertion makes sure the value read next was really written in the schema.
    ASSERT_TRUE(e->options().HasExtension(nanopb_enumopt));
    EXPECT_FALSE(e->options().GetExtension(nanopb_enumopt).long_names());
  }
  // A size of zero means the options message holds nothing at all, which is stronger than finding
  // one particular extension absent.
  EXPECT_EQ(sns_dae_timestamp_type_descriptor()->options().ByteSizeLong(), 0u);
}

// The field options of these files; every other field carries none.
TEST(PlatformSchemasTest, FieldOptions) {
  // The expected options of one field. A limit of 0 means the schema does not set it, since an
  // unset integer option reads as 0; in these rows a field has either a max_size or a max_count.
  struct Case {
    const Descriptor* message;
    const char* field;
    int max_size;
    int max_count;
    bool deprecated;
  };
  // The same field name can carry different options in different messages. axis_map is deprecated
  // in the static config but not in the accel static info, and offset_cal is deprecated in the
  // static info but not in the dynamic one.
  const Case kCases[] = {
      {sns_interrupt_event::descriptor(), "ibi_data", 32, 0, false},
      {sns_accel_static_info::descriptor(), "offset_cal", 0, 3, true},
      {sns_accel_static_info::descriptor(), "scale_cal", 0, 3, true},
      {sns_accel_static_info::descriptor(), "axis_map", 0, 3, false},
      {sns_accel_dynamic_info::descriptor(), "offset_cal", 0, 3, false},
      {sns_accel_dynamic_info::descriptor(), "scale_cal", 0, 3, false},
      {sns_dae_set_static_config::descriptor(), "func_table_name", 32, 0, false},
      {sns_dae_set_static_config::descriptor(), "axis_map", 0, 3, true},
      {sns_dae_interrupt_event::descriptor(), "registers", 8, 0, false},
  };
  for (const Case& c : kCases) {
    // The message name is part of the trace because offset_cal, scale_cal and axis_map each occur
    // in two messages.
    SCOPED_TRACE(std::string(c.message->name()) + "." + c.field);
    const FieldDescriptor* field = c.message->FindFieldByName(c.field);
    ASSERT_NE(field, nullptr);
    const auto& options = field->options();
    ASSERT_TRUE(options.HasExtension(nanopb));
    EXPECT_EQ(options.GetExtension(nanopb).max_size(), c.max_size);
    EXPECT_EQ(options.GetExtension(nanopb).max_count(), c.max_count);
    // deprecated is a standard protobuf field option, so it is read from the options directly and
    // not through the nanopb extension.
    EXPECT_EQ(options.deprecated(), c.deprecated);
  }

  // Messages with no option on themselves or on any field. Adding an option to a field of one of
  // them means moving its message out of this list and giving the field a row above.
  const Descriptor* kPlain[] = {
      sns_interrupt_req::descriptor(),
      sns_ibi_req::descriptor(),
      sns_async_com_port_config::descriptor(),
      sns_async_com_port_vector::descriptor(),
      sns_async_com_port_vector_rw::descriptor(),
      sns_async_com_port_error::descriptor(),
      sns_dae_data_event::descriptor(),
      sns_dae_set_streaming_config::descriptor(),
      sns_diag_log_trigger_req::descriptor(),
      sns_da_test_req::descriptor(),
      sns_da_test_event::descriptor(),
      sns_da_test_log::descriptor(),
      sns_diag_opaque_payload::descriptor(),
      sns_diag_batch_sample::descriptor(),
      sns_diag_sensor_state_interrupt::descriptor(),
      sns_diag_sensor_state_raw::descriptor(),
      sns_diag_client_resp_msg::descriptor(),
      sns_diag_client_api_log::descriptor(),
      sns_diag_sensor_api_log::descriptor(),
      sns_diag_sensor_log::descriptor(),
      sns_diag_instance_map_log::descriptor(),
      sns_diag_island_transition_log::descriptor(),
      sns_diag_island_exit_vote_log::descriptor(),
      sns_diag_mem_utilization_log::descriptor(),
      sns_diag_fw_log::descriptor(),
  };
  for (const auto* m : kPlain) {
    SCOPED_TRACE(m->name());
    EXPECT_EQ(m->options().ByteSizeLong(), 0u);
    // Zero bytes of options rules out any option, standard or nanopb, without naming each.
    for (int i = 0; i < m->field_count(); ++i) EXPECT_EQ(m->field(i)->options().ByteSizeLong(), 0u);
  }
}

// Looks up each schema by the name it was compiled under and compares its direct imports with the
// expected list, order included. Reordering or adding an import in a schema therefore needs the
// same change here.
TEST(PlatformSchemasTest, ImportsInSchemaOrder) {
  struct Case {
    const char* file;
    std::vector<std::string> imports;
  };
  const Case kCases[] = {
      {"sns_interrupt.proto", {"nanopb.proto"}},
      {"sns_async_com_port.proto", {"nanopb.proto", "sns_std.proto"}},
      {"sns_dae.proto",
       {"nanopb.proto", "sns_std_type.proto", "sns_interrupt.proto", "sns_async_com_port.proto"}},
      {"sns_data_acquisition_engine.proto", {"nanopb.proto", "sns_dae.proto"}},
      {"sns_diag_sensor.proto", {"nanopb.proto", "sns_std_type.proto"}},
      {"sns_da_test.proto", {"nanopb.proto"}},
      {"sns_diag.proto",
       {"nanopb.proto", "sns_std.proto", "sns_std_sensor.proto", "sns_client.proto"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    // The generated pool holds the schemas compiled into this binary, keyed by the exact path
    // given to the protobuf compiler. A different path prefix would make the lookup return null,
    // which the assertion below catches.
    const auto* file = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(c.file);
    ASSERT_NE(file, nullptr);
    // No import is public, so none of these schemas passes its own imports on to the files that
    // import it.
    EXPECT_EQ(file->public_dependency_count(), 0);
    EXPECT_EQ(imports_of(file), c.imports);
  }
  const auto* engine = google::protobuf::DescriptorPool::generated_pool()->FindFileByName(
      "sns_data_acquisition_engine.proto");
  ASSERT_NE(engine, nullptr);
  // This schema declares no top-level message or enum of its own; what it contributes is the
  // import of sns_dae.proto listed above.
  EXPECT_EQ(engine->message_type_count(), 0);
  EXPECT_EQ(engine->enum_type_count(), 0);
}

// The batch sample states the defaults of its two enum fields; no other
// default is stated in these schemas.
TEST(PlatformSchemasTest, StatedDefaults) {
  const auto* sample = sns_diag_batch_sample::descriptor();
  const auto* type = sample->FindFieldByName("sample_type");
  // The presence check has to come first: an enum field without a stated default also returns a
  // default value, its first declared one. The number alone could not tell the two cases apart.
  ASSERT_TRUE(type->has_default_value());
  EXPECT_EQ(type->default_value_enum()->number(), SNS_DIAG_BATCH_SAMPLE_TYPE_ONLY);
  const auto* status = sample->FindFieldByName("status");
  ASSERT_TRUE(status->has_default_value());
  EXPECT_EQ(status->default_value_enum()->number(), SNS_STD_SENSOR_SAMPLE_STATUS_UNRELIABLE);
  // A field of the same message without a stated default, as a counterexample showing that the
  // check can come out false.
  EXPECT_FALSE(sample->FindFieldByName("timestamp")->has_default_value());

  const Descriptor* kMessages[] = {
      sns_interrupt_req::descriptor(),
      sns_interrupt_event::descriptor(),
      sns_async_com_port_config::descriptor(),
      sns_async_com_port_error::descriptor(),
      sns_dae_set_static_config::descriptor(),
      sns_dae_resp::descriptor(),
      sns_dae_data_event::descriptor(),
      sns_diag_log_trigger_req::descriptor(),
      sns_da_test_log::descriptor(),
      sns_diag_sensor_state_interrupt::descriptor(),
      sns_diag_client_resp_msg::descriptor(),
      sns_diag_island_transition_log::descriptor(),
      sns_diag_mem_utilization_log::descriptor(),
  };
  for (const auto* m : kMessages) {
    SCOPED_TRACE(m->name());
    // Goes through every field of the listed messages, enum fields included. For those the getter
    // still falls back to the first declared value, but the descriptor reports no stated default.
    // The field name is streamed so that a failure identifies the field, as the trace names the
    // message alone.
    for (int i = 0; i < m->field_count(); ++i)
      EXPECT_FALSE(m->field(i)->has_default_value()) << m->field(i)->name();
  }
}

}  // namespace
