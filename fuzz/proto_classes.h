// The generated message classes of the schemas, for proto_message_fuzzer
// and the program that writes its seeds: every message of every schema
// file in the generated pool, nested ones included, each the prototype of
// the generated factory. In file-name order, so that an index names the
// same class in every run.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor_database.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace proto_classes {

// The schema files and their message classes, nested ones included: what
// all() requires the generated pool to hold.
constexpr size_t kSchemaFiles = 93;
constexpr size_t kMessageClasses = 132;

inline void add(const google::protobuf::Descriptor* descriptor,
                std::vector<const google::protobuf::Message*>* out) {
  const google::protobuf::Message* prototype =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(descriptor);
  if (prototype == nullptr || prototype->GetDescriptor() != descriptor) {
    std::fprintf(stderr, "no generated class for %s\n", descriptor->full_name().c_str());
    std::abort();
  }
  out->push_back(prototype);
  for (int i = 0; i < descriptor->nested_type_count(); ++i) add(descriptor->nested_type(i), out);
}

// Aborts unless the pool holds the schemas' files and classes, protobuf's
// own files left aside.
inline std::vector<const google::protobuf::Message*> all() {
  using google::protobuf::DescriptorPool;
  std::vector<std::string> names;
  if (!DescriptorPool::internal_generated_database()->FindAllFileNames(&names)) std::abort();
  std::sort(names.begin(), names.end());
  std::vector<const google::protobuf::Message*> classes;
  size_t files = 0;
  for (const std::string& name : names) {
    if (name.rfind("google/protobuf/", 0) == 0) continue;
    const google::protobuf::FileDescriptor* file =
        DescriptorPool::generated_pool()->FindFileByName(name);
    if (file == nullptr) std::abort();
    ++files;
    for (int i = 0; i < file->message_type_count(); ++i) add(file->message_type(i), &classes);
  }
  if (files != kSchemaFiles || classes.size() != kMessageClasses) {
    std::fprintf(stderr, "%zu schema files and %zu message classes in the generated pool\n", files,
                 classes.size());
    std::abort();
  }
  return classes;
}

}  // namespace proto_classes
