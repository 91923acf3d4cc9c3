// The five reference tables loaded from a real SQLite file and a real PostgreSQL database: the
// generated DDL made by the database's own program, rows seeded with SQL, then read through the
// generated readers over the service's cursor factory, and restored into the database from
// their dumps.
#include <gtest/gtest.h>

#include <memory>

#include "SchemaDatabaseTest.h"
#include "generated/imdb/Registry.h"
#include "generated/imdb/dBProcs.h"
#include "generated/imdb/devicepoolReader.h"
#include "generated/imdb/locationReader.h"
#include "generated/imdb/processconfigReader.h"
#include "generated/imdb/processnodeReader.h"
#include "generated/imdb/productsupportsfeatureReader.h"
#include "imdb/TableDump.h"
#include "platform/notify/CDBNotifyClient.h"
#include "servicecore/CFastAccessFactory.h"

namespace qtftp::test {
namespace {

// pkid of the processnode row named EnterpriseWideData in the seed and fkprocessnode of config row
// c2; the index lookup below takes it by pointer.
const std::string kEnterprise = "00000000-1111-0000-0000-000000000000";

// NULL columns and columns left out must read as the record's defaults.
const char* const kSeed =
    "INSERT INTO location (pkid, fkmatrix, id, isstandard, name, resynctoggle, "
    "withinlocation_immersivekbits, withinlocation_kbits, withinlocation_videokbits) "
    "VALUES ('l1', 'm1', 7, 1, 'Hub', 0, 1, 2, 3);"
    "INSERT INTO location (pkid, hiresversionstamp, id, name, resynctoggle, withinlocation_kbits) "
    "VALUES ('l2', 'v2', 8, 'hUB', 1, -1);"
    "INSERT INTO location (pkid, name, id) VALUES ('l3', NULL, NULL);"
    "INSERT INTO devicepool (pkid, name, fkcallingsearchspace_aar, fkcallingsearchspace_mobility, "
    "fklocation, tkcountry, resettoggle, calledinternationalprefix) "
    "VALUES ('d1', 'Pool', 'css1', 'css2', 'l1', 4, 1, 'O''Hare & <co>');"
    "INSERT INTO devicepool (pkid, name, fkcallingsearchspace_rdntransform) "
    "VALUES ('d2', 'Other', 'css1');"
    "INSERT INTO processnode (pkid, name, nodeid, isactive, tkprocessnoderole) "
    "VALUES ('n1', 'Node1', 2, 1, 1);"
    "INSERT INTO processnode (pkid, name, nodeid) "
    "VALUES ('00000000-1111-0000-0000-000000000000', 'EnterpriseWideData', 1);"
    "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice, tkparam) "
    "VALUES ('c1', 'n1', 'P', 'V', 11, 3);"
    "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice) "
    "VALUES ('c2', '00000000-1111-0000-0000-000000000000', 'WifiHotspotProfile', '', 11);"
    "INSERT INTO productsupportsfeature (enum, tkproduct, tkmodel, tkdeviceprotocol, "
    "tksupportsfeature, param) VALUES (0, 1, 7, 11, 98, 'x');"
    "INSERT INTO productsupportsfeature (enum, tkproduct, tkmodel, tkdeviceprotocol, "
    "tksupportsfeature) VALUES (1, 1, 8, 11, 98);";

// Each test runs over a schema built by SchemaDatabaseTest and then holds the rows of kSeed.
class DatabaseLoadTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    // Seeding is skipped when the base setup already failed fatally.
    if (!HasFatalFailure()) {
      m_shell->run(kSeed);
    }
  }

  // Empties the five tables and loads them again; the number of rows read.
  static int loadAll() {
    // Clearing first makes each load mirror the database as it is now: rows deleted since the last
    // load do not stay in memory, which the count of 5 in the restore test relies on.
    qtftpdb_get_location_table().clear();
    qtftpdb_get_devicepool_table().clear();
    qtftpdb_get_processnode_table().clear();
    qtftpdb_get_processconfig_table().clear();
    qtftpdb_get_productsupportsfeature_table().clear();
    // The sum counts the rows of all five tables; the seed gives 3 locations, 2 pools, 2 nodes, 2
    // configs and 2 features, 11 in all.
    return loadThroughReader<QTFTPDB_Read_LOCATION_List, QTFTPDB_LOCATION>(
               qtftpdb_get_location_table()) +
           loadThroughReader<QTFTPDB_Read_DEVICEPOOL_List, QTFTPDB_DEVICEPOOL>(
               qtftpdb_get_devicepool_table()) +
           loadThroughReader<QTFTPDB_Read_PROCESSNODE_List, QTFTPDB_PROCESSNODE>(
               qtftpdb_get_processnode_table()) +
           loadThroughReader<QTFTPDB_Read_PROCESSCONFIG_List, QTFTPDB_PROCESSCONFIG>(
               qtftpdb_get_processconfig_table()) +
           loadThroughReader<QTFTPDB_Read_PRODUCTSUPPORTSFEATURE_List,
                             QTFTPDB_PRODUCTSUPPORTSFEATURE>(
               qtftpdb_get_productsupportsfeature_table());
  }
};

TEST_P(DatabaseLoadTest, EveryRowArrivesWithItsColumnsAndDefaults) {
  ASSERT_EQ(loadAll(), 11);
  QTFTPDB_LOCATION hub;
  ASSERT_TRUE(qtftpdb_get_location_table().find("l1", hub));
  EXPECT_EQ(*hub.fkmatrix_m, "m1");
  EXPECT_EQ(hub.id_m, 7);
  EXPECT_TRUE(hub.isstandard_m);
  EXPECT_FALSE(hub.resynctoggle_m);
  EXPECT_EQ(hub.name_m, "Hub");
  // Three columns checked in one value: immersive 1, kbits 2 and video 3 give 1 + 2*10 + 3*100 =
  // 321.
  EXPECT_EQ(hub.withinlocation_immersivekbits_m + hub.withinlocation_kbits_m * 10 +
                hub.withinlocation_videokbits_m * 100,
            321);
  QTFTPDB_LOCATION other;
  ASSERT_TRUE(qtftpdb_get_location_table().find("l2", other));
  EXPECT_EQ(other.hiresversionstamp_m, "v2");
  EXPECT_TRUE(other.resynctoggle_m);
  EXPECT_EQ(other.withinlocation_kbits_m, -1);
  // An fk column left out of the INSERT reads as the dictionary entry for an empty text, as
  // fktelvanegroup_m of d1 does below.
  EXPECT_EQ(other.fkmatrix_m, gStrDict2.find(""));

  QTFTPDB_LOCATION empty;
  ASSERT_TRUE(qtftpdb_get_location_table().find("l3", empty));
  QTFTPDB_LOCATION defaults;
  defaults.pkid_m = "l3";
  // row_idx_m is copied from the loaded row so the comparison covers only columns; l3 was inserted
  // with just pkid, a NULL name and a NULL id, so every other field must equal a default-built
  // record.
  defaults.row_idx_m = empty.row_idx_m;
  EXPECT_EQ(empty, defaults) << "NULL columns read as the defaults";

  QTFTPDB_DEVICEPOOL pool;
  ASSERT_TRUE(qtftpdb_get_devicepool_table().find("d1", pool));
  // The doubled quote in the SQL literal arrives as one quote, and the ampersand and angle
  // brackets arrive unchanged.
  EXPECT_EQ(pool.calledinternationalprefix_m, "O'Hare & <co>");
  EXPECT_EQ(pool.fkcallingsearchspace_mobility_m, gStrDict2.find("css2"));
  EXPECT_EQ(pool.tkcountry_m, 4);
  EXPECT_TRUE(pool.resettoggle_m);
  EXPECT_EQ(pool.fktelvanegroup_m, gStrDict2.find(""));

  QTFTPDB_PROCESSNODE node;
  ASSERT_TRUE(qtftpdb_get_processnode_table().find("n1", node));
  EXPECT_EQ(node.tkprocessnoderole_m, 1);
  EXPECT_TRUE(node.isactive_m);
  EXPECT_EQ(node.tkprocessnoderole_m, 1);
  QTFTPDB_PROCESSCONFIG param;
  ASSERT_TRUE(qtftpdb_get_processconfig_table().find("c1", param));
  EXPECT_EQ(*param.fkprocessnode_m, "n1");
  EXPECT_EQ(param.paramvalue_m, "V");
  EXPECT_EQ(param.tkparam_m, 3);
  QTFTPDB_PRODUCTSUPPORTSFEATURE feature;
  ASSERT_TRUE(qtftpdb_get_productsupportsfeature_table().find(0, feature));
  EXPECT_EQ(feature.param_m, "x");
  EXPECT_EQ(feature.tkmodel_m, 7);
}

TEST_P(DatabaseLoadTest, IndexesFindTheLoadedRowsAndNoTableKeepsADefaultRow) {
  ASSERT_EQ(loadAll(), 11);
  QTFTPDB_LOCATION_LIST locations;
  // Name lookup ignores case: "HUB" finds both "Hub" (l1) and "hUB" (l2). The list is reused
  // across lookups, and each expected size counts only that lookup's rows.
  EXPECT_TRUE(qtftpdb_get_location_table().build_list_given_name("HUB", locations, nullptr, nullptr,
                                                                 QTFTPDB_CLEAR));
  EXPECT_EQ(locations.size(), 2u);
  // l3's NULL id reads as 0, so id 0 finds l3.
  EXPECT_TRUE(qtftpdb_get_location_table().build_list_given_id(0, locations, nullptr, nullptr,
                                                               QTFTPDB_CLEAR));
  EXPECT_EQ(locations.begin()->pkid_m, "l3");
  EXPECT_TRUE(qtftpdb_get_location_table().build_list_given_fkmatrix("m1", locations, nullptr,
                                                                     nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(locations.size(), 1u);

  QTFTPDB_DEVICEPOOL_LIST pools;
  // "css1" matches d1 through fkcallingsearchspace_aar and d2 through
  // fkcallingsearchspace_rdntransform, so this lookup spans both columns and finds 2.
  EXPECT_TRUE(qtftpdb_get_devicepool_table().build_list_given_fkcallingsearchspace(
      "css1", pools, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(pools.size(), 2u);
  EXPECT_TRUE(qtftpdb_get_devicepool_table().build_list_given_fklocation("l1", pools, nullptr,
                                                                         nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(pools.begin()->pkid_m, "d1");
  // A lookup with an empty key finds nothing, although neither pool set fktelvanegroup.
  EXPECT_FALSE(qtftpdb_get_devicepool_table().build_list_given_fktelvanegroup(
      "", pools, nullptr, nullptr, QTFTPDB_CLEAR));

  QTFTPDB_PROCESSNODE_LIST nodes;
  EXPECT_TRUE(qtftpdb_get_processnode_table().build_list_given_nodeid(2, nodes, nullptr, nullptr,
                                                                      QTFTPDB_CLEAR));
  EXPECT_EQ(nodes.begin()->name_m, "Node1");
  QTFTPDB_PROCESSCONFIG_LIST params;
  const std::string* enterprise = &kEnterprise;
  // The stored paramname is "WifiHotspotProfile", so the lookup matches it without case; the node
  // key is passed by pointer.
  EXPECT_TRUE(
      qtftpdb_get_processconfig_table().build_list_given_mfi_fkprocessnode_paramname_tkservice(
          enterprise, "wifihotspotprofile", 11, params, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(params.begin()->pkid_m, "c2");
  QTFTPDB_PRODUCTSUPPORTSFEATURE_LIST features;
  // Both feature rows share product 1, protocol 11 and feature 98, so both are found, and both
  // again by feature 98 alone.
  EXPECT_TRUE(qtftpdb_get_productsupportsfeature_table()
                  .build_list_given_mfi_tkproduct_tkdeviceprotocol_tksupportsfeature(
                      1, 11, 98, features, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(features.size(), 2u);
  EXPECT_TRUE(qtftpdb_get_productsupportsfeature_table().build_list_given_tksupportsfeature(
      98, features, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(features.size(), 2u);

  // None of the five tables reports a default pkid after this load.
  std::string pkid;
  EXPECT_FALSE(qtftpdb_get_location_table().get_default_pkid(pkid));
  EXPECT_FALSE(qtftpdb_get_devicepool_table().get_default_pkid(pkid));
  EXPECT_FALSE(qtftpdb_get_processnode_table().get_default_pkid(pkid));
  EXPECT_FALSE(qtftpdb_get_processconfig_table().get_default_pkid(pkid));
  EXPECT_FALSE(qtftpdb_get_productsupportsfeature_table().get_default_pkid(pkid));
}

// The dump taken after a load, restored with update_db, puts the changed rows of the database
// back: UPDATE for rows still in memory, INSERT for the others. The deleted rows hold true
// booleans, which the restore writes as 't' and the database keeps as 1.
TEST_P(DatabaseLoadTest, RestoreFromTheDumpsBringsTheDatabaseBack) {
  ASSERT_EQ(loadAll(), 11);
  // The dumps of all five tables go to a folder inside the test root before the database is
  // changed.
  const std::string folder = m_root.makeDir("/tmp/dump").string();
  QTFTPDB_dBProcs procs;
  ASSERT_TRUE(procs.QTFTPDB_ToXml_ALL_TABLES(folder.c_str()));

  m_shell->run(
      "DELETE FROM location WHERE pkid IN ('l1', 'l3');"
      "UPDATE location SET name = 'Renamed', resynctoggle = 0 WHERE pkid = 'l2';"
      "DELETE FROM devicepool WHERE pkid = 'd1';"
      "UPDATE devicepool SET resettoggle = 1 WHERE pkid = 'd2';"
      "DELETE FROM processnode WHERE pkid = 'n1';"
      "DELETE FROM processconfig WHERE pkid = 'c1';"
      "DELETE FROM productsupportsfeature WHERE enum = 0;");
  // After the deletes 5 rows are left: l2, d2, the enterprise node, c2 and the feature with enum
  // 1.
  ASSERT_EQ(loadAll(), 5);

  CFastAccessFactory factory;
  // Stderr is captured and then dropped, keeping the cursor's reports out of the test output.
  testing::internal::CaptureStderr();  // the cursor reports the empty texts of unchanged rows
  ASSERT_TRUE(procs.QTFTPDB_FromXml_ALL_TABLES(factory, folder.c_str(), nullptr, true));
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(loadAll(), 11);
  QTFTPDB_LOCATION hub;
  ASSERT_TRUE(qtftpdb_get_location_table().find("l1", hub));
  EXPECT_EQ(hub.name_m, "Hub");
  EXPECT_TRUE(hub.isstandard_m);
  EXPECT_FALSE(hub.resynctoggle_m);
  QTFTPDB_LOCATION other;
  ASSERT_TRUE(qtftpdb_get_location_table().find("l2", other));
  // l2 is back to its dumped name and toggle, undoing the UPDATE; d2's resettoggle likewise
  // returns to false below.
  EXPECT_EQ(other.name_m, "hUB");
  EXPECT_TRUE(other.resynctoggle_m);
  EXPECT_TRUE(qtftpdb_get_location_table().find("l3"));
  QTFTPDB_DEVICEPOOL pool;
  ASSERT_TRUE(qtftpdb_get_devicepool_table().find("d1", pool));
  EXPECT_TRUE(pool.resettoggle_m);
  EXPECT_EQ(pool.tkcountry_m, 4);
  EXPECT_EQ(pool.calledinternationalprefix_m, "O'Hare & <co>");
  ASSERT_TRUE(qtftpdb_get_devicepool_table().find("d2", pool));
  EXPECT_FALSE(pool.resettoggle_m);
  QTFTPDB_PROCESSNODE node;
  ASSERT_TRUE(qtftpdb_get_processnode_table().find("n1", node));
  EXPECT_TRUE(node.isactive_m);
  EXPECT_EQ(node.tkprocessnoderole_m, 1);
  QTFTPDB_PROCESSCONFIG param;
  ASSERT_TRUE(qtftpdb_get_processconfig_table().find("c1", param));
  EXPECT_EQ(param.tkparam_m, 3);
  QTFTPDB_PRODUCTSUPPORTSFEATURE feature;
  ASSERT_TRUE(qtftpdb_get_productsupportsfeature_table().find(0, feature));
  EXPECT_EQ(feature.param_m, "x");
  // Read straight from the database: the joined row must be isstandard 1, resynctoggle 0,
  // resettoggle 1 and isactive 1, as seeded.
  EXPECT_EQ(m_shell->run("SELECT l.isstandard, l.resynctoggle, d.resettoggle, n.isactive "
                         "FROM location l, devicepool d, processnode n "
                         "WHERE l.pkid = 'l1' AND d.pkid = 'd1' AND n.pkid = 'n1';"),
            "1|0|1|1\n")
      << "the database keeps the re-inserted booleans as integers";
}

// After the load, rows written by the database's own program reach the tables through the
// change-notification client and the change records alone: the tables then dump exactly as a
// fresh load of the database does.
TEST_P(DatabaseLoadTest, ChangesAfterTheLoadArriveThroughTheClientAndMirrorTheDatabase) {
  // Every table is subscribed before the load, so the changes written after the load all produce
  // records.
  CDBNotifyClient client("qtftpdb");
  const std::pair<const char*, QTFTPDB_AllTableIndex> tables[] = {
      {"location", qtftpdb_table_location_e},
      {"devicepool", qtftpdb_table_devicepool_e},
      {"processnode", qtftpdb_table_processnode_e},
      {"processconfig", qtftpdb_table_processconfig_e},
      {"productsupportsfeature", qtftpdb_table_productsupportsfeature_e}};
  for (const auto& [name, index] : tables) {
    ASSERT_TRUE(client.Subscribe(name));
  }
  ASSERT_EQ(loadAll(), 11);
  // The line-feed expression differs by backend, so the renamed location carries a newline and
  // angle brackets through its change record on both.
  const std::string lineFeed = m_shell->postgres() ? "chr(10)" : "char(10)";
  m_shell->run(
      "UPDATE location SET name = 'Renamed' || " + lineFeed +
      " || '<x>', withinlocation_kbits = 5 WHERE pkid = 'l1';"
      "DELETE FROM location WHERE pkid = 'l2';"
      "INSERT INTO location (pkid, name, id) VALUES ('l4', 'New', 4);"
      "UPDATE devicepool SET fkcallingsearchspace_aar = NULL, tkcountry = 9 WHERE pkid = 'd1';"
      "DELETE FROM processconfig WHERE pkid = 'c1';"
      "UPDATE processnode SET name = 'Node2', isactive = 0 WHERE pkid = 'n1';"
      "UPDATE productsupportsfeature SET tkdeviceprotocol = 12 WHERE enum = 1;"
      "INSERT INTO productsupportsfeature (enum, tkmodel) VALUES (2, 9);");
  // Eight records are expected, one for each statement of the batch above; an empty text fails the
  // test and names the record's number.
  for (int applied = 0; applied < 8; ++applied) {
    const std::string text = client.GetBlocked(10000);
    ASSERT_FALSE(text.empty()) << "record " << applied;
    applyChangeRecord(text, tables);
  }

  QTFTPDB_dBProcs procs;
  const std::string applied = m_root.makeDir("/tmp/applied").string();
  const std::string loaded = m_root.makeDir("/tmp/loaded").string();
  // The tables are dumped as the records left them, then reloaded from the database and dumped
  // again; equal dumps show the records alone reproduced every change.
  ASSERT_TRUE(procs.QTFTPDB_ToXml_ALL_TABLES(applied.c_str()));
  ASSERT_EQ(loadAll(), 11);
  ASSERT_TRUE(procs.QTFTPDB_ToXml_ALL_TABLES(loaded.c_str()));
  expectSameDumps(applied, loaded, tables);
}

// Every test runs once on each backend, and backendName names each instance.
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseLoadTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
