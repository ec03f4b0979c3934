// The sensor client service: its tables, its records and their wire forms.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "codec_test_util.h"
#include "sns_client_api_v01.h"

namespace {

using codec_test::from_hex;
using codec_test::to_hex;

// The tests share this one object and only read it. The pointer is const but the object is not, so
// a write through it would carry over into later tests in the same process.
hix_idl_service_object* const kSvc = &SNS_CLIENT_SVC_hix_idl_service_object_v01;

TEST(SnsClientApiTest, ServiceObjectOnlyForItsExactVersions) {
  struct Case {
    uint32_t major, minor, codec;
    bool found;
  };
  const Case kCases[] = {
      {1, 2, 6, true},  {1, 1, 6, false}, {1, 2, 5, false}, {1, 3, 6, false},
      {2, 2, 6, false}, {1, 2, 7, false}, {0, 0, 0, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SNS_CLIENT_SVC_get_service_object_internal_v01(c.major, c.minor, c.codec),
              c.found ? kSvc : nullptr)
        << c.major << "." << c.minor << " codec " << c.codec;
  }
}

// The HIX client library reads these tables directly: they must be these bytes.
TEST(SnsClientApiTest, TablesHoldTheServiceDefinition) {
  EXPECT_EQ(kSvc->codec_version, 6u);
  EXPECT_EQ(kSvc->idl_version, 1u);
  EXPECT_EQ(kSvc->service_id, 400u);
  EXPECT_EQ(kSvc->max_service_len, 62016u);
  EXPECT_EQ(kSvc->idl_minor_version, 2u);
  EXPECT_EQ(kSvc->inherited_object, nullptr);
  const char* const kIdTables[3] = {
      "1E 00 00 10 00 00 20 00 00 00 F1 03",
      "1E 00 01 10 0C 20 20 00 01 00 19 00",
      "21 00 02 00 F8 03 22 00 03 00 40 F2",
  };
  for (int kind = 0; kind < 3; kind++) {
    ASSERT_EQ(kSvc->message_counts[kind], 2u);
    EXPECT_EQ(to_hex(kSvc->message_id_tables[kind], 12), kIdTables[kind]) << "kind " << kind;
  }

  struct Message {
    const hix_idl_type_table_object* table;
    int index;
    uint32_t c_size;
    const char* tlvs;
  };
  const hix_idl_type_table_object* service = kSvc->type_table;
  const hix_idl_type_table_object* common = &common_hix_idl_type_table_object_v01;
  const Message kMessages[] = {
      {service, 0, 1008, "01 70 04 E8 03 04 C1 10 80 ED 03"},
      {service, 1, 32, "02 07 00 00 01 48 10 03 10 C4 11 02 1C"},
      {service, 2, 1016, "01 03 00 82 70 0C E8 03 04"},
      {service, 3, 62016, "01 03 00 82 70 0C 30 F2 04"},
      {common, 0, 1, nullptr},
      {common, 1, 8208, "02 07 00 00 00 C8 10 70 10 00 20 04"},
      {common, 2, 2, "81 01 00"},
      {common, 3, 128, "02 07 00 00 00 48 10 50 10 20 04 48 11 50 38 20 04 C8 12 50 60 20 04"},
  };
  for (const Message& m : kMessages) {
    const hix_idl_message_table_entry& entry = m.table->messages[m.index];
    EXPECT_EQ(entry.c_size, m.c_size) << m.index;
    if (m.tlvs == nullptr) {
      EXPECT_EQ(entry.tlvs, nullptr);
    } else {
      std::vector<uint8_t> bytes = from_hex(m.tlvs);
      EXPECT_EQ(to_hex(entry.tlvs, bytes.size()), m.tlvs);
    }
  }
  ASSERT_EQ(service->tables[0], service);
  EXPECT_EQ(service->tables[1], common);
  EXPECT_EQ(service->range_checks, nullptr);
  EXPECT_EQ(common->tables[0], common);
  EXPECT_EQ(common->types[0].c_size, 8u);
  EXPECT_EQ(to_hex(common->types[0].elements, 5), "05 00 05 04 20");
}

TEST(SnsClientApiTest, Lengths) {
  uint32_t v = 1;
  EXPECT_EQ(hix_idl_get_max_c_struct_len(kSvc, &v), HIX_IDL_NO_ERR);
  EXPECT_EQ(v, 62016u);
  EXPECT_EQ(hix_idl_get_max_service_len(kSvc, &v), HIX_IDL_NO_ERR);
  EXPECT_EQ(v, 62016u);

  struct Case {
    uint32_t kind;
    uint16_t id;
    uint32_t max_len, c_size;
  };
  const Case kCases[] = {
      {HIX_IDL_REQUEST, 0x20, 1009, 1008},    {HIX_IDL_REQUEST, 0x1e, 0, 1},
      {HIX_IDL_RESPONSE, 0x20, 25, 32},       {HIX_IDL_RESPONSE, 0x1e, 8204, 8208},
      {HIX_IDL_INDICATION, 0x21, 1016, 1016}, {HIX_IDL_INDICATION, 0x22, 62016, 62016},
  };
  for (const Case& c : kCases) {
    uint32_t max_len = 1, c_size = 1;
    EXPECT_EQ(hix_idl_get_max_message_len(kSvc, c.kind, c.id, &max_len), HIX_IDL_NO_ERR);
    EXPECT_EQ(hix_idl_get_message_c_struct_len(kSvc, c.kind, c.id, &c_size), HIX_IDL_NO_ERR);
    EXPECT_EQ(max_len, c.max_len) << c.kind << "/" << c.id;
    EXPECT_EQ(c_size, c.c_size) << c.kind << "/" << c.id;
  }
  EXPECT_EQ(hix_idl_get_max_message_len(kSvc, HIX_IDL_INDICATION, 0x20, &v),
            HIX_IDL_ERR_MSG_ID_NOT_FOUND);
}

// Builds a request whose flag value is set to 1 in any case, so jumbo_valid alone decides whether
// that field is encoded. The payload must fit the struct's array, as the copy has no check.
SNS_CLIENT_REQ_V01 request_with(std::initializer_list<uint8_t> payload, uint8_t jumbo_valid) {
  SNS_CLIENT_REQ_V01 req;
  // Clears the padding and the unused payload too, which the byte comparison in RequestRoundTrip
  // depends on.
  std::memset(&req, 0, sizeof req);
  req.payload_len = static_cast<uint32_t>(payload.size());
  std::copy(payload.begin(), payload.end(), req.payload);
  req.use_jumbo_report_valid = jumbo_valid;
  req.use_jumbo_report = 1;
  return req;
}

// The bytes of a record, for a table of records of several types.
template <typename Record>
std::vector<uint8_t> bytes_of(const Record& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return std::vector<uint8_t>(p, p + sizeof r);
}

// Records of each kind, encoded into buffers of several sizes.
TEST(SnsClientApiTest, EncodeRecords) {
  const SNS_CLIENT_REQ_V01 req = request_with({0xaa, 0xbb, 0xcc}, 1);
  SNS_CLIENT_REQ_V01 too_long = req;
  too_long.payload_len = 1001;
  SNS_CLIENT_REPORT_IND_V01 report;
  std::memset(&report, 0, sizeof report);
  report.client_id = 0x0102030405060708u;
  report.payload_len = 2;
  report.payload[0] = 0xde;
  report.payload[1] = 0xad;
  SNS_CLIENT_RESP_V01 resp;
  std::memset(&resp, 0, sizeof resp);
  resp.resp.result = 0x12345;
  resp.result_valid = 1;
  resp.result = 7;

  struct Case {
    const char* what;
    uint32_t kind;
    uint16_t id;
    std::vector<uint8_t> record;
    uint32_t out_len;
    int32_t status;
    const char* wire;  // nullptr: nothing written
  };
  const Case kCases[] = {
      {"request", HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01, bytes_of(req), 12, HIX_IDL_NO_ERR,
       "01 05 00 03 00 AA BB CC 10 01 00 01"},
      {"request, room to spare", HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01, bytes_of(req), 64,
       HIX_IDL_NO_ERR, "01 05 00 03 00 AA BB CC 10 01 00 01"},
      {"request, no room for the last value byte", HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01,
       bytes_of(req), 11, HIX_IDL_ERR_LENGTH_MISMATCH, nullptr},
      {"request, 2 bytes for the second header", HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01,
       bytes_of(req), 10, HIX_IDL_ERR_BUFFER_TOO_SMALL, nullptr},
      {"request without use_jumbo_report", HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01,
       bytes_of(request_with({0xaa, 0xbb, 0xcc}, 0)), 12, HIX_IDL_NO_ERR,
       "01 05 00 03 00 AA BB CC"},
      {"request, payload over 1000 bytes", HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01,
       bytes_of(too_long), 2000, HIX_IDL_ERR_ARRAY_TOO_LONG, nullptr},
      {"report", HIX_IDL_INDICATION, SNS_CLIENT_MSG_ID_REPORT_IND_V01, bytes_of(report), 64,
       HIX_IDL_NO_ERR, "01 08 00 08 07 06 05 04 03 02 01 02 04 00 02 00 DE AD"},
      {"response, the low 16 bits of its result", HIX_IDL_RESPONSE, SNS_CLIENT_MSG_ID_RESP_V01,
       bytes_of(resp), 25, HIX_IDL_NO_ERR, "02 04 00 45 23 00 00 11 04 00 07 00 00 00"},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> out(c.out_len);
    uint32_t written = 12345;
    EXPECT_EQ(hix_idl_message_encode(kSvc, c.kind, c.id, c.record.data(),
                                     static_cast<uint32_t>(c.record.size()), out.data(), c.out_len,
                                     &written),
              c.status)
        << c.what;
    if (c.wire != nullptr) {
      EXPECT_EQ(to_hex(out.data(), written), c.wire) << c.what;
    } else {
      EXPECT_EQ(written, 12345u) << c.what;
    }
  }
}

TEST(SnsClientApiTest, EncodeRequestEdges) {
  SNS_CLIENT_REQ_V01 req = request_with({0xaa}, 1);
  uint32_t written = 99;
  EXPECT_EQ(hix_idl_message_encode(kSvc, HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01, &req,
                                   sizeof req, nullptr, 0, &written),
            HIX_IDL_NO_ERR);
  EXPECT_EQ(written, 0u);

  // The full payload is the largest wire form.
  req.payload_len = 1000;
  std::vector<uint8_t> out(1009);
  EXPECT_EQ(hix_idl_message_encode(kSvc, HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01, &req,
                                   sizeof req, out.data(), 1009, &written),
            HIX_IDL_NO_ERR);
  EXPECT_EQ(written, 1009u);

  uint8_t buf[16];
  EXPECT_EQ(hix_idl_message_encode(kSvc, HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01, &req,
                                   sizeof req - 1, buf, sizeof buf, &written),
            HIX_IDL_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(hix_idl_message_encode(kSvc, HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01, &req,
                                   sizeof req, buf, sizeof buf, nullptr),
            HIX_IDL_ERR_BAD_PARAMETER);
  // COMMON_QUERY_REQ_V01 has no TLVs.
  COMMON_QUERY_REQ_V01 query = {0};
  EXPECT_EQ(hix_idl_message_encode(kSvc, HIX_IDL_REQUEST, COMMON_QUERY_MSG_ID_V01, &query,
                                   sizeof query, buf, sizeof buf, &written),
            HIX_IDL_NO_ERR);
  EXPECT_EQ(written, 0u);
}

TEST(SnsClientApiTest, RequestRoundTrip) {
  SNS_CLIENT_REQ_V01 req = request_with({1, 2, 3, 4, 5}, 1);
  uint8_t wire[1009];
  uint32_t written = 0;
  ASSERT_EQ(hix_idl_message_encode(kSvc, HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01, &req,
                                   sizeof req, wire, sizeof wire, &written),
            HIX_IDL_NO_ERR);
  SNS_CLIENT_REQ_V01 back;
  std::memset(&back, 0xee, sizeof back);
  ASSERT_EQ(hix_idl_message_decode(kSvc, HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01, wire, written,
                                   &back, sizeof back),
            HIX_IDL_NO_ERR);
  EXPECT_EQ(std::memcmp(&req, &back, sizeof req), 0);
}

std::string payload_hex(size_t n, uint8_t fill) {
  std::vector<uint8_t> bytes(n, fill);
  return to_hex(bytes.data(), n);
}

TEST(SnsClientApiTest, DecodeReportIndication) {
  const std::string kClient = "01 08 00 08 07 06 05 04 03 02 01 ";
  struct Case {
    uint16_t id;
    std::string wire;
    uint32_t record_len;
    int32_t status;
    uint32_t payload_len;
  };
  const Case kCases[] = {
      {0x21, kClient + "02 04 00 02 00 DE AD", 1016, HIX_IDL_NO_ERR, 2},
      {0x21, "02 04 00 02 00 DE AD " + kClient, 1016, HIX_IDL_NO_ERR, 2},  // any order
      {0x21, kClient + "02 04 00 02 00 DE AD 20 03 00 01 02 03", 1016, HIX_IDL_NO_ERR, 2},
      {0x21, kClient + "02 EA 03 E8 03 " + payload_hex(1000, 0x5a), 1016, HIX_IDL_NO_ERR, 1000},
      {0x21, kClient + "02 EB 03 E9 03 " + payload_hex(1001, 0x5a), 1016,
       HIX_IDL_ERR_ARRAY_TOO_LONG, 1001},
      {0x21, kClient + "02 04 00 02 00 DE AD", 1015, HIX_IDL_ERR_BUFFER_TOO_SMALL, 0},
      {0x21, "02 04 00 02 00 DE AD", 1016, HIX_IDL_ERR_MANDATORY_TLV_MISSING, 2},
      {0x21, kClient, 1016, HIX_IDL_ERR_MANDATORY_TLV_MISSING, 0},
      {0x21, kClient + "03 00 00", 1016, HIX_IDL_ERR_UNEXPECTED_MANDATORY_TLV, 0},
      {0x21, kClient + kClient, 1016, HIX_IDL_ERR_TLV_REPEATED, 0},
      {0x22, kClient + "02 04 00 02 00 DE AD", 1016, HIX_IDL_ERR_BUFFER_TOO_SMALL, 0},
      {0x22, kClient + "02 32 F2 30 F2 " + payload_hex(62000, 0x11), 62016, HIX_IDL_NO_ERR, 62000},
      {0x22, kClient + "02 33 F2 31 F2 " + payload_hex(62001, 0x11), 62016,
       HIX_IDL_ERR_ARRAY_TOO_LONG, 62001},
      {0x23, kClient, 62016, HIX_IDL_ERR_MSG_ID_NOT_FOUND, 0},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> wire = from_hex(c.wire);
    std::vector<uint8_t> record(c.record_len, 0xee);
    EXPECT_EQ(
        hix_idl_message_decode(kSvc, HIX_IDL_INDICATION, c.id, wire.data(),
                               static_cast<uint32_t>(wire.size()), record.data(), c.record_len),
        c.status)
        << c.wire.substr(0, 60);
    if (c.status == HIX_IDL_ERR_BUFFER_TOO_SMALL || c.status == HIX_IDL_ERR_MSG_ID_NOT_FOUND) {
      EXPECT_EQ(record[0], 0xee);  // nothing written
      continue;
    }
    EXPECT_EQ(codec_test::load32(record, 8), c.payload_len);
    if (c.status == HIX_IDL_NO_ERR) {
      uint64_t client_id;
      std::memcpy(&client_id, record.data(), 8);
      EXPECT_EQ(client_id, 0x0102030405060708u);
    }
  }
}

TEST(SnsClientApiTest, Response) {
  struct Case {
    const char* wire;
    int32_t status;
    int32_t result, error;
    uint8_t client_id_valid, result_valid;
  };
  const Case kCases[] = {
      {"02 04 00 00 00 00 00", HIX_IDL_NO_ERR, 0, 0, 0, 0},
      {"02 04 00 01 00 02 01 11 04 00 78 56 34 12", HIX_IDL_NO_ERR, 1, 0x0102, 0, 1},
      {"10 08 00 01 00 00 00 00 00 00 00 02 04 00 FF FF 00 80", HIX_IDL_NO_ERR, -1, -32768, 1, 0},
      {"10 08 00 01 00 00 00 00 00 00 00", HIX_IDL_ERR_MANDATORY_TLV_MISSING, 0, 0, 1, 0},
      {"02 04 00 00 00", HIX_IDL_ERR_LENGTH_MISMATCH, 0, 0, 0, 0},
      {"02 02 00 00 00", HIX_IDL_ERR_LENGTH_MISMATCH, 0, 0, 0, 0},
      {"02 05 00 00 00 00 00 00", HIX_IDL_ERR_LENGTH_MISMATCH, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> wire = from_hex(c.wire);
    SNS_CLIENT_RESP_V01 resp;
    EXPECT_EQ(
        hix_idl_message_decode(kSvc, HIX_IDL_RESPONSE, SNS_CLIENT_MSG_ID_RESP_V01, wire.data(),
                               static_cast<uint32_t>(wire.size()), &resp, sizeof resp),
        c.status)
        << c.wire;
    if (c.status != HIX_IDL_NO_ERR) continue;
    EXPECT_EQ(resp.resp.result, c.result) << c.wire;
    EXPECT_EQ(resp.resp.error, c.error) << c.wire;
    EXPECT_EQ(resp.client_id_valid, c.client_id_valid) << c.wire;
    EXPECT_EQ(resp.result_valid, c.result_valid) << c.wire;
    if (c.result_valid) {
      EXPECT_EQ(resp.result, 0x12345678u);
    }
    if (c.client_id_valid) {
      EXPECT_EQ(resp.client_id, 1u);
    }
  }
}

TEST(SnsClientApiTest, CommonQueryResponse) {
  std::vector<uint8_t> wire = from_hex("10 05 00 03 00 0A 0B 0C 02 04 00 00 00 00 00");
  auto resp = std::make_unique<COMMON_QUERY_RESP_V01>();
  ASSERT_EQ(hix_idl_message_decode(kSvc, HIX_IDL_RESPONSE, COMMON_QUERY_MSG_ID_V01, wire.data(),
                                   static_cast<uint32_t>(wire.size()), resp.get(), sizeof *resp),
            HIX_IDL_NO_ERR);
  EXPECT_EQ(resp->data_valid, 1);
  EXPECT_EQ(resp->data_len, 3u);
  EXPECT_EQ(to_hex(resp->data, 4), "0A 0B 0C 00");

  uint8_t out[32];
  uint32_t written = 0;
  ASSERT_EQ(hix_idl_message_encode(kSvc, HIX_IDL_RESPONSE, COMMON_QUERY_MSG_ID_V01, resp.get(),
                                   sizeof *resp, out, sizeof out, &written),
            HIX_IDL_NO_ERR);
  EXPECT_EQ(to_hex(out, written), "02 04 00 00 00 00 00 10 05 00 03 00 0A 0B 0C");
}

}  // namespace
