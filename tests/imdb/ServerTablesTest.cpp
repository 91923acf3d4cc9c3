// The eleven tables of the cluster's servers, nodes, configuration and features: what each
// table's own rules add to the shared behaviour (memory figures, column statistics, the order
// of its text form, its index forms, the columns its SQL texts name, its default row) and how
// change records act on each of them.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <vector>

#include "HostLock.h"
#include "ServerTables.h"
#include "TableTestSupport.h"

namespace {

// 36 characters; this length appears in the expected virtual figures below, as in 40 + 36.
const std::string kPkid = "6f1c0a52-1111-2222-3333-444455556666";  // 36 characters
const std::string kNode = "0a0b0c0d-1111-2222-3333-444455556666";  // 36 characters

// The eleven tables are process-wide singletons shared by all tests, so each test starts by
// emptying every one of them after installing HostLock.
class ServerTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::HostLock::install();
    for (const auto& [name, index] : qtftp::test::kServerTables) {
      qtftpdb_get_table(index).clear();
    }
  }
};

using qtftp::test::interned;
using qtftp::test::RecordFigures;
using qtftp::test::recordFigures;

// What storing one row adds to its table's two counts; removing it must take the same off.
struct Added {
  // Growth of mem_size().
  size_t mem = 0;
  // Growth of virtual_mem_size() beyond mem_size().
  size_t virt = 0;
};

// Measures what one row costs and proves that removal takes exactly that cost off again. The
// virtual count is handled as its part above mem_size(), so the two figures do not overlap.
template <class Table, class Row>
Added storeAndRemove(Table& table, const Row& row) {
  const size_t mem = table.mem_size();
  const size_t virt = table.virtual_mem_size() - mem;
  EXPECT_TRUE(table.insert(row.pkid_m, row, nullptr));
  // Both deltas are taken against the state before the insert. For telvane the expected result is
  // {227, 40 + 36}: the virtual part grows by 40 plus the 36 characters of the interned kNode.
  const Added added{table.mem_size() - mem, table.virtual_mem_size() - table.mem_size() - virt};
  EXPECT_TRUE(table.remove(row.pkid_m, nullptr));
  // After removal both counts must equal their values before the insert, to the byte.
  EXPECT_EQ(table.mem_size(), mem);
  EXPECT_EQ(table.virtual_mem_size(), mem + virt);
  return added;
}

struct FigureCase {
  const char* table;
  // Called to get the figures of a default-constructed record of the table.
  std::function<RecordFigures()> defaults;  // of a default record
  // Compared with the figures as given; the numbers are not derived here.
  int schemaId;
  size_t defaultMem;
  size_t defaultVirtual;
  // Names of the columns whose sizes the record reports to the statistics.
  std::set<std::string> statistics;
  std::function<Added()> store;  // the row each table's own description measures
  // Expected growth from storing the row built by `store`.
  Added expected;
};

TEST_F(ServerTablesTest, MemoryFiguresAndColumnStatisticsOfEachTable) {
  const FigureCase cases[] = {
      {"telvane",
       recordFigures<QTFTPDB_TELVANE>,
       5,
       117,
       40,
       {"description", "name"},
       [] {
         QTFTPDB_TELVANE row;
         row.pkid_m = kPkid;
         row.name_m = "cm";
         row.fkprocessnode_m = interned(kNode);
         return storeAndRemove(qtftpdb_get_telvane_table(), row);
       },
       {227, 40 + 36}},
      {"telvanegroup",
       recordFigures<QTFTPDB_TELVANEGROUP>,
       6,
       54,
       0,
       {"name"},
       [] {
         QTFTPDB_TELVANEGROUP row;
         row.pkid_m = kPkid;
         row.name_m = "g1";
         return storeAndRemove(qtftpdb_get_telvanegroup_table(), row);
       },
       {140, 0}},
      {"telvanegroupmember",
       recordFigures<QTFTPDB_TELVANEGROUPMEMBER>,
       7,
       36,
       40,
       {},
       [] {
         QTFTPDB_TELVANEGROUPMEMBER row;
         row.pkid_m = kPkid;
         row.fktelvane_m = interned(kNode);
         row.fktelvanegroup_m = interned("group-1");
         // Virtual growth 40 + 36 + 7: the 36-character kNode plus the 7 characters of "group-1".
         return storeAndRemove(qtftpdb_get_telvanegroupmember_table(), row);
       },
       {132, 40 + 36 + 7}},
      {"processnode",
       recordFigures<QTFTPDB_PROCESSNODE>,
       86,
       166,
       20,
       {"agentuuid", "description", "ipv6name", "mac", "name"},
       [] {
         QTFTPDB_PROCESSNODE row;
         row.pkid_m = kPkid;
         row.name_m = "node1";
         return storeAndRemove(qtftpdb_get_processnode_table(), row);
       },
       {267, 20}},
      {"processnodeservice",
       recordFigures<QTFTPDB_PROCESSNODESERVICE>,
       113,
       117,
       20,
       {"servername", "tracedrive"},
       [] {
         QTFTPDB_PROCESSNODESERVICE row;
         row.pkid_m = kPkid;
         row.fkprocessnode_m = interned(kNode);
         return storeAndRemove(qtftpdb_get_processnodeservice_table(), row);
       },
       {201, 20 + 36}},
      {"processconfig",
       recordFigures<QTFTPDB_PROCESSCONFIG>,
       88,
       114,
       20,
       {"paramname", "paramvalue", "versionstamp"},
       [] {
         QTFTPDB_PROCESSCONFIG row;
         row.pkid_m = kPkid;
         row.fkprocessnode_m = interned("00000000-1111-0000-0000-000000000000");
         row.paramname_m = "WifiHotspotProfile";
         row.paramvalue_m = kNode;
         // paramvalue holds the 36-character kNode as plain text, not interned; only the interned
         // fkprocessnode shows in the virtual figure 56.
         return storeAndRemove(qtftpdb_get_processconfig_table(), row);
       },
       {264, 56}},
      {"alarmconfig",
       recordFigures<QTFTPDB_ALARMCONFIG>,
       145,
       62,
       20,
       {"server"},
       [] {
         QTFTPDB_ALARMCONFIG row;
         row.pkid_m = kPkid;
         row.fkprocessnodeservice_m = interned(kNode);
         return storeAndRemove(qtftpdb_get_alarmconfig_table(), row);
       },
       {146, 20 + 36}},
      {"componentversion",
       recordFigures<QTFTPDB_COMPONENTVERSION>,
       368,
       100,
       20,
       {"installationcomponent", "softwarecomponent", "version"},
       [] {
         QTFTPDB_COMPONENTVERSION row;
         row.pkid_m = kPkid;
         row.fkprocessnode_m = interned(kNode);
         row.installationcomponent_m = "x";
         row.softwarecomponent_m = "master";
         row.version_m = "1.0";
         return storeAndRemove(qtftpdb_get_componentversion_table(), row);
       },
       {194, 56}},
      {"deviceautoreg",
       recordFigures<QTFTPDB_DEVICEAUTOREG>,
       2608,
       49,
       60,
       {},
       [] {
         QTFTPDB_DEVICEAUTOREG row;
         row.pkid_m = kPkid;
         row.fktelvane_m = interned(kNode);
         row.fkdevice_m = interned("dev");
         row.fknumplan_m = interned("np");
         // Virtual growth 60 + 36 + 3 + 2, the interned kNode, "dev" and "np" added to the default
         // 60.
         return storeAndRemove(qtftpdb_get_deviceautoreg_table(), row);
       },
       {157, 60 + 36 + 3 + 2}},
      {"globalsetting",
       recordFigures<QTFTPDB_GLOBALSETTING>,
       589,
       52,
       0,
       {"settingvalue"},
       [] {
         QTFTPDB_GLOBALSETTING row;
         row.pkid_m = kPkid;
         row.settingvalue_m = "1";
         // No column of this row is interned, so the virtual figure stays 0.
         return storeAndRemove(qtftpdb_get_globalsetting_table(), row);
       },
       {137, 0}},
      {"featureconfig",
       recordFigures<QTFTPDB_FEATURECONFIG>,
       529,
       76,
       0,
       {"keyname", "value"},
       [] {
         QTFTPDB_FEATURECONFIG row;
         row.pkid_m = kPkid;
         row.keyname_m = "mtu";
         row.tkfeatureconfig_m = 2;
         row.value_m = "1300";
         return storeAndRemove(qtftpdb_get_featureconfig_table(), row);
       },
       {167, 0}},
  };
  // Each case first checks the default record's figures, then the growth from storing its own row.
  for (const FigureCase& c : cases) {
    SCOPED_TRACE(c.table);
    const RecordFigures figures = c.defaults();
    EXPECT_EQ(figures.schemaId, c.schemaId);
    EXPECT_EQ(figures.mem, c.defaultMem);
    EXPECT_EQ(figures.virt, c.defaultVirtual);
    EXPECT_EQ(figures.statistics, c.statistics);
    const Added added = c.store();
    EXPECT_EQ(added.mem, c.expected.mem);
    EXPECT_EQ(added.virt, c.expected.virt);
  }
}

// The figures below are consistent with a value counting 24 plus its length: 29 for the five
// characters of "12345" and 25 for "1".
TEST_F(ServerTablesTest, GlobalSettingStatisticsWidenOnStoreAndOnlyShrinkTheTotalOnRemoval) {
  QTFTPDB_GLOBALSETTING five;
  five.settingvalue_m = "12345";
  QTFTPDB_GLOBALSETTING one;
  one.settingvalue_m = "1";
  QTFTPDB_STATS stats;
  // true stores the value: the first store sets min, max and total all to 29, hence 3 * 29.
  five.column_sizes(stats, true);
  ASSERT_EQ(stats.column_sizes_m.size(), 1u);
  // A reference into the map entry, so the checks below see later calls update it in place.
  const QTFTPDB_COLUMN_STATS& sizes = stats.column_sizes_m.begin()->second;
  EXPECT_EQ(std::string(stats.column_sizes_m.begin()->first), "settingvalue");
  EXPECT_EQ(sizes.min_size + sizes.max_size + sizes.total_size, 3 * 29);
  // Storing "1" lowers min to 25 and adds 25 to the total: 29 + 25 = 54.
  one.column_sizes(stats, true);
  EXPECT_EQ(sizes.min_size, 25);
  EXPECT_EQ(sizes.total_size, 54);
  // false is a removal. It takes 29 off the total (54 - 29 = 25) but leaves min 25 and max 29
  // where they were.
  five.column_sizes(stats, false);
  EXPECT_EQ(sizes.total_size, 25);
  EXPECT_EQ(sizes.min_size, 25);
  EXPECT_EQ(sizes.max_size, 29);
}

// The query form of a row: its columns in member order, the texts escaped, empty texts "null".
std::string queryText(const std::string& table,
                      std::initializer_list<std::pair<const char*, const char*>> columns) {
  // Header of the query form with action Q and time 0. The columns sit inside <old>, and the whole
  // text ends with a line feed.
  std::string text =
      "<msg><type>QTFTPDB</type><table>" + table + "</table><action>Q</action><time>0</time><old>";
  for (const auto& [tag, value] : columns) {
    // Values are inserted as given, so the cases pass them already escaped, as in "A&amp;B".
    text += std::string("<") + tag + ">" + value + "</" + tag + ">";
  }
  return text + "</old></msg>\n";
}

struct TextCase {
  const char* table;
  // Fills its argument with the number that from_xml returns.
  std::function<std::string(int& missing)> roundTrip;  // to_xml, then from_xml into a copy
  std::string expected;
};

template <class Row>
std::function<std::string(int&)> roundTrip(Row row) {
  // The row is copied into the closure, so the case can be run after the local row is gone.
  return [row](int& missing) {
    std::string xml;
    // to_xml must return 0. The row read back into a fresh default Row must compare equal to the
    // original.
    EXPECT_EQ(row.to_xml(xml), 0);
    Row back;
    missing = back.from_xml(xml);
    EXPECT_EQ(back, row);
    return xml;
  };
}

// Across the cases, booleans are written as t/f, empty texts and null keys as "null", integers as
// decimals including negatives, & and < > as entities, and a line feed as "&CR;". Columns that
// were never set still appear with their default values.
TEST_F(ServerTablesTest, TextFormsWriteTheColumnsInMemberOrder) {
  QTFTPDB_TELVANEGROUP group;
  group.pkid_m = "11111111-2222-3333-4444-555555555555";
  group.name_m = "A&B";
  group.tftpdefault_m = true;
  group.tkreset_m = 2;
  QTFTPDB_TELVANE server;
  server.pkid_m = "t1";
  server.ctiid_m = -3;
  server.name_m = "CM<1>";
  server.fkprocessnode_m = interned("n1");
  server.sipport_m = 5060;
  QTFTPDB_DEVICEAUTOREG autoreg;
  autoreg.pkid_m = "r1";
  autoreg.enable_m = true;
  autoreg.fktelvane_m = interned("t1");
  autoreg.fknumplan_m = interned("np");
  QTFTPDB_PROCESSNODESERVICE service;
  service.pkid_m = "s1";
  service.tkservice_m = 19;
  service.tracedrive_m = "line\nfeed";
  const TextCase cases[] = {
      {"telvanegroup", roundTrip(group),
       queryText("telvanegroup", {{"pkid", "11111111-2222-3333-4444-555555555555"},
                                  {"name", "A&amp;B"},
                                  {"resettoggle", "f"},
                                  {"tftpdefault", "t"},
                                  {"tkreset", "2"}})},
      {"telvane", roundTrip(server),
       queryText("telvane", {{"pkid", "t1"},
                             {"ctiid", "-3"},
                             {"description", "null"},
                             {"ethernetphoneport", "0"},
                             {"fklbmgroup", "null"},
                             {"fkprocessnode", "n1"},
                             {"mgcpkeepaliveport", "0"},
                             {"mgcplistenport", "0"},
                             {"name", "CM&lt;1&gt;"},
                             {"resettoggle", "f"},
                             {"sipoauthmraport", "0"},
                             {"sipoauthport", "0"},
                             {"sipport", "5060"},
                             {"sipsecuredport", "0"},
                             {"tkreset", "0"}})},
      {"telvanegroupmember", roundTrip(QTFTPDB_TELVANEGROUPMEMBER()),
       queryText("telvanegroupmember", {{"pkid", "null"},
                                        {"fktelvane", "null"},
                                        {"fktelvanegroup", "null"},
                                        {"priority", "0"}})},
      {"processnodeservice", roundTrip(service),
       queryText("processnodeservice", {{"pkid", "s1"},
                                        {"devicenamemonitorflag", "f"},
                                        {"devicetypemonitorflag", "f"},
                                        {"enable", "f"},
                                        {"filetraceflag", "f"},
                                        {"fkprocessnode", "null"},
                                        {"includenondevicetraces", "f"},
                                        {"isactive", "f"},
                                        {"maxfilesize", "0"},
                                        {"numfiles", "0"},
                                        {"numlines", "0"},
                                        {"numminutes", "0"},
                                        {"outputdebugstringflag", "f"},
                                        {"priority", "0"},
                                        {"restrictserver", "f"},
                                        {"servername", "null"},
                                        {"tkservice", "19"},
                                        {"tracedrive", "line&CR;feed"},
                                        {"tracelevel", "0"},
                                        {"usercategories", "0"},
                                        {"usexml", "f"}})},
      {"alarmconfig", roundTrip(QTFTPDB_ALARMCONFIG()),
       queryText("alarmconfig", {{"pkid", "null"},
                                 {"enablealternativelog", "f"},
                                 {"fkprocessnodeservice", "null"},
                                 {"monitorstatus", "f"},
                                 {"server", "null"},
                                 {"tkalarmseverity", "0"},
                                 {"tkmonitor", "0"}})},
      {"componentversion", roundTrip(QTFTPDB_COMPONENTVERSION()),
       queryText("componentversion", {{"pkid", "null"},
                                      {"fkprocessnode", "null"},
                                      {"installationcomponent", "null"},
                                      {"softwarecomponent", "null"},
                                      {"version", "null"}})},
      {"deviceautoreg", roundTrip(autoreg),
       queryText("deviceautoreg", {{"pkid", "r1"},
                                   {"autoregistrationenddn", "0"},
                                   {"autoregistrationnextdn", "0"},
                                   {"autoregistrationstartdn", "0"},
                                   {"enable", "t"},
                                   {"fktelvane", "t1"},
                                   {"fkdevice", "null"},
                                   {"fknumplan", "np"}})},
      {"globalsetting", roundTrip(QTFTPDB_GLOBALSETTING()),
       queryText("globalsetting",
                 {{"pkid", "null"}, {"settingvalue", "null"}, {"tkglobalsetting", "0"}})},
      {"featureconfig", roundTrip(QTFTPDB_FEATURECONFIG()),
       queryText(
           "featureconfig",
           {{"pkid", "null"}, {"keyname", "null"}, {"tkfeatureconfig", "0"}, {"value", "null"}})},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.table);
    // Starts at -1, so the check below proves from_xml actually set it.
    int missing = -1;
    EXPECT_EQ(c.roundTrip(missing), c.expected);
    EXPECT_EQ(missing, 0);
  }
}

// One secondary index of one table, through the table's own lookup: put stores the row `pkid`
// with `value` in the index's column, list counts the rows that the lookup lists for `value`.
struct IndexCase {
  std::string name;
  // Empties the case's table.
  std::function<void()> clear;
  std::function<void(const std::string& pkid, const std::string& value)> put;
  std::function<size_t(const std::string& value)> list;
};

// Pointer columns get the interned copy of the text, as the tables store them.
void assign(const std::string*& member, const std::string& value) { member = interned(value); }
void assign(std::string& member, const std::string& value) { member = value; }
// std::stoi throws on text that is not a number; the int cases pass only numeric values.
void assign(int& member, const std::string& value) { member = std::stoi(value); }

// Row and Field are deduced from the member pointer, while List must be named by the caller. The
// closures hold the table by reference; that is valid because the tables are singletons.
template <class List, class Table, class Row, class Field, class Lookup>
IndexCase indexCase(const std::string& name, Table& table, Field Row::*member, Lookup lookup) {
  return {name, [&table] { table.clear(); },
          [&table, member](const std::string& pkid, const std::string& value) {
            Row row;
            row.pkid_m = pkid;
            assign(row.*member, value);
            // Inserting an existing pkid acts as an update of that row, which the cases use to
            // move a row to a new value.
            EXPECT_TRUE(table.insert(pkid, row, nullptr));
          },
          [&table, lookup](const std::string& value) {
            List list;
            list.push_back(Row());  // a lookup that clears must drop what the list held
            const bool found = lookup(table, value, list);
            // The lookup's result must agree with whether it listed anything. A stale default row
            // left in the list would make both this check and the count fail.
            EXPECT_EQ(found, !list.empty()) << value;
            return list.size();
          }};
}

// build_list_given_<index> with no filter, clearing the list first.
#define LOOKUP(index, argument)                                                             \
  [](auto& table, const std::string& value, auto& list) {                                   \
    return table.build_list_given_##index(argument, list, nullptr, nullptr, QTFTPDB_CLEAR); \
  }

// Steps: a row with a value and a row with an empty value, then lookups by the exact value, by its
// other case, by empty text and by an unseen value. Finally one row is moved to a new value that a
// second row shares.
TEST_F(ServerTablesTest, ExactIndexesMatchCaseAndLeaveEmptyValuesOut) {
  const IndexCase cases[] = {
      indexCase<QTFTPDB_TELVANE_LIST>("telvane.fkprocessnode", qtftpdb_get_telvane_table(),
                                      &QTFTPDB_TELVANE::fkprocessnode_m,
                                      LOOKUP(fkprocessnode, value)),
      indexCase<QTFTPDB_TELVANE_LIST>("telvane.fklbmgroup", qtftpdb_get_telvane_table(),
                                      &QTFTPDB_TELVANE::fklbmgroup_m, LOOKUP(fklbmgroup, value)),
      indexCase<QTFTPDB_TELVANEGROUPMEMBER_LIST>(
          "telvanegroupmember.fktelvane", qtftpdb_get_telvanegroupmember_table(),
          &QTFTPDB_TELVANEGROUPMEMBER::fktelvane_m, LOOKUP(fktelvane, value)),
      indexCase<QTFTPDB_TELVANEGROUPMEMBER_LIST>(
          "telvanegroupmember.fktelvanegroup", qtftpdb_get_telvanegroupmember_table(),
          &QTFTPDB_TELVANEGROUPMEMBER::fktelvanegroup_m, LOOKUP(fktelvanegroup, value)),
      indexCase<QTFTPDB_PROCESSNODE_LIST>(
          "processnode.fklbmhubgroup", qtftpdb_get_processnode_table(),
          &QTFTPDB_PROCESSNODE::fklbmhubgroup_m, LOOKUP(fklbmhubgroup, value)),
      indexCase<QTFTPDB_PROCESSNODESERVICE_LIST>(
          "processnodeservice.fkprocessnode", qtftpdb_get_processnodeservice_table(),
          &QTFTPDB_PROCESSNODESERVICE::fkprocessnode_m, LOOKUP(fkprocessnode, value)),
      indexCase<QTFTPDB_PROCESSCONFIG_LIST>(
          "processconfig.fkprocessnode", qtftpdb_get_processconfig_table(),
          &QTFTPDB_PROCESSCONFIG::fkprocessnode_m, LOOKUP(fkprocessnode, value)),
      indexCase<QTFTPDB_ALARMCONFIG_LIST>(
          "alarmconfig.fkprocessnodeservice", qtftpdb_get_alarmconfig_table(),
          &QTFTPDB_ALARMCONFIG::fkprocessnodeservice_m, LOOKUP(fkprocessnodeservice, value)),
      indexCase<QTFTPDB_COMPONENTVERSION_LIST>(
          "componentversion.fkprocessnode", qtftpdb_get_componentversion_table(),
          &QTFTPDB_COMPONENTVERSION::fkprocessnode_m, LOOKUP(fkprocessnode, value)),
      indexCase<QTFTPDB_DEVICEAUTOREG_LIST>(
          "deviceautoreg.fkdevice", qtftpdb_get_deviceautoreg_table(),
          &QTFTPDB_DEVICEAUTOREG::fkdevice_m, LOOKUP(fkdevice, value)),
      indexCase<QTFTPDB_DEVICEAUTOREG_LIST>(
          "deviceautoreg.fknumplan", qtftpdb_get_deviceautoreg_table(),
          &QTFTPDB_DEVICEAUTOREG::fknumplan_m, LOOKUP(fknumplan, value)),
      indexCase<QTFTPDB_DEVICEAUTOREG_LIST>(
          "deviceautoreg.fktelvane", qtftpdb_get_deviceautoreg_table(),
          &QTFTPDB_DEVICEAUTOREG::fktelvane_m, LOOKUP(fktelvane, value)),
      indexCase<QTFTPDB_FEATURECONFIG_LIST>(
          "featureconfig.keyname", qtftpdb_get_featureconfig_table(),
          &QTFTPDB_FEATURECONFIG::keyname_m, LOOKUP(keyname, value)),
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.clear();
    c.put("a", "Key-A");
    c.put("b", "");
    EXPECT_EQ(c.list("Key-A"), 1u);
    EXPECT_EQ(c.list("key-a"), 0u);
    // The row stored with an empty value is not reachable through the index.
    EXPECT_EQ(c.list(""), 0u);
    EXPECT_EQ(c.list("never stored"), 0u);
    c.put("a", "Key-B");  // an update moves the row to its new value
    c.put("c", "Key-B");
    EXPECT_EQ(c.list("Key-A"), 0u);
    // Row a moved from Key-A to Key-B and row c joined it, so 2.
    EXPECT_EQ(c.list("Key-B"), 2u);
  }
}

// "Node-A" and "NODE-a" fall under one key, so either spelling lists both rows. The empty value
// again lists nothing.
TEST_F(ServerTablesTest, NameIndexesIgnoreCase) {
  const IndexCase cases[] = {
      indexCase<QTFTPDB_TELVANE_LIST>("telvane.name", qtftpdb_get_telvane_table(),
                                      &QTFTPDB_TELVANE::name_m, LOOKUP(name, value)),
      indexCase<QTFTPDB_TELVANEGROUP_LIST>("telvanegroup.name", qtftpdb_get_telvanegroup_table(),
                                           &QTFTPDB_TELVANEGROUP::name_m, LOOKUP(name, value)),
      indexCase<QTFTPDB_PROCESSNODE_LIST>("processnode.name", qtftpdb_get_processnode_table(),
                                          &QTFTPDB_PROCESSNODE::name_m, LOOKUP(name, value)),
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.clear();
    c.put("a", "Node-A");
    c.put("b", "NODE-a");
    c.put("c", "");
    EXPECT_EQ(c.list("node-a"), 2u);
    EXPECT_EQ(c.list("NODE-A"), 2u);
    EXPECT_EQ(c.list(""), 0u);
    c.put("a", "Other");
    // After a is renamed to "Other", only b remains under the old name; "OTHER" finds a regardless
    // of case.
    EXPECT_EQ(c.list("Node-A"), 1u);
    EXPECT_EQ(c.list("OTHER"), 1u);
  }
}

// Unlike the empty texts of the string indexes, a zero value is indexed: two rows stored with 0
// are both listed.
TEST_F(ServerTablesTest, IntIndexesKeepEveryRowZeroIncluded) {
  const IndexCase cases[] = {
      indexCase<QTFTPDB_TELVANE_LIST>("telvane.ctiid", qtftpdb_get_telvane_table(),
                                      &QTFTPDB_TELVANE::ctiid_m, LOOKUP(ctiid, std::stoi(value))),
      indexCase<QTFTPDB_PROCESSNODE_LIST>("processnode.nodeid", qtftpdb_get_processnode_table(),
                                          &QTFTPDB_PROCESSNODE::nodeid_m,
                                          LOOKUP(nodeid, std::stoi(value))),
      indexCase<QTFTPDB_GLOBALSETTING_LIST>(
          "globalsetting.tkglobalsetting", qtftpdb_get_globalsetting_table(),
          &QTFTPDB_GLOBALSETTING::tkglobalsetting_m, LOOKUP(tkglobalsetting, std::stoi(value))),
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.clear();
    c.put("a", "0");
    c.put("b", "0");
    c.put("c", "-7");
    EXPECT_EQ(c.list("0"), 2u);
    EXPECT_EQ(c.list("-7"), 1u);
    EXPECT_EQ(c.list("45"), 0u);
    // Moving c from -7 to 45 must leave no trace under -7.
    c.put("c", "45");
    EXPECT_EQ(c.list("-7"), 0u);
    EXPECT_EQ(c.list("45"), 1u);
  }
}

#undef LOOKUP

// The key is the node, the parameter name and the service together; only the name part ignores
// case.
TEST_F(ServerTablesTest, ProcessConfigCompositeKeyFollowsRenamesAndIgnoresCaseOfTheName) {
  auto& table = qtftpdb_get_processconfig_table();
  auto put = [&](const std::string& pkid, const std::string& name, int service) {
    QTFTPDB_PROCESSCONFIG row;
    row.pkid_m = pkid;
    row.fkprocessnode_m = interned(kNode);
    row.paramname_m = name;
    row.tkservice_m = service;
    // The insert's result is not checked; a repeated pkid updates the row.
    table.insert(pkid, row, nullptr);
  };
  auto count = [&](const std::string& name, int service) {
    const std::string node = kNode;  // not the interned copy: any string of the same text
    const std::string* nodeText = &node;
    QTFTPDB_PROCESSCONFIG_LIST list;
    table.build_list_given_mfi_fkprocessnode_paramname_tkservice(nodeText, name, service, list,
                                                                 nullptr, nullptr, QTFTPDB_CLEAR);
    return list.size();
  };
  put("a", "EnableThing", 1);
  put("b", "enablething", 1);
  put("c", "EnableThing", 11);
  // a and b differ only in the case of the name and share service 1, so both count. c is kept
  // apart by service 11.
  EXPECT_EQ(count("ENABLETHING", 1), 2u);
  EXPECT_EQ(count("EnableThing", 11), 1u);
  put("a", "Renamed", 1);
  // Renaming a leaves only b under the old name; the new name is found in lower case.
  EXPECT_EQ(count("enablething", 1), 1u);
  EXPECT_EQ(count("renamed", 1), 1u);
}

// The default is the flagged row indexed last, and it is dropped, not passed on, when a flagged
// row goes. In the second half, the order of the updates decides whether the flag moves or the
// default empties.
TEST_F(ServerTablesTest, TelvaneGroupDefaultRowFollowsTheLastFlaggedRowIndexed) {
  auto& table = qtftpdb_get_telvanegroup_table();
  auto put = [&](const std::string& pkid, bool flag, const std::string& name = "") {
    QTFTPDB_TELVANEGROUP row;
    row.pkid_m = pkid;
    row.tftpdefault_m = flag;
    row.name_m = name;
    table.insert(pkid, row, nullptr);
  };
  auto current = [&] {
    std::string pkid = "unchanged";
    // An empty string means get_default_pkid reported no default. Returning "unchanged" would show
    // a success that did not write the key.
    return table.get_default_pkid(pkid) ? pkid : std::string();
  };
  put("A", true);
  put("B", true);
  EXPECT_EQ(current(), "B");
  table.remove("A", nullptr);  // removing either flagged row empties it
  // Removing A, which was not the default, still leaves no default, although B keeps its flag.
  EXPECT_EQ(current(), "");
  put("A", true);
  put("A", true, "renamed");  // an update that keeps the flag keeps the row the default
  EXPECT_EQ(current(), "A");
  put("A", false);  // the flag moves: A's update first...
  put("B", true, "again");
  EXPECT_EQ(current(), "B");
  put("A", true);  // ...B's update first
  put("B", false);
  // B's unflagging came last and cleared the default, even though A is still flagged.
  EXPECT_EQ(current(), "");
  put("A", true, "x");
  table.clear();
  EXPECT_EQ(current(), "A") << "clear leaves the default key as it was";
}

TEST_F(ServerTablesTest, ComponentVersionCustomListGivesMasterRowsInKeyOrder) {
  auto& table = qtftpdb_get_componentversion_table();
  for (const char* pkid : {"b", "a", "c"}) {
    QTFTPDB_COMPONENTVERSION row;
    row.pkid_m = pkid;
    // Row c is "Master" with a capital, which the exact comparison in the filter below rejects.
    row.softwarecomponent_m = pkid[0] == 'c' ? "Master" : "master";
    row.version_m = std::string("v-") + pkid;
    table.insert(pkid, row, nullptr);
  }
  // Same filter signature as the dump helpers use: returning true keeps the row, and quit is left
  // alone.
  auto master = [](const QTFTPDB_COMPONENTVERSION& row, const QTFTPDB_COMPONENTVERSION&, bool&,
                   void*) { return row.softwarecomponent_m == "master"; };
  QTFTPDB_COMPONENTVERSION_LIST list;
  ASSERT_TRUE(
      table.build_custom_list(QTFTPDB_COMPONENTVERSION(), list, master, nullptr, QTFTPDB_CLEAR));
  std::vector<std::string> versions;
  for (const auto& row : list) {
    versions.push_back(row.version_m);
  }
  // Inserted in the order b, a, c, but listed in key order, with c filtered out.
  EXPECT_EQ(versions, (std::vector<std::string>{"v-a", "v-b"}));
}

using qtftp::test::deleteSql;
using qtftp::test::expectSqlTexts;
using qtftp::test::insertSql;
using qtftp::test::SqlCase;
using qtftp::test::updateSql;

TEST_F(ServerTablesTest, SqlTextsNameEachTablesColumns) {
  QTFTPDB_TELVANE server;
  server.pkid_m = "t1";
  server.ctiid_m = 5;
  QTFTPDB_TELVANE serverRenumbered = server;
  serverRenumbered.ctiid_m = 6;
  QTFTPDB_TELVANEGROUP group;
  group.pkid_m = "g1";
  group.tftpdefault_m = true;
  QTFTPDB_TELVANEGROUP groupUnflagged = group;
  groupUnflagged.tftpdefault_m = false;
  QTFTPDB_TELVANEGROUPMEMBER member;
  member.pkid_m = "m1";
  QTFTPDB_PROCESSNODESERVICE service;
  service.pkid_m = "s1";
  QTFTPDB_PROCESSNODESERVICE serviceMoved = service;
  serviceMoved.tracedrive_m = "/var";
  QTFTPDB_PROCESSNODESERVICE serviceLevelled = serviceMoved;
  serviceLevelled.tracelevel_m = 3;
  QTFTPDB_ALARMCONFIG alarm;
  alarm.pkid_m = "a1";
  QTFTPDB_ALARMCONFIG alarmServers = alarm;
  alarmServers.server_m = "a%b";
  QTFTPDB_COMPONENTVERSION component;
  component.pkid_m = "p1";
  component.version_m = "1";
  QTFTPDB_COMPONENTVERSION componentUpgraded = component;
  componentUpgraded.version_m = "2";
  QTFTPDB_DEVICEAUTOREG autoreg;
  autoreg.pkid_m = "r1";
  autoreg.enable_m = true;
  autoreg.fktelvane_m = interned("T");
  QTFTPDB_GLOBALSETTING setting;
  setting.pkid_m = "s1";
  setting.settingvalue_m = "1";
  setting.tkglobalsetting_m = 45;
  QTFTPDB_GLOBALSETTING settingRenumbered = setting;
  settingRenumbered.tkglobalsetting_m = 49;
  QTFTPDB_FEATURECONFIG feature;
  feature.pkid_m = "p1";
  feature.keyname_m = "k";
  QTFTPDB_FEATURECONFIG featureWithoutKey = feature;
  featureWithoutKey.pkid_m = "";
  auto& telvanes = qtftpdb_get_telvane_table();
  auto& groups = qtftpdb_get_telvanegroup_table();
  auto& services = qtftpdb_get_processnodeservice_table();
  auto& alarms = qtftpdb_get_alarmconfig_table();
  auto& components = qtftpdb_get_componentversion_table();
  auto& settings = qtftpdb_get_globalsetting_table();
  auto& features = qtftpdb_get_featureconfig_table();

  // Inserts name only some columns, and every value is quoted, numbers included ('0'). An update
  // sets only the columns that differ, and an empty pkid is left out of an insert.
  const SqlCase cases[] = {
      {"telvane insert", [&] { return insertSql(telvanes, server); },
       "INSERT INTO telvane (pkid, fkprocessnode, name) VALUES ('t1', '', '');"},
      {"telvane update of ctiid", [&] { return updateSql(telvanes, serverRenumbered, server); },
       "<failed>"},
      {"telvanegroup insert", [&] { return insertSql(groups, group); },
       "INSERT INTO telvanegroup (pkid, name) VALUES ('g1', '');"},
      {"telvanegroup update of tftpdefault",
       [&] { return updateSql(groups, groupUnflagged, group); }, "<failed>"},
      {"telvanegroupmember insert",
       [&] { return insertSql(qtftpdb_get_telvanegroupmember_table(), member); },
       "INSERT INTO telvanegroupmember (pkid, fktelvane, fktelvanegroup, priority) "
       "VALUES ('m1', '', '', '0');"},
      {"processnodeservice insert", [&] { return insertSql(services, service); },
       "INSERT INTO processnodeservice (pkid, fkprocessnode, tkservice) VALUES ('s1', '', '0');"},
      {"processnodeservice update of tracedrive",
       [&] { return updateSql(services, serviceMoved, service); }, "<failed>"},
      {"processnodeservice update", [&] { return updateSql(services, serviceLevelled, service); },
       "UPDATE processnodeservice SET tracelevel = '3' WHERE pkid = 's1';"},
      {"alarmconfig insert", [&] { return insertSql(alarms, alarm); },
       "INSERT INTO alarmconfig (pkid, fkprocessnodeservice, tkalarmseverity, tkmonitor) "
       "VALUES ('a1', '', '0', '0');"},
      {"alarmconfig update", [&] { return updateSql(alarms, alarmServers, alarm); },
       "UPDATE alarmconfig SET server = 'a%b' WHERE pkid = 'a1';"},
      {"componentversion insert", [&] { return insertSql(components, QTFTPDB_COMPONENTVERSION()); },
       "INSERT INTO componentversion (fkprocessnode, installationcomponent, softwarecomponent, "
       "version) VALUES ('', '', '', '');"},
      {"componentversion update",
       [&] { return updateSql(components, componentUpgraded, component); },
       "UPDATE componentversion SET version = '2' WHERE pkid = 'p1';"},
      {"deviceautoreg insert",
       [&] { return insertSql(qtftpdb_get_deviceautoreg_table(), autoreg); },
       "INSERT INTO deviceautoreg (pkid, enable, fktelvane, fkdevice, fknumplan) "
       "VALUES ('r1', 't', 'T', '', '');"},
      {"globalsetting insert", [&] { return insertSql(settings, setting); },
       "INSERT INTO globalsetting (pkid, settingvalue, tkglobalsetting) VALUES ('s1', '1', '45');"},
      {"globalsetting update of the number",
       [&] { return updateSql(settings, settingRenumbered, setting); }, "<failed>"},
      {"featureconfig insert", [&] { return insertSql(features, feature); },
       "INSERT INTO featureconfig (pkid, keyname) VALUES ('p1', 'k');"},
      {"featureconfig insert without key", [&] { return insertSql(features, featureWithoutKey); },
       "INSERT INTO featureconfig (keyname) VALUES ('k');"},
      {"featureconfig delete without key", [&] { return deleteSql(features, featureWithoutKey); },
       "<failed>"},
  };
  expectSqlTexts(cases);
}

// What a change record does to each table: an insert, an update of one column, the same
// update again, then the removal, each seen by a callback registered for every row.
struct ChangeCase {
  QTFTPDB_AllTableIndex index;
  const char* table;
  // Written as the inner part of <new> or <old>.
  std::string columns;  // the columns of the row, key "k1" included
  // For processnode and several others this adds a column the first form left out, rather than
  // changing one.
  std::string changed;  // one of them with another value
};

void recordAction(QTFTPDB_ACTION action, const QTFTPDB_ROW&, const QTFTPDB_ROW&, void* app, void*) {
  // The action is stored as an int in the vector passed as app, so the test can compare the
  // sequence of callbacks.
  static_cast<std::vector<int>*>(app)->push_back(action);
}

TEST_F(ServerTablesTest, ChangeRecordsInsertUpdateInPlaceAndRemoveInEveryTable) {
  const ChangeCase cases[] = {
      {qtftpdb_table_telvane_e, "telvane",
       "<pkid>k1</pkid><ctiid>0</ctiid><fkprocessnode>n1</fkprocessnode><name>CM1</name>",
       "<pkid>k1</pkid><ctiid>0</ctiid><fkprocessnode>n2</fkprocessnode><name>CM1</name>"},
      {qtftpdb_table_telvanegroup_e, "telvanegroup",
       "<pkid>k1</pkid><name>G</name><tftpdefault>t</tftpdefault>",
       "<pkid>k1</pkid><name>G</name><tftpdefault>f</tftpdefault>"},
      {qtftpdb_table_telvanegroupmember_e, "telvanegroupmember",
       "<pkid>k1</pkid><fktelvane>t1</fktelvane><fktelvanegroup>g1</fktelvanegroup>"
       "<priority>1</priority>",
       "<pkid>k1</pkid><fktelvane>t1</fktelvane><fktelvanegroup>g1</fktelvanegroup>"
       "<priority>2</priority>"},
      {qtftpdb_table_processnode_e, "processnode", "<pkid>k1</pkid><name>node</name>",
       "<pkid>k1</pkid><name>node</name><nodeid>3</nodeid>"},
      {qtftpdb_table_processnodeservice_e, "processnodeservice",
       "<pkid>k1</pkid><fkprocessnode>n1</fkprocessnode><tkservice>19</tkservice>",
       "<pkid>k1</pkid><fkprocessnode>n1</fkprocessnode><tkservice>19</tkservice>"
       "<isactive>t</isactive>"},
      {qtftpdb_table_processconfig_e, "processconfig",
       "<pkid>k1</pkid><fkprocessnode>n1</fkprocessnode><paramname>P</paramname>",
       "<pkid>k1</pkid><fkprocessnode>n1</fkprocessnode><paramname>P</paramname>"
       "<paramvalue>V</paramvalue>"},
      {qtftpdb_table_alarmconfig_e, "alarmconfig",
       "<pkid>k1</pkid><fkprocessnodeservice>s1</fkprocessnodeservice>",
       "<pkid>k1</pkid><fkprocessnodeservice>s1</fkprocessnodeservice><server>a%b</server>"},
      {qtftpdb_table_componentversion_e, "componentversion",
       "<pkid>k1</pkid><fkprocessnode>n1</fkprocessnode><version>1</version>",
       "<pkid>k1</pkid><fkprocessnode>n1</fkprocessnode><version>2</version>"},
      {qtftpdb_table_deviceautoreg_e, "deviceautoreg",
       "<pkid>k1</pkid><fktelvane>t1</fktelvane><enable>f</enable>",
       "<pkid>k1</pkid><fktelvane>t1</fktelvane><enable>t</enable>"},
      {qtftpdb_table_globalsetting_e, "globalsetting",
       "<pkid>k1</pkid><tkglobalsetting>45</tkglobalsetting><settingvalue>0</settingvalue>",
       "<pkid>k1</pkid><tkglobalsetting>45</tkglobalsetting><settingvalue>1</settingvalue>"},
      {qtftpdb_table_featureconfig_e, "featureconfig",
       "<pkid>k1</pkid><keyname>mtu</keyname><value>1300</value>",
       "<pkid>k1</pkid><keyname>mtu</keyname><value>1400</value>"},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.table);
    QTFTPDB_TABLE& table = qtftpdb_get_table(c.index);
    EXPECT_STREQ(table.name(), c.table);
    std::vector<int> actions;
    // The callback is registered for every key, so each change to any row is reported.
    ASSERT_TRUE(table.register_cb(QTFTPDB_STR_REGISTER_ALL_KEY, 7, recordAction, &actions));
    // Baseline for the check that the final delete returns the table to its empty size.
    const size_t empty = table.mem_size();
    auto apply = [&](const std::string& action, const std::string& parts) {
      int error = 0;
      // Builds a record of type DB with time 1, naming the case's table and action. The parts
      // carry the <new> and/or <old> columns.
      QTFTPDB_XMLString xml("<msg><type>DB</type><table>" + std::string(c.table) +
                                "</table><action>" + action + "</action><time>1</time>" + parts +
                                "</msg>\n",
                            error);
      ASSERT_EQ(error, 0);
      EXPECT_TRUE(table.process_cnf(xml, nullptr));
    };
    apply("I", "<new>" + c.columns + "</new>");
    // The update names the row by its old columns and gives the new ones.
    apply("U", "<old>" + c.columns + "</old><new>" + c.changed + "</new>");
    const size_t updated = table.mem_size();
    // The same update again: it still counts as an update, which is why update_cnt_m is 2 below.
    apply("U", "<old>" + c.changed + "</old><new>" + c.changed + "</new>");
    QTFTPDB_STATS stats;
    table.get_stats(stats);
    EXPECT_EQ(stats.insert_cnt_m, 1);
    EXPECT_EQ(stats.update_cnt_m, 2);
    EXPECT_EQ(table.size(), 1);
    // Measured after the first update, so the repeated record must neither grow nor shrink the
    // row.
    EXPECT_EQ(table.mem_size(), updated) << "a repeated record changes no size";
    apply("D", "<old>" + c.changed + "</old>");
    EXPECT_EQ(table.size(), 0);
    // Removing the only row must return memory to the empty table's figure.
    EXPECT_EQ(table.mem_size(), empty);
    // Three callbacks for four records: the repeated update changes nothing and triggers no
    // callback.
    EXPECT_EQ(actions, (std::vector<int>{QTFTPDB_INSERT_ACTION, QTFTPDB_UPDATE_ACTION,
                                         QTFTPDB_REMOVE_ACTION}));
  }
}

}  // namespace
