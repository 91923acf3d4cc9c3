// Two daemons, each the file server of its own cluster with its own database, in two network
// namespaces joined by a veth pair: A (10.9.0.1, the test's namespace) lists B (10.9.0.2) as its
// peer cluster and B lists A. A greets B with the heartbeat and asks its version, and takes B's
// as the higher one (the cluster to take ring lists from). A file only B has is found on B and
// served by A: a static file is fetched once and then served from A's own copy (also with B
// gone, whose address A then reports down); B's phone's file, built by B on every request, is
// fetched afresh for each request over HTTP and TFTP and its fetched copy not kept; a name
// neither has is answered not found, and B, asked by A's proxy connection, does not search
// further (no loop between them). B stopped: A raises the alarm, its searches fail, and once B
// is back A connects again and asks it. A peer enabled or inserted in A's database while A runs
// is asked from then on. In place of B, a scripted file server that sends half of a static
// file and then stalls or closes the connection: A answers that search once, as a failure,
// keeps no part of the file and counts no request as pending, and the next request searches
// again and is served the whole file. A scripted peer that dribbles two files fetched side by
// side, one for an HTTP request and one for a TFTP request under the same id: each is stored
// whole and answered once. Four files from two folders of the peer with two last components,
// whose answers end at one instant: each kept under its own name, byte for byte. A copy fetched
// for an HTTP client that hung up meanwhile: removed when it comes; so are copies whose clients
// reset their connections while the copies were being sent to them. A peer whose answer is
// followed by stray bytes, so that A's client makes a new connection: new names asked meanwhile
// are served, none answered busy. A peer that closes its idle connections every second, or each
// connection after each answer, while phones fetch: every fetch served whole.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cluster/ScriptedPeer.h"
#include "e2e/DaemonHarness.h"
#include "e2e/DeviceRows.h"
#include "net/RawPeer.h"

namespace {

using namespace std::chrono_literals;
using cluster_test::ScriptedPeer;
using qtftp::test::DaemonHarness;
using qtftp::test::DaemonOptions;
using qtftp::test::phoneRow;
using qtftp::test::waitUntil;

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

// The cluster's version as its database holds it: "<version>(<build>)" of the master component.
std::string versionRow(const std::string& version) {
  return "INSERT INTO componentversion (pkid, fkprocessnode, installationcomponent, "
         "softwarecomponent, version) VALUES ('e2e-master', "
         "'5a1e0c6e-3b7d-4c1e-9a53-000000000001', 'qtftp', 'master', '" +
         version + "')";
}

// A phone of B's cluster (A's database has no such device): its file is built on request.
constexpr const char* kPhoneOfB = "KXP00BB00BB00B1";
constexpr const char* kPhoneFileOfB = "KXP00BB00BB00B1.cnf.xml";
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

int run(const std::string& command) {
  const int status = std::system(("timeout 20 " + command).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Daemon A, in the test's namespace at 10.9.0.1, whose peer cluster is at 10.9.0.2, and the
// clients that fetch from A.
class OffClusterDaemonTest : public ::testing::Test {
 protected:
  // How A's database lists the peer before A starts.
  enum class PeerAtStart { enabled, disabled, absent };
  // Prepares A with the peer listed as `peer` says; false (with the reason in `skipped`) when
  // the test cannot run here.
  bool prepareA(PeerAtStart peer, bool onPostgres) {
    DaemonOptions a;
    a.network.hostsFile = kHostsA;
    a.postgres = onPostgres;
    a.sql = {versionRow("9.1.2.10000(3)")};
    if (peer != PeerAtStart::absent) {
      a.sql.push_back(peerRow("peer-b", "10.9.0.2", peer == PeerAtStart::enabled));
    }
    if (std::string failed = A.prepare(a); !failed.empty()) {
      skipped = failed;
      return false;
    }
    return true;
  }
  // The platform's folder of the copies fetched from other clusters.
  static void makeRemoteFolder(const DaemonHarness& daemon) {
    std::filesystem::create_directories(daemon.root() / "common/log/remote");
    ASSERT_EQ(run("chown -R qtftp:qtftp " + (daemon.root() / "common").string()), 0);
  }
  // A client of A reports the peer up (2 seconds after it connected). Until then A's searches
  // are answered as failures at once, and after four of them A closes requests for that name.
  void waitForPeerUp() { ASSERT_TRUE(A.waitFor("RemotePeerUp")) << A.collect(); }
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

  // Fetches name from A over TFTP until it is served (A answers error 3, which curl reports as
  // 70, while it searches); curl's exit status of the last attempt.
  int fetchOverTftp(const std::string& name, const std::string& to, int attempts = 60) {
    int status = -1;
    for (int i = 0; i < attempts; ++i) {
      status = run("curl -s --max-time 10 -o " + to + " tftp://10.9.0.1/" + name);
      if (status == 0 || status == 68) {
        return status;
      }
      std::this_thread::sleep_for(500ms);
    }
    return status;
  }

  DaemonHarness A;
  std::string skipped;  // why prepareA gave up
};

class TwoClusterDaemonTest : public OffClusterDaemonTest {
 protected:
  void SetUp() override {
    if (!prepareA(peerAtStart(), aOnPostgres())) {
      GTEST_SKIP() << skipped;
    }
    DaemonOptions b;
    b.enterNetwork = false;
    b.network.hostName = "tftp-node2";
    b.sql = {peerRow("peer-a", "10.9.0.1"), versionRow("10.0.1.10000(5)"),
             phoneRow("e2e-phone-b", kPhoneOfB, "e2e phone of B")};
    ASSERT_EQ(B.prepare(b), "");
    std::filesystem::create_directories(folderOfB());
    staticContent = DaemonHarness::writePatternFile(folderOfB() / "e2e-only-b.loads", 5000);
    const auto hostsB = B.root() / "tmp/hosts";
    std::ofstream(hostsB) << kHostsB;
    ::chmod(hostsB.c_str(), 0644);
    for (const DaemonHarness* daemon : {&A, &B}) {
      ASSERT_NO_FATAL_FAILURE(makeRemoteFolder(*daemon));
    }
    ASSERT_NO_FATAL_FAILURE(startB());
    // A's clients connect once at its start and then only every 60 seconds: B listens first.
    ASSERT_TRUE(B.waitFor("Configuration thread started")) << B.collect();
    ASSERT_TRUE(A.start());
    ASSERT_TRUE(A.waitFor("Configuration thread started")) << A.collect();
    if (peerAtStart() == PeerAtStart::enabled) {
      waitForPeerUp();
    }
  }
  // Starts B in namespaces of its own (its hosts file over A's, whose file is gone once
  // mounted) and joins them to A's with a new veth pair; B waits for its end before it starts.
  // A pair dies with B's namespace, so B started again gets a new one.
  void startB() {
    const std::string script =
        "hostname tftp-node2 && umount /etc/hosts; mount --bind " +
        (B.root() / "tmp/hosts").string() +
        " /etc/hosts && ip link set lo up && ip addr add 10.9.0.2/32 dev lo && "
        "i=0; while ! ip link show vb >/dev/null 2>&1; do i=$((i+1)); [ $i -gt 600 ] && exit 9; "
        "sleep 0.05; done; ip link set vb up && ip route add 10.9.0.1/32 dev vb && exec \"$0\"";
    ::setenv("QTFTP_ROOT", B.root().c_str(), 1);
    ASSERT_TRUE(B.start({"unshare", "--net", "--uts", "--mount", "--", "sh", "-c", script}));
    ::setenv("QTFTP_ROOT", A.root().c_str(), 1);
    run("ip link del va 2>/dev/null");  // the pair of a B that ended, should it outlive B
    ASSERT_EQ(run("ip link add va type veth peer name vb netns " + std::to_string(B.pid())), 0);
    ASSERT_EQ(run("ip link set va up"), 0);
    ASSERT_EQ(run("ip route add 10.9.0.2/32 dev va"), 0);
  }
  std::filesystem::path folderOfB() const { return B.root() / "usr/local/vx/tftp"; }
  // How A's database lists B before A starts, and which database A has.
  virtual PeerAtStart peerAtStart() const { return PeerAtStart::enabled; }
  virtual bool aOnPostgres() const { return false; }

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

TEST_F(TwoClusterDaemonTest, AGreetsItsPeerAsksItsVersionAndTakesTheHigherOne) {
  // Each of A's clients announces its connection with the heartbeat, which B keeps as a proxy
  // connection, then asks for the version text, which B reads from its database. (B's clients
  // tried A before A listened; they try again only a minute later.)
  EXPECT_TRUE(B.waitFor("Proxy Request HEARTBEAT")) << B.collect();
  EXPECT_TRUE(B.waitFor("versionInfo = 10.0.1.10000-5")) << B.collect();
  EXPECT_TRUE(A.waitFor("Version Info from VersionRsp Signal is [10.0.1.10000-5]")) << A.collect();
  // B's version is higher than A's own: B is the cluster A takes ring lists from.
  EXPECT_TRUE(A.waitFor("ClusterMgr::StartTransition : Version is [9.1.2.10000-3]", 10s))
      << A.collect();
  EXPECT_TRUE(A.waitFor("Highest Version cluster id is [peer-b]", 10s)) << A.collect();
}

TEST_F(TwoClusterDaemonTest, APhoneFileOnlyThePeerBuildsIsFetchedForEveryRequestAndNotKept) {
  // What B itself serves for its phone.
  ASSERT_EQ(
      run("curl -sf --max-time 10 -o " + out("fromB") + " http://10.9.0.2:6970/" + kPhoneFileOfB),
      0)
      << B.collect();
  const std::string built = DaemonHarness::readAll(out("fromB"));
  ASSERT_NE(built.find("<device"), std::string::npos) << built.substr(0, 400);
  ASSERT_NE(built.find("{e2e-phone-b}"), std::string::npos) << built.substr(0, 400);

  // A searches (503 meanwhile), learns that B has a file built per request, and from then on
  // has B build it for each request: HTTP and TFTP alike.
  ASSERT_EQ(fetch(kPhoneFileOfB, out("http")), 200) << A.collect() << B.collect();
  EXPECT_EQ(DaemonHarness::readAll(out("http")), built);
  ASSERT_EQ(fetchOverTftp(kPhoneFileOfB, out("tftp")), 0) << A.collect();
  EXPECT_EQ(DaemonHarness::readAll(out("tftp")), built);
  EXPECT_GE(occurrences(A.collect(), "Sending New ServeReq signal"), 2u);
  // Nothing of it stays with A: no stored copy, and each fetched copy goes with its request.
  EXPECT_FALSE(std::filesystem::exists(A.root() / "common/log/remote" / kPhoneFileOfB));
  const auto fetched = A.root() / "usr/local/vx/tftp/tftpcache";
  const auto leftOver = [&] {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(fetched, ignored)) {
      if (entry.path().filename().string().rfind(kPhoneOfB, 0) == 0) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(waitUntil([&] { return !leftOver(); }, 10s)) << A.collect();
}

TEST_F(TwoClusterDaemonTest, APeerThatStopsIsReportedDownAndAskedAgainWhenItIsBack) {
  const std::string up = "RemotePeerUp";
  EXPECT_EQ(B.stop(), 0);
  // A's idle connections close with it; their clients cannot connect again (refused, or given up
  // after 5 seconds), so the address raises the alarm and the next search fails; the failure is
  // counted against the name.
  EXPECT_EQ(fetch("e2e-while-b-down.loads", out("down"), 1), 503);
  EXPECT_TRUE(A.waitFor("OFFClusternodedown: IpAddress [10.9.0.2]", 30s)) << A.collect();
  EXPECT_TRUE(A.waitFor("Search req updated to CRMDB [e2e-while-b-down.loads] [Fail] [1]", 30s))
      << A.collect();

  // B comes back with the file; A's clients connect again at their next attempt (every 60
  // seconds), greet B and report it up, and the next search finds the file there.
  const std::string content =
      DaemonHarness::writePatternFile(folderOfB() / "e2e-while-b-down.loads", 3000);
  const std::size_t upBefore = occurrences(A.collect(), up);
  ASSERT_NO_FATAL_FAILURE(startB());
  ASSERT_TRUE(waitUntil([&] { return occurrences(A.collect(), up) > upBefore; }, 180s))
      << A.collect();
  ASSERT_EQ(fetch("e2e-while-b-down.loads", out("back")), 200) << A.collect() << B.collect();
  EXPECT_EQ(DaemonHarness::readAll(out("back")), content);
}

// A peer comes to A's database while A runs: asked from then on, after A answered not found
// while it had no peer.
class TwoClusterLatePeerTest : public TwoClusterDaemonTest {
 protected:
  PeerAtStart peerAtStart() const override { return PeerAtStart::disabled; }
  void addPeerAndExpectItAsked(const std::string& statement) {
    EXPECT_EQ(fetch("e2e-only-b.loads", out("before")), 404) << A.collect();
    ASSERT_TRUE(A.runSql(statement));
    ASSERT_TRUE(A.waitFor("Creating a new Cluster with clusterId (peer-b)")) << A.collect();
    waitForPeerUp();
    ASSERT_EQ(fetch("e2e-only-b.loads", out("after")), 200) << A.collect();
    EXPECT_EQ(DaemonHarness::readAll(out("after")), staticContent);
  }
};

TEST_F(TwoClusterLatePeerTest, APeerAddedToTheDatabaseAtRunTimeIsAskedFromThenOn) {
  // An administrator enables the remote cluster's service.
  addPeerAndExpectItAsked(
      "UPDATE remoteclusterservicemapdynamic SET enabled = 1 WHERE pkid = 'peer-b';");
}

// A's database is PostgreSQL, as on a server cluster, and has no row of B at the start.
class TwoClusterInsertedPeerTest : public TwoClusterLatePeerTest {
 protected:
  PeerAtStart peerAtStart() const override { return PeerAtStart::absent; }
  bool aOnPostgres() const override { return true; }
};

TEST_F(TwoClusterInsertedPeerTest, APeerInsertedEnabledWithPsqlAtRunTimeIsAskedFromThenOn) {
  addPeerAndExpectItAsked(peerRow("peer-b", "10.9.0.2") + ";");
}

// In place of B, a scripted file server at 10.9.0.2, in a network namespace of its own (A
// listens on port 6970 of every address of its namespace) joined to A's by a veth pair; it answers
// the heartbeat with nothing and the version query with B's version.
class ScriptedPeerDaemonTest : public OffClusterDaemonTest {
 protected:
  // Prepares A, starts the peer with `files` (what it answers for every other name) and then A,
  // and waits until A reports the peer up; skips the test where it cannot run.
  void startWithPeer(std::function<std::vector<ScriptedPeer::Step>(const std::string&)> files) {
    if (!prepareA(PeerAtStart::enabled, false)) {
      GTEST_SKIP() << skipped;
    }
    beforeStart();
    ASSERT_NO_FATAL_FAILURE(startPeer([files = std::move(files)](const std::string& requested)
                                          -> std::vector<ScriptedPeer::Step> {
      const std::string name = requested.rfind('/', 0) == 0 ? requested.substr(1) : requested;
      if (name == "HEART_BEAT") {
        return {};
      }
      if (name == "Version.txt") {
        return ScriptedPeer::once(ScriptedPeer::answer("200 OK", "10.0.1.10000-5"));
      }
      return files(name);
    }));
    ASSERT_NO_FATAL_FAILURE(makeRemoteFolder(A));
    ASSERT_TRUE(A.start());
    ASSERT_TRUE(A.waitFor("Configuration thread started")) << A.collect();
    waitForPeerUp();
  }
  // What a test puts in place once A is prepared, before it starts.
  virtual void beforeStart() {}
  // Makes the peer on a thread that has moved to a new network namespace, so that its sockets
  // and its serving thread live there; the thread ends once the peer listens.
  void startPeer(ScriptedPeer::Script script) {
    std::promise<pid_t> moved;
    std::promise<void> linked;
    std::thread maker([&] {
      if (::unshare(CLONE_NEWNET) != 0) {
        moved.set_value(-1);
        return;
      }
      moved.set_value(::gettid());
      linked.get_future().wait();
      if (run("ip link set lo up && ip addr add 10.9.0.2/32 dev lo && ip link set vb up && "
              "ip route add 10.9.0.1/32 dev vb") == 0) {
        peer = std::make_unique<ScriptedPeer>(std::move(script), "10.9.0.2", 6970);
      }
    });
    const pid_t thread = moved.get_future().get();
    const bool joined =
        thread > 0 &&
        run("ip link add va type veth peer name vb netns " + std::to_string(thread)) == 0 &&
        run("ip link set va up && ip route add 10.9.0.2/32 dev va") == 0;
    linked.set_value();
    maker.join();
    ASSERT_TRUE(joined);
    ASSERT_TRUE(peer != nullptr && peer->listening());
  }
  // The line "RequestsToOffCluster" of A's "PerfMon.txt", fetched over TFTP.
  std::string requestsToOffCluster() {
    run("curl -s --max-time 10 -o " + out("perfmon") + " tftp://10.9.0.1/PerfMon.txt");
    const std::string text = DaemonHarness::readAll(out("perfmon"));
    const auto at = text.find(" RequestsToOffCluster ");
    if (at == std::string::npos) {
      return text;
    }
    const auto begin = text.rfind('\n', at);
    const auto from = begin == std::string::npos ? 0 : begin + 1;
    return text.substr(from, text.find('\n', at) - from);
  }
  // The line A's counter shows when no request to another cluster is pending.
  static std::string noneLeft() { return std::string(27 - 20, ' ') + "RequestsToOffCluster 0"; }
  // What A's folder of fetched copies holds.
  std::vector<std::string> leftInFetchFolder() const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(A.root() / "usr/local/vx/tftp/tftpcache")) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  std::unique_ptr<ScriptedPeer> peer;
};

// A static file of the peer whose first fetch breaks off part-way: the scripted peer sends "200
// OK", the header and half of the body, then stays silent (A's client gives up after its read
// time-out of 120 seconds) or closes the connection; asked again, it sends the file whole.
struct CutOffCase {
  const char* name;
  bool closes;
};

std::ostream& operator<<(std::ostream& out, const CutOffCase& c) { return out << c.name; }

constexpr const char* kCutName = "e2e-cut-off.loads";

class TwoClusterCutOffPeerTest : public ScriptedPeerDaemonTest,
                                 public ::testing::WithParamInterface<CutOffCase> {
 protected:
  void SetUp() override {
    const bool closes = GetParam().closes;
    startWithPeer([this, closes](const std::string& name) -> std::vector<ScriptedPeer::Step> {
      if (name != kCutName) {
        return ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", ""));
      }
      if (++asked == 1) {
        return ScriptedPeer::cutOff(whole, closes);
      }
      return ScriptedPeer::once(ScriptedPeer::answer("200 OK", whole));
    });
  }
  void beforeStart() override {
    whole = DaemonHarness::writePatternFile(out("whole-on-peer"), 5000);
  }
  // What A's folder of fetched files holds of the file (its temporary copy included).
  std::vector<std::string> fetchedPieces() const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry :
         std::filesystem::directory_iterator(A.root() / "usr/local/vx/tftp/tftpcache", ignored)) {
      if (entry.path().filename().string().find(kCutName) != std::string::npos) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }

  std::string whole;
  std::atomic<int> asked{0};
};

TEST_P(TwoClusterCutOffPeerTest, AFetchCutOffPartWayIsAnsweredOnceAsAFailureAndSearchedAgain) {
  const std::string recorded = "Search req updated to CRMDB [" + std::string(kCutName) + "] ";
  // The first request starts the search and is told to come back.
  EXPECT_EQ(fetch(kCutName, out("first"), 1), 503) << A.collect();
  ASSERT_TRUE(A.waitFor(recorded + "[Fail] [1]", 240s)) << A.collect();
  // The client that broke off connects again and reports the peer up (after the failure: the
  // start-up's reports may come in late, and a peer whose connections all closed is retried only
  // after a minute); by then a second answer to the search would long have been recorded.
  const auto upAfterFailure = [&] {
    const std::string trace = A.collect();
    const std::size_t failed = trace.find(recorded + "[Fail] [1]");
    return failed != std::string::npos && trace.find("RemotePeerUp", failed) != std::string::npos;
  };
  ASSERT_TRUE(waitUntil(upAfterFailure, 180s)) << A.collect();
  const std::string trace = A.collect();
  EXPECT_EQ(occurrences(trace, recorded), 1u) << trace;
  EXPECT_EQ(occurrences(trace, "Received Search Query response from search engine"), 1u);
  EXPECT_EQ(occurrences(trace, "no off-cluster request pending"), 0u);
  EXPECT_EQ(fetchedPieces(), std::vector<std::string>{});
  EXPECT_FALSE(std::filesystem::exists(A.root() / "common/log/remote" / kCutName));
  EXPECT_TRUE(waitUntil([&] { return requestsToOffCluster() == noneLeft(); }, 15s))
      << requestsToOffCluster();

  // The failure record is searched again; the peer now sends the whole file.
  ASSERT_EQ(fetch(kCutName, out("second")), 200) << A.collect();
  EXPECT_EQ(DaemonHarness::readAll(out("second")), whole);
  EXPECT_EQ(asked.load(), 2);
  EXPECT_TRUE(A.waitFor(recorded + "[FileFound] [1]", 10s)) << A.collect();
  EXPECT_EQ(occurrences(A.collect(), recorded), 2u);
  EXPECT_EQ(fetchedPieces(), std::vector<std::string>{});
  EXPECT_TRUE(waitUntil([&] { return requestsToOffCluster() == noneLeft(); }, 15s))
      << requestsToOffCluster();
}

INSTANTIATE_TEST_SUITE_P(Peers, TwoClusterCutOffPeerTest,
                         ::testing::Values(CutOffCase{"Stalls", false}, CutOffCase{"Closes", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two static files of the peer fetched side by side under one transaction id: A's HTTP requests
// and its TFTP searches are numbered by counters of their own, both from 1. One HTTP request for
// a file A has (HTTP id 1) and one TFTP request for a file no cluster has (TFTP id 1) come first;
// then an HTTP request for "col-h.dat" and a TFTP request for "col-t.dat" start their searches
// under id 2 each, and the peer sends each file, 40000 bytes, 5000 at a time every 0.4 s, so the
// two fetches overlap. Each file is stored apart and whole and served byte for byte, each search
// is answered once, and no request is left pending.
class TwoClusterSameIdPeerTest : public ScriptedPeerDaemonTest {
 protected:
  void SetUp() override {
    startWithPeer([this](const std::string& name) -> std::vector<ScriptedPeer::Step> {
      const std::string* body = name == "col-h.dat" ? &colH : name == "col-t.dat" ? &colT : nullptr;
      if (body == nullptr) {
        return ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", ""));
      }
      return ScriptedPeer::dribble(*body, 5000, 400);
    });
  }
  void beforeStart() override {
    const auto folder = A.root() / "usr/local/vx/tftp";
    std::filesystem::create_directories(folder);
    local = DaemonHarness::writePatternFile(folder / "e2e-local.dat", 700);
  }
  // 40000 bytes each, in pieces of 5000 tagged "h0".."h7" and "t0".."t7".
  const std::string colH = ScriptedPeer::taggedPieces('h', 8, 5000);
  const std::string colT = ScriptedPeer::taggedPieces('t', 8, 5000);
  std::string local;
};

TEST_F(TwoClusterSameIdPeerTest, AnHttpAndATftpFetchUnderOneIdAreEachStoredWholeAndAnsweredOnce) {
  // HTTP id 1: a file A has.
  ASSERT_EQ(fetch("e2e-local.dat", out("local"), 1), 200) << A.collect();
  EXPECT_EQ(DaemonHarness::readAll(out("local")), local);
  // TFTP id 1: a file no cluster has; its search is answered before the two begin.
  EXPECT_NE(run("curl -s --max-time 10 -o " + out("missing") + " tftp://10.9.0.1/e2e-missing.dat"),
            0);
  ASSERT_TRUE(A.waitFor("Search req updated to CRMDB [e2e-missing.dat] [FileNotFound]", 30s))
      << A.collect();
  // Id 2 on both sides, at once: each request starts its search and is told to come back.
  EXPECT_EQ(fetch("col-h.dat", out("col-h"), 1), 503) << A.collect();
  EXPECT_NE(run("curl -s --max-time 10 -o " + out("col-t") + " tftp://10.9.0.1/col-t.dat"), 0);
  EXPECT_EQ(occurrences(A.collect(), "Sending New SearchReq signal with TransID [2] to "), 2u)
      << A.collect();

  ASSERT_EQ(fetch("col-h.dat", out("col-h")), 200) << A.collect();
  EXPECT_TRUE(DaemonHarness::readAll(out("col-h")) == colH)
      << DaemonHarness::readAll(out("col-h")).size() << " bytes";
  ASSERT_EQ(fetchOverTftp("col-t.dat", out("col-t")), 0) << A.collect();
  EXPECT_TRUE(DaemonHarness::readAll(out("col-t")) == colT)
      << DaemonHarness::readAll(out("col-t")).size() << " bytes";
  const std::string trace = A.collect();
  for (const char* name : {"col-h.dat", "col-t.dat"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(occurrences(trace,
                          "sendsearchRsp from WriterThread to ClusterGW , result[15], "
                          "transId[2], filename[" +
                              std::string(name) + "]"),
              1u);
    EXPECT_EQ(occurrences(trace, "Search req updated to CRMDB [" + std::string(name) + "] "), 1u);
    EXPECT_TRUE(std::filesystem::exists(A.root() / "common/log/remote" / name));
  }
  // The search for the missing file and the two fetched ones: three answers, none too many.
  EXPECT_EQ(occurrences(trace, "Received Search Query response from search engine"), 3u);
  EXPECT_EQ(occurrences(trace, "no off-cluster request pending"), 0u);
  EXPECT_TRUE(waitUntil([&] { return requestsToOffCluster() == noneLeft(); }, 15s))
      << requestsToOffCluster();
}

// Names from two folders of the peer with one last component, fetched at once: an HTTP pair
// "a/h.bin" + "b/h.bin" and a TFTP pair "a/t.bin" + "b/t.bin", each file 20000 bytes of its
// own, whose last pieces the peer sends at one instant. Each search is answered found once,
// each copy is moved to its own name under the remote folder, and every file is then served
// byte for byte from there; nothing is left in the fetch folder and no request stays counted.
class TwoClusterOneLastComponentPeerTest : public ScriptedPeerDaemonTest {
 protected:
  struct File {
    const char* name;
    bool overTftp;
    std::string body;
  };
  void SetUp() override {
    startWithPeer([this](const std::string& name) -> std::vector<ScriptedPeer::Step> {
      const File* file = find(name);
      if (file == nullptr) {
        return ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", ""));
      }
      // All but the last piece at once; the last at one instant for all four, fixed when the
      // first search arrives and far enough off for the four requests to come in.
      const auto now = std::chrono::steady_clock::now();
      {
        std::scoped_lock guard(lock);
        if (!lastPieceAt) {
          lastPieceAt = now + 3s;
        }
      }
      const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(*lastPieceAt - now);
      const std::string whole = ScriptedPeer::answer("200 OK", file->body);
      const std::size_t cut = whole.size() - kLastPiece;
      return {{whole.substr(0, cut), 0},
              {whole.substr(cut), static_cast<int>(std::max<long>(pause.count(), 0))}};
    });
  }
  const File* find(const std::string& name) const {
    for (const File& file : files) {
      if (name == file.name) {
        return &file;
      }
    }
    return nullptr;
  }
  static constexpr std::size_t kLastPiece = 5000;
  const File files[4] = {{"a/h.bin", false, ScriptedPeer::taggedPieces('h', 4, 5000)},
                         {"b/h.bin", false, ScriptedPeer::taggedPieces('H', 4, 5000)},
                         {"a/t.bin", true, ScriptedPeer::taggedPieces('t', 4, 5000)},
                         {"b/t.bin", true, ScriptedPeer::taggedPieces('T', 4, 5000)}};
  std::mutex lock;
  std::optional<std::chrono::steady_clock::time_point> lastPieceAt;  // guarded by lock
};

TEST_F(TwoClusterOneLastComponentPeerTest, EachCopyIsMovedToItsOwnNameAndServedByteForByte) {
  // Each request starts its search and is told to come back.
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    const std::string to = out("first");
    if (file.overTftp) {
      EXPECT_NE(run("curl -s --max-time 10 -o " + to + " tftp://10.9.0.1/" + file.name), 0);
    } else {
      EXPECT_EQ(fetch(file.name, to, 1), 503) << A.collect();
    }
  }
  for (const File& file : files) {
    ASSERT_TRUE(A.waitFor(
        "Search req updated to CRMDB [" + std::string(file.name) + "] [FileFound] [0]", 60s))
        << A.collect();
  }
  for (const File& file : files) {
    SCOPED_TRACE(file.name);
    const std::string to = out("served");
    std::filesystem::remove(to);
    if (file.overTftp) {
      ASSERT_EQ(fetchOverTftp(file.name, to), 0) << A.collect();
    } else {
      ASSERT_EQ(fetch(file.name, to), 200) << A.collect();
    }
    EXPECT_TRUE(DaemonHarness::readAll(to) == file.body)
        << DaemonHarness::readAll(to).substr(0, 8) << " of " << DaemonHarness::readAll(to).size();
    EXPECT_TRUE(DaemonHarness::readAll(A.root() / "common/log/remote" / file.name) == file.body);
  }
  const std::string trace = A.collect();
  EXPECT_EQ(occurrences(trace, "mv failed"), 0u) << trace;
  EXPECT_EQ(occurrences(trace, "Received Search Query response from search engine"), 4u);
  for (const File& file : files) {
    EXPECT_EQ(occurrences(trace, "Search req updated to CRMDB [" + std::string(file.name) + "] "),
              1u)
        << file.name;
  }
  EXPECT_EQ(leftInFetchFolder(), std::vector<std::string>{});
  EXPECT_TRUE(waitUntil([&] { return requestsToOffCluster() == noneLeft(); }, 15s))
      << requestsToOffCluster();
}

// A phone file the peer builds per request, asked for by an HTTP client that hangs up while the
// peer takes its time: the copy that comes after the client has gone is removed, and no request
// stays counted.
class TwoClusterHungUpPeerTest : public ScriptedPeerDaemonTest {
 protected:
  void SetUp() override {
    startWithPeer([this](const std::string& name) -> std::vector<ScriptedPeer::Step> {
      if (name != kPhoneFile) {
        return ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", ""));
      }
      // The search at once; the serve only after the client has given up.
      const int pause = ++asked == 1 ? 0 : 3000;
      return {{ScriptedPeer::answer("200 OK", "<device cc/>"), pause}};
    });
  }
  static constexpr const char* kPhoneFile = "KXP00CC00CC00C1.cnf.xml";
  std::atomic<int> asked{0};
};

TEST_F(TwoClusterHungUpPeerTest, ACopyFetchedForAClientThatHungUpIsRemoved) {
  EXPECT_EQ(fetch(kPhoneFile, out("first"), 1), 503) << A.collect();
  ASSERT_TRUE(
      A.waitFor("Search req updated to CRMDB [" + std::string(kPhoneFile) + "] [FileFound]", 30s))
      << A.collect();
  // Parked on a serve; the client gives up after a second, long before the file comes.
  EXPECT_NE(run("curl -s --max-time 1 -o " + out("gone") + " http://10.9.0.1:6970/" + kPhoneFile),
            0);
  ASSERT_TRUE(A.waitFor("client TcpPID not found", 30s)) << A.collect();
  EXPECT_EQ(asked.load(), 2);
  EXPECT_TRUE(waitUntil([&] { return leftInFetchFolder().empty(); }, 10s))
      << testing::PrintToString(leftInFetchFolder());
  EXPECT_TRUE(waitUntil([&] { return requestsToOffCluster() == noneLeft(); }, 15s))
      << requestsToOffCluster();
}

// A phone file the peer builds per request, 16 MB, more than loopback socket buffers take:
// HTTP clients that read the header and a little of the body and then reset their connections,
// and one that resets right after its request. The copies fetched for them all go.
class TwoClusterResetMidTransferPeerTest : public ScriptedPeerDaemonTest {
 protected:
  void SetUp() override {
    startWithPeer([this](const std::string& name) -> std::vector<ScriptedPeer::Step> {
      if (name != kPhoneFile) {
        return ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", ""));
      }
      return ScriptedPeer::once(ScriptedPeer::answer("200 OK", body));
    });
  }
  static constexpr const char* kPhoneFile = "KXP00DD00DD00D1.cnf.xml";
  const std::string body = ScriptedPeer::taggedPieces('d', 8, 2u << 20);
};

TEST_F(TwoClusterResetMidTransferPeerTest, CopiesOfClientsThatResetMidTransferAreRemoved) {
  EXPECT_EQ(fetch(kPhoneFile, out("first"), 1), 503) << A.collect();
  ASSERT_TRUE(
      A.waitFor("Search req updated to CRMDB [" + std::string(kPhoneFile) + "] [FileFound]", 30s))
      << A.collect();
  const std::string request = "GET /" + std::string(kPhoneFile) + " HTTP/1.1\r\n\r\n";
  const std::string status = "HTTP/1.1 200 OK\r\n";
  for (int client = 0; client < 3; ++client) {
    SCOPED_TRACE(client);
    net_test::RawPeer phone;
    ASSERT_TRUE(phone.connect("10.9.0.1", 6970));
    ASSERT_TRUE(phone.write(request));
    // The copy is fetched, then sent: the status line and the first bytes come.
    const std::string first = phone.read(65536, 30s);
    EXPECT_EQ(first.substr(0, status.size()), status) << A.collect();
    EXPECT_EQ(first.size(), 65536u);
    phone.reset();
  }
  // One more resets once its request has reached the router, before its copy has come.
  net_test::RawPeer hasty;
  ASSERT_TRUE(hasty.connect("10.9.0.1", 6970));
  ASSERT_TRUE(hasty.write(request));
  EXPECT_TRUE(waitUntil(
      [&] { return occurrences(A.collect(), "Sending New ServeReq signal with TransID") >= 4; },
      30s))
      << A.collect();
  hasty.reset();
  // Each of the four copies came and was handed to its connection, and none is left.
  EXPECT_TRUE(waitUntil(
      [&] {
        return occurrences(A.collect(), "FileResponse Signal sent to connection object") >= 4 &&
               leftInFetchFolder().empty();
      },
      30s))
      << testing::PrintToString(leftInFetchFolder());
  EXPECT_TRUE(waitUntil([&] { return requestsToOffCluster() == noneLeft(); }, 15s))
      << requestsToOffCluster();
}

// A static file of the peer served whole and followed, 1 s after its end, by 30 stray bytes: A's
// client closes that connection and makes a new one, which takes 2 seconds. New static names
// asked every 0.5 s from then on, over HTTP and over TFTP, wait for a connected client: each
// is served, its search is never answered busy, and so A never refuses the name.
class TwoClusterStrayBytesPeerTest : public ScriptedPeerDaemonTest {
 protected:
  void SetUp() override {
    startWithPeer([this](const std::string& name) -> std::vector<ScriptedPeer::Step> {
      if (name == "e2e-built.loads") {
        return {{ScriptedPeer::answer("200 OK", body), 0}, {std::string(30, 'j'), 1000}};
      }
      if (name == "e2e-new-h.loads" || name == "e2e-new-t.loads") {
        return ScriptedPeer::once(ScriptedPeer::answer("200 OK", body));
      }
      return ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", ""));
    });
  }
  const std::string body = ScriptedPeer::taggedPieces('s', 4, 1000);
};

TEST_F(TwoClusterStrayBytesPeerTest, NamesAskedWhileAClientConnectsAgainAreServedNeverBusy) {
  ASSERT_EQ(fetch("e2e-built.loads", out("built")), 200) << A.collect();
  ASSERT_TRUE(A.waitFor("out of step: ", 10s)) << A.collect();
  // Both searches start while the client connects again, and are told to come back.
  EXPECT_EQ(fetch("e2e-new-h.loads", out("new-h"), 1), 503) << A.collect();
  EXPECT_NE(run("curl -s --max-time 10 -o " + out("new-t") + " tftp://10.9.0.1/e2e-new-t.loads"),
            0);
  ASSERT_EQ(fetch("e2e-new-h.loads", out("new-h"), 20), 200) << A.collect();
  EXPECT_EQ(DaemonHarness::readAll(out("new-h")), body);
  ASSERT_EQ(fetchOverTftp("e2e-new-t.loads", out("new-t"), 20), 0) << A.collect();
  EXPECT_EQ(DaemonHarness::readAll(out("new-t")), body);
  const std::string trace = A.collect();
  EXPECT_EQ(occurrences(trace, "out of step: "), 1u) << trace;
  EXPECT_EQ(occurrences(trace, "] [Busy] ["), 0u) << trace;
  for (const char* name : {"e2e-built.loads", "e2e-new-h.loads", "e2e-new-t.loads"}) {
    EXPECT_EQ(occurrences(trace, "Search req updated to CRMDB [" + std::string(name) + "] "), 1u)
        << name;
  }
}

// A peer that closes every idle connection each second (as a server's keep-alive sweep does),
// or each connection shortly after each answer, while phones fetch a phone file it builds per
// request, twelve at a time over HTTP and TFTP, more than A has connections to it: A's clients
// keep losing their connections and making new ones, and a request handed to a client as its
// last answer ends, which reaches the peer just before it closes the connection, is sent again
// on the client's new connection. Every fetch is served whole; no search fails, no name is
// refused and no alarm is raised.
enum class PeerCloses { IdleEverySecond, AfterEachAnswer };

std::ostream& operator<<(std::ostream& out, PeerCloses closes) {
  return out << (closes == PeerCloses::IdleEverySecond ? "IdleEverySecond" : "AfterEachAnswer");
}

class TwoClusterClosingPeerTest : public ScriptedPeerDaemonTest,
                                  public testing::WithParamInterface<PeerCloses> {
 protected:
  void SetUp() override {
    startWithPeer([this](const std::string& name) -> std::vector<ScriptedPeer::Step> {
      if (name != kPhoneFile) {
        return ScriptedPeer::once(ScriptedPeer::answer("404 Not Found", ""));
      }
      std::vector<ScriptedPeer::Step> steps =
          ScriptedPeer::once(ScriptedPeer::answer("200 OK", body));
      if (closing && GetParam() == PeerCloses::AfterEachAnswer) {
        steps.push_back({"", 50, true});
      }
      return steps;
    });
  }
  static constexpr const char* kPhoneFile = "KXP00EE00EE00E1.cnf.xml";
  const std::string body = "<device>" + ScriptedPeer::taggedPieces('e', 4, 500) + "</device>";
  std::atomic<bool> closing{false};
};

TEST_P(TwoClusterClosingPeerTest, EveryFetchIsServedWholeWhileThePeerClosesConnections) {
  ASSERT_EQ(fetch(kPhoneFile, out("first")), 200) << A.collect();
  EXPECT_EQ(DaemonHarness::readAll(out("first")), body);
  closing = true;
  if (GetParam() == PeerCloses::IdleEverySecond) {
    peer->closeIdleEvery(1000);
  }
  constexpr int kPhones = 12;
  for (int round = 0; round < 2; ++round) {
    std::vector<std::thread> phones;
    std::vector<int> results(kPhones, -1);
    for (int phone = 0; phone < kPhones; ++phone) {
      phones.emplace_back([&, round, phone] {
        const std::string to = out("p") + std::to_string(round) + "-" + std::to_string(phone);
        const std::string url = (phone % 2 == 0 ? "http://10.9.0.1:6970/" : "tftp://10.9.0.1/") +
                                std::string(kPhoneFile);
        results[phone] = run("curl -sf --max-time 15 -o " + to + " " + url);
        if (results[phone] == 0 && DaemonHarness::readAll(to) != body) {
          results[phone] = 100;  // served, but not the file
        }
      });
    }
    for (std::thread& phone : phones) {
      phone.join();
    }
    EXPECT_EQ(results, std::vector<int>(kPhones, 0)) << "round " << round;
    std::this_thread::sleep_for(1500ms);
  }
  // The sweep runs on the peer's own clock: ten idle connections closed, waited for (bounded).
  if (GetParam() == PeerCloses::IdleEverySecond) {
    EXPECT_TRUE(waitUntil([&] { return peer->closedIdle() >= 10u; }, 60s)) << peer->closedIdle();
  }
  const std::string trace = A.collect();
  EXPECT_EQ(occurrences(trace, "OFFClusternodedown"), 0u) << trace;
  EXPECT_EQ(occurrences(trace, "] [Fail] ["), 0u) << trace;
  EXPECT_EQ(occurrences(trace, "] [Busy] ["), 0u) << trace;
}

INSTANTIATE_TEST_SUITE_P(Peers, TwoClusterClosingPeerTest,
                         testing::Values(PeerCloses::IdleEverySecond, PeerCloses::AfterEachAnswer),
                         [](const auto& info) { return testing::PrintToString(info.param); });

}  // namespace
