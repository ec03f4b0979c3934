// Helpers of the codec tests: a small service object built from TLV lists
// and element lists given in hex, and the hex helper for the codec's types.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hex.h"
#include "hix_idl_codec.h"
#include "sns_client_api_v01.h"

namespace codec_test {

// Wire bytes as hex (tests/support/hex.h), as the byte vectors and
// buffers of the codec's C interface take them.
inline std::vector<uint8_t> from_hex(const std::string& hex) {
  const std::string bytes = vum_test::from_hex(hex);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline std::string to_hex(const void* data, size_t len) {
  return vum_test::to_hex(std::string(static_cast<const char*>(data), len));
}

// Copies the bytes because the offset needn't be aligned for a uint32_t. The value is in host byte
// order, and nothing checks the range: offset + 4 must not exceed the record's size.
inline uint32_t load32(const std::vector<uint8_t>& record, size_t offset) {
  uint32_t v;
  std::memcpy(&v, record.data() + offset, 4);
  return v;
}

inline int32_t load_int32(const std::vector<uint8_t>& record, size_t offset) {
  int32_t v;
  std::memcpy(&v, record.data() + offset, 4);
  return v;
}

struct message_def {
  uint16_t id;
  uint32_t c_size;
  const char* tlvs_hex;  // null: no TLV list
};

struct type_def {
  uint32_t c_size;
  const char* elements_hex;
};

// A codec-version-6 service whose three id tables each list every message
// (ascending ids given by the caller; max_length = 100 + index). Its type
// table lists itself and then the common type table.
class test_service {
 public:
  explicit test_service(std::vector<message_def> messages, std::vector<type_def> types = {},
                        const hix_idl_range_check_fn* range_checks = nullptr) {
    for (const type_def& t : types) elements_.push_back(from_hex(t.elements_hex));
    for (size_t i = 0; i < types.size(); i++)
      types_.push_back({types[i].c_size, elements_[i].data()});
    for (const message_def& m : messages)
      tlv_lists_.push_back(from_hex(m.tlvs_hex ? m.tlvs_hex : ""));
    for (size_t i = 0; i < messages.size(); i++) {
      messages_.push_back(
          {messages[i].c_size, messages[i].tlvs_hex ? tlv_lists_[i].data() : nullptr});
      ids_.push_back({messages[i].id, static_cast<uint16_t>(i), static_cast<uint16_t>(100 + i)});
    }
    tables_[0] = &table_;
    tables_[1] = &common_hix_idl_type_table_object_v01;
    table_ = {static_cast<uint16_t>(types_.size()),
              static_cast<uint16_t>(messages_.size()),
              2,
              types_.data(),
              messages_.data(),
              tables_,
              range_checks};
    svc_ = {6, 1, 77, 1000, {0, 0, 0}, {nullptr, nullptr, nullptr}, &table_, 3, nullptr};
    for (int kind = 0; kind < 3; kind++) {
      svc_.message_counts[kind] = static_cast<uint16_t>(ids_.size());
      svc_.message_id_tables[kind] = ids_.data();
    }
  }
  test_service(const test_service&) = delete;
  test_service& operator=(const test_service&) = delete;

  hix_idl_service_object* svc() { return &svc_; }

  // The caller sizes the record beforehand: its size is passed as the capacity and the vector is
  // never resized.
  int32_t decode(uint32_t kind, uint16_t id, const std::string& wire_hex,
                 std::vector<uint8_t>& record) {
    std::vector<uint8_t> wire = from_hex(wire_hex);
    return hix_idl_message_decode(&svc_, kind, id, wire.data(), static_cast<uint32_t>(wire.size()),
                                  record.data(), static_cast<uint32_t>(record.size()));
  }

  // Encodes into `out_len` bytes; on success `out_hex` gets what was written.
  int32_t encode(uint32_t kind, uint16_t id, const std::vector<uint8_t>& record,
                 std::string& out_hex, uint32_t out_len = 512) {
    std::vector<uint8_t> out(out_len);
    uint32_t written = 0;
    int32_t status =
        hix_idl_message_encode(&svc_, kind, id, record.data(), static_cast<uint32_t>(record.size()),
                               out.data(), out_len, &written);
    if (status == HIX_IDL_NO_ERR) out_hex = to_hex(out.data(), written);
    return status;
  }

 private:
  // These two own the bytes that types_ and messages_ point to, so they must stay unchanged once
  // the constructor is done.
  std::vector<std::vector<uint8_t>> elements_;
  std::vector<std::vector<uint8_t>> tlv_lists_;
  std::vector<hix_idl_type_table_entry> types_;
  std::vector<hix_idl_message_table_entry> messages_;
  std::vector<hix_idl_service_message_table_entry> ids_;
  const hix_idl_type_table_object* tables_[2];
  hix_idl_type_table_object table_;
  hix_idl_service_object svc_;
};

}  // namespace codec_test
