// Restarts of the simulated sensor processor, through the test control and
// through the kernel's restart control file that trigger_ssr writes, with
// the library's recovery in both delivery modes.
#include <cstdlib>
#include <fstream>
#include <optional>

#include "device_root.h"
#include "sim_fixture.h"
#include "ssr.h"

namespace sim_test {
namespace {

using RestartTest = SimDeliveryTest;

constexpr auto kDownTime = 100ms;

TEST_P(RestartTest, StreamsStayStoppedUntilEachClientConfiguresAgain) {
  client c;
  c.conn->send_request(accel_config(100));
  ASSERT_TRUE(c.log.wait_samples(3));
  const uint64_t old_client = hix_sim::clients().at(0);

  framework_sim::restart(kDownTime);
  EXPECT_TRUE(framework_sim::streams().empty());
  EXPECT_EQ(framework_sim::restarts(), 1u);
  ASSERT_TRUE(c.log.wait_restored(1));
  const std::vector<uint64_t> now_open = hix_sim::clients();
  ASSERT_EQ(now_open.size(), 1u);
  EXPECT_NE(now_open[0], old_client);

  // Reconnected, but no stream until the client asks again.
  const size_t before = c.log.samples().size();
  const uint64_t last_old = c.log.samples().back().ts;
  c.conn->send_request(request(framework_sim::kAccelSuid, SNS_STD_MSGID_SNS_STD_ATTR_REQ));
  ASSERT_TRUE(wait_until([&] {
    return c.log.batches().back().msg.events(0).msg_id() == SNS_STD_MSGID_SNS_STD_ATTR_EVENT;
  }));
  EXPECT_EQ(c.log.samples().size(), before);
  EXPECT_TRUE(framework_sim::streams().empty());

  c.conn->send_request(accel_config(50));
  ASSERT_TRUE(c.log.wait_samples(before + 3));
  const std::vector<sample> all = c.log.samples();
  const std::vector<sample> resumed(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  EXPECT_GE(resumed[0].ts - last_old, uint64_t{100000000});  // the time away at least
  for (size_t n = 1; n < resumed.size(); ++n) {
    EXPECT_EQ(resumed[n].ts - resumed[n - 1].ts, 20000000u);
  }
}

// A restart ends the streams of every sensor, whichever kind: none sends
// between two answers after the client is back.
TEST_P(RestartTest, StopsTheStreamsOfEverySensor) {
  const framework_sim::suid kSensors[] = {framework_sim::kAccelSuid, framework_sim::kGyroSuid,
                                          framework_sim::kMagSuid, framework_sim::kPressureSuid};
  client c;
  for (framework_sim::suid id : kSensors) c.conn->send_request(config(id, 25));
  c.conn->send_request(on_change_config(framework_sim::kProximitySuid));
  ASSERT_TRUE(wait_until([] { return framework_sim::streams().size() == 5; }));

  framework_sim::restart(kDownTime);
  EXPECT_TRUE(framework_sim::streams().empty());
  ASSERT_TRUE(c.log.wait_restored(1));
  // Whatever was sent before the restart has arrived once the answer to a
  // request sent after it has.
  c.conn->send_request(request(framework_sim::kAccelSuid, SNS_STD_MSGID_SNS_STD_ATTR_REQ));
  ASSERT_TRUE(c.log.wait_events(framework_sim::kAccelSuid, SNS_STD_MSGID_SNS_STD_ATTR_EVENT, 1));
  const size_t batches = c.log.batches().size();
  c.conn->send_request(request(framework_sim::kAccelSuid, SNS_STD_MSGID_SNS_STD_ATTR_REQ));
  ASSERT_TRUE(c.log.wait_events(framework_sim::kAccelSuid, SNS_STD_MSGID_SNS_STD_ATTR_EVENT, 2));
  EXPECT_EQ(c.log.batches().size(), batches + 1);
  EXPECT_TRUE(framework_sim::streams().empty());
}

INSTANTIATE_TEST_SUITE_P(Delivery, RestartTest,
                         ::testing::Values(delivery::realtime, delivery::queued), delivery_name);

// trigger_ssr writes "1" to the restart file under the host root; the
// simulation restarts, the library re-establishes the connection and the
// client configures again from its error callback.
class RestartFileTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    ASSERT_NO_THROW(device_.emplace());
    root_ = device_->path();
    properties_sim::set("persist.vendor.sensors.hal_trigger_ssr", "true");
  }
  void TearDown() override {
    framework_sim::stop_watching_restart_files();
    device_.reset();
    SimTest::TearDown();
  }

  // Creates the device file `path` holding "0".
  void create(const std::string& path) { device_->add_file(path, "0"); }

  std::optional<vum_test::device_root> device_;
  std::string root_;  // its folder
};

TEST_F(RestartFileTest, NoRestartFileCannotBeWatched) {
  EXPECT_FALSE(framework_sim::watch_restart_files(kDownTime));
}

TEST_F(RestartFileTest, TriggerSsrRestartsAndTheStreamResumes) {
  for (const char* file : {"/sys/kernel/boot_nupa/ssr", "/sys/kernel/boot_adsp/ssr"}) {
    SCOPED_TRACE(file);
    framework_sim::install();
    create(file);
    ASSERT_TRUE(framework_sim::watch_restart_files(kDownTime));
    std::ofstream(root_ + file) << "0";  // written, but not "1": no restart

    client c;
    const std::string config = accel_config(50);
    c.on_restored = [&config](vum_connection& conn) { conn.send_request(config); };
    c.conn->send_request(config);
    ASSERT_TRUE(c.log.wait_samples(2));

    ASSERT_EQ(trigger_ssr(), 0);
    ASSERT_TRUE(c.log.wait_restored(1));
    EXPECT_EQ(framework_sim::restarts(), 1u);
    const size_t n = c.log.samples().size();
    ASSERT_TRUE(c.log.wait_samples(n + 3));
    ASSERT_EQ(framework_sim::streams().size(), 1u);
    EXPECT_EQ(framework_sim::streams()[0].client_id, hix_sim::clients().at(0));

    std::string cmd = "rm -rf '" + root_ + "/sys'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
}

}  // namespace
}  // namespace sim_test
