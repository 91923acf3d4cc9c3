// The fifteen tables of phone configuration and SIP profiles in a real SQLite file and a real
// PostgreSQL database: made by the generated DDL, seeded with awkward rows, loaded through the
// generated readers, and kept equal to the database by the change records its triggers append.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "SchemaDatabaseTest.h"
#include "generated/imdb/Registry.h"
#include "generated/imdb/dBProcs.h"
#include "generated/imdb/deviceaddonmodulemapReader.h"
#include "generated/imdb/featurecontrolpolicyReader.h"
#include "generated/imdb/mlppdomainReader.h"
#include "generated/imdb/modelfeaturemapReader.h"
#include "generated/imdb/phonebuttonReader.h"
#include "generated/imdb/phonetemplateReader.h"
#include "generated/imdb/productsupportsfeatureReader.h"
#include "generated/imdb/resourceprioritydefaultnamespaceReader.h"
#include "generated/imdb/resourceprioritynamespaceReader.h"
#include "generated/imdb/sipprofileReader.h"
#include "generated/imdb/softkeytemplateReader.h"
#include "generated/imdb/softkeytemplatedefaultReader.h"
#include "generated/imdb/srstReader.h"
#include "generated/imdb/voicemessagingpilotReader.h"
#include "generated/imdb/voicemessagingprofileReader.h"
#include "imdb/SQLString.h"
#include "imdb/TableDump.h"

namespace qtftp::test {
namespace {

// Ties a table's name, as change records and dumps name it, to its registry index and to the
// function that fills it from the database; kTables holds one such entry for each of the fifteen
// tables.
struct Mirrored {
  // Compared with a change record's table name to route the record, and passed to the dump as the
  // table to write.
  const char* name;
  QTFTPDB_AllTableIndex index;
  // Returns the number of rows it read; loadAll sums these and the tests compare the sum with
  // kSeededRows.
  int (*load)();
};

// Turns a reader type, a row type and a table getter into a plain function with no arguments, so
// every kTables entry has the same load type whatever its table.
template <class Reader, class Row, auto Get>
int loadOne() {
  // The getter runs here, when the load is made, so the reader fills the very table loadAll has
  // just cleared.
  return loadThroughReader<Reader, Row>(Get());
}

// In each entry the name, index, reader, row type and getter must name the same table, or a record
// routed by name would be applied to one table while another was loaded or dumped.
const Mirrored kTables[] = {
    {"productsupportsfeature", qtftpdb_table_productsupportsfeature_e,
     &loadOne<QTFTPDB_Read_PRODUCTSUPPORTSFEATURE_List, QTFTPDB_PRODUCTSUPPORTSFEATURE,
              &qtftpdb_get_productsupportsfeature_table>},
    {"modelfeaturemap", qtftpdb_table_modelfeaturemap_e,
     &loadOne<QTFTPDB_Read_MODELFEATUREMAP_List, QTFTPDB_MODELFEATUREMAP,
              &qtftpdb_get_modelfeaturemap_table>},
    {"phonetemplate", qtftpdb_table_phonetemplate_e,
     &loadOne<QTFTPDB_Read_PHONETEMPLATE_List, QTFTPDB_PHONETEMPLATE,
              &qtftpdb_get_phonetemplate_table>},
    {"phonebutton", qtftpdb_table_phonebutton_e,
     &loadOne<QTFTPDB_Read_PHONEBUTTON_List, QTFTPDB_PHONEBUTTON, &qtftpdb_get_phonebutton_table>},
    {"softkeytemplate", qtftpdb_table_softkeytemplate_e,
     &loadOne<QTFTPDB_Read_SOFTKEYTEMPLATE_List, QTFTPDB_SOFTKEYTEMPLATE,
              &qtftpdb_get_softkeytemplate_table>},
    {"softkeytemplatedefault", qtftpdb_table_softkeytemplatedefault_e,
     &loadOne<QTFTPDB_Read_SOFTKEYTEMPLATEDEFAULT_List, QTFTPDB_SOFTKEYTEMPLATEDEFAULT,
              &qtftpdb_get_softkeytemplatedefault_table>},
    {"featurecontrolpolicy", qtftpdb_table_featurecontrolpolicy_e,
     &loadOne<QTFTPDB_Read_FEATURECONTROLPOLICY_List, QTFTPDB_FEATURECONTROLPOLICY,
              &qtftpdb_get_featurecontrolpolicy_table>},
    {"deviceaddonmodulemap", qtftpdb_table_deviceaddonmodulemap_e,
     &loadOne<QTFTPDB_Read_DEVICEADDONMODULEMAP_List, QTFTPDB_DEVICEADDONMODULEMAP,
              &qtftpdb_get_deviceaddonmodulemap_table>},
    {"sipprofile", qtftpdb_table_sipprofile_e,
     &loadOne<QTFTPDB_Read_SIPPROFILE_List, QTFTPDB_SIPPROFILE, &qtftpdb_get_sipprofile_table>},
    {"srst", qtftpdb_table_srst_e,
     &loadOne<QTFTPDB_Read_SRST_List, QTFTPDB_SRST, &qtftpdb_get_srst_table>},
    {"mlppdomain", qtftpdb_table_mlppdomain_e,
     &loadOne<QTFTPDB_Read_MLPPDOMAIN_List, QTFTPDB_MLPPDOMAIN, &qtftpdb_get_mlppdomain_table>},
    {"voicemessagingpilot", qtftpdb_table_voicemessagingpilot_e,
     &loadOne<QTFTPDB_Read_VOICEMESSAGINGPILOT_List, QTFTPDB_VOICEMESSAGINGPILOT,
              &qtftpdb_get_voicemessagingpilot_table>},
    {"voicemessagingprofile", qtftpdb_table_voicemessagingprofile_e,
     &loadOne<QTFTPDB_Read_VOICEMESSAGINGPROFILE_List, QTFTPDB_VOICEMESSAGINGPROFILE,
              &qtftpdb_get_voicemessagingprofile_table>},
    {"resourceprioritynamespace", qtftpdb_table_resourceprioritynamespace_e,
     &loadOne<QTFTPDB_Read_RESOURCEPRIORITYNAMESPACE_List, QTFTPDB_RESOURCEPRIORITYNAMESPACE,
              &qtftpdb_get_resourceprioritynamespace_table>},
    {"resourceprioritydefaultnamespace", qtftpdb_table_resourceprioritydefaultnamespace_e,
     &loadOne<QTFTPDB_Read_RESOURCEPRIORITYDEFAULTNAMESPACE_List,
              QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE,
              &qtftpdb_get_resourceprioritydefaultnamespace_table>},
};

// A certificate in PEM form of about 16 KB, its lines separated by line feeds; `mark`
// tells two of them apart.
std::string certificate(char mark) {
  std::string text = "-----BEGIN CERTIFICATE-----\n";
  for (int line = 0; line < 256; ++line) {
    // Each of the 256 lines is 63 copies of one letter, cycling from A to Z, then the mark and a
    // line feed: 65 characters, 16640 in all, plus 28 for the header line and 25 for the footer,
    // 16693.
    text += std::string(63, static_cast<char>('A' + line % 26)) + mark + "\n";
  }
  return text + "-----END CERTIFICATE-----";
}

// Holds a single quote, an ampersand, angle brackets, a line feed and non-ASCII characters, so one
// text exercises SQL quoting, XML escaping and the reading of multi-byte text.
const std::string kLabel = "Line 'one' & <two>\nZürich ☎";

// NULL columns and columns left out must read as the records' defaults.
std::string seed() {
  // Quoted by the helper rather than written into the SQL, so the label's single quotes reach the
  // database doubled; the same quoted text seeds both phonebutton and sipprofile.
  const std::string label = QTFTPDB_SQLString::quoted(kLabel);
  return "INSERT INTO productsupportsfeature (enum, tkproduct, tkmodel, tkdeviceprotocol, "
         "tksupportsfeature, param) VALUES (5, 1, 7, 11, 98, 'a&<b>');"
         "INSERT INTO modelfeaturemap (enum, tkdeviceprotocol, tkfeature, tkmodel) "
         "VALUES (0, 11, 9, 7), (1, NULL, 9, 8);"
         "INSERT INTO phonetemplate (pkid, name, numofbuttons, privatetemplate, resettoggle, "
         "tkdeviceprotocol, tkmodel, tkreset, usermodifiable, versionstamp) "
         "VALUES ('pt1', 'Standard 7960 – Zürich', 6, 0, 1, 1, 7, 2, 1, 'v1');"
         "INSERT INTO phonebutton (pkid, buttonnum, fkphonetemplate, isfixedfeature, label, "
         "paramn1, tkfeature) VALUES ('pb1', 1, 'pt1', 1, " +
         label +
         ", 1, 9), ('pb2', 2, 'pt1', 0, NULL, 2, 9);"
         "INSERT INTO softkeytemplate (pkid, description, iksoftkeytemplate_base, name, "
         "softkeyclause, softkeysetclause, versionstamp) VALUES ('sk1', 'O''Hare', NULL, "
         "'Standard User', '1,2,3', '0:1;1:2', 'v1'), ('sk2', NULL, 'sk1', 'Copy', NULL, NULL, "
         "NULL);"
         "INSERT INTO softkeytemplatedefault (pkid, fksoftkeytemplate) VALUES ('skd1', 'sk1');"
         "INSERT INTO featurecontrolpolicy (pkid, clause, description, name, versionstamp) "
         "VALUES ('fp1', '1:0;2:1', 'O''Hare & <co>', 'Default', 'v1'), "
         "('fp2', NULL, NULL, 'Other', NULL);"
         "INSERT INTO deviceaddonmodulemap (pkid, fkdevice, moduleindex, specialloadinformation, "
         "tkmodel) VALUES ('am1', 'dev1', 2, 'Load-1.0', 230), ('am2', 'dev1', 1, NULL, 230);"
         "INSERT INTO sipprofile (pkid, name, description, fkresourceprioritynamespace, "
         "tkvexaversioninsipheader, sipstartmediaport, isstandard, versionstamp, "
         "scriptparameters, zzcallforwarduri, allowixchannel, zztimersubscribeexpires) "
         "VALUES ('sp1', 'Standard SIP Profile', " +
         label +
         ", 'rpn1', 2, 16384, 1, 'v', 'a=1\nb=2', 'x-cfwdall', 1, 120);"
         "INSERT INTO srst (pkid, certificate, name, ipaddr1, port1, issecure, sipipv6addr, "
         "tksrstoption, usermodifiable) VALUES ('srst1', '" +
         certificate('1') +
         "', 'Disable', '10.0.0.1', 2000, 1, '2001:db8::1', 1, 1);"
         "INSERT INTO mlppdomain (pkid, id, name, usermodifiable, versionstamp) "
         "VALUES ('ml1', '000001', 'Domain', 1, 'v1');"
         "INSERT INTO voicemessagingpilot (pkid, description, directorynumber, "
         "fkcallingsearchspace, isdefault) VALUES ('vp1', 'Default', '8000', 'css1', 1), "
         "('vp2', NULL, '8001', NULL, 0);"
         "INSERT INTO voicemessagingprofile (pkid, description, fkvoicemessagingpilot, isdefault, "
         "name, versionstamp, voicemailboxmask) VALUES ('vpr1', 'd', 'vp1', 1, 'NoVoiceMail', "
         "'v', '*');"
         "INSERT INTO resourceprioritynamespace (pkid, description, name) "
         "VALUES ('rpn1', 'Zürich', 'dsn.mil');"
         "INSERT INTO resourceprioritydefaultnamespace (pkid, fkresourceprioritynamespace) "
         "VALUES ('rpd1', 'rpn1');";
}

// One per seeded tuple: 1 productsupportsfeature, 2 modelfeaturemap, 1 phonetemplate, 2
// phonebutton, 2 softkeytemplate, 1 softkeytemplatedefault, 2 featurecontrolpolicy, 2
// deviceaddonmodulemap, 1 each of sipprofile, srst and mlppdomain, 2 voicemessagingpilot, and 1
// each of the last three tables.
const int kSeededRows = 21;

class PhoneAndSipLoadTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    // Seeding is skipped after a fatal failure in the base set-up, so no SQL is run against a
    // database that was not made.
    if (!HasFatalFailure()) {
      m_shell->run(seed());
    }
  }

  // Empties the fifteen tables and loads them again; the number of rows read.
  static int loadAll() {
    int rows = 0;
    for (const Mirrored& table : kTables) {
      // Clearing first makes the count and the contents come from this load alone; in the change
      // test the tables still hold the applied records when this runs again.
      qtftpdb_get_table(table.index).clear();
      rows += table.load();
    }
    return rows;
  }

  // Dumps the fifteen tables into a new folder `name` of the test's root.
  std::string dumpAll(const std::string& name) {
    // The folder is new, so each call needs its own name; the change test dumps into "applied" and
    // "loaded" side by side.
    const std::string folder = m_root.makeDir("/tmp/" + name).string();
    QTFTPDB_dBProcs procs;
    for (const Mirrored& table : kTables) {
      // Each table is dumped whether or not it has rows, so the comparison can open one file per
      // table name.
      EXPECT_TRUE(procs.QTFTPDB_ToXml_Any_TABLE(std::string(table.name), folder.c_str()));
    }
    return folder;
  }
};

TEST_P(PhoneAndSipLoadTest, EveryRowArrivesWithItsAwkwardValuesAndDefaults) {
  // An ASSERT, as the lookups below only make sense once every seeded row has been read.
  ASSERT_EQ(loadAll(), kSeededRows);
  QTFTPDB_PRODUCTSUPPORTSFEATURE feature;
  ASSERT_TRUE(qtftpdb_get_productsupportsfeature_table().find(5, feature));
  EXPECT_EQ(feature.param_m, "a&<b>");
  QTFTPDB_MODELFEATUREMAP_LIST features;
  // Row 1 was seeded with a NULL tkdeviceprotocol, so finding it under protocol 0 shows the NULL
  // read as the integer default.
  EXPECT_TRUE(
      qtftpdb_get_modelfeaturemap_table().build_list_given_mfi_tkmodel_tkdeviceprotocol_tkfeature(
          8, 0, 9, features, nullptr, nullptr, QTFTPDB_CLEAR))
      << "a NULL protocol reads as 0";

  QTFTPDB_PHONETEMPLATE phonetemplate;
  ASSERT_TRUE(qtftpdb_get_phonetemplate_row_given_phonetemplate_pkid("pt1", phonetemplate));
  EXPECT_EQ(phonetemplate.name_m, "Standard 7960 – Zürich");
  EXPECT_EQ(phonetemplate.numofbuttons_m, 6);
  EXPECT_TRUE(phonetemplate.resettoggle_m && phonetemplate.usermodifiable_m);
  EXPECT_FALSE(phonetemplate.privatetemplate_m);
  QTFTPDB_PHONEBUTTON_LIST buttons;
  ASSERT_TRUE(qtftpdb_get_phonebutton_table().build_list_given_fkphonetemplate(
      "pt1", buttons, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(buttons.size(), 2u);
  QTFTPDB_PHONEBUTTON button;
  ASSERT_TRUE(qtftpdb_get_phonebutton_table().find("pb1", button));
  // The label must come back byte for byte, line feed and non-ASCII characters included.
  EXPECT_EQ(button.label_m, kLabel);
  EXPECT_TRUE(button.isfixedfeature_m);

  QTFTPDB_SOFTKEYTEMPLATE softkeys;
  ASSERT_TRUE(qtftpdb_get_softkeytemplate_row_given_softkeytemplate_pkid("sk2", softkeys));
  EXPECT_EQ(softkeys.iksoftkeytemplate_base_m, "sk1");
  // sk2's description was seeded NULL and reads as the empty text.
  EXPECT_EQ(softkeys.description_m, "");
  QTFTPDB_SOFTKEYTEMPLATEDEFAULT softkeysDefault;
  // Looked up by row number 1, the number the single seeded row took on load.
  ASSERT_TRUE(qtftpdb_get_softkeytemplatedefault_table().find_ith_record(1, softkeysDefault));
  EXPECT_EQ(*softkeysDefault.fksoftkeytemplate_m, "sk1");
  QTFTPDB_FEATURECONTROLPOLICY policy;
  ASSERT_TRUE(qtftpdb_get_featurecontrolpolicy_row_given_featurecontrolpolicy_pkid("fp1", policy));
  EXPECT_EQ(policy.description_m, "O'Hare & <co>");
  QTFTPDB_DEVICEADDONMODULEMAP_LIST modules;
  ASSERT_TRUE(qtftpdb_get_deviceaddonmodulemap_table().build_list_given_fkdevice(
      "dev1", modules, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(modules.size(), 2u);

  QTFTPDB_SIPPROFILE sip;
  ASSERT_TRUE(qtftpdb_get_sipprofile_row_given_sipprofile_pkid("sp1", sip));
  EXPECT_EQ(sip.description_m, kLabel);
  EXPECT_EQ(sip.scriptparameters_m, "a=1\nb=2");
  EXPECT_EQ(sip.tkvexaversioninsipheader_m, 2);
  EXPECT_EQ(sip.sipstartmediaport_m, 16384);
  EXPECT_EQ(sip.zztimersubscribeexpires_m, 120);
  EXPECT_TRUE(sip.isstandard_m && sip.allowixchannel_m);
  // zzcallstats was left out of the seeded INSERT, so it holds the record's default, false.
  EXPECT_FALSE(sip.zzcallstats_m);
  EXPECT_EQ(*sip.fkresourceprioritynamespace_m, "rpn1");
  // fksipnormalizationscript was left out of the seed, so it holds the interned empty text.
  EXPECT_EQ(sip.fksipnormalizationscript_m, gStrDict2.find(""));
  QTFTPDB_SRST srst;
  ASSERT_TRUE(qtftpdb_get_srst_row_given_srst_pkid("srst1", srst));
  // The whole 16693-character certificate, line feeds included, must arrive unchanged.
  EXPECT_EQ(srst.certificate_m, certificate('1'));
  EXPECT_GT(srst.certificate_m.size(), 16000u);
  EXPECT_EQ(srst.sipipv6addr_m, "2001:db8::1");
  EXPECT_EQ(srst.port1_m, 2000);
  EXPECT_TRUE(srst.issecure_m);
  QTFTPDB_MLPPDOMAIN_LIST domains;
  EXPECT_TRUE(qtftpdb_get_mlppdomain_table().build_list_given_id("000001", domains, nullptr,
                                                                 nullptr, QTFTPDB_CLEAR));

  std::string pkid;
  // vp1 is the pilot seeded with isdefault 1; vp2, seeded with 0, does not take its place.
  ASSERT_TRUE(qtftpdb_get_voicemessagingpilot_table().get_default_pkid(pkid));
  EXPECT_EQ(pkid, "vp1");
  ASSERT_TRUE(qtftpdb_get_voicemessagingprofile_table().get_default_pkid(pkid));
  EXPECT_EQ(pkid, "vpr1");
  QTFTPDB_VOICEMESSAGINGPILOT pilot;
  ASSERT_TRUE(qtftpdb_get_voicemessagingpilot_table().find("vp2", pilot));
  // vp2's calling search space was seeded NULL and holds the interned empty text.
  EXPECT_EQ(pilot.fkcallingsearchspace_m, gStrDict2.find(""));
  QTFTPDB_RESOURCEPRIORITYNAMESPACE space;
  ASSERT_TRUE(qtftpdb_get_resourceprioritynamespace_row_given_resourceprioritynamespace_pkid(
      "rpn1", space));
  EXPECT_EQ(space.description_m, "Zürich");
  QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE defaultSpace;
  ASSERT_TRUE(
      qtftpdb_get_resourceprioritydefaultnamespace_table().find_ith_record(1, defaultSpace));
  EXPECT_EQ(*defaultSpace.fkresourceprioritynamespace_m, "rpn1");
}

// The change path completes a large column that a record carries as "changed" by reading it
// from the database, keyed by the row's pkid, before the table applies the record.
void rereadCertificate(QTFTPDB_XMLString& record) {
  // Set by clrNewStr; the record is left as it is unless that call returns 0 and the column holds
  // exactly "changed".
  std::string value;
  // Deletes and records of other tables pass through untouched, as only srst has this column.
  if (record.getTable() != "srst" || record.getAction() == "D" ||
      record.clrNewStr("certificate", value) != 0 || value != "changed") {
    return;
  }
  std::string pkid;
  // The key is read from the record's new part, which inserts and updates carry.
  ASSERT_EQ(record.getNewGuid("pkid", pkid), 0);
  CFastAccessFactory factory;
  // A cursor for the srst table, handed to the reader below and destroyed by the same factory at
  // the end.
  QTFTPDB_FastAccess* cursor = factory.Create("srst");
  {
    // The reader lives in its own scope so it is gone before the cursor it reads from is
    // destroyed.
    QTFTPDB_Read_SRST_List reader(cursor);
    // Selects the one row with this pkid; the key is quoted so a quote in it cannot break the
    // clause.
    reader.SelectCustom(" where pkid = " + QTFTPDB_SQLString::quoted(pkid));
    ASSERT_FALSE(reader.IsEOF());
    // The full certificate replaces "changed" in the record, so the table applies the database's
    // real value.
    EXPECT_EQ(record.putNewStr("certificate", reader.get_certificate()), 0);
  }
  factory.Destroy(&cursor);
}

// Rows written by the database's own program after the load reach the tables through the
// change records alone; the tables then dump exactly as a fresh load of the database does.
TEST_P(PhoneAndSipLoadTest, ChangesWrittenAfterTheLoadMirrorTheDatabase) {
  ASSERT_EQ(loadAll(), kSeededRows);
  // The count of records already appended, by the seed among others, so that only those written by
  // the statements below are read back.
  const int before = static_cast<int>(m_shell->records().size());
  m_shell->run(
      "UPDATE productsupportsfeature SET param = 'y''z', tkdeviceprotocol = 12 WHERE enum = 5;"
      "DELETE FROM modelfeaturemap WHERE enum = 1;"
      "UPDATE phonetemplate SET name = 'Renamed <x>', resettoggle = 0 WHERE pkid = 'pt1';"
      "INSERT INTO phonebutton (pkid, buttonnum, fkphonetemplate, label, tkfeature) "
      "VALUES ('pb3', 3, 'pt1', 'Ünïcode & ''quote''', 21);"
      "UPDATE softkeytemplate SET softkeyclause = '4,5', resettoggle = 1 WHERE pkid = 'sk1';"
      "UPDATE softkeytemplatedefault SET fksoftkeytemplate = 'sk2' WHERE pkid = 'skd1';"
      "DELETE FROM featurecontrolpolicy WHERE pkid = 'fp1';"
      "UPDATE deviceaddonmodulemap SET fkdevice = 'dev2', moduleindex = 3 WHERE pkid = 'am1';"
      "UPDATE sipprofile SET tkvexaversioninsipheader = 3, fksipnormalizationscript = 'scr', "
      "zzcallstats = 1, description = NULL WHERE pkid = 'sp1';"
      "UPDATE srst SET certificate = '" +
      certificate('2') +
      "', port1 = 2001 WHERE pkid = 'srst1';"
      "INSERT INTO srst (pkid, name, certificate) VALUES ('srst2', 'Second', '" +
      certificate('3') +
      "');"
      "INSERT INTO mlppdomain (pkid, id, name) VALUES ('ml2', '000002', 'Second');"
      "UPDATE voicemessagingpilot SET isdefault = 0, directorynumber = '8002' WHERE pkid = 'vp1';"
      "UPDATE voicemessagingprofile SET voicemailboxmask = 'Zürich' WHERE pkid = 'vpr1';"
      "UPDATE resourceprioritynamespace SET description = 'line1\nline2' WHERE pkid = 'rpn1';"
      "UPDATE resourceprioritydefaultnamespace SET fkresourceprioritynamespace = NULL;");
  const std::vector<std::string> records = m_shell->records(before);
  // Sixteen statements each change exactly one row, including the unfiltered update of
  // resourceprioritydefaultnamespace, which holds only rpd1; one record per changed row.
  ASSERT_EQ(records.size(), 16u);
  for (const std::string& text : records) {
    int error = 0;
    QTFTPDB_XMLString record(text, error);
    ASSERT_EQ(error, 0) << text;
    // The certificate is completed before the record reaches its table, so the table gets the text
    // rather than the marker.
    rereadCertificate(record);
    const auto table = std::find_if(std::begin(kTables), std::end(kTables),
                                    [&](const auto& t) { return record.getTable() == t.name; });
    // Every record must name one of the fifteen tables; an unknown name stops the test with the
    // record's text.
    ASSERT_NE(table, std::end(kTables)) << text;
    // process_cnf returns true for each record that is applied.
    EXPECT_TRUE(qtftpdb_get_table(table->index).process_cnf(record, nullptr)) << text;
  }
  QTFTPDB_SRST srst;
  ASSERT_TRUE(qtftpdb_get_srst_table().find("srst2", srst));
  // srst2 was inserted after the load and reached the table only through its record.
  EXPECT_EQ(srst.certificate_m, certificate('3'));
  std::string pkid;
  // vp1's update cleared its flag and vp2 was never flagged, so no default key is held.
  EXPECT_FALSE(qtftpdb_get_voicemessagingpilot_table().get_default_pkid(pkid));

  const std::string applied = dumpAll("applied");
  // The 21 seeded rows plus pb3, srst2 and ml2, less the deleted modelfeaturemap and
  // featurecontrolpolicy rows, make 22.
  ASSERT_EQ(loadAll(), kSeededRows + 1);
  const std::string loaded = dumpAll("loaded");
  for (const Mirrored& table : kTables) {
    SCOPED_TRACE(table.name);
    // Equal files show the change records left each table exactly as a fresh load from the
    // database leaves it.
    EXPECT_EQ(readFile(QTFTPDB_TableDump::dumpPath(applied.c_str(), table.name)),
              readFile(QTFTPDB_TableDump::dumpPath(loaded.c_str(), table.name)));
  }
}

// Runs each test once against SQLite and once against PostgreSQL, each run named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, PhoneAndSipLoadTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
