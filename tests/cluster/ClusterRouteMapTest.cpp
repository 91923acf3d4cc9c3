// The cluster route map: start-up load and cleanup, ageing, removals and persistence, over a
// private platform root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cluster/ClusterRouteMapImpl.h"
#include "cluster/RouteMapFile.h"
#include "cluster/RouteMapRegistry.h"
#include "support/TempRoot.h"

namespace {

namespace fs = std::filesystem;

// Builds a row whose access and search stamps are both 1000, so each test sets only the stamp it
// ages; filetype 1 marks a record backed by a stored file under the remote folder, and 0 one that
// is not.
CRMDB_CLUSTERROUTEMAP record(const std::string& pkid, const std::string& state,
                             const std::string& cluster = "c1", int filetype = 0) {
  CRMDB_CLUSTERROUTEMAP row;
  row.pkid = pkid;
  row.clusterid = cluster;
  row.filetype = filetype;
  row.lastaccesstime = 1000;
  row.lastsearchtime = 1000;
  row.requeststate = state;
  return row;
}

// The route table is process-wide, so each test empties it on entry and on exit; otherwise rows
// from one test would change the sizes another expects.
class ClusterRouteMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    crmdb_get_clusterroutemap_table().clear();
    // Persist writes into the map folder and the tests touch files under the remote folder, so
    // both must exist first.
    fs::create_directories(mapFolder());
    fs::create_directories(remote());
  }
  void TearDown() override { crmdb_get_clusterroutemap_table().clear(); }

  static fs::path mapFolder() { return ClusterRouteMapImpl::mapFolder(); }
  static fs::path remote() { return ClusterRouteMapImpl::remoteFolder(); }
  static void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
  }
  // Writes records as the map file, then starts the map with the given peer clusters.
  void start(const std::list<CRMDB_CLUSTERROUTEMAP>& records,
             const std::list<std::string>& clusters) {
    // Rows go through InsertRouteRecord and Persist so that the map file is written by the map's
    // own code, not by hand.
    for (auto r : records) {
      map.InsertRouteRecord(r);
    }
    ASSERT_EQ(map.Persist(), 0);
    // Emptying the table and clearing the flag leaves InitCRM only the file to load from, so a
    // test can see that loading alone sets the flag again.
    crmdb_get_clusterroutemap_table().clear();
    ClusterRouteMapImpl::m_needPersist = false;
    std::list<ClusterGWApiTftpPeer> peers;
    for (const auto& id : clusters) {
      // Only the cluster id is set: InitCRM keeps a non-file record only if its cluster is among
      // these ids.
      peers.emplace_back().clusterId = id;
    }
    map.InitCRM(peers);
  }
  // Intervals in seconds: 2592000 for FileFound, 1800 for FileNotFound, 7200 for Busy; tv_sec is
  // the clock Audit ages against.
  static AuditAppObject audit(long now) {
    AuditAppObject context;
    context.intervalFileFound = 2592000;
    context.intervalFNF = 1800;
    context.intervalBusy = 7200;
    context.tv.tv_sec = now;
    return context;
  }

  // Declared before map, so the temporary root is built before the map and destroyed after it.
  qtftp::test::TempRoot root;
  ClusterRouteMapImpl map;
};

TEST_F(ClusterRouteMapTest, AddFindDelete) {
  auto added = record("KXP001122AABBCC.cnf.xml", "Searching");
  added.count = 3;
  EXPECT_EQ(map.InsertRouteRecord(added), 0);
  CRMDB_CLUSTERROUTEMAP found;
  found.pkid = added.pkid;
  ASSERT_TRUE(map.Lookup(found));
  EXPECT_EQ(found.count, 3);
  EXPECT_EQ(found.requeststate, "Searching");
  EXPECT_TRUE(map.Lookup(added.pkid));
  // An empty key is never found.
  EXPECT_FALSE(map.Lookup(std::string()));
  // The return value is the number of rows removed: 1 the first time, 0 once the row is gone.
  EXPECT_EQ(map.DeleteRouteRecord(added.pkid), 1);
  EXPECT_EQ(map.DeleteRouteRecord(added.pkid), 0);
  // Values outside either enum map to "UndefinedResult" rather than failing.
  EXPECT_EQ(ClusterRouteMap::SearchResultString(static_cast<SearchResult>(7)), "UndefinedResult");
  EXPECT_EQ(ClusterRouteMap::IcResultString(ic_ReadTimeOut), "ic_ReadTimeOut");
  EXPECT_EQ(ClusterRouteMap::IcResultString(static_cast<IntraClusterResult>(9)), "UndefinedResult");
}

TEST_F(ClusterRouteMapTest, StartUpKeepsOnlyUsableRecords) {
  touch(remote() / "sub/kept.tlv");
  start({record("busy", "Busy"), record("searching", "Searching"),
         record("dyn-configured", "FileFound", "c1"), record("dyn-gone", "FileFound", "c2"),
         record("sub/kept.tlv", "FileFound", "c2", 1), record("missing.tlv", "FileFound", "c1", 1),
         record("Ringlist.xml", "FileFound"), record("ringlist.xml", "FileFound"),
         record("RINGLIST.XML", "FileFound")},
        {"c1"});
  // Busy and Searching rows, a row of cluster c2 that is not configured, a file row whose file is
  // absent, and two of three names that differ only in case are all dropped.
  for (const char* kept : {"dyn-configured", "sub/kept.tlv", "RINGLIST.XML"}) {
    EXPECT_TRUE(map.Lookup(std::string(kept))) << kept;
  }
  EXPECT_EQ(crmdb_get_clusterroutemap_table().size(), 3);
  EXPECT_TRUE(ClusterRouteMapImpl::m_needPersist);  // loading counts as a change
}

TEST_F(ClusterRouteMapTest, StartUpWithoutPeersDropsDynamicRecords) {
  start({record("dyn", "FileFound", "c1")}, {});
  EXPECT_FALSE(map.Lookup(std::string("dyn")));
}

TEST_F(ClusterRouteMapTest, StartUpRemovesUnreferencedFilesAndEmptyFolders) {
  // Only "a/kept.tlv" is referenced, so the orphan files go, the folder a/b is left empty and goes
  // with them, and the link and the remote folder itself stay.
  touch(remote() / "a/b/orphan.tlv");
  touch(remote() / "a/kept.tlv");
  touch(remote() / "top-orphan");
  fs::create_symlink(remote() / "a/kept.tlv", remote() / "link");
  start({record("a/kept.tlv", "FileFound", "c1", 1)}, {"c1"});
  EXPECT_TRUE(fs::exists(remote() / "a/kept.tlv"));
  EXPECT_FALSE(fs::exists(remote() / "a/b"));
  EXPECT_FALSE(fs::exists(remote() / "top-orphan"));
  EXPECT_TRUE(fs::is_symlink(remote() / "link"));
  EXPECT_TRUE(fs::exists(remote()));
}

TEST_F(ClusterRouteMapTest, MissingMapFileStartsEmptyAndMissingRemoteFolderIsSurvived) {
  fs::remove_all(remote());
  std::list<ClusterGWApiTftpPeer> peers;
  map.InitCRM(peers);
  EXPECT_EQ(crmdb_get_clusterroutemap_table().size(), 0);
  // With the remote folder removed, the cleanup reports -1 instead of succeeding on nothing.
  EXPECT_EQ(map.DeleteUnreferencedFiles(ClusterRouteMapImpl::remoteFolder()), -1);
}

TEST_F(ClusterRouteMapTest, AgeingByStateAndStamp) {
  const long now = 100000;
  auto fnfKept = record("fnf-kept", "FileNotFound");
  // Each state is aged at the edge of its interval: a FileNotFound stamp exactly 1800 s old is
  // kept, and one 1801 s old is dropped.
  fnfKept.lastsearchtime = now - 1800;
  auto fnfOld = record("fnf-old", "FileNotFound");
  fnfOld.lastsearchtime = now - 1801;
  auto future = record("future", "Busy");
  future.lastsearchtime = now + 10;  // counts as very old
  // A Fail row is aged by the Busy interval: 7200 s old it is kept, while the Busy row at 7201 s
  // is dropped.
  auto busyKept = record("busy-kept", "Fail");
  busyKept.lastsearchtime = now - 7200;
  auto busyOld = record("busy-old", "Busy");
  busyOld.lastsearchtime = now - 7201;
  auto searching = record("searching", "Searching");
  // A Searching row survives even with a stamp of 1, so Audit does not age this state.
  searching.lastsearchtime = 1;
  auto staticOld = record("old/file.tlv", "FileFound", "c1", 1);
  // 2592001 s is one second past the FileFound interval, so this row goes and its file under the
  // remote folder is deleted.
  staticOld.lastaccesstime = now - 2592001;
  auto found = record("found", "FileFound");
  found.lastaccesstime = now - 10;
  // A static copy used exactly as long ago as its interval is kept, with its file.
  auto staticKept = record("kept/file.tlv", "FileFound", "c1", 1);
  staticKept.lastaccesstime = now - 2592000;
  touch(remote() / "old/file.tlv");
  touch(remote() / "kept/file.tlv");
  for (auto* r : {&fnfKept, &fnfOld, &future, &busyKept, &busyOld, &searching, &staticOld, &found,
                  &staticKept}) {
    map.InsertRouteRecord(*r);
  }
  AuditAppObject context = audit(now);
  EXPECT_EQ(map.Audit(&context), 0);
  for (const char* kept : {"fnf-kept", "busy-kept", "searching", "found", "kept/file.tlv"}) {
    EXPECT_TRUE(map.Lookup(std::string(kept))) << kept;
  }
  EXPECT_EQ(crmdb_get_clusterroutemap_table().size(), 5);
  EXPECT_TRUE(fs::exists(remote() / "kept/file.tlv"));
  EXPECT_FALSE(fs::exists(remote() / "old/file.tlv"));
}

TEST_F(ClusterRouteMapTest, NamesEscapingTheRemoteFolderNeverReachAFile) {
  // A name a peer or client chose must not make the map test or delete a file elsewhere.
  const fs::path victim = root.path() / "common/log/victim";
  touch(victim);
  auto escaping = record("../victim", "FileFound", "c1", 1);
  // An access stamp of 0 against a clock of 100000000 is far past the interval, so Audit drops the
  // row, yet the file outside the remote folder must stay.
  escaping.lastaccesstime = 0;
  map.InsertRouteRecord(escaping);
  AuditAppObject context = audit(100000000);
  map.Audit(&context);
  EXPECT_TRUE(fs::exists(victim));
  EXPECT_FALSE(map.Lookup(std::string("../victim")));

  // Loaded from the map file, the same name is refused at start-up as well.
  start({record("../victim", "FileFound", "c1", 1)}, {"c1"});
  EXPECT_FALSE(map.Lookup(std::string("../victim")));  // no stored file can back it
  EXPECT_TRUE(fs::exists(victim));
}

TEST_F(ClusterRouteMapTest, DeviceAndClusterRemovals) {
  for (const char* name : {"KXP001122AABBCC.cnf.xml", "kxp001122aabbcc.tlv", "other.xml"}) {
    auto r = record(name, "FileFound", name[0] == 'o' ? "c2" : "c1");
    map.InsertRouteRecord(r);
  }
  EXPECT_FALSE(map.CollectMACFiles("001122AABBCC"));  // capitals match nothing
  // The lower-case MAC removes both the upper- and the lower-case device names, leaving only
  // "other.xml" (3 rows to 1).
  EXPECT_TRUE(map.CollectMACFiles("001122aabbcc"));
  EXPECT_EQ(crmdb_get_clusterroutemap_table().size(), 1);
  auto r = record("x", "Busy", "c1");
  map.InsertRouteRecord(r);
  // Cluster ids are matched exactly, so "C2" removes nothing and returns 0.
  EXPECT_EQ(map.DeleteCluster("C2"), 0);
  EXPECT_EQ(crmdb_get_clusterroutemap_table().size(), 2);
  map.DeleteCluster("c2");
  EXPECT_FALSE(map.Lookup(std::string("other.xml")));
  // An empty MAC matches every remaining row, and the table is emptied.
  EXPECT_TRUE(map.CollectMACFiles(""));
  EXPECT_EQ(crmdb_get_clusterroutemap_table().size(), 0);
}

// A file served again through the map changes only its access time: that alone is stored, marks
// the map for writing, and is in the file it is written to.
TEST_F(ClusterRouteMapTest, ANewAccessTimeAloneIsStoredAndWritten) {
  auto served = record("KXPAB.cnf.xml", "FileFound", "c1");
  start({served}, {"c1"});
  ClusterRouteMapImpl::m_needPersist = false;
  // Only the access time differs from the stored row; the search time must stay at 1000.
  served.lastaccesstime = 1001;
  EXPECT_EQ(map.InsertRouteRecord(served), 0);
  EXPECT_TRUE(ClusterRouteMapImpl::m_needPersist);
  CRMDB_CLUSTERROUTEMAP back;
  back.pkid = served.pkid;
  ASSERT_TRUE(map.Lookup(back));
  EXPECT_EQ(back.lastaccesstime, 1001);
  EXPECT_EQ(back.lastsearchtime, 1000);
  // Persisting and reloading from the file shows that the new stamp reached the file, not just the
  // table.
  ASSERT_EQ(map.Persist(), 0);
  crmdb_get_clusterroutemap_table().clear();
  std::list<ClusterGWApiTftpPeer> peers;
  peers.emplace_back().clusterId = "c1";
  map.InitCRM(peers);
  CRMDB_CLUSTERROUTEMAP loaded;
  loaded.pkid = served.pkid;
  ASSERT_TRUE(map.Lookup(loaded));
  EXPECT_EQ(loaded.lastaccesstime, 1001);
}

TEST_F(ClusterRouteMapTest, PersistWritesTheMapFileAndLoadsItBack) {
  auto kept = record("KXPAA.cnf.xml", "FileFound", "c1");
  // A field that record() leaves unset, checked after the write and load done by start().
  kept.searchtime = 7;
  start({kept}, {"c1"});
  CRMDB_CLUSTERROUTEMAP back;
  back.pkid = kept.pkid;
  ASSERT_TRUE(map.Lookup(back));
  EXPECT_EQ(back.searchtime, 7);
  EXPECT_EQ(back.clusterid, "c1");
  EXPECT_TRUE(fs::exists(mapFolder() / "clusterroutemap_table.xml"));
}

}  // namespace
