// The per-cluster process in the runtime, between a recording manager and fake client
// connections that the test drives: admission while clients are down, the trust-list rule,
// failover across addresses with the alarm, the queues and their bound, address changes and the
// stop. Every request must reach the manager exactly once.
#include "cluster/Cluster.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "http/SinkProcess.h"
#include "net/SdlNetworkServiceSigs.h"
#include "runtime/RuntimeFixture.h"
#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "servicecore/ClusterServices.h"

namespace {

struct ManagerTag {
  static constexpr const char* kName = "TestClusterManager";
};
using Manager = http_test::SinkProcess<ManagerTag>;

// A client connection that keeps what it is sent; on its stop request it answers the request it
// holds with ic_Error and then confirms, as a real client does.
class FakeClient : public SdlProcess {
 public:
  struct Book {
    std::mutex lock;
    std::vector<SdlProcessId> clients;  // in creation order
    std::map<SdlProcessId, std::string> address;
    std::map<SdlProcessId, std::vector<std::string>> got;  // "search f", "close", "stop"
    std::map<SdlProcessId, CSearchMsg> holding;            // the request in progress
    std::map<SdlProcessId, bool> holdingServe;
  };
  static Book& book() {
    static Book b;
    return b;
  }
  static SdlProcessId create(const SdlProcessId& parent, const std::string& address) {
    auto* process = new FakeClient(parent);
    const SdlProcessId id = process->startProcess();
    std::scoped_lock guard(book().lock);
    book().clients.push_back(id);
    book().address[id] = address;
    return id;
  }
  static std::vector<std::string> got(const SdlProcessId& client) {
    std::scoped_lock guard(book().lock);
    return book().got[client];
  }
  static CSearchMsg holding(const SdlProcessId& client) {
    std::scoped_lock guard(book().lock);
    return book().holding[client];
  }

  void fireSignal(SdlSignal& signal) override {
    const SdlSignalId id = signal.mSignalId;
    std::scoped_lock guard(book().lock);
    auto& got = book().got[mkProcessId];
    if (id == SearchReq::myType.id || id == ServeReq::myType.id) {
      const bool serve = id == ServeReq::myType.id;
      const CSearchMsg& r = serve ? static_cast<ServeReq&>(signal).mSearchMsg
                                  : static_cast<SearchReq&>(signal).mSearchMsg;
      got.push_back(std::string(serve ? "serve " : "search ") + r.mFilename + " @" + r.mClusterIp);
      book().holding[mkProcessId] = r;
      book().holdingServe[mkProcessId] = serve;
    } else if (id == SdlCloseReq::myType.id) {
      got.push_back("close");
    } else if (id == ClusterClientStopReq::myType.id) {
      got.push_back("stop");
      auto held = book().holding.find(mkProcessId);
      if (held != book().holding.end()) {
        answerHeld(held->second, book().holdingServe[mkProcessId]);
        book().holding.erase(held);
      }
      ClusterClientStopRsp done;
      output(done, mkParent, kNormalPriority);
      stopProcess(true);
    }
  }

 private:
  explicit FakeClient(const SdlProcessId& parent) : SdlProcess(type(), parent) {}
  static SdlProcessType& type() {
    static SdlProcessType t = SdlProcessControl::createProcessType("FakeClusterClient", 0);
    return t;
  }
  void answerHeld(CSearchMsg record, bool serve) {
    record.mIcResult = ic_Error;
    if (serve) {
      ServeRsp answer;
      answer.mSearchMsg = record;
      output(answer, mkParent, kNormalPriority);
    } else {
      SearchRsp answer;
      answer.mSearchMsg = record;
      output(answer, mkParent, kNormalPriority);
    }
  }
};

std::mutex gAlarmLock;
std::vector<std::string> gAlarms;  // guarded by gAlarmLock

std::vector<std::string> alarms() {
  std::scoped_lock guard(gAlarmLock);
  return gAlarms;
}

CSearchMsg record(const std::string& name, std::uint32_t transId) {
  return CSearchMsg(CSearchReq(name.c_str(), transId, TFTPREQUEST));
}

class ClusterTest : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    start();
    Cluster::installHooks(ClusterHooks{[](const SdlProcessId& parent, const std::string& address,
                                          int) { return FakeClient::create(parent, address); },
                                       [](const std::string& address) {
                                         std::scoped_lock guard(gAlarmLock);
                                         gAlarms.push_back(address);
                                       }});
    manager = Manager::create(SdlProcessId(1, 600, 2, 1));
  }
  // A cluster "R" with the addresses, `perAddress` clients each, all up unless `up` is false.
  void startCluster(const std::list<std::string>& addresses, int perAddress, bool secure = false,
                    bool up = true) {
    ClusterGWApiTftpPeer peer;
    peer.clusterId = "R";
    peer.ipAddrStrs = addresses;
    peer.isClusterSecure = secure;
    cluster = Cluster::create(manager, peer, 10, perAddress, 1);
    ASSERT_FALSE(cluster.isNull());
    const std::size_t expected = addresses.size() * static_cast<std::size_t>(perAddress);
    ASSERT_TRUE(runtime_test::waitUntil([&] { return clients().size() == expected; }));
    if (up) {
      for (const SdlProcessId& client : clients()) {
        from(client, RemotePeerUp());
      }
    }
  }
  static std::vector<SdlProcessId> clients() {
    std::scoped_lock guard(FakeClient::book().lock);
    return FakeClient::book().clients;
  }
  void from(const SdlProcessId& sender, SdlSignal&& signal) {
    SdlSignalTag tag;
    tag.tagId = 1;
    SdlService::sdlRouter->route(sender, cluster, tag, kNormalPriority, signal);
  }
  void search(const std::string& name, std::uint32_t transId) {
    SearchReq r;
    r.mSearchMsg = record(name, transId);
    from(manager, std::move(r));
  }
  void serve(const std::string& name, std::uint32_t transId) {
    ServeReq r;
    r.mSearchMsg = record(name, transId);
    from(manager, std::move(r));
  }
  // The client answers the request it holds with ic.
  template <class Rsp = SearchRsp>
  void answer(const SdlProcessId& client, IntraClusterResult ic) {
    Rsp rsp;
    rsp.mSearchMsg = FakeClient::holding(client);
    rsp.mSearchMsg.mIcResult = ic;
    from(client, std::move(rsp));
  }
  // Waits until the client has been sent `count` signals, and returns them.
  static std::vector<std::string> waitGot(const SdlProcessId& client, std::size_t count) {
    EXPECT_TRUE(runtime_test::waitUntil([&] { return FakeClient::got(client).size() >= count; }));
    return FakeClient::got(client);
  }
  // Returns once the process has handled every signal sent to it so far: a client's version
  // report, relayed in turn, has reached the manager.
  void settle() {
    const std::size_t before = Manager::all<VersionRsp>().size();
    from(clients()[0], VersionRsp(CVersionInfo{"9.1.2-3"}, CClusterInfo{""}));
    ASSERT_TRUE(Manager::waitFor<VersionRsp>(before + 1));
  }
  // "<file> <ic>" of every search and serve answer the manager has, searches first.
  static std::vector<std::string> answered() {
    std::vector<std::string> out;
    for (const SearchRsp& r : Manager::all<SearchRsp>()) {
      out.push_back("search " + r.mSearchMsg.mFilename + " " +
                    ClusterRouteMap::IcResultString(r.mSearchMsg.mIcResult));
    }
    for (const ServeRsp& r : Manager::all<ServeRsp>()) {
      out.push_back("serve " + r.mSearchMsg.mFilename + " " +
                    ClusterRouteMap::IcResultString(r.mSearchMsg.mIcResult));
    }
    return out;
  }
  template <class S>
  static std::vector<CSearchMsg> answers(std::size_t count) {
    EXPECT_TRUE(Manager::waitFor<S>(count));
    std::vector<CSearchMsg> out;
    for (const S& s : Manager::all<S>()) {
      out.push_back(s.mSearchMsg);
    }
    return out;
  }

  SdlProcessId manager;
  SdlProcessId cluster;
};

TEST_F(ClusterTest, WhileEveryClientIsDownRequestsAreAnsweredErrorAtOnce) {
  startCluster({"10.0.0.1"}, 2, false, false);
  search("a.cnf.xml", 1);
  auto got = answers<SearchRsp>(1);
  EXPECT_EQ(got.at(0).mIcResult, ic_Error);
  EXPECT_TRUE(alarms().empty());  // clients that have never been up raise nothing
  from(clients()[1], RemotePeerUp());
  search("b.cnf.xml", 2);
  EXPECT_EQ(waitGot(clients()[1], 1).at(0), "search b.cnf.xml @10.0.0.1");
  // The request names the cluster: a writer that stores what the client fetches answers from it.
  EXPECT_EQ(FakeClient::holding(clients()[1]).mClusterId, "R");
  EXPECT_TRUE(FakeClient::got(clients()[0]).empty());
}

struct TrustCase {
  const char* name;
  const char* file;
  bool secure;
  bool answeredAtOnce;  // FileNotFound without asking a client
};

const TrustCase kTrustCases[] = {
    {"TrustListToNonSecure", "ctlkxp001122334455.TLV", false, true},
    {"TrustListToSecure", "ctlkxp001122334455.TLV", true, false},
    {"PrefixWithoutExtension", "CTLKXP001122334455", false, false},
    {"PrefixWithOtherExtension", "CTLKXP001122334455.tlv.sgn", false, false},
    {"OtherName", "KXP001122334455.cnf.xml", false, false},
};

void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

class ClusterTrustTest : public ClusterTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(ClusterTrustTest, OnlyTrustListsAreRefusedToANonSecureCluster) {
  const TrustCase& c = GetParam();
  startCluster({"10.0.0.1"}, 1, c.secure);
  search(c.file, 5);
  if (c.answeredAtOnce) {
    const auto got = answers<SearchRsp>(1);
    EXPECT_EQ(got.at(0).mResult, FileNotFound);
    EXPECT_EQ(got.at(0).mClusterId, "R");
    EXPECT_TRUE(FakeClient::got(clients()[0]).empty());
  } else {
    // Every other request is asked and so gets its one answer from the client.
    waitGot(clients()[0], 1);
    answer(clients()[0], ic_FileNotFound);
    EXPECT_EQ(answers<SearchRsp>(1).at(0).mIcResult, ic_FileNotFound);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClusterTrustTest, ::testing::ValuesIn(kTrustCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClusterTest, AConnectionFailureFailsOverToTheOtherAddressAndRaisesTheAlarmOnce) {
  startCluster({"10.0.0.1", "10.0.0.2"}, 1);
  const SdlProcessId first = clients()[0];
  const SdlProcessId second = clients()[1];
  search("a.cnf.xml", 1);
  EXPECT_EQ(waitGot(first, 1).at(0), "search a.cnf.xml @10.0.0.1");
  answer(first, ic_ConnectErr);
  EXPECT_EQ(waitGot(second, 1).at(0), "search a.cnf.xml @10.0.0.2");
  EXPECT_EQ(alarms(), std::vector<std::string>{"10.0.0.1"});
  EXPECT_TRUE(Manager::all<SearchRsp>().empty());
  answer(second, ic_FileFound);
  auto got = answers<SearchRsp>(1);
  EXPECT_EQ(got.at(0).mIcResult, ic_FileFound);
  EXPECT_EQ(got.at(0).mClusterId, "R");

  // The first address comes back and takes the next request (the lowest free client); both
  // addresses fail in turn, and the last failure reaches the manager.
  from(first, RemotePeerUp());
  search("b.cnf.xml", 2);
  EXPECT_EQ(waitGot(first, 2).at(1), "search b.cnf.xml @10.0.0.1");
  answer(first, ic_ConnectErr);
  EXPECT_EQ(waitGot(second, 2).at(1), "search b.cnf.xml @10.0.0.2");
  answer(second, ic_ConnectionClosed);
  got = answers<SearchRsp>(2);
  EXPECT_EQ(got.at(1).mIcResult, ic_ConnectionClosed);
  EXPECT_EQ(alarms(), (std::vector<std::string>{"10.0.0.1", "10.0.0.1", "10.0.0.2"}));
}

TEST_F(ClusterTest, AClosedConnectionTakesTheIdleClientsOfItsAddressDown) {
  startCluster({"10.0.0.1"}, 4);
  const auto all = clients();
  search("a.cnf.xml", 1);
  waitGot(all[0], 1);
  answer(all[0], ic_ConnectionClosed);
  EXPECT_EQ(answers<SearchRsp>(1).at(0).mIcResult, ic_ConnectionClosed);
  for (std::size_t i = 1; i < all.size(); ++i) {
    EXPECT_EQ(waitGot(all[i], 1).at(0), "close");
  }
  EXPECT_EQ(alarms(), std::vector<std::string>{"10.0.0.1"});
  search("b.cnf.xml", 2);
  EXPECT_EQ(answers<SearchRsp>(2).at(1).mIcResult, ic_Error);
  // One client up re-arms the alarm for the address.
  from(all[2], RemotePeerUp());
  search("c.cnf.xml", 3);
  EXPECT_EQ(waitGot(all[2], 2).at(1), "search c.cnf.xml @10.0.0.1");
  answer(all[2], ic_ConnectErr);
  answers<SearchRsp>(3);
  EXPECT_EQ(alarms(), (std::vector<std::string>{"10.0.0.1", "10.0.0.1"}));
}

TEST_F(ClusterTest, ABusyServerIsReportedAndItsClientStaysFree) {
  startCluster({"10.0.0.1"}, 1);
  search("a.cnf.xml", 1);
  waitGot(clients()[0], 1);
  answer(clients()[0], ic_Busy);
  EXPECT_EQ(answers<SearchRsp>(1).at(0).mIcResult, ic_Busy);
  search("b.cnf.xml", 2);
  EXPECT_EQ(waitGot(clients()[0], 2).at(1), "search b.cnf.xml @10.0.0.1");
}

TEST_F(ClusterTest, QueuedRequestsMoveOnePerAnswerServesFirst) {
  startCluster({"10.0.0.1"}, 1);
  const SdlProcessId client = clients()[0];
  search("held", 1);
  waitGot(client, 1);
  search("s1", 2);
  serve("v1", 3);
  search("s2", 5);
  serve("v2", 4);
  answer(client, ic_FileNotFound);
  EXPECT_EQ(waitGot(client, 2).at(1), "serve v1 @10.0.0.1");
  answer<ServeRsp>(client, ic_FileFound);
  EXPECT_EQ(waitGot(client, 3).at(2), "serve v2 @10.0.0.1");
  answer<ServeRsp>(client, ic_FileFound);
  // Both queues hold two: each goes in the order it was filled.
  EXPECT_EQ(waitGot(client, 4).at(3), "search s1 @10.0.0.1");
  answer(client, ic_FileNotFound);
  EXPECT_EQ(waitGot(client, 5).at(4), "search s2 @10.0.0.1");
}

TEST_F(ClusterTest, TheLastClientDownAnswersEveryQueuedRequestSearchesFirst) {
  startCluster({"10.0.0.1"}, 1);
  const SdlProcessId client = clients()[0];
  search("held", 1);
  waitGot(client, 1);
  serve("v1", 2);
  search("s1", 3);
  serve("v2", 5);
  search("s2", 4);
  answer(client, ic_ReadTimeOut);
  const auto searches = answers<SearchRsp>(3);
  const auto serves = answers<ServeRsp>(2);
  ASSERT_EQ(searches.size(), 3u);
  ASSERT_EQ(serves.size(), 2u);
  EXPECT_EQ(searches[0].mTransId, 1u);
  EXPECT_EQ(searches[0].mIcResult, ic_ReadTimeOut);
  EXPECT_EQ(searches[1].mTransId, 3u);
  EXPECT_EQ(searches[1].mIcResult, ic_Error);
  EXPECT_EQ(searches[2].mTransId, 4u);
  EXPECT_EQ(searches[2].mIcResult, ic_Error);
  // The serve queue held two as well: answered in its own order.
  EXPECT_EQ(serves[0].mTransId, 2u);
  EXPECT_EQ(serves[0].mIcResult, ic_Error);
  EXPECT_EQ(serves[1].mTransId, 5u);
  EXPECT_EQ(serves[1].mIcResult, ic_Error);
}

TEST_F(ClusterTest, TheQueueIsBoundedAndTheRequestBeyondIsAnsweredBusy) {
  startCluster({"10.0.0.1"}, 1);
  search("held", 1);
  waitGot(clients()[0], 1);
  for (std::uint32_t i = 0; i <= Cluster::kPendingMax; ++i) {
    search("q" + std::to_string(i), 100 + i);
  }
  const auto got = answers<SearchRsp>(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mTransId, 100 + Cluster::kPendingMax);
  EXPECT_EQ(got[0].mIcResult, ic_Busy);
}

TEST_F(ClusterTest, RemovingAnAddressStopsOnlyTheClientsOfExactlyThatAddress) {
  startCluster({"10.0.0.1", "10.0.0.10"}, 2);
  const auto all = clients();
  RemTftpPeer rem;
  rem.mTftpPeerMsg.ipAddrStrs = {"10.0.0.1", "10.0.0.99"};
  from(manager, std::move(rem));
  EXPECT_EQ(waitGot(all[0], 1).at(0), "stop");
  EXPECT_EQ(waitGot(all[1], 1).at(0), "stop");
  search("a.cnf.xml", 1);
  EXPECT_EQ(waitGot(all[2], 1).at(0), "search a.cnf.xml @10.0.0.10");
  EXPECT_TRUE(FakeClient::got(all[3]).empty());
  EXPECT_TRUE(Manager::all<ClusterStopRsp>().empty());
  RemTftpPeer last;
  last.mTftpPeerMsg.ipAddrStrs = {"10.0.0.10"};
  from(manager, std::move(last));
  // The busy client answers its request as it stops; then the process ends by itself.
  EXPECT_EQ(answers<SearchRsp>(1).at(0).mIcResult, ic_Error);
  EXPECT_TRUE(Manager::waitFor<ClusterStopRsp>(1));
}

TEST_F(ClusterTest, StopAnswersEveryRequestOnceAndReusesNoStoppingClient) {
  startCluster({"10.0.0.1"}, 1);
  const SdlProcessId client = clients()[0];
  search("held", 1);
  waitGot(client, 1);
  search("queued", 2);
  from(manager, ClusterStopReq());
  ASSERT_TRUE(Manager::waitFor<ClusterStopRsp>(1));
  const auto got = answers<SearchRsp>(2);
  ASSERT_EQ(got.size(), 2u);
  for (const CSearchMsg& r : got) {
    EXPECT_EQ(r.mIcResult, ic_Error) << r.mFilename;
  }
  EXPECT_EQ(FakeClient::got(client), (std::vector<std::string>{"search held @10.0.0.1", "stop"}));
}

// A client whose connection went while it was idle is neither free nor down: requests go to the
// other client that is up, or wait; no alarm is raised and no other client of the address is
// closed. Up again, the client takes the oldest waiting request at once, a serve before a search.
TEST_F(ClusterTest, AClientConnectingAgainTakesNoRequestAndTheOldestWaitingOneOnceUp) {
  startCluster({"10.0.0.1"}, 2);
  const auto all = clients();
  from(all[0], RemotePeerLost());
  search("a", 1);
  EXPECT_EQ(waitGot(all[1], 1).at(0), "search a @10.0.0.1");
  search("b", 2);
  serve("v", 3);
  search("c", 4);
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_TRUE(FakeClient::got(all[0]).empty());
  EXPECT_EQ(FakeClient::got(all[1]), std::vector<std::string>{"search a @10.0.0.1"});
  EXPECT_TRUE(answered().empty());
  EXPECT_TRUE(alarms().empty());
  from(all[0], RemotePeerUp());
  EXPECT_EQ(waitGot(all[0], 1), std::vector<std::string>{"serve v @10.0.0.1"});
  answer(all[1], ic_FileFound);
  EXPECT_EQ(waitGot(all[1], 2).at(1), "search b @10.0.0.1");
  answer<ServeRsp>(all[0], ic_FileFound);
  EXPECT_EQ(waitGot(all[0], 2).at(1), "search c @10.0.0.1");
  ASSERT_TRUE(Manager::waitFor<ServeRsp>(1));
  EXPECT_EQ(answered(),
            (std::vector<std::string>{"search a ic_FileFound", "serve v ic_FileFound"}));
  EXPECT_TRUE(alarms().empty());
}

// A client that loses its connection while it holds a request answers that request without
// becoming free: the next request waits until the client is up again.
TEST_F(ClusterTest, AnAnswerFromAClientConnectingAgainDoesNotMakeItFree) {
  startCluster({"10.0.0.1"}, 1);
  const SdlProcessId client = clients()[0];
  search("held", 1);
  waitGot(client, 1);
  from(client, RemotePeerLost());
  answer(client, ic_Error);
  search("next", 2);
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_EQ(answered(), std::vector<std::string>{"search held ic_Error"});
  EXPECT_EQ(FakeClient::got(client), std::vector<std::string>{"search held @10.0.0.1"});
  from(client, RemotePeerUp());
  EXPECT_EQ(waitGot(client, 2).at(1), "search next @10.0.0.1");
  EXPECT_TRUE(alarms().empty());
}

// A client that cannot connect again goes down as on a failed connect: the alarm, and, the last
// client down, every waiting request answered ic_Error at once and the next one too; up again,
// it takes requests as before.
TEST_F(ClusterTest, AClientThatCannotConnectAgainIsDownAndTheLastOneDownAnswersTheQueue) {
  startCluster({"10.0.0.1"}, 1);
  const SdlProcessId client = clients()[0];
  from(client, RemotePeerLost());
  search("s1", 1);
  serve("v1", 2);
  search("s2", 3);
  ASSERT_NO_FATAL_FAILURE(settle());
  EXPECT_TRUE(answered().empty());
  from(client, RemotePeerUnreachable());
  ASSERT_TRUE(Manager::waitFor<SearchRsp>(2));
  ASSERT_TRUE(Manager::waitFor<ServeRsp>(1));
  EXPECT_EQ(answered(), (std::vector<std::string>{"search s1 ic_Error", "search s2 ic_Error",
                                                  "serve v1 ic_Error"}));
  EXPECT_EQ(alarms(), std::vector<std::string>{"10.0.0.1"});
  search("s3", 4);
  ASSERT_TRUE(Manager::waitFor<SearchRsp>(3));
  EXPECT_EQ(answered().at(2), "search s3 ic_Error");
  from(client, RemotePeerUp());
  search("s4", 5);
  EXPECT_EQ(waitGot(client, 1), std::vector<std::string>{"search s4 @10.0.0.1"});
}

// Reports from clients that have never been up change nothing: a lost connection is not taken
// for one coming back (every client is still down, so requests fail at once), and a connection
// that cannot be made raises no alarm.
TEST_F(ClusterTest, LostAndUnreachableReportsOfClientsNeverUpChangeNothing) {
  startCluster({"10.0.0.1", "10.0.0.2"}, 1, false, false);
  for (const SdlProcessId& client : clients()) {
    from(client, RemotePeerLost());
  }
  search("a", 1);
  from(clients()[0], RemotePeerUnreachable());
  search("b", 2);
  ASSERT_TRUE(Manager::waitFor<SearchRsp>(2));
  EXPECT_EQ(answered(), (std::vector<std::string>{"search a ic_Error", "search b ic_Error"}));
  EXPECT_TRUE(alarms().empty());
}

TEST_F(ClusterTest, StopWithoutClientsCompletesAtOnce) {
  startCluster({}, 1);
  from(manager, ClusterStopReq());
  EXPECT_TRUE(Manager::waitFor<ClusterStopRsp>(1));
}

TEST_F(ClusterTest, AnAddedAddressRaisesTheAlarmUntilItsClientsReportUp) {
  startCluster({"10.0.0.1"}, 1);
  AddTftpPeer add;
  add.mTftpPeerMsg.ipAddrStrs = {"10.0.0.2"};
  add.mTftpPeerMsg.isClusterSecure = true;
  from(manager, std::move(add));
  ASSERT_TRUE(runtime_test::waitUntil([] { return clients().size() == 2; }));
  EXPECT_EQ(alarms(), std::vector<std::string>{"10.0.0.2"});
  VersionRsp version(CVersionInfo{"9.1.2-3"}, CClusterInfo{""});
  from(clients()[1], std::move(version));
  ASSERT_TRUE(Manager::waitFor<VersionRsp>(1));
  EXPECT_EQ(Manager::all<VersionRsp>()[0].ClusterId.clusterId, "R");
  // Removed while down, its alarm goes with its clients: added again, it raises the alarm anew.
  RemTftpPeer rem;
  rem.mTftpPeerMsg.ipAddrStrs = {"10.0.0.2"};
  from(manager, std::move(rem));
  EXPECT_EQ(waitGot(clients()[1], 1).at(0), "stop");
  settle();
  AddTftpPeer again;
  again.mTftpPeerMsg.ipAddrStrs = {"10.0.0.2"};
  from(manager, std::move(again));
  ASSERT_TRUE(runtime_test::waitUntil([] { return clients().size() == 3; }));
  settle();
  EXPECT_EQ(alarms(), (std::vector<std::string>{"10.0.0.2", "10.0.0.2"}));
}

}  // namespace
