// The route-map audit in the runtime: a stand-in gateway creates it with a short period, and
// the test watches the route map and its file.
#include <gtest/gtest.h>

#include <filesystem>

#include "cluster/Audit.h"
#include "cluster/RouteMapFile.h"
#include "cluster/RouteMapRegistry.h"
#include "http/SinkProcess.h"
#include "runtime/RuntimeFixture.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "service/TraceCapture.h"
#include "support/TempRoot.h"

namespace {

namespace fs = std::filesystem;

// Tag type that gives the test gateway process its name.
struct GatewayTag {
  static constexpr const char* kName = "TestClusterGateway";
};
using Gateway = http_test::SinkProcess<GatewayTag>;

// Thirty days in seconds; a found-file interval is reported in whole months of this size.
constexpr std::uint32_t kMonth = 2592000;

class AuditTest : public runtime_test::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    start();
    // The route map table is shared by all tests, so it is emptied both here and in TearDown to
    // keep records from leaking between tests.
    crmdb_get_clusterroutemap_table().clear();
    fs::create_directories(ClusterRouteMapImpl::mapFolder());
    fs::create_directories(ClusterRouteMapImpl::remoteFolder());
    std::list<ClusterGWApiTftpPeer> peers;
    map.InitCRM(peers);  // installs the lock and the change callback
    // Cleared after InitCRM so that only inserts made by a test count as pending changes;
    // StopWithoutChangesWritesNothing depends on this.
    ClusterRouteMapImpl::m_needPersist = false;
    gateway = Gateway::create(outside());
  }
  void TearDown() override {
    RuntimeTest::TearDown();
    crmdb_get_clusterroutemap_table().clear();
  }
  static SdlProcessId outside() { return SdlProcessId(1, 600, 2, 1); }
  void send(SdlSignal&& signal) {
    SdlSignalTag tag;
    tag.tagId = 1;
    // Routes the signal with the gateway as sender, as the audit's own gateway would send it.
    SdlService::sdlRouter->route(gateway, audit, tag, kNormalPriority, signal);
  }
  // How many audit timer expiries the audit has handled so far.
  std::size_t expiries() const { return trace.count("Auditing CRMDB."); }
  static fs::path mapFile() { return CRMDB_dBProcs::tableFile(ClusterRouteMapImpl::mapFolder()); }
  // Each record belongs to cluster "c1"; `searched` and `accessed` are absolute times in seconds,
  // with 0 meaning never accessed.
  void insert(const std::string& name, const std::string& state, long searched, long accessed) {
    CRMDB_CLUSTERROUTEMAP r;
    r.pkid = name;
    r.clusterid = "c1";
    r.requeststate = state;
    r.lastsearchtime = searched;
    r.lastaccesstime = accessed;
    map.InsertRouteRecord(r);
  }

  qtftp::test::TempRoot root;
  qtftp::test::TraceCapture trace;
  ClusterRouteMapImpl map;
  SdlProcessId gateway;
  SdlProcessId audit;
};

TEST_F(AuditTest, ExpiryAgesOutAndWritesOnlyAfterChanges) {
  const long now = ::time(nullptr);
  // The stale record was searched 4000 seconds ago and the fresh one just now, so only the stale
  // one is past the not-found limit.
  insert("stale-fnf", "FileNotFound", now - 4000, 0);
  insert("fresh-fnf", "FileNotFound", now, 0);
  audit = Audit::create(gateway, AuditParams(kMonth, 1800, 7200), 50);
  ASSERT_FALSE(audit.isNull());
  // The first written map file shows that an expiry has aged the records.
  ASSERT_TRUE(runtime_test::waitUntil([] { return fs::exists(mapFile()); }));
  EXPECT_FALSE(map.Lookup(std::string("stale-fnf")));
  EXPECT_TRUE(map.Lookup(std::string("fresh-fnf")));
  // Without changes later expiries write nothing.
  fs::remove(mapFile());
  const std::size_t seen = expiries();
  ASSERT_TRUE(runtime_test::waitUntil([&] { return expiries() >= seen + 2; }));
  EXPECT_FALSE(fs::exists(mapFile()));
}

TEST_F(AuditTest, UpdateChangesOnlyTheFoundFileInterval) {
  const long now = ::time(nullptr);
  audit = Audit::create(gateway, AuditParams(kMonth, 1800, 7200), 100);
  ASSERT_FALSE(audit.isNull());
  // Months are whole multiples of kMonth: 3*kMonth-1 seconds is reported as [2] and 3*kMonth as
  // [3]. Waiting for the second message means both updates have been handled.
  for (std::uint32_t months : {2 * kMonth + kMonth - 1, 3 * kMonth}) {
    UpdateAuditParams signal;
    signal.auditParams = AuditParams(months, 1, 1);
    send(std::move(signal));
  }
  ASSERT_TRUE(runtime_test::waitUntil(
      [&] { return trace.count("File found audit interval set to [3] months") == 1; }));
  EXPECT_EQ(trace.count("File found audit interval set to [2] months"), 1u);
  UpdateAuditParams update;
  // A ten-second found-file interval. The not-found interval of 1 in this update is ignored, or
  // "fnf-recent" would age out.
  update.auditParams = AuditParams(10, 1, 1);
  send(std::move(update));
  // Once the update has arrived an expiry ages with the new found-file interval and still the
  // old not-found interval.
  insert("found-old", "FileFound", now, now - 100);
  insert("fnf-recent", "FileNotFound", now - 100, 0);
  // Polling lets the update arrive before the expiry that removes "found-old", which was accessed
  // 100 seconds ago.
  ASSERT_TRUE(runtime_test::waitUntil([&] { return !map.Lookup(std::string("found-old")); }));
  EXPECT_TRUE(map.Lookup(std::string("fnf-recent")));
}

TEST_F(AuditTest, StopWritesPendingChangesThenAnswers) {
  audit = Audit::create(gateway, AuditParams(kMonth, 1800, 7200), Audit::kAuditMillis);
  ASSERT_FALSE(audit.isNull());
  insert("a.cnf", "Searching", ::time(nullptr), 0);
  send(AuditStopReq());
  ASSERT_TRUE(Gateway::waitFor<AuditStopRsp>(1));
  EXPECT_TRUE(fs::exists(mapFile()));
  // Emptying the table and reloading it from the written XML proves that the stop persisted the
  // record.
  crmdb_get_clusterroutemap_table().clear();
  CRMDB_FastAccessFactory factory;
  CRMDB_dBProcs().CRMDB_FromXml_CLUSTERROUTEMAP_TABLE(factory, ClusterRouteMapImpl::mapFolder(),
                                                      nullptr, false);
  EXPECT_TRUE(map.Lookup(std::string("a.cnf")));
}

TEST_F(AuditTest, StopWithoutChangesWritesNothing) {
  audit = Audit::create(gateway, AuditParams(kMonth, 1800, 7200), Audit::kAuditMillis);
  send(AuditStopReq());
  ASSERT_TRUE(Gateway::waitFor<AuditStopRsp>(1));
  // No record was inserted, so the stop has nothing pending and writes no file.
  EXPECT_FALSE(fs::exists(mapFile()));
}

}  // namespace
