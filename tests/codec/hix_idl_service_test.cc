// Service objects: accessors, message lookup and inheritance.
#include <gtest/gtest.h>

#include <vector>

#include "codec_test_util.h"

namespace {

using codec_test::message_def;
using codec_test::test_service;

using getter = int32_t (*)(const hix_idl_service_object*, uint32_t*);

TEST(HixIdlServiceTest, GettersCheckArgumentsAndVersion) {
  test_service s({{1, 4, nullptr}});
  struct Case {
    const char* name;
    getter get;
    uint32_t expected;
  };
  const Case kCases[] = {
      {"idl_version", hix_idl_get_idl_version, 1},
      {"service_id", hix_idl_get_service_id, 77},
      {"max_service_len", hix_idl_get_max_service_len, 1000},
      {"idl_minor_version", hix_idl_get_idl_minor_version, 3},
  };
  for (const Case& c : kCases) {
    hix_idl_service_object* svc = s.svc();
    uint32_t out = 0xdead;
    EXPECT_EQ(c.get(nullptr, &out), HIX_IDL_ERR_BAD_PARAMETER) << c.name;
    EXPECT_EQ(c.get(svc, nullptr), HIX_IDL_ERR_BAD_PARAMETER) << c.name;
    const bool minor = c.get == hix_idl_get_idl_minor_version;
    for (uint32_t version : {0u, 1u, 4u, 7u}) {
      svc->codec_version = version;
      const bool too_old = minor && version >= 1 && version <= 4;
      const int32_t expected = version >= 1 && version <= 6 && !too_old ? HIX_IDL_NO_ERR
                               : too_old ? HIX_IDL_ERR_VERSION_TOO_OLD
                                         : HIX_IDL_ERR_VERSION_UNSUPPORTED;
      if (expected == HIX_IDL_NO_ERR) continue;
      EXPECT_EQ(c.get(svc, &out), expected) << c.name << " version " << version;
      EXPECT_EQ(out, 0xdeadu) << c.name;
    }
    for (uint32_t version : {5u, 6u}) {
      svc->codec_version = version;
      EXPECT_EQ(c.get(svc, &out), HIX_IDL_NO_ERR) << c.name;
      EXPECT_EQ(out, c.expected) << c.name;
    }
    svc->codec_version = 1;
    EXPECT_EQ(hix_idl_get_idl_version(svc, &out), HIX_IDL_NO_ERR);
    svc->codec_version = 6;
  }
}

TEST(HixIdlServiceTest, LookupErrors) {
  test_service s({{1, 4, nullptr}});
  uint32_t out = 7;
  EXPECT_EQ(hix_idl_get_message_c_struct_len(s.svc(), 3, 1, &out), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_get_max_message_len(s.svc(), 3, 1, &out), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_get_message_c_struct_len(s.svc(), 0, 1, nullptr), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_get_max_message_len(nullptr, 0, 1, &out), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_get_max_c_struct_len(s.svc(), nullptr), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_get_message_c_struct_len(s.svc(), 0, 2, &out), HIX_IDL_ERR_MSG_ID_NOT_FOUND);
  EXPECT_EQ(out, 7u);
  s.svc()->codec_version = 7;
  EXPECT_EQ(hix_idl_get_message_c_struct_len(s.svc(), 0, 1, &out), HIX_IDL_ERR_VERSION_UNSUPPORTED);
  EXPECT_EQ(hix_idl_get_max_message_len(s.svc(), 0, 1, &out), HIX_IDL_ERR_VERSION_UNSUPPORTED);
  EXPECT_EQ(hix_idl_get_max_c_struct_len(s.svc(), &out), HIX_IDL_ERR_VERSION_UNSUPPORTED);
  EXPECT_EQ(out, 0u);  // set to 0 before the version check

  uint8_t byte = 0;
  uint32_t written = 0;
  EXPECT_EQ(hix_idl_message_decode(s.svc(), 0, 1, &byte, 1, &byte, 1),
            HIX_IDL_ERR_VERSION_UNSUPPORTED);
  s.svc()->codec_version = 6;
  EXPECT_EQ(hix_idl_message_decode(s.svc(), 3, 1, &byte, 1, &byte, 1), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_message_decode(s.svc(), 0, 1, nullptr, 1, &byte, 1), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_message_decode(s.svc(), 0, 1, &byte, 1, nullptr, 1), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_message_encode(s.svc(), 3, 1, &byte, 1, &byte, 1, &written),
            HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_message_encode(s.svc(), 0, 1, nullptr, 1, &byte, 1, &written),
            HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_message_encode(s.svc(), 0, 1, &byte, 1, nullptr, 1, &written),
            HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_message_encode(nullptr, 0, 1, &byte, 1, &byte, 1, &written),
            HIX_IDL_ERR_BAD_PARAMETER);
}

TEST(HixIdlServiceTest, BinarySearchFindsEveryEntry) {
  const std::vector<std::vector<uint16_t>> kTables = {
      {5}, {5, 9}, {1, 3, 5, 7, 9, 11, 13}, {2, 4, 6, 8, 10, 12, 14, 16}};
  for (const std::vector<uint16_t>& ids : kTables) {
    std::vector<message_def> messages;
    for (uint16_t id : ids) messages.push_back({id, 1000u + id, nullptr});
    test_service s(messages);
    for (uint16_t id = 0; id <= 17; id++) {
      const bool present = std::find(ids.begin(), ids.end(), id) != ids.end();
      uint32_t c_size = 0;
      EXPECT_EQ(hix_idl_get_message_c_struct_len(s.svc(), HIX_IDL_INDICATION, id, &c_size),
                present ? HIX_IDL_NO_ERR : HIX_IDL_ERR_MSG_ID_NOT_FOUND)
          << ids.size() << " entries, id " << id;
      if (present) {
        EXPECT_EQ(c_size, 1000u + id);
      }
    }
  }
}

TEST(HixIdlServiceTest, EmptyIdTableIsSkipped) {
  test_service child({{1, 4, nullptr}});
  test_service parent({{2, 8, nullptr}});
  child.svc()->message_counts[HIX_IDL_REQUEST] = 0;
  child.svc()->inherited_object = parent.svc();
  uint32_t c_size = 0;
  EXPECT_EQ(hix_idl_get_message_c_struct_len(child.svc(), HIX_IDL_REQUEST, 1, &c_size),
            HIX_IDL_ERR_MSG_ID_NOT_FOUND);
  EXPECT_EQ(hix_idl_get_message_c_struct_len(child.svc(), HIX_IDL_REQUEST, 2, &c_size),
            HIX_IDL_NO_ERR);
  EXPECT_EQ(c_size, 8u);
}

TEST(HixIdlServiceTest, ChildIsSearchedBeforeParent) {
  test_service child({{1, 10, nullptr}, {3, 30, nullptr}});
  test_service parent({{1, 11, nullptr}, {2, 22, nullptr}, {4, 44000, nullptr}});
  ASSERT_EQ(hix_idl_inherit_service_object(child.svc(), parent.svc()), HIX_IDL_NO_ERR);
  EXPECT_EQ(hix_idl_get_inherited_service_object(child.svc()), parent.svc());

  struct Case {
    uint16_t id;
    int32_t status;
    uint32_t c_size, max_len;
  };
  const Case kCases[] = {
      {1, HIX_IDL_NO_ERR, 10, 100},
      {2, HIX_IDL_NO_ERR, 22, 101},
      {3, HIX_IDL_NO_ERR, 30, 101},
      {4, HIX_IDL_NO_ERR, 44000, 102},
      {5, HIX_IDL_ERR_MSG_ID_NOT_FOUND, 0, 0},
  };
  for (const Case& c : kCases) {
    uint32_t c_size = 0, max_len = 0;
    EXPECT_EQ(hix_idl_get_message_c_struct_len(child.svc(), HIX_IDL_RESPONSE, c.id, &c_size),
              c.status);
    EXPECT_EQ(hix_idl_get_max_message_len(child.svc(), HIX_IDL_RESPONSE, c.id, &max_len), c.status);
    EXPECT_EQ(c_size, c.c_size) << c.id;
    EXPECT_EQ(max_len, c.max_len) << c.id;
  }
  uint32_t largest = 0;
  EXPECT_EQ(hix_idl_get_max_c_struct_len(child.svc(), &largest), HIX_IDL_NO_ERR);
  EXPECT_EQ(largest, 44000u);

  // Objects of versions 1 to 4 never inherit.
  child.svc()->codec_version = 4;
  EXPECT_EQ(hix_idl_get_inherited_service_object(child.svc()), nullptr);
  uint32_t c_size = 0;
  EXPECT_EQ(hix_idl_get_message_c_struct_len(child.svc(), HIX_IDL_RESPONSE, 2, &c_size),
            HIX_IDL_ERR_MSG_ID_NOT_FOUND);
  EXPECT_EQ(hix_idl_get_max_message_len(child.svc(), HIX_IDL_RESPONSE, 2, &c_size),
            HIX_IDL_ERR_MSG_ID_NOT_FOUND);
  EXPECT_EQ(hix_idl_get_max_c_struct_len(child.svc(), &largest), HIX_IDL_NO_ERR);
  EXPECT_EQ(largest, 30u);
  EXPECT_EQ(hix_idl_get_inherited_service_object(nullptr), nullptr);
}

TEST(HixIdlServiceTest, InheritChecks) {
  test_service a({{1, 4, nullptr}});
  test_service b({{1, 4, nullptr}});
  test_service c({{1, 4, nullptr}});
  hix_idl_service_object* const A = a.svc();
  hix_idl_service_object* const B = b.svc();
  hix_idl_service_object* const C = c.svc();

  EXPECT_EQ(hix_idl_inherit_service_object(nullptr, B), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_inherit_service_object(A, nullptr), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_inherit_service_object(A, A), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(A->inherited_object, nullptr);

  struct Case {
    uint32_t child_version, parent_version;
    int32_t status;
  };
  const Case kCases[] = {
      {4, 6, HIX_IDL_ERR_VERSION_TOO_OLD},
      {6, 4, HIX_IDL_ERR_VERSION_TOO_OLD},
      {7, 6, HIX_IDL_ERR_VERSION_UNSUPPORTED},
      {6, 7, HIX_IDL_ERR_VERSION_UNSUPPORTED},
      {5, 5, HIX_IDL_NO_ERR},
      {6, 6, HIX_IDL_NO_ERR},
  };
  for (const Case& k : kCases) {
    A->codec_version = k.child_version;
    B->codec_version = k.parent_version;
    A->inherited_object = nullptr;
    EXPECT_EQ(hix_idl_inherit_service_object(A, B), k.status)
        << k.child_version << " " << k.parent_version;
    EXPECT_EQ(A->inherited_object, k.status == HIX_IDL_NO_ERR ? B : nullptr);
  }
  A->codec_version = B->codec_version = 6;

  // A parent that inherits is refused (the version check comes later);
  // a child that inherits is re-pointed.
  ASSERT_EQ(hix_idl_inherit_service_object(A, B), HIX_IDL_NO_ERR);
  A->codec_version = 7;
  EXPECT_EQ(hix_idl_inherit_service_object(C, A), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(C->inherited_object, nullptr);
  A->codec_version = 6;
  EXPECT_EQ(hix_idl_inherit_service_object(A, C), HIX_IDL_NO_ERR);
  EXPECT_EQ(A->inherited_object, C);
}

TEST(HixIdlServiceTest, HandBuiltCycleIsBounded) {
  test_service a({{1, 4, nullptr}});
  test_service b({{2, 8, nullptr}});
  a.svc()->inherited_object = b.svc();
  b.svc()->inherited_object = a.svc();
  test_service self({{3, 12, nullptr}});
  self.svc()->inherited_object = self.svc();

  for (hix_idl_service_object* svc : {a.svc(), b.svc(), self.svc()}) {
    uint32_t out = 0;
    EXPECT_EQ(hix_idl_get_message_c_struct_len(svc, 0, 9, &out), HIX_IDL_ERR_MSG_ID_NOT_FOUND);
    EXPECT_EQ(hix_idl_get_max_message_len(svc, 0, 9, &out), HIX_IDL_ERR_MSG_ID_NOT_FOUND);
    EXPECT_EQ(hix_idl_get_max_c_struct_len(svc, &out), HIX_IDL_NO_ERR);
    uint8_t record[16];
    EXPECT_EQ(hix_idl_message_decode(svc, 0, 9, nullptr, 0, record, sizeof record),
              HIX_IDL_ERR_MSG_ID_NOT_FOUND);
  }
  uint32_t out = 0;
  EXPECT_EQ(hix_idl_get_message_c_struct_len(a.svc(), 0, 2, &out), HIX_IDL_NO_ERR);
  EXPECT_EQ(out, 8u);
}

TEST(HixIdlServiceTest, ResponseTlv) {
  uint8_t buf[8];
  std::fill(std::begin(buf), std::end(buf), 0xee);
  EXPECT_EQ(hix_idl_encode_resp_tlv(0, 0, buf, 6), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(hix_idl_encode_resp_tlv(0, 0, nullptr, 7), HIX_IDL_ERR_BAD_PARAMETER);
  EXPECT_EQ(codec_test::to_hex(buf, 8), "EE EE EE EE EE EE EE EE");
  EXPECT_EQ(hix_idl_encode_resp_tlv(1, 0x0102, buf, 7), HIX_IDL_NO_ERR);
  EXPECT_EQ(codec_test::to_hex(buf, 8), "02 04 00 01 00 02 01 EE");
  EXPECT_EQ(hix_idl_get_std_resp_tlv_len(), 7u);
}

TEST(HixIdlServiceTest, FindMsgLeavesThroughTheErrorExit) {
  test_service s({{1, 4, "81 00 00"}});
  jmp_buf err;
  const hix_idl_type_table_object* table = nullptr;
  const hix_idl_message_table_entry* msg = hix_idl_find_msg(s.svc(), 0, 1, &err, &table);
  EXPECT_EQ(msg->c_size, 4u);
  EXPECT_EQ(table, s.svc()->type_table);
  // Message 0x001E of the sensor client service lives in the common table.
  EXPECT_EQ(
      hix_idl_find_msg(&SNS_CLIENT_SVC_hix_idl_service_object_v01, 1, 0x1e, &err, &table)->c_size,
      8208u);
  EXPECT_EQ(table, &common_hix_idl_type_table_object_v01);

  // The status arrives as the value of the caller's setjmp.
  switch (setjmp(err)) {
    case 0:
      hix_idl_find_msg(s.svc(), 0, 2, &err, &table);
      FAIL() << "returned for a missing id";
    case HIX_IDL_ERR_MSG_ID_NOT_FOUND:
      break;
    default:
      FAIL() << "left with another status";
  }
}

}  // namespace
