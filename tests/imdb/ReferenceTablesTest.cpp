// What the five reference tables' own rules add to the shared behaviour: memory figures, index
// forms, change application and the exact SQL texts of the restore.
#include <gtest/gtest.h>

#include "HostLock.h"
#include "TableTestSupport.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/location.h"
#include "generated/imdb/processconfig.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/productsupportsfeature.h"

namespace {

// The key's 36 characters show up in the memory figures below, which count the text a row holds.
const std::string kPkid = "6f1c0a52-1111-2222-3333-444455556666";  // 36 characters
// Used as the process-node reference of configuration rows; gStrDict2.find turns the text into the
// entry a reference field holds.
const std::string kEnterprise = "00000000-1111-0000-0000-000000000000";

// The tables are process-wide objects reached through accessors, so rows left by an earlier test
// would change sizes and lookups; each test installs the host lock hooks and empties all five
// first.
class ReferenceTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::HostLock::install();
    qtftpdb_get_location_table().clear();
    qtftpdb_get_devicepool_table().clear();
    qtftpdb_get_processnode_table().clear();
    qtftpdb_get_processconfig_table().clear();
    qtftpdb_get_productsupportsfeature_table().clear();
  }
};

using qtftp::test::changeRecord;

// Inserts one row under its own key, expecting success, and returns how far the table's mem_size
// grew with it.
template <class Table, class Row>
size_t addedBy(Table& table, const Row& row) {
  const size_t before = table.mem_size();
  EXPECT_TRUE(table.insert(row.key(), row, nullptr));
  return table.mem_size() - before;
}

TEST_F(ReferenceTablesTest, MemoryFiguresOfEachTable) {
  QTFTPDB_LOCATION location;
  location.pkid_m = kPkid;
  // For this otherwise default row the figure is 94 plus the 36 characters of the pkid text.
  EXPECT_EQ(location.mem_size(), 94u + 36);
  // The table grows by 178, more than the row's own 130, so the table counts something of its own
  // per row as well.
  EXPECT_EQ(addedBy(qtftpdb_get_location_table(), location), 178u);

  const QTFTPDB_DEVICEPOOL pool;
  // The two figures differ even for a default row: 449 for mem_size and 640 for virtual_mem_size.
  EXPECT_EQ(pool.mem_size(), 449u);
  EXPECT_EQ(pool.virtual_mem_size(), 640u);

  QTFTPDB_PROCESSNODE node;
  node.pkid_m = kPkid;
  node.name_m = "node1";
  auto& nodes = qtftpdb_get_processnode_table();
  // The gap between virtual and real size before the insert, so the check below sees only what one
  // insert adds to it.
  const size_t virtualBefore = nodes.virtual_mem_size() - nodes.mem_size();
  EXPECT_EQ(addedBy(nodes, node), 267u);
  // One process node widens the gap between virtual and real size by exactly 20.
  EXPECT_EQ(nodes.virtual_mem_size() - nodes.mem_size() - virtualBefore, 20u);

  QTFTPDB_PROCESSCONFIG param;
  param.pkid_m = kPkid;
  // A reference field holds the gStrDict2 entry for the text, not the text itself; it is
  // dereferenced to compare it.
  param.fkprocessnode_m = gStrDict2.find(kEnterprise);
  param.paramname_m = "WifiHotspotProfile";
  param.paramvalue_m = kPkid;
  // With pkid and paramvalue both set to the 36-character key plus a parameter name, one insert
  // grows the table by 264.
  EXPECT_EQ(addedBy(qtftpdb_get_processconfig_table(), param), 264u);

  QTFTPDB_PRODUCTSUPPORTSFEATURE feature;
  // With every field at its default the row counts 44, and inserting it adds 88 more on the
  // table's side.
  EXPECT_EQ(feature.mem_size(), 44u);
  EXPECT_EQ(addedBy(qtftpdb_get_productsupportsfeature_table(), feature), 44u + 88);
}

TEST_F(ReferenceTablesTest, LocationIndexesByFormAndSkipsEmptyValues) {
  auto& table = qtftpdb_get_location_table();
  // Row a has a matrix reference; b's name differs from a's only in case; c has no name or matrix
  // but id 5.
  QTFTPDB_LOCATION a;
  a.pkid_m = "a";
  a.name_m = "Hub";
  a.fkmatrix_m = gStrDict2.find("Matrix");
  QTFTPDB_LOCATION b;
  b.pkid_m = "b";
  b.name_m = "hUB";
  QTFTPDB_LOCATION c;
  c.pkid_m = "c";
  c.id_m = 5;
  // Rows are keyed by pkid, so the three rows stay separate.
  for (const auto* row : {&a, &b, &c}) {
    table.insert(row->pkid_m, *row, nullptr);
  }
  QTFTPDB_LOCATION_LIST list;
  // The name index folds case: HUB finds both Hub and hUB, but not c, whose empty name was never
  // indexed.
  EXPECT_TRUE(table.build_list_given_name("HUB", list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.size(), 2u);
  // An empty value finds nothing and returns false; QTFTPDB_CLEAR has still emptied the list.
  EXPECT_FALSE(table.build_list_given_name("", list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_TRUE(list.empty());
  // The matrix reference index matches text exactly: Matrix finds row a, while matrix finds
  // nothing.
  EXPECT_TRUE(table.build_list_given_fkmatrix("Matrix", list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.begin()->pkid_m, "a");
  EXPECT_FALSE(table.build_list_given_fkmatrix("matrix", list, nullptr, nullptr, QTFTPDB_CLEAR));
  // Unlike an empty string, an id of 0 is indexed: a and b keep the default 0 and both are listed.
  EXPECT_TRUE(table.build_list_given_id(0, list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.size(), 2u);
  // QTFTPDB_APPEND keeps the two rows already listed and adds c, giving three.
  EXPECT_TRUE(table.build_list_given_id(5, list, nullptr, nullptr, QTFTPDB_APPEND));
  EXPECT_EQ(list.size(), 3u);
  // The filter gets each row, the quit flag and the user pointer; returning true keeps the row and
  // setting quit stops the walk after it, so only one of the two id-0 rows is listed.
  auto quitAtOnce = [](const QTFTPDB_LOCATION&, bool& quit, void*) { return quit = true; };
  EXPECT_TRUE(table.build_list_given_id(0, list, quitAtOnce, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.size(), 1u);
  // Refusing the first row and stopping leaves nothing listed, which the call reports as false.
  auto refuseAndQuit = [](const QTFTPDB_LOCATION&, bool& quit, void*) {
    quit = true;
    return false;
  };
  EXPECT_FALSE(table.build_list_given_id(0, list, refuseAndQuit, nullptr, QTFTPDB_CLEAR));
}

TEST_F(ReferenceTablesTest, DevicePoolCallingSearchSpacesFeedOneIndexOnce) {
  auto& table = qtftpdb_get_devicepool_table();
  QTFTPDB_DEVICEPOOL pool;
  pool.pkid_m = kPkid;
  // Both calling search space references name css-1, yet the pool must be listed once under that
  // value.
  pool.fkcallingsearchspace_aar_m = gStrDict2.find("css-1");
  pool.fkcallingsearchspace_rdntransform_m = gStrDict2.find("css-1");
  pool.fkgeolocationfilter_lp_m = gStrDict2.find("geo");
  const size_t before = table.mem_size();
  table.insert(pool.pkid_m, pool, nullptr);
  // The expected growth starts from the pool's own 449 and its 36-character key.
  EXPECT_EQ(table.mem_size() - before, 28u + 449 + 36 + 8 + 12 * 2);
  QTFTPDB_DEVICEPOOL_LIST list;
  EXPECT_TRUE(
      table.build_list_given_fkcallingsearchspace("css-1", list, nullptr, nullptr, QTFTPDB_CLEAR));
  // Two fields with the same value give one row in the list, not two.
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(
      table.build_list_given_fkgeolocationfilter("geo", list, nullptr, nullptr, QTFTPDB_CLEAR));
  pool.fkcallingsearchspace_aar_m = gStrDict2.find("");
  pool.fkcallingsearchspace_rdntransform_m = gStrDict2.find("css-2");
  // Inserting again under the same key replaces the row and re-indexes it, so css-1 no longer
  // finds the pool while css-2 does.
  table.insert(pool.pkid_m, pool, nullptr);
  EXPECT_FALSE(
      table.build_list_given_fkcallingsearchspace("css-1", list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_TRUE(
      table.build_list_given_fkcallingsearchspace("css-2", list, nullptr, nullptr, QTFTPDB_CLEAR));
}

TEST_F(ReferenceTablesTest, ProductFeatureCompositeKeys) {
  auto& table = qtftpdb_get_productsupportsfeature_table();
  // Builds a row from the enum key and the four tk values and inserts it under the key; reusing a
  // key replaces that row.
  auto put = [&](int key, int product, int model, int protocol, int feature) {
    QTFTPDB_PRODUCTSUPPORTSFEATURE row;
    row.enum_m = key;
    row.tkproduct_m = product;
    row.tkmodel_m = model;
    row.tkdeviceprotocol_m = protocol;
    row.tksupportsfeature_m = feature;
    table.insert(key, row, nullptr);
  };
  put(0, 0, 0, 0, 0);
  put(1, 1, 7, 11, 98);
  put(2, 1, 8, 11, 98);
  put(3, 2, -1, 0, 5);
  QTFTPDB_PRODUCTSUPPORTSFEATURE_LIST list;
  // A row whose parts are all 0 is still indexed, so the four-part key 0, 0, 0, 0 finds it.
  EXPECT_TRUE(table.build_list_given_mfi_tkproduct_tkmodel_tkdeviceprotocol_tksupportsfeature(
      0, 0, 0, 0, list, nullptr, nullptr, QTFTPDB_CLEAR));
  // Product 1, protocol 11 and feature 98 match rows 1 and 2, which differ only in model, 7
  // against 8.
  EXPECT_TRUE(table.build_list_given_mfi_tkproduct_tkdeviceprotocol_tksupportsfeature(
      1, 11, 98, list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.size(), 2u);
  // Adding model 7 narrows the match to row 1.
  EXPECT_TRUE(table.build_list_given_mfi_tkmodel_tkdeviceprotocol_tksupportsfeature(
      7, 11, 98, list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.size(), 1u);
  // Values are matched by position: with protocol and feature swapped to 98 and 11 nothing is
  // found.
  EXPECT_FALSE(table.build_list_given_mfi_tkmodel_tkdeviceprotocol_tksupportsfeature(
      7, 98, 11, list, nullptr, nullptr, QTFTPDB_CLEAR));
  // A model of -1 is indexed like any other value and finds row 3.
  EXPECT_TRUE(table.build_list_given_mfi_tkmodel_tksupportsfeature(-1, 5, list, nullptr, nullptr,
                                                                   QTFTPDB_CLEAR));
  // The single feature index lists rows 1 and 2 under 98.
  EXPECT_TRUE(table.build_list_given_tksupportsfeature(98, list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.size(), 2u);
  put(1, 1, 8, 11, 98);  // model 7 -> 8 moves the row
  // After the replacement model 7 finds nothing, so the composite index dropped the row's old
  // entry.
  EXPECT_FALSE(table.build_list_given_mfi_tkmodel_tkdeviceprotocol_tksupportsfeature(
      7, 11, 98, list, nullptr, nullptr, QTFTPDB_CLEAR));
}

TEST_F(ReferenceTablesTest, ProcessConfigCompositeKeyIgnoresCaseOfNodeAndName) {
  auto& table = qtftpdb_get_processconfig_table();
  QTFTPDB_PROCESSCONFIG row;
  row.pkid_m = kPkid;
  // The node reference, the parameter name and the service number together form one composite key.
  row.fkprocessnode_m = gStrDict2.find(kEnterprise);
  row.paramname_m = "WifiHotspotProfile";
  row.tkservice_m = 11;
  table.insert(row.pkid_m, row, nullptr);
  QTFTPDB_PROCESSCONFIG empty;
  empty.pkid_m = "empty";
  table.insert(empty.pkid_m, empty, nullptr);
  QTFTPDB_PROCESSCONFIG_LIST list;
  const std::string upperNode = "00000000-1111-0000-0000-000000000000";
  const std::string* node = &upperNode;
  // The node is passed as a pointer to its text; WIFIHOTSPOTPROFILE matches WifiHotspotProfile
  // because the name part folds case.
  EXPECT_TRUE(table.build_list_given_mfi_fkprocessnode_paramname_tkservice(
      node, "WIFIHOTSPOTPROFILE", 11, list, nullptr, nullptr, QTFTPDB_CLEAR));
  // Same node and name but service 111 instead of 11 finds nothing.
  EXPECT_FALSE(table.build_list_given_mfi_fkprocessnode_paramname_tkservice(
      node, "WifiHotspotProfile", 111, list, nullptr, nullptr, QTFTPDB_CLEAR));
  const std::string none;
  const std::string* noNode = &none;
  // The row left at its defaults is found by an empty node, an empty name and service 0, so the
  // composite index keeps rows whose parts are empty.
  EXPECT_TRUE(table.build_list_given_mfi_fkprocessnode_paramname_tkservice(
      noNode, "", 0, list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.begin()->pkid_m, "empty");
  // The single node index skips the empty reference instead, so the same row is not found there.
  EXPECT_FALSE(table.build_list_given_fkprocessnode("", list, nullptr, nullptr, QTFTPDB_CLEAR));
}

TEST_F(ReferenceTablesTest, ChangeApplicationFallsBackFromNewToOldAndKeepsDefaults) {
  auto& table = qtftpdb_get_location_table();
  const std::string head = "<msg><type>DB</type><table>location</table><action>";
  // The old part names k1 with a name and id 4; the new part gives id 5, matrix m and isstandard t
  // but no name.
  auto upd = changeRecord(head +
                          "U</action><time>1</time><old><pkid>k1</pkid><name>Old</name>"
                          "<id>4</id></old><new><pkid>k1</pkid><id>5</id>"
                          "<fkmatrix>m</fkmatrix><isstandard>t</isstandard></new></msg>\n");
  EXPECT_TRUE(table.process_cnf(upd, nullptr));
  EXPECT_EQ(table.get_stats().insert_cnt_m, 1);  // U of an unknown key inserts
  QTFTPDB_LOCATION row;
  ASSERT_TRUE(table.find("k1", row));
  // The new part lacks name, so the value comes from the old part.
  EXPECT_EQ(row.name_m, "Old");
  // Where both parts give a field the new value wins: 5, not 4.
  EXPECT_EQ(row.id_m, 5);
  EXPECT_EQ(*row.fkmatrix_m, "m");
  // The text t reads as true.
  EXPECT_TRUE(row.isstandard_m);
  EXPECT_EQ(row.withinlocation_kbits_m, 0);  // absent from both parts: the default
  // An insert record for a key already present; it has no trailing newline and is still applied.
  auto ins = changeRecord(head +
                          "I</action><time>1</time><new><pkid>k1</pkid><name>NULL</name>"
                          "</new></msg>");
  EXPECT_TRUE(table.process_cnf(ins, nullptr));
  // An insert of a key already present is counted as an update.
  EXPECT_EQ(table.get_stats().update_cnt_m, 1);
  ASSERT_TRUE(table.find("k1", row));
  // The text NULL stores an empty name.
  EXPECT_EQ(row.name_m, "");
  auto del = changeRecord(head + "D</action><time>1</time><old><pkid>nope</pkid></old></msg>\n");
  // Deleting an unknown key still returns true, and the one row remains.
  EXPECT_TRUE(table.process_cnf(del, nullptr));
  EXPECT_EQ(table.size(), 1);
  auto query = changeRecord(head + "Q</action><time>1</time><old><pkid>k1</pkid></old></msg>\n");
  // The Q action is not applied, and process_cnf returns false.
  EXPECT_FALSE(table.process_cnf(query, nullptr));
}

// A delete that names no key must not take row 0 of an int-keyed table with it, and says that
// it applied nothing.
TEST_F(ReferenceTablesTest, EnumerationDeleteWithoutKeyKeepsRowZero) {
  auto& table = qtftpdb_get_productsupportsfeature_table();
  QTFTPDB_PRODUCTSUPPORTSFEATURE zero;
  table.insert(0, zero, nullptr);
  const std::string head =
      "<msg><type>DB</type><table>productsupportsfeature</table><action>D</action><time>1</time>";
  // An old part without enum and one with an empty enum both name no key; each is refused and row
  // 0 stays.
  for (const char* old : {"<old><param>x</param></old>", "<old><enum></enum></old>"}) {
    SCOPED_TRACE(old);
    auto del = changeRecord(head + old + "</msg>\n");
    EXPECT_FALSE(table.process_cnf(del, nullptr));
    EXPECT_TRUE(table.find(0));
  }
  // An explicit 0 is a key, so this delete applies and the row goes.
  auto del = changeRecord(head + "<old><enum>0</enum></old></msg>\n");
  EXPECT_TRUE(table.process_cnf(del, nullptr));
  EXPECT_FALSE(table.find(0));
}

TEST_F(ReferenceTablesTest, LocationRowTextIsExact) {
  QTFTPDB_LOCATION row;
  row.pkid_m = kPkid;
  row.id_m = 3;
  row.name_m = "Hub & Spoke";
  row.withinlocation_kbits_m = -1;
  row.withinlocation_videokbits_m = 384;
  std::string xml;
  // to_xml returns 0 and writes a Q record with time 0 and every field inside old: unset
  // references as null, flags as t or f, the negative number as is and the ampersand escaped.
  ASSERT_EQ(row.to_xml(xml), 0);
  EXPECT_EQ(xml,
            "<msg><type>QTFTPDB</type><table>location</table><action>Q</action><time>0</time>"
            "<old><pkid>" +
                kPkid +
                "</pkid><fkmatrix>null</fkmatrix>"
                "<hiresversionstamp>null</hiresversionstamp><id>3</id><isstandard>f</isstandard>"
                "<name>Hub &amp; Spoke</name><resynctoggle>f</resynctoggle>"
                "<withinlocation_immersivekbits>0</withinlocation_immersivekbits>"
                "<withinlocation_kbits>-1</withinlocation_kbits>"
                "<withinlocation_videokbits>384</withinlocation_videokbits></old></msg>\n");
  QTFTPDB_LOCATION back;
  // Reading the text back gives a row equal to the one written.
  EXPECT_EQ(back.from_xml(xml), 0);
  EXPECT_EQ(back, row);
  // A record with action X and no fields is rejected with 1.
  EXPECT_EQ(back.from_xml("<msg><table>location</table><action>X</action></msg>"), 1);
  const QTFTPDB_DEVICEPOOL pool;
  // The default pool round-trips the same way, and its text keeps these three reference fields
  // next to each other in this order.
  ASSERT_EQ(pool.to_xml(xml), 0);
  QTFTPDB_DEVICEPOOL poolBack;
  EXPECT_EQ(poolBack.from_xml(xml), 0);
  EXPECT_EQ(poolBack, pool);
  EXPECT_NE(xml.find("<fkcallingsearchspace_rdntransform>null</fkcallingsearchspace_rdntransform>"
                     "<fktelvanegroup>null</fktelvanegroup><fkdatetimesetting>"),
            std::string::npos);
}

using qtftp::test::expectSqlTexts;
using qtftp::test::insertSql;
using qtftp::test::SqlCase;
using qtftp::test::updateSql;

TEST_F(ReferenceTablesTest, SqlTextsOfTheRestore) {
  auto& locations = qtftpdb_get_location_table();
  auto& pools = qtftpdb_get_devicepool_table();
  auto& nodes = qtftpdb_get_processnode_table();
  auto& params = qtftpdb_get_processconfig_table();
  auto& features = qtftpdb_get_productsupportsfeature_table();
  QTFTPDB_LOCATION loc;
  loc.pkid_m = "p1";
  // locChanged differs from loc only in id and isstandard; locRenamed only in name and
  // withinlocation_kbits.
  QTFTPDB_LOCATION locChanged = loc;
  locChanged.id_m = 9;
  locChanged.isstandard_m = true;
  QTFTPDB_LOCATION locRenamed = loc;
  locRenamed.name_m = "O'Hare";
  locRenamed.withinlocation_kbits_m = 64;
  QTFTPDB_DEVICEPOOL pool;
  pool.pkid_m = "d1";
  pool.versionstamp_m = "v";
  pool.tkcountry_m = 3;
  QTFTPDB_DEVICEPOOL poolOld = pool;
  poolOld.resettoggle_m = true;
  QTFTPDB_PROCESSNODE node;
  node.pkid_m = "n1";
  node.nodeid_m = 4;
  QTFTPDB_PROCESSNODE nodeOld = node;
  nodeOld.nodeid_m = 5;
  nodeOld.tknodeusage_m = 1;
  QTFTPDB_PROCESSCONFIG param;
  param.pkid_m = "c1";
  param.versionstamp_m = "v";
  param.tkreset_m = 2;
  QTFTPDB_PROCESSCONFIG paramOld = param;
  paramOld.paramname_m = "other";
  paramOld.tkservice_m = 3;
  QTFTPDB_PRODUCTSUPPORTSFEATURE feature;
  feature.enum_m = 5;
  feature.tkmodel_m = 7;
  QTFTPDB_PRODUCTSUPPORTSFEATURE featureOld = feature;
  featureOld.tkdeviceprotocol_m = 1;
  featureOld.param_m = "x";
  std::string deleted;
  // Both delete statements are appended to one string in call order and checked as the last case.
  features.create_sql_delete(feature, deleted);
  locations.create_sql_delete(loc, deleted);

  // Inserts list pkid and a few columns even at default values and leave out the other defaults.
  // Updates take the new row before the old one and set only changed columns, with O'Hare's
  // apostrophe doubled. A changed id or isstandard of location, nodeid of processnode, or
  // parameter name and service of processconfig is expected to give <failed>. In the feature
  // update only tkdeviceprotocol is set although param changed too, and the pool's equal
  // versionstamp is not set.
  const SqlCase cases[] = {
      {"location insert", [&] { return insertSql(locations, loc); },
       "INSERT INTO location (pkid, id, name) VALUES ('p1', '0', '');"},
      {"location update of fixed columns", [&] { return updateSql(locations, locChanged, loc); },
       "<failed>"},
      {"location update", [&] { return updateSql(locations, locRenamed, loc); },
       "UPDATE location SET name = 'O''Hare', withinlocation_kbits = '64' WHERE pkid = 'p1';"},
      {"devicepool insert", [&] { return insertSql(pools, pool); },
       "INSERT INTO devicepool (pkid, fktelvanegroup, fkdatetimesetting, fkregion, name, "
       "tkcountry) VALUES ('d1', '', '', '', '', '3');"},
      {"devicepool update", [&] { return updateSql(pools, pool, poolOld); },
       "UPDATE devicepool SET resettoggle = 'f' WHERE pkid = 'd1';"},
      {"processnode insert", [&] { return insertSql(nodes, node); },
       "INSERT INTO processnode (pkid, name) VALUES ('n1', '');"},
      {"processnode update of fixed columns", [&] { return updateSql(nodes, node, nodeOld); },
       "<failed>"},
      {"processconfig insert", [&] { return insertSql(params, param); },
       "INSERT INTO processconfig (pkid, fkprocessnode, tkparam, tkreset, tkservice) VALUES "
       "('c1', '', '0', '2', '0');"},
      {"processconfig update of fixed columns", [&] { return updateSql(params, param, paramOld); },
       "<failed>"},
      {"productsupportsfeature insert", [&] { return insertSql(features, feature); },
       "INSERT INTO productsupportsfeature (enum, tkmodel, tkproduct, tksupportsfeature) VALUES "
       "('5', '7', '0', '0');"},
      {"productsupportsfeature update", [&] { return updateSql(features, feature, featureOld); },
       "UPDATE productsupportsfeature SET tkdeviceprotocol = '0' WHERE enum = '5';"},
      {"deletes", [&] { return deleted; },
       "DELETE FROM productsupportsfeature WHERE enum = '5';"
       "DELETE FROM location WHERE pkid = 'p1';"},
  };
  expectSqlTexts(cases);
}

}  // namespace
