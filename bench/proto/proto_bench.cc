// Parsing a batch of events and writing a request with the generated classes,
// beside the same work through DynamicMessage and reflection. Prints how many
// times faster the generated code is. A parse fails its case on a failed
// parse or a batch of the wrong size, a write on a failed or empty one.
#include <benchmark/benchmark.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_program.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_suid.pb.h"

namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Used for both halves of every SUID here, so the two request writers set the same values.
constexpr uint64_t kSuid = 0xABABABABABABABABull;

// The batch is built with this count and check_parsed expects it back. The line main prints says
// 20 in its own text, so a new count needs that text changed too.
constexpr int kBatchEvents = 20;

// A batch of kBatchEvents events, each with a payload of a few sensor values.
const std::string& batch_bytes() {
  // Serialized on the first call and kept, so both parse cases read the same bytes.
  static const std::string bytes = [] {
    sns_client_event_msg batch;
    batch.mutable_suid()->set_suid_low(kSuid);
    batch.mutable_suid()->set_suid_high(kSuid);
    for (int i = 0; i < kBatchEvents; ++i) {
      auto* event = batch.add_events();
      event->set_msg_id(1025);
      event->set_timestamp(1000000u + static_cast<uint64_t>(i));
      // Each payload is 24 copies of the event's index as a byte; event 0 carries 24 zero bytes,
      // which the count constructor keeps.
      event->set_payload(std::string(24, static_cast<char>(i)));
    }
    return batch.SerializeAsString();
  }();
  return bytes;
}

// Owns the prototypes and dynamic types it hands out, so it has to outlive every message made from
// them; as a static it outlives those the cases hold.
google::protobuf::DynamicMessageFactory& dynamic_factory() {
  static google::protobuf::DynamicMessageFactory factory;
  return factory;
}

// Fails the case unless every parse succeeded and the last one read the batch.
void check_parsed(benchmark::State& state, bool ok, const Message& batch) {
  // Going through the message's own descriptor and reflection lets one check serve both the
  // generated and the dynamic batch.
  const FieldDescriptor* events = batch.GetDescriptor()->FindFieldByName("events");
  const int n = batch.GetReflection()->FieldSize(batch, events);
  if (!ok || n != kBatchEvents) {
    vum_bench::fail(state, "parse failed (" + std::to_string(n) + " events)");
  }
}

// Fails the case unless every write succeeded and the last one wrote bytes.
void check_written(benchmark::State& state, bool ok, const std::string& out) {
  if (!ok || out.empty()) vum_bench::fail(state, "serialize failed");
}

void parse_batch_generated(benchmark::State& state) {
  sns_client_event_msg batch;
  bool ok = true;
  for (auto _ : state) {
    // Parsing clears the message first, so the events do not pile up over iterations and the final
    // count is that of the last parse. The parse stands left of && so that it still runs after an
    // earlier failure.
    ok = batch.ParseFromString(batch_bytes()) && ok;
    benchmark::DoNotOptimize(ok);
  }
  check_parsed(state, ok, batch);
}

void parse_batch_dynamic(benchmark::State& state) {
  // Although the descriptor comes from the generated class, the factory builds its own
  // DynamicMessage type for it, so this parse does not use the generated parser.
  std::unique_ptr<Message> batch(
      dynamic_factory().GetPrototype(sns_client_event_msg::descriptor())->New());
  bool ok = true;
  for (auto _ : state) {
    ok = batch->ParseFromString(batch_bytes()) && ok;
    benchmark::DoNotOptimize(ok);
  }
  check_parsed(state, ok, *batch);
}

void serialize_request_generated(benchmark::State& state) {
  std::string out;
  bool ok = true;
  for (auto _ : state) {
    // Built anew in each iteration, as in the reflection case, so both timings include creating
    // and destroying the message.
    sns_client_request_msg request;
    request.mutable_suid()->set_suid_low(kSuid);
    request.mutable_suid()->set_suid_high(kSuid);
    request.set_msg_id(SNS_SUID_MSGID_SNS_SUID_REQ);
    request.mutable_susp_config()->set_client_proc_type(SNS_STD_CLIENT_PROCESSOR_APSS);
    request.mutable_susp_config()->set_delivery_type(SNS_CLIENT_DELIVERY_WAKEUP);
    // Passed as a C string, so the length stops at the first zero byte; these seven bytes hold
    // none.
    request.mutable_request()->set_payload("\x0a\x01\x61\x10\x01\x18\x01");
    ok = request.SerializeToString(&out) && ok;
    benchmark::DoNotOptimize(out.data());
  }
  check_written(state, ok, out);
}

// The name must match the schema: the lookup gives null for an unknown field.
const FieldDescriptor* field(const Message& m, const char* name) {
  return m.GetDescriptor()->FindFieldByName(name);
}

void serialize_request_reflection(benchmark::State& state) {
  // The factory keeps ownership of the prototype; only the messages made by New() belong to the
  // case.
  const Message* prototype = dynamic_factory().GetPrototype(sns_client_request_msg::descriptor());
  // Field descriptors are looked up once, as a reflection-based encoder would.
  const FieldDescriptor* f_suid = field(*prototype, "suid");
  const FieldDescriptor* f_msg_id = field(*prototype, "msg_id");
  const FieldDescriptor* f_susp = field(*prototype, "susp_config");
  const FieldDescriptor* f_request = field(*prototype, "request");
  // Descriptors from the generated classes fit the dynamic submessages because the factory built
  // those from the same descriptors.
  const FieldDescriptor* f_low = sns_std_suid::descriptor()->FindFieldByName("suid_low");
  const FieldDescriptor* f_high = sns_std_suid::descriptor()->FindFieldByName("suid_high");
  const auto* susp_desc = sns_client_request_msg_suspend_config::descriptor();
  const FieldDescriptor* f_proc = susp_desc->FindFieldByName("client_proc_type");
  const FieldDescriptor* f_delivery = susp_desc->FindFieldByName("delivery_type");
  const FieldDescriptor* f_payload = sns_std_request::descriptor()->FindFieldByName("payload");

  std::string out;
  bool ok = true;
  for (auto _ : state) {
    std::unique_ptr<Message> request(prototype->New());
    const Reflection* r = request->GetReflection();
    // The request owns the submessages it returns here, so these pointers last only as long as
    // this iteration's request.
    Message* suid = r->MutableMessage(request.get(), f_suid, &dynamic_factory());
    suid->GetReflection()->SetUInt64(suid, f_low, kSuid);
    suid->GetReflection()->SetUInt64(suid, f_high, kSuid);
    r->SetUInt32(request.get(), f_msg_id, SNS_SUID_MSGID_SNS_SUID_REQ);
    Message* susp = r->MutableMessage(request.get(), f_susp, &dynamic_factory());
    susp->GetReflection()->SetEnumValue(susp, f_proc, SNS_STD_CLIENT_PROCESSOR_APSS);
    susp->GetReflection()->SetEnumValue(susp, f_delivery, SNS_CLIENT_DELIVERY_WAKEUP);
    Message* body = r->MutableMessage(request.get(), f_request, &dynamic_factory());
    body->GetReflection()->SetString(body, f_payload, "\x0a\x01\x61\x10\x01\x18\x01");
    ok = request->SerializeToString(&out) && ok;
    benchmark::DoNotOptimize(out.data());
  }
  check_written(state, ok, out);
}

// main looks the times up by these function names; after a rename there, the ratio would be 0 and
// its line left out.
BENCHMARK(parse_batch_generated);
BENCHMARK(parse_batch_dynamic);
BENCHMARK(serialize_request_generated);
BENCHMARK(serialize_request_reflection);

}  // namespace

int main(int argc, char** argv) {
  vum_bench::program program(argc, argv);
  program.run();
  const vum_bench::ratio_reporter& reporter = program.reporter();
  using clock = vum_bench::ratio_reporter::clock;
  // Slower over faster, in CPU time: 3000 ns dynamic against 1000 ns generated gives 3.0x.
  const double parse = reporter.ratio("parse_batch_dynamic", "parse_batch_generated", clock::cpu);
  const double write =
      reporter.ratio("serialize_request_reflection", "serialize_request_generated", clock::cpu);
  // The ratio is 0 when either case has no time, for instance when a filter left it out.
  if (parse > 0)
    std::printf("parse 20-event batch: generated is %.1fx faster than dynamic\n", parse);
  if (write > 0)
    std::printf("serialize request: generated is %.1fx faster than reflection\n", write);
  // The ratios carry no target and do not affect the exit status; a failed case, or none run,
  // does.
  return program.finish();
}
