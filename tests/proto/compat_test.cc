// The names of older generated code that the build adds to every schema.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "nanopb.pb.h"
#include "sns_client.pb.h"
#include "sns_std.pb.h"
#include "sns_std_type.pb.h"
#include "sns_suid.pb.h"

namespace {

// Checks that names which older generated protobuf code offered still compile, link and behave
// beside the current classes. The first test calls the per-file functions through a table, then
// uses the pool and a message to show that both still work. The others look at the static
// initializer objects and at the default_instance_ pointers, which have to lead to the same
// objects as default_instance(). The last test reads those objects through their getters.
TEST(ProtoCompatTest, FileFunctionsCanBeCalledRepeatedly) {
  struct Case {
    const char* file;
    void (*add)();
    void (*assign)();
    void (*shutdown)();
  };
  const Case kCases[] = {
      {"nanopb.proto", protobuf_AddDesc_nanopb_2eproto, protobuf_AssignDesc_nanopb_2eproto,
       protobuf_ShutdownFile_nanopb_2eproto},
      {"sns_std_type.proto", protobuf_AddDesc_sns_5fstd_5ftype_2eproto,
       protobuf_AssignDesc_sns_5fstd_5ftype_2eproto,
       protobuf_ShutdownFile_sns_5fstd_5ftype_2eproto},
      {"sns_std.proto", protobuf_AddDesc_sns_5fstd_2eproto, protobuf_AssignDesc_sns_5fstd_2eproto,
       protobuf_ShutdownFile_sns_5fstd_2eproto},
      {"sns_client.proto", protobuf_AddDesc_sns_5fclient_2eproto,
       protobuf_AssignDesc_sns_5fclient_2eproto, protobuf_ShutdownFile_sns_5fclient_2eproto},
      {"sns_suid.proto", protobuf_AddDesc_sns_5fsuid_2eproto,
       protobuf_AssignDesc_sns_5fsuid_2eproto, protobuf_ShutdownFile_sns_5fsuid_2eproto},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    for (int i = 0; i < 3; ++i) {
      c.add();
      c.assign();
    }
    // Shutdown runs twice in a row, and the pool must still find the file right after it, so the
    // call may neither fail on repetition nor unregister anything.
    c.shutdown();
    c.shutdown();
    EXPECT_NE(google::protobuf::DescriptorPool::generated_pool()->FindFileByName(c.file), nullptr);
  }
  // Still usable after the calls above.
  sns_std_suid suid;
  suid.set_suid_low(1);
  suid.set_suid_high(2);
  // Both fields have a fixed width of 64 bits: one tag byte and eight value bytes each, so 2 * 9 =
  // 18 whatever the values.
  EXPECT_EQ(suid.ByteSize(), 18);
  EXPECT_EQ(suid.GetDescriptor()->full_name(), "sns_std_suid");
}

template <typename M>
void expect_default_instance_pointer() {
  SCOPED_TRACE(M::descriptor()->full_name());
  // A failed ASSERT returns from this helper only, so the caller goes on to the remaining message
  // types.
  ASSERT_NE(M::default_instance_, nullptr);
  EXPECT_EQ(M::default_instance_, &M::default_instance());
}

TEST(ProtoCompatTest, DefaultInstancePointers) {
  expect_default_instance_pointer<NanoPBOptions>();
  expect_default_instance_pointer<sns_std_suid>();
  expect_default_instance_pointer<sns_std_attr_value>();
  expect_default_instance_pointer<sns_std_attr_value_data>();
  expect_default_instance_pointer<sns_std_attr>();
  expect_default_instance_pointer<sns_std_request>();
  expect_default_instance_pointer<sns_std_request_batch_spec>();
  expect_default_instance_pointer<sns_std_attr_req>();
  expect_default_instance_pointer<sns_std_attr_event>();
  expect_default_instance_pointer<sns_std_error_event>();
  expect_default_instance_pointer<sns_client_request_msg>();
  expect_default_instance_pointer<sns_client_request_msg_suspend_config>();
  expect_default_instance_pointer<sns_client_event_msg>();
  expect_default_instance_pointer<sns_client_event_msg_sns_client_event>();
  expect_default_instance_pointer<sns_suid_sensor>();
  expect_default_instance_pointer<sns_suid_req>();
  expect_default_instance_pointer<sns_suid_event>();
}

// The default instances read as a tree of defaults.
TEST(ProtoCompatTest, DefaultInstancesHoldTheDefaults) {
  const auto& request = sns_client_request_msg::default_instance();
  // Addresses are compared, not contents: the getter of an unset sub-message returns the shared
  // default instance of that type without creating one in the parent.
  EXPECT_EQ(&request.suid(), &sns_std_suid::default_instance());
  EXPECT_EQ(&request.susp_config(), &sns_client_request_msg_suspend_config::default_instance());
  EXPECT_EQ(&request.request(), &sns_std_request::default_instance());
  EXPECT_EQ(request.susp_config().client_proc_type(), SNS_STD_CLIENT_PROCESSOR_APSS);
  EXPECT_EQ(&sns_client_event_msg::default_instance().suid(), &sns_std_suid::default_instance());
  EXPECT_EQ(&sns_std_request::default_instance().batching(),
            &sns_std_request_batch_spec::default_instance());
  EXPECT_EQ(&sns_std_attr::default_instance().value(), &sns_std_attr_value::default_instance());
  // The schema states this default, so an unset field reads it instead of zero.
  EXPECT_EQ(sns_suid_sensor::default_instance().suid_low(), 0xABABABABABABABABull);
  EXPECT_EQ(sns_suid_sensor::default_instance().suid_high(), 0xABABABABABABABABull);
  EXPECT_TRUE(sns_suid_req::default_instance().default_only());
  EXPECT_TRUE(NanoPBOptions::default_instance().long_names());
  // No member of the oneof is chosen in a default instance, so the case is the not-set marker.
  EXPECT_EQ(sns_std_attr_value_data::default_instance().value_case(),
            sns_std_attr_value_data::VALUE_NOT_SET);
}

}  // namespace
