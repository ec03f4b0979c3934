// Decoding report and jumbo report indications and encoding the request,
// each beside its floor: for a decode, zero-filling the record and copying
// the payload once; for the encode, copying the payload and TLV headers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "sns_client_api_v01.h"

namespace {

hix_idl_service_object* const kSvc = &SNS_CLIENT_SVC_hix_idl_service_object_v01;

// TLV 0x01 client id, TLV 0x02 the payload with its 2-byte count.
std::vector<uint8_t> indication(size_t payload_len) {
  std::vector<uint8_t> wire = {0x01, 0x08, 0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0x02};
  const size_t len = payload_len + 2;
  wire.push_back(static_cast<uint8_t>(len));
  wire.push_back(static_cast<uint8_t>(len >> 8));
  wire.push_back(static_cast<uint8_t>(payload_len));
  wire.push_back(static_cast<uint8_t>(payload_len >> 8));
  for (size_t i = 0; i < payload_len; i++) wire.push_back(static_cast<uint8_t>(i * 7));
  return wire;
}

void decode(benchmark::State& state, uint16_t id, size_t payload_len, size_t record_len) {
  const std::vector<uint8_t> wire = indication(payload_len);
  std::vector<uint8_t> record(record_len);
  for (auto _ : state) {
    int32_t status = hix_idl_message_decode(kSvc, HIX_IDL_INDICATION, id, wire.data(),
                                            static_cast<uint32_t>(wire.size()), record.data(),
                                            static_cast<uint32_t>(record.size()));
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(record.data());
    benchmark::ClobberMemory();
    if (status != HIX_IDL_NO_ERR) state.SkipWithError("decode failed");
  }
}

void decode_floor(benchmark::State& state, size_t payload_len, size_t record_len) {
  const std::vector<uint8_t> wire = indication(payload_len);
  std::vector<uint8_t> record(record_len);
  for (auto _ : state) {
    benchmark::DoNotOptimize(wire.data());
    std::memset(record.data(), 0, record.size());
    std::memcpy(record.data() + 12, wire.data() + 16, payload_len);
    benchmark::DoNotOptimize(record.data());
    benchmark::ClobberMemory();
  }
}

void BM_decode_report_100(benchmark::State& state) {
  decode(state, SNS_CLIENT_MSG_ID_REPORT_IND_V01, 100, sizeof(SNS_CLIENT_REPORT_IND_V01));
}
void BM_decode_report_100_floor(benchmark::State& state) {
  decode_floor(state, 100, sizeof(SNS_CLIENT_REPORT_IND_V01));
}
void BM_decode_jumbo_62000(benchmark::State& state) {
  decode(state, SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01, 62000,
         sizeof(SNS_CLIENT_JUMBO_REPORT_IND_V01));
}
void BM_decode_jumbo_62000_floor(benchmark::State& state) {
  decode_floor(state, 62000, sizeof(SNS_CLIENT_JUMBO_REPORT_IND_V01));
}

std::unique_ptr<SNS_CLIENT_REQ_V01> full_request() {
  auto req = std::make_unique<SNS_CLIENT_REQ_V01>();
  std::memset(req.get(), 0, sizeof *req);
  req->payload_len = SNS_CLIENT_REQ_PAYLOAD_MAX_V01;
  for (uint32_t i = 0; i < req->payload_len; i++) req->payload[i] = static_cast<uint8_t>(i * 3);
  req->use_jumbo_report_valid = 1;
  req->use_jumbo_report = 1;
  return req;
}

// The request's wire form around its payload: TLV 0x01's header and
// count (length 1002, count 1000), and TLV 0x10 whole.
constexpr uint8_t kRequestHead[] = {0x01, 0xea, 0x03, 0xe8, 0x03};
constexpr uint8_t kRequestTail[] = {0x10, 0x01, 0x00, 0x01};

void BM_encode_request_1000(benchmark::State& state) {
  auto req = full_request();
  std::vector<uint8_t> out(1009);
  for (auto _ : state) {
    uint32_t written = 0;
    int32_t status = hix_idl_message_encode(kSvc, HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01,
                                            req.get(), sizeof *req, out.data(),
                                            static_cast<uint32_t>(out.size()), &written);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    if (status != HIX_IDL_NO_ERR) state.SkipWithError("encode failed");
  }
}

void BM_encode_request_1000_floor(benchmark::State& state) {
  auto req = full_request();
  std::vector<uint8_t> out(1009);
  for (auto _ : state) {
    benchmark::DoNotOptimize(req.get());
    // Exactly the bytes of the wire form, each where the encoder puts it.
    uint8_t* p = out.data();
    std::memcpy(p, kRequestHead, sizeof kRequestHead);
    std::memcpy(p + sizeof kRequestHead, req->payload, req->payload_len);
    std::memcpy(p + sizeof kRequestHead + req->payload_len, kRequestTail, sizeof kRequestTail);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_decode_report_100);
BENCHMARK(BM_decode_report_100_floor);
BENCHMARK(BM_decode_jumbo_62000);
BENCHMARK(BM_decode_jumbo_62000_floor);
BENCHMARK(BM_encode_request_1000);
BENCHMARK(BM_encode_request_1000_floor);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  vum_bench::ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_target("decode jumbo, 62000 bytes / floor", "BM_decode_jumbo_62000",
                        "BM_decode_jumbo_62000_floor", 1.25);
  reporter.print_target("decode report, 100 bytes / floor", "BM_decode_report_100",
                        "BM_decode_report_100_floor", 2.0);
  reporter.print_target("encode request, 1000 bytes / copy", "BM_encode_request_1000",
                        "BM_encode_request_1000_floor", 1.25);
  benchmark::Shutdown();
  return 0;
}
