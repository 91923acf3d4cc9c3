// A peer-cluster process with its real clients against a scripted file server on loopback: a
// connection that goes while its client is idle (the peer closes it, or sends a stray byte and
// the client closes it) while requests keep coming 0.2 s and 1 s later, or twenty at once. Each
// request is served, by the other client or by this one once it is connected again, in the
// order the requests came; none is answered busy. A peer gone, whose new connection cannot be
// made, raises the alarm and fails the requests at once instead of leaving them waiting.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cluster/Cluster.h"
#include "cluster/RealClients.h"
#include "cluster/ScriptedPeer.h"
#include "http/SinkProcess.h"
#include "net/NetFixture.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "servicecore/ClusterServices.h"

namespace {

using cluster_test::ScriptedPeer;
using Names = std::vector<std::string>;

struct ManagerTag {
  static constexpr const char* kName = "TestReconnectManager";
};
using Manager = http_test::SinkProcess<ManagerTag>;

std::mutex gAlarmLock;
Names gAlarms;  // guarded by gAlarmLock

// How the first connection is lost, after the answer to "first.cnf.xml".
enum class Loss { PeerCloses, StrayByte };

struct ReconnectCase {
  const char* name;
  int clients;  // of the one address
  Loss loss;
  bool peerGone;  // new connections are refused from before the loss on
  std::vector<std::pair<int, std::string>> requests;  // searches: when (ms after the loss), name
  Names answers;                                      // "<name> <ic>", in the order they came
  std::vector<Names> asked;  // each connection's requests, the connections sorted
  Names alarms;
};

std::ostream& operator<<(std::ostream& out, const ReconnectCase& c) { return out << c.name; }

// A peer-cluster process of one cluster "R" whose clients talk to scripted peers on loopback.
class RealClientsTest : public net_test::NetTest {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    manager = Manager::create(owner->processId());
  }

  // `clients` per address, every one up and through its version query.
  void startCluster(unsigned port, int clients, const Names& addresses = {"127.0.0.1"},
                    unsigned hbMillis = kReconnectMillis) {
    cluster_test::installRealClients(port, hbMillis, 5000, [](const std::string& address) {
      std::scoped_lock guard(gAlarmLock);
      gAlarms.push_back(address);
    });
    ClusterGWApiTftpPeer peer;
    peer.clusterId = "R";
    peer.ipAddrStrs.assign(addresses.begin(), addresses.end());
    cluster = Cluster::create(manager, peer, 10, clients, 1);
    ASSERT_FALSE(cluster.isNull());
    ASSERT_TRUE(
        Manager::waitFor<VersionRsp>(static_cast<std::size_t>(clients) * peer.ipAddrStrs.size()));
  }

  void search(const std::string& name, std::uint32_t transId) {
    SearchReq r;
    r.mSearchMsg = CSearchMsg(name.c_str(), transId, TFTPREQUEST);
    SdlSignalTag tag;
    tag.tagId = 1;
    SdlService::sdlRouter->route(manager, cluster, tag, kNormalPriority, r);
  }

  // "<name> <ic>", and " <address>" of the client that answered when `withAddress` is set.
  static Names answers(bool withAddress = false) {
    Names out;
    for (const SearchRsp& r : Manager::all<SearchRsp>()) {
      out.push_back(r.mSearchMsg.mFilename + " " +
                    ClusterRouteMap::IcResultString(r.mSearchMsg.mIcResult) +
                    (withAddress ? " " + r.mSearchMsg.mClusterIp : ""));
    }
    return out;
  }

  static Names alarms() {
    std::scoped_lock guard(gAlarmLock);
    return gAlarms;
  }

  // The heartbeat time, which a client lost and connecting again spends before it is up: the
  // requests at 0.2 s and 1 s after a loss come while it connects, however late a loaded
  // machine runs the test's thread and the peer's.
  static constexpr unsigned kReconnectMillis = 4000;

  SdlProcessId manager;
  SdlProcessId cluster;
};

class ClusterReconnectTest : public RealClientsTest,
                             public testing::WithParamInterface<ReconnectCase> {
 protected:
  ScriptedPeer::Script script() {
    return [this](const std::string& name) -> std::vector<ScriptedPeer::Step> {
      const ReconnectCase& c = GetParam();
      if (name == "HEART_BEAT") {
        return {};
      }
      if (name == "Version.txt") {
        return ScriptedPeer::once(ScriptedPeer::answer("200 OK", "9.1.2-3"));
      }
      std::vector<ScriptedPeer::Step> steps =
          ScriptedPeer::once(ScriptedPeer::answer("200 OK", "x"));
      if (name == "first.cnf.xml") {
        steps.push_back(c.loss == Loss::PeerCloses ? ScriptedPeer::Step{"", kLossMillis, true}
                                                   : ScriptedPeer::Step{"j", kLossMillis});
      }
      return steps;
    };
  }

  // The loss comes this long after the answer to "first.cnf.xml".
  static constexpr int kLossMillis = 300;
};

TEST_P(ClusterReconnectTest, RequestsWhileAClientConnectsAgainAreServedNeverBusy) {
  const ReconnectCase& c = GetParam();
  ScriptedPeer peer(script());
  ASSERT_NO_FATAL_FAILURE(startCluster(peer.port(), c.clients));
  search("first.cnf.xml", 1);
  ASSERT_TRUE(Manager::waitFor<SearchRsp>(1));
  const auto lost = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLossMillis);
  if (c.peerGone) {
    ASSERT_TRUE(peer.refuseNewConnections());
  }
  std::uint32_t transId = 1;
  for (const auto& [after, name] : c.requests) {
    std::this_thread::sleep_until(lost + std::chrono::milliseconds(after));
    search(name, ++transId);
  }
  ASSERT_TRUE(Manager::waitFor<SearchRsp>(c.answers.size()));
  // Every new connection through its version query, and time for an answer too many.
  const std::size_t versions = static_cast<std::size_t>(c.clients) + (c.peerGone ? 0 : 1);
  ASSERT_TRUE(Manager::waitFor<VersionRsp>(versions));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(answers(), c.answers);
  std::vector<Names> asked = peer.namesByConnection();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, c.asked);
  EXPECT_EQ(alarms(), c.alarms);
}

const Names kUp = {"HEART_BEAT", "Version.txt"};
const Names kFirst = {"HEART_BEAT", "Version.txt", "first.cnf.xml"};
const Names kLater = {"HEART_BEAT", "Version.txt", "r1.cnf.xml", "r2.cnf.xml"};
const std::vector<std::pair<int, std::string>> kLaterRequests = {{200, "r1.cnf.xml"},
                                                                 {1000, "r2.cnf.xml"}};
const Names kLaterServed = {"first.cnf.xml ic_FileFound", "r1.cnf.xml ic_FileFound",
                            "r2.cnf.xml ic_FileFound"};

std::vector<std::pair<int, std::string>> twentyAtOnce() {
  std::vector<std::pair<int, std::string>> out;
  for (int i = 10; i < 30; ++i) {
    out.emplace_back(200, "q" + std::to_string(i) + ".cnf.xml");
  }
  return out;
}

Names twentyServed() {
  Names out{"first.cnf.xml ic_FileFound"};
  for (const auto& [after, name] : twentyAtOnce()) {
    out.push_back(name + " ic_FileFound");
  }
  return out;
}

Names twentyAsked() {
  Names out = kUp;
  for (const auto& [after, name] : twentyAtOnce()) {
    out.push_back(name);
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Losses, ClusterReconnectTest,
    testing::Values(
        // The only client: the requests wait for it and go out on its new connection.
        ReconnectCase{"OnlyClientPeerCloses",
                      1,
                      Loss::PeerCloses,
                      false,
                      kLaterRequests,
                      kLaterServed,
                      {kFirst, kLater},
                      {}},
        ReconnectCase{"OnlyClientStrayByte",
                      1,
                      Loss::StrayByte,
                      false,
                      kLaterRequests,
                      kLaterServed,
                      {kFirst, kLater},
                      {}},
        // Two clients: the other one serves both, and the first connects again, asked nothing.
        ReconnectCase{"OtherClientPeerCloses",
                      2,
                      Loss::PeerCloses,
                      false,
                      kLaterRequests,
                      kLaterServed,
                      {kUp, kFirst, kLater},
                      {}},
        ReconnectCase{"OtherClientStrayByte",
                      2,
                      Loss::StrayByte,
                      false,
                      kLaterRequests,
                      kLaterServed,
                      {kUp, kFirst, kLater},
                      {}},
        ReconnectCase{"TwentyWaitForTheOnlyClient",
                      1,
                      Loss::PeerCloses,
                      false,
                      twentyAtOnce(),
                      twentyServed(),
                      {kFirst, twentyAsked()},
                      {}},
        // No new connection: the address is down, and the requests fail at once.
        ReconnectCase{"PeerGone",
                      1,
                      Loss::PeerCloses,
                      true,
                      kLaterRequests,
                      {"first.cnf.xml ic_FileFound", "r1.cnf.xml ic_Error", "r2.cnf.xml ic_Error"},
                      {kFirst},
                      {"127.0.0.1"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What a peer cluster answers: nothing to the heartbeat, its version, and "x" for every file.
std::vector<ScriptedPeer::Step> peerCluster(const std::string& name) {
  if (name == "HEART_BEAT") {
    return {};
  }
  if (name == "Version.txt") {
    return ScriptedPeer::once(ScriptedPeer::answer("200 OK", "9.1.2-3"));
  }
  return ScriptedPeer::once(ScriptedPeer::answer("200 OK", "x"));
}

// A peer that closes the connection shortly after each answer, with requests waiting for the
// one client: the next request goes out at once and reaches the peer, which closes the
// connection without answering it. It is sent once more on the client's new connection. All are
// served, in order, with no alarm and no failure.
TEST_F(RealClientsTest, APeerThatClosesAfterEachAnswerServesEveryWaitingRequest) {
  ScriptedPeer peer([](const std::string& name) {
    std::vector<ScriptedPeer::Step> steps = peerCluster(name);
    if (name != "HEART_BEAT" && name != "Version.txt") {
      steps.push_back({"", 50, true});
    }
    return steps;
  });
  ASSERT_NO_FATAL_FAILURE(startCluster(peer.port(), 1, {"127.0.0.1"}, 200));
  const Names names = {"c1.cnf.xml", "c2.cnf.xml", "c3.cnf.xml", "c4.cnf.xml"};
  std::uint32_t transId = 0;
  for (const std::string& name : names) {
    search(name, ++transId);
  }
  ASSERT_TRUE(Manager::waitFor<SearchRsp>(names.size()));
  EXPECT_TRUE(Manager::waitFor<VersionRsp>(names.size() + 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // time for an answer too many
  EXPECT_EQ(answers(), (Names{"c1.cnf.xml ic_FileFound", "c2.cnf.xml ic_FileFound",
                              "c3.cnf.xml ic_FileFound", "c4.cnf.xml ic_FileFound"}));
  EXPECT_EQ(alarms(), Names{});
  // Each connection serves one file and takes the next request, which it closes on.
  EXPECT_EQ(peer.namesByConnection(),
            (std::vector<Names>{{"HEART_BEAT", "Version.txt", "c1.cnf.xml", "c2.cnf.xml"},
                                {"HEART_BEAT", "Version.txt", "c2.cnf.xml", "c3.cnf.xml"},
                                {"HEART_BEAT", "Version.txt", "c3.cnf.xml", "c4.cnf.xml"},
                                {"HEART_BEAT", "Version.txt", "c4.cnf.xml"},
                                {"HEART_BEAT", "Version.txt"}}));
}

// One of two addresses turns into a server that answers the heartbeat (a web server where the
// peer was): its client loses its connection, finds the new one out of step and is never up on
// it, so the address goes down with one alarm, and every request is served by the other.
TEST_F(RealClientsTest, AnAddressThatAnswersTheHeartbeatIsDownAndNothingOfItIsServed) {
  std::atomic<bool> webServer{false};
  ScriptedPeer good(&peerCluster, "127.0.0.1");
  ASSERT_TRUE(good.listening());
  ScriptedPeer turned(
      [&](const std::string& name) {
        return webServer ? ScriptedPeer::once(ScriptedPeer::answer("200 OK", "<html/>"))
                         : peerCluster(name);
      },
      "127.0.0.2", good.port());
  ASSERT_TRUE(turned.listening());
  ASSERT_NO_FATAL_FAILURE(startCluster(good.port(), 1, {"127.0.0.2", "127.0.0.1"}, 200));
  webServer = true;
  turned.push("", true);
  ASSERT_TRUE(runtime_test::waitUntil([] { return alarms().size() == 1; }));
  const Names names = {"w1.cnf.xml", "w2.cnf.xml", "w3.cnf.xml"};
  std::uint32_t transId = 0;
  for (const std::string& name : names) {
    search(name, ++transId);
  }
  ASSERT_TRUE(Manager::waitFor<SearchRsp>(names.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // beyond two heartbeat times
  EXPECT_EQ(answers(true),
            (Names{"w1.cnf.xml ic_FileFound 127.0.0.1", "w2.cnf.xml ic_FileFound 127.0.0.1",
                   "w3.cnf.xml ic_FileFound 127.0.0.1"}));
  EXPECT_EQ(alarms(), Names{"127.0.0.2"});
  EXPECT_EQ(turned.namesByConnection(),
            (std::vector<Names>{{"HEART_BEAT", "Version.txt"}, {"HEART_BEAT"}}));
}

}  // namespace
