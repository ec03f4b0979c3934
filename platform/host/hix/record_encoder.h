// A message record encoded to its wire bytes: the stand-in's requests, and
// the simulated service's responses and indications (sim/hix), which
// include this header from here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "hix/hix_client.h"

namespace hix_standin {

// Encodes `record` as message (kind, id) of `svc` into `wire`: HIX_NO_ERR,
// or HIX_INTERNAL_ERR when the codec refuses it.
inline int encode_record(const hix_idl_service_object* svc, uint32_t kind, uint16_t id,
                         const void* record, uint32_t record_len, std::string* wire) {
  uint32_t max_len = 0;
  if (hix_idl_get_max_message_len(svc, kind, id, &max_len) != HIX_IDL_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  std::vector<uint8_t> out(max_len + 1u);
  uint32_t written = 0;
  if (hix_idl_message_encode(svc, kind, id, record, record_len, out.data(), max_len, &written) !=
      HIX_IDL_NO_ERR) {
    return HIX_INTERNAL_ERR;
  }
  wire->assign(reinterpret_cast<const char*>(out.data()), written);
  return HIX_NO_ERR;
}

}  // namespace hix_standin
