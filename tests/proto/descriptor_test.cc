// Registration of the schemas with the generated pool and message factory,
// and the nanopb options carried by their descriptors.
#include <google/protobuf/compiler/importer.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nanopb.pb.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_std_type.pb.h"
#include "sns_suid.pb.h"

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::FileDescriptor;

// Gives null when no linked-in generated code has registered a file under exactly this name, so
// the loops below assert on the result before they use it. The pool owns the descriptor.
const FileDescriptor* find_file(const std::string& name) {
  return DescriptorPool::generated_pool()->FindFileByName(name);
}

// The first field in which `held` (the pool's descriptor of `file`) differs
// from the descriptor that the schema file in the source tree parses to.
std::string first_difference(const google::protobuf::FileDescriptorProto& held,
                             const std::string& file) {
  namespace compiler = google::protobuf::compiler;
  struct errors : compiler::MultiFileErrorCollector {
    void AddError(const std::string& name, int line, int, const std::string& message) override {
      if (text.empty()) text = name + ":" + std::to_string(line + 1) + ": " + message;
    }
    std::string text;
  } parse_errors;
  // The importer keeps pointers to the tree and the error collector, so both are declared before
  // it and outlive it.
  compiler::DiskSourceTree tree;
  // Both directories are mapped to the root of the import names and are searched in the order they
  // are mapped. A schema is therefore looked for in the source tree first, and an import such as
  // google/protobuf/descriptor.proto can still be found in the second directory.
  tree.MapPath("", VUM_PROTO_DIR);
  tree.MapPath("", VUM_PROTOBUF_INCLUDE_DIR);
  compiler::Importer importer(&tree, &parse_errors);
  const FileDescriptor* parsed = importer.Import(file);
  if (parsed == nullptr) return "the schema file does not parse: " + parse_errors.text;
  // The parsed descriptor belongs to the importer's own pool, not the generated one, so the two
  // can't be compared by address. Both sides go through CopyTo instead and are compared as
  // messages, field by field.
  google::protobuf::FileDescriptorProto from_file;
  parsed->CopyTo(&from_file);
  std::string report;
  google::protobuf::util::MessageDifferencer differ;
  // Has to come before Compare, which is what fills the report.
  differ.ReportDifferencesToString(&report);
  // The schema file is the first argument, so a field reported as added is held only by the pool,
  // and one reported as deleted is only in the schema file. If the two are equal, the
  // transcription agrees with the file and it is the length in the test's table that doesn't.
  if (differ.Compare(from_file, held)) return "the schema file parses to the same descriptor";
  // The report has one line per difference. If it has no line break, find gives npos and substr
  // keeps the whole text.
  return "first difference from the schema file: " + report.substr(0, report.find('\n'));
}

// The serialized descriptor of every schema, as the pool holds it. A length
// that differs from the schema's means the transcription differs; the first
// field that differs from the schema file is printed with it.
TEST(ProtoDescriptorsTest, SerializedLengthsMatchTheSchemas) {
  struct Case {
    const char* file;
    size_t length;
  };
  const Case kCases[] = {
      {"nanopb.proto", 836},
      {"sns_std_type.proto", 829},
      {"sns_std.proto", 647},
      {"sns_client.proto", 788},
      {"sns_suid.proto", 400},
      // Standard sensor and framework service messages.
      {"sns_std_sensor.proto", 2417},
      {"sns_std_event_gated_sensor.proto", 247},
      {"sns_physical_sensor_test.proto", 677},
      {"sns_cal.proto", 322},
      {"sns_registry.proto", 599},
      {"sns_remote_proc_state.proto", 549},
      {"sns_fw.proto", 131},
      {"sns_device_mode.proto", 474},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const FileDescriptor* file = find_file(c.file);
    // A missing schema ends the test here, while a wrong length below is recorded and the loop
    // goes on to the other files.
    ASSERT_NE(file, nullptr);
    google::protobuf::FileDescriptorProto proto;
    file->CopyTo(&proto);
    const size_t length = proto.SerializeAsString().size();
    // The schema file is parsed from disk only when the lengths differ.
    EXPECT_EQ(length, c.length) << (length == c.length ? "" : first_difference(proto, c.file));
  }
}

TEST(ProtoDescriptorsTest, ImportsAreHeldInSchemaOrder) {
  struct Case {
    const char* file;
    std::vector<std::string> imports;
    std::vector<std::string> public_imports;
  };
  // A public import is listed twice, because the public list is a subset of all imports:
  // sns_std.proto has sns_std_type.proto in both.
  const Case kCases[] = {
      {"nanopb.proto", {"google/protobuf/descriptor.proto"}, {}},
      {"sns_std_type.proto", {"nanopb.proto"}, {}},
      {"sns_std.proto", {"nanopb.proto", "sns_std_type.proto"}, {"sns_std_type.proto"}},
      {"sns_client.proto", {"nanopb.proto", "sns_std.proto", "sns_std_type.proto"}, {}},
      {"sns_suid.proto", {"nanopb.proto", "sns_std_type.proto"}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    const FileDescriptor* file = find_file(c.file);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), "");
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
    std::vector<std::string> imports, public_imports;
    for (int i = 0; i < file->dependency_count(); ++i)
      imports.push_back(file->dependency(i)->name());
    // public_dependency counts within the public imports alone. For sns_std.proto, index 0 is
    // sns_std_type.proto here but nanopb.proto in the loop above.
    for (int i = 0; i < file->public_dependency_count(); ++i) {
      public_imports.push_back(file->public_dependency(i)->name());
    }
    EXPECT_EQ(imports, c.imports);
    EXPECT_EQ(public_imports, c.public_imports);
  }
}

// The generated factory hands out the classes' own default instances.
TEST(ProtoDescriptorsTest, FactoryGivesTheGeneratedPrototypes) {
  const google::protobuf::Message* kDefaults[] = {
      &NanoPBOptions::default_instance(),
      &sns_std_suid::default_instance(),
      &sns_std_attr_value::default_instance(),
      &sns_std_attr_value_data::default_instance(),
      &sns_std_attr::default_instance(),
      &sns_std_request::default_instance(),
      &sns_std_request_batch_spec::default_instance(),
      &sns_std_attr_req::default_instance(),
      &sns_std_attr_event::default_instance(),
      &sns_std_error_event::default_instance(),
      &sns_client_request_msg::default_instance(),
      &sns_client_request_msg_suspend_config::default_instance(),
      &sns_client_event_msg::default_instance(),
      &sns_client_event_msg_sns_client_event::default_instance(),
      &sns_suid_sensor::default_instance(),
      &sns_suid_req::default_instance(),
      &sns_suid_event::default_instance(),
  };
  auto* factory = google::protobuf::MessageFactory::generated_factory();
  for (const auto* instance : kDefaults) {
    SCOPED_TRACE(instance->GetTypeName());
    const auto* by_name =
        DescriptorPool::generated_pool()->FindMessageTypeByName(instance->GetTypeName());
    // Compares addresses, as a pool holds one descriptor per type. Equality also rules out a null
    // by_name, which GetPrototype must not be given.
    ASSERT_EQ(by_name, instance->GetDescriptor());
    // Also an address comparison: another empty instance of the same type would have equal
    // contents but fail here.
    EXPECT_EQ(factory->GetPrototype(by_name), instance);
  }
}

TEST(ProtoDescriptorsTest, NanopbOptionsReadThroughTheExtensions) {
  // Extension numbers need to be unique only within the message they extend, so options of
  // different kinds can share 1010.
  EXPECT_EQ(nanopb_fileopt.number(), 1010);
  EXPECT_EQ(nanopb_msgopt.number(), 1010);
  EXPECT_EQ(nanopb_enumopt.number(), 1010);
  EXPECT_EQ(nanopb.number(), 1010);

  struct Case {
    const google::protobuf::EnumDescriptor* descriptor;
    bool long_names;
  };
  const Case kEnums[] = {
      {sns_std_error_descriptor(), false},
      {sns_std_client_processor_descriptor(), false},
      {sns_std_msgid_descriptor(), false},
      {sns_client_msgid_descriptor(), false},
      {sns_client_delivery_descriptor(), false},
      {sns_suid_msgid_descriptor(), false},
      {FieldType_descriptor(), true},
      {IntSize_descriptor(), true},
  };
  for (const Case& c : kEnums) {
    SCOPED_TRACE(c.descriptor->name());
    const auto& options = c.descriptor->options();
    // An enum without the extension still reads long_names as true, because GetExtension then
    // returns the default instance. HasExtension separates the two cases: the sns enums carry the
    // option with false, while FieldType and IntSize carry none and show the default.
    EXPECT_EQ(options.HasExtension(nanopb_enumopt), !c.long_names);
    EXPECT_EQ(options.GetExtension(nanopb_enumopt).long_names(), c.long_names);
  }

  EXPECT_TRUE(
      sns_std_attr_value_data::descriptor()->options().GetExtension(nanopb_msgopt).no_unions());
  EXPECT_FALSE(sns_std_attr_value::descriptor()->options().HasExtension(nanopb_msgopt));
  EXPECT_EQ(find_file("nanopb.proto")->options().java_package().size(), 24u);
}

// Defaults that the schemas state, as the descriptors carry them.
TEST(ProtoDescriptorsTest, StatedDefaults) {
  const auto* proc =
      sns_client_request_msg_suspend_config::descriptor()->FindFieldByName("client_proc_type");
  // Checked first because default_value_enum also answers for a field with no stated default,
  // giving the enum's first value.
  ASSERT_TRUE(proc->has_default_value());
  EXPECT_EQ(proc->default_value_enum()->number(), SNS_STD_CLIENT_PROCESSOR_APSS);

  const auto* low = sns_suid_sensor::descriptor()->FindFieldByName("suid_low");
  EXPECT_EQ(low->default_value_uint64(), 0xABABABABABABABABull);

  // Not stated: the proto2 default, no explicit default in the descriptor.
  EXPECT_FALSE(sns_std_suid::descriptor()->FindFieldByName("suid_low")->has_default_value());
  // For a scalar field, an unstated default and a stated zero read the same through the value
  // getters, so only has_default_value can tell them apart.
  EXPECT_FALSE(
      sns_suid_req::descriptor()->FindFieldByName("register_updates")->has_default_value());
}

}  // namespace
