// Two daemons, each the file server of its own cluster with its own database, in two network
// namespaces joined by a veth pair: A (10.9.0.1, the test's namespace) lists B (10.9.0.2) as its
// peer cluster and B lists A. A file only B has is found on B and served by A: a static file is
// fetched once and then served from A's own copy (also with B gone, whose address A then
// reports down); a name neither has is
// answered not found, and B, asked by A's proxy connection, does not search further (no loop
// between them); a peer added to A's database while A runs is asked from then on.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "e2e/DaemonHarness.h"

namespace {

using namespace std::chrono_literals;
using qtftp::test::DaemonHarness;
using qtftp::test::DaemonOptions;

constexpr const char* kHostsA = "127.0.0.1 localhost\n10.9.0.1 tftp-node1\n10.9.0.2 tftp-node2\n";
constexpr const char* kHostsB = "127.0.0.1 localhost\n10.9.0.2 tftp-node2\n10.9.0.1 tftp-node1\n";

// The remote cluster's TFTP service (kind 4), activated, at one address; enabled or not.
std::string peerRow(const std::string& pkid, const std::string& address, bool enabled = true) {
  return "INSERT INTO remoteclusterservicemapdynamic (pkid, datetimestamp, enabled, "
         "fkremotecluster, isclustersecure, isremoteactivated, overrideserviceaddress, "
         "remoteipaddr1, remoteipaddr2, remoteipaddr3, remoteport, remoteserverslist, "
         "remotetrunkpkid, tkinterclusterservice) VALUES ('" +
         pkid + "', 0, " + (enabled ? "1" : "0") + ", 'rc-" + pkid + "', 0, 1, 0, '" + address +
         "', '', '', 6970, '', '', 4)";
}

int run(const std::string& command) {
  const int status = std::system(("timeout 20 " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TwoClusterDaemonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DaemonOptions a;
    a.network.hostsFile = kHostsA;
    a.sql = {peerRow("peer-b", "10.9.0.2", peerAtStart())};
    if (std::string failed = A.prepare(a); !failed.empty()) {
      GTEST_SKIP() << failed;
    }
    DaemonOptions b;
    b.enterNetwork = false;
    b.network.hostName = "tftp-node2";
    b.sql = {peerRow("peer-a", "10.9.0.1")};
    ASSERT_EQ(B.prepare(b), "");
    const auto folderB = B.root() / "usr/local/vx/tftp";
    std::filesystem::create_directories(folderB);
    staticContent = DaemonHarness::writePatternFile(folderB / "e2e-only-b.loads", 5000);
    const auto hostsB = B.root() / "tmp/hosts";
    std::ofstream(hostsB) << kHostsB;
    ::chmod(hostsB.c_str(), 0644);

    // B gets namespaces of its own (its hosts file over A's, whose file is gone once mounted)
    // and waits for its end of the veth pair before it starts.
    const std::string script =
        "hostname tftp-node2 && umount /etc/hosts; mount --bind " + hostsB.string() +
        " /etc/hosts && ip link set lo up && ip addr add 10.9.0.2/32 dev lo && "
        "i=0; while ! ip link show vb >/dev/null 2>&1; do i=$((i+1)); [ $i -gt 600 ] && exit 9; "
        "sleep 0.05; done; ip link set vb up && ip route add 10.9.0.1/32 dev vb && exec \"$0\"";
    ::setenv("QTFTP_ROOT", B.root().c_str(), 1);
    ASSERT_TRUE(B.start({"unshare", "--net", "--uts", "--mount", "--", "sh", "-c", script}));
    // The platform's folder of the copies fetched from other clusters.
    for (const DaemonHarness* daemon : {&A, &B}) {
      std::filesystem::create_directories(daemon->root() / "common/log/remote");
      ASSERT_EQ(run("chown -R qtftp:qtftp " + (daemon->root() / "common").string()), 0);
    }
    ::setenv("QTFTP_ROOT", A.root().c_str(), 1);
    ASSERT_EQ(run("ip link add va type veth peer name vb netns " + std::to_string(B.pid())), 0);
    ASSERT_EQ(run("ip link set va up"), 0);
    ASSERT_EQ(run("ip route add 10.9.0.2/32 dev va"), 0);
    // A's clients connect once at its start and then only every 60 seconds: B listens first.
    ASSERT_TRUE(B.waitFor("Configuration thread started")) << B.collect();
    ASSERT_TRUE(A.start());
    ASSERT_TRUE(A.waitFor("Configuration thread started")) << A.collect();
    if (peerAtStart()) {
      waitForPeerUp();
    }
  }
  // A client of A reports B up (2 seconds after it connected). Until then A's searches are
  // answered as failures at once, and after four of them A closes requests for that name.
  void waitForPeerUp() { ASSERT_TRUE(A.waitFor("RemotePeerUp")) << A.collect(); }
  // Whether A's database lists B enabled before A starts.
  virtual bool peerAtStart() const { return true; }
  std::string out(const char* name) const { return (A.root() / "tmp" / name).string(); }
  // Fetches name from A over HTTP until it is served (A answers 503 while it searches);
  // the HTTP status of the last attempt.
  int fetch(const std::string& name, const std::string& to, int attempts = 60) {
    int code = 0;
    for (int i = 0; i < attempts; ++i) {
      const std::string command = "curl -s --max-time 10 -o " + to +
                                  " -w '%{http_code}' http://10.9.0.1:6970/" + name + " > " +
                                  out("code");
      run(command);
      code = std::atoi(DaemonHarness::readAll(out("code")).c_str());
      if (code != 503 && code != 0) {
        return code;
      }
      std::this_thread::sleep_for(500ms);
    }
    return code;
  }

  DaemonHarness A;
  DaemonHarness B;
  std::string staticContent;
};

TEST_F(TwoClusterDaemonTest, AStaticFileOfThePeerIsFetchedOnceThenServedFromTheLocalCopy) {
  ASSERT_EQ(fetch("e2e-only-b.loads", out("static")), 200) << A.collect() << B.collect();
  EXPECT_EQ(DaemonHarness::readAll(out("static")), staticContent);
  const auto copy = A.root() / "common/log/remote/e2e-only-b.loads";
  ASSERT_TRUE(std::filesystem::exists(copy)) << A.collect();
  // B gone: A serves its own copy.
  EXPECT_EQ(B.stop(), 0);
  std::filesystem::remove(out("static"));
  ASSERT_EQ(fetch("e2e-only-b.loads", out("static"), 5), 200) << A.collect();
  EXPECT_EQ(DaemonHarness::readAll(out("static")), staticContent);
  // A name A has to search for now finds B down: the alarm names its address.
  EXPECT_EQ(fetch("e2e-after-b.loads", out("after"), 1), 503);
  EXPECT_TRUE(A.waitFor("OFFClusternodedown: IpAddress [10.9.0.2]", 30s)) << A.collect();
}

TEST_F(TwoClusterDaemonTest, ANameNeitherHasIsNotFoundAndThePeerDoesNotSearchOnward) {
  EXPECT_EQ(fetch("e2e-nowhere.loads", out("none")), 404) << A.collect();
  EXPECT_TRUE(B.waitFor("ProxyReq header field is set", 10s)) << B.collect();
  EXPECT_EQ(B.collect().find("Sending New SearchReq signal"), std::string::npos);
}

class TwoClusterLatePeerTest : public TwoClusterDaemonTest {
 protected:
  bool peerAtStart() const override { return false; }
};

TEST_F(TwoClusterLatePeerTest, APeerAddedToTheDatabaseAtRunTimeIsAskedFromThenOn) {
  EXPECT_EQ(fetch("e2e-only-b.loads", out("before")), 404) << A.collect();
  // An administrator enables the remote cluster's service.
  ASSERT_TRUE(
      A.runSql("UPDATE remoteclusterservicemapdynamic SET enabled = 1 WHERE pkid = 'peer-b';"));
  ASSERT_TRUE(A.waitFor("Creating a new Cluster with clusterId (peer-b)")) << A.collect();
  waitForPeerUp();
  ASSERT_EQ(fetch("e2e-only-b.loads", out("after")), 200) << A.collect();
  EXPECT_EQ(DaemonHarness::readAll(out("after")), staticContent);
}

}  // namespace
