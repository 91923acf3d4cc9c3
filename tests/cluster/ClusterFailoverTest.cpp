// Failover inside one peer cluster, the whole way: the gateway API, the real manager, the real
// per-cluster process and its real clients, two to an address, and the real writers, against
// three scripted file servers on three loopback addresses that answer the file busy (503), not
// at all (the client's read time-out), or "200 OK" with half the body and then stall or close
// the connection. Each address is asked once per request, in order, never again through its
// other client; the last address's answer reaches the requester, and it is the only answer,
// whatever fetches broke off on the way; no partly written file is left; the next request
// starts afresh from the first address; and a time-out closes no other client of its address.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cluster/Cluster.h"
#include "cluster/ClusterClient.h"
#include "cluster/ClusterGWApiImpl.h"
#include "cluster/RealClients.h"
#include "cluster/ScriptedPeer.h"
#include "net/NetFixture.h"
#include "support/TempRoot.h"

namespace {

using cluster_test::ScriptedPeer;

constexpr int kClientsPerAddress = 2;
const std::vector<std::string> kAddresses = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};

enum class Peer { Busy, Silent, Stalls, Closes };

bool cutsOff(Peer peer) { return peer == Peer::Stalls || peer == Peer::Closes; }

// What every peer was asked for, in order, as "<address> <name>" (the heartbeat and the version
// query aside), the alarms raised, and the answers that reached the requester, each whole.
struct Seen {
  std::mutex lock;
  std::vector<std::string> asked;
  std::vector<std::string> alarms;
  std::vector<std::string> answers;
};

Seen& seen() {
  static Seen s;
  return s;
}

template <class T>
std::vector<T> copyOf(const std::vector<T>& v) {
  std::scoped_lock guard(seen().lock);
  return v;
}

std::string described(int type, const CSearchReq& r) {
  std::string ids;
  for (const std::string& id : r.mSearchClusterIds) {
    ids += id + ",";
  }
  return std::to_string(type) + " result=" + std::to_string(r.mResult) +
         " ic=" + std::to_string(r.mIcResult) + " file=" + r.mFilename +
         " cluster=" + r.mClusterId + " ip=" + r.mClusterIp + " ids=" + ids +
         " head=" + std::to_string(r.mSupports_httpHead) +
         " static=" + std::to_string(r.mIsStaticFile) + " dyn=" + r.mDynFileName +
         " trans=" + std::to_string(r.mTransId) + " proto=" + std::to_string(r.mProtocolType) +
         " auth=" + std::to_string(r.isAuthReq);
}

void recordAnswer(void* type, CSearchReq& result) {
  const std::string text = described(*static_cast<int*>(type), result);
  std::scoped_lock guard(seen().lock);
  seen().answers.push_back(text);
}

struct FailoverCase {
  const char* name;
  std::vector<Peer> peers;  // one per address of kAddresses
  bool serve;
  IntraClusterResult ic;  // of the last address, passed back
  SearchResult result;
  std::vector<std::string> alarms;  // raised by one request
  bool isStatic = false;            // a search for a static file (fetched by the search)
};

std::ostream& operator<<(std::ostream& out, const FailoverCase& c) { return out << c.name; }

class ClusterFailoverTest : public net_test::NetTest,
                            public testing::WithParamInterface<FailoverCase> {
 protected:
  void SetUp() override {
    NetTest::SetUp();
    folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
    clusterMgrState().mInitialized = false;
  }

  // The three peers on one port, each answering the file as its case says.
  void startPeers(const std::vector<Peer>& behaviour) {
    for (int attempt = 0; attempt < 20 && peers.empty(); ++attempt) {
      unsigned port = 0;
      for (std::size_t i = 0; i < kAddresses.size(); ++i) {
        peers.push_back(std::make_unique<ScriptedPeer>(script(kAddresses[i], behaviour[i]),
                                                       kAddresses[i].c_str(), port));
        port = peers.front()->port();
        if (!peers.back()->listening()) {
          peers.clear();  // the port is taken on that address: another one
          break;
        }
      }
    }
    ASSERT_FALSE(peers.empty()) << "no port free on all three addresses";
  }
  static ScriptedPeer::Script script(const std::string& address, Peer behaviour) {
    return [address, behaviour](const std::string& name) -> std::vector<ScriptedPeer::Step> {
      if (name == "HEART_BEAT") {
        return {};
      }
      if (name == "Version.txt") {
        return ScriptedPeer::once(ScriptedPeer::answer("200 OK", "9.1.2-3"));
      }
      {
        std::scoped_lock guard(seen().lock);
        seen().asked.push_back(address + " " + name);
      }
      switch (behaviour) {
        case Peer::Silent:
          return {};
        case Peer::Stalls:
        case Peer::Closes:
          return ScriptedPeer::cutOff(std::string(3000, 'b'), behaviour == Peer::Closes);
        case Peer::Busy:
          break;
      }
      return ScriptedPeer::once(ScriptedPeer::answer("503 Service Unavailable", ""));
    };
  }
  // The connections an address's clients make again after one request: the client whose peer
  // stayed silent closed its own; a connection the peer closed takes every client of that
  // address down with it.
  static std::size_t reconnections(Peer behaviour) {
    switch (behaviour) {
      case Peer::Silent:
      case Peer::Stalls:
        return 1;
      case Peer::Closes:
        return kClientsPerAddress;
      case Peer::Busy:
        break;
    }
    return 0;
  }
  static std::size_t versionQueries(ScriptedPeer& peer) {
    std::size_t count = 0;
    for (const std::string& name : peer.names()) {
      count += name == "Version.txt" ? 1 : 0;
    }
    return count;
  }
  // Waits until each peer's clients have all come up and asked for its version: `expected[i]`
  // queries at the i-th address.
  void waitForVersionQueries(const std::vector<std::size_t>& expected) {
    for (std::size_t i = 0; i < peers.size(); ++i) {
      ASSERT_TRUE(runtime_test::waitUntil([&] { return versionQueries(*peers[i]) >= expected[i]; }))
          << kAddresses[i];
    }
  }

  void startCluster() {
    cluster_test::installRealClients(peers.front()->port(), 100, 1000,
                                     [](const std::string& address) {
                                       std::scoped_lock guard(seen().lock);
                                       seen().alarms.push_back(address);
                                     });
    ClusterGWApiTftpPeer peer;
    peer.clusterId = "R";
    peer.ipAddrStrs = {kAddresses.begin(), kAddresses.end()};
    ASSERT_EQ(
        api.start({peer}, kClientsPerAddress, 1, 0, recordAnswer, AuditParams(2592000, 1800, 7200)),
        0);
    ASSERT_TRUE(runtime_test::waitUntil([] { return clusterMgrState().mInitialized.load(); }));
  }

  void request(const std::string& name, std::uint32_t transId, bool serve, bool isStatic) {
    CSearchReq r(name.c_str(), transId, serve ? HTTPREQUEST : TFTPREQUEST);
    r.mIsStaticFile = isStatic;
    if (serve) {
      r.mClusterId = "R";
      ASSERT_EQ(api.serveReq(r), 0);
    } else {
      ASSERT_EQ(api.searchReq(r), 0);
    }
  }

  qtftp::test::TempRoot root;
  std::filesystem::path folder;  // of the fetched files
  std::vector<std::unique_ptr<ScriptedPeer>> peers;
  ClusterGWApiImpl api;
};

TEST_P(ClusterFailoverTest, EveryAddressIsAskedOnceAndTheLastAnswerReachesTheRequester) {
  const FailoverCase& c = GetParam();
  startPeers(c.peers);
  ASSERT_FALSE(HasFatalFailure());
  startCluster();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<std::size_t> versions(kAddresses.size(), kClientsPerAddress);
  waitForVersionQueries(versions);

  std::vector<std::string> asked;
  std::vector<std::string> answers;
  std::vector<std::string> alarms;
  const char* names[] = {"KXP001122334455.cnf.xml", "KXP00AABBCCDDEE.cnf.xml"};
  for (std::uint32_t round = 0; round < 2; ++round) {
    SCOPED_TRACE(names[round]);
    request(names[round], 70 + round, c.serve, c.isStatic);
    for (const std::string& address : kAddresses) {
      asked.push_back(address + " " + names[round]);
    }
    CSearchReq expected(names[round], 70 + round, c.serve ? HTTPREQUEST : TFTPREQUEST);
    expected.mResult = c.result;
    expected.mIcResult = c.ic;
    expected.mClusterId = "R";
    expected.mClusterIp = kAddresses.back();
    expected.mIsStaticFile = c.isStatic && !c.serve;
    // A fetch that was begun leaves its path in the request, which goes on to the next address:
    // a serve's names the transaction id, a static search's the fetch id of the last fetch
    // begun (fetch ids count from 1 in the test's process, one per peer that cut a fetch off).
    const auto cutOffs = std::count_if(c.peers.begin(), c.peers.end(), cutsOff);
    if (cutOffs > 0) {
      expected.mDynFileName =
          (folder / names[round]).string() + "." +
          std::to_string(c.serve ? 70 + round : cutOffs * static_cast<long>(round + 1));
    }
    answers.push_back(described(c.serve ? 2 : 1, expected));
    alarms.insert(alarms.end(), c.alarms.begin(), c.alarms.end());

    EXPECT_TRUE(
        runtime_test::waitUntil([&] { return copyOf(seen().answers).size() >= round + 1; }));
    EXPECT_EQ(copyOf(seen().asked), asked);
    EXPECT_EQ(copyOf(seen().answers), answers);
    EXPECT_EQ(copyOf(seen().alarms), alarms);

    // A client whose peer kept silent closed its connection; it is back once it has asked for
    // the version again, and then the next request finds every client as the first did.
    for (std::size_t i = 0; i < kAddresses.size(); ++i) {
      versions[i] += reconnections(c.peers[i]);
    }
    waitForVersionQueries(versions);
  }
  // The fetches that broke off leave nothing behind (their writers remove what they wrote on
  // threads of their own, by the time the answer has come or soon after).
  EXPECT_TRUE(runtime_test::waitUntil([&] { return std::filesystem::is_empty(folder); }))
      << std::filesystem::directory_iterator(folder)->path();
  // A read time-out takes down only the client that had it, which connects again: the other
  // client of that address kept its connection.
  for (std::size_t i = 0; i < kAddresses.size(); ++i) {
    EXPECT_EQ(peers[i]->accepted(), versions[i]) << kAddresses[i];
  }
}

const std::vector<std::string> kNone;

INSTANTIATE_TEST_SUITE_P(Peers, ClusterFailoverTest,
                         testing::Values(FailoverCase{"SearchBusyThenSilentThenBusy",
                                                      {Peer::Busy, Peer::Silent, Peer::Busy},
                                                      false,
                                                      ic_Busy,
                                                      Busy,
                                                      {"127.0.0.2"}},
                                         FailoverCase{"SearchSilentThenBusyThenSilent",
                                                      {Peer::Silent, Peer::Busy, Peer::Silent},
                                                      false,
                                                      ic_ReadTimeOut,
                                                      Fail,
                                                      {"127.0.0.1", "127.0.0.3"}},
                                         FailoverCase{"SearchAllBusy",
                                                      {Peer::Busy, Peer::Busy, Peer::Busy},
                                                      false,
                                                      ic_Busy,
                                                      Busy,
                                                      kNone},
                                         FailoverCase{"ServeBusyThenSilentThenBusy",
                                                      {Peer::Busy, Peer::Silent, Peer::Busy},
                                                      true,
                                                      ic_Busy,
                                                      Busy,
                                                      {"127.0.0.2"}},
                                         FailoverCase{"StaticSearchStallsThenClosesThenBusy",
                                                      {Peer::Stalls, Peer::Closes, Peer::Busy},
                                                      false,
                                                      ic_Busy,
                                                      Busy,
                                                      {"127.0.0.1", "127.0.0.2"},
                                                      true},
                                         FailoverCase{"StaticSearchClosesThenStallsThenCloses",
                                                      {Peer::Closes, Peer::Stalls, Peer::Closes},
                                                      false,
                                                      ic_ConnectionClosed,
                                                      Fail,
                                                      {"127.0.0.1", "127.0.0.2", "127.0.0.3"},
                                                      true},
                                         FailoverCase{"ServeStallsThenClosesThenBusy",
                                                      {Peer::Stalls, Peer::Closes, Peer::Busy},
                                                      true,
                                                      ic_Busy,
                                                      Busy,
                                                      {"127.0.0.1", "127.0.0.2"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
