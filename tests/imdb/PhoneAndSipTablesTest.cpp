// What the fifteen tables of phone configuration and SIP profiles add to the shared behaviour:
// memory figures, row texts, index forms, the default-row flag, change application and the SQL
// texts of the restore, each table by its own rules.
#include <gtest/gtest.h>

#include <functional>

#include "HostLock.h"
#include "TableTestSupport.h"
#include "generated/imdb/Registry.h"

namespace {

using qtftp::test::checkIndex;
using qtftp::test::columnsHolding;
using qtftp::test::expectTextCases;
using qtftp::test::keyed;
using qtftp::test::queryRecord;
using qtftp::test::runAll;
using qtftp::test::TextCase;
using qtftp::test::textCase;

// Its 36 characters enter the memory figures wherever it is a key or an interned text: 28 + 36 as
// a stored key, 20 + 36 as an interned one.
const std::string kPkid = "6f1c0a52-1111-2222-3333-444455556666";  // 36 characters

// SetUp empties each of these before every test, so the figures, counts and default keys below
// start from empty tables.
const QTFTPDB_AllTableIndex kTables[] = {qtftpdb_table_productsupportsfeature_e,
                                         qtftpdb_table_modelfeaturemap_e,
                                         qtftpdb_table_phonetemplate_e,
                                         qtftpdb_table_phonebutton_e,
                                         qtftpdb_table_softkeytemplate_e,
                                         qtftpdb_table_softkeytemplatedefault_e,
                                         qtftpdb_table_featurecontrolpolicy_e,
                                         qtftpdb_table_deviceaddonmodulemap_e,
                                         qtftpdb_table_sipprofile_e,
                                         qtftpdb_table_srst_e,
                                         qtftpdb_table_mlppdomain_e,
                                         qtftpdb_table_voicemessagingpilot_e,
                                         qtftpdb_table_voicemessagingprofile_e,
                                         qtftpdb_table_resourceprioritynamespace_e,
                                         qtftpdb_table_resourceprioritydefaultnamespace_e};

class PhoneAndSipTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before the tables are cleared, so every table call in the tests runs under the
    // host lock.
    qtftp::test::HostLock::install();
    for (QTFTPDB_AllTableIndex index : kTables) {
      // The tables are process-wide, so rows left by an earlier test would otherwise change the
      // deltas and lookups.
      qtftpdb_get_table(index).clear();
    }
  }
};

// A record's own size and virtual size, and what storing `row` adds to the table's counters.
struct Figures {
  // Taken from a default-constructed record, so it does not depend on the texts set in the stored
  // row.
  size_t record;
  size_t recordVirtual;
  // How much mem_size grew from the one insert.
  size_t stored;
  // How much the part of virtual_mem_size above mem_size grew, so nothing counted in stored is
  // counted here again.
  size_t storedVirtual;
  // Defaulted comparison lets EXPECT_EQ compare all four figures at once; the operator below
  // prints them when they differ.
  bool operator==(const Figures&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Figures& f) {
  return out << "{" << f.record << ", " << f.recordVirtual << ", " << f.stored << ", "
             << f.storedVirtual << "}";
}

template <class Table, class Row>
Figures measure(Table& table, const Row& row) {
  // Read before the insert, so the figures are deltas and hold even when the table already has
  // rows.
  const size_t mem = table.mem_size();
  // virtual_mem_size includes mem_size; subtracting leaves only the virtual part.
  const size_t virt = table.virtual_mem_size() - mem;
  // The row goes in under its own key, so a row with an unset key is stored under the empty key.
  EXPECT_TRUE(table.insert(row.key(), row, nullptr));
  // An unfilled record of the same type gives the record's own sizes.
  const Row empty;
  return {empty.mem_size(), empty.virtual_mem_size(), table.mem_size() - mem,
          table.virtual_mem_size() - table.mem_size() - virt};
}

TEST_F(PhoneAndSipTablesTest, MemoryFiguresOfEachTable) {
  // Returns the interned handle that the foreign-key members hold.
  const auto interned = [](const std::string& text) { return gStrDict2.find(text); };
  auto phonetemplate = keyed<QTFTPDB_PHONETEMPLATE>(kPkid);
  phonetemplate.name_m = "Standard 7960";
  auto button = keyed<QTFTPDB_PHONEBUTTON>(kPkid);
  button.fkphonetemplate_m = interned(kPkid);
  button.label_m = "Line 1";
  auto softkeys = keyed<QTFTPDB_SOFTKEYTEMPLATE>(kPkid);
  softkeys.name_m = "Standard User";
  auto softkeysDefault = keyed<QTFTPDB_SOFTKEYTEMPLATEDEFAULT>(kPkid);
  softkeysDefault.fksoftkeytemplate_m = interned(kPkid);
  auto policy = keyed<QTFTPDB_FEATURECONTROLPOLICY>(kPkid);
  policy.name_m = "Default";
  policy.clause_m = "1:0;2:1";
  auto module = keyed<QTFTPDB_DEVICEADDONMODULEMAP>(kPkid);
  module.fkdevice_m = interned(kPkid);
  auto sip = keyed<QTFTPDB_SIPPROFILE>(kPkid);
  sip.name_m = "Standard SIP Profile";
  sip.fkresourceprioritynamespace_m = interned(kPkid);
  sip.fksdpattributelist_m = interned("x");
  auto srst = keyed<QTFTPDB_SRST>(kPkid);
  srst.name_m = "Disable";
  srst.certificate_m = "cert";
  auto domain = keyed<QTFTPDB_MLPPDOMAIN>(kPkid);
  domain.id_m = "000001";
  domain.name_m = "D";
  auto pilot = keyed<QTFTPDB_VOICEMESSAGINGPILOT>(kPkid);
  pilot.directorynumber_m = "8000";
  pilot.fkcallingsearchspace_m = interned(kPkid);
  auto profile = keyed<QTFTPDB_VOICEMESSAGINGPROFILE>(kPkid);
  profile.name_m = "Default";
  profile.fkvoicemessagingpilot_m = interned(kPkid);
  auto space = keyed<QTFTPDB_RESOURCEPRIORITYNAMESPACE>(kPkid);
  space.name_m = "dsn.mil";
  auto defaultSpace = keyed<QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE>(kPkid);
  defaultSpace.fkresourceprioritynamespace_m = interned(kPkid);
  // Left with no namespace, so its case shows what a row with an empty foreign key costs.
  auto emptyDefaultSpace = keyed<QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE>("other");

  // A stored row adds 28 for its key (8 for an int key), its record, 8 for its row number and
  // 12 for each index entry; the virtual counter grows by the interned texts' 20 + length.
  const struct {
    // Traced for phonetemplate: 28 for the key, 91 for the record, 36 for kPkid, 13 for "Standard
    // 7960", 8 for the row number and 12 for its one index, on name; sipprofile adds 12 for each
    // of three indexed values, and its virtual growth 80 + 36 + 1 = 117 includes 20 + 36 for kPkid
    // and 20 + 1 for "x".
    const char* table;
    // Run inside the loop after SetUp has emptied the tables; the lambdas see the rows above by
    // reference.
    std::function<Figures()> measured;
    // In Figures' member order: record, record virtual, stored and stored virtual.
    Figures expected;
  } cases[] = {
      {"productsupportsfeature",
       [] {
         // A default record: an int key of 0 and no texts set.
         return measure(qtftpdb_get_productsupportsfeature_table(),
                        QTFTPDB_PRODUCTSUPPORTSFEATURE());
       },
       {44, 0, 44 + 88, 0}},
      {"modelfeaturemap",
       [] { return measure(qtftpdb_get_modelfeaturemap_table(), QTFTPDB_MODELFEATUREMAP()); },
       {16, 0, 44, 0}},
      {"phonetemplate",
       [&] { return measure(qtftpdb_get_phonetemplate_table(), phonetemplate); },
       {91, 0, 28 + 91 + 36 + 13 + 8 + 12, 0}},
      {"phonebutton",
       [&] { return measure(qtftpdb_get_phonebutton_table(), button); },
       {122, 20, 28 + 122 + 36 + 6 + 8 + 12, 56}},
      {"softkeytemplate",
       [&] { return measure(qtftpdb_get_softkeytemplate_table(), softkeys); },
       {173, 0, 28 + 173 + 36 + 13 + 8 + 12, 0}},
      {"softkeytemplatedefault",
       [&] { return measure(qtftpdb_get_softkeytemplatedefault_table(), softkeysDefault); },
       {28, 20, 28 + 28 + 36 + 8 + 12, 56}},
      {"featurecontrolpolicy",
       [&] { return measure(qtftpdb_get_featurecontrolpolicy_table(), policy); },
       {120, 0, 28 + 120 + 36 + 7 + 7 + 8 + 12, 0}},
      {"deviceaddonmodulemap",
       [&] { return measure(qtftpdb_get_deviceaddonmodulemap_table(), module); },
       {60, 20, 28 + 60 + 36 + 8 + 12, 56}},
      {"sipprofile",
       [&] { return measure(qtftpdb_get_sipprofile_table(), sip); },
       {558, 80, 28 + 558 + 36 + 20 + 8 + 12 * 3, 80 + 36 + 1}},
      {"srst",
       [&] { return measure(qtftpdb_get_srst_table(), srst); },
       {279, 0, 28 + 279 + 36 + 7 + 4 + 8 + 12, 0}},
      {"mlppdomain",
       [&] { return measure(qtftpdb_get_mlppdomain_table(), domain); },
       {97, 0, 28 + 97 + 36 + 6 + 1 + 8 + 12 * 2, 0}},
      {"voicemessagingpilot",
       [&] { return measure(qtftpdb_get_voicemessagingpilot_table(), pilot); },
       {82, 20, 28 + 82 + 36 + 4 + 8 + 12, 56}},
      {"voicemessagingprofile",
       [&] { return measure(qtftpdb_get_voicemessagingprofile_table(), profile); },
       {130, 20, 28 + 130 + 36 + 7 + 8 + 12 * 2, 56}},
      {"resourceprioritynamespace",
       [&] { return measure(qtftpdb_get_resourceprioritynamespace_table(), space); },
       {77, 0, 28 + 77 + 36 + 7 + 8 + 12, 0}},
      {"resourceprioritydefaultnamespace",
       [&] { return measure(qtftpdb_get_resourceprioritydefaultnamespace_table(), defaultSpace); },
       {28, 20, 28 + 28 + 36 + 8 + 12, 56}},
      {"resourceprioritydefaultnamespace with no namespace",
       [&] {
         // A second row in this table: the key "other" costs 28 + 5, no index entry is added for
         // the empty namespace, and the virtual part grows by 20, the 20 + 0 of an empty interned
         // text.
         return measure(qtftpdb_get_resourceprioritydefaultnamespace_table(), emptyDefaultSpace);
       },
       {28, 20, 28 + 28 + 5 + 8, 20}},
  };
  // Only resourceprioritydefaultnamespace is measured twice; as measure takes deltas, the second
  // figure does not include the first row.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(c.measured(), c.expected);
  }
}

TEST_F(PhoneAndSipTablesTest, DefaultRecordsWriteEveryColumnInMemberOrder) {
  // In each expected text the key comes first and the other columns follow alphabetically; empty
  // and interned texts read null, ints 0 and bools f.
  const TextCase cases[] = {
      textCase<QTFTPDB_PRODUCTSUPPORTSFEATURE>(
          "enum:0 param:null tkdeviceprotocol:0 tkmodel:0 tkproduct:0 tksupportsfeature:0"),
      textCase<QTFTPDB_MODELFEATUREMAP>("enum:0 tkdeviceprotocol:0 tkfeature:0 tkmodel:0"),
      textCase<QTFTPDB_PHONETEMPLATE>(
          "pkid:null name:null numofbuttons:0 privatetemplate:f resettoggle:f "
          "tkdeviceprotocol:0 tkmodel:0 tkreset:0 usermodifiable:f versionstamp:null"),
      textCase<QTFTPDB_PHONEBUTTON>(
          "pkid:null buttonnum:0 fkphonetemplate:null isfixedfeature:f label:null paramn1:0 "
          "paramn2:0 paramt1:null paramt2:null resettoggle:f tkfeature:0 tkreset:0"),
      textCase<QTFTPDB_SOFTKEYTEMPLATE>(
          "pkid:null description:null iksoftkeytemplate_base:null name:null resettoggle:f "
          "softkeyclause:null softkeysetclause:null tkreset:0 versionstamp:null"),
      textCase<QTFTPDB_SOFTKEYTEMPLATEDEFAULT>("pkid:null fksoftkeytemplate:null"),
      textCase<QTFTPDB_FEATURECONTROLPOLICY>(
          "pkid:null clause:null description:null name:null versionstamp:null"),
      textCase<QTFTPDB_DEVICEADDONMODULEMAP>(
          "pkid:null fkdevice:null moduleindex:0 specialloadinformation:null tkmodel:0"),
      textCase<QTFTPDB_SRST>(
          "pkid:null certificate:null certificateproviderport:0 ipaddr1:null ipaddr2:null "
          "ipaddr3:null issecure:f name:null port1:0 port2:0 port3:0 resettoggle:f "
          "sipipaddr1:null sipipaddr2:null sipipaddr3:null sipipv6addr:null sipport1:0 "
          "sipport2:0 sipport3:0 tkreset:0 tksrstoption:0 usermodifiable:f"),
      textCase<QTFTPDB_MLPPDOMAIN>(
          "pkid:null id:null name:null usermodifiable:f versionstamp:null"),
      textCase<QTFTPDB_VOICEMESSAGINGPILOT>(
          "pkid:null description:null directorynumber:null fkcallingsearchspace:null "
          "isdefault:f resettoggle:f tkreset:0"),
      textCase<QTFTPDB_VOICEMESSAGINGPROFILE>(
          "pkid:null description:null fkvoicemessagingpilot:null isdefault:f name:null "
          "resettoggle:f tkreset:0 versionstamp:null voicemailboxmask:null"),
      textCase<QTFTPDB_RESOURCEPRIORITYNAMESPACE>(
          "pkid:null description:null name:null resettoggle:f tkreset:0"),
      textCase<QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE>(
          "pkid:null fkresourceprioritynamespace:null"),
  };
  expectTextCases(cases);

  // The SIP profile's hundred columns: 13 texts and 4 interned texts written "null", 49 ints
  // "0", 34 bools "f", with tkvexaversioninsipheader kept out of alphabetical place.
  const TextCase sip = textCase<QTFTPDB_SIPPROFILE>("");
  EXPECT_TRUE(sip.readsBack);
  // 13 texts and 4 interned texts make 17; with 49 ints and 34 bools that accounts for all 100
  // columns.
  EXPECT_EQ(columnsHolding(sip.text, "null"), 17u);
  EXPECT_EQ(columnsHolding(sip.text, "0"), 49u);
  EXPECT_EQ(columnsHolding(sip.text, "f"), 34u);
  // The first match of this prefix must be where the old part starts: pkid leads and
  // allowixchannel, first alphabetically, comes directly after it.
  EXPECT_EQ(sip.text.find("<old><pkid>null</pkid><allowixchannel>f</allowixchannel>"),
            sip.text.find("<old>"));
  // The v of tkvexaversioninsipheader sorts after the d of tkdscpvalue_audiocalls, so finding it
  // between these two shows it is kept out of alphabetical place.
  EXPECT_NE(sip.text.find("<tkcallinglineidentification>0</tkcallinglineidentification>"
                          "<tkvexaversioninsipheader>0</tkvexaversioninsipheader>"
                          "<tkdscpvalue_audiocalls>0</tkdscpvalue_audiocalls>"),
            std::string::npos);
  // zztimersubscribeexpires closes the old part, so it is the last column written.
  EXPECT_NE(sip.text.find("<zztimersubscribeexpires>0</zztimersubscribeexpires></old>"),
            std::string::npos);
}

TEST_F(PhoneAndSipTablesTest, IndexesTakeTheirValueLowerCasedOrAsItIs) {
  // kLower marks an index that takes the value lower-cased, kExact one that takes it as it is; in
  // the checks below every name index is lower-cased and every foreign-key or id index exact.
  constexpr bool kLower = true;
  constexpr bool kExact = false;
  runAll({
      {"phonetemplate name",
       [] {
         checkIndex(qtftpdb_get_phonetemplate_table(), &QTFTPDB_PHONETEMPLATE::name_m,
                    &QTFTPDB_PHONETEMPLATE_TABLE::build_list_given_name, kLower);
       }},
      {"phonebutton fkphonetemplate",
       [] {
         checkIndex(qtftpdb_get_phonebutton_table(), &QTFTPDB_PHONEBUTTON::fkphonetemplate_m,
                    &QTFTPDB_PHONEBUTTON_TABLE::build_list_given_fkphonetemplate, kExact);
       }},
      {"softkeytemplate name",
       [] {
         checkIndex(qtftpdb_get_softkeytemplate_table(), &QTFTPDB_SOFTKEYTEMPLATE::name_m,
                    &QTFTPDB_SOFTKEYTEMPLATE_TABLE::build_list_given_name, kLower);
       }},
      {"softkeytemplatedefault fksoftkeytemplate",
       [] {
         checkIndex(qtftpdb_get_softkeytemplatedefault_table(),
                    &QTFTPDB_SOFTKEYTEMPLATEDEFAULT::fksoftkeytemplate_m,
                    &QTFTPDB_SOFTKEYTEMPLATEDEFAULT_TABLE::build_list_given_fksoftkeytemplate,
                    kExact);
       }},
      {"featurecontrolpolicy name",
       [] {
         checkIndex(qtftpdb_get_featurecontrolpolicy_table(), &QTFTPDB_FEATURECONTROLPOLICY::name_m,
                    &QTFTPDB_FEATURECONTROLPOLICY_TABLE::build_list_given_name, kLower);
       }},
      {"deviceaddonmodulemap fkdevice",
       [] {
         checkIndex(qtftpdb_get_deviceaddonmodulemap_table(),
                    &QTFTPDB_DEVICEADDONMODULEMAP::fkdevice_m,
                    &QTFTPDB_DEVICEADDONMODULEMAP_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"sipprofile fkresourceprioritynamespace",
       [] {
         checkIndex(
             qtftpdb_get_sipprofile_table(), &QTFTPDB_SIPPROFILE::fkresourceprioritynamespace_m,
             &QTFTPDB_SIPPROFILE_TABLE::build_list_given_fkresourceprioritynamespace, kExact);
       }},
      {"sipprofile fksipnormalizationscript",
       [] {
         // Cleared before each later check on sipprofile, so each starts from an empty table as
         // the first one did after SetUp.
         qtftpdb_get_sipprofile_table().clear();
         checkIndex(qtftpdb_get_sipprofile_table(), &QTFTPDB_SIPPROFILE::fksipnormalizationscript_m,
                    &QTFTPDB_SIPPROFILE_TABLE::build_list_given_fksipnormalizationscript, kExact);
       }},
      {"sipprofile fksdpattributelist",
       [] {
         qtftpdb_get_sipprofile_table().clear();
         checkIndex(qtftpdb_get_sipprofile_table(), &QTFTPDB_SIPPROFILE::fksdpattributelist_m,
                    &QTFTPDB_SIPPROFILE_TABLE::build_list_given_fksdpattributelist, kExact);
       }},
      {"sipprofile fkresourceprioritynamespacelist",
       [] {
         qtftpdb_get_sipprofile_table().clear();
         checkIndex(
             qtftpdb_get_sipprofile_table(), &QTFTPDB_SIPPROFILE::fkresourceprioritynamespacelist_m,
             &QTFTPDB_SIPPROFILE_TABLE::build_list_given_fkresourceprioritynamespacelist, kExact);
       }},
      {"sipprofile name",
       [] {
         qtftpdb_get_sipprofile_table().clear();
         checkIndex(qtftpdb_get_sipprofile_table(), &QTFTPDB_SIPPROFILE::name_m,
                    &QTFTPDB_SIPPROFILE_TABLE::build_list_given_name, kLower);
       }},
      {"srst name",
       [] {
         checkIndex(qtftpdb_get_srst_table(), &QTFTPDB_SRST::name_m,
                    &QTFTPDB_SRST_TABLE::build_list_given_name, kLower);
       }},
      {"mlppdomain id",
       [] {
         checkIndex(qtftpdb_get_mlppdomain_table(), &QTFTPDB_MLPPDOMAIN::id_m,
                    &QTFTPDB_MLPPDOMAIN_TABLE::build_list_given_id, kExact);
       }},
      {"mlppdomain name",
       [] {
         // A second check on mlppdomain, so the rows of the id check are cleared first.
         qtftpdb_get_mlppdomain_table().clear();
         checkIndex(qtftpdb_get_mlppdomain_table(), &QTFTPDB_MLPPDOMAIN::name_m,
                    &QTFTPDB_MLPPDOMAIN_TABLE::build_list_given_name, kLower);
       }},
      {"voicemessagingpilot fkcallingsearchspace",
       [] {
         checkIndex(qtftpdb_get_voicemessagingpilot_table(),
                    &QTFTPDB_VOICEMESSAGINGPILOT::fkcallingsearchspace_m,
                    &QTFTPDB_VOICEMESSAGINGPILOT_TABLE::build_list_given_fkcallingsearchspace,
                    kExact);
       }},
      {"voicemessagingprofile fkvoicemessagingpilot",
       [] {
         checkIndex(qtftpdb_get_voicemessagingprofile_table(),
                    &QTFTPDB_VOICEMESSAGINGPROFILE::fkvoicemessagingpilot_m,
                    &QTFTPDB_VOICEMESSAGINGPROFILE_TABLE::build_list_given_fkvoicemessagingpilot,
                    kExact);
       }},
      {"voicemessagingprofile name",
       [] {
         // A second check on voicemessagingprofile, so the rows of the foreign-key check are
         // cleared first.
         qtftpdb_get_voicemessagingprofile_table().clear();
         checkIndex(qtftpdb_get_voicemessagingprofile_table(),
                    &QTFTPDB_VOICEMESSAGINGPROFILE::name_m,
                    &QTFTPDB_VOICEMESSAGINGPROFILE_TABLE::build_list_given_name, kLower);
       }},
      {"resourceprioritynamespace name",
       [] {
         checkIndex(qtftpdb_get_resourceprioritynamespace_table(),
                    &QTFTPDB_RESOURCEPRIORITYNAMESPACE::name_m,
                    &QTFTPDB_RESOURCEPRIORITYNAMESPACE_TABLE::build_list_given_name, kLower);
       }},
      {"resourceprioritydefaultnamespace fkresourceprioritynamespace",
       [] {
         checkIndex(qtftpdb_get_resourceprioritydefaultnamespace_table(),
                    &QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE::fkresourceprioritynamespace_m,
                    &QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE_TABLE::
                        build_list_given_fkresourceprioritynamespace,
                    kExact);
       }},
  });
}

TEST_F(PhoneAndSipTablesTest, ModelFeatureMapKeysModelProtocolAndFeatureAsText) {
  auto& table = qtftpdb_get_modelfeaturemap_table();
  // Putting an existing key again replaces the stored row, which is how the later puts update row
  // 0.
  auto put = [&](int key, int model, int protocol, int feature) {
    QTFTPDB_MODELFEATUREMAP row;
    row.enum_m = key;
    row.tkmodel_m = model;
    row.tkdeviceprotocol_m = protocol;
    row.tkfeature_m = feature;
    EXPECT_TRUE(table.insert(key, row, nullptr));
  };
  QTFTPDB_MODELFEATUREMAP_LIST list;
  // A failed build gives 0, so a miss and an empty list read alike.
  auto found = [&](int model, int protocol, int feature) {
    return table.build_list_given_mfi_tkmodel_tkdeviceprotocol_tkfeature(
               model, protocol, feature, list, nullptr, nullptr, QTFTPDB_CLEAR)
               ? list.size()
               : 0u;
  };
  put(0, 7, 11, 9);
  // Rows 0 and 1 share the same triple, so the index must hold both under one value.
  put(1, 7, 11, 9);
  // Row 2 swaps protocol and feature, so the three parts must be keyed in their order for it to
  // stay apart from (7, 11, 9).
  put(2, 7, 9, 11);
  // A negative model is stored and found like any other value.
  put(3, -1, 0, 0);
  EXPECT_EQ(found(7, 11, 9), 2u);
  EXPECT_EQ(found(7, 9, 11), 1u);
  // The list of the last build holds row 2 alone.
  EXPECT_EQ(list.begin()->enum_m, 2);
  EXPECT_EQ(found(-1, 0, 0), 1u);
  // No row has model 0, so the build fails and found gives 0.
  EXPECT_EQ(found(0, 0, 0), 0u);
  put(0, 7, 11, 10);  // feature 9 -> 10 moves the row
  EXPECT_EQ(found(7, 11, 9), 1u);
  EXPECT_EQ(found(7, 11, 10), 1u);
  // Read before the equal put, so that put's single count can be seen.
  const size_t updates = static_cast<size_t>(table.get_stats().update_cnt_m);
  put(0, 7, 11, 10);  // an equal row counts as an update and changes nothing
  EXPECT_EQ(static_cast<size_t>(table.get_stats().update_cnt_m), updates + 1);
  QTFTPDB_STATS stats;
  // The filling form of get_stats, checked for its per-column text sizes.
  table.get_stats(stats);
  EXPECT_TRUE(stats.column_sizes_m.empty()) << "no text column to count";
}

// The key of the row last stored with `isdefault` set; a removal or update of any flagged row
// empties it, also while another row is still flagged.
template <class Table, class Row>
void checkDefaultRow(Table& table) {
  auto defaultKey = [&] {
    std::string pkid;
    return table.get_default_pkid(pkid) ? pkid : "<none>";
  };
  // Both rows are flagged, so only the order of inserts decides which key is held.
  Row a = keyed<Row>("A");
  a.isdefault_m = true;
  Row b = keyed<Row>("B");
  b.isdefault_m = true;
  EXPECT_EQ(defaultKey(), "<none>");
  table.insert("A", a, nullptr);
  table.insert("B", b, nullptr);
  // B, inserted last, is held although A is flagged too.
  EXPECT_EQ(defaultKey(), "B");
  table.remove("A", nullptr);
  // Removing flagged A empties the key; B's flag does not bring it back.
  EXPECT_EQ(defaultKey(), "<none>") << "B is still flagged";
  table.insert("A", a, nullptr);
  // A flagged insert after the key was emptied sets it again.
  EXPECT_EQ(defaultKey(), "A");
  a.description_m = "changed";
  table.insert("A", a, nullptr);
  EXPECT_EQ(defaultKey(), "A") << "an update that keeps the flag";
  table.insert("B", b, nullptr);
  EXPECT_EQ(defaultKey(), "A") << "an equal row changes nothing";
  a.isdefault_m = false;
  table.insert("A", a, nullptr);
  // Unflagging A empties the key; B, still flagged, is not picked.
  EXPECT_EQ(defaultKey(), "<none>");
  table.insert(
      "C",
      [] {
        Row c = keyed<Row>("C");
        c.isdefault_m = true;
        return c;
      }(),
      nullptr);
  // A new flagged row sets the key as the first insert did.
  EXPECT_EQ(defaultKey(), "C");
  table.clear();
  // Every table keeps the key through a clear (the server-group table must); nothing reads it
  // before the next load sets it again.
  EXPECT_EQ(defaultKey(), "C") << "clear leaves the default key as it was";
}

TEST_F(PhoneAndSipTablesTest, VoiceMessagingTablesRememberTheLastFlaggedRow) {
  runAll({
      {"voicemessagingpilot",
       [] {
         checkDefaultRow<QTFTPDB_VOICEMESSAGINGPILOT_TABLE, QTFTPDB_VOICEMESSAGINGPILOT>(
             qtftpdb_get_voicemessagingpilot_table());
       }},
      {"voicemessagingprofile",
       [] {
         checkDefaultRow<QTFTPDB_VOICEMESSAGINGPROFILE_TABLE, QTFTPDB_VOICEMESSAGINGPROFILE>(
             qtftpdb_get_voicemessagingprofile_table());
       }},
  });
}

// The readers of the default softkey template and of the default namespace take row number 1.
// Once the row numbered 1 is removed, the first row by number stands in for it, so the default
// is not lost while another row remains.
template <class Table, class Row>
void checkRowOneReader(Table& table) {
  // X takes row number 1 and Y number 2.
  table.insert("X", keyed<Row>("X"), nullptr);
  table.insert("Y", keyed<Row>("Y"), nullptr);
  Row row;
  ASSERT_TRUE(table.find_ith_record(1, row));
  EXPECT_EQ(row.pkid_m, "X");
  table.remove("X", nullptr);
  // With number 1 gone, asking for 1 gives the first row by number, Y, whose own number stays 2.
  ASSERT_TRUE(table.find_ith_record(1, row));
  EXPECT_EQ(row.pkid_m, "Y");
  EXPECT_EQ(row.row_idx_m, 2);
  table.insert("Z", keyed<Row>("Z"), nullptr);
  // Z now holds number 1, so it is found ahead of Y.
  ASSERT_TRUE(table.find_ith_record(1, row));
  EXPECT_EQ(row.pkid_m, "Z") << "the new row takes the freed number 1";
  table.clear();
  // An empty table answers no row number.
  EXPECT_FALSE(table.find_ith_record(1, row));
}

TEST_F(PhoneAndSipTablesTest, RowOneReadersFindADefaultAfterRowOneIsRemoved) {
  runAll({
      {"softkeytemplatedefault",
       [] {
         checkRowOneReader<QTFTPDB_SOFTKEYTEMPLATEDEFAULT_TABLE, QTFTPDB_SOFTKEYTEMPLATEDEFAULT>(
             qtftpdb_get_softkeytemplatedefault_table());
       }},
      {"resourceprioritydefaultnamespace",
       [] {
         checkRowOneReader<QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE_TABLE,
                           QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE>(
             qtftpdb_get_resourceprioritydefaultnamespace_table());
       }},
  });
}

// Wraps the given old and new parts in a change message of type DB for `table` and `action`, with
// its time fixed at 1.
QTFTPDB_XMLString change(const std::string& table, const std::string& action,
                         const std::string& parts) {
  int error = 0;
  QTFTPDB_XMLString xml("<msg><type>DB</type><table>" + table + "</table><action>" + action +
                            "</action><time>1</time>" + parts + "</msg>\n",
                        error);
  // A parse error fails the check that built the record, with the record still usable for the rest
  // of it.
  EXPECT_EQ(error, 0);
  return xml;
}

TEST_F(PhoneAndSipTablesTest, ChangeRecordsApplyTheNullRuleAndLeadingDigits) {
  runAll({
      {"featurecontrolpolicy: null in any case in every text column",
       [] {
         auto& table = qtftpdb_get_featurecontrolpolicy_table();
         // Each text column carries NULL in a different case, so each case must read as empty.
         auto record = change("featurecontrolpolicy", "I",
                              "<new><pkid>f1</pkid><clause>NULL</clause><description>null"
                              "</description><name>nUlL</name><versionstamp>Null</versionstamp>"
                              "</new>");
         EXPECT_TRUE(table.process_cnf(record, nullptr));
         QTFTPDB_FEATURECONTROLPOLICY row;
         ASSERT_TRUE(table.find("f1", row));
         // The stored row equals a fresh record with only its key set.
         EXPECT_EQ(row, keyed<QTFTPDB_FEATURECONTROLPOLICY>("f1"));
         std::string xml;
         row.to_xml(xml);
         // The empty texts are written back as null.
         EXPECT_EQ(xml, queryRecord("featurecontrolpolicy",
                                    "pkid:f1 clause:null description:null name:null "
                                    "versionstamp:null"));
       }},
      {"deviceaddonmodulemap: null and trailing text in integers, a column in neither part",
       [] {
         auto& table = qtftpdb_get_deviceaddonmodulemap_table();
         // NULL in an int column and in an interned column must read as 0 and as the interned
         // empty text.
         auto first = change("deviceaddonmodulemap", "I",
                             "<new><pkid>m1</pkid><fkdevice>NULL</fkdevice>"
                             "<moduleindex>NULL</moduleindex></new>");
         // An update of m2, which was never stored, stores it; "12abc" reads as its leading 12,
         // and tkmodel, in neither part, takes its default 0.
         auto second = change("deviceaddonmodulemap", "U",
                              "<old><pkid>m2</pkid><moduleindex>1</moduleindex></old>"
                              "<new><pkid>m2</pkid><moduleindex>12abc</moduleindex>"
                              "<fkdevice>dev</fkdevice></new>");
         EXPECT_TRUE(table.process_cnf(first, nullptr));
         EXPECT_TRUE(table.process_cnf(second, nullptr));
         QTFTPDB_DEVICEADDONMODULEMAP row;
         ASSERT_TRUE(table.find("m1", row));
         EXPECT_EQ(row.moduleindex_m, 0);
         EXPECT_EQ(row.fkdevice_m, gStrDict2.find(""));
         ASSERT_TRUE(table.find("m2", row));
         EXPECT_EQ(row.moduleindex_m, 12);
         EXPECT_EQ(row.tkmodel_m, 0);
         QTFTPDB_DEVICEADDONMODULEMAP_LIST list;
         // m2 alone has device "dev"; m1, whose device was NULL, is not listed under it.
         EXPECT_TRUE(table.build_list_given_fkdevice("dev", list, nullptr, nullptr, QTFTPDB_CLEAR));
         EXPECT_EQ(list.size(), 1u);
       }},
      {"voicemessagingprofile: a null flag is false, a null key stores nothing",
       [] {
         auto& table = qtftpdb_get_voicemessagingprofile_table();
         // NULL in a bool, a text and an int column of one record.
         auto flagged = change("voicemessagingprofile", "I",
                               "<new><pkid>p1</pkid><isdefault>NULL</isdefault>"
                               "<versionstamp>null</versionstamp><tkreset>null</tkreset></new>");
         EXPECT_TRUE(table.process_cnf(flagged, nullptr));
         QTFTPDB_VOICEMESSAGINGPROFILE row;
         ASSERT_TRUE(table.find("p1", row));
         EXPECT_FALSE(row.isdefault_m);
         EXPECT_EQ(row.versionstamp_m, "");
         EXPECT_EQ(row.tkreset_m, 0);
         // An update whose key is NULL returns true and stores no row.
         auto nullKey = change("voicemessagingprofile", "U", "<new><pkid>NULL</pkid></new>");
         EXPECT_TRUE(table.process_cnf(nullKey, nullptr));
         // Deleting a key that is not stored returns true as well.
         auto absent = change("voicemessagingprofile", "D", "<old><pkid>p9</pkid></old>");
         EXPECT_TRUE(table.process_cnf(absent, nullptr));
         // Only p1 is left after both.
         EXPECT_EQ(table.size(), 1);
         auto query = change("voicemessagingprofile", "Q", "<old><pkid>p1</pkid></old>");
         // A query record ("Q") is not applied and process_cnf returns false.
         EXPECT_FALSE(table.process_cnf(query, nullptr));
       }},
      {"modelfeaturemap: key 0 is an ordinary key; a query record changes nothing",
       [] {
         auto& table = qtftpdb_get_modelfeaturemap_table();
         auto insert = change("modelfeaturemap", "I",
                              "<new><enum>0</enum><tkmodel>7</tkmodel><tkdeviceprotocol>11"
                              "</tkdeviceprotocol><tkfeature>9</tkfeature></new>");
         EXPECT_TRUE(table.process_cnf(insert, nullptr));
         QTFTPDB_MODELFEATUREMAP row;
         // Key 0 is stored and found like any other key.
         ASSERT_TRUE(table.find(0, row));
         EXPECT_EQ(row.tkfeature_m, 9);
         auto query = change("modelfeaturemap", "Q", "<old><enum>0</enum></old>");
         EXPECT_FALSE(table.process_cnf(query, nullptr));
         auto remove = change("modelfeaturemap", "D", "<old><enum>0</enum></old>");
         EXPECT_TRUE(table.process_cnf(remove, nullptr));
         // The delete record removes the row that the insert stored under key 0.
         EXPECT_FALSE(table.find(0));
       }},
      {"productsupportsfeature: a null parameter is empty and written null",
       [] {
         auto& table = qtftpdb_get_productsupportsfeature_table();
         // An update of key 4, not stored before, stores it; NULL param reads as empty and tkmodel
         // -1 keeps its sign.
         auto record = change("productsupportsfeature", "U",
                              "<old><enum>4</enum><param>1</param></old>"
                              "<new><enum>4</enum><param>NULL</param><tkmodel>-1</tkmodel></new>");
         EXPECT_TRUE(table.process_cnf(record, nullptr));
         QTFTPDB_PRODUCTSUPPORTSFEATURE row;
         ASSERT_TRUE(table.find(4, row));
         EXPECT_EQ(row.param_m, "");
         std::string xml;
         row.to_xml(xml);
         // The empty param is written back as null.
         EXPECT_EQ(xml, queryRecord("productsupportsfeature",
                                    "enum:4 param:null tkdeviceprotocol:0 tkmodel:-1 "
                                    "tkproduct:0 tksupportsfeature:0"));
       }},
      {"phonetemplate and softkeytemplate: integers read from their leading digits",
       [] {
         // "abc" has no leading digits and reads 0, "30016x" reads 30016, and upper-case "T" reads
         // false.
         auto templates = change("phonetemplate", "I",
                                 "<new><pkid>t1</pkid><numofbuttons>abc</numofbuttons>"
                                 "<tkmodel>30016x</tkmodel><privatetemplate>T</privatetemplate>"
                                 "</new>");
         EXPECT_TRUE(qtftpdb_get_phonetemplate_table().process_cnf(templates, nullptr));
         QTFTPDB_PHONETEMPLATE phonetemplate;
         ASSERT_TRUE(qtftpdb_get_phonetemplate_table().find("t1", phonetemplate));
         EXPECT_EQ(phonetemplate.numofbuttons_m, 0);
         EXPECT_EQ(phonetemplate.tkmodel_m, 30016);
         EXPECT_FALSE(phonetemplate.privatetemplate_m) << "only a lower-case t reads true";
         // "7x" reads 7, a null base reads empty and lower-case "t" reads true.
         auto softkeys = change("softkeytemplate", "I",
                                "<new><pkid>s1</pkid><tkreset>7x</tkreset>"
                                "<iksoftkeytemplate_base>null</iksoftkeytemplate_base>"
                                "<resettoggle>t</resettoggle></new>");
         EXPECT_TRUE(qtftpdb_get_softkeytemplate_table().process_cnf(softkeys, nullptr));
         QTFTPDB_SOFTKEYTEMPLATE softkeytemplate;
         ASSERT_TRUE(qtftpdb_get_softkeytemplate_table().find("s1", softkeytemplate));
         EXPECT_EQ(softkeytemplate.tkreset_m, 7);
         EXPECT_EQ(softkeytemplate.iksoftkeytemplate_base_m, "");
         EXPECT_TRUE(softkeytemplate.resettoggle_m);
       }},
      {"resourceprioritydefaultnamespace: a null namespace is the empty interned text",
       [] {
         auto& table = qtftpdb_get_resourceprioritydefaultnamespace_table();
         auto record = change("resourceprioritydefaultnamespace", "I",
                              "<new><pkid>d1</pkid><fkresourceprioritynamespace>NuLL"
                              "</fkresourceprioritynamespace></new>");
         EXPECT_TRUE(table.process_cnf(record, nullptr));
         QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE row;
         ASSERT_TRUE(table.find("d1", row));
         EXPECT_EQ(row.fkresourceprioritynamespace_m, gStrDict2.find(""));
         // Only the key "d1" (28 + 2), the record (28) and the row number (8) are counted above
         // the table's own size; the empty namespace adds no index entry.
         EXPECT_EQ(table.mem_size() - sizeof(QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE_TABLE),
                   28u + 28 + 2 + 8)
             << "not indexed";
       }},
  });
}

template <class Table, class Row>
std::string insertSql(Table& table, const Row& row) {
  std::string stmt;
  return table.create_sql_insert(row, stmt) ? stmt : "<none>";
}

template <class Table, class Row>
std::string updateSql(Table& table, const Row& row, const Row& old) {
  std::string stmt;
  return table.create_sql_update(row, old, stmt) ? stmt : "<none>";
}

// INSERT leaves out columns that hold the default record's value, except those always written;
// UPDATE sets only the changed columns the service may update. Quotes are doubled.
TEST_F(PhoneAndSipTablesTest, SqlTextsOfTheRestore) {
  // tkdeviceprotocol stays at its default 0, so the insert leaves it out.
  QTFTPDB_MODELFEATUREMAP feature;
  feature.enum_m = 5;
  feature.tkmodel_m = 7;
  feature.tkfeature_m = 9;
  // The old row differs in protocol and feature, yet only protocol appears in the expected UPDATE,
  // so tkfeature is not among the columns it may set.
  QTFTPDB_MODELFEATUREMAP featureOld = feature;
  featureOld.tkdeviceprotocol_m = 11;
  featureOld.tkfeature_m = 10;
  auto phonetemplate = keyed<QTFTPDB_PHONETEMPLATE>("p");
  phonetemplate.numofbuttons_m = 12;
  phonetemplate.usermodifiable_m = true;
  phonetemplate.versionstamp_m = "v2";
  // numofbuttons also changes, from 6 to 12, but only versionstamp appears in the expected UPDATE;
  // the insert leaves versionstamp out although it is set.
  auto phonetemplateOld = phonetemplate;
  phonetemplateOld.numofbuttons_m = 6;
  phonetemplateOld.versionstamp_m = "v1";
  auto button = keyed<QTFTPDB_PHONEBUTTON>("b");
  button.buttonnum_m = 1;
  button.fkphonetemplate_m = gStrDict2.find("t1");
  button.label_m = "Line 'one'";
  button.paramn1_m = 1;
  button.tkfeature_m = 9;
  // The old button differs in fkphonetemplate, isfixedfeature and label; only label is set, with
  // its quotes doubled.
  auto buttonOld = button;
  buttonOld.fkphonetemplate_m = gStrDict2.find("t2");
  buttonOld.isfixedfeature_m = true;
  buttonOld.label_m = "Line 1";
  // name and iksoftkeytemplate_base are written as '' by the insert though empty, while the set
  // versionstamp is left out.
  auto softkeys = keyed<QTFTPDB_SOFTKEYTEMPLATE>("s");
  softkeys.versionstamp_m = "v";
  auto softkeysOld = softkeys;
  // The old template differs in softkeyclause and description; only description is set, to ''.
  softkeysOld.softkeyclause_m = "1,2";
  softkeysOld.description_m = "d";
  // No pkid is set, so the insert writes fksoftkeytemplate alone.
  QTFTPDB_SOFTKEYTEMPLATEDEFAULT softkeysDefault;
  softkeysDefault.fksoftkeytemplate_m = gStrDict2.find("s");
  auto policy = keyed<QTFTPDB_FEATURECONTROLPOLICY>("f");
  policy.clause_m = "1:0;2:1";
  policy.versionstamp_m = "v2";
  // A bare keyed record: used for the insert, it shows name written as '' though empty.
  auto policyOld = keyed<QTFTPDB_FEATURECONTROLPOLICY>("f");
  auto module = keyed<QTFTPDB_DEVICEADDONMODULEMAP>("m");
  module.fkdevice_m = gStrDict2.find("d");
  // The old module differs in fkdevice and tkmodel; both are set, tkmodel back to '0'.
  auto moduleOld = module;
  moduleOld.fkdevice_m = gStrDict2.find("e");
  moduleOld.tkmodel_m = 230;
  auto sip = keyed<QTFTPDB_SIPPROFILE>("sp");
  sip.fkresourceprioritynamespace_m = gStrDict2.find("r");
  sip.isstandard_m = true;
  sip.name_m = "Standard SIP Profile";
  sip.sipstartmediaport_m = 16384;
  sip.versionstamp_m = "v";
  // isstandard is the only difference, so the update builds no statement.
  auto sipOld = sip;
  sipOld.isstandard_m = false;
  // Differs from sipOld in siptimert1 and isstandard; only siptimert1 is set.
  auto sipRetimed = sip;
  sipRetimed.siptimert1_m = 500;
  auto srst = keyed<QTFTPDB_SRST>("sr");
  // usermodifiable alone differs, and no statement is built for it.
  auto srstOld = srst;
  srstOld.usermodifiable_m = true;
  auto srstSecure = srst;
  srstSecure.issecure_m = true;
  auto domain = keyed<QTFTPDB_MLPPDOMAIN>("ml");
  domain.id_m = "000001";
  domain.usermodifiable_m = true;
  domain.versionstamp_m = "v2";
  // usermodifiable and versionstamp differ; only versionstamp is set.
  auto domainOld = domain;
  domainOld.usermodifiable_m = false;
  domainOld.versionstamp_m = "v1";
  auto pilot = keyed<QTFTPDB_VOICEMESSAGINGPILOT>("vp");
  pilot.directorynumber_m = "8000";
  // isdefault is not written by the insert, and a change to it alone builds no update.
  pilot.isdefault_m = true;
  auto pilotOld = pilot;
  pilotOld.isdefault_m = false;
  auto profile = keyed<QTFTPDB_VOICEMESSAGINGPROFILE>("pr");
  profile.isdefault_m = true;
  profile.versionstamp_m = "v";
  // Differs from the profile in isdefault and versionstamp; only versionstamp is set.
  auto profileOld = keyed<QTFTPDB_VOICEMESSAGINGPROFILE>("pr");
  auto space = keyed<QTFTPDB_RESOURCEPRIORITYNAMESPACE>("r");
  space.description_m = "d";
  auto spaceOld = keyed<QTFTPDB_RESOURCEPRIORITYNAMESPACE>("r");
  auto defaultSpace = keyed<QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE>("d");
  auto defaultSpaceOld = defaultSpace;
  // Passed as the new row, so the SET writes 'r' over the old empty namespace.
  defaultSpaceOld.fkresourceprioritynamespace_m = gStrDict2.find("r");

  auto& features = qtftpdb_get_modelfeaturemap_table();
  auto& templates = qtftpdb_get_phonetemplate_table();
  auto& buttons = qtftpdb_get_phonebutton_table();
  auto& softkeyTemplates = qtftpdb_get_softkeytemplate_table();
  auto& policies = qtftpdb_get_featurecontrolpolicy_table();
  auto& modules = qtftpdb_get_deviceaddonmodulemap_table();
  auto& sips = qtftpdb_get_sipprofile_table();
  auto& srsts = qtftpdb_get_srst_table();
  auto& domains = qtftpdb_get_mlppdomain_table();
  auto& pilots = qtftpdb_get_voicemessagingpilot_table();
  auto& profiles = qtftpdb_get_voicemessagingprofile_table();
  auto& spaces = qtftpdb_get_resourceprioritynamespace_table();
  auto& defaultSpaces = qtftpdb_get_resourceprioritydefaultnamespace_table();
  const struct {
    const char* name;
    std::function<std::string()> build;
    const char* expected;
  } cases[] = {
      {"modelfeaturemap insert", [&] { return insertSql(features, feature); },
       "INSERT INTO modelfeaturemap (enum, tkfeature, tkmodel) VALUES ('5', '9', '7');"},
      {"modelfeaturemap update", [&] { return updateSql(features, feature, featureOld); },
       "UPDATE modelfeaturemap SET tkdeviceprotocol = '0' WHERE enum = '5';"},
      {"phonetemplate insert", [&] { return insertSql(templates, phonetemplate); },
       "INSERT INTO phonetemplate (pkid, numofbuttons, usermodifiable) VALUES ('p', '12', 't');"},
      {"phonetemplate update",
       [&] { return updateSql(templates, phonetemplate, phonetemplateOld); },
       "UPDATE phonetemplate SET versionstamp = 'v2' WHERE pkid = 'p';"},
      {"phonebutton insert", [&] { return insertSql(buttons, button); },
       "INSERT INTO phonebutton (pkid, buttonnum, fkphonetemplate, label, paramn1, tkfeature) "
       "VALUES ('b', '1', 't1', 'Line ''one''', '1', '9');"},
      {"phonebutton update", [&] { return updateSql(buttons, button, buttonOld); },
       "UPDATE phonebutton SET label = 'Line ''one''' WHERE pkid = 'b';"},
      {"softkeytemplate insert", [&] { return insertSql(softkeyTemplates, softkeys); },
       "INSERT INTO softkeytemplate (pkid, iksoftkeytemplate_base, name) VALUES ('s', '', '');"},
      {"softkeytemplate update", [&] { return updateSql(softkeyTemplates, softkeys, softkeysOld); },
       "UPDATE softkeytemplate SET description = '' WHERE pkid = 's';"},
      {"softkeytemplatedefault insert without a key",
       [&] { return insertSql(qtftpdb_get_softkeytemplatedefault_table(), softkeysDefault); },
       "INSERT INTO softkeytemplatedefault (fksoftkeytemplate) VALUES ('s');"},
      {"featurecontrolpolicy insert", [&] { return insertSql(policies, policyOld); },
       "INSERT INTO featurecontrolpolicy (pkid, name) VALUES ('f', '');"},
      {"featurecontrolpolicy update", [&] { return updateSql(policies, policy, policyOld); },
       "UPDATE featurecontrolpolicy SET clause = '1:0;2:1', versionstamp = 'v2' WHERE pkid = "
       "'f';"},
      {"deviceaddonmodulemap insert", [&] { return insertSql(modules, module); },
       "INSERT INTO deviceaddonmodulemap (pkid, fkdevice, moduleindex) VALUES ('m', 'd', '0');"},
      {"deviceaddonmodulemap update", [&] { return updateSql(modules, module, moduleOld); },
       "UPDATE deviceaddonmodulemap SET fkdevice = 'd', tkmodel = '0' WHERE pkid = 'm';"},
      {"sipprofile insert", [&] { return insertSql(sips, sip); },
       "INSERT INTO sipprofile (pkid, fkresourceprioritynamespace, isstandard, name, "
       "sipstartmediaport) VALUES ('sp', 'r', 't', 'Standard SIP Profile', '16384');"},
      {"sipprofile update of isstandard alone", [&] { return updateSql(sips, sip, sipOld); },
       "<none>"},
      {"sipprofile update", [&] { return updateSql(sips, sipRetimed, sipOld); },
       "UPDATE sipprofile SET siptimert1 = '500' WHERE pkid = 'sp';"},
      {"srst insert", [&] { return insertSql(srsts, srst); },
       "INSERT INTO srst (pkid, name) VALUES ('sr', '');"},
      {"srst update of usermodifiable alone", [&] { return updateSql(srsts, srst, srstOld); },
       "<none>"},
      {"srst update", [&] { return updateSql(srsts, srstSecure, srstOld); },
       "UPDATE srst SET issecure = 't' WHERE pkid = 'sr';"},
      {"mlppdomain insert", [&] { return insertSql(domains, domain); },
       "INSERT INTO mlppdomain (pkid, id, name, usermodifiable) VALUES ('ml', '000001', '', 't');"},
      {"mlppdomain update", [&] { return updateSql(domains, domain, domainOld); },
       "UPDATE mlppdomain SET versionstamp = 'v2' WHERE pkid = 'ml';"},
      {"voicemessagingpilot insert", [&] { return insertSql(pilots, pilot); },
       "INSERT INTO voicemessagingpilot (pkid, directorynumber) VALUES ('vp', '8000');"},
      {"voicemessagingpilot update of isdefault alone",
       [&] { return updateSql(pilots, pilot, pilotOld); }, "<none>"},
      {"voicemessagingprofile insert", [&] { return insertSql(profiles, profile); },
       "INSERT INTO voicemessagingprofile (pkid, name) VALUES ('pr', '');"},
      {"voicemessagingprofile update", [&] { return updateSql(profiles, profile, profileOld); },
       "UPDATE voicemessagingprofile SET versionstamp = 'v' WHERE pkid = 'pr';"},
      {"resourceprioritynamespace insert", [&] { return insertSql(spaces, space); },
       "INSERT INTO resourceprioritynamespace (pkid, description, name) VALUES ('r', 'd', '');"},
      {"resourceprioritynamespace update", [&] { return updateSql(spaces, space, spaceOld); },
       "UPDATE resourceprioritynamespace SET description = 'd' WHERE pkid = 'r';"},
      {"resourceprioritydefaultnamespace insert",
       [&] { return insertSql(defaultSpaces, defaultSpace); },
       "INSERT INTO resourceprioritydefaultnamespace (pkid) VALUES ('d');"},
      {"resourceprioritydefaultnamespace insert of nothing",
       [&] { return insertSql(defaultSpaces, QTFTPDB_RESOURCEPRIORITYDEFAULTNAMESPACE()); },
       "<none>"},
      {"resourceprioritydefaultnamespace update",
       [&] { return updateSql(defaultSpaces, defaultSpaceOld, defaultSpace); },
       "UPDATE resourceprioritydefaultnamespace SET fkresourceprioritynamespace = 'r' WHERE "
       "pkid = 'd';"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its statement only here, inside the trace that names it.
    EXPECT_EQ(c.build(), c.expected);
  }
}

}  // namespace
