// The twenty-five tables of the dial plan and of users and mobility, created by the generated
// DDL in a real SQLite file and a real PostgreSQL database, seeded with awkward rows by the
// database's own program, read through their generated readers (the directory numbers through
// their own column list), and kept equal to the database by the change records that the
// generated triggers append.
#include <gtest/gtest.h>

#include <regex>
#include <utility>

#include "SchemaDatabaseTest.h"
#include "generated/imdb/Registry.h"
#include "generated/imdb/applicationdialruleReader.h"
#include "generated/imdb/blfdirectedcallparkReader.h"
#include "generated/imdb/blfspeeddialReader.h"
#include "generated/imdb/callingsearchspaceReader.h"
#include "generated/imdb/callingsearchspacememberReader.h"
#include "generated/imdb/dBProcs.h"
#include "generated/imdb/devicemobilitydynamicReader.h"
#include "generated/imdb/devicenumplanmapReader.h"
#include "generated/imdb/deviceprivacydynamicReader.h"
#include "generated/imdb/dialrulesReader.h"
#include "generated/imdb/dialrulespatternmapReader.h"
#include "generated/imdb/emccdynamicReader.h"
#include "generated/imdb/emremotedynamicReader.h"
#include "generated/imdb/enduserReader.h"
#include "generated/imdb/enduserdevicemapReader.h"
#include "generated/imdb/extensionmobilitydynamicReader.h"
#include "generated/imdb/numplanReader.h"
#include "generated/imdb/numplanuriReader.h"
#include "generated/imdb/patternparametermapReader.h"
#include "generated/imdb/recordingdynamicReader.h"
#include "generated/imdb/remoteclusterReader.h"
#include "generated/imdb/remoteclusterservicemapdynamicReader.h"
#include "generated/imdb/remotedestinationReader.h"
#include "generated/imdb/remotedestinationdynamicReader.h"
#include "generated/imdb/routepartitionReader.h"
#include "generated/imdb/speeddialReader.h"

namespace qtftp::test {
namespace {

// Runs every test once per backend: the fixture seeds 31 rows by running kSeed after
// SchemaDatabaseTest's own SetUp, with inDialect putting in the backend's line-feed function and
// the awkward text. The first test loads every in-memory table through its generated reader and
// checks values and index lookups row by row. The second test runs one SQL change per table, reads
// back the change records those changes append, and applies each through applyChangeRecord. It
// then dumps all tables to XML, reloads them from the database, dumps again and compares the two
// folders. applyChangeRecord and expectSameDumps both use these name-and-index pairs to find each
// table.
constexpr std::pair<const char*, QTFTPDB_AllTableIndex> kTables[] = {
    {"devicenumplanmap", qtftpdb_table_devicenumplanmap_e},
    {"numplan", qtftpdb_table_numplan_e},
    {"numplanuri", qtftpdb_table_numplanuri_e},
    {"routepartition", qtftpdb_table_routepartition_e},
    {"recordingdynamic", qtftpdb_table_recordingdynamic_e},
    {"callingsearchspace", qtftpdb_table_callingsearchspace_e},
    {"callingsearchspacemember", qtftpdb_table_callingsearchspacemember_e},
    {"dialrules", qtftpdb_table_dialrules_e},
    {"dialrulespatternmap", qtftpdb_table_dialrulespatternmap_e},
    {"patternparametermap", qtftpdb_table_patternparametermap_e},
    {"applicationdialrule", qtftpdb_table_applicationdialrule_e},
    {"speeddial", qtftpdb_table_speeddial_e},
    {"blfspeeddial", qtftpdb_table_blfspeeddial_e},
    {"blfdirectedcallpark", qtftpdb_table_blfdirectedcallpark_e},
    {"enduser", qtftpdb_table_enduser_e},
    {"enduserdevicemap", qtftpdb_table_enduserdevicemap_e},
    {"extensionmobilitydynamic", qtftpdb_table_extensionmobilitydynamic_e},
    {"emccdynamic", qtftpdb_table_emccdynamic_e},
    {"emremotedynamic", qtftpdb_table_emremotedynamic_e},
    {"devicemobilitydynamic", qtftpdb_table_devicemobilitydynamic_e},
    {"deviceprivacydynamic", qtftpdb_table_deviceprivacydynamic_e},
    {"remotedestination", qtftpdb_table_remotedestination_e},
    {"remotedestinationdynamic", qtftpdb_table_remotedestinationdynamic_e},
    {"remotecluster", qtftpdb_table_remotecluster_e},
    {"remoteclusterservicemapdynamic", qtftpdb_table_remoteclusterservicemapdynamic_e},
};

// A quote, markup, a line feed and UTF-8 in one text; AWKWARD stands for its SQL expression.
const std::string kAwkward = "O'Hare & <co>\nZürich ☎";

// Columns left out and NULL columns must read as the records' defaults.
const char* const kSeed =
    "INSERT INTO devicenumplanmap (pkid, fkdevice, fknumplan, fkcallingsearchspace_monitoring, "
    "display, numplanindex, logmissedcalls, ctiid, tkpartitionusage) VALUES "
    "('l1', 'd1', 'n1', 'css1', AWKWARD, 1, 1, 0, 99), "
    "('l2', 'd2', 'n1', NULL, NULL, 2, 0, NULL, 99);"
    "INSERT INTO numplan (pkid, dnorpattern, fkvoicemessagingprofile, fkdevice_intercomdefault, "
    "prefixdigitsout, tkautoanswer, tkpatternusage) VALUES "
    "('n1', '\\+1000', 'vmp', NULL, NULL, 0, 2), ('n2', '2000', NULL, 'd1', '#', 1, 16);"
    "INSERT INTO numplanuri (pkid, fknumplan, fkroutepartition, uri, isprimary) "
    "VALUES ('u1', 'n1', 'rp1', 'sip:o''hare@example.com', 1);"
    "INSERT INTO routepartition (pkid, name, description, tktimezone, "
    "useoriginatingdevicetimezone) VALUES ('rp1', 'Zürich-PT', AWKWARD, 3, 1);"
    "INSERT INTO recordingdynamic (pkid, fkdevicenumplanmap, tkrecordingflag, datetimestamp) "
    "VALUES ('rec1', 'l1', 2, 1700000000);"
    "INSERT INTO callingsearchspace (pkid, name, clause, description) "
    "VALUES ('css1', 'Internal', 'rp1:rp2', 'a&<b>');"
    "INSERT INTO callingsearchspacemember (pkid, fkcallingsearchspace, fkroutepartition, "
    "sortorder) VALUES ('m1', 'css1', 'rp1', 2), ('m2', 'css1', NULL, 1);"
    "INSERT INTO dialrules (pkid, name, tkdialpattern, versionstamp, isstandard) "
    "VALUES ('dr1', 'Rules', 2, 'v1', 1);"
    "INSERT INTO dialrulespatternmap (pkid, fkdialrules, selectionorder, tkpattern, "
    "description) VALUES ('dp1', 'dr1', 3, 2, AWKWARD);"
    "INSERT INTO patternparametermap (pkid, fkdialrulespatternmap, selectionorder, "
    "tkdialparameter, value) VALUES ('pp1', 'dp1', 1, 1, '9''1');"
    "INSERT INTO applicationdialrule (pkid, name, numbeginwith, numofdigits, digitsremoved, "
    "prefix, priority, tkapplicationdialrule) VALUES ('ad1', 'Rule 1', '+1', 10, 1, '9', -1, 1);"
    "INSERT INTO speeddial (pkid, fkdevice, label, speeddialindex, speeddialnumber) "
    "VALUES ('s1', 'd1', AWKWARD, 1, '1000'), ('s2', 'd1', NULL, 2, NULL);"
    "INSERT INTO blfspeeddial (pkid, fkdevice, blfdestination, blfindex, blfsdoptionbitmask) "
    "VALUES ('b1', 'd1', 'sip:x@y', 1, 3);"
    "INSERT INTO blfdirectedcallpark (pkid, fkdevice, fknumplan, blfindex, label) "
    "VALUES ('bp1', 'd1', 'n2', 1, 'Park');"
    "INSERT INTO enduser (pkid, userid, lastname, firstname, passwordreverse, enableprzs, "
    "fkucserviceprofile, fkmatrix_presence, fkcallingsearchspace_restrict, department, status) "
    "VALUES ('u1', 'JDoe', 'O''Hare', 'Zoë', 'enc:AbC=', 1, 'sp1', 'mx', 'css1', AWKWARD, 1), "
    "('u2', NULL, 'Two', NULL, NULL, 0, NULL, NULL, NULL, NULL, 0);"
    "INSERT INTO enduserdevicemap (pkid, fkdevice, fkenduser, tkuserassociation, "
    "defaultprofile, description) VALUES ('em1', 'd1', 'u1', 3, 1, 'a&<b>');"
    "INSERT INTO extensionmobilitydynamic (pkid, fkdevice, fkdevice_currentloginprofile, "
    "fkenduser, fkenduser_lastlogin, versionstamp, tkbarge, mismatchedlogin) VALUES "
    "('x1', 'd1', 'prof1', 'u1', 'u1', 'v1', 2, 1), ('x2', 'd2', NULL, NULL, 'u1', NULL, 0, 0);"
    "INSERT INTO emccdynamic (pkid, fkdevice, devicename, publickey, locationpkid, "
    "remotesrstport, sipoauthflag, tkmodel) "
    "VALUES ('ec1', 'd3', 'KXP0011', AWKWARD, 'loc-1', 2000, 1, 15);"
    "INSERT INTO emremotedynamic (pkid, fkdevice, remoteclusterid, temptftp2v6, versionstamp, "
    "emuri) VALUES ('er1', 'd1', 'Cluster-B', '2001:db8::2', 'v1', 'http://x/out?a=1&b=2');"
    "INSERT INTO devicemobilitydynamic (pkid, fkdevice, fkdevicepool_devicemobility, "
    "versionstamp) VALUES ('dm1', 'd1', 'pool2', 'v1');"
    "INSERT INTO deviceprivacydynamic (pkid, fkdevice, tkstatus_callinfoprivate) "
    "VALUES ('pv1', 'd1', 1);"
    "INSERT INTO remotedestination (pkid, fkdevice_dualmode, fkdevice_sipline, fkdevice_ctird, "
    "name, tktimezone) VALUES ('rd1', 'd1', 'd1', 'd2', AWKWARD, 5);"
    "INSERT INTO remotedestinationdynamic (pkid, fkremotedestination, destination, "
    "enablesinglenumberreach, answertoolatetimer) VALUES ('rdd1', 'rd1', '+4930123', 1, 19000);"
    "INSERT INTO remotecluster (pkid, clusterid, fullyqualifiedname, version) "
    "VALUES ('rc1', 'Cluster-B', 'b.example.com', '12.5.1');"
    "INSERT INTO remoteclusterservicemapdynamic (pkid, fkremotecluster, enabled, "
    "isremoteactivated, tkinterclusterservice, remoteipaddr1, remotetrunkpkid, remoteport) "
    "VALUES ('rs1', 'rc1', 1, 1, 4, '10.0.0.1', 'trunk-1', 6970);";
// Twenty-five tables with one seeded row each, plus a second row in devicenumplanmap, numplan,
// callingsearchspacemember, speeddial, enduser and extensionmobilitydynamic, make 25 + 6 = 31. The
// mirror test expects 31 again after its changes, because the two inserts (css2, rdd2) and the two
// deletes (rec1, s2) among them cancel out.
constexpr int kSeededRows = 31;

// One change to one row of each table, made after the load.
const char* const kChanges =
    "UPDATE devicenumplanmap SET ctiid = 5, label = 'L' || LF || 'x' WHERE pkid = 'l1';"
    "UPDATE numplan SET fkdevice_intercomdefault = 'd2', dnorpattern = '1001' WHERE pkid = 'n2';"
    "UPDATE numplanuri SET fknumplan = 'n2' WHERE pkid = 'u1';"
    "UPDATE routepartition SET name = 'Zürich-PT2' WHERE pkid = 'rp1';"
    "DELETE FROM recordingdynamic WHERE pkid = 'rec1';"
    "INSERT INTO callingsearchspace (pkid, name) VALUES ('css2', 'External');"
    "UPDATE callingsearchspacemember SET fkroutepartition = 'rp2' WHERE pkid = 'm2';"
    "UPDATE dialrules SET isstandard = 0, versionstamp = 'v2' WHERE pkid = 'dr1';"
    "UPDATE dialrulespatternmap SET selectionorder = 1 WHERE pkid = 'dp1';"
    "UPDATE patternparametermap SET value = NULL WHERE pkid = 'pp1';"
    "UPDATE applicationdialrule SET priority = 5, tkapplicationdialrule = 2 WHERE pkid = 'ad1';"
    "DELETE FROM speeddial WHERE pkid = 's2';"
    "UPDATE blfspeeddial SET fknumplan = 'n1', blfdestination = NULL WHERE pkid = 'b1';"
    "UPDATE blfdirectedcallpark SET label = 'Park & <ride>' WHERE pkid = 'bp1';"
    "UPDATE enduser SET userid = 'jdoe2', fkucserviceprofile = NULL WHERE pkid = 'u1';"
    "UPDATE enduserdevicemap SET fkenduser = 'u2' WHERE pkid = 'em1';"
    "UPDATE extensionmobilitydynamic SET fkdevice_currentloginprofile = NULL WHERE pkid = 'x1';"
    "UPDATE emccdynamic SET devicename = 'KXP0012', tftpencryptedflag = 1 WHERE pkid = 'ec1';"
    "UPDATE emremotedynamic SET temptftp1v4 = '10.1.1.1' WHERE pkid = 'er1';"
    "UPDATE devicemobilitydynamic SET fkdevicepool_devicemobility = 'pool3' WHERE pkid = 'dm1';"
    "UPDATE deviceprivacydynamic SET tkstatus_callinfoprivate = 0 WHERE pkid = 'pv1';"
    "UPDATE remotedestination SET fkdevice_sipline = 'd3' WHERE pkid = 'rd1';"
    "INSERT INTO remotedestinationdynamic (pkid, fkremotedestination, destination) "
    "VALUES ('rdd2', 'rd1', 'x');"
    "UPDATE remotecluster SET clusterid = 'cluster-b' WHERE pkid = 'rc1';"
    "UPDATE remoteclusterservicemapdynamic SET remoteport = NULL, isclustersecure = 1 "
    "WHERE pkid = 'rs1';";
// Each of the 25 statements of kChanges touches exactly one row, so one change record per
// statement is expected; inserts and deletes count like updates.
constexpr int kChangeRecords = 25;

// Reloads each of the 25 tables from the database through its generated reader and adds up what
// each reload returns. The tests compare the sum with kSeededRows, so a reader that drops or
// duplicates a row shows up as a wrong total. The mirror test calls this a second time to get the
// state that a fresh load of the changed database gives.
int reloadAll() {
  return reload<QTFTPDB_Read_DEVICENUMPLANMAP_List, QTFTPDB_DEVICENUMPLANMAP>(
             qtftpdb_get_devicenumplanmap_table()) +
         reload<QTFTPDB_Read_NUMPLAN_List, QTFTPDB_NUMPLAN>(qtftpdb_get_numplan_table()) +
         reload<QTFTPDB_Read_NUMPLANURI_List, QTFTPDB_NUMPLANURI>(qtftpdb_get_numplanuri_table()) +
         reload<QTFTPDB_Read_ROUTEPARTITION_List, QTFTPDB_ROUTEPARTITION>(
             qtftpdb_get_routepartition_table()) +
         reload<QTFTPDB_Read_RECORDINGDYNAMIC_List, QTFTPDB_RECORDINGDYNAMIC>(
             qtftpdb_get_recordingdynamic_table()) +
         reload<QTFTPDB_Read_CALLINGSEARCHSPACE_List, QTFTPDB_CALLINGSEARCHSPACE>(
             qtftpdb_get_callingsearchspace_table()) +
         reload<QTFTPDB_Read_CALLINGSEARCHSPACEMEMBER_List, QTFTPDB_CALLINGSEARCHSPACEMEMBER>(
             qtftpdb_get_callingsearchspacemember_table()) +
         reload<QTFTPDB_Read_DIALRULES_List, QTFTPDB_DIALRULES>(qtftpdb_get_dialrules_table()) +
         reload<QTFTPDB_Read_DIALRULESPATTERNMAP_List, QTFTPDB_DIALRULESPATTERNMAP>(
             qtftpdb_get_dialrulespatternmap_table()) +
         reload<QTFTPDB_Read_PATTERNPARAMETERMAP_List, QTFTPDB_PATTERNPARAMETERMAP>(
             qtftpdb_get_patternparametermap_table()) +
         reload<QTFTPDB_Read_APPLICATIONDIALRULE_List, QTFTPDB_APPLICATIONDIALRULE>(
             qtftpdb_get_applicationdialrule_table()) +
         reload<QTFTPDB_Read_SPEEDDIAL_List, QTFTPDB_SPEEDDIAL>(qtftpdb_get_speeddial_table()) +
         reload<QTFTPDB_Read_BLFSPEEDDIAL_List, QTFTPDB_BLFSPEEDDIAL>(
             qtftpdb_get_blfspeeddial_table()) +
         reload<QTFTPDB_Read_BLFDIRECTEDCALLPARK_List, QTFTPDB_BLFDIRECTEDCALLPARK>(
             qtftpdb_get_blfdirectedcallpark_table()) +
         reload<QTFTPDB_Read_ENDUSER_List, QTFTPDB_ENDUSER>(qtftpdb_get_enduser_table()) +
         reload<QTFTPDB_Read_ENDUSERDEVICEMAP_List, QTFTPDB_ENDUSERDEVICEMAP>(
             qtftpdb_get_enduserdevicemap_table()) +
         reload<QTFTPDB_Read_EXTENSIONMOBILITYDYNAMIC_List, QTFTPDB_EXTENSIONMOBILITYDYNAMIC>(
             qtftpdb_get_extensionmobilitydynamic_table()) +
         reload<QTFTPDB_Read_EMCCDYNAMIC_List, QTFTPDB_EMCCDYNAMIC>(
             qtftpdb_get_emccdynamic_table()) +
         reload<QTFTPDB_Read_EMREMOTEDYNAMIC_List, QTFTPDB_EMREMOTEDYNAMIC>(
             qtftpdb_get_emremotedynamic_table()) +
         reload<QTFTPDB_Read_DEVICEMOBILITYDYNAMIC_List, QTFTPDB_DEVICEMOBILITYDYNAMIC>(
             qtftpdb_get_devicemobilitydynamic_table()) +
         reload<QTFTPDB_Read_DEVICEPRIVACYDYNAMIC_List, QTFTPDB_DEVICEPRIVACYDYNAMIC>(
             qtftpdb_get_deviceprivacydynamic_table()) +
         reload<QTFTPDB_Read_REMOTEDESTINATION_List, QTFTPDB_REMOTEDESTINATION>(
             qtftpdb_get_remotedestination_table()) +
         reload<QTFTPDB_Read_REMOTEDESTINATIONDYNAMIC_List, QTFTPDB_REMOTEDESTINATIONDYNAMIC>(
             qtftpdb_get_remotedestinationdynamic_table()) +
         reload<QTFTPDB_Read_REMOTECLUSTER_List, QTFTPDB_REMOTECLUSTER>(
             qtftpdb_get_remotecluster_table()) +
         reload<QTFTPDB_Read_REMOTECLUSTERSERVICEMAPDYNAMIC_List,
                QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC>(
             qtftpdb_get_remoteclusterservicemapdynamic_table());
}

// How many rows a lookup lists (0 when it finds none).
template <class List>
size_t listed(bool found, const List& list) {
  // A failed lookup counts as 0 without reading the list, so the count never depends on what the
  // list holds when nothing was found.
  return found ? list.size() : 0;
}

// Every test of this fixture runs after kSeed has been run in the backend's dialect.
class DialPlanAndUserTablesLoadTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    // Seeding is skipped after a fatal failure in the base SetUp, so the shell is only used once
    // the base set-up succeeded.
    if (!HasFatalFailure()) {
      m_shell->run(inDialect(kSeed));
    }
  }

  // The SQL with LF as the dialect's line feed and AWKWARD as the awkward text.
  std::string inDialect(const std::string& sql) const {
    // PostgreSQL spells the character function chr and SQLite spells it char; both give a line
    // feed for 10.
    const std::string lf = m_shell->postgres() ? "chr(10)" : "char(10)";
    // Built so that the database itself produces kAwkward: the quote is doubled inside the literal
    // and the line feed comes from the function. On SQLite this gives 'O''Hare & <co>' || char(10)
    // || 'Zürich ☎'.
    const std::string awkward = "'O''Hare & <co>' || " + lf + " || 'Zürich ☎'";
    // The word boundaries replace only whole tokens. On PostgreSQL, 'L' || LF || 'x' in kChanges
    // becomes 'L' || chr(10) || 'x', while the same letters inside a longer word are left alone.
    return std::regex_replace(std::regex_replace(sql, std::regex("\\bLF\\b"), lf),
                              std::regex("\\bAWKWARD\\b"), awkward);
  }

  // Dumps every table into a new folder of the test's root.
  std::string dump(const std::string& name) {
    // Each call gets its own folder under the test's root, so the two dumps of the mirror test,
    // applied and loaded, do not overwrite each other.
    const std::string folder = m_root.makeDir("/tmp/" + name).string();
    QTFTPDB_dBProcs procs;
    // A failed export is only a non-fatal failure, and the folder is still returned, so the
    // comparison that follows still runs.
    EXPECT_TRUE(procs.QTFTPDB_ToXml_ALL_TABLES(folder.c_str()));
    return folder;
  }
};

TEST_P(DialPlanAndUserTablesLoadTest, EveryRowArrivesWithItsAwkwardValuesAndIndexes) {
  // Stops the test unless all 31 seeded rows reached memory, since every lookup below relies on
  // them.
  ASSERT_EQ(reloadAll(), kSeededRows);

  auto& lines = qtftpdb_get_devicenumplanmap_table();
  QTFTPDB_DEVICENUMPLANMAP line;
  ASSERT_TRUE(lines.find("l1", line));
  // The display was seeded from AWKWARD, so this checks that the quote, markup, line feed and
  // UTF-8 survive the reader on both backends. Below, logmissedcalls 1 reads as true and
  // tkpartitionusage keeps 99.
  EXPECT_EQ(line.display_m, kAwkward);
  EXPECT_TRUE(line.logmissedcalls_m);
  EXPECT_EQ(line.tkpartitionusage_m, 99);
  QTFTPDB_DEVICENUMPLANMAP_LIST lineList;
  // Both lines point at n1, so the fknumplan index lists l1 and l2.
  EXPECT_EQ(
      listed(lines.build_list_given_fknumplan("n1", lineList, nullptr, nullptr, QTFTPDB_CLEAR),
             lineList),
      2u);
  // l1 was seeded with ctiid 0 and l2 with NULL. The int index keeps 0 and the NULL reads as 0,
  // which gives two rows.
  EXPECT_EQ(
      listed(lines.build_list_given_ctiid(0, lineList, nullptr, nullptr, QTFTPDB_CLEAR), lineList),
      2u)
      << "a CTI id of 0, and NULL read as 0";
  // This index is fed by the fkcallingsearchspace_monitoring column; l1 holds css1 there and l2
  // holds NULL, so only one row is listed.
  EXPECT_EQ(listed(lines.build_list_given_fkcallingsearchspace("css1", lineList, nullptr, nullptr,
                                                               QTFTPDB_CLEAR),
                   lineList),
            1u);

  QTFTPDB_NUMPLAN number;
  ASSERT_TRUE(qtftpdb_get_numplan_row_given_numplan_pkid("n1", number));
  // The C++ literal holds one backslash, making the SQL text '\+1000', and the value must come
  // back with the backslash kept on both backends.
  EXPECT_EQ(number.dnorpattern_m, "\\+1000");
  EXPECT_EQ(*number.fkvoicemessagingprofile_m, "vmp");
  // prefixdigitsout was NULL for n1 and reads as the empty string.
  EXPECT_EQ(number.prefixdigitsout_m, "");
  QTFTPDB_NUMPLAN_LIST numbers;
  // The fkdevice index of numplan is fed by fkdevice_intercomdefault. Only n2 holds d1 there, so
  // the first listed row is n2, with usage 16 and prefix #.
  ASSERT_TRUE(qtftpdb_get_numplan_table().build_list_given_fkdevice("d1", numbers, nullptr, nullptr,
                                                                    QTFTPDB_CLEAR));
  EXPECT_EQ(numbers.begin()->tkpatternusage_m, 16);
  EXPECT_EQ(numbers.begin()->prefixdigitsout_m, "#");
  QTFTPDB_NUMPLANURI uri;
  ASSERT_TRUE(qtftpdb_get_numplanuri_table().find("u1", uri));
  // The doubled quote of the SQL literal reads back as a single quote.
  EXPECT_EQ(uri.uri_m, "sip:o'hare@example.com");
  EXPECT_TRUE(uri.isprimary_m);
  QTFTPDB_ROUTEPARTITION_LIST partitions;
  // The name index is lower-cased, so the lower-case key finds the row stored as Zürich-PT.
  ASSERT_TRUE(qtftpdb_get_routepartition_table().build_list_given_name(
      "zürich-pt", partitions, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(partitions.begin()->description_m, kAwkward);
  EXPECT_TRUE(partitions.begin()->useoriginatingdevicetimezone_m);
  QTFTPDB_CALLINGSEARCHSPACEMEMBER_LIST members;
  // Both members of css1 are listed, including m2 whose partition is NULL.
  EXPECT_EQ(
      listed(qtftpdb_get_callingsearchspacemember_table().build_list_given_fkcallingsearchspace(
                 "css1", members, nullptr, nullptr, QTFTPDB_CLEAR),
             members),
      2u);
  QTFTPDB_DIALRULES rules;
  // The table holds the single row dr1, so the first record by row number is that row.
  ASSERT_TRUE(qtftpdb_get_dialrules_table().find_ith_record(1, rules));
  EXPECT_EQ(rules.versionstamp_m, "v1");
  EXPECT_TRUE(rules.isstandard_m);
  QTFTPDB_PATTERNPARAMETERMAP parameter;
  ASSERT_TRUE(qtftpdb_get_patternparametermap_table().find("pp1", parameter));
  EXPECT_EQ(parameter.value_m, "9'1");
  QTFTPDB_APPLICATIONDIALRULE rule;
  ASSERT_TRUE(qtftpdb_get_applicationdialrule_table().find("ad1", rule));
  // A negative priority is read back unchanged.
  EXPECT_EQ(rule.priority_m, -1);
  EXPECT_EQ(rule.numbeginwith_m, "+1");
  QTFTPDB_SPEEDDIAL_LIST speeds;
  // Both speed dials of d1 are listed, including s2 with its NULL label and number.
  EXPECT_EQ(listed(qtftpdb_get_speeddial_table().build_list_given_fkdevice("d1", speeds, nullptr,
                                                                           nullptr, QTFTPDB_CLEAR),
                   speeds),
            2u);
  QTFTPDB_BLFDIRECTEDCALLPARK_LIST parks;
  ASSERT_TRUE(qtftpdb_get_blfdirectedcallpark_table().build_list_given_fknumplan(
      "n2", parks, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(parks.begin()->label_m, "Park");

  QTFTPDB_ENDUSER user;
  ASSERT_TRUE(qtftpdb_get_enduser_row_given_enduser_pkid("u1", user));
  EXPECT_EQ(user.lastname_m, "O'Hare");
  EXPECT_EQ(user.firstname_m, "Zoë");
  EXPECT_EQ(user.department_m, kAwkward);
  EXPECT_EQ(user.passwordreverse_m, "enc:AbC=");
  EXPECT_TRUE(user.enableprzs_m);
  QTFTPDB_ENDUSER_LIST users;
  // This index is fed by fkcallingsearchspace_restrict, where u1 holds css1.
  EXPECT_TRUE(qtftpdb_get_enduser_table().build_list_given_fkcallingsearchspace(
      "css1", users, nullptr, nullptr, QTFTPDB_CLEAR));
  // The userid index takes its column as it is: JDoe was stored, so jdoe finds nothing.
  EXPECT_FALSE(qtftpdb_get_enduser_table().build_list_given_userid("jdoe", users, nullptr, nullptr,
                                                                   QTFTPDB_CLEAR));
  QTFTPDB_ENDUSERDEVICEMAP_LIST maps;
  ASSERT_TRUE(qtftpdb_get_enduserdevicemap_table().build_list_given_fkdevice(
      "d1", maps, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(maps.begin()->tkuserassociation_m, 3);
  EXPECT_EQ(maps.begin()->description_m, "a&<b>");
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC_LIST logins;
  // The fkdevice index of this table is fed by fkdevice_currentloginprofile. x1's device is d1,
  // but its login profile prof1 is the key that finds it.
  EXPECT_EQ(listed(qtftpdb_get_extensionmobilitydynamic_table().build_list_given_fkdevice(
                       "prof1", logins, nullptr, nullptr, QTFTPDB_CLEAR),
                   logins),
            1u);
  // x1 and x2 both hold u1 in fkenduser_lastlogin, while only x1 holds it in fkenduser. Two rows
  // here therefore mean the index reads fkenduser_lastlogin, not fkenduser alone.
  EXPECT_EQ(listed(qtftpdb_get_extensionmobilitydynamic_table().build_list_given_fkenduser(
                       "u1", logins, nullptr, nullptr, QTFTPDB_CLEAR),
                   logins),
            2u);
  QTFTPDB_EMCCDYNAMIC visitor;
  ASSERT_TRUE(qtftpdb_get_emccdynamic_table().find("ec1", visitor));
  EXPECT_EQ(visitor.publickey_m, kAwkward);
  EXPECT_EQ(visitor.locationpkid_m, "loc-1");
  EXPECT_EQ(visitor.remotesrstport_m, 2000);
  EXPECT_TRUE(visitor.sipoauthflag_m);
  QTFTPDB_EMREMOTEDYNAMIC remoteLogin;
  ASSERT_TRUE(qtftpdb_get_emremotedynamic_table().find("er1", remoteLogin));
  EXPECT_EQ(remoteLogin.emuri_m, "http://x/out?a=1&b=2");
  EXPECT_EQ(remoteLogin.temptftp2v6_m, "2001:db8::2");
  QTFTPDB_DEVICEMOBILITYDYNAMIC_LIST mobilities;
  // The fkdevicepool index is fed by fkdevicepool_devicemobility, which was seeded as pool2.
  EXPECT_TRUE(qtftpdb_get_devicemobilitydynamic_table().build_list_given_fkdevicepool(
      "pool2", mobilities, nullptr, nullptr, QTFTPDB_CLEAR));
  QTFTPDB_DEVICEPRIVACYDYNAMIC privacy;
  ASSERT_TRUE(qtftpdb_get_deviceprivacydynamic_table().find("pv1", privacy));
  EXPECT_EQ(privacy.tkstatus_callinfoprivate_m, 1);
  QTFTPDB_REMOTEDESTINATION_LIST destinations;
  // rd1 names d1 as its dual-mode and SIP-line device and d2 as its CTI device; exactly one row is
  // listed for d1.
  EXPECT_EQ(listed(qtftpdb_get_remotedestination_table().build_list_given_fkdevice(
                       "d1", destinations, nullptr, nullptr, QTFTPDB_CLEAR),
                   destinations),
            1u);
  EXPECT_EQ(destinations.begin()->name_m, kAwkward);
  QTFTPDB_REMOTEDESTINATIONDYNAMIC state;
  ASSERT_TRUE(qtftpdb_get_remotedestinationdynamic_table().find("rdd1", state));
  EXPECT_EQ(state.destination_m, "+4930123");
  EXPECT_TRUE(state.enablesinglenumberreach_m);
  QTFTPDB_REMOTECLUSTER_LIST clusters;
  // The clusterid index is exact: Cluster-B is found here, and cluster-b in the next lookup is
  // not.
  EXPECT_TRUE(qtftpdb_get_remotecluster_table().build_list_given_clusterid(
      "Cluster-B", clusters, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_FALSE(qtftpdb_get_remotecluster_table().build_list_given_clusterid(
      "cluster-b", clusters, nullptr, nullptr, QTFTPDB_CLEAR));
  QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC service;
  ASSERT_TRUE(
      qtftpdb_get_remoteclusterservicemapdynamic_row_given_remoteclusterservicemapdynamic_pkid(
          "rs1", service));
  EXPECT_TRUE(service.enabled_m && service.isremoteactivated_m);
  EXPECT_EQ(service.remotetrunkpkid_m, "trunk-1");
  EXPECT_EQ(service.remoteport_m, 6970);
}

// A change written with the database's own program to one row of each table appends the
// change record that the table's process_cnf applies: afterwards each table dumps exactly as a
// fresh load of the database does.
TEST_P(DialPlanAndUserTablesLoadTest, ChangesWrittenByTheDatabaseProgramMirrorEveryTable) {
  ASSERT_EQ(reloadAll(), kSeededRows);
  // Counting the records that already exist lets records(seen) below return only the ones the
  // changes append.
  const int seen = static_cast<int>(m_shell->records().size());
  m_shell->run(inDialect(kChanges));
  const std::vector<std::string> records = m_shell->records(seen);
  // One record per changed row is expected; a change that appends no record, or more than one,
  // alters the count.
  ASSERT_EQ(records.size(), static_cast<size_t>(kChangeRecords));
  for (const std::string& text : records) {
    // Each record is matched to its table through the name-and-index pairs of kTables.
    applyChangeRecord(text, kTables);
  }
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC_LIST logins;
  // x1's login profile was set to NULL, so prof1 must have left the index when the record was
  // applied.
  EXPECT_FALSE(qtftpdb_get_extensionmobilitydynamic_table().build_list_given_fkdevice(
      "prof1", logins, nullptr, nullptr, QTFTPDB_CLEAR))
      << "the logout took the row from under the profile";
  QTFTPDB_REMOTEDESTINATION_LIST destinations;
  // d3 was written to fkdevice_sipline of rd1, so finding it shows that the applied record moved
  // the row within the fkdevice index.
  EXPECT_TRUE(qtftpdb_get_remotedestination_table().build_list_given_fkdevice(
      "d3", destinations, nullptr, nullptr, QTFTPDB_CLEAR));

  // Dumped first, while memory still holds what the change records produced; the reload that
  // follows gives what a fresh load of the changed database yields.
  const std::string applied = dump("applied");
  ASSERT_EQ(reloadAll(), kSeededRows);
  const std::string loaded = dump("loaded");
  // Every table of kTables must dump identically in both folders.
  expectSameDumps(applied, loaded, kTables);
}

// Each test runs once with SQLite and once with PostgreSQL; backendName names each instance.
INSTANTIATE_TEST_SUITE_P(Backends, DialPlanAndUserTablesLoadTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
