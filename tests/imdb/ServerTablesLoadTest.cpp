// The eleven tables of the cluster's servers, nodes, configuration and features, created by the
// generated DDL in a real SQLite file and a real PostgreSQL database, seeded with awkward rows by
// the database's own program, read through their generated readers, and kept equal to the
// database by the change records that the generated triggers append.
#include <gtest/gtest.h>

#include "SchemaDatabaseTest.h"
#include "ServerTables.h"
#include "generated/imdb/alarmconfigReader.h"
#include "generated/imdb/componentversionReader.h"
#include "generated/imdb/deviceautoregReader.h"
#include "generated/imdb/featureconfigReader.h"
#include "generated/imdb/globalsettingReader.h"
#include "generated/imdb/processconfigReader.h"
#include "generated/imdb/processnodeReader.h"
#include "generated/imdb/processnodeserviceReader.h"
#include "generated/imdb/telvaneReader.h"
#include "generated/imdb/telvanegroupReader.h"
#include "generated/imdb/telvanegroupmemberReader.h"

namespace qtftp::test {
namespace {

// LF stands for the database's line-feed expression. Columns left out and NULL columns must
// read as the record's defaults.
const char* const kSeed =
    "INSERT INTO processnode (pkid, name, nodeid, ipv6name, isactive, tkprocessnoderole) "
    "VALUES ('n1', 'Node1', 2, 'fe80::1', 1, 1);"
    "INSERT INTO telvane (pkid, ctiid, description, fkprocessnode, name, sipport, "
    "ethernetphoneport, resettoggle) "
    "VALUES ('t1', 2, 'It''s \"A&B\" <main>', 'n1', 'CM-Zürich', 5060, 2000, 1);"
    "INSERT INTO telvane (pkid, name, ctiid, fklbmgroup) VALUES ('t2', 'cm2', NULL, NULL);"
    "INSERT INTO telvanegroup (pkid, name, tftpdefault, tkreset) VALUES ('g1', 'Default', 1, 2);"
    "INSERT INTO telvanegroup (pkid, name, tftpdefault) VALUES ('g2', 'Two' || LF || 'lines', 0);"
    "INSERT INTO telvanegroupmember (pkid, fktelvane, fktelvanegroup, priority) "
    "VALUES ('m1', 't1', 'g1', 2);"
    "INSERT INTO telvanegroupmember (pkid, fktelvane, fktelvanegroup, priority) "
    "VALUES ('m2', 't2', 'g1', -1);"
    "INSERT INTO processnodeservice (pkid, fkprocessnode, tkservice, isactive, tracedrive, "
    "servername, numfiles, usexml) VALUES ('s1', 'n1', 19, 1, '/var/log', 'srv & co', 250, 1);"
    "INSERT INTO processnodeservice (pkid, tkservice) VALUES ('s2', 1);"
    "INSERT INTO processconfig (pkid, fkprocessnode, paramname, paramvalue, tkservice, tkparam) "
    "VALUES ('c1', 'n1', 'EnableAutoRegistrationforFXSports', 'T', 11, 3);"
    "INSERT INTO alarmconfig (pkid, fkprocessnodeservice, server, tkmonitor, tkalarmseverity, "
    "monitorstatus) VALUES ('a1', 's1', 'h1%h2', 3, 4, 1);"
    "INSERT INTO componentversion (pkid, fkprocessnode, installationcomponent, "
    "softwarecomponent, version) VALUES ('v1', 'n1', 'inst', 'master', '7.0.2.10000(31)');"
    "INSERT INTO componentversion (pkid, fkprocessnode, installationcomponent, "
    "softwarecomponent, version) "
    "VALUES ('v2', 'n1', 'x', 'vx-locale-english_united_states', '1.0');"
    "INSERT INTO deviceautoreg (pkid, enable, fktelvane, fkdevice, fknumplan, "
    "autoregistrationstartdn, autoregistrationenddn, autoregistrationnextdn) "
    "VALUES ('r1', 1, 't1', NULL, 'np1', 1000, 1999, 1001);"
    "INSERT INTO globalsetting (pkid, settingvalue, tkglobalsetting) VALUES ('gs1', '1', 45);"
    "INSERT INTO globalsetting (pkid, settingvalue, tkglobalsetting) VALUES ('gs2', '0', 0);"
    "INSERT INTO featureconfig (pkid, keyname, tkfeatureconfig, value) "
    "VALUES ('f1', 'mtu', 2, '1300');"
    "INSERT INTO featureconfig (pkid, keyname, tkfeatureconfig, value) "
    "VALUES ('f2', 'authMethod', 2, '<&>');";
// One per INSERT in kSeed: two rows each in telvane, telvanegroup, telvanegroupmember,
// processnodeservice, componentversion, globalsetting and featureconfig, and one each in
// processnode, processconfig, alarmconfig and deviceautoreg, giving 14 + 4 = 18.
constexpr int kSeededRows = 18;

// The tables are process-wide singletons, so each is emptied before it is read. The sum is the
// number of rows read from the database across all eleven tables.
int reloadAll() {
  return reload<QTFTPDB_Read_TELVANE_List, QTFTPDB_TELVANE>(qtftpdb_get_telvane_table()) +
         reload<QTFTPDB_Read_TELVANEGROUP_List, QTFTPDB_TELVANEGROUP>(
             qtftpdb_get_telvanegroup_table()) +
         reload<QTFTPDB_Read_TELVANEGROUPMEMBER_List, QTFTPDB_TELVANEGROUPMEMBER>(
             qtftpdb_get_telvanegroupmember_table()) +
         reload<QTFTPDB_Read_PROCESSNODE_List, QTFTPDB_PROCESSNODE>(
             qtftpdb_get_processnode_table()) +
         reload<QTFTPDB_Read_PROCESSNODESERVICE_List, QTFTPDB_PROCESSNODESERVICE>(
             qtftpdb_get_processnodeservice_table()) +
         reload<QTFTPDB_Read_PROCESSCONFIG_List, QTFTPDB_PROCESSCONFIG>(
             qtftpdb_get_processconfig_table()) +
         reload<QTFTPDB_Read_ALARMCONFIG_List, QTFTPDB_ALARMCONFIG>(
             qtftpdb_get_alarmconfig_table()) +
         reload<QTFTPDB_Read_COMPONENTVERSION_List, QTFTPDB_COMPONENTVERSION>(
             qtftpdb_get_componentversion_table()) +
         reload<QTFTPDB_Read_DEVICEAUTOREG_List, QTFTPDB_DEVICEAUTOREG>(
             qtftpdb_get_deviceautoreg_table()) +
         reload<QTFTPDB_Read_GLOBALSETTING_List, QTFTPDB_GLOBALSETTING>(
             qtftpdb_get_globalsetting_table()) +
         reload<QTFTPDB_Read_FEATURECONFIG_List, QTFTPDB_FEATURECONFIG>(
             qtftpdb_get_featureconfig_table());
}

class ServerTablesLoadTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    // After a fatal failure in the base SetUp the shell may not exist, so the seed runs only when
    // setup succeeded.
    if (!HasFatalFailure()) {
      // LF is turned into the backend's line-feed expression before the seed reaches the database.
      m_shell->run(withLineFeeds(kSeed));
    }
  }
};

TEST_P(ServerTablesLoadTest, EveryRowArrivesWithItsAwkwardValuesAndIndexes) {
  // ASSERT, so none of the lookups below run against a partly loaded set of tables.
  ASSERT_EQ(reloadAll(), kSeededRows);

  QTFTPDB_TELVANE_LIST servers;
  // Only t1 has fkprocessnode 'n1', so the list holds exactly that row. The dereference of begin()
  // below relies on a successful lookup listing at least one row.
  ASSERT_TRUE(qtftpdb_get_telvane_table().build_list_given_fkprocessnode("n1", servers, nullptr,
                                                                         nullptr, QTFTPDB_CLEAR));
  const QTFTPDB_TELVANE& server = *servers.begin();
  EXPECT_EQ(server.ctiid_m, 2);
  EXPECT_EQ(server.description_m, "It's \"A&B\" <main>");
  EXPECT_EQ(server.name_m, "CM-Zürich");
  EXPECT_EQ(server.sipport_m, 5060);
  EXPECT_TRUE(server.resettoggle_m);
  // The name index ignores case, so the lower-case "cm-zürich" still finds the stored "CM-Zürich".
  EXPECT_TRUE(qtftpdb_get_telvane_table().build_list_given_name("cm-zürich", servers, nullptr,
                                                                nullptr, QTFTPDB_CLEAR));
  // t1 has ctiid 2 and t2 was inserted with NULL, so looking up 0 lists t2 alone.
  EXPECT_TRUE(qtftpdb_get_telvane_table().build_list_given_ctiid(0, servers, nullptr, nullptr,
                                                                 QTFTPDB_CLEAR));
  EXPECT_EQ(servers.begin()->pkid_m, "t2") << "a NULL id reads as 0";

  std::string defaultGroup;
  // g1 is the only seeded group with tftpdefault 1.
  ASSERT_TRUE(qtftpdb_get_telvanegroup_table().get_default_pkid(defaultGroup));
  EXPECT_EQ(defaultGroup, "g1");
  QTFTPDB_TELVANEGROUP group;
  ASSERT_TRUE(qtftpdb_get_telvanegroup_row_given_telvanegroup_pkid("g2", group));
  // The LF in the seed reached the database as a real line feed and comes back as "\n".
  EXPECT_EQ(group.name_m, "Two\nlines");
  QTFTPDB_TELVANEGROUPMEMBER_LIST members;
  EXPECT_TRUE(qtftpdb_get_telvanegroupmember_table().build_list_given_fktelvanegroup(
      "g1", members, nullptr, nullptr, QTFTPDB_CLEAR));
  // Both m1 and m2 belong to g1; m2's negative priority does not keep it out.
  EXPECT_EQ(members.size(), 2u);

  QTFTPDB_PROCESSNODESERVICE service;
  ASSERT_TRUE(qtftpdb_get_processnodeservice_table().find("s1", service));
  EXPECT_EQ(service.servername_m, "srv & co");
  EXPECT_EQ(service.numfiles_m, 250);
  EXPECT_TRUE(service.isactive_m && service.usexml_m);
  // enable was left out of s2's and s1's INSERT, so it reads as the record's default false.
  EXPECT_FALSE(service.enable_m);
  QTFTPDB_ALARMCONFIG alarm;
  ASSERT_TRUE(qtftpdb_get_alarmconfig_table().find("a1", alarm));
  // Foreign-key columns are kept as pointers to interned text, hence the dereference.
  EXPECT_EQ(*alarm.fkprocessnodeservice_m, "s1");
  EXPECT_EQ(alarm.server_m, "h1%h2");
  // Checks both columns in one comparison: severity 4 and monitor 3 give 4 * 10 + 3 = 43.
  EXPECT_EQ(alarm.tkalarmseverity_m * 10 + alarm.tkmonitor_m, 43);
  QTFTPDB_COMPONENTVERSION_LIST components;
  EXPECT_TRUE(qtftpdb_get_componentversion_table().build_list_given_fkprocessnode(
      "n1", components, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(components.size(), 2u);
  QTFTPDB_DEVICEAUTOREG_LIST autoreg;
  ASSERT_TRUE(qtftpdb_get_deviceautoreg_table().build_list_given_fktelvane("t1", autoreg, nullptr,
                                                                           nullptr, QTFTPDB_CLEAR));
  EXPECT_TRUE(autoreg.begin()->enable_m);
  // The NULL fkdevice must read as the same pointer that gStrDict2 gives for the empty text.
  EXPECT_EQ(autoreg.begin()->fkdevice_m, gStrDict2.find(""));
  EXPECT_EQ(autoreg.begin()->autoregistrationnextdn_m, 1001);
  QTFTPDB_GLOBALSETTING_LIST settings;
  ASSERT_TRUE(qtftpdb_get_globalsetting_table().build_list_given_tkglobalsetting(
      45, settings, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(settings.begin()->settingvalue_m, "1");
  QTFTPDB_FEATURECONFIG_LIST features;
  ASSERT_TRUE(qtftpdb_get_featureconfig_table().build_list_given_keyname(
      "authMethod", features, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(features.begin()->value_m, "<&>");
  QTFTPDB_PROCESSNODE node;
  ASSERT_TRUE(qtftpdb_get_processnode_table().find("n1", node));
  EXPECT_EQ(node.ipv6name_m, "fe80::1");
  QTFTPDB_PROCESSCONFIG param;
  ASSERT_TRUE(qtftpdb_get_processconfig_table().find("c1", param));
  EXPECT_EQ(param.paramvalue_m, "T");
}

// A change written with the database's own program to one row of each table appends the
// change record that the table's process_cnf applies: afterwards each table dumps exactly as a
// fresh load of the database does.
TEST_P(ServerTablesLoadTest, ChangesWrittenByTheDatabaseProgramMirrorEveryTable) {
  ASSERT_EQ(reloadAll(), kSeededRows);
  // Each of the 18 seeded INSERTs appended one change record, so the count so far equals
  // kSeededRows. It becomes the offset past which the new records are read.
  const int seen = static_cast<int>(m_shell->records().size());
  ASSERT_EQ(seen, kSeededRows);
  // Thirteen statements, each touching one row, so thirteen records are expected. The order
  // matters: g1 loses the flag before g2 gains it, and r1 is deleted before r2 is inserted.
  m_shell->run(withLineFeeds(
      "UPDATE telvane SET ctiid = 7, description = 'New' || LF || 'desc', fklbmgroup = 'lbm' "
      "WHERE pkid = 't2';"
      "UPDATE telvanegroup SET tftpdefault = 0 WHERE pkid = 'g1';"
      "UPDATE telvanegroup SET tftpdefault = 1, name = 'Zwei' WHERE pkid = 'g2';"
      "UPDATE telvanegroupmember SET priority = 5 WHERE pkid = 'm2';"
      "UPDATE processnode SET name = 'Node-1', isactive = 0 WHERE pkid = 'n1';"
      "UPDATE processnodeservice SET fkprocessnode = 'n2', tracedrive = NULL WHERE pkid = 's1';"
      "UPDATE processconfig SET paramvalue = 'F' WHERE pkid = 'c1';"
      "UPDATE alarmconfig SET server = '', monitorstatus = 0 WHERE pkid = 'a1';"
      "UPDATE componentversion SET version = '7.0.2.10000(32)' WHERE pkid = 'v1';"
      "DELETE FROM deviceautoreg WHERE pkid = 'r1';"
      "INSERT INTO deviceautoreg (pkid, fktelvane, enable) VALUES ('r2', 't2', 1);"
      "UPDATE globalsetting SET tkglobalsetting = 49 WHERE pkid = 'gs2';"
      "UPDATE featureconfig SET keyname = 'MTU' WHERE pkid = 'f1';"));
  // Only the records appended after the first `seen` ones, which are the records of the statements
  // just run.
  const std::vector<std::string> records = m_shell->records(seen);
  ASSERT_EQ(records.size(), 13u);
  for (const std::string& text : records) {
    // Applied in the order the triggers appended them, which is the order of the statements above.
    applyChangeRecord(text, kServerTables);
  }
  // Dumps the state built from change records, then rebuilds every table from the database and
  // dumps again. Equal files mean the records alone brought memory to the database's state.
  const std::string applied = dumpAllTables("applied");
  ASSERT_EQ(reloadAll(), kSeededRows);
  const std::string loaded = dumpAllTables("loaded");
  expectSameDumps(applied, loaded, kServerTables);
  std::string defaultGroup;
  ASSERT_TRUE(qtftpdb_get_telvanegroup_table().get_default_pkid(defaultGroup));
  // Checked after the reload, where g2 is the only flagged group left in the database.
  EXPECT_EQ(defaultGroup, "g2");
}

// Runs every test of the suite once per backend; backendName gives each instance its name.
INSTANTIATE_TEST_SUITE_P(Backends, ServerTablesLoadTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
