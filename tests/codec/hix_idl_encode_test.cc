// Encoding: presence flags, counts, output room and range checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec_test_util.h"

namespace {

using codec_test::test_service;

void put16(std::vector<uint8_t>& record, size_t offset, uint16_t v) {
  std::memcpy(record.data() + offset, &v, 2);
}

void put32(std::vector<uint8_t>& record, size_t offset, uint32_t v) {
  std::memcpy(record.data() + offset, &v, 4);
}

TEST(HixIdlEncodeTest, AbsentOptionalTlvSkipsItsWholeDescriptor) {
  // 0x10: optional array of up to 8 bytes with a 32-bit count at 4, data
  // at 8, flag at 0; 0x11: optional uint8 at 17, flag at 16.
  test_service s({{1, 20, "48 10 58 40 08 08 00 00 00 04 C1 11 00 11"}});
  std::vector<uint8_t> record(20);
  put32(record, 4, 2);
  record[8] = 0xaa;
  record[9] = 0xbb;
  record[16] = 1;
  record[17] = 0x5a;
  std::string wire;
  ASSERT_EQ(s.encode(HIX_IDL_REQUEST, 1, record, wire), HIX_IDL_NO_ERR);
  EXPECT_EQ(wire, "11 01 00 5A");
  record[0] = 1;
  ASSERT_EQ(s.encode(HIX_IDL_REQUEST, 1, record, wire), HIX_IDL_NO_ERR);
  EXPECT_EQ(wire, "10 06 00 02 00 00 00 AA BB 11 01 00 5A");
  record[0] = record[16] = 0;
  ASSERT_EQ(s.encode(HIX_IDL_REQUEST, 1, record, wire), HIX_IDL_NO_ERR);
  EXPECT_EQ(wire, "");

  // An absent TLV whose element is a 0x20 byte is passed over as one byte,
  // as hix_idl_next_element and the decoder's walk pass over it: the next
  // entry is 02 00 03 (a uint8 at 3), then 81 00 04 (a uint8 at 4).
  test_service quirk({{1, 8, "41 10 20 02 00 03 81 00 04"}});
  std::vector<uint8_t> small(8);
  small[3] = 0xa3;
  small[4] = 0xa4;
  ASSERT_EQ(quirk.encode(HIX_IDL_REQUEST, 1, small, wire), HIX_IDL_NO_ERR);
  EXPECT_EQ(wire, "02 01 00 A3 01 01 00 A4");
  std::vector<uint8_t> back(8, 0xee);
  ASSERT_EQ(quirk.decode(HIX_IDL_REQUEST, 1, wire, back), HIX_IDL_NO_ERR);
  EXPECT_EQ(back, small);

  // Present, the same element is a uint8 at 130 and still one byte long:
  // the list the decode tests decode, 01 20 82 then 82 00 04.
  test_service present({{1, 256, "01 20 82 00 04"}});
  std::vector<uint8_t> full(256);
  full[4] = 0xaa;
  full[130] = 0xbb;
  ASSERT_EQ(present.encode(HIX_IDL_REQUEST, 1, full, wire), HIX_IDL_NO_ERR);
  EXPECT_EQ(wire, "01 01 00 BB 02 01 00 AA");
  std::vector<uint8_t> again(256, 0xee);
  ASSERT_EQ(present.decode(HIX_IDL_REQUEST, 1, wire, again), HIX_IDL_NO_ERR);
  EXPECT_EQ(again, full);
}

TEST(HixIdlEncodeTest, ValueBeyondTheTlvLengthFails) {
  // 0x01: fixed array (flags 0x61: array, 2-byte maximum, uint16) of 40000
  // values at 0, 80000 bytes; the largest fixed byte array, 65535 bytes, fits.
  test_service wide({{1, 80000, "81 61 00 40 9C"}});
  std::vector<uint8_t> record(80000, 0x5a);
  std::string wire;
  EXPECT_EQ(wide.encode(HIX_IDL_REQUEST, 1, record, wire, 80003), HIX_IDL_ERR_LENGTH_MISMATCH);

  test_service widest({{1, 65535, "81 60 00 FF FF"}});
  record.resize(65535);
  ASSERT_EQ(widest.encode(HIX_IDL_REQUEST, 1, record, wire, 65538), HIX_IDL_NO_ERR);
  EXPECT_EQ(wire.substr(0, 14), "01 FF FF 5A 5A");
  EXPECT_EQ(wire.size(), 65538u * 3 - 1);
}

TEST(HixIdlEncodeTest, OutputRoom) {
  // 0x01: byte array of up to 4 with a 2-byte count (count at 4, data at
  // 8); 0x02: uint32 at 12.
  test_service s({{1, 16, "01 70 08 04 00 04 82 02 0C"}});
  std::vector<uint8_t> record(16);
  put32(record, 4, 2);
  record[8] = 0xaa;
  record[9] = 0xbb;
  put32(record, 12, 0x01020304);
  struct Case {
    uint32_t out_len;
    int32_t status;
  };
  const Case kCases[] = {
      {14, HIX_IDL_NO_ERR},
      {13, HIX_IDL_ERR_LENGTH_MISMATCH},  // value of 0x02
      {10, HIX_IDL_ERR_LENGTH_MISMATCH},  // 3 bytes for 0x02's header, none for its value
      {9, HIX_IDL_ERR_BUFFER_TOO_SMALL},  // 2 bytes for 0x02's header
      {8, HIX_IDL_ERR_BUFFER_TOO_SMALL},
      {6, HIX_IDL_ERR_LENGTH_MISMATCH},   // data of 0x01
      {4, HIX_IDL_ERR_LENGTH_MISMATCH},   // count of 0x01
      {2, HIX_IDL_ERR_BUFFER_TOO_SMALL},  // header of 0x01
  };
  for (const Case& c : kCases) {
    std::string wire;
    EXPECT_EQ(s.encode(HIX_IDL_REQUEST, 1, record, wire, c.out_len), c.status) << c.out_len;
    if (c.status == HIX_IDL_NO_ERR) {
      EXPECT_EQ(wire, "01 04 00 02 00 AA BB 02 04 00 04 03 02 01");
    }
  }
  // Nothing to write at all: success with 0 bytes, mandatory TLVs or not.
  uint32_t written = 5;
  EXPECT_EQ(
      hix_idl_message_encode(s.svc(), HIX_IDL_REQUEST, 1, record.data(), 16, nullptr, 0, &written),
      HIX_IDL_NO_ERR);
  EXPECT_EQ(written, 0u);
  test_service empty({{1, 0, "81 00 00"}});
  uint8_t out[8];
  written = 5;
  EXPECT_EQ(hix_idl_message_encode(empty.svc(), HIX_IDL_REQUEST, 1, nullptr, 0, out, sizeof out,
                                   &written),
            HIX_IDL_NO_ERR);
  EXPECT_EQ(written, 0u);
}

TEST(HixIdlEncodeTest, CountsAboveTheMaximum) {
  struct Case {
    const char* tlvs;
    uint32_t count;
    int32_t status;
  };
  const Case kCases[] = {
      {"81 70 08 04 00 04", 4, HIX_IDL_NO_ERR},
      {"81 70 08 04 00 04", 5, HIX_IDL_ERR_ARRAY_TOO_LONG},
      {"81 58 40 08 04 00 00 00 04", 0x10004, HIX_IDL_ERR_ARRAY_TOO_LONG},
      {"81 59 08 08 02 04", 3, HIX_IDL_ERR_ARRAY_TOO_LONG},
  };
  for (const Case& c : kCases) {
    test_service s({{1, 16, c.tlvs}});
    std::vector<uint8_t> record(16);
    put32(record, 4, c.count);
    std::string wire;
    EXPECT_EQ(s.encode(HIX_IDL_REQUEST, 1, record, wire), c.status) << c.tlvs;
  }
  // Strings: no NUL within the maximum.
  test_service str({{1, 8, "81 56 00 04"}}, {});
  std::vector<uint8_t> record = {'a', 'b', 'c', 'd', 'e', 0, 0, 0};
  std::string wire;
  EXPECT_EQ(str.encode(HIX_IDL_REQUEST, 1, record, wire), HIX_IDL_ERR_ARRAY_TOO_LONG);
  record[4] = 0;
  EXPECT_EQ(str.encode(HIX_IDL_REQUEST, 1, record, wire), HIX_IDL_NO_ERR);
  EXPECT_EQ(wire, "01 04 00 61 62 63 64");
  test_service str16({{1, 12, "81 59 01 00 03"}});
  std::vector<uint8_t> units = {1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0};
  EXPECT_EQ(str16.encode(HIX_IDL_REQUEST, 1, units, wire), HIX_IDL_ERR_ARRAY_TOO_LONG);
  units[6] = 0;
  EXPECT_EQ(str16.encode(HIX_IDL_REQUEST, 1, units, wire), HIX_IDL_NO_ERR);
  EXPECT_EQ(wire, "01 07 00 03 01 00 02 00 03 00");
}

struct range_log {
  int calls = 0;
  uint64_t reject = ~0ull;
};
range_log g_log;

int8_t reject_one(void* scratch) {
  g_log.calls++;
  return *static_cast<uint64_t*>(scratch) == g_log.reject ? -2 : 0;
}

const hix_idl_range_check_fn kChecks[] = {reject_one};

TEST(HixIdlEncodeTest, RangeChecksEveryElement) {
  // A fixed array of 4 uint16 and a one-byte enum, both range-checked.
  test_service s({{1, 12, "01 49 80 40 00 04 00 00 00 00 82 0C 80 40 08 00 00 00 00"}}, {},
                 kChecks);
  std::vector<uint8_t> record(12);
  for (int i = 0; i < 4; i++) put16(record, 2 * i, static_cast<uint16_t>(i + 1));
  put32(record, 8, 0xfffffff0u);  // -16 as an int32
  struct Case {
    uint64_t reject;
    int32_t status;
    int calls;
  };
  const Case kCases[] = {
      {~0ull, HIX_IDL_NO_ERR, 5},
      {3, HIX_IDL_ERR_RANGE_CHECK, 3},
      {1, HIX_IDL_ERR_RANGE_CHECK, 1},
      {0xfffffff0u, HIX_IDL_ERR_RANGE_CHECK, 5},  // the enum's int32
  };
  for (const Case& c : kCases) {
    g_log = range_log{};
    g_log.reject = c.reject;
    std::string wire;
    EXPECT_EQ(s.encode(HIX_IDL_REQUEST, 1, record, wire), c.status) << c.reject;
    EXPECT_EQ(g_log.calls, c.calls) << c.reject;
    if (c.status == HIX_IDL_NO_ERR) {
      EXPECT_EQ(wire, "01 08 00 01 00 02 00 03 00 04 00 02 01 00 F0");
    }
  }
}

}  // namespace
