// The gateway API and the gateway process in the runtime, with the real manager over scripted
// per-cluster processes: the API's states and results, answers reaching the callback with their
// type on the gateway's thread, audit intervals reaching the audit, and the stop.
#include "cluster/ClusterGW.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "cluster/ClusterGWApiImpl.h"
#include "cluster/ClusterMgr.h"
#include "cluster/ScriptedCluster.h"
#include "runtime/RuntimeFixture.h"
#include "service/TraceCapture.h"
#include "support/TempRoot.h"

namespace {

using cluster_test::ScriptedCluster;

// One answer as the callback saw it: the type read through the gateway's opaque pointer, the
// request's transaction id and result, and the thread the callback ran on, so tests can check the
// thread as well as the content.
struct Delivered {
  int type;
  std::uint32_t transId;
  SearchResult result;
  std::thread::id thread;
};

// The callback runs on the gateway's thread while the test reads from its own, so every access to
// gDelivered goes through this lock.
std::mutex gLock;
std::vector<Delivered> gDelivered;  // guarded by gLock

// Reads the type as an int through the void pointer handed over by the gateway, so that pointer
// must point at an int.
void recordAnswer(void* type, CSearchReq& result) {
  std::scoped_lock guard(gLock);
  gDelivered.push_back(
      {*static_cast<int*>(type), result.mTransId, result.mResult, std::this_thread::get_id()});
}

// Waits until at least `count` answers have arrived, then returns a copy of all of them taken
// under the lock; on a time-out it records a failure but still returns what is there, so callers
// check the size themselves.
std::vector<Delivered> delivered(std::size_t count) {
  EXPECT_TRUE(runtime_test::waitUntil([&] {
    std::scoped_lock guard(gLock);
    return gDelivered.size() >= count;
  }));
  std::scoped_lock guard(gLock);
  return gDelivered;
}

class ClusterGWTest : public runtime_test::RuntimeTest {
 protected:
  // The runtime starts before the scripted clusters are installed, and the shared initialized flag
  // is reset so that startApi's wait sees this test's manager rather than a flag left set by an
  // earlier test.
  void SetUp() override {
    RuntimeTest::SetUp();
    start();
    ScriptedCluster::installAsClusters();
    clusterMgrState().mInitialized = false;
  }
  // A single cluster "A" at one address, built afresh for each call.
  static std::list<ClusterGWApiTftpPeer> peers() {
    ClusterGWApiTftpPeer a;
    a.clusterId = "A";
    a.ipAddrStrs = {"10.0.0.1"};
    return {a};
  }
  // Returns start's own result even if the wait for the manager fails, so a test can check both.
  int startApi() {
    const int result = api.start(peers(), 10, 1, 0, recordAnswer, AuditParams(2592000, 1800, 7200));
    EXPECT_TRUE(runtime_test::waitUntil([] { return clusterMgrState().mInitialized.load(); }));
    return result;
  }

  qtftp::test::TempRoot root;
  qtftp::test::TraceCapture trace;
  ClusterGWApiImpl api;
};

// Before a start, every request returns -1 while a stop returns 0 and changes nothing; once
// started, a second start is refused with -1.
TEST_F(ClusterGWTest, NothingIsSentBeforeStartAndAStopBeforeStartChangesNothing) {
  const CSearchReq request("a.cnf.xml", 1, TFTPREQUEST);
  ClusterGWApiTftpPeer peer;
  AuditParams params;
  EXPECT_EQ(api.searchReq(request), -1);
  EXPECT_EQ(api.serveReq(request), -1);
  EXPECT_EQ(api.addTftpPeer(peer), -1);
  EXPECT_EQ(api.remTftpPeer(peer), -1);
  EXPECT_EQ(api.changeAuditParams(params), -1);
  EXPECT_EQ(api.stop(), 0);
  EXPECT_EQ(startApi(), 0);
  EXPECT_EQ(api.start(peers(), 10, 1, 0, recordAnswer, params), -1);
  EXPECT_EQ(api.searchReq(request), 0);
}

TEST_F(ClusterGWTest, AnswersReachTheCallbackOnceWithTheirTypeOnTheGatewaysThread) {
  // Only the serve's file is scripted, so the search for the unscripted name comes back as not
  // found.
  ScriptedCluster::answer("A", "busy.cnf.xml", ic_Busy);
  ASSERT_EQ(startApi(), 0);
  EXPECT_EQ(api.searchReq(CSearchReq("missing.cnf.xml", 1, TFTPREQUEST)), 0);
  CSearchReq serve("busy.cnf.xml", 2, HTTPREQUEST);
  serve.mClusterId = "A";
  EXPECT_EQ(api.serveReq(serve), 0);
  const auto got = delivered(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].type, 1);
  EXPECT_EQ(got[0].transId, 1u);
  EXPECT_EQ(got[0].result, FileNotFound);
  EXPECT_EQ(got[1].type, 2);
  EXPECT_EQ(got[1].transId, 2u);
  EXPECT_EQ(got[1].result, Busy);
  // The callback must run on one thread that is not the test's thread.
  EXPECT_NE(got[0].thread, std::this_thread::get_id());
  EXPECT_EQ(got[0].thread, got[1].thread);
}

TEST_F(ClusterGWTest, AuditIntervalsAndPeerChangesReachTheirProcesses) {
  ASSERT_EQ(startApi(), 0);
  // The gateway creates the audit right after the manager: until it exists a change is
  // dropped, so it is sent again until one arrives.
  AuditParams params(3 * 2592000, 1, 1);
  EXPECT_TRUE(runtime_test::waitUntil([&] {
    EXPECT_EQ(api.changeAuditParams(params), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return trace.count("File found audit interval set to [3] months") >= 1;
  }));
  ClusterGWApiTftpPeer b;
  b.clusterId = "B";
  b.ipAddrStrs = {"10.0.0.2"};
  EXPECT_EQ(api.addTftpPeer(b), 0);
  EXPECT_EQ(api.searchReq(CSearchReq("x", 7, TFTPREQUEST)), 0);
  delivered(1);
  // The added cluster B is searched after A, in the order the clusters were added.
  EXPECT_EQ(ScriptedCluster::seen(), (std::vector<std::string>{"A search x", "B search x"}));
}

TEST_F(ClusterGWTest, StopEndsTheManagerAndTheAuditAndLaterRequestsFail) {
  ASSERT_EQ(startApi(), 0);
  EXPECT_EQ(api.stop(), 0);
  // A second stop also returns 0, yet cluster A is asked to stop only once, with an empty name.
  EXPECT_EQ(api.stop(), 0);
  EXPECT_TRUE(runtime_test::waitUntil([] { return ScriptedCluster::seen().size() == 1; }));
  EXPECT_EQ(ScriptedCluster::seen()[0], "A stop ");
  EXPECT_EQ(api.searchReq(CSearchReq("x", 1, TFTPREQUEST)), -1);
  EXPECT_EQ(api.start(peers(), 10, 1, 0, recordAnswer, AuditParams()), -1);
  EXPECT_TRUE(runtime_test::waitUntil(
      [&] { return trace.count("ClusterGW: a stop answer arrived") == 2; }));
}

TEST_F(ClusterGWTest, ThrottleAndListenGoToTheConnectionManagerWhenThereIsOne) {
  // With no connection manager, each call returns 0 and an error is traced; given a poster that
  // returns true, each call returns 1 and both signals reach it.
  EXPECT_EQ(api.sendThrottleStateReq(), 0);
  EXPECT_EQ(api.sendListenStateReq(), 0);
  EXPECT_EQ(trace.count("Error sending throttle state ThrottleStateReq signal"), 1u);
  std::vector<std::string> posted;
  ClusterGWApiImpl withManager([&](SdlSignal& s) {
    posted.push_back(s.mSignalName != nullptr ? s.mSignalName : "");
    return true;
  });
  EXPECT_EQ(withManager.sendThrottleStateReq(), 1);
  EXPECT_EQ(withManager.sendListenStateReq(), 1);
  EXPECT_EQ(posted.size(), 2u);
}

}  // namespace
