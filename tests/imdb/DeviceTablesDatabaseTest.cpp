// The device tables and the device pool and group tables in a real SQLite file and a real
// PostgreSQL database: created by the generated DDL through the database's own program, seeded
// with awkward rows (quotes, markup, line feeds, UTF-8, large documents), loaded through the
// generated readers, then changed with SQL. The change records that the triggers append,
// completed as the receiver completes large columns, leave every table as a fresh load does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "SchemaDatabaseTest.h"
#include "generated/imdb/advanceddeviceconfigparamsReader.h"
#include "generated/imdb/commondeviceconfigReader.h"
#include "generated/imdb/commonphoneconfigReader.h"
#include "generated/imdb/commonphoneconfigxmlReader.h"
#include "generated/imdb/dBProcs.h"
#include "generated/imdb/datetimesettingReader.h"
#include "generated/imdb/defaultsReader.h"
#include "generated/imdb/deviceReader.h"
#include "generated/imdb/devicejsonReader.h"
#include "generated/imdb/devicerelatedversionstampReader.h"
#include "generated/imdb/devicetftpdynamicReader.h"
#include "generated/imdb/devicexml16kReader.h"
#include "generated/imdb/devicexml4kReader.h"
#include "generated/imdb/devicexml8kReader.h"
#include "generated/imdb/enterprisephoneconfigxmlReader.h"
#include "generated/imdb/ntpserverReader.h"
#include "generated/imdb/ntpserverdatetimesettingmapReader.h"
#include "generated/imdb/regionReader.h"
#include "imdb/TableDump.h"
#include "servicecore/CFastAccessFactory.h"

namespace qtftp::test {
namespace {

// A quote, markup, a line feed and UTF-8 in one text.
const std::string kAwkward = "O'Hare & <co>\nZürich – 東京";
// Past 16 KB; the JSON document also past the 32000 of its select's vendor cast.
const std::string kLargeXml = "<cfg a=\"1\">" + std::string(16384, 'x') + kAwkward + "</cfg>";
// Also carries markup characters, which must survive a change record's escaping.
const std::string kLargeJson = "{\"k\": \"" + std::string(40000, 'j') + "\", \"t\": \"<&>\"}";

// The shared copy of `text`. Reference fields are compared with it by pointer.
const std::string* interned(const std::string& text) { return gStrDict2.find(text); }

// The rows that one select of a table's generated reader gives.
template <class Reader, class Row>
std::vector<Row> select(const std::string& where) {
  // Each select makes its own cursor for the row type's table and returns it to the factory
  // afterwards.
  CFastAccessFactory factory;
  QTFTPDB_FastAccess* cursor = factory.Create(Row::kTableName);
  std::vector<Row> rows;
  {
    // The reader lives in its own block, so it is gone before `factory.Destroy` releases the
    // cursor it reads through.
    Reader reader(cursor);
    // The text is appended to the reader's select. An empty text selects every row; callers that
    // filter pass a text starting with a space.
    reader.SelectCustom(where);
    for (; !reader.IsEOF(); reader.MoveNext()) {
      rows.emplace_back();
      reader.get_row(rows.back());
    }
  }
  factory.Destroy(&cursor);
  return rows;
}

// What the test does with one table, whatever its record type.
struct TableAccess {
  // The table through the common base type, so dumping and `process_cnf` work the same for every
  // record type.
  QTFTPDB_TABLE& (*base)();
  // Empties the table and loads every row of the database; the number of rows.
  std::function<int()> reload;
  // The text of `column` of the database row `pkid`, escaped as a change record carries it:
  // what the receiver puts in place of "changed".
  std::function<std::string(const std::string& pkid, const std::string& column)> reread;
};

// Binds a table's reader, record type and accessor into closures, so cases of different types fit
// in one vector.
template <class Reader, class Row, class Table>
TableAccess access(Table& (*get)(), QTFTPDB_TABLE& (*base)()) {
  // Clears first, so rows removed from the database do not survive a reload. Every insert is
  // expected to succeed; the count is compared with the case's `rows`.
  auto reload = [get] {
    get().clear();
    int rows = 0;
    for (const Row& row : select<Reader, Row>("")) {
      EXPECT_TRUE(get().insert(row.key(), row, nullptr));
      ++rows;
    }
    return rows;
  };
  // Reads the row back, serialises it with `to_xml`, and cuts out the text between the column's
  // open and close tags. That text is already escaped as a record carries it.
  auto reread = [](const std::string& pkid, const std::string& column) {
    std::string xml;
    for (const Row& row : select<Reader, Row>(" where pkid = '" + pkid + "'")) {
      EXPECT_EQ(row.to_xml(xml), 0);
    }
    const std::string open = "<" + column + ">";
    const size_t from = xml.find(open);
    const size_t to = xml.find("</" + column + ">", from);
    EXPECT_NE(to, std::string::npos) << pkid;
    return from == std::string::npos ? std::string()
                                     : xml.substr(from + open.size(), to - from - open.size());
  };
  return {base, reload, reread};
}

// One table of the test: its rows, what must arrive of them, and a change made with SQL.
struct TableCase {
  // Also matched against a change record's table name, so it must be the table's SQL name.
  const char* name;
  TableAccess table;
  // SQL run once, with every other seed, in SetUp.
  std::string seed;
  // The number of rows a reload must return.
  int rows;
  // Run after a reload, to test values, NULL handling and indexes of the seeded rows.
  std::function<void()> check;
  // SQL run in the second test after all seeds are loaded.
  std::string change;
  int records;                   // change records that `change` appends
  const char* reread = nullptr;  // the large column that change records carry as "changed"
};

// `lf` is the dialect's line-feed expression: "chr(10)" on PostgreSQL, "char(10)" otherwise.
std::vector<TableCase> tableCases(const std::string& lf) {
  // The SQL expression of a text: quotes doubled, line feeds through the dialect's function.
  auto q = [&lf](const std::string& text) {
    // For example, O'Hare, a line feed, then X becomes 'O''Hare' || chr(10) || 'X' on PostgreSQL.
    std::string out = "'";
    for (char c : text) {
      out += c == '\n' ? "' || " + lf + " || '" : c == '\'' ? "''" : std::string(1, c);
    }
    return out + "'";
  };
  // Quoted once and shared by the cases that seed the awkward or large text.
  const std::string awkward = q(kAwkward);
  const std::string largeXml = q(kLargeXml);
  return {
      {"device",
       access<QTFTPDB_Read_DEVICE_List, QTFTPDB_DEVICE>(qtftpdb_get_device_table,
                                                        qtftpdb_get_device_table_base),
       "INSERT INTO device (pkid, name, description, fkdevicepool, fkcallingsearchspace_aar, "
       "fkcallingsearchspace_restrict, ctiid, tkmodel, isactive, ikdevice_primaryphone) VALUES "
       "('d1', 'Lobby-Phone', " +
           awkward +
           ", 'p1', 'css', 'css', 0, 7, 1, 'd2');"
           "INSERT INTO device (pkid, name, tkmodel) VALUES ('d2', NULL, -1);",
       2,
       [] {
         // Shows that quoting, line feeds and UTF-8 come back as written.
         auto& table = qtftpdb_get_device_table();
         QTFTPDB_DEVICE row;
         ASSERT_TRUE(table.find("d1", row));
         EXPECT_EQ(row.description_m, kAwkward);
         EXPECT_EQ(row.fkdevicepool_m, interned("p1"));
         EXPECT_EQ(row.ikdevice_primaryphone_m, "d2");
         EXPECT_TRUE(row.isactive_m);
         QTFTPDB_DEVICE_LIST list;
         // d1 has CTI id 0 and d2 has NULL, and both are found under 0.
         EXPECT_TRUE(table.build_list_given_ctiid(0, list, nullptr, nullptr, QTFTPDB_CLEAR));
         EXPECT_EQ(list.size(), 2u) << "a CTI id of 0, and NULL read as 0";
         EXPECT_TRUE(
             table.build_list_given_name("LOBBY-PHONE", list, nullptr, nullptr, QTFTPDB_CLEAR));
         // d1 holds "css" in both calling search space columns, yet the lookup returns one row.
         EXPECT_TRUE(table.build_list_given_fkcallingsearchspace("css", list, nullptr, nullptr,
                                                                 QTFTPDB_CLEAR));
         EXPECT_EQ(list.size(), 1u);
       },
       "UPDATE device SET description = 'Renamed' || " + lf +
           " || '<x>', tkmodel = 8, isactive = 0 WHERE pkid = 'd1';"
           "INSERT INTO device (pkid, name, ctiid) VALUES ('d3', 'New', 3);",
       2},
      {"devicexml4k",
       access<QTFTPDB_Read_DEVICEXML4K_List, QTFTPDB_DEVICEXML4K>(
           qtftpdb_get_devicexml4k_table, qtftpdb_get_devicexml4k_table_base),
       "INSERT INTO devicexml4k (pkid, fkdevice, xml) VALUES ('x1', 'd1', " + largeXml +
           "), ('x2', 'd1', NULL);",
       2,
       [] {
         QTFTPDB_DEVICEXML4K row;
         ASSERT_TRUE(qtftpdb_get_devicexml4k_table().find("x1", row));
         EXPECT_EQ(*row.xml_m, kLargeXml);
         ASSERT_TRUE(qtftpdb_get_devicexml4k_table().find("x2", row));
         // A NULL xml arrives as the interned empty text.
         EXPECT_EQ(row.xml_m, interned(""));
       },
       "UPDATE devicexml4k SET xml = '<cfg>new</cfg>' WHERE pkid = 'x1';", 1, "xml"},
      {"devicexml8k",
       access<QTFTPDB_Read_DEVICEXML8K_List, QTFTPDB_DEVICEXML8K>(
           qtftpdb_get_devicexml8k_table, qtftpdb_get_devicexml8k_table_base),
       "INSERT INTO devicexml8k (pkid, fkdevice, xml) VALUES ('x1', 'd1', " + largeXml + ");", 1,
       [] {
         QTFTPDB_DEVICEXML8K_LIST list;
         // The change below moves x1 to d2. Its record still carries xml as "changed", which the
         // receiver completes.
         ASSERT_TRUE(qtftpdb_get_devicexml8k_table().build_list_given_fkdevice(
             "d1", list, nullptr, nullptr, QTFTPDB_CLEAR));
         EXPECT_EQ(*list.begin()->xml_m, kLargeXml);
       },
       "UPDATE devicexml8k SET fkdevice = 'd2' WHERE pkid = 'x1';", 1, "xml"},
      {"devicexml16k",
       access<QTFTPDB_Read_DEVICEXML16K_List, QTFTPDB_DEVICEXML16K>(
           qtftpdb_get_devicexml16k_table, qtftpdb_get_devicexml16k_table_base),
       "INSERT INTO devicexml16k (pkid, fkdevice, xml) VALUES ('x1', 'd1', " + awkward + ");", 1,
       [] {
         QTFTPDB_DEVICEXML16K row;
         ASSERT_TRUE(qtftpdb_get_devicexml16k_table().find("x1", row));
         EXPECT_EQ(*row.xml_m, kAwkward);
       },
       "INSERT INTO devicexml16k (pkid, fkdevice, xml) VALUES ('x2', 'd2', " + largeXml + ");", 1,
       "xml"},
      {"devicejson",
       access<QTFTPDB_Read_DEVICEJSON_List, QTFTPDB_DEVICEJSON>(qtftpdb_get_devicejson_table,
                                                                qtftpdb_get_devicejson_table_base),
       "INSERT INTO devicejson (pkid, fkdevice, data) VALUES ('j1', 'd1', " + q(kLargeJson) +
           "), ('j2', 'd2', " + awkward + ");",
       2,
       [] {
         QTFTPDB_DEVICEJSON row;
         ASSERT_TRUE(qtftpdb_get_devicejson_table().find("j1", row));
         // Past the 32000 of the select's cast, and still whole.
         EXPECT_EQ(row.data_m, kLargeJson) << "the document arrives whole";
         ASSERT_TRUE(qtftpdb_get_devicejson_table().find("j2", row));
         EXPECT_EQ(row.data_m, kAwkward);
       },
       "UPDATE devicejson SET data = '{\"b\": 2}', fkdevice = 'd3' WHERE pkid = 'j1';", 1, "data"},
      {"devicerelatedversionstamp",
       access<QTFTPDB_Read_DEVICERELATEDVERSIONSTAMP_List, QTFTPDB_DEVICERELATEDVERSIONSTAMP>(
           qtftpdb_get_devicerelatedversionstamp_table,
           qtftpdb_get_devicerelatedversionstamp_table_base),
       "INSERT INTO devicerelatedversionstamp (pkid, fkdevice, versionstamp) VALUES "
       "('v1', 'd1', '0000000001-6f1c0a52-1111-2222-3333-444455556666');",
       1,
       [] {
         QTFTPDB_DEVICERELATEDVERSIONSTAMP row;
         ASSERT_TRUE(qtftpdb_get_devicerelatedversionstamp_table().find("v1", row));
         EXPECT_EQ(row.versionstamp_m, "0000000001-6f1c0a52-1111-2222-3333-444455556666");
       },
       "UPDATE devicerelatedversionstamp SET versionstamp = '0000000002-x' WHERE pkid = 'v1';", 1},
      {"devicetftpdynamic",
       access<QTFTPDB_Read_DEVICETFTPDYNAMIC_List, QTFTPDB_DEVICETFTPDYNAMIC>(
           qtftpdb_get_devicetftpdynamic_table, qtftpdb_get_devicetftpdynamic_table_base),
       "INSERT INTO devicetftpdynamic (pkid, fkdevice, rebuildtoggle) VALUES ('t1', 'd1', 1);", 1,
       [] {
         QTFTPDB_DEVICETFTPDYNAMIC row;
         ASSERT_TRUE(qtftpdb_get_devicetftpdynamic_table().find("t1", row));
         // The stored 1 arrives as true.
         EXPECT_TRUE(row.rebuildtoggle_m);
       },
       "UPDATE devicetftpdynamic SET rebuildtoggle = 0 WHERE pkid = 't1';", 1},
      {"advanceddeviceconfigparams",
       access<QTFTPDB_Read_ADVANCEDDEVICECONFIGPARAMS_List, QTFTPDB_ADVANCEDDEVICECONFIGPARAMS>(
           qtftpdb_get_advanceddeviceconfigparams_table,
           qtftpdb_get_advanceddeviceconfigparams_table_base),
       "INSERT INTO advanceddeviceconfigparams (pkid, fkdevice, paramname, paramvalue) VALUES "
       "('a1', 'd1', 'P', " +
           awkward + "), ('a2', 'd1', 'P', '');",
       2,
       [] {
         // a2's empty parameter value still makes a row under d1.
         QTFTPDB_ADVANCEDDEVICECONFIGPARAMS_LIST list;
         ASSERT_TRUE(qtftpdb_get_advanceddeviceconfigparams_table().build_list_given_fkdevice(
             "d1", list, nullptr, nullptr, QTFTPDB_CLEAR));
         EXPECT_EQ(list.size(), 2u);
         QTFTPDB_ADVANCEDDEVICECONFIGPARAMS row;
         ASSERT_TRUE(qtftpdb_get_advanceddeviceconfigparams_table().find("a1", row));
         EXPECT_EQ(row.paramvalue_m, kAwkward);
       },
       "DELETE FROM advanceddeviceconfigparams WHERE pkid = 'a1';", 1},
      {"commonphoneconfig",
       access<QTFTPDB_Read_COMMONPHONECONFIG_List, QTFTPDB_COMMONPHONECONFIG>(
           qtftpdb_get_commonphoneconfig_table, qtftpdb_get_commonphoneconfig_table_base),
       "INSERT INTO commonphoneconfig (pkid, name, sshpassword, fkvpngroup, "
       "tkstatus_alwaysuseprimeline, zzbackgroundimageaccess) VALUES ('c1', 'Standard', " +
           awkward + ", 'g1', 2, 1);",
       1,
       [] {
         // Tests text, small integer and boolean columns of one row.
         QTFTPDB_COMMONPHONECONFIG row;
         ASSERT_TRUE(qtftpdb_get_commonphoneconfig_table().find("c1", row));
         EXPECT_EQ(row.sshpassword_m, kAwkward);
         EXPECT_EQ(row.tkstatus_alwaysuseprimeline_m, 2);
         EXPECT_TRUE(row.zzbackgroundimageaccess_m);
       },
       "UPDATE commonphoneconfig SET name = 'Renamed', fkvpngroup = NULL WHERE pkid = 'c1';", 1},
      {"commonphoneconfigxml",
       access<QTFTPDB_Read_COMMONPHONECONFIGXML_List, QTFTPDB_COMMONPHONECONFIGXML>(
           qtftpdb_get_commonphoneconfigxml_table, qtftpdb_get_commonphoneconfigxml_table_base),
       "INSERT INTO commonphoneconfigxml (pkid, fkcommonphoneconfig, xml) VALUES ('cx1', 'c1', " +
           largeXml + ");",
       1,
       [] {
         QTFTPDB_COMMONPHONECONFIGXML row;
         ASSERT_TRUE(qtftpdb_get_commonphoneconfigxml_table().find("cx1", row));
         EXPECT_EQ(*row.xml_m, kLargeXml);
       },
       "UPDATE commonphoneconfigxml SET xml = " + awkward + " WHERE pkid = 'cx1';", 1, "xml"},
      {"commondeviceconfig",
       access<QTFTPDB_Read_COMMONDEVICECONFIG_List, QTFTPDB_COMMONDEVICECONFIG>(
           qtftpdb_get_commondeviceconfig_table, qtftpdb_get_commondeviceconfig_table_base),
       "INSERT INTO commondeviceconfig (pkid, name) VALUES ('cd1', 'Std');"
       "INSERT INTO commondeviceconfig (pkid, name, calreference, tkpreemption) "
       "VALUES ('cd2', " +
           awkward + ", 0, 1);",
       2,
       [] {
         // cd1 sets only pkid and name, so it must equal a default record with those two fields.
         // cd2 overrides two defaults.
         auto& table = qtftpdb_get_commondeviceconfig_table();
         QTFTPDB_COMMONDEVICECONFIG row;
         ASSERT_TRUE(table.find("cd1", row));
         QTFTPDB_COMMONDEVICECONFIG expected;
         expected.pkid_m = "cd1";
         expected.name_m = "Std";
         EXPECT_EQ(row, expected) << "the database's column defaults are the record's";
         ASSERT_TRUE(table.find("cd2", row));
         EXPECT_EQ(row.calreference_m, 0);
         EXPECT_EQ(row.tkpreemption_m, 1);
         EXPECT_EQ(row.name_m, kAwkward);
       },
       "UPDATE commondeviceconfig SET tkpreemption = 2, fkmlppdomain = 'm1' WHERE pkid = 'cd2';",
       1},
      {"enterprisephoneconfigxml",
       access<QTFTPDB_Read_ENTERPRISEPHONECONFIGXML_List, QTFTPDB_ENTERPRISEPHONECONFIGXML>(
           qtftpdb_get_enterprisephoneconfigxml_table,
           qtftpdb_get_enterprisephoneconfigxml_table_base),
       "INSERT INTO enterprisephoneconfigxml (pkid, xml) VALUES ('e1', " + largeXml + ");", 1,
       [] {
         QTFTPDB_ENTERPRISEPHONECONFIGXML row;
         // This table is read by position, not by key.
         ASSERT_TRUE(qtftpdb_get_enterprisephoneconfigxml_table().find_ith_record(1, row));
         EXPECT_EQ(*row.xml_m, kLargeXml);
       },
       "UPDATE enterprisephoneconfigxml SET xml = '<password>x</password>' WHERE pkid = 'e1';", 1,
       "xml"},
      {"datetimesetting",
       access<QTFTPDB_Read_DATETIMESETTING_List, QTFTPDB_DATETIMESETTING>(
           qtftpdb_get_datetimesetting_table, qtftpdb_get_datetimesetting_table_base),
       "INSERT INTO datetimesetting (pkid, name, datetemplate, tktimezone) VALUES "
       "('g1', " +
           awkward + ", 'M/D/YA', 5);",
       1,
       [] {
         QTFTPDB_DATETIMESETTING_LIST list;
         // The lookup text differs from the stored name only in ASCII case, so the name index
         // ignores case across the whole UTF-8 text.
         ASSERT_TRUE(qtftpdb_get_datetimesetting_table().build_list_given_name(
             "o'hare & <CO>\nzürich – 東京", list, nullptr, nullptr, QTFTPDB_CLEAR));
         EXPECT_EQ(list.begin()->tktimezone_m, 5);
       },
       "UPDATE datetimesetting SET name = 'Eastern', resettoggle = 1 WHERE pkid = 'g1';", 1},
      {"defaults",
       access<QTFTPDB_Read_DEFAULTS_List, QTFTPDB_DEFAULTS>(qtftpdb_get_defaults_table,
                                                            qtftpdb_get_defaults_table_base),
       "INSERT INTO defaults (pkid, tkmodel, tkdeviceprotocol, loadinformation, fkphonetemplate) "
       "VALUES ('df1', 7, 11, 'SCCP.1-2', 'tpl'), ('df2', -1, 0, " +
           awkward + ", NULL);",
       2,
       [] {
         QTFTPDB_DEFAULTS_LIST list;
         // df2's key (-1, 0) finds it. Its NULL template is not indexed, and "tpl" finds df1.
         ASSERT_TRUE(qtftpdb_get_defaults_table().build_list_given_mfi_tkmodel_tkdeviceprotocol(
             -1, 0, list, nullptr, nullptr, QTFTPDB_CLEAR));
         EXPECT_EQ(list.begin()->loadinformation_m, kAwkward);
         EXPECT_TRUE(qtftpdb_get_defaults_table().build_list_given_fkphonetemplate(
             "tpl", list, nullptr, nullptr, QTFTPDB_CLEAR));
       },
       "UPDATE defaults SET tkdeviceprotocol = 12 WHERE pkid = 'df1';", 1},
      {"ntpserver",
       access<QTFTPDB_Read_NTPSERVER_List, QTFTPDB_NTPSERVER>(qtftpdb_get_ntpserver_table,
                                                              qtftpdb_get_ntpserver_table_base),
       "INSERT INTO ntpserver (pkid, name, ipv6address, description, tkzzntpmode) VALUES "
       "('n1', 'ntp.local', '2001:db8::1', " +
           awkward + ", 1);",
       1,
       [] {
         QTFTPDB_NTPSERVER row;
         // Read through the table's row function, not through `find`.
         ASSERT_TRUE(qtftpdb_get_ntpserver_row_given_ntpserver_pkid("n1", row));
         EXPECT_EQ(row.description_m, kAwkward);
         EXPECT_EQ(row.ipv6address_m, "2001:db8::1");
       },
       "UPDATE ntpserver SET description = NULL, tkzzntpmode = 2 WHERE pkid = 'n1';", 1},
      {"ntpserverdatetimesettingmap",
       access<QTFTPDB_Read_NTPSERVERDATETIMESETTINGMAP_List, QTFTPDB_NTPSERVERDATETIMESETTINGMAP>(
           qtftpdb_get_ntpserverdatetimesettingmap_table,
           qtftpdb_get_ntpserverdatetimesettingmap_table_base),
       "INSERT INTO ntpserverdatetimesettingmap (pkid, fkdatetimesetting, fkntpserver, "
       "selectionorder) VALUES ('m1', 'g1', 'n1', 1), ('m2', 'g1', NULL, 0);",
       2,
       [] {
         QTFTPDB_NTPSERVERDATETIMESETTINGMAP_LIST list;
         // m2's NULL server reference does not keep it off the group index.
         ASSERT_TRUE(
             qtftpdb_get_ntpserverdatetimesettingmap_table().build_list_given_fkdatetimesetting(
                 "g1", list, nullptr, nullptr, QTFTPDB_CLEAR));
         EXPECT_EQ(list.size(), 2u);
       },
       "UPDATE ntpserverdatetimesettingmap SET selectionorder = 2, fkntpserver = 'n2' "
       "WHERE pkid = 'm2';",
       1},
      {"region",
       access<QTFTPDB_Read_REGION_List, QTFTPDB_REGION>(qtftpdb_get_region_table,
                                                        qtftpdb_get_region_table_base),
       "INSERT INTO region (pkid, name, tkreset) VALUES ('r1', 'Default', 1), ('r2', " + awkward +
           ", 0);",
       2,
       [] {
         // r2 is deleted and r3 inserted by the change: one record each, two in all.
         QTFTPDB_REGION_LIST list;
         ASSERT_TRUE(qtftpdb_get_region_table().build_list_given_name("DEFAULT", list, nullptr,
                                                                      nullptr, QTFTPDB_CLEAR));
         EXPECT_EQ(list.begin()->tkreset_m, 1);
       },
       "DELETE FROM region WHERE pkid = 'r2';"
       "INSERT INTO region (pkid, name) VALUES ('r3', 'New');",
       2},
  };
}

class DeviceTablesDatabaseTest : public SchemaDatabaseTest {
 protected:
  // Builds the cases for the backend's dialect and runs every seed as one script. Each test then
  // starts from the same database contents.
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    // A fatal failure in the base SetUp (for example, no database) leaves nothing to seed.
    if (HasFatalFailure()) {
      return;
    }
    m_cases = tableCases(m_shell->postgres() ? "chr(10)" : "char(10)");
    std::string seed;
    for (const TableCase& c : m_cases) {
      seed += c.seed + "\n";
    }
    m_shell->run(seed);
  }

  // The change record as the receiver hands it on: a large column that the record carries as
  // "changed" takes the database's current text in the new part.
  static std::string completed(const TableCase& c, std::string record) {
    // Tables without a large column need no completion.
    if (c.reread == nullptr) {
      return record;
    }
    const std::string changed = "<" + std::string(c.reread) + ">changed</" + c.reread + ">";
    // Searched for only after "<new>", so the old part is never rewritten.
    const size_t at = record.find(changed, record.find("<new>"));
    // A record with no "changed" placeholder in its new part, such as a delete, passes through
    // unchanged.
    if (at == std::string::npos) {
      return record;
    }
    int error = 0;
    QTFTPDB_XMLString xml(record, error);
    std::string pkid;
    // The pkid from the new part picks the database row whose current text replaces the
    // placeholder. This must run after the change SQL, because it reads the database as it now
    // stands.
    EXPECT_EQ(xml.getNewGuid("pkid", pkid), 0) << record;
    return record.replace(
        at, changed.size(),
        "<" + std::string(c.reread) + ">" + c.table.reread(pkid, c.reread) + "</" + c.reread + ">");
  }

  // Writes each case's table to `folder` through the generic dumper, one file per table, so two
  // states can be compared file by file.
  void dumpAll(const std::string& folder) {
    QTFTPDB_dBProcs procs;
    for (const TableCase& c : m_cases) {
      ASSERT_TRUE(procs.QTFTPDB_ToXml_Any_TABLE(c.table.base(), folder.c_str())) << c.name;
    }
  }

  // Filled in SetUp and shared by both tests.
  std::vector<TableCase> m_cases;
};

// Runs once per backend: each table is reloaded from the seeded database and then checked.
TEST_P(DeviceTablesDatabaseTest, EveryTableLoadsItsAwkwardRowsWhole) {
  for (const TableCase& c : m_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.table.reload(), c.rows);
    c.check();
  }
}

// Applies the change SQL's records to tables loaded from the seed. It then shows that they hold
// exactly what a fresh load of the changed database holds.
TEST_P(DeviceTablesDatabaseTest, ChangesMadeWithSqlReachEveryTableAsAFreshLoadHasThem) {
  for (const TableCase& c : m_cases) {
    // The tables must hold the seeded state before any change record is applied.
    ASSERT_EQ(c.table.reload(), c.rows) << c.name;
  }
  // The records the seed appended; only the ones after them come from the changes.
  const int seeded = static_cast<int>(m_shell->records().size());
  std::string changes;
  int expected = 0;
  for (const TableCase& c : m_cases) {
    changes += c.change + "\n";
    expected += c.records;
  }
  m_shell->run(changes);
  const std::vector<std::string> records = m_shell->records(seeded);
  // Each case's `records` counts what its change appends; a trigger firing more or less often
  // fails here.
  ASSERT_EQ(static_cast<int>(records.size()), expected);
  for (const std::string& text : records) {
    int error = 0;
    QTFTPDB_XMLString probe(text, error);
    ASSERT_EQ(error, 0) << text;
    const auto c = std::find_if(m_cases.begin(), m_cases.end(),
                                [&](const TableCase& t) { return probe.getTable() == t.name; });
    ASSERT_NE(c, m_cases.end()) << text;
    // Every record of a large-column table, except a delete, carries that column as "changed"
    // rather than as its text.
    if (c->reread != nullptr && probe.getAction() != "D") {
      EXPECT_NE(text.find(std::string("<") + c->reread + ">changed<"), std::string::npos) << text;
    }
    // Applied in the order the triggers appended them, after the placeholder is completed.
    QTFTPDB_XMLString record(completed(*c, text), error);
    EXPECT_TRUE(c->table.base().process_cnf(record, nullptr)) << text;
  }

  const std::string applied = m_root.makeDir("/tmp/applied").string();
  const std::string loaded = m_root.makeDir("/tmp/loaded").string();
  // The applied state is dumped before the reload below replaces it.
  dumpAll(applied);
  for (const TableCase& c : m_cases) {
    c.table.reload();
  }
  dumpAll(loaded);
  for (const TableCase& c : m_cases) {
    SCOPED_TRACE(c.name);
    // Equal dumps mean the change records left each table as a fresh load of the changed database
    // does.
    EXPECT_EQ(readFile(QTFTPDB_TableDump::dumpPath(applied.c_str(), c.name)),
              readFile(QTFTPDB_TableDump::dumpPath(loaded.c_str(), c.name)));
  }
}

// Each test runs once against SQLite and once against PostgreSQL, and `backendName` names the two
// instances.
INSTANTIATE_TEST_SUITE_P(Backends, DeviceTablesDatabaseTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
