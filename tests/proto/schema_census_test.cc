// The whole set of schemas as the generated pool holds it: how many files,
// messages, enums, fields and oneofs there are, counted from the descriptors.
// A schema that was left out, or a message, enum or field dropped or added
// in transcription, changes one of the totals.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "nanopb.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FileDescriptor;

// Every schema file of the source tree (VUM_SCHEMA_FILES, set by the build).
std::vector<std::string> schema_files() {
  std::vector<std::string> names;
  std::istringstream list(VUM_SCHEMA_FILES);
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  return names;
}

struct census {
  int files = 0;
  int messages = 0;
  int enums = 0;
  int fields = 0;  // fields of messages, each with its field-number constant
  int oneofs = 0;
  int import_only_files = 0;
  int enum_only_files = 0;
  int msgid_enums = 0;
  int short_name_enums = 0;  // (nanopb_enumopt).long_names = false

  void count(const Descriptor* d) {
    ++messages;
    fields += d->field_count();
    oneofs += d->oneof_decl_count();
    for (int i = 0; i < d->enum_type_count(); ++i) count(d->enum_type(i));
    for (int i = 0; i < d->nested_type_count(); ++i) count(d->nested_type(i));
  }
  void count(const EnumDescriptor* e) {
    ++enums;
    if (!e->options().GetExtension(nanopb_enumopt).long_names()) ++short_name_enums;
  }
  void count(const FileDescriptor* f) {
    ++files;
    for (int i = 0; i < f->message_type_count(); ++i) count(f->message_type(i));
    for (int i = 0; i < f->enum_type_count(); ++i) count(f->enum_type(i));
    const std::string msgid = f->name().substr(0, f->name().size() - 6) + "_msgid";
    if (f->FindEnumTypeByName(msgid) != nullptr) ++msgid_enums;
    if (f->message_type_count() == 0 && f->enum_type_count() == 0 && f->extension_count() == 0) {
      ++import_only_files;
    } else if (f->message_type_count() == 0 && f->extension_count() == 0) {
      ++enum_only_files;
    }
  }
};

TEST(ProtoCensusTest, ThePoolHoldsEverySchemaWithItsTypes) {
  census c;
  for (const std::string& name : schema_files()) {
    const FileDescriptor* file = DescriptorPool::generated_pool()->FindFileByName(name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2) << name;
    EXPECT_EQ(file->package(), "") << name;
    c.count(file);
  }
  EXPECT_EQ(c.files, 93);
  EXPECT_EQ(c.messages, 132);
  EXPECT_EQ(c.enums, 129);
  EXPECT_EQ(c.fields, 348);
  EXPECT_EQ(c.oneofs, 6);
  EXPECT_EQ(c.import_only_files, 24);
  EXPECT_EQ(c.enum_only_files, 12);
  EXPECT_EQ(c.msgid_enums, 66);
  EXPECT_EQ(c.short_name_enums, 126);
}

}  // namespace
