/*
 * Translates between the wire bytes of the sensor client service and its C records, with the
 * caller's service object describing the messages to the codec. An incoming request is decoded in
 * place into the `request` that already holds its bytes. Outgoing responses and reports are built
 * in a zeroed record, which encode_record then turns into wire bytes. No state is kept between
 * calls.
 */
#include "messages.h"

#include <cstring>
#include <memory>

#include "hix/hix_client.h"
#include "record_encoder.h"
#include "sns_client_api_v01.h"

namespace hix_sim {
namespace {

// One body serves both report records, which share their field names; `sizeof rec->payload` is the
// capacity of whichever is chosen. A payload of exactly that size is accepted, while one byte more
// returns before the copy and leaves `*wire` untouched.
template <typename Record>
int encode_payload(const hix_idl_service_object* svc, uint16_t msg_id, uint64_t client_id,
                   const std::string& payload, std::string* wire) {
  auto rec = std::make_unique<Record>();
  std::memset(rec.get(), 0, sizeof *rec);
  if (payload.size() > sizeof rec->payload) {
    return HIX_INTERNAL_ERR;
  }
  rec->client_id = client_id;
  rec->payload_len = static_cast<uint32_t>(payload.size());
  std::memcpy(rec->payload, payload.data(), payload.size());
  return hix_standin::encode_record(svc, HIX_IDL_INDICATION, msg_id, rec.get(), sizeof *rec, wire);
}

}  // namespace

// True means that nothing failed to decode, not that a payload was filled in: for other ids the
// decoded fields stay as they were. They also stay so on failure, since `req` is written only
// after the decoder succeeds.
bool decode_request(const hix_idl_service_object* svc, request* req) {
  if (req->msg_id != SNS_CLIENT_MSG_ID_REQ_V01) {
    return true;
  }
  auto rec = std::make_unique<SNS_CLIENT_REQ_V01>();
  std::memset(rec.get(), 0, sizeof *rec);
  if (hix_idl_message_decode(svc, HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01, req->wire.data(),
                             static_cast<uint32_t>(req->wire.size()), rec.get(),
                             sizeof *rec) != HIX_IDL_NO_ERR) {
    return false;
  }
  // Copied by length, because the payload is binary and may contain zero bytes.
  req->payload.assign(reinterpret_cast<const char*>(rec->payload), rec->payload_len);
  req->use_jumbo_report_valid = rec->use_jumbo_report_valid != 0;
  req->use_jumbo_report = rec->use_jumbo_report;
  return true;
}

int encode_response(const hix_idl_service_object* svc, const request& req, const response& r,
                    std::string* wire) {
  // Request and response share one id, so the id of the request selects the record.
  if (req.msg_id == SNS_CLIENT_MSG_ID_RESP_V01) {
    SNS_CLIENT_RESP_V01 rec{};
    rec.resp.result = r.result;
    rec.resp.error = r.error;
    // An empty optional clears the valid flag, which leaves the TLV out; the 0 from value_or is
    // then only filler. An optional holding 0 is sent as a real 0.
    rec.client_id_valid = r.client_id.has_value();
    rec.client_id = r.client_id.value_or(0);
    rec.result_valid = r.result_value.has_value();
    rec.result = r.result_value.value_or(0);
    return hix_standin::encode_record(svc, HIX_IDL_RESPONSE, SNS_CLIENT_MSG_ID_RESP_V01, &rec,
                                      sizeof rec, wire);
  }
  // This record takes only result and error from `r`; its `client_id` and `result_value` are
  // ignored. The reply goes out under the request's own id.
  auto rec = std::make_unique<COMMON_QUERY_RESP_V01>();
  std::memset(rec.get(), 0, sizeof *rec);
  rec->resp.result = r.result;
  rec->resp.error = r.error;
  return hix_standin::encode_record(svc, HIX_IDL_RESPONSE, static_cast<uint16_t>(req.msg_id),
                                    rec.get(), sizeof *rec, wire);
}

int encode_report(const hix_idl_service_object* svc, uint16_t msg_id, uint64_t client_id,
                  const std::string& payload, std::string* wire) {
  if (msg_id == SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01) {
    return encode_payload<SNS_CLIENT_JUMBO_REPORT_IND_V01>(svc, msg_id, client_id, payload, wire);
  }
  // Any id other than the jumbo one gets the ordinary record, with `msg_id` passed on unchanged.
  return encode_payload<SNS_CLIENT_REPORT_IND_V01>(svc, msg_id, client_id, payload, wire);
}

}  // namespace hix_sim
