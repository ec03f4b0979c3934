// Wire behaviour of the generated classes: writing, parsing, undeclared
// fields, required-field checks, oneofs, clearing, merging and defaults.
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "nanopb.pb.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_std_type.pb.h"
#include "sns_suid.pb.h"
#include "wire_cases.h"

namespace {

using google::protobuf::Message;
using google::protobuf::UnknownField;
using namespace vum_test;

// Each byte is AB, so its fixed64 encoding looks the same in either byte order. The cases that use
// 1 and 2 are the ones that pin the little-endian layout, as in 01 00 00 00 00 00 00 00.
constexpr uint64_t kLookupSuid = 0xABABABABABABABABull;

// Sets both halves because both are required: with only one set, the identifier and each message
// holding it count as uninitialized.
void set_suid(sns_std_suid* suid, uint64_t low, uint64_t high) {
  suid->set_suid_low(low);
  suid->set_suid_high(high);
}

// The lookup request of the client's sensor lookup for the data type "a".
sns_client_request_msg lookup_request(bool default_only) {
  // The inner request is serialized on its own and travels as opaque bytes in the outer payload,
  // so parsing the outer message does not decode it or check its fields.
  sns_suid_req req;
  req.set_data_type("a");
  req.set_register_updates(true);
  // Written even when false, because presence is tracked: true ends the payload in 18 01, false in
  // 18 00.
  req.set_default_only(default_only);

  sns_client_request_msg msg;
  set_suid(msg.mutable_suid(), kLookupSuid, kLookupSuid);
  msg.set_msg_id(SNS_SUID_MSGID_SNS_SUID_REQ);
  // This is the value the getter returns anyway, but the field is required, so it has to be set
  // explicitly to count as present.
  msg.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
  msg.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
  msg.mutable_request()->set_payload(req.SerializeAsString());
  return msg;
}

// One event of the lookup sensor naming the sensor (1, 2) for "a".
sns_client_event_msg lookup_event() {
  // Like the request, the event is encoded separately, and a reader has to parse the payload a
  // second time to reach the identifier.
  sns_suid_event event;
  event.set_data_type("a");
  set_suid(event.add_suid(), 1, 2);

  sns_client_event_msg msg;
  set_suid(msg.mutable_suid(), kLookupSuid, kLookupSuid);
  // The new element is owned by msg, so the pointer is only used to fill it in before msg is
  // returned.
  auto* e = msg.add_events();
  e->set_msg_id(SNS_SUID_MSGID_SNS_SUID_EVENT);
  e->set_timestamp(1);
  e->set_payload(event.SerializeAsString());
  return msg;
}

// Messages built through the accessors, their bytes and whether they are
// initialized.
TEST(ProtoWireTest, WrittenBytes) {
  // A key byte is the field number shifted left by three, plus the wire type. In the first row 09
  // is field 1 and 11 is field 2, both of wire type 1 (eight bytes). Rows flagged false still list
  // bytes, since a missing required field does not change how the present ones are encoded.
  const written_case kCases[] = {
      {"suid 1 2", [] { return make<sns_std_suid>([](auto* m) { set_suid(m, 1, 2); }); },
       "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00", true},
      {"new suid", [] { return make<sns_std_suid>([](auto*) {}); }, "", false},
      {"suid AB",
       [] { return make<sns_std_suid>([](auto* m) { set_suid(m, kLookupSuid, kLookupSuid); }); },
       "09 AB AB AB AB AB AB AB AB 11 AB AB AB AB AB AB AB AB", true},
      {"attr with a string item",
       [] {
         // Lengths nest from the inside out: the string is 12 01 61, the item around it is 0A 03,
         // and the value around that is 12 05. The attr_id of 0 is still written, as 08 00.
         return make<sns_std_attr>([](auto* m) {
           m->set_attr_id(0);
           m->mutable_value()->add_values()->set_str("a");
         });
       },
       "08 00 12 05 0A 03 12 01 61", true},
      {"attr with an empty value",
       [] {
         // Calling the mutable accessor is enough to mark the sub-message present. It is written
         // with length zero, 12 00, and satisfies the required field.
         return make<sns_std_attr>([](auto* m) {
           m->set_attr_id(5);
           m->mutable_value();
         });
       },
       "08 05 12 00", true},
      {"negative attr_id takes ten bytes",
       [] { return make<sns_std_attr>([](auto* m) { m->set_attr_id(-2); }); },
       "08 FE FF FF FF FF FF FF FF FF 01", false},
      {"item with a nested float",
       [] {
         // 1D is field 3 with wire type 5, a four-byte value. 1.0f is 0x3F800000, stored low byte
         // first as 00 00 80 3F.
         return make<sns_std_attr_value_data>(
             [](auto* m) { m->mutable_subtype()->add_values()->set_flt(1.0f); });
       },
       "0A 07 0A 05 1D 00 00 80 3F", true},
      {"item boolean",
       [] { return make<sns_std_attr_value_data>([](auto* m) { m->set_boolean(true); }); }, "28 01",
       true},
      {"item sint -1",
       [] { return make<sns_std_attr_value_data>([](auto* m) { m->set_sint(-1); }); },
       "21 FF FF FF FF FF FF FF FF", true},
      {"item str then boolean",
       [] {
         // Both setters touch the same oneof, so the second drops the string and only 28 01 is
         // written.
         return make<sns_std_attr_value_data>([](auto* m) {
           m->set_str("a");
           m->set_boolean(true);
         });
       },
       "28 01", true},
      {"request with payload only",
       [] {
         return make<sns_std_request>(
             [](auto* m) { m->set_payload(from_hex("0A 01 61 10 01 18 01")); });
       },
       "12 07 0A 01 61 10 01 18 01", true},
      {"request batching and passive",
       [] {
         // The nested batching message is 08 64, with 100 being 0x64, which gives the prefix 0A
         // 02.
         return make<sns_std_request>([](auto* m) {
           m->mutable_batching()->set_batch_period(100);
           m->set_is_passive(true);
         });
       },
       "0A 02 08 64 18 01", true},
      {"request with empty batching",
       [] { return make<sns_std_request>([](auto* m) { m->mutable_batching(); }); }, "0A 00",
       false},
      {"request passive false is present",
       [] { return make<sns_std_request>([](auto* m) { m->set_is_passive(false); }); }, "18 00",
       true},
      {"attr_req register_updates",
       [] { return make<sns_std_attr_req>([](auto* m) { m->set_register_updates(true); }); },
       "10 01", true},
      {"new attr_req", [] { return make<sns_std_attr_req>([](auto*) {}); }, "", true},
      {"error event",
       [] {
         return make<sns_std_error_event>(
             [](auto* m) { m->set_error(SNS_STD_ERROR_NOT_SUPPORTED); });
       },
       "08 02", true},
      {"new error event", [] { return make<sns_std_error_event>([](auto*) {}); }, "", false},
      {"attr event",
       [] {
         // The attribute takes nine bytes, hence 0A 09 in front of the same encoding the single
         // attribute has above.
         return make<sns_std_attr_event>([](auto* m) {
           auto* attr = m->add_attributes();
           attr->set_attr_id(0);
           attr->mutable_value()->add_values()->set_str("a");
         });
       },
       "0A 09 08 00 12 05 0A 03 12 01 61", true},
      {"suspend_config with delivery only",
       [] {
         // Reading client_proc_type here would give its default, but a default does not count as
         // present, so the message stays uninitialized.
         return make<sns_client_request_msg_suspend_config>(
             [](auto* m) { m->set_delivery_type(SNS_CLIENT_DELIVERY_NO_WAKEUP); });
       },
       "10 01", false},
      {"suspend_config with both defaults set",
       [] {
         // Values equal to the defaults are still written once set; the writer goes by presence
         // and not by value.
         return make<sns_client_request_msg_suspend_config>([](auto* m) {
           m->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
           m->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
         });
       },
       "08 01 10 00", true},
      {"lookup request",
       [] { return std::unique_ptr<Message>(new sns_client_request_msg(lookup_request(true))); },
       "0A 12 09 AB AB AB AB AB AB AB AB 11 AB AB AB AB AB AB AB AB 15 00 02 00 00 1A 04 08 01 10 "
       "00 "
       "22 09 12 07 0A 01 61 10 01 18 01",
       true},
      {"request without susp_config",
       [] {
         // The empty request is complete in itself and becomes 22 00. The missing susp_config is
         // what makes the whole message uninitialized.
         return make<sns_client_request_msg>([](auto* m) {
           set_suid(m->mutable_suid(), 1, 2);
           m->set_msg_id(1);
           m->mutable_request();
         });
       },
       "0A 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 15 01 00 00 00 22 00", false},
      {"lookup event",
       [] { return std::unique_ptr<Message>(new sns_client_event_msg(lookup_event())); },
       "0A 12 09 AB AB AB AB AB AB AB AB 11 AB AB AB AB AB AB AB AB 12 27 0D 00 03 00 00 11 01 00 "
       "00 00 "
       "00 00 00 00 1A 17 0A 01 61 12 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00",
       true},
      {"batch without events",
       [] {
         // A repeated field may be empty, so the identifier alone completes the batch.
         return make<sns_client_event_msg>([](auto* m) { set_suid(m->mutable_suid(), 1, 2); });
       },
       "0A 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00", true},
      {"event without payload",
       [] {
         // Initialization is checked through repeated elements: one event lacking its payload
         // makes the whole batch uninitialized.
         return make<sns_client_event_msg>([](auto* m) {
           set_suid(m->mutable_suid(), 1, 2);
           auto* e = m->add_events();
           e->set_msg_id(1);
           e->set_timestamp(2);
         });
       },
       "0A 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 12 0E 0D 01 00 00 00 11 02 00 "
       "00 00 "
       "00 00 00 00",
       false},
      {"event with an empty payload",
       [] {
         // An empty payload is present, unlike an unset one. It adds 1A 00, so the event grows
         // from 0E (14) to 10 (16) bytes.
         return make<sns_client_event_msg>([](auto* m) {
           set_suid(m->mutable_suid(), 1, 2);
           auto* e = m->add_events();
           e->set_msg_id(1);
           e->set_timestamp(2);
           e->set_payload("");
         });
       },
       "0A 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 12 10 0D 01 00 00 00 11 02 00 "
       "00 00 "
       "00 00 00 00 1A 00",
       true},
      {"suid_sensor with its defaults set",
       [] {
         // This class declares these same numbers as its defaults, yet they are written because
         // they were set.
         return make<sns_suid_sensor>([](auto* m) {
           m->set_suid_low(kLookupSuid);
           m->set_suid_high(kLookupSuid);
         });
       },
       "09 AB AB AB AB AB AB AB AB 11 AB AB AB AB AB AB AB AB", true},
      {"new suid_sensor", [] { return make<sns_suid_sensor>([](auto*) {}); }, "", false},
      {"suid_req all set",
       [] {
         return make<sns_suid_req>([](auto* m) {
           m->set_data_type("a");
           m->set_register_updates(true);
           m->set_default_only(true);
         });
       },
       "0A 01 61 10 01 18 01", true},
      {"suid_req default_only false",
       [] {
         // The default of this field is true, so leaving out the false value would make a reader
         // see the opposite.
         return make<sns_suid_req>([](auto* m) {
           m->set_data_type("a");
           m->set_register_updates(true);
           m->set_default_only(false);
         });
       },
       "0A 01 61 10 01 18 00", true},
      {"suid_req data_type only",
       [] { return make<sns_suid_req>([](auto* m) { m->set_data_type("a"); }); }, "0A 01 61", true},
      {"new suid_req", [] { return make<sns_suid_req>([](auto*) {}); }, "", false},
      {"suid_event",
       [] {
         return make<sns_suid_event>([](auto* m) {
           m->set_data_type("a");
           set_suid(m->add_suid(), 1, 2);
         });
       },
       "0A 01 61 12 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00", true},
      {"suid_event with a half identifier",
       [] {
         // The identifier holds nine bytes, one key and one fixed64, and lacks its high half, so
         // the enclosing event is uninitialized too.
         return make<sns_suid_event>([](auto* m) {
           m->set_data_type("a");
           m->add_suid()->set_suid_low(1);
         });
       },
       "0A 01 61 12 09 09 01 00 00 00 00 00 00 00", false},
      {"new NanoPBOptions", [] { return make<NanoPBOptions>([](auto*) {}); }, "", true},
      {"NanoPBOptions long_names false",
       [] { return make<NanoPBOptions>([](auto* m) { m->set_long_names(false); }); }, "20 00",
       true},
      {"NanoPBOptions in field-number order",
       [] {
         return make<NanoPBOptions>([](auto* m) {
           m->set_max_size(4);
           m->set_int_size(IS_8);
         });
       },
       "08 04 38 08", true},
      {"NanoPBOptions with type and msgid",
       [] {
         // Output follows field numbers and not the order of the setters: type (field 3, key 18)
         // comes before int_size (field 7, key 38). The msgid 300 needs two varint bytes: its low
         // seven bits are 44, which with the continuation bit give AC, and the remaining 2 gives
         // 02.
         return make<NanoPBOptions>([](auto* m) {
           m->set_max_size(4);
           m->set_int_size(IS_8);
           m->set_type(FT_POINTER);
           m->set_msgid(300);
         });
       },
       "08 04 18 04 38 08 48 AC 02", true},
  };
  expect_written(kCases);
}

// Bytes parsed into a class: whether the partial and the whole-message parse
// succeed, and the bytes the result writes back.
TEST(ProtoWireTest, ParsedAndWrittenBack) {
  struct Case {
    const char* name;
    // Refers to the class's default instance, which lives as long as the program. New() on it
    // creates an empty message of the same class, so one loop can serve several classes.
    const Message& prototype;
    const char* in;
    // Asks only whether the bytes are well formed; missing required fields do not matter.
    bool partial_ok;
    // Asks in addition that each required field is present, at every nesting level.
    bool full_ok;
    // Compared only when the partial parse succeeds, so rows with malformed input leave it empty.
    const char* out;
  };
  const Message& suspend_config = sns_client_request_msg_suspend_config::default_instance();
  // Output can differ from input in several ways. Undeclared data moves behind the declared
  // fields: 08 05 10 00 becomes 10 00 08 05. Packed ids come back unpacked, one 1D key per id.
  // Repeated occurrences of a sub-message merge: a subtype of 0A 00 followed by one of 0A 02 28 01
  // gives one subtype of 2 + 4 = 6 bytes. The last rows are malformed: a value or length runs past
  // the end of the input or of its enclosing sub-message.
  const Case kCases[] = {
      {"invalid enum kept undeclared, written last", suspend_config, "08 05 10 00", true, false,
       "10 00 08 05"},
      {"negative enum kept as 2^64-1", suspend_config, "08 FF FF FF FF FF FF FF FF FF 01", true,
       false, "08 FF FF FF FF FF FF FF FF FF 01"},
      {"packed then unpacked ids", suspend_config, "1A 08 01 00 00 00 02 00 00 00 1D 03 00 00 00",
       true, false, "1D 01 00 00 00 1D 02 00 00 00 1D 03 00 00 00"},
      {"declared number, other wire type", suspend_config, "12 00", true, false, "12 00"},
      {"both fields present", suspend_config, "08 04 10 01", true, true, "08 04 10 01"},
      {"oneof last member wins", sns_std_attr_value_data::default_instance(),
       "12 01 61 1D 00 00 80 3F", true, true, "1D 00 00 80 3F"},
      {"empty subtype replaced by str", sns_std_attr_value_data::default_instance(),
       "0A 00 12 01 61", true, true, "12 01 61"},
      {"str read twice keeps the second", sns_std_attr_value_data::default_instance(),
       "12 01 61 12 01 62", true, true, "12 01 62"},
      {"subtype read twice merges", sns_std_attr_value_data::default_instance(),
       "0A 02 0A 00 0A 04 0A 02 28 01", true, true, "0A 06 0A 00 0A 02 28 01"},
      {"undeclared int_size", NanoPBOptions::default_instance(), "38 07", true, true, "38 07"},
      {"undeclared error", sns_std_error_event::default_instance(), "08 08", true, false, "08 08"},
      {"unknown field kept after declared ones", sns_std_suid::default_instance(),
       "F8 01 05 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00", true, true,
       "09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 F8 01 05"},
      {"request without susp_config", sns_client_request_msg::default_instance(),
       "0A 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 15 01 00 00 00 22 00", true,
       false, "0A 12 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00 15 01 00 00 00 22 00"},
      {"request whose batching lacks its period", sns_client_request_msg::default_instance(),
       "0A 12 09 AB AB AB AB AB AB AB AB 11 AB AB AB AB AB AB AB AB 15 00 02 00 00 1A 04 08 01 10 "
       "00 "
       "22 02 0A 00",
       true, false,
       "0A 12 09 AB AB AB AB AB AB AB AB 11 AB AB AB AB AB AB AB AB 15 00 02 00 00 1A 04 08 01 10 "
       "00 "
       "22 02 0A 00"},
      {"lookup request", sns_client_request_msg::default_instance(),
       "0A 12 09 AB AB AB AB AB AB AB AB 11 AB AB AB AB AB AB AB AB 15 00 02 00 00 1A 04 08 01 10 "
       "00 "
       "22 09 12 07 0A 01 61 10 01 18 01",
       true, true,
       "0A 12 09 AB AB AB AB AB AB AB AB 11 AB AB AB AB AB AB AB AB 15 00 02 00 00 1A 04 08 01 10 "
       "00 "
       "22 09 12 07 0A 01 61 10 01 18 01"},
      {"suid_event with a half identifier", sns_suid_event::default_instance(),
       "0A 01 61 12 09 09 01 00 00 00 00 00 00 00", true, false,
       "0A 01 61 12 09 09 01 00 00 00 00 00 00 00"},
      {"truncated fixed64", sns_std_suid::default_instance(), "09 01 00", false, false, ""},
      {"length past the end", sns_suid_req::default_instance(), "0A 05 61", false, false, ""},
      {"sub-message ending inside a field", sns_suid_event::default_instance(),
       "0A 01 61 12 03 09 01 00 00 00 00 00 00 00 11 02 00 00 00 00 00 00 00", false, false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string in = from_hex(c.in);
    std::unique_ptr<Message> partial(c.prototype.New());
    EXPECT_EQ(partial->ParsePartialFromString(in), c.partial_ok);
    // A second new object keeps the result of the full parse independent of the partial one.
    std::unique_ptr<Message> full(c.prototype.New());
    EXPECT_EQ(full->ParseFromArray(in.data(), static_cast<int>(in.size())), c.full_ok);
    if (c.partial_ok) {
      // The partial serializer is needed because many of these rows lack required fields, which
      // the ordinary one treats as an error in debug builds.
      EXPECT_EQ(to_hex(partial->SerializePartialAsString()), c.out);
    }
  }
}

// An enum number that is not declared, or a known field number with the wrong wire type, goes to
// the unknown fields. The declared field stays absent, so its getter returns the default and a
// required field still counts as missing.
TEST(ProtoWireTest, RejectedEnumValuesLeaveTheFieldAbsent) {
  struct Case {
    const char* in;
    // Unknown varints are held as unsigned 64-bit values, so the ten-byte encoding of -1 reads
    // back as UINT64_MAX.
    uint64_t undeclared;
  };
  const Case kCases[] = {
      {"08 05 10 00", 5},
      {"08 FF FF FF FF FF FF FF FF FF 01", UINT64_MAX},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    sns_client_request_msg_suspend_config m;
    // Only a partial parse can succeed here, since the rejected value leaves the required
    // client_proc_type absent.
    ASSERT_TRUE(m.ParsePartialFromString(from_hex(c.in)));
    EXPECT_FALSE(m.has_client_proc_type());
    EXPECT_EQ(m.client_proc_type(), SNS_STD_CLIENT_PROCESSOR_APSS);
    // Asserted rather than expected, because field(0) below must not be read from an empty set.
    ASSERT_EQ(m.unknown_fields().field_count(), 1);
    const UnknownField& field = m.unknown_fields().field(0);
    EXPECT_EQ(field.number(), 1);
    ASSERT_EQ(field.type(), UnknownField::TYPE_VARINT);
    EXPECT_EQ(field.varint(), c.undeclared);
  }

  // The key 12 is field 2 with wire type 2, while delivery_type is a varint with key 10. The
  // zero-length value is therefore kept as a length-delimited unknown field.
  sns_client_request_msg_suspend_config wrong_type;
  ASSERT_TRUE(wrong_type.ParsePartialFromString(from_hex("12 00")));
  EXPECT_FALSE(wrong_type.has_delivery_type());
  ASSERT_EQ(wrong_type.unknown_fields().field_count(), 1);
  EXPECT_EQ(wrong_type.unknown_fields().field(0).type(), UnknownField::TYPE_LENGTH_DELIMITED);

  NanoPBOptions options;
  // The full parse succeeds despite the rejected value because this class has no required fields.
  ASSERT_TRUE(options.ParseFromString(from_hex("38 07")));
  EXPECT_FALSE(options.has_int_size());
  EXPECT_EQ(options.int_size(), IS_DEFAULT);
  ASSERT_EQ(options.unknown_fields().field_count(), 1);
  // The two sevens come from different bytes: the field number from the key 38 (0x38 >> 3), the
  // value from the byte after it.
  EXPECT_EQ(options.unknown_fields().field(0).number(), 7);
  EXPECT_EQ(options.unknown_fields().field(0).varint(), 7u);

  sns_std_error_event error;
  // The full parse reads the input first and checks required fields afterwards. It returns false
  // because error is absent, but the message keeps what was read, including the unknown field.
  EXPECT_FALSE(error.ParseFromString(from_hex("08 08")));
  EXPECT_FALSE(error.has_error());
  EXPECT_EQ(error.unknown_fields().field(0).varint(), 8u);
}

TEST(ProtoWireTest, PackedAndUnpackedIdsAppendInWireOrder) {
  sns_client_request_msg_suspend_config m;
  // Mixes both encodings of the same field: a single 7, a packed block with 1 and 2, a single 3,
  // and an empty packed block (1A 00) that adds nothing.
  ASSERT_TRUE(m.ParsePartialFromString(
      from_hex("1D 07 00 00 00 1A 08 01 00 00 00 02 00 00 00 1D 03 00 00 00 1A 00")));
  ASSERT_EQ(m.nowakeup_msg_ids_size(), 4);
  EXPECT_EQ(m.nowakeup_msg_ids(0), 7u);
  EXPECT_EQ(m.nowakeup_msg_ids(1), 1u);
  EXPECT_EQ(m.nowakeup_msg_ids(2), 2u);
  EXPECT_EQ(m.nowakeup_msg_ids(3), 3u);
  // Neither encoding may be taken for a wrong wire type and end up among the unknown fields.
  EXPECT_EQ(m.unknown_fields().field_count(), 0);
}

TEST(ProtoWireTest, LookupEventDecodes) {
  sns_client_event_msg batch;
  const std::string bytes = lookup_event().SerializeAsString();
  ASSERT_TRUE(batch.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
  // The identifier takes 2 + 18 = 20 bytes and the event 2 + 39 = 41. The 39 are 5 for msg_id, 9
  // for timestamp and 25 for the payload with its key and length.
  EXPECT_EQ(bytes.size(), 61u);
  EXPECT_EQ(batch.suid().suid_low(), kLookupSuid);
  ASSERT_EQ(batch.events_size(), 1);
  EXPECT_EQ(batch.events(0).msg_id(), 768u);
  EXPECT_EQ(batch.events(0).timestamp(), 1u);

  sns_suid_event event;
  // Second decoding stage: the payload is a serialized message of its own, and the caller picks
  // the class to parse it with.
  ASSERT_TRUE(event.ParseFromString(batch.events(0).payload()));
  EXPECT_EQ(event.data_type(), "a");
  ASSERT_EQ(event.suid_size(), 1);
  EXPECT_EQ(event.suid(0).suid_low(), 1u);
  EXPECT_EQ(event.suid(0).suid_high(), 2u);
}

TEST(ProtoOneofTest, SettingAMemberFreesTheActiveOne) {
  sns_std_attr_value_data item;
  item.set_str("a");
  EXPECT_EQ(item.value_case(), sns_std_attr_value_data::kStr);
  item.set_boolean(true);
  EXPECT_EQ(item.value_case(), sns_std_attr_value_data::kBoolean);
  EXPECT_FALSE(item.has_str());
  // Reading a member that is not active returns its default and leaves the active member alone.
  EXPECT_EQ(item.str(), "");

  // The mutable accessor switches the oneof just as a setter does, so the boolean set to true
  // above reads as false again.
  item.mutable_subtype()->add_values()->set_sint(3);
  EXPECT_EQ(item.value_case(), sns_std_attr_value_data::kSubtype);
  EXPECT_FALSE(item.boolean());
  item.clear_value();
  EXPECT_EQ(item.value_case(), sns_std_attr_value_data::VALUE_NOT_SET);
  // With no active member the getter returns the shared default instance, which comparing
  // addresses confirms; nothing is allocated by reading.
  EXPECT_EQ(&item.subtype(), &sns_std_attr_value::default_instance());
  EXPECT_EQ(item.ByteSize(), 0);

  sns_std_attr_value_data parsed;
  // The parser follows the same rule as the setters: the empty subtype comes first and is dropped
  // when the string arrives.
  ASSERT_TRUE(parsed.ParseFromString(from_hex("0A 00 12 01 61")));
  EXPECT_EQ(parsed.value_case(), sns_std_attr_value_data::kStr);
  EXPECT_EQ(parsed.str(), "a");
}

TEST(ProtoOneofTest, MergeReplacesOrMergesTheMember) {
  sns_std_attr_value_data to, from;
  to.set_str("a");
  from.set_flt(2.0f);
  // The active members differ, so the one in the source replaces the string in the target.
  to.MergeFrom(from);
  EXPECT_EQ(to.value_case(), sns_std_attr_value_data::kFlt);
  EXPECT_EQ(to.flt(), 2.0f);

  to.mutable_subtype()->add_values()->set_boolean(true);
  from.mutable_subtype()->add_values()->set_sint(4);
  // Both sides now hold a subtype, so the two are merged instead of replaced. Its items are
  // repeated and append in order: the target's boolean first, then the source's 4.
  to.MergeFrom(from);
  ASSERT_EQ(to.subtype().values_size(), 2);
  EXPECT_TRUE(to.subtype().values(0).boolean());
  EXPECT_EQ(to.subtype().values(1).sint(), 4);

  sns_std_attr_value_data none;
  // A source with no active member leaves the target's member in place.
  to.MergeFrom(none);
  EXPECT_EQ(to.value_case(), sns_std_attr_value_data::kSubtype);
}

// Each level of nesting is two embedded messages against the parser's
// recursion limit of 100.
TEST(ProtoOneofTest, NestingDeeperThanTheRecursionLimitFails) {
  // Builds the chain by walking a pointer to the innermost value; the outermost object owns the
  // whole chain. The final item adds one more embedded message, so 40 levels give 2 * 40 + 1 = 81,
  // below the limit, and 60 levels give 121, above it.
  auto nested = [](int levels) {
    sns_std_attr_value value;
    sns_std_attr_value* v = &value;
    for (int i = 0; i < levels; ++i) v = v->add_values()->mutable_subtype();
    v->add_values()->set_boolean(true);
    return value.SerializeAsString();
  };
  sns_std_attr_value parsed;
  EXPECT_TRUE(parsed.ParseFromString(nested(40)));
  EXPECT_FALSE(parsed.ParseFromString(nested(60)));
}

TEST(ProtoLifecycleTest, ClearKeepsStorageAndRestoresDefaults) {
  sns_client_request_msg request;
  sns_std_suid* suid = request.mutable_suid();
  set_suid(suid, 1, 2);
  request.mutable_susp_config()->add_nowakeup_msg_ids(5);
  request.Clear();
  EXPECT_FALSE(request.has_suid());
  // Clear empties the sub-message but does not delete it, so the getter still returns the object
  // that the earlier pointer refers to, although has_suid is false.
  EXPECT_EQ(&request.suid(), suid);
  EXPECT_EQ(request.suid().suid_low(), 0u);
  EXPECT_FALSE(request.suid().has_suid_high());
  EXPECT_EQ(request.ByteSize(), 0);

  sns_suid_req req;
  req.set_default_only(false);
  req.set_register_updates(true);
  req.Clear();
  // Clearing restores the declared default and not zero: default_only goes from false to true,
  // while register_updates goes back to false.
  EXPECT_TRUE(req.default_only());
  EXPECT_FALSE(req.has_default_only());
  EXPECT_FALSE(req.register_updates());
  EXPECT_FALSE(req.has_register_updates());

  sns_client_request_msg_suspend_config config;
  config.set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_CDSP);
  config.Clear();
  // The default processor is encoded as 1, so zeroing the field would not be enough to restore it.
  EXPECT_EQ(config.client_proc_type(), SNS_STD_CLIENT_PROCESSOR_APSS);

  sns_suid_sensor sensor;
  sensor.set_suid_low(1);
  // Clearing a single field restores its declared default as well. The high half was not set at
  // all and reads the same default.
  sensor.clear_suid_low();
  EXPECT_EQ(sensor.suid_low(), kLookupSuid);
  EXPECT_EQ(sensor.suid_high(), kLookupSuid);
  // Readable defaults do not satisfy required fields; only a value that was set or parsed does.
  EXPECT_FALSE(sensor.IsInitialized());

  sns_std_suid with_unknown;
  // The key F8 01 is the varint 248, which is field 31 with wire type 0, a number this class does
  // not declare. Both halves are missing, hence the partial parse.
  ASSERT_TRUE(with_unknown.ParsePartialFromString(from_hex("F8 01 05")));
  with_unknown.Clear();
  EXPECT_EQ(with_unknown.unknown_fields().field_count(), 0);
}

TEST(ProtoLifecycleTest, CopyFromSelfIsANoOp) {
  sns_client_event_msg batch = lookup_event();
  const std::string before = batch.SerializeAsString();
  // Copying is a clear followed by a merge, so without a check for the same object the message
  // would erase its own source.
  batch.CopyFrom(batch);
  EXPECT_EQ(batch.SerializeAsString(), before);
  // The casts select the overload that takes the base class, which needs its own check for the
  // same object.
  static_cast<Message&>(batch).CopyFrom(static_cast<const Message&>(batch));
  EXPECT_EQ(batch.SerializeAsString(), before);
}

TEST(ProtoLifecycleTest, MergeAppendsRepeatedAndReplacesSingular) {
  sns_client_request_msg to = lookup_request(true);
  sns_client_request_msg from;
  from.set_msg_id(7);
  // Sets nothing but the id, so the merge must leave the processor and delivery type already in
  // the target as they are.
  from.mutable_susp_config()->add_nowakeup_msg_ids(9);
  from.mutable_request()->mutable_batching()->set_flush_period(3);
  // Merging descends into sub-messages. Only what is present in the source is carried over, so the
  // target keeps its identifier and payload.
  to.MergeFrom(from);
  EXPECT_EQ(to.msg_id(), 7u);
  EXPECT_EQ(to.susp_config().nowakeup_msg_ids_size(), 1);
  EXPECT_EQ(to.susp_config().client_proc_type(), SNS_STD_CLIENT_PROCESSOR_APSS);
  EXPECT_TRUE(to.susp_config().has_delivery_type());
  EXPECT_EQ(to.request().batching().flush_period(), 3u);
  // The merge created batching with only a flush period. Its required batch period is still
  // absent, so the merged request is no longer initialized.
  EXPECT_FALSE(to.request().batching().has_batch_period());
  EXPECT_EQ(to.request().payload(), lookup_request(true).request().payload());
}

// Through the base class, a message of another implementation of the same
// descriptor is merged field by field.
TEST(ProtoLifecycleTest, MergeFromADynamicMessage) {
  // Declared before the message because the factory owns the type data the message relies on, and
  // so has to be destroyed after it.
  google::protobuf::DynamicMessageFactory factory;
  // The prototype belongs to the factory, while the object returned by New() belongs to the caller
  // and is held by the unique_ptr.
  std::unique_ptr<Message> dynamic(factory.GetPrototype(sns_client_event_msg::descriptor())->New());
  ASSERT_TRUE(dynamic->ParseFromString(lookup_event().SerializeAsString()));
  sns_client_event_msg generated;
  // The source is not an instance of the generated class, so its fields have to be read through
  // reflection. Sharing the generated descriptor is what lets the two match up.
  generated.MergeFrom(*dynamic);
  EXPECT_EQ(generated.SerializeAsString(), lookup_event().SerializeAsString());
}

// An exception escaping a noexcept function ends the process even where the
// runtime's fatal log throws instead of aborting.
void merge_into_itself(Message* m) noexcept { m->MergeFrom(*m); }
// Overload for the static type, so that the typed MergeFrom is called and not the one taking the
// base class.
void merge_into_itself(sns_client_request_msg* m) noexcept { m->MergeFrom(*m); }

TEST(ProtoLifecycleDeathTest, MergeFromSelfIsFatal) {
  // In this style the child process runs the test binary again from the start instead of
  // continuing from a fork, which matters when other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  sns_client_request_msg request = lookup_request(true);
  // The statement runs in a child process, so the request here stays unchanged for the second
  // check. The pattern accepts any line number, so regenerating the class does not break it.
  EXPECT_DEATH(merge_into_itself(&request), "CHECK failed: false: .*sns_client\\.pb\\.cc:[0-9]+");
  // The cast picks the base-class overload, whose own check is expected to fail in the same
  // generated source.
  EXPECT_DEATH(merge_into_itself(static_cast<Message*>(&request)),
               "CHECK failed: false: .*sns_client\\.pb\\.cc:[0-9]+");
}

TEST(ProtoEnumsTest, IsValid) {
  struct Case {
    const char* name;
    // Takes a plain int and not the enum type, so numbers without an enumerator can be asked
    // about.
    bool (*is_valid)(int);
    int value;
    bool valid;
  };
  // Validity means being a declared value and not lying between the smallest and the largest. For
  // sns_suid_msgid, 512 and 768 are valid while 513 and 767 are not; IntSize likewise accepts 0
  // and 64 but rejects 24.
  const Case kCases[] = {
      {"FieldType", FieldType_IsValid, 0, true},
      {"FieldType", FieldType_IsValid, 4, true},
      {"FieldType", FieldType_IsValid, 5, false},
      {"FieldType", FieldType_IsValid, -1, false},
      {"IntSize", IntSize_IsValid, 0, true},
      {"IntSize", IntSize_IsValid, 64, true},
      {"IntSize", IntSize_IsValid, 1, false},
      {"IntSize", IntSize_IsValid, 7, false},
      {"IntSize", IntSize_IsValid, 24, false},
      {"IntSize", IntSize_IsValid, 128, false},
      {"sns_std_error", sns_std_error_IsValid, 7, true},
      {"sns_std_error", sns_std_error_IsValid, 8, false},
      {"sns_std_error", sns_std_error_IsValid, -1, false},
      {"sns_std_client_processor", sns_std_client_processor_IsValid, 0, true},
      {"sns_std_client_processor", sns_std_client_processor_IsValid, 4, true},
      {"sns_std_client_processor", sns_std_client_processor_IsValid, 5, false},
      {"sns_std_msgid", sns_std_msgid_IsValid, 130, true},
      {"sns_std_msgid", sns_std_msgid_IsValid, 0, false},
      {"sns_std_msgid", sns_std_msgid_IsValid, 3, false},
      {"sns_std_msgid", sns_std_msgid_IsValid, 127, false},
      {"sns_std_msgid", sns_std_msgid_IsValid, 131, false},
      {"sns_client_msgid", sns_client_msgid_IsValid, 10, true},
      {"sns_client_msgid", sns_client_msgid_IsValid, 0, false},
      {"sns_client_msgid", sns_client_msgid_IsValid, 1, false},
      {"sns_client_msgid", sns_client_msgid_IsValid, 11, false},
      {"sns_client_delivery", sns_client_delivery_IsValid, 1, true},
      {"sns_client_delivery", sns_client_delivery_IsValid, 2, false},
      {"sns_client_delivery", sns_client_delivery_IsValid, -1, false},
      {"sns_suid_msgid", sns_suid_msgid_IsValid, 512, true},
      {"sns_suid_msgid", sns_suid_msgid_IsValid, 768, true},
      {"sns_suid_msgid", sns_suid_msgid_IsValid, 0, false},
      {"sns_suid_msgid", sns_suid_msgid_IsValid, 513, false},
      {"sns_suid_msgid", sns_suid_msgid_IsValid, 767, false},
  };
  for (const Case& c : kCases) {
    // Several rows share a name, so the number is printed too to tell which one failed.
    EXPECT_EQ(c.is_valid(c.value), c.valid) << c.name << " " << c.value;
  }
}

}  // namespace
