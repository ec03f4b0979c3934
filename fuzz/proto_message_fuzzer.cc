// Parses the input into one of the generated message classes
// (proto_classes.h): the first byte picks the class, the rest is the
// message. A parse that fails is fine. One that succeeds serializes to as
// many bytes as its size says, and those bytes parse to a message equal to
// the first (NaN equal to NaN) that serializes to the same bytes again.
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/util/field_comparator.h>
#include <google/protobuf/util/message_differencer.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "proto_classes.h"

namespace {

using google::protobuf::Message;
using google::protobuf::util::DefaultFieldComparator;
using google::protobuf::util::MessageDifferencer;

std::vector<const Message*> classes;

[[noreturn]] void fail(const Message& message, const std::string& what) {
  std::fprintf(stderr, "proto_message_fuzzer: %s: %s\n", message.GetTypeName().c_str(),
               what.c_str());
  std::abort();
}

// A failed parse logs its missing required fields; only fatal lines show.
void log_fatal(google::protobuf::LogLevel level, const char* file, int line,
               const std::string& message) {
  if (level == google::protobuf::LOGLEVEL_FATAL)
    std::fprintf(stderr, "[libprotobuf %s:%d] %s\n", file, line, message.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler(log_fatal);
  classes = proto_classes::all();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size - 1 > INT_MAX) return 0;
  const Message& prototype = *classes[data[0] % classes.size()];
  std::unique_ptr<Message> first(prototype.New());
  if (!first->ParseFromArray(data + 1, static_cast<int>(size - 1))) return 0;

  std::string bytes;
  if (!first->SerializeToString(&bytes)) fail(prototype, "a parsed message does not serialize");
  if (bytes.size() != first->ByteSizeLong()) fail(prototype, "a size that is not the bytes'");
  std::unique_ptr<Message> second(prototype.New());
  if (!second->ParseFromString(bytes)) fail(prototype, "serialized bytes that do not parse");

  DefaultFieldComparator comparator;
  comparator.set_treat_nan_as_equal(true);
  MessageDifferencer differencer;
  differencer.set_field_comparator(&comparator);
  std::string differences;
  differencer.ReportDifferencesToString(&differences);
  if (!differencer.Compare(*first, *second))
    fail(prototype, "a re-parsed message differs:\n" + differences);

  std::string again;
  if (!second->SerializeToString(&again) || again != bytes)
    fail(prototype, "a re-parsed message serializes to other bytes");
  return 0;
}
