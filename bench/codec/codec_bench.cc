// Decoding report and jumbo report indications and encoding the request,
// each beside its floor on the same buffers (for a decode, zero-filling the
// record and copying the payload; for the encode, copying its wire bytes),
// and each decode beside protobuf's generated parser reading the same
// fields (bench_report.proto) into a reused message, a fresh one and one on
// an arena. Everything runs on the benchmark's one thread; nothing here
// starts another or changes the heap's settings. Each decode, parse and
// encode fails its case on a bad status or a payload of the wrong length.
#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_program.h"
#include "bench_report.pb.h"
#include "hix_idl_decode.h"
#include "sns_client_api_v01.h"

namespace {

hix_idl_service_object* const kSvc = &SNS_CLIENT_SVC_hix_idl_service_object_v01;
constexpr uint64_t kClientId = 0x0807060504030201u;

uint8_t payload_byte(size_t i) { return static_cast<uint8_t>(i * 7); }

// One indication: its HIX wire form (TLV 0x01 client id, TLV 0x02 the
// payload with its 2-byte count), the same fields as a protobuf message,
// and the record both the decoder and its floor write.
struct indication {
  uint16_t id;
  size_t payload_len;
  std::vector<uint8_t> wire;
  std::string proto;
  std::vector<uint8_t> record;

  indication(uint16_t msg_id, size_t len, size_t record_len)
      : id(msg_id), payload_len(len), record(record_len) {
    wire = {0x01, 0x08, 0x00};
    for (int i = 0; i < 8; i++) wire.push_back(static_cast<uint8_t>(kClientId >> (8 * i)));
    const size_t tlv_len = len + 2;
    for (size_t b : {size_t{0x02}, tlv_len & 0xff, tlv_len >> 8, len & 0xff, len >> 8})
      wire.push_back(static_cast<uint8_t>(b));
    for (size_t i = 0; i < len; i++) wire.push_back(payload_byte(i));

    bench_report msg;
    msg.set_client_id(kClientId);
    msg.mutable_payload()->assign(reinterpret_cast<const char*>(wire.data()) + 16, len);
    proto = msg.SerializeAsString();
  }
};

indication& report() {
  static indication ind(SNS_CLIENT_MSG_ID_REPORT_IND_V01, 100, sizeof(SNS_CLIENT_REPORT_IND_V01));
  return ind;
}

indication& jumbo() {
  static indication ind(SNS_CLIENT_MSG_ID_JUMBO_REPORT_IND_V01, 62000,
                        sizeof(SNS_CLIENT_JUMBO_REPORT_IND_V01));
  return ind;
}

// The payload length a decode wrote into the record (after the client id).
uint32_t decoded_payload_len(const indication& ind) {
  uint32_t len = 0;
  std::memcpy(&len, ind.record.data() + 8, sizeof len);
  return len;
}

void decode(benchmark::State& state, indication& ind,
            decltype(&hix_idl_message_decode) fn = hix_idl_message_decode) {
  std::memset(ind.record.data(), 0, ind.record.size());
  for (auto _ : state) {
    int32_t status = fn(kSvc, HIX_IDL_INDICATION, ind.id, ind.wire.data(),
                        static_cast<uint32_t>(ind.wire.size()), ind.record.data(),
                        static_cast<uint32_t>(ind.record.size()));
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(ind.record.data());
    benchmark::ClobberMemory();
    if (status != HIX_IDL_NO_ERR) {
      vum_bench::fail(state, "decode failed with status " + std::to_string(status));
      return;
    }
  }
  if (decoded_payload_len(ind) != ind.payload_len) {
    vum_bench::fail(state, "decoded payload of " + std::to_string(decoded_payload_len(ind)) +
                               " bytes, not " + std::to_string(ind.payload_len));
  }
}

// Fails the case unless the last parse succeeded with the indication's fields.
void check_parsed(benchmark::State& state, bool ok, const bench_report& msg,
                  const indication& ind) {
  if (!ok || msg.client_id() != kClientId || msg.payload().size() != ind.payload_len) {
    vum_bench::fail(state, "parse failed");
  }
}

void decode_floor(benchmark::State& state, indication& ind) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ind.wire.data());
    std::memset(ind.record.data(), 0, ind.record.size());
    std::memcpy(ind.record.data() + 12, ind.wire.data() + 16, ind.payload_len);
    benchmark::DoNotOptimize(ind.record.data());
    benchmark::ClobberMemory();
  }
}

void parse_reused(benchmark::State& state, indication& ind) {
  bench_report msg;
  bool ok = true;
  for (auto _ : state) {
    ok = msg.ParseFromArray(ind.proto.data(), static_cast<int>(ind.proto.size())) && ok;
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(msg.payload().data());
    benchmark::ClobberMemory();
  }
  check_parsed(state, ok, msg, ind);
}

void parse_fresh(benchmark::State& state, indication& ind) {
  bool ok = true;
  for (auto _ : state) {
    bench_report msg;
    ok = msg.ParseFromArray(ind.proto.data(), static_cast<int>(ind.proto.size())) && ok;
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(msg.payload().data());
    benchmark::ClobberMemory();
  }
  bench_report msg;
  check_parsed(state,
               ok && msg.ParseFromArray(ind.proto.data(), static_cast<int>(ind.proto.size())), msg,
               ind);
}

// A fresh arena for each parse, on a first block that is reused.
void parse_arena(benchmark::State& state, indication& ind) {
  std::vector<char> block(64 * 1024);
  google::protobuf::ArenaOptions options;
  options.initial_block = block.data();
  options.initial_block_size = block.size();
  bool ok = true;
  for (auto _ : state) {
    google::protobuf::Arena arena(options);
    auto* msg = google::protobuf::Arena::CreateMessage<bench_report>(&arena);
    ok = msg->ParseFromArray(ind.proto.data(), static_cast<int>(ind.proto.size())) && ok;
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(msg->payload().data());
    benchmark::ClobberMemory();
  }
  bench_report msg;
  check_parsed(state,
               ok && msg.ParseFromArray(ind.proto.data(), static_cast<int>(ind.proto.size())), msg,
               ind);
}

void BM_decode_report_100(benchmark::State& state) { decode(state, report()); }
void BM_decode_report_100_floor(benchmark::State& state) { decode_floor(state, report()); }
// The internal entry for libvum's own records: the payload's tail left as it was.
void BM_decode_report_100_keep_tail(benchmark::State& state) {
  decode(state, report(), hix_idl_message_decode_keep_tail);
}
void BM_proto_parse_report_100_reused(benchmark::State& state) { parse_reused(state, report()); }
void BM_proto_parse_report_100_fresh(benchmark::State& state) { parse_fresh(state, report()); }
void BM_proto_parse_report_100_arena(benchmark::State& state) { parse_arena(state, report()); }
void BM_decode_jumbo_62000(benchmark::State& state) { decode(state, jumbo()); }
void BM_decode_jumbo_62000_floor(benchmark::State& state) { decode_floor(state, jumbo()); }
void BM_proto_parse_jumbo_62000_reused(benchmark::State& state) { parse_reused(state, jumbo()); }
void BM_proto_parse_jumbo_62000_fresh(benchmark::State& state) { parse_fresh(state, jumbo()); }
void BM_proto_parse_jumbo_62000_arena(benchmark::State& state) { parse_arena(state, jumbo()); }

// The request with a full payload, and the buffer that the encoder and its
// floor both write.
struct request {
  std::unique_ptr<SNS_CLIENT_REQ_V01> record = std::make_unique<SNS_CLIENT_REQ_V01>();
  std::vector<uint8_t> out = std::vector<uint8_t>(1009);

  request() {
    std::memset(record.get(), 0, sizeof *record);
    record->payload_len = SNS_CLIENT_REQ_PAYLOAD_MAX_V01;
    for (uint32_t i = 0; i < record->payload_len; i++)
      record->payload[i] = static_cast<uint8_t>(i * 3);
    record->use_jumbo_report_valid = 1;
    record->use_jumbo_report = 1;
  }
};

request& full_request() {
  static request req;
  return req;
}

// The request's wire form around its payload: TLV 0x01's header and
// count (length 1002, count 1000), and TLV 0x10 whole.
constexpr uint8_t kRequestHead[] = {0x01, 0xea, 0x03, 0xe8, 0x03};
constexpr uint8_t kRequestTail[] = {0x10, 0x01, 0x00, 0x01};

void BM_encode_request_1000(benchmark::State& state) {
  request& req = full_request();
  uint32_t written = 0;
  for (auto _ : state) {
    written = 0;
    int32_t status = hix_idl_message_encode(kSvc, HIX_IDL_REQUEST, SNS_CLIENT_MSG_ID_REQ_V01,
                                            req.record.get(), sizeof *req.record, req.out.data(),
                                            static_cast<uint32_t>(req.out.size()), &written);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(req.out.data());
    benchmark::ClobberMemory();
    if (status != HIX_IDL_NO_ERR) {
      vum_bench::fail(state, "encode failed with status " + std::to_string(status));
      return;
    }
  }
  if (written != req.out.size()) {
    vum_bench::fail(state, "encoded " + std::to_string(written) + " bytes, not " +
                               std::to_string(req.out.size()));
  }
}

void BM_encode_request_1000_floor(benchmark::State& state) {
  request& req = full_request();
  for (auto _ : state) {
    benchmark::DoNotOptimize(req.record.get());
    // Exactly the bytes of the wire form, each where the encoder puts it.
    uint8_t* p = req.out.data();
    const uint32_t len = req.record->payload_len;
    std::memcpy(p, kRequestHead, sizeof kRequestHead);
    std::memcpy(p + sizeof kRequestHead, req.record->payload, len);
    std::memcpy(p + sizeof kRequestHead + len, kRequestTail, sizeof kRequestTail);
    benchmark::DoNotOptimize(req.out.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_decode_report_100);
BENCHMARK(BM_decode_report_100_floor);
BENCHMARK(BM_decode_report_100_keep_tail);
BENCHMARK(BM_proto_parse_report_100_reused);
BENCHMARK(BM_proto_parse_report_100_fresh);
BENCHMARK(BM_proto_parse_report_100_arena);
BENCHMARK(BM_decode_jumbo_62000);
BENCHMARK(BM_decode_jumbo_62000_floor);
BENCHMARK(BM_proto_parse_jumbo_62000_reused);
BENCHMARK(BM_proto_parse_jumbo_62000_fresh);
BENCHMARK(BM_proto_parse_jumbo_62000_arena);
BENCHMARK(BM_encode_request_1000);
BENCHMARK(BM_encode_request_1000_floor);

}  // namespace

int main(int argc, char** argv) {
  vum_bench::program program(argc, argv);
  // Built before the runs, so that no benchmark's first repetition pays.
  report();
  jumbo();
  full_request();
  program.run();
  const vum_bench::ratio_reporter& reporter = program.reporter();
  reporter.print_target("decode report 100 / protobuf reused", "BM_decode_report_100",
                        "BM_proto_parse_report_100_reused", 1.0);
  reporter.print_target("decode jumbo 62000 / protobuf reused", "BM_decode_jumbo_62000",
                        "BM_proto_parse_jumbo_62000_reused", 1.0);
  reporter.print_target("decode report 100 / floor", "BM_decode_report_100",
                        "BM_decode_report_100_floor", 2.5);
  reporter.print_target("encode request 1000 / copy", "BM_encode_request_1000",
                        "BM_encode_request_1000_floor", 2.0);
  reporter.print_ratio("decode report 100 / protobuf fresh", "BM_decode_report_100",
                       "BM_proto_parse_report_100_fresh");
  reporter.print_ratio("decode report 100 / protobuf arena", "BM_decode_report_100",
                       "BM_proto_parse_report_100_arena");
  reporter.print_ratio("decode jumbo 62000 / protobuf fresh", "BM_decode_jumbo_62000",
                       "BM_proto_parse_jumbo_62000_fresh");
  reporter.print_ratio("decode jumbo 62000 / protobuf arena", "BM_decode_jumbo_62000",
                       "BM_proto_parse_jumbo_62000_arena");
  reporter.print_ratio("decode report 100, keeping the tail / floor",
                       "BM_decode_report_100_keep_tail", "BM_decode_report_100_floor");
  reporter.print_ratio("decode jumbo 62000 / floor", "BM_decode_jumbo_62000",
                       "BM_decode_jumbo_62000_floor");
  // Floors only where they bound the case: a decode's floor writes the
  // payload's bytes twice (zero-filled, then copied), which costs more than
  // the whole decode of 62000 bytes, and zero-fills what the decode that
  // keeps the tail leaves.
  program.check_floor("BM_decode_report_100", "BM_decode_report_100_floor");
  program.check_floor("BM_encode_request_1000", "BM_encode_request_1000_floor");
  return program.finish();
}
