// The generated DDL and change-notification triggers, loaded into a real SQLite file with the
// sqlite3 program and into a real PostgreSQL database with psql: rows written there must append
// exactly the change records that the in-memory tables read, and applying those records must
// mirror the database.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include "HostLock.h"
#include "SqlShell.h"
#include "db/BackendTest.h"
#include "generated/imdb/Registry.h"
#include "support/TempRoot.h"

namespace {

using qtftp::test::Backend;

// One fixture per backend. Each test writes rows through the database's own program and replays
// the records that program's triggers appended into the in-memory tables.
class TriggerTest : public ::testing::TestWithParam<Backend> {
 protected:
  // The PostgreSQL run needs a started cluster before its shell can load the PostgreSQL schema,
  // and a cluster that fails to start ends the test with its error. The SQLite shell needs only
  // the temporary root and the SQLite schema.
  void SetUp() override {
    qtftp::test::HostLock::install();
    if (GetParam() == Backend::PostgreSQL) {
      cluster = std::make_unique<qtftp::test::PostgresCluster>();
      ASSERT_TRUE(cluster->started()) << cluster->error();
      shell = std::make_unique<qtftp::test::SqlShell>(
          *cluster, root.path(), QTFTP_IMDB_GENERATED_DIR "/schema_postgresql.sql");
    } else {
      shell = std::make_unique<qtftp::test::SqlShell>(
          root.path(), QTFTP_IMDB_GENERATED_DIR "/schema_sqlite.sql");
    }
    // These are the five tables whose rows the tests look up. They are emptied so that a row
    // stored by an earlier test cannot make a later find succeed.
    for (int index : {qtftpdb_table_location_e, qtftpdb_table_devicepool_e,
                      qtftpdb_table_productsupportsfeature_e, qtftpdb_table_processnode_e,
                      qtftpdb_table_processconfig_e}) {
      qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(index)).clear();
    }
  }

  // Parses one appended record and hands it to the server's table named in the record's table
  // element. A parse error fails the test and returns before anything is applied.
  static void apply(const std::string& record) {
    int error = 0;
    QTFTPDB_XMLString xml(record, error);
    ASSERT_EQ(error, 0) << record;
    EXPECT_TRUE(QTFTPDB_SERVER::instance()
                    .get_table(static_cast<QTFTPDB_AllTableIndex>(tableIndex(xml.getTable())))
                    .process_cnf(xml, nullptr));
  }

  // Maps the table names that the records of these tests carry to their indexes. Any other name
  // gives -1.
  static int tableIndex(const std::string& name) {
    const std::pair<const char*, int> known[] = {
        {"location", qtftpdb_table_location_e},
        {"devicepool", qtftpdb_table_devicepool_e},
        {"productsupportsfeature", qtftpdb_table_productsupportsfeature_e},
        {"processnode", qtftpdb_table_processnode_e},
        {"processconfig", qtftpdb_table_processconfig_e}};
    for (const auto& [table, index] : known) {
      if (name == table) {
        return index;
      }
    }
    return -1;
  }

  // Members are destroyed in reverse order of declaration, so the shell goes before the cluster
  // and before the temporary root it was given.
  qtftp::test::TempRoot root;
  std::unique_ptr<qtftp::test::PostgresCluster> cluster;
  std::unique_ptr<qtftp::test::SqlShell> shell;
};

TEST_P(TriggerTest, RowWrittenWithTheDatabaseProgramAppendsTheExactRecords) {
  // Each program spells the line-feed function its own way, so the trigger sees a real line feed
  // inside the name.
  const std::string lineFeed = shell->postgres() ? "chr(10)" : "char(10)";
  shell->run(
      "INSERT INTO location (pkid, name, id, withinlocation_kbits) "
      "VALUES ('k1', 'A&B<c>' || " +
      lineFeed +
      " || 'x', 3, -1);"
      "UPDATE location SET name = 'null', isstandard = 1 WHERE pkid = 'k1';"
      "DELETE FROM location WHERE pkid = 'k1';");
  const std::vector<std::string> got = shell->records();
  // One record for each statement: the insert, the update and the delete, in that order.
  ASSERT_EQ(got.size(), 3u);
  const std::string head = "<msg><type>DB</type><table>location</table><action>";
  // The image of the inserted row. Columns the insert left out are written as null, 0 or f. In the
  // name, the ampersand and the angle brackets are written as entities, and the line feed as &CR;.
  const std::string first =
      "<pkid>k1</pkid><fkmatrix>null</fkmatrix><hiresversionstamp>null</hiresversionstamp>"
      "<id>3</id><isstandard>f</isstandard><name>A&amp;B&lt;c&gt;&CR;x</name>"
      "<resynctoggle>f</resynctoggle><withinlocation_immersivekbits>0"
      "</withinlocation_immersivekbits><withinlocation_kbits>-1</withinlocation_kbits>"
      "<withinlocation_videokbits>0</withinlocation_videokbits>";
  // The updated image differs from the first only in isstandard and name. The greedy match spans
  // the whole escaped name up to its closing tag.
  std::string second =
      std::regex_replace(first, std::regex("<isstandard>f</isstandard><name>.*</name>"),
                         "<isstandard>t</isstandard><name>null</name>");
  EXPECT_EQ(qtftp::test::SqlShell::withoutTime(got[0]),
            head + "I</action><time>T</time><new>" + first + "</new></msg>");
  EXPECT_EQ(
      qtftp::test::SqlShell::withoutTime(got[1]),
      head + "U</action><time>T</time><old>" + first + "</old><new>" + second + "</new></msg>\n");
  EXPECT_EQ(qtftp::test::SqlShell::withoutTime(got[2]),
            head + "D</action><time>T</time><old>" + second + "</old></msg>\n");

  // Replaying the insert must turn the entities back into the name's characters and keep the
  // negative number as it was written.
  auto& table = qtftpdb_get_location_table();
  apply(got[0]);
  QTFTPDB_LOCATION row;
  ASSERT_TRUE(table.find("k1", row));
  EXPECT_EQ(row.name_m, "A&B<c>\nx");
  EXPECT_EQ(row.withinlocation_kbits_m, -1);
  // The update wrote the word null as the name, and the table stores it as an empty name.
  apply(got[1]);
  ASSERT_TRUE(table.find("k1", row));
  EXPECT_TRUE(row.isstandard_m);
  EXPECT_EQ(row.name_m, "");
  // After the delete record, the key is gone from the table.
  apply(got[2]);
  EXPECT_FALSE(table.find("k1"));
}

// Inserts into five tables, but only four of them have triggers, so only four records are appended
// and applied.
TEST_P(TriggerTest, EveryNotifiedTableMirrorsItsRowsThroughTheRecords) {
  shell->run(
      "INSERT INTO devicepool (pkid, name, fkcallingsearchspace_aar, tkcountry) "
      "VALUES ('d1', 'Pool', 'css', 4);"
      "INSERT INTO productsupportsfeature (enum, tkmodel, tksupportsfeature, param) "
      "VALUES (0, 7, 3, '1');"
      "INSERT INTO processnode (pkid, name, nodeid) VALUES ('n1', 'Node', 2);"
      "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice) "
      "VALUES ('c1', 'n1', 'P', 'V', 11);"
      "INSERT INTO processconfigdefaults (pkid, paramname, paramvalue) VALUES ('x', 'P', 'D');");
  for (const std::string& record : shell->records()) {
    apply(record);
  }
  QTFTPDB_DEVICEPOOL pool;
  ASSERT_TRUE(qtftpdb_get_devicepool_table().find("d1", pool));
  // This column is held as an interned pointer, so the test compares the text it points to.
  EXPECT_EQ(*pool.fkcallingsearchspace_aar_m, "css");
  EXPECT_EQ(pool.tkcountry_m, 4);
  QTFTPDB_PRODUCTSUPPORTSFEATURE feature;
  // This table is keyed by its enum number rather than by a pkid.
  ASSERT_TRUE(qtftpdb_get_productsupportsfeature_table().find(0, feature));
  EXPECT_EQ(feature.param_m, "1");
  QTFTPDB_PROCESSNODE node;
  ASSERT_TRUE(qtftpdb_get_processnode_table().find("n1", node));
  EXPECT_EQ(node.nodeid_m, 2);
  QTFTPDB_PROCESSCONFIG param;
  ASSERT_TRUE(qtftpdb_get_processconfig_table().find("c1", param));
  EXPECT_EQ(param.paramvalue_m, "V");

  // The count of records already applied. Passing it to records() keeps the second batch from
  // replaying the four inserts.
  const int seen = static_cast<int>(shell->records().size());
  EXPECT_EQ(seen, 4);  // processconfigdefaults is not notified
  shell->run(
      "UPDATE productsupportsfeature SET tkmodel = 8 WHERE enum = 0;"
      "DELETE FROM productsupportsfeature WHERE enum = 0;"
      "DELETE FROM devicepool;");
  for (const std::string& record : shell->records(seen)) {
    apply(record);
  }
  // The update and then the delete of enum 0 leave no row. The unfiltered delete of devicepool
  // removes d1.
  EXPECT_FALSE(qtftpdb_get_productsupportsfeature_table().find(0));
  EXPECT_FALSE(qtftpdb_get_devicepool_table().find("d1"));
}

// Every test runs once against SQLite and once against PostgreSQL, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, TriggerTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         qtftp::test::backendName);

}  // namespace
