// The device table and its seven per-device tables: the figures, text forms, index forms, SQL
// texts and change-record rules that their own descriptions give, over the generated classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <vector>

#include "HostLock.h"
#include "TableTestSupport.h"
#include "generated/imdb/advanceddeviceconfigparams.h"
#include "generated/imdb/device.h"
#include "generated/imdb/deviceReader.h"
#include "generated/imdb/devicejson.h"
#include "generated/imdb/devicejsonReader.h"
#include "generated/imdb/devicerelatedversionstamp.h"
#include "generated/imdb/devicetftpdynamic.h"
#include "generated/imdb/devicexml16k.h"
#include "generated/imdb/devicexml4k.h"
#include "generated/imdb/devicexml8k.h"

namespace {

using namespace qtftp::test;  // NOLINT: the table tests' helpers

// The 36 characters recur in the memory figures below as the cost of a pkid, for example 29 + 36
// for a devicetftpdynamic row.
const std::string kPkid = "6f1c0a52-1111-2222-3333-444455556666";  // 36 characters
const std::string kDevice = "0d1c0a52-aaaa-bbbb-cccc-ddddeeeeffff";

// The tables are globals reached through their qtftpdb_get_*_table() accessors, so every test
// first clears all eight of them; without this, rows left by an earlier test would shift the
// memory deltas, counts and statistics checked here.
class DeviceTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::HostLock::install();
    qtftpdb_get_device_table().clear();
    qtftpdb_get_devicexml4k_table().clear();
    qtftpdb_get_devicexml8k_table().clear();
    qtftpdb_get_devicexml16k_table().clear();
    qtftpdb_get_devicejson_table().clear();
    qtftpdb_get_devicerelatedversionstamp_table().clear();
    qtftpdb_get_devicetftpdynamic_table().clear();
    qtftpdb_get_advanceddeviceconfigparams_table().clear();
  }
};

// Each expected figure is built from the lengths set below. The stamp's versionstamp is
// "0000000001-" plus kPkid, 11 + 36 = 47 characters. The parameter adds 4 for "name" and 5 for
// "value". The 5000-character interned xml text counts only in the virtual figure, 5000 + 76 =
// 5076, not in mem_size.
TEST_F(DeviceTablesTest, MemoryFiguresOfEachRecord) {
  QTFTPDB_DEVICEXML8K xml;
  xml.pkid_m = kPkid;
  xml.fkdevice_m = interned(kDevice);
  xml.xml_m = interned(std::string(5000, 'x'));
  QTFTPDB_DEVICERELATEDVERSIONSTAMP stamp;
  stamp.pkid_m = kPkid;
  stamp.fkdevice_m = interned(kDevice);
  stamp.versionstamp_m = "0000000001-" + kPkid;
  QTFTPDB_DEVICETFTPDYNAMIC dynamic;
  dynamic.pkid_m = kPkid;
  dynamic.fkdevice_m = interned(kDevice);
  QTFTPDB_ADVANCEDDEVICECONFIGPARAMS param;
  param.pkid_m = kPkid;
  param.paramname_m = "name";
  param.paramvalue_m = "value";
  expectFigures({
      {"device", QTFTPDB_DEVICE().mem_size(), 1106},
      {"device virtual", QTFTPDB_DEVICE().virtual_mem_size(), 860},
      {"devicexml4k", QTFTPDB_DEVICEXML4K().mem_size(), 32},
      {"devicexml16k virtual", QTFTPDB_DEVICEXML16K().virtual_mem_size(), 40},
      {"devicexml8k row", xml.mem_size(), 68},
      {"devicexml8k row virtual", xml.virtual_mem_size(), 5076},
      {"devicejson", QTFTPDB_DEVICEJSON().mem_size(), 52},
      {"devicerelatedversionstamp row", stamp.mem_size(), 52 + 36 + 47},
      {"devicerelatedversionstamp row virtual", stamp.virtual_mem_size(), 56},
      {"devicetftpdynamic row", dynamic.mem_size(), 29 + 36},
      {"devicetftpdynamic row virtual", dynamic.virtual_mem_size(), 56},
      {"advanceddeviceconfigparams row", param.mem_size(), 76 + 36 + 4 + 5},
      {"advanceddeviceconfigparams virtual", param.virtual_mem_size(), 20},
  });
  // The table index of a record is fixed per class: any device row reports 1, whatever its
  // contents.
  EXPECT_EQ(QTFTPDB_DEVICE().table_idx_m, 1);
  EXPECT_EQ(xml.table_idx_m, 936);
  EXPECT_EQ(param.table_idx_m, 21027);
}

// The table's growth after one insert adds up as follows. The 28 + 8 are the same per-row amounts
// the device test counts. The 12 is one index entry, for fkdevice, as in the device test's 12 per
// index. The 52 is the empty record, 1000 is the document and 36 is the pkid.
TEST_F(DeviceTablesTest, JsonRowCountsItsDocumentInFullAndInTheStatistics) {
  auto& table = qtftpdb_get_devicejson_table();
  QTFTPDB_DEVICEJSON row;
  row.pkid_m = kPkid;
  row.fkdevice_m = interned(kDevice);
  row.data_m = std::string(1000, 'j');
  const size_t before = table.mem_size();
  // The virtual part is measured net of mem_size, so the check after the insert isolates the row's
  // own 20 + 36 of virtual size.
  const size_t virtualBefore = table.virtual_mem_size() - before;
  ASSERT_TRUE(table.insert(row.pkid_m, row, nullptr));
  EXPECT_EQ(table.mem_size() - before, 28u + 8 + 12 + 52 + 1000 + 36);
  EXPECT_EQ(table.virtual_mem_size() - table.mem_size() - virtualBefore, 20u + 36);
  const QTFTPDB_COLUMN_STATS* data = columnStats(table.get_stats(), "data");
  ASSERT_NE(data, nullptr);
  // The three figures for the 1000-byte document add up to 3 * 1024, that is 1024 each.
  EXPECT_EQ(data->min_size + data->max_size + data->total_size, 3 * 1024);
  // Only the data column is tracked in this table's statistics.
  EXPECT_EQ(table.get_stats().column_sizes_m.size(), 1u);
  row.data_m.back() = 'k';  // one byte: an update that keeps the row under its device
  ASSERT_TRUE(table.insert(row.pkid_m, row, nullptr));
  // Inserting under an existing pkid counts as an update rather than a second row.
  EXPECT_EQ(table.get_stats().update_cnt_m, 1);
  // The total stays 1024 after the update, so the old document's size was taken out before the new
  // one was added.
  EXPECT_EQ(data->total_size, 1024);
  QTFTPDB_DEVICEJSON_LIST list;
  ASSERT_TRUE(table.build_list_given_fkdevice(kDevice, list, nullptr, nullptr, QTFTPDB_CLEAR));
  // The listed row carries the changed last byte, so the update went through under the same
  // device.
  EXPECT_EQ(list.begin()->data_m, row.data_m);
}

TEST_F(DeviceTablesTest, DeviceDefaultTextFormHasEveryColumnInMemberOrder) {
  const QTFTPDB_DEVICE defaults;
  std::string xml;
  // to_xml returns 0 on success, and a default record produces a Q (query) record with every
  // column in its old part.
  ASSERT_EQ(defaults.to_xml(xml), 0);
  const std::string head =
      "<msg><type>QTFTPDB</type><table>device</table><action>Q</action><time>0</time><old>"
      "<pkid>null</pkid><allowcfbcontrolofcallsecurityicon>f</allowcfbcontrolofcallsecurityicon>";
  EXPECT_EQ(xml.compare(0, head.size(), head), 0) << xml.substr(0, head.size());
  // The trailing 13 characters are "</old></msg>" plus the newline that ends the record.
  EXPECT_EQ(xml.substr(xml.size() - 13), "</old></msg>\n");
  std::vector<std::string> values;
  // The regex matches only leaf elements with text content, and the search starts at "<old>", so
  // the msg, type, table, action and time header is not counted.
  const std::regex element("<([a-z0-9_]+)>([^<]*)</\\1>");
  const std::string old = xml.substr(xml.find("<old>"));
  for (std::sregex_iterator it(old.begin(), old.end(), element), end; it != end; ++it) {
    values.push_back((*it)[2].str());
  }
  // The three counts below, 70 + 59 + 50, add up to all 179 columns, so every default is written
  // as null, 0 or f.
  ASSERT_EQ(values.size(), 179u);
  EXPECT_EQ(std::count(values.begin(), values.end(), "null"), 27 + 43);
  EXPECT_EQ(std::count(values.begin(), values.end(), "0"), 59);
  EXPECT_EQ(std::count(values.begin(), values.end(), "f"), 50);
  // Two columns stand out of alphabetical place.
  EXPECT_NE(xml.find("</fkcallingsearchspace_restrict><fktelvanegroup>null</fktelvanegroup>"
                     "<fkcommondeviceconfig>"),
            std::string::npos);
  EXPECT_NE(xml.find("</remotedevice><requireqrxlocation>f</requireqrxlocation>"
                     "<requiredtmfreception>"),
            std::string::npos);

  // from_xml returns 0 and overwrites every column, including the name set just before, so the
  // parsed record compares equal to the defaults.
  QTFTPDB_DEVICE back;
  back.name_m = "kept?";
  EXPECT_EQ(back.from_xml(xml), 0);
  EXPECT_EQ(back, defaults);

  // An update record has no query part: every column is missing.
  QTFTPDB_DEVICE other;
  other.name_m = "Lobby";
  std::string update = xml;
  update.replace(update.find("<action>Q"), 9, "<action>U");
  // The return value, 179, counts the missing columns, and nothing is assigned, so the earlier
  // name survives.
  EXPECT_EQ(other.from_xml(update), 179);
  EXPECT_EQ(other.name_m, "Lobby");

  // The figures are read after both calls. Of the columns, 24 are tracked, and pkid and
  // ikdevice_primaryphone are not among them.
  QTFTPDB_STATS stats;
  defaults.column_sizes(stats, true);
  ASSERT_EQ(stats.column_sizes_m.size(), 24u);
  defaults.column_sizes(stats, false);
  for (const char* name : {"authenticationstring", "name", "versionstamp", "upgradefinishtime"}) {
    SCOPED_TRACE(name);
    const QTFTPDB_COLUMN_STATS* figures = columnStats(stats, name);
    ASSERT_NE(figures, nullptr);
    EXPECT_EQ(figures->min_size, 24);
    EXPECT_EQ(figures->max_size, 24);
    EXPECT_EQ(figures->total_size, 0);
  }
  EXPECT_EQ(columnStats(stats, "pkid"), nullptr);
  EXPECT_EQ(columnStats(stats, "ikdevice_primaryphone"), nullptr);
}

TEST_F(DeviceTablesTest, DeviceIndexesMergeTheirColumnsKeepCtiZeroAndIgnoreNameCase) {
  auto& table = qtftpdb_get_device_table();
  // Row a repeats values across columns on purpose. Its two enduser columns hold one user, and
  // three calling-search-space columns hold css-1. These repeats let the test show that an index
  // keeps one entry per value for each row.
  QTFTPDB_DEVICE a;
  a.pkid_m = kPkid;
  a.name_m = "Lobby-Phone";
  a.fkenduser_m = interned("user-1");
  a.fkenduser_mobility_m = interned("user-1");
  a.fkcallingsearchspace_m = interned("css-1");
  a.fkcallingsearchspace_aar_m = interned("css-1");
  a.fkcallingsearchspace_restrict_m = interned("css-1");
  a.fkcallingsearchspace_refer_m = interned("css-2");
  a.fkcallingsearchspace_rdntransform_m = interned("css-3");
  a.fkgeolocationfilter_lp_m = interned("geo-filter");
  a.fkmatrix_presence_m = interned("matrix");
  a.fkdevicepool_m = interned("Pool-1");
  const size_t before = table.mem_size();
  ASSERT_TRUE(table.insert(a.pkid_m, a, nullptr));
  // fkenduser once, three calling search spaces, geolocation filter, matrix, pool, ctiid, name
  EXPECT_EQ(table.mem_size() - before, 28 + 8 + a.mem_size() + 12u * 9);

  // Row b differs from a only by name case and has a nonzero ctiid, so the name index must join
  // the two rows while the ctiid index keeps them apart.
  QTFTPDB_DEVICE b;
  b.pkid_m = "b";
  b.name_m = "LOBBY-PHONE";
  b.fkenduser_m = interned("user-1");
  b.fkenduser_mobility_m = interned("user-2");
  b.ctiid_m = 7;
  ASSERT_TRUE(table.insert(b.pkid_m, b, nullptr));

  QTFTPDB_DEVICE_LIST list;
  const size_t dictionary = gStrDict2.size();
  // A failed lookup counts as zero rows. The braced initializer evaluates its elements left to
  // right, so each count reads the list right after its own lookup, which passes QTFTPDB_CLEAR.
  auto count = [&](bool found) { return found ? list.size() : size_t{0}; };
  const std::pair<const char*, size_t> lookups[] = {
      {"fkenduser user-1",
       count(table.build_list_given_fkenduser("user-1", list, nullptr, nullptr, QTFTPDB_CLEAR))},
      {"fkenduser user-2",
       count(table.build_list_given_fkenduser("user-2", list, nullptr, nullptr, QTFTPDB_CLEAR))},
      {"css-1 once", count(table.build_list_given_fkcallingsearchspace("css-1", list, nullptr,
                                                                       nullptr, QTFTPDB_CLEAR))},
      {"css-3", count(table.build_list_given_fkcallingsearchspace("css-3", list, nullptr, nullptr,
                                                                  QTFTPDB_CLEAR))},
      {"geolocation filter", count(table.build_list_given_fkgeolocationfilter(
                                 "geo-filter", list, nullptr, nullptr, QTFTPDB_CLEAR))},
      {"matrix",
       count(table.build_list_given_fkmatrix("matrix", list, nullptr, nullptr, QTFTPDB_CLEAR))},
      {"pool in other case",
       count(table.build_list_given_fkdevicepool("pool-1", list, nullptr, nullptr, QTFTPDB_CLEAR))},
      {"empty pool",
       count(table.build_list_given_fkdevicepool("", list, nullptr, nullptr, QTFTPDB_CLEAR))},
      {"ctiid 0", count(table.build_list_given_ctiid(0, list, nullptr, nullptr, QTFTPDB_CLEAR))},
      {"ctiid 7", count(table.build_list_given_ctiid(7, list, nullptr, nullptr, QTFTPDB_CLEAR))},
      {"name lower",
       count(table.build_list_given_name("lobby-phone", list, nullptr, nullptr, QTFTPDB_CLEAR))},
      {"never seen", count(table.build_list_given_fksipprofile("never-seen-sip", list, nullptr,
                                                               nullptr, QTFTPDB_CLEAR))},
  };
  // Worked against the two rows. user-1 finds both a and b, while user-2 finds only b through its
  // mobility column. css-1 finds a once despite three columns. The device pool index is
  // case-sensitive and matches no empty value, so "pool-1" and "" find nothing. ctiid 0 finds a
  // and ctiid 7 finds b. The name index ignores case, so "lobby-phone" finds both rows.
  const size_t expected[] = {2, 1, 1, 1, 1, 1, 0, 0, 1, 1, 2, 0};
  for (size_t i = 0; i < std::size(lookups); ++i) {
    SCOPED_TRACE(lookups[i].first);
    EXPECT_EQ(lookups[i].second, expected[i]);
  }
  // Lookups by unseen strings, such as the SIP profile, must not add entries to the shared string
  // dictionary.
  EXPECT_EQ(gStrDict2.size(), dictionary) << "a lookup interns nothing";

  // A changed description re-indexes everything and leaves only the record's own difference.
  const size_t held = table.mem_size();
  QTFTPDB_DEVICE described = a;
  described.description_m = "front desk";
  ASSERT_TRUE(table.insert(described.pkid_m, described, nullptr));
  // The growth equals only the larger description. The nine index entries are replaced, not added
  // a second time.
  EXPECT_EQ(table.mem_size() - held, described.mem_size() - a.mem_size());
  ASSERT_TRUE(table.remove("b", nullptr));
  EXPECT_TRUE(table.build_list_given_name("Lobby-Phone", list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_STREQ(table.name(), "device");
  QTFTPDB_DEVICE copy;
  // An empty pkid finds no row. The real pkid returns a copy that carries the updated description.
  EXPECT_FALSE(qtftpdb_get_device_row_given_device_pkid("", copy));
  ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid(kPkid, copy));
  EXPECT_EQ(copy.description_m, "front desk");
}

TEST_F(DeviceTablesTest, XmlTablesShareOneCopyOfEachText) {
  auto& xml4k = qtftpdb_get_devicexml4k_table();
  auto& xml8k = qtftpdb_get_devicexml8k_table();
  QTFTPDB_DEVICEXML4K small;
  small.pkid_m = "x1";
  small.fkdevice_m = interned(kDevice);
  QTFTPDB_DEVICEXML8K large;
  large.pkid_m = "x2";
  large.fkdevice_m = interned(kDevice);
  // The text holds a newline, an ampersand and a CR LF pair, all of which the record's text form
  // must carry.
  large.xml_m = interned("<device>\n  <load>A&B</load>\r\n</device>");
  ASSERT_TRUE(xml4k.insert(small.pkid_m, small, nullptr));
  ASSERT_TRUE(xml8k.insert(large.pkid_m, large, nullptr));

  // A caller takes the first non-empty text: the 4k row is listed but empty.
  QTFTPDB_DEVICEXML4K_LIST list4k;
  ASSERT_TRUE(xml4k.build_list_given_fkdevice(kDevice, list4k, nullptr, nullptr, QTFTPDB_CLEAR));
  // The 4k row is still listed for the device even though its text pointer refers to an empty
  // string.
  EXPECT_TRUE(list4k.begin()->xml_m->empty());
  QTFTPDB_DEVICEXML8K_LIST list8k;
  ASSERT_TRUE(xml8k.build_list_given_fkdevice(kDevice, list8k, nullptr, nullptr, QTFTPDB_CLEAR));
  const std::string* text = list8k.begin()->xml_m;
  // The row holds the dictionary's own pointer, so equal texts in any table share one copy.
  EXPECT_EQ(text, interned("<device>\n  <load>A&B</load>\r\n</device>"));

  std::string line;
  ASSERT_EQ(large.to_xml(line), 0);
  // The embedded newlines are escaped inside the record. The only raw newline is the one that ends
  // it.
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "the text stands on the record's one line";
  QTFTPDB_DEVICEXML8K back;
  ASSERT_EQ(back.from_xml(line), 0);
  // Parsing the record interns the text again and yields the same pointer.
  EXPECT_EQ(back.xml_m, text);

  // An equal row changes nothing; the pointer taken earlier outlives the row.
  ASSERT_TRUE(xml8k.insert(large.pkid_m, large, nullptr));
  // The equal row is still counted once as an update.
  EXPECT_EQ(xml8k.get_stats().update_cnt_m, 1);
  ASSERT_TRUE(xml8k.remove(large.pkid_m, nullptr));
  list8k.clear();
  // The dictionary keeps the text alive after the row is removed and the list is cleared.
  EXPECT_EQ(*text, "<device>\n  <load>A&B</load>\r\n</device>");
  // Removing the only row leaves no column statistics behind.
  EXPECT_TRUE(xml8k.get_stats().column_sizes_m.empty());
}

TEST_F(DeviceTablesTest, ReadersSelectTheirOwnStatements) {
  // The recorder captures every statement passed to SelectCustom. SelectAll also goes through it,
  // which the ";"-only statement shows.
  struct Recorder : QTFTPDB_FastAccess {
    using QTFTPDB_FastAccess::QTFTPDB_FastAccess;
    void SelectCustom(const std::string& sql) override { statements.push_back(sql); }
    std::vector<std::string> statements;
  };
  Recorder json("devicejson");
  QTFTPDB_Read_DEVICEJSON_List(&json).SelectAll();
  QTFTPDB_Read_DEVICEJSON_List(&json).SelectCustom(" where pkid = 'p1'");
  Recorder device("device");
  QTFTPDB_Read_DEVICE_List(&device).SelectAll();
  // devicejson names its columns and casts data for reading, while device uses "select *". Every
  // statement keeps a space before the appended clause or the final ";".
  const std::string head =
      "select data::bson::json::lvarchar(32000) as data, fkdevice, pkid from devicejson ";
  EXPECT_EQ(json.statements, (std::vector<std::string>{head + ";", head + " where pkid = 'p1';"}));
  EXPECT_EQ(device.statements, std::vector<std::string>{"select * from device ;"});
}

TEST_F(DeviceTablesTest, SqlTextsOfTheRestore) {
  auto& devices = qtftpdb_get_device_table();
  QTFTPDB_DEVICE active;
  active.pkid_m = "p1";
  active.isactive_m = true;
  QTFTPDB_DEVICE numbered;
  numbered.pkid_m = "p1";
  numbered.ctiid_m = 12;
  numbered.versionstamp_m = "0000000001-x";
  QTFTPDB_DEVICE fixed = numbered;
  fixed.tkmodel_m = 7;
  fixed.tkqsig_m = 1;
  QTFTPDB_DEVICE pooled;
  pooled.pkid_m = "p1";
  pooled.fkdevicepool_m = interned("pool");
  QTFTPDB_DEVICE unpooled = pooled;
  unpooled.fkdevicepool_m = interned("");
  unpooled.description_m = "O'Hare";
  QTFTPDB_DEVICE other = pooled;
  other.pkid_m = "p2";
  std::string deleted;
  // create_sql_delete appends to its output rather than replacing it, which the back-to-back
  // statements below show.
  devices.create_sql_delete(active, deleted);
  devices.create_sql_delete(active, deleted);

  QTFTPDB_DEVICEXML4K xml4k;
  xml4k.pkid_m = "x1";
  xml4k.fkdevice_m = interned("d1");
  QTFTPDB_DEVICEXML16K xml16k;
  xml16k.pkid_m = "x1";
  xml16k.fkdevice_m = interned("d1");
  QTFTPDB_DEVICEXML16K xml16kNew = xml16k;
  xml16kNew.xml_m = interned("<new/>");
  QTFTPDB_DEVICEXML16K xml16kMoved = xml16k;
  xml16kMoved.pkid_m = "x2";
  QTFTPDB_DEVICEJSON json;
  json.pkid_m = "j1";
  json.fkdevice_m = interned("d1");
  QTFTPDB_DEVICERELATEDVERSIONSTAMP stamp;
  stamp.fkdevice_m = interned("d1");
  stamp.versionstamp_m = "0000000001-x";
  QTFTPDB_DEVICETFTPDYNAMIC dynamic;
  dynamic.pkid_m = "t1";
  dynamic.rebuildtoggle_m = true;
  QTFTPDB_DEVICETFTPDYNAMIC moved = dynamic;
  moved.fkdevice_m = interned("d2");
  QTFTPDB_ADVANCEDDEVICECONFIGPARAMS param;
  param.pkid_m = "a1";
  param.paramvalue_m = "v";

  // These cases show the statement rules. Inserts write the pkid and the columns that differ from
  // their defaults. ctiid and versionstamp are left out of inserts. tkmodel, tkqsig and ctiid are
  // never updated, but versionstamp is. An update with no changed writable column fails, as does
  // one that only changes the key. Quotes are doubled, and an emptied reference is written as ''.
  // Some tables write empty texts and others leave them out.
  expectSqlTexts({
      {"default device", [&] { return insertSql(devices, QTFTPDB_DEVICE()); }, "<failed>"},
      {"device insert", [&] { return insertSql(devices, active); },
       "INSERT INTO device (pkid, isactive) VALUES ('p1', 't');"},
      {"device insert leaves ctiid and versionstamp out",
       [&] { return insertSql(devices, numbered); }, "INSERT INTO device (pkid) VALUES ('p1');"},
      {"device update of equal rows", [&] { return updateSql(devices, active, active); },
       "<failed>"},
      {"device update of fixed columns", [&] { return updateSql(devices, fixed, active); },
       "UPDATE device SET isactive = 'f', versionstamp = '0000000001-x' WHERE pkid = 'p1';"},
      {"device update of fixed columns only", [&] { return updateSql(devices, fixed, numbered); },
       "<failed>"},
      {"device update of the key only", [&] { return updateSql(devices, other, pooled); },
       "<failed>"},
      {"device update empties a reference", [&] { return updateSql(devices, unpooled, pooled); },
       "UPDATE device SET description = 'O''Hare', fkdevicepool = '' WHERE pkid = 'p1';"},
      {"device deletes back to back", [&] { return deleted; },
       "DELETE FROM device WHERE pkid = 'p1';DELETE FROM device WHERE pkid = 'p1';"},
      {"devicexml4k leaves an empty xml out",
       [&] { return insertSql(qtftpdb_get_devicexml4k_table(), xml4k); },
       "INSERT INTO devicexml4k (pkid, fkdevice) VALUES ('x1', 'd1');"},
      {"devicexml16k writes an empty xml",
       [&] { return insertSql(qtftpdb_get_devicexml16k_table(), xml16k); },
       "INSERT INTO devicexml16k (pkid, fkdevice, xml) VALUES ('x1', 'd1', '');"},
      {"devicexml16k update of the text",
       [&] { return updateSql(qtftpdb_get_devicexml16k_table(), xml16kNew, xml16k); },
       "UPDATE devicexml16k SET xml = '<new/>' WHERE pkid = 'x1';"},
      {"devicexml16k update of the key only",
       [&] { return updateSql(qtftpdb_get_devicexml16k_table(), xml16kMoved, xml16k); },
       "<failed>"},
      {"devicejson with an empty document",
       [&] { return insertSql(qtftpdb_get_devicejson_table(), json); },
       "INSERT INTO devicejson (pkid, fkdevice) VALUES ('j1', 'd1');"},
      {"devicerelatedversionstamp without key or stamp",
       [&] { return insertSql(qtftpdb_get_devicerelatedversionstamp_table(), stamp); },
       "INSERT INTO devicerelatedversionstamp (fkdevice) VALUES ('d1');"},
      {"devicetftpdynamic writes an empty device",
       [&] { return insertSql(qtftpdb_get_devicetftpdynamic_table(), dynamic); },
       "INSERT INTO devicetftpdynamic (pkid, fkdevice, rebuildtoggle) VALUES ('t1', '', 't');"},
      {"devicetftpdynamic never moves a row",
       [&] { return updateSql(qtftpdb_get_devicetftpdynamic_table(), moved, dynamic); },
       "<failed>"},
      {"advanceddeviceconfigparams writes empty texts",
       [&] { return insertSql(qtftpdb_get_advanceddeviceconfigparams_table(), param); },
       "INSERT INTO advanceddeviceconfigparams (pkid, fkdevice, paramname, paramvalue) VALUES "
       "('a1', '', '', 'v');"},
  });
}

TEST_F(DeviceTablesTest, ChangeRecordsReadNewThenOldAndKeepDefaults) {
  auto& table = qtftpdb_get_device_table();
  // Each record below starts with this head and then gives its action letter.
  const std::string head = "<msg><type>DB</type><table>device</table><action>";
  // This insert tests parsing. NULL in any case gives the default. " 42abc" reads as 42, past the
  // leading space and the trailing letters. Only lowercase "true" or "t" is true, so "T" gives
  // false.
  auto ins = changeRecord(head +
                          "I</action><time>1</time><old><name>Old</name></old><new><pkid>p1</pkid>"
                          "<fkdevicepool>NULL</fkdevicepool><tkmodel> 42abc</tkmodel>"
                          "<ctiid>null</ctiid><isactive>T</isactive><isprotected>true</isprotected>"
                          "<ikdevice_primaryphone>Null</ikdevice_primaryphone></new></msg>");
  EXPECT_TRUE(table.process_cnf(ins, nullptr));
  QTFTPDB_DEVICE row;
  ASSERT_TRUE(table.find("p1", row));
  EXPECT_EQ(row.fkdevicepool_m, interned(""));
  EXPECT_EQ(row.tkmodel_m, 42);
  EXPECT_EQ(row.ctiid_m, 0);
  EXPECT_FALSE(row.isactive_m);
  EXPECT_TRUE(row.isprotected_m);
  EXPECT_EQ(row.ikdevice_primaryphone_m, "");
  EXPECT_EQ(row.name_m, "") << "an insert record's old part is not read";

  // The update is read from the old part first and then the new part. The name and description
  // come from old and tkmodel from new. The description's entities decode, so &amp; becomes & and
  // &CR; becomes a newline.
  auto upd = changeRecord(head +
                          "U</action><time>1</time><old><pkid>p1</pkid><name>Lobby</name>"
                          "<description>A &amp; B&CR;</description></old><new><pkid>p1</pkid>"
                          "<tkmodel>-7</tkmodel></new></msg>\n");
  EXPECT_TRUE(table.process_cnf(upd, nullptr));
  ASSERT_TRUE(table.find("p1", row));
  EXPECT_EQ(row.name_m, "Lobby");
  EXPECT_EQ(row.description_m, "A & B\n");
  EXPECT_EQ(row.tkmodel_m, -7);
  // The row is rebuilt from the record rather than merged into the stored row, so isprotected, set
  // by the insert, falls back to false.
  EXPECT_FALSE(row.isprotected_m) << "a column in neither part takes the default";

  // Query, unknown and empty actions are refused. These records are built directly, with their own
  // error variable, rather than through changeRecord.
  for (const char* refused : {"Q", "X", ""}) {
    SCOPED_TRACE(refused);
    int error = 0;
    QTFTPDB_XMLString query(
        head + refused + "</action><time>1</time><old><pkid>p1</pkid></old></msg>", error);
    EXPECT_FALSE(table.process_cnf(query, nullptr));
  }
  // A delete takes its key from the old part. With only a new part, the record is accepted but the
  // row stays.
  auto onlyNew = changeRecord(head + "D</action><time>1</time><new><pkid>p1</pkid></new></msg>\n");
  EXPECT_TRUE(table.process_cnf(onlyNew, nullptr));
  EXPECT_TRUE(table.find("p1"));
  auto del = changeRecord(head + "D</action><time>1</time><old><pkid>p1</pkid></old></msg>\n");
  EXPECT_TRUE(table.process_cnf(del, nullptr));
  EXPECT_FALSE(table.find("p1"));
}

TEST_F(DeviceTablesTest, PerDeviceChangeRecordsTakeMissingColumnsFromTheOldPart) {
  auto& json = qtftpdb_get_devicejson_table();
  // For a per-device table, a column missing from the new part is taken from the old part. data
  // comes from old with its entities decoded, and fkdevice comes from new.
  auto upd = changeRecord(
      "<msg><type>DB</type><table>devicejson</table><action>U</action><time>1</time>"
      "<old><pkid>j1</pkid><data>{\"a\": \"&lt;b&gt;\"}</data></old>"
      "<new><pkid>j1</pkid><fkdevice>d1</fkdevice></new></msg>\n");
  EXPECT_TRUE(json.process_cnf(upd, nullptr));
  QTFTPDB_DEVICEJSON doc;
  ASSERT_TRUE(json.find("j1", doc));
  EXPECT_EQ(doc.data_m, "{\"a\": \"<b>\"}");
  EXPECT_EQ(*doc.fkdevice_m, "d1");

  auto& dynamic = qtftpdb_get_devicetftpdynamic_table();
  // Checked case by case, each text starting with a lowercase 't' reads true. Every other text
  // reads false, including "T", "True" and "1".
  const std::pair<const char*, bool> toggles[] = {
      {"t", true},  {"true", true},  {"tx", true}, {"f", false}, {"false", false},
      {"T", false}, {"True", false}, {"1", false}, {"", false},
  };
  for (const auto& [text, expected] : toggles) {
    SCOPED_TRACE(text);
    auto ins = changeRecord(
        "<msg><type>DB</type><table>devicetftpdynamic</table><action>I</action><time>1</time>"
        "<new><pkid>t1</pkid><fkdevice>d1</fkdevice><rebuildtoggle>" +
        std::string(text) + "</rebuildtoggle></new></msg>");
    // Each insert reuses pkid t1, so it replaces the previous row and the find below reads the
    // latest toggle.
    EXPECT_TRUE(dynamic.process_cnf(ins, nullptr));
    QTFTPDB_DEVICETFTPDYNAMIC row;
    ASSERT_TRUE(dynamic.find("t1", row));
    EXPECT_EQ(row.rebuildtoggle_m, expected);
  }
}

}  // namespace
