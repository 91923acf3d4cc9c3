// The route-map store with a real database behind it (an SQLite file or a throwaway PostgreSQL
// cluster) through the service's cursors: the table file turned into statements on the
// database, and the reader that fills the table from it in batches.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cluster/RouteMapFile.h"
#include "cluster/RouteMapRegistry.h"
#include "db/BackendTest.h"
#include "servicecore/CFastAccessFactory.h"

namespace qtftp::test {
namespace {

CRMDB_CLUSTERROUTEMAP_ROW route(const std::string& pkid, const std::string& cluster, int count,
                                int filetype, const std::string& state) {
  CRMDB_CLUSTERROUTEMAP_ROW row;
  row.pkid_m = pkid;
  row.clusterid_m = cluster;
  row.count_m = count;
  row.filetype_m = filetype;
  row.lastaccesstime_m = 1700000100 + count;
  row.lastsearchtime_m = 1700000000;
  row.requeststate_m = state;
  row.searchtime_m = 2;
  return row;
}

std::vector<std::string> g_progress;

void reading(const char* table, void*, int rows, bool done) {
  g_progress.push_back(std::string("reading ") + table + " " + std::to_string(rows) +
                       (done ? " done" : ""));
}

void processing(const char* table, void*, int count) {
  g_progress.push_back(std::string("processing ") + table + " " + std::to_string(count));
}

bool notEndingInFive(const CRMDB_ROW& row, void*) {
  return static_cast<const CRMDB_CLUSTERROUTEMAP_ROW&>(row).pkid_m.back() != '5';
}

class RouteMapDatabaseTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    run(
        {"create table clusterroutemap (pkid varchar(255), clusterid varchar(64), count integer, "
         "filetype integer, lastaccesstime integer, lastsearchtime integer, "
         "requeststate varchar(32), searchtime integer)"});
    table().clear();
    g_progress.clear();
  }
  void TearDown() override { table().clear(); }

  static CRMDB_CLUSTERROUTEMAP_TABLE& table() { return crmdb_get_clusterroutemap_table(); }
  // Writes `rows` as the table file of the test's root, leaving the table empty.
  std::string writeFile(const std::vector<CRMDB_CLUSTERROUTEMAP_ROW>& rows) {
    for (const auto& row : rows) {
      table().insert(row.pkid_m, row, nullptr);
    }
    EXPECT_TRUE(CRMDB_dBProcs().CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(m_root.path().string()));
    table().clear();
    return m_root.path().string();
  }
  bool fileIntoDatabase(const std::string& folder) {
    return CRMDB_dBProcs().CRMDB_FromXml_CLUSTERROUTEMAP_TABLE(m_factory, folder, nullptr, true);
  }

  CFastAccessFactory m_factory;
};

// Stored keys become UPDATEs and new ones INSERTs, apostrophes and all, while the table stays
// as it was; reading the database back gives the file's rows.
TEST_P(RouteMapDatabaseTest, FileBecomesStatementsAndReadsBack) {
  const auto old = route("o'brien.cnf", "c1", 1, 1, "Busy");
  run(
      {"insert into clusterroutemap values ('o''brien.cnf', 'c1', 1, 1, 1700000101, 1700000000, "
       "'Busy', 2)"});
  const std::vector<CRMDB_CLUSTERROUTEMAP_ROW> file{
      route("o'brien.cnf", "c'2", 4, 1, "FileFound"), route("b.cnf", "", 0, 0, "Searching"),
      route("it's <new>.cnf", "c1", 2, 1, "FileNotFound")};
  const std::string folder = writeFile(file);
  table().insert(old.pkid_m, old, nullptr);

  ASSERT_TRUE(fileIntoDatabase(folder));
  EXPECT_EQ(table().size(), 1);
  CRMDB_CLUSTERROUTEMAP_ROW stored;
  ASSERT_TRUE(table().find(old.pkid_m, stored));
  EXPECT_EQ(stored, old);

  table().clear();
  ASSERT_TRUE(CRMDB_dBProcs().CRMDB_Read_ALL_TABLES(m_factory, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(table().size(), 3);
  for (const auto& row : file) {
    SCOPED_TRACE(row.pkid_m);
    ASSERT_TRUE(table().find(row.pkid_m, stored));
    EXPECT_EQ(stored, row);
  }
}

// The reader inserts 512 rows at a time, reporting before and after each batch; a where clause
// and the row filter narrow what it keeps.
TEST_P(RouteMapDatabaseTest, ReaderFillsTheTableInBatchesWithFilterAndProgress) {
  std::vector<CRMDB_CLUSTERROUTEMAP_ROW> rows;
  for (int i = 0; i < 600; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d", i);
    rows.push_back(route(name, "c1", i, i % 3 == 0 ? 0 : 1, "FileFound"));
  }
  ASSERT_TRUE(fileIntoDatabase(writeFile(rows)));
  EXPECT_EQ(table().size(), 0);

  ASSERT_TRUE(
      CRMDB_dBProcs().CRMDB_Read_ALL_TABLES(m_factory, nullptr, reading, processing, nullptr));
  EXPECT_EQ(table().size(), 600);
  EXPECT_EQ(g_progress, (std::vector<std::string>{
                            "reading clusterroutemap 0", "processing clusterroutemap 512",
                            "reading clusterroutemap 512", "processing clusterroutemap 88",
                            "reading clusterroutemap 600 done"}));

  table().clear();
  g_progress.clear();
  ASSERT_TRUE(CRMDB_dBProcs().CRMDB_Read_CLUSTERROUTEMAP_TABLE(
      m_factory, "where filetype = 1", nullptr, notEndingInFive, reading, processing, nullptr));
  // 400 rows have filetype 1; 40 of them have a number ending in 5.
  EXPECT_EQ(table().size(), 360);
  EXPECT_FALSE(table().find("f000"));
  EXPECT_FALSE(table().find("f005"));
  EXPECT_TRUE(table().find("f001"));
  EXPECT_EQ(g_progress,
            (std::vector<std::string>{"reading clusterroutemap 0", "processing clusterroutemap 360",
                                      "reading clusterroutemap 400 done"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, RouteMapDatabaseTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
