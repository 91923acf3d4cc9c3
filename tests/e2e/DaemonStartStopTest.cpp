// The daemon starts for real and stops in order: it runs as the service account with exactly
// the network capabilities, reads its parameters from the database, writes its trace, and ends
// with exit code 0 on each quit signal, also while start-up still waits on its database; without
// its process node, a usable database or a usable address it ends with exit code 1 and the line
// that says why (which database and the system's or the server's reason).
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

#include "e2e/DaemonHarness.h"

namespace {

using qtftp::test::DaemonHarness;
using qtftp::test::DaemonOptions;

constexpr const char* kStarted = "Configuration thread started";

// The start helpers skip the test when the machine lacks what it needs, or fail it; the test
// then returns.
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
  if (IsSkipped() || HasFatalFailure()) {
    return;
  }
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
  if (IsSkipped() || HasFatalFailure()) {
    return;
  }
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
  if (IsSkipped() || HasFatalFailure()) {
    return;
  }
  EXPECT_EQ(harness.waitForExit(), 1);
  EXPECT_NE(harness.collect().find("InitTrace()-init error"), std::string::npos)
      << harness.collect();
}

// A table that cannot be read never passes for an empty one: the start ends with the database's
// message.
TEST_F(DaemonStartStopTest, ADroppedTableEndsTheStartWithTheDatabasesMessage) {
  DaemonOptions options;
  options.sql = {"DROP TABLE devicepool"};
  startOrSkip(options);
  if (IsSkipped() || HasFatalFailure()) {
    return;
  }
  EXPECT_EQ(harness.waitForExit(std::chrono::seconds(60)), 1);
  const std::string output = harness.collect();
  EXPECT_NE(output.find("TBL{devicepool} SQL{select * from devicepool ;}"), std::string::npos)
      << output;
  EXPECT_NE(output.find("no such table: devicepool"), std::string::npos) << output;
}

struct DatabaseFault {
  const char* name;
  std::function<void(const std::filesystem::path& file)> make;
  const char* reason;
};

void PrintTo(const DatabaseFault& fault, std::ostream* os) { *os << fault.name; }

class DatabaseFaultTest : public DaemonStartStopTest,
                          public ::testing::WithParamInterface<DatabaseFault> {};

// The daemon runs as the service account, so a file it may not read is refused to it even though
// the test runs as root.
TEST_P(DatabaseFaultTest, AnUnusableDatabaseFileEndsTheStartNamingTheFileAndTheReason) {
  const std::string failed = harness.prepare();
  if (!failed.empty()) {
    GTEST_SKIP() << failed;
  }
  const auto file = harness.root() / "usr/local/vx/db/qtftp.db";
  GetParam().make(file);
  ASSERT_TRUE(harness.start());
  EXPECT_EQ(harness.waitForExit(std::chrono::seconds(60)), 1);
  const std::string output = harness.collect();
  EXPECT_NE(output.find("Cannot start: "), std::string::npos) << output;
  EXPECT_NE(output.find("SQLite database file \"" + file.string() + "\""), std::string::npos)
      << output;
  EXPECT_NE(output.find(GetParam().reason), std::string::npos) << output;
  EXPECT_EQ(output.find("InitTrace()"), std::string::npos) << output;
  if (std::string(GetParam().name) == "Missing") {
    EXPECT_FALSE(std::filesystem::exists(file)) << "the next start would hide the cause";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, DatabaseFaultTest,
    ::testing::Values(
        DatabaseFault{"Missing", [](const auto& file) { std::filesystem::remove(file); },
                      "No such file or directory"},
        DatabaseFault{"Unreadable", [](const auto& file) { ::chmod(file.c_str(), 0); },
                      "Permission denied"},
        DatabaseFault{"NotADatabase",
                      [](const auto& file) { std::ofstream(file) << std::string(8192, 'x'); },
                      "file is not a database"}),
    [](const auto& info) { return std::string(info.param.name); });

// A PostgreSQL server on a host whose packets are dropped: the test's network routes 10.9.7.0/24
// into loopback, where no address answers, so a connect sees no reply at all.
class UnreachableDatabaseTest : public DaemonStartStopTest {
 protected:
  static constexpr const char* kHost = "10.9.7.7";
  static constexpr const char* kPassword = "s3cret-pw";

  void startAgainstDroppingHost(const std::string& extraSettings = "") {
    const std::string failed = harness.prepare();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    ASSERT_EQ(std::system("ip route add 10.9.7.0/24 dev lo"), 0);
    const auto settings = harness.root() / "usr/local/platform/conf/preferences/dbl.conf";
    std::ofstream(settings) << "dsn=Driver=PostgreSQL Unicode;Servername=" << kHost
                            << ";Port=5432;Database=qtftp;Uid=qtftp;Pwd=" << kPassword << "\n"
                            << extraSettings;
    ASSERT_EQ(std::system(("chown qtftp:qtftp " + settings.string()).c_str()), 0);
    ::chmod(settings.c_str(), 0600);
    ASSERT_TRUE(harness.start());
  }

  // True once a connect to the host waits for its answer (SYN sent), as /proc shows it for
  // this network namespace: "0707090A:1538" is 10.9.7.7 port 5432.
  static bool connectWaits() {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
      if (line.find(" 0707090A:1538 02 ") != std::string::npos) {
        return true;
      }
    }
    return false;
  }
};

TEST_F(UnreachableDatabaseTest, TheStartEndsWithinTheLoginTimeoutNamingTheHost) {
  startAgainstDroppingHost();
  if (IsSkipped() || HasFatalFailure()) {
    return;
  }
  // The default limit is a few seconds per connect; without one the system retries for minutes.
  EXPECT_EQ(harness.waitForExit(std::chrono::seconds(60)), 1);
  const std::string output = harness.collect();
  EXPECT_NE(output.find("PostgreSQL database \"qtftp\" on 10.9.7.7:5432"), std::string::npos)
      << output;
  EXPECT_NE(output.find("timeout"), std::string::npos) << output;
  EXPECT_EQ(output.find(kPassword), std::string::npos) << output;
}

TEST_F(UnreachableDatabaseTest, AStopSignalWhileTheConnectWaitsEndsTheStartWithExitCodeZero) {
  startAgainstDroppingHost("logintimeout=600\n");
  if (IsSkipped() || HasFatalFailure()) {
    return;
  }
  ASSERT_TRUE(
      qtftp::test::waitUntil(&UnreachableDatabaseTest::connectWaits, std::chrono::seconds(30)))
      << harness.collect();
  EXPECT_EQ(harness.stop(SIGTERM, std::chrono::seconds(15)), 0) << harness.collect();
  EXPECT_NE(harness.collect().find("Signal[15] Received to QUIT during start-up, quitting."),
            std::string::npos)
      << harness.collect();
}

TEST_F(DaemonStartStopTest, AHostNameThatResolvesOnlyToLoopbackEndsTheStartWithExitCodeOne) {
  DaemonOptions options;
  options.network.hostsFile = "127.0.0.1 localhost tftp-node1\n";
  startOrSkip(options);
  if (IsSkipped() || HasFatalFailure()) {
    return;
  }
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
