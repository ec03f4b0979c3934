// The sensor client service's records on the service's side: requests
// decoded, responses and report indications encoded.
#pragma once

#include <cstdint>
#include <string>

#include "hix_idl_codec.h"
#include "hix_sim.h"

namespace hix_sim {

// Fills the payload and jumbo-report fields of `req` from its wire bytes
// when it is an SNS_CLIENT_REQ_V01 (0x20); false when those do not decode.
bool decode_request(const hix_idl_service_object* svc, request* req);

// The encoded response to `req` that `r` describes: SNS_CLIENT_RESP_V01
// for 0x20, the common query response for any other id. HIX_NO_ERR or
// HIX_INTERNAL_ERR.
int encode_response(const hix_idl_service_object* svc, const request& req, const response& r,
                    std::string* wire);

// An encoded report (0x21) or jumbo report (0x22) indication for the
// client; HIX_INTERNAL_ERR when the payload does not fit the record.
int encode_report(const hix_idl_service_object* svc, uint16_t msg_id, uint64_t client_id,
                  const std::string& payload, std::string* wire);

}  // namespace hix_sim
