// The device pool and group tables beside location and devicepool: the figures, defaults,
// index forms, SQL texts and change-record rules that their own descriptions give, and the
// device pool's own edge cases, over the generated classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "HostLock.h"
#include "TableTestSupport.h"
#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/commonphoneconfigxml.h"
#include "generated/imdb/datetimesetting.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/enterprisephoneconfigxml.h"
#include "generated/imdb/ntpserver.h"
#include "generated/imdb/ntpserverdatetimesettingmap.h"
#include "generated/imdb/region.h"

namespace {

using namespace qtftp::test;  // NOLINT: the table tests' helpers

// Keys the records whose figures MemoryFiguresOfEachRecord pins, and forms the tail of the device
// pool's version stamp.
const std::string kPkid = "6f1c0a52-1111-2222-3333-444455556666";  // 36 characters
// The value of every reference field in the figure test; `interned` gives one shared copy, so
// equal references point at the same text.
const std::string kOther = "0d1c0a52-aaaa-bbbb-cccc-ddddeeeeffff";

// The tables are reached through accessor functions and are shared between tests, so SetUp empties
// every table this file touches before each test. A test that uses a further table needs its clear
// added here, or it sees rows left by an earlier test.
class DevicePoolTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::HostLock::install();
    qtftpdb_get_devicepool_table().clear();
    qtftpdb_get_commonphoneconfig_table().clear();
    qtftpdb_get_commonphoneconfigxml_table().clear();
    qtftpdb_get_commondeviceconfig_table().clear();
    qtftpdb_get_enterprisephoneconfigxml_table().clear();
    qtftpdb_get_datetimesetting_table().clear();
    qtftpdb_get_defaults_table().clear();
    qtftpdb_get_ntpserver_table().clear();
    qtftpdb_get_ntpserverdatetimesettingmap_table().clear();
    qtftpdb_get_region_table().clear();
  }
};

std::string record(const char* table, const char* action, const std::string& parts) {
  return std::string("<msg><type>DB</type><table>") + table + "</table><action>" + action +
         "</action><time>1</time>" + parts + "</msg>\n";
}

// The names of the columns that have size figures, sorted so that a comparison does not depend on
// the order `column_sizes_m` yields them in.
std::vector<std::string> columnNames(const QTFTPDB_STATS& stats) {
  std::vector<std::string> names;
  for (const auto& [column, figures] : stats.column_sizes_m) {
    names.emplace_back(column);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Pins each record type's own and virtual memory figures. Any change to a field's type or to what
// a record counts moves these numbers. The virtual figures follow the interned texts: the
// 10000-character fragment xml gives 10076 and the 2000-character enterprise xml gives 2020.
TEST_F(DevicePoolTablesTest, MemoryFiguresOfEachRecord) {
  QTFTPDB_COMMONPHONECONFIG phone;
  phone.pkid_m = kPkid;
  QTFTPDB_COMMONPHONECONFIG phoneRefs = phone;
  phoneRefs.fkfeaturecontrolpolicy_m = interned(kOther);
  phoneRefs.fkvpngroup_m = interned(kOther);
  phoneRefs.fkvpnprofile_m = interned(kOther);
  phoneRefs.fkwifihotspotprofile_m = interned(kOther);
  QTFTPDB_COMMONPHONECONFIGXML fragment;
  fragment.pkid_m = kPkid;
  fragment.fkcommonphoneconfig_m = interned(kOther);
  fragment.xml_m = interned(std::string(10000, 'x'));
  QTFTPDB_ENTERPRISEPHONECONFIGXML enterprise;
  enterprise.pkid_m = kPkid;
  enterprise.xml_m = interned(std::string(2000, 'e'));
  QTFTPDB_DATETIMESETTING group;
  group.pkid_m = kPkid;
  group.datetemplate_m = "M/D/Y";
  group.name_m = "Eastern-US";
  QTFTPDB_DEFAULTS defaults;
  defaults.pkid_m = kPkid;
  defaults.loadinformation_m = std::string(20, 'L');
  defaults.fkdevicepool_m = interned(kOther);
  defaults.fkphonetemplate_m = interned(kOther);
  QTFTPDB_NTPSERVER server;
  server.pkid_m = kPkid;
  server.ipv6address_m = "2001:db8::1";
  server.name_m = "ntp.local";
  QTFTPDB_NTPSERVERDATETIMESETTINGMAP map;
  map.pkid_m = kPkid;
  map.fkdatetimesetting_m = interned(kOther);
  map.fkntpserver_m = interned(kOther);
  auto& servers = qtftpdb_get_ntpserver_table();
  // The table is measured by its growth over one insert. Its figure of 192 then shows what the
  // table adds to the record's own 156.
  const size_t serversBefore = servers.mem_size();
  ASSERT_TRUE(servers.insert(server.pkid_m, server, nullptr));

  // Each entry is a label, the measured figure and the expected figure. `phone` and `phoneRefs`
  // differ only in their four references, so the two figures separate the record's own size from
  // what the references add.
  expectFigures({
      {"commonphoneconfig", phone.mem_size(), 251},
      {"commonphoneconfig virtual", phoneRefs.virtual_mem_size(), 224},
      {"commonphoneconfigxml", fragment.mem_size(), 68},
      {"commonphoneconfigxml virtual", fragment.virtual_mem_size(), 10076},
      {"commondeviceconfig", QTFTPDB_COMMONDEVICECONFIG().mem_size(), 142},
      {"commondeviceconfig virtual", QTFTPDB_COMMONDEVICECONFIG().virtual_mem_size(), 40},
      {"enterprisephoneconfigxml", enterprise.mem_size(), 64},
      {"enterprisephoneconfigxml virtual", enterprise.virtual_mem_size(), 2020},
      {"datetimesetting", group.mem_size(), 132},
      {"datetimesetting virtual", group.virtual_mem_size(), 0},
      {"defaults", defaults.mem_size(), 174},
      {"defaults virtual", defaults.virtual_mem_size(), 112},
      {"ntpserver", server.mem_size(), 156},
      {"ntpserver in its table", servers.mem_size() - serversBefore, 192},
      {"ntpserverdatetimesettingmap", map.mem_size(), 72},
      {"ntpserverdatetimesettingmap virtual", map.virtual_mem_size(), 112},
      {"region", QTFTPDB_REGION().mem_size(), 53},
  });
  // The ntpserver table keeps size figures for these three text columns only.
  EXPECT_EQ(columnNames(servers.get_stats()),
            (std::vector<std::string>{"description", "ipv6address", "name"}));
  QTFTPDB_STATS stats;
  // With the flag set, commonphoneconfig reports six columns. The map, the xml fragment and the
  // enterprise xml report none, which the emptiness check below proves for all three together.
  phone.column_sizes(stats, true);
  EXPECT_EQ(columnNames(stats),
            (std::vector<std::string>{"description", "name", "sshpassword", "sshuserid",
                                      "versionstamp", "zzunlockpassword"}));
  // Cleared so that the last check sees only what the three further records add.
  stats.clear();
  map.column_sizes(stats, true);
  fragment.column_sizes(stats, true);
  enterprise.column_sizes(stats, true);
  EXPECT_TRUE(stats.column_sizes_m.empty());
}

// A default-constructed record already holds the values a row gets when the database leaves a
// column out. Change records and INSERT texts are both measured against these values.
TEST_F(DevicePoolTablesTest, CommonDeviceConfigStartsAtItsOwnDefaults) {
  const QTFTPDB_COMMONDEVICECONFIG defaults;
  EXPECT_EQ(defaults.table_idx_m, 421);
  EXPECT_EQ(defaults.calreference_m, -1);
  for (int value : {defaults.tkipaddressingmode_m, defaults.tkipaddressingmodeprefcontrol_m,
                    defaults.tkpreemption_m, defaults.tkreset_m,
                    defaults.tkstatus_allowipv6autoconfigforphones_m,
                    defaults.tkstatus_allowipv6duplicateaddressdetection_m,
                    defaults.tkstatus_ipv6acceptredirectmessages_m,
                    defaults.tkstatus_ipv6replymulticastechorequest_m,
                    defaults.tkstatus_mlppindicationstatus_m, defaults.tkstatus_viprenabled_m}) {
    EXPECT_EQ(value, 2);
  }
  EXPECT_EQ(defaults.tkuserlocale_m + defaults.tkcalmode_m +
                defaults.holdpartynetworkholdmohaudiosourceid_m +
                defaults.holdpartyuserholdmohaudiosourceid_m,
            0);
  std::string xml;
  // `to_xml` returns 0 on success. The old part writes empty references as null and calreference
  // as -1, so the defaults show in the serialised text too.
  ASSERT_EQ(defaults.to_xml(xml), 0);
  EXPECT_NE(xml.find("<old><pkid>null</pkid><calreference>-1</calreference><fkmlppdomain>null"),
            std::string::npos);

  auto& table = qtftpdb_get_commondeviceconfig_table();
  // The new part names only pkid, an empty tkreset and name. Every other column shows how
  // `process_cnf` fills a column that is absent, as against one that is present but empty.
  auto ins = changeRecord(record("commondeviceconfig", "I",
                                 "<new><pkid>c1</pkid><tkreset></tkreset><name>Std</name></new>"));
  EXPECT_TRUE(table.process_cnf(ins, nullptr));
  QTFTPDB_COMMONDEVICECONFIG row;
  ASSERT_TRUE(table.find("c1", row));
  EXPECT_EQ(row.tkpreemption_m, 2) << "absent from both parts: the default";
  EXPECT_EQ(row.calreference_m, -1);
  EXPECT_EQ(row.tkreset_m, 0) << "present and empty: 0";

  // INSERT leaves out what equals a default record, whatever that default is.
  std::string insert;
  // Apart from pkid and a version stamp, this record equals the defaults. The INSERT therefore
  // writes only pkid and name; the version stamp is not written even though it is set.
  QTFTPDB_COMMONDEVICECONFIG stamped = defaults;
  stamped.pkid_m = "c1";
  stamped.versionstamp_m = "0000000001-x";
  ASSERT_TRUE(table.create_sql_insert(stamped, insert));
  EXPECT_EQ(insert, "INSERT INTO commondeviceconfig (pkid, name) VALUES ('c1', '');");
  // Both columns now differ from the default record (-1 and 2), so both join the INSERT, after
  // pkid, in the order calreference, name, tkpreemption.
  stamped.calreference_m = 0;
  stamped.tkpreemption_m = 1;
  insert.clear();
  ASSERT_TRUE(table.create_sql_insert(stamped, insert));
  EXPECT_EQ(insert,
            "INSERT INTO commondeviceconfig (pkid, calreference, name, tkpreemption) VALUES "
            "('c1', '0', '', '1');");
  std::string update;
  // The UPDATE sets the columns where `stamped` differs from the stored `row`. These are
  // calreference (0 vs -1), name ('' vs 'Std'), tkpreemption (1 vs 2), tkreset (2 vs the stored 0)
  // and versionstamp, which the UPDATE does write.
  ASSERT_TRUE(table.create_sql_update(stamped, row, update));
  EXPECT_EQ(update,
            "UPDATE commondeviceconfig SET calreference = '0', name = '', tkpreemption = '1', "
            "tkreset = '2', versionstamp = '0000000001-x' WHERE pkid = 'c1';");
}

TEST_F(DevicePoolTablesTest, DefaultsAreFoundByModelAndProtocolInThatOrder) {
  auto& table = qtftpdb_get_defaults_table();
  // Inserting under an existing pkid replaces that row; `put("c", …)` later relies on this.
  auto put = [&](const char* pkid, int model, int protocol, const char* phoneTemplate = "") {
    QTFTPDB_DEFAULTS row;
    row.pkid_m = pkid;
    row.tkmodel_m = model;
    row.tkdeviceprotocol_m = protocol;
    row.fkphonetemplate_m = interned(phoneTemplate);
    EXPECT_TRUE(table.insert(row.pkid_m, row, nullptr));
  };
  const size_t before = table.mem_size();
  put("a", 7, 11, "tpl");
  // The table's growth for one row that carries a phone template reference. A change in the
  // per-row or per-index cost shows up here first.
  EXPECT_EQ(table.mem_size() - before, 28 + 8 + 118 + 1 + 12u * 2);  // model:protocol, template
  put("b", 7, 11);
  put("c", -1, 0);
  put("d", 11, 7);
  QTFTPDB_DEFAULTS_LIST list;
  // The result is the list's size, or 0 when the lookup fails. QTFTPDB_CLEAR empties the list
  // first, so a failed lookup leaves it empty.
  auto found = [&](int model, int protocol) {
    return table.build_list_given_mfi_tkmodel_tkdeviceprotocol(model, protocol, list, nullptr,
                                                               nullptr, QTFTPDB_CLEAR)
               ? list.size()
               : 0;
  };
  // Rows a and b share the key (7, 11). The pair is ordered: (11, 7) finds only d.
  EXPECT_EQ(found(7, 11), 2u);
  EXPECT_EQ(found(11, 7), 1u);
  EXPECT_EQ(list.begin()->pkid_m, "d");
  EXPECT_EQ(found(-1, 0), 1u);
  // No row has model 1, so the lookup fails and, as the next line shows, clears the list.
  EXPECT_EQ(found(1, 0), 0u);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(table.build_list_given_fkphonetemplate("tpl", list, nullptr, nullptr, QTFTPDB_CLEAR));
  // Rows b, c and d all have an empty template, yet a lookup by the empty text fails: empty
  // references are not indexed.
  EXPECT_FALSE(table.build_list_given_fkphonetemplate("", list, nullptr, nullptr, QTFTPDB_CLEAR));
  // Replacing c under a new protocol takes it off the (-1, 0) key and puts it under (-1, 11).
  put("c", -1, 11);  // the protocol moves the row and drops the key it leaves
  EXPECT_EQ(found(-1, 0), 0u);
  EXPECT_EQ(found(-1, 11), 1u);
  // QTFTPDB_APPEND keeps the list's current row (c from `found(-1, 11)`) and adds a and b, giving
  // 3.
  EXPECT_TRUE(table.build_list_given_mfi_tkmodel_tkdeviceprotocol(7, 11, list, nullptr, nullptr,
                                                                  QTFTPDB_APPEND));
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(DevicePoolTablesTest, NameAndReferenceIndexesOfTheGroupTables) {
  auto& phones = qtftpdb_get_commonphoneconfig_table();
  QTFTPDB_COMMONPHONECONFIG a;
  a.pkid_m = "a";
  a.name_m = "Standard Phone";
  a.fkvpnprofile_m = interned("vpn");
  QTFTPDB_COMMONPHONECONFIG b = a;
  b.pkid_m = "b";
  b.name_m = "STANDARD phone";
  // The two names differ only in case; the name lookup below finds both, so this index ignores
  // case.
  phones.insert(a.pkid_m, a, nullptr);
  phones.insert(b.pkid_m, b, nullptr);
  QTFTPDB_COMMONPHONECONFIG_LIST phoneList;
  EXPECT_TRUE(
      phones.build_list_given_name("standard PHONE", phoneList, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(phoneList.size(), 2u);
  // An empty reference is never a key, so the lookup fails and clears the list.
  EXPECT_FALSE(phones.build_list_given_fkvpngroup("", phoneList, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_TRUE(phoneList.empty());
  // Replacing b with an empty VPN profile takes it out of that index, leaving only a under "vpn".
  b.fkvpnprofile_m = interned("");
  phones.insert(b.pkid_m, b, nullptr);
  EXPECT_TRUE(
      phones.build_list_given_fkvpnprofile("vpn", phoneList, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(phoneList.size(), 1u);

  auto& configs = qtftpdb_get_commondeviceconfig_table();
  QTFTPDB_COMMONDEVICECONFIG config;
  config.pkid_m = "c";
  config.fkmlppdomain_m = interned("Domain-A");
  configs.insert(config.pkid_m, config, nullptr);
  QTFTPDB_COMMONDEVICECONFIG_LIST configList;
  EXPECT_TRUE(configs.build_list_given_fkmlppdomain("Domain-A", configList, nullptr, nullptr,
                                                    QTFTPDB_CLEAR));
  // The MLPP domain reference is matched with its case, so the lower-cased text finds nothing.
  EXPECT_FALSE(configs.build_list_given_fkmlppdomain("domain-a", configList, nullptr, nullptr,
                                                     QTFTPDB_CLEAR));

  auto& groups = qtftpdb_get_datetimesetting_table();
  QTFTPDB_DATETIMESETTING group;
  group.pkid_m = "g";
  group.name_m = "CMLocal";
  groups.insert(group.pkid_m, group, nullptr);
  // Re-inserting g under a new name drops its old name key; the lookups below show both effects,
  // and that name lookups here ignore case.
  group.name_m = "Eastern";
  groups.insert(group.pkid_m, group, nullptr);
  QTFTPDB_DATETIMESETTING_LIST groupList;
  EXPECT_FALSE(groups.build_list_given_name("cmlocal", groupList, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_TRUE(groups.build_list_given_name("EASTERN", groupList, nullptr, nullptr, QTFTPDB_CLEAR));

  auto& regions = qtftpdb_get_region_table();
  QTFTPDB_REGION unnamed;
  unnamed.pkid_m = "r";
  regions.insert(unnamed.pkid_m, unnamed, nullptr);
  QTFTPDB_REGION_LIST regionList;
  // An unnamed region is not under the empty name, but position 1 still reaches it.
  EXPECT_FALSE(regions.build_list_given_name("", regionList, nullptr, nullptr, QTFTPDB_CLEAR));
  QTFTPDB_REGION copy;
  EXPECT_TRUE(regions.find_ith_record(1, copy));

  // Three servers of one group come back whole; the callers sort them by selectionorder.
  auto& maps = qtftpdb_get_ntpserverdatetimesettingmap_table();
  const size_t before = maps.mem_size();
  // Inserted out of order, with order 0 holding an empty server reference.
  for (int order : {2, 0, 1}) {
    QTFTPDB_NTPSERVERDATETIMESETTINGMAP map;
    map.pkid_m = "m" + std::to_string(order);
    map.fkdatetimesetting_m = interned("g");
    map.fkntpserver_m = interned(order == 0 ? "" : "s" + std::to_string(order));
    map.selectionorder_m = order;
    maps.insert(map.pkid_m, map, nullptr);
  }
  // The growth is three rows plus five index entries. This is consistent with three
  // fkdatetimesetting keys and two fkntpserver keys, the empty one being left out.
  EXPECT_EQ(maps.mem_size() - before, 3 * (28 + 8 + 36 + 2) + 12u * 5);
  QTFTPDB_NTPSERVERDATETIMESETTINGMAP_LIST mapList;
  EXPECT_TRUE(
      maps.build_list_given_fkdatetimesetting("g", mapList, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(mapList.size(), 3u);
  // Only m2 refers to s2, so the first row of the list is the one with order 2.
  EXPECT_TRUE(maps.build_list_given_fkntpserver("s2", mapList, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(mapList.begin()->selectionorder_m, 2);
  EXPECT_TRUE(maps.get_stats().column_sizes_m.empty());
}

// Each entry names a case, makes the statement, and gives the expected text. "<failed>" marks a
// statement that the table is expected to refuse.
TEST_F(DevicePoolTablesTest, SqlTextsOfTheRestore) {
  QTFTPDB_REGION region;
  region.pkid_m = "r1";
  QTFTPDB_DATETIMESETTING group;
  group.pkid_m = "g1";
  group.tktimezone_m = 5;
  QTFTPDB_NTPSERVER server;
  server.pkid_m = "n1";
  QTFTPDB_NTPSERVERDATETIMESETTINGMAP map;
  map.pkid_m = "m1";
  // Differs from `map` in the group and the order only, so the UPDATE sets just those two.
  QTFTPDB_NTPSERVERDATETIMESETTINGMAP mapMoved = map;
  mapMoved.fkdatetimesetting_m = interned("g2");
  mapMoved.selectionorder_m = 1;
  QTFTPDB_DEFAULTS defaults;
  defaults.pkid_m = "df1";
  // Differs only in the model, which the defaults table will not UPDATE.
  QTFTPDB_DEFAULTS remodelled = defaults;
  remodelled.tkmodel_m = 8;
  QTFTPDB_COMMONPHONECONFIG phone;
  phone.pkid_m = "c1";
  phone.isstandard_m = true;
  phone.versionstamp_m = "v";
  // Differs only in isstandard, which the commonphoneconfig table will not UPDATE.
  QTFTPDB_COMMONPHONECONFIG standard = phone;
  standard.isstandard_m = false;
  QTFTPDB_COMMONPHONECONFIGXML fragment;
  fragment.pkid_m = "cx1";
  // The xml holds single quotes; the UPDATE text doubles them.
  QTFTPDB_COMMONPHONECONFIGXML refilled = fragment;
  refilled.xml_m = interned("<x a='1'/>");

  expectSqlTexts({
      {"region writes its name", [&] { return insertSql(qtftpdb_get_region_table(), region); },
       "INSERT INTO region (pkid, name) VALUES ('r1', '');"},
      {"datetimesetting writes its name",
       [&] { return insertSql(qtftpdb_get_datetimesetting_table(), group); },
       "INSERT INTO datetimesetting (pkid, name, tktimezone) VALUES ('g1', '', '5');"},
      {"ntpserver of defaults", [&] { return insertSql(qtftpdb_get_ntpserver_table(), server); },
       "INSERT INTO ntpserver (pkid) VALUES ('n1');"},
      {"map writes both references",
       [&] { return insertSql(qtftpdb_get_ntpserverdatetimesettingmap_table(), map); },
       "INSERT INTO ntpserverdatetimesettingmap (pkid, fkdatetimesetting, fkntpserver) VALUES "
       "('m1', '', '');"},
      {"map update",
       [&] { return updateSql(qtftpdb_get_ntpserverdatetimesettingmap_table(), mapMoved, map); },
       "UPDATE ntpserverdatetimesettingmap SET fkdatetimesetting = 'g2', selectionorder = '1' "
       "WHERE pkid = 'm1';"},
      {"defaults writes model 0", [&] { return insertSql(qtftpdb_get_defaults_table(), defaults); },
       "INSERT INTO defaults (pkid, tkmodel) VALUES ('df1', '0');"},
      {"defaults never updates the model",
       [&] { return updateSql(qtftpdb_get_defaults_table(), remodelled, defaults); }, "<failed>"},
      {"commonphoneconfig insert",
       [&] { return insertSql(qtftpdb_get_commonphoneconfig_table(), phone); },
       "INSERT INTO commonphoneconfig (pkid, isstandard, name) VALUES ('c1', 't', '');"},
      {"commonphoneconfig never updates isstandard",
       [&] { return updateSql(qtftpdb_get_commonphoneconfig_table(), standard, phone); },
       "<failed>"},
      {"commonphoneconfigxml writes an empty reference, not an empty text",
       [&] { return insertSql(qtftpdb_get_commonphoneconfigxml_table(), fragment); },
       "INSERT INTO commonphoneconfigxml (pkid, fkcommonphoneconfig) VALUES ('cx1', '');"},
      {"commonphoneconfigxml update",
       [&] { return updateSql(qtftpdb_get_commonphoneconfigxml_table(), refilled, fragment); },
       "UPDATE commonphoneconfigxml SET xml = '<x a=''1''/>' WHERE pkid = 'cx1';"},
  });
}

TEST_F(DevicePoolTablesTest, EnterpriseConfigurationIsReadAtRowOne) {
  auto& table = qtftpdb_get_enterprisephoneconfigxml_table();
  QTFTPDB_ENTERPRISEPHONECONFIGXML row;
  // On an empty table, position 1 is not found.
  EXPECT_FALSE(table.find_ith_record(1, row));
  QTFTPDB_ENTERPRISEPHONECONFIGXML first;
  first.pkid_m = "e1";
  first.xml_m = interned("<password>secret</password>");
  QTFTPDB_ENTERPRISEPHONECONFIGXML second = first;
  second.pkid_m = "e2";
  ASSERT_TRUE(table.insert(first.pkid_m, first, nullptr));
  ASSERT_TRUE(table.insert(second.pkid_m, second, nullptr));
  // Positions count from 1 in insert order, and the row's `row_idx_m` matches its position.
  ASSERT_TRUE(table.find_ith_record(1, row));
  EXPECT_EQ(row.pkid_m, "e1");
  EXPECT_EQ(row.row_idx_m, 1);
  ASSERT_TRUE(table.find_ith_record(2, row));
  // Both rows hold the same interned text, so the second row's pointer equals the first's.
  EXPECT_EQ(row.xml_m, first.xml_m) << "one copy of an equal text";
  ASSERT_TRUE(table.remove("e1", nullptr));
  ASSERT_TRUE(table.find_ith_record(1, row)) << "the walk by position still reaches e2";
  EXPECT_EQ(row.pkid_m, "e2");
  second.xml_m = interned("<password>other</password>");
  ASSERT_TRUE(table.insert(second.pkid_m, second, nullptr));  // takes the freed number 1
  ASSERT_TRUE(table.find_ith_record(1, row));
  EXPECT_EQ(row.row_idx_m, 1);

  std::string insert;
  // A default record writes only its empty pkid.
  ASSERT_TRUE(table.create_sql_insert(QTFTPDB_ENTERPRISEPHONECONFIGXML(), insert));
  EXPECT_EQ(insert, "INSERT INTO enterprisephoneconfigxml (pkid) VALUES ('');");
}

TEST_F(DevicePoolTablesTest, DevicePoolChangesAndStatements) {
  auto& table = qtftpdb_get_devicepool_table();
  // An update for a row the table does not hold yet. The old part carries resettoggle and the new
  // part omits it.
  auto upd =
      changeRecord(record("devicepool", "U",
                          "<old><pkid>d1</pkid><resettoggle>tx</resettoggle></old>"
                          "<new><pkid>d1</pkid><fkregion>r1</fkregion><name>Pool</name></new>"));
  // After this update, the row exists with resettoggle set and its region reference from the new
  // part.
  EXPECT_TRUE(table.process_cnf(upd, nullptr));
  QTFTPDB_DEVICEPOOL pool;
  ASSERT_TRUE(table.find("d1", pool));
  EXPECT_TRUE(pool.resettoggle_m);
  EXPECT_EQ(*pool.fkregion_m, "r1");
  // An insert under the same pkid replaces the whole row. Columns it leaves out go back to their
  // defaults, and the region reference it drops leaves the region index.
  auto ins = changeRecord(record("devicepool", "I", "<new><pkid>d1</pkid><name>Pool</name></new>"));
  EXPECT_TRUE(table.process_cnf(ins, nullptr));
  ASSERT_TRUE(table.find("d1", pool));
  EXPECT_FALSE(pool.resettoggle_m);
  EXPECT_EQ(pool.tkcountry_m, 0);
  QTFTPDB_DEVICEPOOL_LIST list;
  EXPECT_FALSE(table.build_list_given_fkregion("r1", list, nullptr, nullptr, QTFTPDB_CLEAR));

  // A new version stamp changes the record's own figure and no index.
  const size_t held = table.mem_size();
  QTFTPDB_DEVICEPOOL stamped = pool;
  stamped.versionstamp_m = "0000000002-" + kPkid;
  ASSERT_TRUE(table.insert(stamped.pkid_m, stamped, nullptr));
  EXPECT_EQ(table.mem_size() - held, stamped.mem_size() - pool.mem_size());
  EXPECT_TRUE(table.build_list_given_name("POOL", list, nullptr, nullptr, QTFTPDB_CLEAR));

  std::string insert;
  // The three references are written as '' even when empty. The version stamp is not written.
  ASSERT_TRUE(table.create_sql_insert(stamped, insert));
  EXPECT_EQ(insert,
            "INSERT INTO devicepool (pkid, fktelvanegroup, fkdatetimesetting, fkregion, name) "
            "VALUES ('d1', '', '', '', 'Pool');");
}

}  // namespace
