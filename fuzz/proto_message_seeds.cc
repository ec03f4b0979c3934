// Writes the seed corpus of proto_message_fuzzer into the folder given:
// for each generated class, its index byte and then a serialized message
// with every field set (repeated fields twice, nested messages a few levels
// deep), and one with only its required fields.
//
//   proto_message_seeds fuzz/corpus/proto_message_fuzzer
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <cstdio>
#include <memory>
#include <string>

#include "proto_classes.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// Optional and repeated fields are filled at depths 0, 1 and 2; a message at depth 3 gets only its
// required fields. Without this bound, a message type that optionally contains itself would
// recurse without end.
constexpr int kDepth = 3;

void fill(Message* message, bool required_only, int depth);

// Sets a singular field or appends one element to a repeated one, so fill() calls it twice for the
// latter. Message fields go back into fill() one level deeper.
void set_value(Message* message, const FieldDescriptor* field, bool required_only, int depth) {
  const Reflection* r = message->GetReflection();
  bool repeated = field->is_repeated();
  switch (field->cpp_type()) {
// Reflection has separate calls for repeated and singular fields, and using the wrong one is a
// fatal error, so each case chooses at run time.
#define VUM_SET(CPPTYPE, Name, value)      \
  case FieldDescriptor::CPPTYPE:           \
    if (repeated)                          \
      r->Add##Name(message, field, value); \
    else                                   \
      r->Set##Name(message, field, value); \
    break;
    // The values exercise different encodings: -2 as a plain int32 takes a ten-byte varint, 300
    // takes two bytes, and the 64-bit values do not fit in 32 bits. The string is given its
    // length, 5, because it would otherwise end at the embedded zero after three characters.
    VUM_SET(CPPTYPE_INT32, Int32, -2)
    VUM_SET(CPPTYPE_INT64, Int64, -3000000000LL)
    VUM_SET(CPPTYPE_UINT32, UInt32, 300u)
    VUM_SET(CPPTYPE_UINT64, UInt64, 5000000000ULL)
    VUM_SET(CPPTYPE_FLOAT, Float, 1.5f)
    VUM_SET(CPPTYPE_DOUBLE, Double, -2.25)
    VUM_SET(CPPTYPE_BOOL, Bool, true)
    VUM_SET(CPPTYPE_STRING, String, std::string("vum\0\xff", 5))
    VUM_SET(CPPTYPE_ENUM, Enum, field->enum_type()->value(field->enum_type()->value_count() - 1))
#undef VUM_SET
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      // Either call marks the field as present, so a nested message counts as set even if fill()
      // then adds nothing to it.
      Message* sub = repeated ? r->AddMessage(message, field) : r->MutableMessage(message, field);
      fill(sub, required_only, depth + 1);
      break;
    }
  }
}

void fill(Message* message, bool required_only, int depth) {
  const Descriptor* d = message->GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* field = d->field(i);
    // Required fields are set whatever the depth or mode, since write() refuses a message that
    // lacks one.
    if (!field->is_required() && (required_only || depth >= kDepth)) continue;
    int times = field->is_repeated() ? 2 : 1;
    for (int n = 0; n < times; ++n) set_value(message, field, required_only, depth);
  }
}

bool write(const std::string& folder, const std::string& name, size_t index,
           const Message& message) {
  // The index has to fit in one byte: 132 classes give 0 to 131, and the fuzzer's modulo by the
  // class count leaves such an index unchanged.
  std::string bytes(1, static_cast<char>(index));
  // The message is appended after the index byte already in the string.
  if (!message.IsInitialized() || !message.AppendToString(&bytes)) {
    std::fprintf(stderr, "proto_message_seeds: %s: not initialized\n", name.c_str());
    return false;
  }
  std::string path = folder + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
  // write.
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) std::perror(path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: proto_message_seeds <folder>\n");
    return 2;
  }
  std::vector<const Message*> classes = proto_classes::all();
  for (size_t i = 0; i < classes.size(); ++i) {
    // Named by the class's index (the seed's first byte) and the top-level
    // message that holds it.
    const Descriptor* top = classes[i]->GetDescriptor();
    while (top->containing_type() != nullptr) top = top->containing_type();
    char index[8];
    // Index 7 gives "007.", so the files sort in class order.
    std::snprintf(index, sizeof index, "%03zu.", i);
    const std::string name = index + top->name();
    std::unique_ptr<Message> full(classes[i]->New());
    fill(full.get(), false, 0);
    std::unique_ptr<Message> required(classes[i]->New());
    fill(required.get(), true, 0);
    if (!write(argv[1], name, i, *full) || !write(argv[1], name + ".required", i, *required))
      return 1;
  }
  return 0;
}
