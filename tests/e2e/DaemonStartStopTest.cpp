// The daemon starts for real and stops in order: it runs as the service account with exactly
// the network capabilities, reads its parameters from the database, writes its trace, and ends
// with exit code 0 on each quit signal; without its process node or a usable address it ends
// with exit code 1 and the line that says why.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>

#include <string>

#include "e2e/DaemonHarness.h"

namespace {

using qtftp::test::DaemonHarness;
using qtftp::test::DaemonOptions;

constexpr const char* kStarted = "Configuration thread started";

class DaemonStartStopTest : public ::testing::Test {
 protected:
  void startOrSkip(const DaemonOptions& options = {}) {
    const std::string failed = harness.prepare(options);
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    ASSERT_TRUE(harness.start());
  }
  DaemonHarness harness;
};

TEST_F(DaemonStartStopTest, RunsAsServiceAccountWithNetworkCapabilitiesReadsParametersAndStops) {
  startOrSkip();
  ASSERT_TRUE(harness.waitFor(kStarted)) << harness.collect();
  ASSERT_TRUE(harness.waitFor("Runtime started")) << harness.collect();

  const passwd* account = getpwnam("qtftp");
  ASSERT_NE(account, nullptr);
  const std::string uid = std::to_string(account->pw_uid);
  EXPECT_EQ(harness.procStatus("Uid"), uid + "\t" + uid + "\t" + uid + "\t" + uid);
  // CAP_NET_BIND_SERVICE (10) and CAP_NET_ADMIN (12), nothing else, in all three sets.
  for (const char* set : {"CapEff", "CapPrm", "CapInh"}) {
    SCOPED_TRACE(set);
    EXPECT_EQ(harness.procStatus(set), "0000000000001400");
  }
  // The node's own row (400) wins over the stored default (500); a stored URL is read as text.
  const std::string trace = harness.collect();
  EXPECT_NE(trace.find("MaximumServingThreadCount = 400"), std::string::npos);
  EXPECT_NE(trace.find("URLServices = http://tftp-node1.demo:6970/services"), std::string::npos);

  EXPECT_EQ(trace.find("counter store refused"), std::string::npos);
  // The file-system monitor announced its feature and watches the TFTP folder.
  EXPECT_EQ(DaemonHarness::readAll(harness.root() / "usr/local/vx/conf/tftp_meta.txt"),
            "iNotifyFolder=CTL+TZ\n");
  EXPECT_NE(trace.find("FileSystem Monitor thread started"), std::string::npos);

  EXPECT_EQ(harness.stop(SIGTERM), 0);
  const std::string after = harness.collect();
  EXPECT_NE(after.find("Signal[15] Received to QUIT, quitting."), std::string::npos);
  EXPECT_NE(after.find("Stop config event - quiting"), std::string::npos);
  EXPECT_NE(after.find("ServiceStopped"), std::string::npos);
  // Once the runtime runs, the application trace goes into its signal-trace file.
  EXPECT_NE(after.find("|AppInfo  |Stop config event - quiting"), std::string::npos);
}

class QuitSignalTest : public DaemonStartStopTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignalTest, EveryQuitSignalEndsTheServiceWithExitCodeZero) {
  startOrSkip();
  ASSERT_TRUE(harness.waitFor(kStarted)) << harness.collect();
  EXPECT_EQ(harness.stop(GetParam()), 0);
  EXPECT_NE(harness.collect().find("Signal[" + std::to_string(GetParam()) + "] Received to QUIT"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, QuitSignalTest, ::testing::Values(SIGINT, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

TEST_F(DaemonStartStopTest, ADatabaseWithoutThisNodeEndsTheStartWithExitCodeOne) {
  DaemonOptions options;
  options.sql = {"DELETE FROM processnode WHERE name = 'tftp-node1'"};
  startOrSkip(options);
  EXPECT_EQ(harness.waitForExit(), 1);
  EXPECT_NE(harness.collect().find("InitTrace()-init error"), std::string::npos)
      << harness.collect();
}

TEST_F(DaemonStartStopTest, AHostNameThatResolvesOnlyToLoopbackEndsTheStartWithExitCodeOne) {
  DaemonOptions options;
  options.network.hostsFile = "127.0.0.1 localhost tftp-node1\n";
  startOrSkip(options);
  EXPECT_EQ(harness.waitForExit(), 1);
  EXPECT_NE(harness.collect().find("ERROR: Can't resolve ip: Host(tftp-node1) IP(127.0.0.1"),
            std::string::npos)
      << harness.collect();
}

TEST_F(DaemonStartStopTest, AStartWithoutTheRightToKeepCapabilitiesEndsWithExitCodeOne) {
  const std::string failed = harness.prepare();
  if (!failed.empty()) {
    GTEST_SKIP() << failed;
  }
  // Started as the service account itself: it may not take the network capabilities.
  ASSERT_TRUE(harness.start({"setpriv", "--reuid=qtftp", "--regid=qtftp", "--clear-groups"}));
  EXPECT_EQ(harness.waitForExit(), 1);
  EXPECT_NE(harness.collect().find("*** cap_set_proc() failed error(1)"), std::string::npos)
      << harness.collect();
}

}  // namespace
