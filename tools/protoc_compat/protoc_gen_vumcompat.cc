// protoc-gen-vumcompat: adds to the C++ code of protoc's --cpp_out the names
// that callers of older generated code use, through protoc's insertion
// points. It must run in the same protoc invocation as --cpp_out, after it,
// with the same output directory.
//
// Per file <f> (mangled as in the generated descriptor table names):
//   protobuf_AddDesc_<f>()       checks the runtime's version, then registers the
//                                file, its imports first; once.
//   protobuf_AssignDesc_<f>()    assigns descriptors and reflection; once.
//   protobuf_ShutdownFile_<f>()  nothing: the runtime owns what it frees.
//   static_descriptor_initializer_<f>_  calls protobuf_AddDesc_<f>() at load.
// Per message M:
//   M::default_instance_         points at M's default instance.
//   M::ByteSize(), M::SpaceUsed()  the int-valued sizes, without deprecation.
//   a fatal check when a message is merged into itself.
//
// Parameters, as protoc's own (--vumcompat_out=<name>=<value>,...:<dir>):
//   dllexport_decl=<macro>   marks the file functions, the initializer and its
//                            type for export, as --cpp_out's option of the same
//                            name marks protoc's code;
//   export_header=<header>   included by every header, to define that macro.

#include <google/protobuf/compiler/code_generator.h>
#include <google/protobuf/compiler/cpp/names.h>
#include <google/protobuf/compiler/plugin.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/printer.h>
#include <google/protobuf/io/zero_copy_stream.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace pb = google::protobuf;
namespace cpp = google::protobuf::compiler::cpp;

// The file name with every character but letters and digits written as "_"
// and its lower-case hex code (sns_client.proto -> sns_5fclient_2eproto).
std::string file_identifier(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "_%x", c);
      out += hex;
    }
  }
  return out;
}

// Calls fn for every message of the file, each before the ones nested in it.
template <typename Fn>
void for_each_message(const pb::Descriptor* d, const Fn& fn) {
  fn(d);
  for (int i = 0; i < d->nested_type_count(); ++i) for_each_message(d->nested_type(i), fn);
}
template <typename Fn>
void for_each_message(const pb::FileDescriptor* file, const Fn& fn) {
  for (int i = 0; i < file->message_type_count(); ++i) for_each_message(file->message_type(i), fn);
}

class compat_generator : public pb::compiler::CodeGenerator {
 public:
  bool Generate(const pb::FileDescriptor* file, const std::string& parameter,
                pb::compiler::GeneratorContext* context, std::string* error) const override {
    std::string export_decl;
    std::string export_header;
    std::vector<std::pair<std::string, std::string>> options;
    pb::compiler::ParseGeneratorParameter(parameter, &options);
    for (const auto& [name, value] : options) {
      if (name == "dllexport_decl") {
        export_decl = value.empty() ? value : value + " ";
      } else if (name == "export_header") {
        export_header = value;
      } else {
        *error = "unknown parameter: " + name;
        return false;
      }
    }
    const std::string base = cpp::StripProto(file->name());
    const std::string header = base + ".pb.h";
    const std::string source = base + ".pb.cc";
    const std::string id = file_identifier(file->name());
    // protoc derives a message without fields from ZeroFieldsBase, whose
    // merge has no insertion point and nothing to corrupt when merged into
    // itself; every other message gets the self-merge check.
    const auto checks_self_merge = [](const pb::Descriptor* d) {
      return d->field_count() > 0 || d->extension_range_count() > 0;
    };
    bool any_self_merge_check = false;
    for_each_message(file, [&](const pb::Descriptor* d) {
      any_self_merge_check = any_self_merge_check || checks_self_merge(d);
    });

    if (!export_header.empty()) {
      Out out(context, header, "includes");
      out->Print("#include \"$header$\"\n", "header", export_header);
    }
    {
      Out out(context, header, "namespace_scope");
      out->Print(
          "// File functions and load-time initialiser of older generated code.\n"
          "$export$void protobuf_AddDesc_$id$();\n"
          "$export$void protobuf_AssignDesc_$id$();\n"
          "$export$void protobuf_ShutdownFile_$id$();\n"
          "struct $export$StaticDescriptorInitializer_$id$ {\n"
          "  StaticDescriptorInitializer_$id$();\n"
          "};\n"
          "$export$extern StaticDescriptorInitializer_$id$ static_descriptor_initializer_$id$_;\n",
          "id", id, "export", export_decl);
    }
    for_each_message(file, [&](const pb::Descriptor* d) {
      Out out(context, header, "class_scope:" + d->full_name());
      out->Print(
          "  static $class$* default_instance_;\n"
          "  int ByteSize() const {\n"
          "    return ::$pb$::internal::ToIntSize(ByteSizeLong());\n"
          "  }\n"
          "  int SpaceUsed() const {\n"
          "    return ::$pb$::internal::ToIntSize(SpaceUsedLong());\n"
          "  }\n",
          "class", cpp::ClassName(d), "pb", "google::protobuf");
    });

    if (any_self_merge_check) {
      Out out(context, source, "includes");
      out->Print(
          "namespace {\n"
          "// A message merged into itself.\n"
          "void MergeFromFail(int line) {\n"
          "  GOOGLE_CHECK(false) << __FILE__ << \":\" << line;\n"
          "}\n"
          "}  // namespace\n");
    }
    for_each_message(file, [&](const pb::Descriptor* d) {
      if (!checks_self_merge(d)) return;
      Out out(context, source, "class_specific_merge_from_start:" + d->full_name());
      out->Print("  if (&from == _this) MergeFromFail(__LINE__);\n");
    });
    {
      Out out(context, source, "namespace_scope");
      out->Print(
          "void protobuf_AddDesc_$id$() {\n"
          "  // The runtime loaded must suit the headers the library was built with.\n"
          "  GOOGLE_PROTOBUF_VERIFY_VERSION;\n"
          "  // The runtime registers the imports first, in protoc's order of the\n"
          "  // dependencies (sorted by name, not the order of the imports), and\n"
          "  // every file only once.\n"
          "  ::google::protobuf::internal::AddDescriptorsRunner add(&::descriptor_table_$id$);\n"
          "}\n"
          "void protobuf_AssignDesc_$id$() {\n"
          "  ::google::protobuf::internal::AssignDescriptors(&::descriptor_table_$id$);\n"
          "}\n"
          "// Default instances live in static storage and the runtime deletes the\n"
          "// reflection objects itself in ShutdownProtobufLibrary(): nothing to free.\n"
          "void protobuf_ShutdownFile_$id$() {}\n"
          "StaticDescriptorInitializer_$id$::StaticDescriptorInitializer_$id$() {\n"
          "  protobuf_AddDesc_$id$();\n"
          "}\n"
          "StaticDescriptorInitializer_$id$ static_descriptor_initializer_$id$_;\n",
          "id", id);
      for_each_message(file, [&](const pb::Descriptor* d) {
        const std::string name = cpp::ClassName(d);
        out->Print("$class$* $class$::default_instance_ = &_$class$_default_instance_._instance;\n",
                   "class", name);
      });
    }
    return true;
  }

 private:
  // A printer on one insertion point of one generated file.
  class Out {
   public:
    Out(pb::compiler::GeneratorContext* context, const std::string& file, const std::string& point)
        : stream_(context->OpenForInsert(file, point)), printer_(stream_.get(), '$') {}
    pb::io::Printer* operator->() { return &printer_; }

   private:
    std::unique_ptr<pb::io::ZeroCopyOutputStream> stream_;
    pb::io::Printer printer_;
  };
};

}  // namespace

int main(int argc, char* argv[]) {
  compat_generator generator;
  return pb::compiler::PluginMain(argc, argv, &generator);
}
