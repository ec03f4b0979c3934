// Decoding: the wire format and the element descriptors, on small
// services built for each behaviour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec_test_util.h"

namespace {

using codec_test::load32;
using codec_test::load_int32;
using codec_test::test_service;
using codec_test::to_hex;

// Record of 16 bytes: [0] presence flag of 0x10, [1] its uint8 value,
// [4] count and [8] data of TLV 0x01, a byte array of up to 4 with a
// 2-byte count.
const char kArrayAndFlag[] = "01 70 08 04 00 04 C1 10 00 01";

TEST(HixIdlDecodeTest, WireFormat) {
  struct Case {
    const char* wire;
    int32_t status;
    uint32_t count;
    const char* data;  // record bytes 8..11
    uint8_t flag, value;
  };
  const Case kCases[] = {
      {"01 04 00 02 00 AA BB", HIX_IDL_NO_ERR, 2, "AA BB 00 00", 0, 0},
      {"10 01 00 07 01 06 00 04 00 AA BB CC DD", HIX_IDL_NO_ERR, 4, "AA BB CC DD", 1, 7},
      {"01 02 00 00 00", HIX_IDL_NO_ERR, 0, "00 00 00 00", 0, 0},
      // Undefined types from 0x10 up are skipped, any number of times.
      {"20 00 00 01 02 00 00 00 20 01 00 FF FF 02 00 01 02", HIX_IDL_NO_ERR, 0, "00 00 00 00", 0,
       0},
      {"", HIX_IDL_ERR_MANDATORY_TLV_MISSING, 0, "00 00 00 00", 0, 0},
      {"10 01 00 07", HIX_IDL_ERR_MANDATORY_TLV_MISSING, 0, "00 00 00 00", 1, 7},
      {"01", HIX_IDL_ERR_LENGTH_MISMATCH, 0, "00 00 00 00", 0, 0},
      {"01 02", HIX_IDL_ERR_LENGTH_MISMATCH, 0, "00 00 00 00", 0, 0},
      {"01 02 00 00 00 10", HIX_IDL_ERR_LENGTH_MISMATCH, 0, "00 00 00 00", 0, 0},
      {"01 05 00 02 00 AA BB", HIX_IDL_ERR_LENGTH_MISMATCH, 0, "00 00 00 00", 0, 0},
      {"20 05 00 02 00 AA BB", HIX_IDL_ERR_LENGTH_MISMATCH, 0, "00 00 00 00", 0, 0},
      // A 4-byte TLV around a 2-byte count and 1 data byte: one byte left over.
      {"01 04 00 01 00 AA BB", HIX_IDL_ERR_LENGTH_MISMATCH, 1, "AA 00 00 00", 0, 0},
      {"01 03 00 02 00 AA", HIX_IDL_ERR_LENGTH_MISMATCH, 2, "00 00 00 00", 0, 0},
      {"01 01 00 02", HIX_IDL_ERR_LENGTH_MISMATCH, 0, "00 00 00 00", 0, 0},
      {"01 07 00 05 00 AA BB CC DD EE", HIX_IDL_ERR_ARRAY_TOO_LONG, 5, "00 00 00 00", 0, 0},
      {"01 02 00 00 00 01 02 00 00 00", HIX_IDL_ERR_TLV_REPEATED, 0, "00 00 00 00", 0, 0},
      {"10 01 00 07 10 01 00 07", HIX_IDL_ERR_TLV_REPEATED, 0, "00 00 00 00", 1, 7},
      {"02 00 00", HIX_IDL_ERR_UNEXPECTED_MANDATORY_TLV, 0, "00 00 00 00", 0, 0},
      {"0F 00 00", HIX_IDL_ERR_UNEXPECTED_MANDATORY_TLV, 0, "00 00 00 00", 0, 0},
      {"10 02 00 07 08", HIX_IDL_ERR_LENGTH_MISMATCH, 0, "00 00 00 00", 1, 7},
  };
  test_service s({{1, 16, kArrayAndFlag}});
  for (const Case& c : kCases) {
    std::vector<uint8_t> record(16, 0xee);
    EXPECT_EQ(s.decode(HIX_IDL_REQUEST, 1, c.wire, record), c.status) << c.wire;
    EXPECT_EQ(load32(record, 4), c.count) << c.wire;
    EXPECT_EQ(to_hex(record.data() + 8, 4), c.data) << c.wire;
    EXPECT_EQ(record[0], c.flag) << c.wire;
    EXPECT_EQ(record[1], c.value) << c.wire;
  }
}

TEST(HixIdlDecodeTest, RecordOneByteShortIsUntouched) {
  test_service s({{1, 16, kArrayAndFlag}});
  std::vector<uint8_t> record(15, 0xee);
  EXPECT_EQ(s.decode(HIX_IDL_REQUEST, 1, "01 02 00 00 00", record), HIX_IDL_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(record, std::vector<uint8_t>(15, 0xee));
}

TEST(HixIdlDecodeTest, Enums) {
  // int32 fields at 0, 4, 8, 12: signed and unsigned one-byte enums, then
  // signed and unsigned two-byte enums.
  test_service s({{1, 16, "01 04 00 02 0C 04 04 03 05 08 84 0D 04 0C"}});
  struct Case {
    const char* wire;
    int32_t values[4];
  };
  const Case kCases[] = {
      {"01 01 00 FF 02 01 00 FF 03 02 00 00 80 04 02 00 00 80", {-1, 255, -32768, 32768}},
      {"01 01 00 7F 02 01 00 80 03 02 00 FF 7F 04 02 00 FF FF", {127, 128, 32767, 65535}},
      {"01 01 00 80 02 01 00 00 03 02 00 FF FF 04 02 00 01 00", {-128, 0, -1, 1}},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> record(16);
    ASSERT_EQ(s.decode(HIX_IDL_REQUEST, 1, c.wire, record), HIX_IDL_NO_ERR) << c.wire;
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(load_int32(record, 4 * i), c.values[i]) << c.wire;
    }
    std::string again;
    ASSERT_EQ(s.encode(HIX_IDL_REQUEST, 1, record, again), HIX_IDL_NO_ERR);
    EXPECT_EQ(again, c.wire);
  }
}

TEST(HixIdlDecodeTest, Strings) {
  struct Case {
    const char* tlvs;
    uint32_t c_size;
    const char* wire;
    int32_t status;
    const char* record;
  };
  const Case kCases[] = {
      // A TLV's string: its length is the TLV's.
      {"81 56 00 05", 6, "01 05 00 68 65 6C 6C 6F", HIX_IDL_NO_ERR, "68 65 6C 6C 6F 00"},
      {"81 56 00 06", 7, "01 05 00 68 65 6C 6C 6F", HIX_IDL_NO_ERR, "68 65 6C 6C 6F 00 00"},
      {"81 56 00 04", 5, "01 05 00 68 65 6C 6C 6F", HIX_IDL_ERR_ARRAY_TOO_LONG, "00 00 00 00 00"},
      {"81 56 00 04", 5, "01 00 00", HIX_IDL_NO_ERR, "00 00 00 00 00"},
      // A string TLV whose record has no room for the NUL: refused.
      {"81 56 00 05", 5, "01 05 00 68 65 6C 6C 6F", HIX_IDL_ERR_LENGTH_MISMATCH, "00 00 00 00 00"},
      // 16-bit string of up to 4 units with a 1-byte count.
      {"81 59 01 00 04", 10, "01 05 00 02 41 00 42 00", HIX_IDL_NO_ERR,
       "41 00 42 00 00 00 00 00 00 00"},
      {"81 59 01 00 04", 10, "01 09 00 04 41 00 42 00 43 00 44 00", HIX_IDL_NO_ERR,
       "41 00 42 00 43 00 44 00 00 00"},
      {"81 59 01 00 04", 10, "01 0B 00 05 41 00 42 00 43 00 44 00 45 00",
       HIX_IDL_ERR_ARRAY_TOO_LONG, "00 00 00 00 00 00 00 00 00 00"},
      // A string in a structure carries its count (1 byte here).
      {"81 07 00 00 00", 8, "01 04 00 03 61 62 63", HIX_IDL_NO_ERR, "61 62 63 00 00 00 00 00"},
  };
  for (const Case& c : kCases) {
    test_service s({{1, c.c_size, c.tlvs}}, {{8, "56 00 06 20"}});
    std::vector<uint8_t> record(c.c_size);
    EXPECT_EQ(s.decode(HIX_IDL_REQUEST, 1, c.wire, record), c.status) << c.tlvs << " / " << c.wire;
    EXPECT_EQ(to_hex(record.data(), record.size()), c.record) << c.wire;
    if (c.status != HIX_IDL_NO_ERR) continue;
    std::string again;
    ASSERT_EQ(s.encode(HIX_IDL_REQUEST, 1, record, again), HIX_IDL_NO_ERR);
    EXPECT_EQ(again, c.wire);
  }
}

// Structures, arrays of them, counts of every width, implicit counts and
// count-only/data-only pairs: each decodes and encodes back to its bytes.
TEST(HixIdlDecodeTest, ArraysAndStructuresRoundTrip) {
  const std::vector<codec_test::type_def> kTypes = {
      {4, "01 00 01 02 20"},                           // 0: point {uint16 x at 0, y at 2}
      {8, "07 00 00 00 00 04 20"},                     // 1: {point at 0, uint8 z at 4}
      {12, "58 10 05 04 05 00 04 58 20 05 04 05 20"},  // 2: {count n at 0, tag at 4, data at 5}
  };
  struct Case {
    const char* tlvs;
    uint32_t c_size;
    const char* wire;
    const char* record;
  };
  const Case kCases[] = {
      // Variable array of points, 1-byte count at 0, array at 4.
      {"81 57 04 03 04 00 00", 16, "01 09 00 02 01 00 02 00 03 00 04 00",
       "02 00 00 00 01 00 02 00 03 00 04 00 00 00 00 00"},
      // Fixed array of 2 nested structures.
      {"81 47 00 02 01 00", 16, "01 0A 00 01 00 02 00 05 03 00 04 00 06",
       "01 00 02 00 05 00 00 00 03 00 04 00 06 00 00 00"},
      // The standard response type of the common table (table 1 of the list).
      {"82 07 00 00 01", 8, "02 04 00 01 00 FF FF", "01 00 00 00 FF FF FF FF"},
      // 32-bit count: 4 bytes on the wire.
      {"81 58 40 08 08 00 00 00 04", 16, "01 07 00 03 00 00 00 AA BB CC",
       "00 00 00 00 03 00 00 00 AA BB CC 00 00 00 00 00"},
      // Implicit count: the uint16 array fills its TLV.
      {"81 59 08 08 04 04", 16, "01 06 00 01 00 02 00 03 00",
       "00 00 00 00 03 00 00 00 01 00 02 00 03 00 00 00"},
      {"81 59 08 08 04 04", 16, "01 00 00", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      // Count only, then a plain element, then data only.
      {"81 07 00 02 00", 12, "01 04 00 02 07 AA BB", "02 00 00 00 07 AA BB 00 00 00 00 00"},
      // Fixed array of 3 uint32.
      {"81 42 00 03", 12, "01 0C 00 01 00 00 00 02 00 00 00 03 00 00 00",
       "01 00 00 00 02 00 00 00 03 00 00 00"},
      // Optional uint64 with 2-byte offset, flag 8 bytes before.
      {"C8 10 83 0A 01", 0x112, "10 08 00 01 02 03 04 05 06 07 08", nullptr},
  };
  for (const Case& c : kCases) {
    test_service s({{1, c.c_size, c.tlvs}}, kTypes);
    std::vector<uint8_t> record(c.c_size, 0xee);
    ASSERT_EQ(s.decode(HIX_IDL_REQUEST, 1, c.wire, record), HIX_IDL_NO_ERR) << c.tlvs;
    if (c.record != nullptr) {
      EXPECT_EQ(to_hex(record.data(), record.size()), c.record) << c.tlvs;
    }
    std::string again;
    ASSERT_EQ(s.encode(HIX_IDL_REQUEST, 1, record, again), HIX_IDL_NO_ERR) << c.tlvs;
    EXPECT_EQ(again, c.wire) << c.tlvs;
  }
}

// The decoder reads the TLV list on from where the last TLV was found;
// TLVs in any order still find the first entry of their type.
TEST(HixIdlDecodeTest, TlvsInAnyOrder) {
  // Mandatory 0x01 (uint8 at 0) and 0x02 (at 1); optional 0x10 (at 5, flag
  // at 4), 0x11 (at 7, flag at 6) and 0x10 once more (at 9, flag at 8).
  test_service s({{1, 16, "01 00 00 02 00 01 41 10 00 05 41 11 00 07 C1 10 00 09"}});
  struct Case {
    const char* wire;
    int32_t status;
    const char* record;  // bytes 0..9
  };
  const Case kCases[] = {
      {"01 01 00 A1 02 01 00 A2 10 01 00 B0 11 01 00 B1", HIX_IDL_NO_ERR,
       "A1 A2 00 00 01 B0 01 B1 00 00"},
      {"11 01 00 B1 10 01 00 B0 02 01 00 A2 01 01 00 A1", HIX_IDL_NO_ERR,
       "A1 A2 00 00 01 B0 01 B1 00 00"},
      {"01 01 00 A1 02 01 00 A2 11 01 00 B1 10 01 00 B0", HIX_IDL_NO_ERR,
       "A1 A2 00 00 01 B0 01 B1 00 00"},
      {"01 01 00 A1 20 00 00 02 01 00 A2", HIX_IDL_NO_ERR, "A1 A2 00 00 00 00 00 00 00 00"},
      {"10 01 00 B0 01 01 00 A1", HIX_IDL_ERR_MANDATORY_TLV_MISSING,
       "A1 00 00 00 01 B0 00 00 00 00"},
      {"02 01 00 A2", HIX_IDL_ERR_MANDATORY_TLV_MISSING, "00 A2 00 00 00 00 00 00 00 00"},
      {"02 01 00 A2 01 01 00 A1 02 01 00 A2", HIX_IDL_ERR_TLV_REPEATED,
       "A1 A2 00 00 00 00 00 00 00 00"},
      {"11 01 00 B1 11 01 00 B1", HIX_IDL_ERR_TLV_REPEATED, "00 00 00 00 00 00 01 B1 00 00"},
      {"01 01 00 A1 02 01 00 A2 03 00 00", HIX_IDL_ERR_UNEXPECTED_MANDATORY_TLV,
       "A1 A2 00 00 00 00 00 00 00 00"},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> record(16);
    EXPECT_EQ(s.decode(HIX_IDL_REQUEST, 1, c.wire, record), c.status) << c.wire;
    EXPECT_EQ(to_hex(record.data(), 10), c.record) << c.wire;
  }

  // A TLV's element whose first byte is 0x20 decodes as flags 0x20 (a
  // uint8 at 130), while walks of the list step over it as one byte, as
  // hix_idl_decode_find_tlv does, and read 82 00 04 next: 0x02 at 4.
  test_service quirk({{1, 256, "01 20 82 00 04"}});
  std::vector<uint8_t> record(256);
  EXPECT_EQ(quirk.decode(HIX_IDL_REQUEST, 1, "02 01 00 AA", record),
            HIX_IDL_ERR_MANDATORY_TLV_MISSING);
  EXPECT_EQ(quirk.decode(HIX_IDL_REQUEST, 1, "02 01 00 AA 01 01 00 BB", record), HIX_IDL_NO_ERR);
  EXPECT_EQ(record[4], 0xaa);
  EXPECT_EQ(record[130], 0xbb);
}

TEST(HixIdlDecodeTest, ArrayCounts) {
  struct Case {
    const char* tlvs;
    const char* wire;
    int32_t status;
    uint32_t count;
  };
  const Case kCases[] = {
      // A 32-bit count: only its low 16 bits count.
      {"81 58 40 08 08 00 00 00 04", "01 07 00 03 00 01 00 AA BB CC", HIX_IDL_NO_ERR, 3},
      {"81 58 40 08 08 00 00 00 04", "01 03 00 03 00 00", HIX_IDL_ERR_LENGTH_MISMATCH, 0},
      {"81 58 40 08 02 00 00 00 04", "01 07 00 03 00 00 00 AA BB CC", HIX_IDL_ERR_ARRAY_TOO_LONG,
       3},
      // Implicit count of uint16: an odd byte is left over.
      {"81 59 08 08 04 04", "01 05 00 01 00 02 00 03", HIX_IDL_ERR_LENGTH_MISMATCH, 2},
      {"81 59 08 08 02 04", "01 06 00 01 00 02 00 03 00", HIX_IDL_ERR_ARRAY_TOO_LONG, 3},
      // 1-byte count.
      {"81 50 08 04 04", "01 03 00 02 AA BB", HIX_IDL_NO_ERR, 2},
      {"81 50 08 04 04", "01 00 00", HIX_IDL_ERR_LENGTH_MISMATCH, 0},
  };
  for (const Case& c : kCases) {
    test_service s({{1, 16, c.tlvs}});
    std::vector<uint8_t> record(16);
    EXPECT_EQ(s.decode(HIX_IDL_REQUEST, 1, c.wire, record), c.status) << c.tlvs << " / " << c.wire;
    EXPECT_EQ(load32(record, 4), c.count) << c.wire;
  }
}

TEST(HixIdlDecodeTest, TypeIndexAbove255) {
  std::vector<codec_test::type_def> types(0x102, {1, "00 00 20"});
  types[0x101] = {4, "01 00 01 02 20"};
  test_service s({{1, 8, "81 07 00 01 10"}}, types);
  std::vector<uint8_t> record(8);
  ASSERT_EQ(s.decode(HIX_IDL_REQUEST, 1, "01 04 00 01 00 02 00", record), HIX_IDL_NO_ERR);
  EXPECT_EQ(to_hex(record.data(), 4), "01 00 02 00");
}

TEST(HixIdlDecodeTest, FailedResponseNeedsNoOtherMandatoryTlv) {
  // Mandatory 0x01 (uint8 at 12) and 0x02 (the standard response at 0).
  test_service s({{1, 16, "01 00 0C 82 07 00 00 01"}});
  struct Case {
    uint32_t kind;
    const char* wire;
    int32_t status;
  };
  const Case kCases[] = {
      {HIX_IDL_RESPONSE, "02 04 00 01 00 00 00", HIX_IDL_NO_ERR},
      {HIX_IDL_RESPONSE, "02 04 00 FF 00 05 00", HIX_IDL_NO_ERR},
      {HIX_IDL_RESPONSE, "02 04 00 00 01 00 00", HIX_IDL_ERR_MANDATORY_TLV_MISSING},
      {HIX_IDL_RESPONSE, "02 04 00 00 00 00 00", HIX_IDL_ERR_MANDATORY_TLV_MISSING},
      {HIX_IDL_RESPONSE, "02 04 00 00 00 00 00 01 01 00 09", HIX_IDL_NO_ERR},
      {HIX_IDL_REQUEST, "02 04 00 01 00 00 00", HIX_IDL_ERR_MANDATORY_TLV_MISSING},
      {HIX_IDL_INDICATION, "02 04 00 01 00 00 00", HIX_IDL_ERR_MANDATORY_TLV_MISSING},
      {HIX_IDL_RESPONSE, "02 00 00", HIX_IDL_ERR_LENGTH_MISMATCH},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> record(16);
    EXPECT_EQ(s.decode(c.kind, 1, c.wire, record), c.status) << c.kind << ": " << c.wire;
  }
}

int8_t check_uint16(void* scratch) {
  uint64_t* v = static_cast<uint64_t*>(scratch);
  switch (*v) {
    case 2:
      *v = 0x20;
      return -1;
    case 3:
      return -2;
    case 9:
      return 5;
    case 10:
      return -3;  // ignored
    default:
      return 0;
  }
}

const hix_idl_range_check_fn kChecks[] = {check_uint16};

TEST(HixIdlDecodeTest, RangeChecks) {
  // 0x01: uint16 at 0; 0x10: uint16 at 4, flag at 2; 0x11: a structure
  // {uint16 at 0} at 8, flag at 6. Both values are range-checked.
  test_service s(
      {{1, 16, "01 09 80 40 00 00 00 00 00 42 10 09 80 40 04 00 00 00 00 C2 11 07 08 00 00"}},
      {{4, "01 00 20"}}, kChecks);
  struct Case {
    const char* wire;
    int32_t status;
    const char* record;
  };
  const Case kCases[] = {
      {"01 02 00 01 00", HIX_IDL_NO_ERR, "01 00 00 00 00 00 00 00 00 00"},
      {"01 02 00 02 00", HIX_IDL_NO_ERR, "20 00 00 00 00 00 00 00 00 00"},  // replaced
      {"01 02 00 0A 00", HIX_IDL_NO_ERR, "0A 00 00 00 00 00 00 00 00 00"},  // ignored verdict
      {"01 02 00 01 00 10 02 00 03 00", HIX_IDL_NO_ERR, "01 00 00 00 03 00 00 00 00 00"},
      {"01 02 00 01 00 10 02 00 02 00", HIX_IDL_NO_ERR, "01 00 01 00 20 00 00 00 00 00"},
      {"01 02 00 01 00 11 02 00 07 00", HIX_IDL_NO_ERR, "01 00 00 00 00 00 01 00 07 00"},
      // An invalid mandatory value drops the optional TLV holding structures.
      {"01 02 00 03 00 11 02 00 07 00", HIX_IDL_NO_ERR, "03 00 00 00 00 00 00 00 07 00"},
      {"11 02 00 07 00 01 02 00 03 00", HIX_IDL_NO_ERR, "03 00 00 00 00 00 01 00 07 00"},
      {"01 02 00 09 00", 5, "09 00 00 00 00 00 00 00 00 00"},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> record(16);
    EXPECT_EQ(s.decode(HIX_IDL_REQUEST, 1, c.wire, record), c.status) << c.wire;
    EXPECT_EQ(to_hex(record.data(), 10), c.record) << c.wire;
  }
}

// Malformed tables: no write may leave the message's record.
TEST(HixIdlDecodeTest, BadOffsetsStayInsideTheRecord) {
  struct Case {
    const char* tlvs;
    const char* wire;
    int32_t status;
  };
  const Case kCases[] = {
      {"81 80 00 01", "01 01 00 AA", HIX_IDL_ERR_LENGTH_MISMATCH},        // offset 256
      {"81 08 02 00 00 01", "01 01 00 AA", HIX_IDL_ERR_LENGTH_MISMATCH},  // offset 65536
      {"81 08 02 FF FF FF", "01 01 00 AA", HIX_IDL_ERR_LENGTH_MISMATCH},  // 3-byte offset
      {"81 02 0E", "01 04 00 AA BB CC DD", HIX_IDL_ERR_LENGTH_MISMATCH},  // uint32 across the end
      {"C9 10 00 02", "10 01 00 AA", HIX_IDL_ERR_LENGTH_MISMATCH},        // flag before record
      {"C1 10 00 10", "10 01 00 AA", HIX_IDL_ERR_LENGTH_MISMATCH},        // field at the end
      {"81 50 00 04 08", "01 01 00 00", HIX_IDL_ERR_LENGTH_MISMATCH},     // count before record
      {"81 50 0E 04 01", "01 01 00 00", HIX_IDL_ERR_LENGTH_MISMATCH},     // count across the end
      {"81 56 0C 08", "01 04 00 61 62 63 64", HIX_IDL_ERR_LENGTH_MISMATCH},  // no room for the NUL
      {"81 47 0C 04 00 00", "01 08 00 01 00 02 00 03 00 04 00", HIX_IDL_ERR_LENGTH_MISMATCH},
      {"81 87 F0 00 00 00", "01 04 00 01 00 02 00", HIX_IDL_ERR_LENGTH_MISMATCH},  // point at 240
      {"81 04 0E", "01 01 00 FF", HIX_IDL_ERR_LENGTH_MISMATCH},                    // enum's int32
      {"81 07 00 02 00", "01 00 00", HIX_IDL_ERR_BAD_PARAMETER},  // type nests itself
  };
  for (const Case& c : kCases) {
    test_service s({{1, 16, c.tlvs}},
                   {{4, "01 00 01 02 20"}, {4, "01 00 01 02 20"}, {4, "07 00 02 00 20"}});
    std::vector<uint8_t> record(64, 0xee);
    EXPECT_EQ(s.decode(HIX_IDL_REQUEST, 1, c.wire, record), c.status) << c.tlvs;
    EXPECT_EQ(record.end() - std::find_if(record.begin() + 16, record.end(),
                                          [](uint8_t b) { return b != 0xee; }),
              0)
        << c.tlvs;

    std::string out;
    std::vector<uint8_t> filled(64, 0x01);
    int32_t encoded = s.encode(HIX_IDL_REQUEST, 1, filled, out);
    EXPECT_TRUE(encoded == HIX_IDL_ERR_LENGTH_MISMATCH || encoded == HIX_IDL_ERR_BAD_PARAMETER ||
                encoded == HIX_IDL_ERR_ARRAY_TOO_LONG)
        << c.tlvs << ": " << encoded;
  }
}

TEST(HixIdlDecodeTest, FindTlvAndMandatoryCheck) {
  const std::vector<uint8_t> list =
      codec_test::from_hex("01 00 00 02 58 40 00 08 00 00 00 04 48 11 00 08 C3 12 00 09");
  struct Case {
    uint8_t type;
    long element;  // offset in the list, -1 for none
    uint32_t distance;
  };
  const Case kCases[] = {{1, 1, 0},     {2, 4, 0},     {0x11, 14, 8},       {0x12, 18, 3},
                         {0x03, -1, 0}, {0x10, -1, 0}, {0x01 | 0x40, -1, 0}};
  for (const Case& c : kCases) {
    uint32_t distance = 77;
    const uint8_t* element = hix_idl_decode_find_tlv(list.data(), c.type, &distance);
    if (c.element < 0) {
      EXPECT_EQ(element, nullptr) << int(c.type);
    } else {
      EXPECT_EQ(element, list.data() + c.element) << int(c.type);
      EXPECT_EQ(distance, c.distance) << int(c.type);
    }
  }
  EXPECT_EQ(hix_idl_decode_find_tlv(nullptr, 1, nullptr), nullptr);

  uint8_t seen[256] = {0};
  seen[1] = 1;
  jmp_buf err;
  switch (setjmp(err)) {
    case 0:
      hix_idl_decode_verify_mandatory(list.data(), seen, &err);
      FAIL() << "0x02 is missing";
    case HIX_IDL_ERR_MANDATORY_TLV_MISSING:
      break;
    default:
      FAIL() << "left with another status";
  }
  seen[2] = 1;
  if (setjmp(err) != 0) FAIL() << "optional 0x11 and 0x12 are not needed";
  hix_idl_decode_verify_mandatory(list.data(), seen, &err);
}

}  // namespace
