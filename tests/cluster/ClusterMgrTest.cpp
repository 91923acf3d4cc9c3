// The cluster manager in the runtime, between a recording gateway and scripted per-cluster
// processes: the search order and the folding of their answers, serves, ring lists and the
// version selection, peer changes and the stop. Every request must be answered exactly once
// unless a writer answers it.
#include "cluster/ClusterMgr.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cluster/ScriptedCluster.h"
#include "http/SinkProcess.h"
#include "runtime/RuntimeFixture.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "service/TraceCapture.h"

namespace {

using cluster_test::ScriptedCluster;

struct GatewayTag {
  static constexpr const char* kName = "TestGateway";
};
using Gateway = http_test::SinkProcess<GatewayTag>;
struct SilentClusterTag {
  static constexpr const char* kName = "TestSilentCluster";
};
using SilentCluster = http_test::SinkProcess<SilentClusterTag>;

ClusterGWApiTftpPeer peer(const std::string& id, const std::string& address = "10.0.0.1") {
  ClusterGWApiTftpPeer p;
  p.clusterId = id;
  p.ipAddrStrs = {address};
  return p;
}

CSearchReq request(const std::string& name, std::uint32_t transId, bool isStatic = false) {
  CSearchReq r(name.c_str(), transId, TFTPREQUEST);
  r.mIsStaticFile = isStatic;
  return r;
}

class ClusterMgrTest : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    start();
    ScriptedCluster::installAsClusters();
    gateway = Gateway::create(SdlProcessId(1, 600, 2, 1));
  }
  void startManager(const std::list<ClusterGWApiTftpPeer>& peers) {
    clusterMgrState().mInitialized = false;
    manager = ClusterMgr::create(gateway, peers, nullptr, 10, 1);
    ASSERT_FALSE(manager.isNull());
    // The manager publishes its start; until then the state reads "not started".
    ASSERT_TRUE(runtime_test::waitUntil([] { return clusterMgrState().mInitialized.load(); }));
  }
  void send(SdlSignal&& signal, const SdlProcessId& from = SdlProcessId()) {
    SdlSignalTag tag;
    tag.tagId = 1;
    SdlService::sdlRouter->route(from.isNull() ? gateway : from, manager, tag, kNormalPriority,
                                 signal);
  }
  template <class S>
  void post(const CSearchReq& record) {
    S signal;
    signal.mSearchMsg = record;
    send(std::move(signal));
  }
  void version(const std::string& cluster, const std::string& text) {
    send(VersionRsp(CVersionInfo{text}, CClusterInfo{cluster}));
  }
  // The answers of class S that reached the gateway for transId, once `count` answers of that
  // class have arrived in all.
  template <class S>
  std::vector<CSearchMsg> answersFor(std::uint32_t transId, std::size_t count) {
    EXPECT_TRUE(Gateway::waitFor<S>(count));
    std::vector<CSearchMsg> out;
    for (const S& s : Gateway::all<S>()) {
      if (s.mSearchMsg.mTransId == transId) {
        out.push_back(s.mSearchMsg);
      }
    }
    return out;
  }
  static std::vector<std::string> seenWith(const std::string& what) {
    std::vector<std::string> out;
    for (const std::string& line : ScriptedCluster::seen()) {
      if (line.find(what) != std::string::npos) {
        out.push_back(line);
      }
    }
    return out;
  }

  qtftp::test::TraceCapture trace;
  SdlProcessId gateway;
  SdlProcessId manager;
};

struct FoldCase {
  const char* name;
  int clusters;                          // A, B, C ... in creation order
  std::vector<IntraClusterResult> icOf;  // the answer of each cluster for "f.cnf.xml"
  bool isStatic;
  bool answered;        // the manager passes an answer up
  SearchResult result;  // its folded result
  std::vector<std::string> asked;
};

const FoldCase kFoldCases[] = {
    {"BusyBeatsNotFound",
     3,
     {ic_FileNotFound, ic_Busy, ic_FileNotFound},
     false,
     true,
     Busy,
     {"A", "B", "C"}},
    {"DynamicFoundStopsTheWalk",
     3,
     {ic_ConnectErr, ic_FileFound, ic_FileNotFound},
     false,
     true,
     FileFound,
     {"A", "B"}},
    {"StaticFoundIsAnsweredByTheWriter", 3, {ic_FileFound}, true, false, FileFound, {"A"}},
    {"FailuresFoldToFail", 2, {ic_ReadTimeOut, ic_ConnectionClosed}, false, true, Fail, {"A", "B"}},
    {"UnknownResultNeverLowers",
     2,
     {ic_Busy, static_cast<IntraClusterResult>(9)},
     false,
     true,
     Busy,
     {"A", "B"}},
    {"UnknownAloneKeepsSearching", 1, {IC_UNKNOWN_RESULT}, false, true, Searching, {"A"}},
    {"NoClusterIsAnsweredNotFound", 0, {}, false, true, FileNotFound, {}},
};

void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.name; }

class ClusterMgrFoldTest : public ClusterMgrTest, public ::testing::WithParamInterface<FoldCase> {};

TEST_P(ClusterMgrFoldTest, SearchWalksTheClustersInOrderAndFoldsTheirAnswers) {
  const FoldCase& c = GetParam();
  std::list<ClusterGWApiTftpPeer> peers;
  for (int i = 0; i < c.clusters; ++i) {
    const std::string id(1, static_cast<char>('A' + i));
    peers.push_back(peer(id));
    if (i < static_cast<int>(c.icOf.size())) {
      ScriptedCluster::answer(id, "f.cnf.xml", c.icOf[i]);
    }
  }
  startManager(peers);
  EXPECT_EQ(clusterMgrState().bOffClustersConfigured.load(), c.clusters > 0);
  post<SearchReq>(request("f.cnf.xml", 7, c.isStatic));
  // A later search that every cluster answers "not found": once its answer is in, the first
  // request has been handled completely (one thread, signals in order).
  post<SearchReq>(request("sentinel", 8));
  const auto sentinel = answersFor<SearchRsp>(8, c.answered ? 2 : 1);
  ASSERT_EQ(sentinel.size(), 1u);
  const auto answers = answersFor<SearchRsp>(7, c.answered ? 2 : 1);
  ASSERT_EQ(answers.size(), c.answered ? 1u : 0u);
  if (c.answered) {
    EXPECT_EQ(answers[0].mResult, c.result);
  }
  std::vector<std::string> asked;
  for (const std::string& line : seenWith(" search f.cnf.xml")) {
    asked.push_back(line.substr(0, line.find(' ')));
  }
  EXPECT_EQ(asked, c.asked);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClusterMgrFoldTest, ::testing::ValuesIn(kFoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClusterMgrResultTest, EveryIntraClusterResultMapsAsTheTableSays) {
  const std::pair<int, SearchResult> kMap[] = {{0, Searching},      {1, Fail},
                                               {2, Fail},           {3, Fail},
                                               {4, Fail},           {5, Busy},
                                               {6, FileNotFound},   {7, Fail},
                                               {8, UNKNOWN_RESULT}, {14, UNKNOWN_RESULT},
                                               {15, FileFound},     {16, UNKNOWN_RESULT},
                                               {-1, UNKNOWN_RESULT}};
  for (const auto& [ic, result] : kMap) {
    SCOPED_TRACE(ic);
    EXPECT_EQ(ClusterMgr::determineResult(static_cast<IntraClusterResult>(ic)), result);
  }
}

TEST(ClusterMgrVersionTest, VersionTextsReadAsTwoBoundedNumbers) {
  struct Case {
    const char* text;
    bool fits;
    int major;
    int minor;
  };
  const Case kCases[] = {
      {"9.1.2-3", true, 912, 3},
      {"9.1.3", true, 913, 0},
      {"912 - 3", true, 912, 3},
      {"10.0.1--22", true, 1001, 22},
      {"", true, 0, 0},
      {"abc", true, 0, 0},
      {"2147483647-1", true, 2147483647, 1},
      {"2147483648-1", false, 0, 0},
      {"99999999999999999999-1", false, 0, 0},
      {"9-99999999999", false, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    int major = -7;
    int minor = -7;
    EXPECT_EQ(ClusterMgr::readVersion(c.text, major, minor), c.fits);
    if (c.fits) {
      EXPECT_EQ(major, c.major);
      EXPECT_EQ(minor, c.minor);
    }
  }
}

TEST_F(ClusterMgrTest, RingListsGoOnlyToTheClusterOfTheHighestVersion) {
  startManager({peer("A"), peer("B"), peer("C")});
  EXPECT_TRUE(clusterMgrState().isSelfHVer);
  // No peer has reported a higher version: a ring list names no live cluster and is answered.
  post<SearchReq>(request("Ringlist.xml", 1));
  EXPECT_EQ(answersFor<SearchRsp>(1, 1).at(0).mResult, Fail);

  version("B", "9.1.2-3");
  version("C", "9.1.2-3");       // equal: the first to report keeps the place
  version("A", "2147483648-9");  // out of range: takes no part
  post<SearchReq>(request("RINGLIST.XML", 2));
  EXPECT_EQ(answersFor<SearchRsp>(2, 2).size(), 1u);
  EXPECT_EQ(ClusterMgr::gethVerClusterId(), "B");
  EXPECT_EQ(ClusterMgr::hVer(), "912-3");
  EXPECT_FALSE(clusterMgrState().isSelfHVer);

  version("C", "9.1.3-1");
  version("A", "9.1.3-2");  // same major, higher minor
  post<SearchReq>(request("ringlist.xml", 3));
  EXPECT_EQ(answersFor<SearchRsp>(3, 3).size(), 1u);
  EXPECT_EQ(ClusterMgr::gethVerClusterId(), "A");
  std::vector<std::string> ringAsks = seenWith(" search R");
  const auto lower = seenWith(" search ringlist.xml");
  ringAsks.insert(ringAsks.end(), lower.begin(), lower.end());
  EXPECT_EQ(ringAsks, (std::vector<std::string>{"B search RINGLIST.XML", "A search ringlist.xml"}));
  EXPECT_TRUE(clusterMgrState().getAllOffclusterVerRsp());
  // A name that differs from the prefix in its eighth letter only is no ring list: every
  // cluster is asked in turn.
  post<SearchReq>(request("RinglisX.xml", 4));
  EXPECT_EQ(answersFor<SearchRsp>(4, 4).size(), 1u);
  EXPECT_EQ(seenWith(" search RinglisX.xml"),
            (std::vector<std::string>{"A search RinglisX.xml", "B search RinglisX.xml",
                                      "C search RinglisX.xml"}));
}

TEST_F(ClusterMgrTest, ServesGoToTheClusterThatHadTheFileAndOnlyFailuresComeBack) {
  startManager({peer("A"), peer("B")});
  ScriptedCluster::answer("B", "busy.cnf.xml", ic_Busy);
  ScriptedCluster::answer("B", "found.cnf.xml", ic_FileFound);
  CSearchReq busy = request("busy.cnf.xml", 1);
  busy.mClusterId = "B";
  CSearchReq found = request("found.cnf.xml", 2);
  found.mClusterId = "B";
  CSearchReq gone = request("gone.cnf.xml", 3);
  gone.mClusterId = "Z";
  post<ServeReq>(busy);
  post<ServeReq>(found);
  post<ServeReq>(gone);
  // Serves that a client marked found when the peer's header came, whose body then broke off
  // and whose retry at another address of the cluster ended as scripted: that last outcome
  // comes back (the writer does not answer a fetch that broke off); a retry that found the
  // file is the writer's to answer.
  ScriptedCluster::answer("B", "marked-busy.cnf.xml", ic_Busy);
  ScriptedCluster::answer("B", "marked-found.cnf.xml", ic_FileFound);
  ScriptedCluster::answer("B", "marked-timeout.cnf.xml", ic_ReadTimeOut);
  std::uint32_t transId = 3;
  for (const char* name : {"marked-busy.cnf.xml", "marked-gone.cnf.xml", "marked-found.cnf.xml",
                           "marked-timeout.cnf.xml"}) {
    CSearchReq marked = request(name, ++transId);
    marked.mClusterId = "B";
    marked.mResult = FileFound;
    post<ServeReq>(marked);
  }
  ASSERT_TRUE(Gateway::waitFor<ServeRsp>(5));
  auto answers = Gateway::all<ServeRsp>();
  std::sort(answers.begin(), answers.end(), [](const ServeRsp& x, const ServeRsp& y) {
    return x.mSearchMsg.mTransId < y.mSearchMsg.mTransId;
  });
  std::vector<std::pair<std::uint32_t, SearchResult>> results;
  for (const ServeRsp& answer : answers) {
    results.emplace_back(answer.mSearchMsg.mTransId, answer.mSearchMsg.mResult);
  }
  // A cluster that is not live (3) is answered at once, as a failure.
  EXPECT_EQ(results, (std::vector<std::pair<std::uint32_t, SearchResult>>{
                         {1, Busy}, {3, Fail}, {4, Busy}, {5, FileNotFound}, {7, Fail}}));
  EXPECT_EQ(
      seenWith(" serve "),
      (std::vector<std::string>{"B serve busy.cnf.xml", "B serve found.cnf.xml",
                                "B serve marked-busy.cnf.xml", "B serve marked-gone.cnf.xml",
                                "B serve marked-found.cnf.xml", "B serve marked-timeout.cnf.xml"}));
}

TEST_F(ClusterMgrTest, PeerChangesCreateOrForwardAndARemovedClusterLeavesOnItsStopAnswer) {
  startManager({peer("A")});
  AddTftpPeer addNew;
  static_cast<ClusterGWApiTftpPeer&>(addNew.mTftpPeerMsg) = peer("B", "10.0.0.2");
  send(std::move(addNew));
  AddTftpPeer addKnown;
  static_cast<ClusterGWApiTftpPeer&>(addKnown.mTftpPeerMsg) = peer("A", "10.0.0.9");
  send(std::move(addKnown));
  RemTftpPeer remUnknown;
  remUnknown.mTftpPeerMsg.clusterId = "Z";
  send(std::move(remUnknown));
  post<SearchReq>(request("f.cnf.xml", 1));
  ASSERT_EQ(answersFor<SearchRsp>(1, 1).size(), 1u);
  EXPECT_EQ(seenWith(" search f.cnf.xml"),
            (std::vector<std::string>{"A search f.cnf.xml", "B search f.cnf.xml"}));
  EXPECT_EQ(seenWith(" add "), (std::vector<std::string>{"A add 10.0.0.9"}));
  EXPECT_TRUE(runtime_test::waitUntil([&] {
    return trace.count("ClusterMgr::wait_RemTftpPeer() - clusterId(Z) is not active") == 1;
  }));
}

TEST_F(ClusterMgrTest, StopAsksEveryClusterAndAnswersAfterTheLastOne) {
  startManager({peer("A"), peer("B")});
  send(ClusterMgrStopReq());
  ASSERT_TRUE(Gateway::waitFor<ClusterMgrStopRsp>(1));
  EXPECT_EQ(seenWith(" stop ").size(), 2u);
  EXPECT_FALSE(clusterMgrState().bOffClustersConfigured);
}

TEST_F(ClusterMgrTest, StopWithNoClusterCompletesAtOnce) {
  startManager({});
  send(ClusterMgrStopReq());
  EXPECT_TRUE(Gateway::waitFor<ClusterMgrStopRsp>(1));
}

TEST_F(ClusterMgrTest, WhileStoppingEveryRequestIsAnsweredFail) {
  // A cluster that never confirms its stop keeps the manager stopping.
  ClusterMgr::installChildren(
      ClusterMgrChildren{[](const SdlProcessId& parent, const ClusterGWApiTftpPeer&, int, int,
                            int) { return SilentCluster::create(parent); },
                         nullptr});
  startManager({peer("A")});
  send(ClusterMgrStopReq());
  post<SearchReq>(request("a", 1));
  post<ServeReq>(request("b", 2));
  EXPECT_EQ(answersFor<SearchRsp>(1, 1).at(0).mResult, Fail);
  EXPECT_EQ(answersFor<ServeRsp>(2, 1).at(0).mResult, Fail);
  EXPECT_TRUE(Gateway::all<ClusterMgrStopRsp>().empty());
}

}  // namespace
