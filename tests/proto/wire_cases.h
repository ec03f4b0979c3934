// Table runners of the schema tests: messages built through their accessors
// and the bytes they write, bytes read into a new message and what it writes
// back, enum validity, and the descriptor lists the tables compare.
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hex.h"

namespace vum_test {

// A new M filled by `fill`.
template <typename M>
std::unique_ptr<google::protobuf::Message> make(const std::function<void(M*)>& fill) {
  auto m = std::make_unique<M>();
  fill(m.get());
  return m;
}

// A new M with nothing set.
template <typename M>
std::unique_ptr<google::protobuf::Message> fresh() {
  return std::make_unique<M>();
}

// A message built through its accessors, the bytes it writes and whether it
// is initialized.
struct written_case {
  const char* name;
  std::function<std::unique_ptr<google::protobuf::Message>()> build;
  const char* hex;
  bool initialized;
};

// Checks every case; `also` checks more of each built message and its bytes.
template <size_t N>
void expect_written(const written_case (&cases)[N],
                    const std::function<void(const google::protobuf::Message&, const std::string&)>&
                        also = nullptr) {
  for (const written_case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = c.build();
    const std::string bytes = m->SerializePartialAsString();
    EXPECT_EQ(to_hex(bytes), c.hex);
    if (also) also(*m, bytes);
    EXPECT_EQ(m->IsInitialized(), c.initialized);
  }
}

// Bytes read into a new message of the prototype's type: whether the
// whole-message parse accepts them, and what the partially parsed message
// writes back.
struct read_case {
  const char* name;
  const google::protobuf::Message& prototype;
  const char* in;
  bool full_parse;
  const char* out;
};

// Checks every case; stops at the first input the partial parse rejects.
template <size_t N>
void expect_read(const read_case (&cases)[N]) {
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<google::protobuf::Message> full(c.prototype.New());
    EXPECT_EQ(full->ParseFromString(from_hex(c.in)), c.full_parse);
    std::unique_ptr<google::protobuf::Message> partial(c.prototype.New());
    ASSERT_TRUE(partial->ParsePartialFromString(from_hex(c.in)));
    EXPECT_EQ(to_hex(partial->SerializePartialAsString()), c.out);
  }
}

// Values an enum's E_IsValid accepts and values it rejects.
struct enum_validity_case {
  const char* name;
  bool (*is_valid)(int);
  std::vector<int> valid;
  std::vector<int> invalid;
};

template <size_t N>
void expect_enum_validity(const enum_validity_case (&cases)[N]) {
  for (const enum_validity_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int v : c.valid) EXPECT_TRUE(c.is_valid(v)) << v;
    for (int v : c.invalid) EXPECT_FALSE(c.is_valid(v)) << v;
  }
}

// The file's imports, in declaration order.
inline std::vector<std::string> imports_of(const google::protobuf::FileDescriptor* file) {
  std::vector<std::string> names;
  for (int i = 0; i < file->dependency_count(); ++i) names.push_back(file->dependency(i)->name());
  return names;
}

// The enum's value numbers, in declaration order.
inline std::vector<int> value_numbers(const google::protobuf::EnumDescriptor* e) {
  std::vector<int> numbers;
  for (int i = 0; i < e->value_count(); ++i) numbers.push_back(e->value(i)->number());
  return numbers;
}

}  // namespace vum_test
