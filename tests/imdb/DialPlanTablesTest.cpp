// The fourteen dial-plan tables (device lines, directory numbers and URIs, partitions, calling
// search spaces, dial rules, speed dials and busy-lamp fields): what each table's own rules add
// to the shared behaviour: memory figures and column statistics, the order of the row image,
// index forms (suffix-fed, lower-cased, an int index with 0), the column list of the directory
// number reader, change records and the SQL texts of the restore.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "HostLock.h"
#include "TableTestSupport.h"
#include "generated/imdb/Registry.h"
#include "generated/imdb/numplanReader.h"
#include "generated/imdb/routepartitionReader.h"

namespace {

using namespace qtftp::test;  // NOLINT: the table tests' helpers

// Tests the fourteen dial-plan tables in memory only. Each test starts with the global tables
// emptied, fills rows through keyed, interned, the tables' insert and process_cnf, and compares
// the results with expected values written out in full: memory figures, row texts, index lookups,
// SQL texts and reader statements. The shared checks come from the table tests' helpers; this file
// supplies each table's expected data. kPkid, 36 characters long, is the key whose length appears
// in the stored-row figures.
const std::string kPkid = "6f1c0a52-1111-2222-3333-444455556666";  // 36 characters

const QTFTPDB_AllTableIndex kTables[] = {qtftpdb_table_devicenumplanmap_e,
                                         qtftpdb_table_numplan_e,
                                         qtftpdb_table_numplanuri_e,
                                         qtftpdb_table_routepartition_e,
                                         qtftpdb_table_recordingdynamic_e,
                                         qtftpdb_table_callingsearchspace_e,
                                         qtftpdb_table_callingsearchspacemember_e,
                                         qtftpdb_table_dialrules_e,
                                         qtftpdb_table_dialrulespatternmap_e,
                                         qtftpdb_table_patternparametermap_e,
                                         qtftpdb_table_applicationdialrule_e,
                                         qtftpdb_table_speeddial_e,
                                         qtftpdb_table_blfspeeddial_e,
                                         qtftpdb_table_blfdirectedcallpark_e};

// The tables are global, so each test, and each index case below, starts by emptying all fourteen;
// otherwise rows from one check would appear in another's lookups and figures.
void clearAll() {
  for (QTFTPDB_AllTableIndex index : kTables) {
    qtftpdb_get_table(index).clear();
  }
}

// SetUp installs HostLock and then clears the tables, so every test here starts with the fourteen
// tables empty.
class DialPlanTablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostLock::install();
    clearAll();
  }
};

TEST_F(DialPlanTablesTest, MemoryFiguresAndColumnStatisticsOfEachTable) {
  // Each case gives a table, the figures function for its record type, and the expected figures
  // with a list of column names. Some of these figures reappear below as the base of what storing
  // one row adds: 241 and 80 for devicenumplanmap, 88 and 40 for numplan, 94 and 20 for
  // routepartition, and 36 and 40 for callingsearchspacemember.
  const RecordFiguresCase cases[] = {
      {"devicenumplanmap",
       recordFigures<QTFTPDB_DEVICENUMPLANMAP>,
       {77, 241, 80, {"display", "displayascii", "e164mask", "label", "labelascii", "speeddial"}}},
      {"numplan", recordFigures<QTFTPDB_NUMPLAN>, {24, 88, 40, {"dnorpattern", "prefixdigitsout"}}},
      {"numplanuri", recordFigures<QTFTPDB_NUMPLANURI>, {539, 62, 60, {"uri"}}},
      {"routepartition",
       recordFigures<QTFTPDB_ROUTEPARTITION>,
       {75, 94, 20, {"description", "name"}}},
      {"recordingdynamic", recordFigures<QTFTPDB_RECORDINGDYNAMIC>, {432, 36, 20, {}}},
      {"callingsearchspace",
       recordFigures<QTFTPDB_CALLINGSEARCHSPACE>,
       {73, 109, 0, {"clause", "description", "name"}}},
      {"callingsearchspacemember",
       recordFigures<QTFTPDB_CALLINGSEARCHSPACEMEMBER>,
       {74, 36, 40, {}}},
      {"dialrules",
       recordFigures<QTFTPDB_DIALRULES>,
       {330, 106, 0, {"description", "name", "versionstamp"}}},
      {"dialrulespatternmap",
       recordFigures<QTFTPDB_DIALRULESPATTERNMAP>,
       {329, 60, 20, {"description"}}},
      {"patternparametermap", recordFigures<QTFTPDB_PATTERNPARAMETERMAP>, {322, 60, 20, {"value"}}},
      {"applicationdialrule",
       recordFigures<QTFTPDB_APPLICATIONDIALRULE>,
       {252, 136, 0, {"description", "name", "numbeginwith", "prefix"}}},
      {"speeddial",
       recordFigures<QTFTPDB_SPEEDDIAL>,
       {35, 108, 40, {"label", "labelascii", "speeddialnumber"}}},
      {"blfspeeddial",
       recordFigures<QTFTPDB_BLFSPEEDDIAL>,
       {350, 112, 40, {"blfdestination", "label", "labelascii"}}},
      {"blfdirectedcallpark",
       recordFigures<QTFTPDB_BLFDIRECTEDCALLPARK>,
       {426, 84, 40, {"label", "labelascii"}}},
  };
  expectRecordFigures(cases);

  // A stored row adds 28 for its key, its record, 8 for its row number and 12 for each index
  // entry; an int index holds a CTI id of 0, a string index no empty value.
  auto line = keyed<QTFTPDB_DEVICENUMPLANMAP>(kPkid);
  // Three interned keys feed three indexes. fkrecordingprofile stays empty and gets no entry,
  // while ctiid 0 does get one, which makes the four index entries counted below.
  line.fkdevice_m = interned("dev");
  line.fknumplan_m = interned("np");
  line.fkcallingsearchspace_monitoring_m = interned("css");
  line.label_m = "L1";
  auto number = keyed<QTFTPDB_NUMPLAN>(kPkid);
  number.dnorpattern_m = "1000";
  // Only the intercom default feeds an index here, numplan's fkdevice; the voice messaging profile
  // stays empty.
  number.fkdevice_intercomdefault_m = interned("dev");
  auto partition = keyed<QTFTPDB_ROUTEPARTITION>(kPkid);
  partition.name_m = "Zone";
  auto member = keyed<QTFTPDB_CALLINGSEARCHSPACEMEMBER>(kPkid);
  member.fkcallingsearchspace_m = interned("css");
  // Both keys are the same interned css, yet each index entry and each interned length is counted,
  // hence 12 * 2 and 3 + 3 below.
  member.fkroutepartition_m = interned("css");
  const std::pair<size_t, size_t> stored[] = {
      addedByStoring(qtftpdb_get_devicenumplanmap_table(), line),
      addedByStoring(qtftpdb_get_numplan_table(), number),
      addedByStoring(qtftpdb_get_routepartition_table(), partition),
      addedByStoring(qtftpdb_get_callingsearchspacemember_table(), member),
  };
  // Traced for devicenumplanmap: 28 for the key, 241 for the record, 36 for kPkid, 2 for L1, 8 for
  // the row number and four index entries at 12 make 363. The second number is 80 plus the
  // interned lengths of dev, np and css (3 + 2 + 3), which makes 88.
  const std::pair<size_t, size_t> expected[] = {
      {28 + 241 + 36 + 2 + 8 + 12 * 4, 80 + 3 + 2 + 3},
      {28 + 88 + 36 + 4 + 8 + 12, 40 + 3},
      {28 + 94 + 36 + 4 + 8 + 12, 20},
      {28 + 36 + 36 + 8 + 12 * 2, 40 + 3 + 3},
  };
  for (size_t i = 0; i < std::size(stored); ++i) {
    // The trace identifies a failing table by its position in stored.
    SCOPED_TRACE(i);
    EXPECT_EQ(stored[i], expected[i]);
  }
}

// Every expected text starts with pkid and lists the other columns in alphabetical order. A
// default row shows strings as null, integers as 0 and flags as f.
TEST_F(DialPlanTablesTest, DefaultRowsWriteEveryColumnInMemberOrder) {
  const TextCase cases[] = {
      textCase<QTFTPDB_DEVICENUMPLANMAP>(
          "pkid:null busytrigger:0 callinfodisplaymask:0 ctiid:0 dialplanwizardgenid:0 "
          "display:null displayascii:null e164mask:null fkcallingsearchspace_monitoring:null "
          "fkdevice:null fknumplan:null fkrecordingprofile:null label:null labelascii:null "
          "logmissedcalls:f maxnumcalls:0 numplanindex:0 speeddial:null tkmwlpolicy:0 "
          "tkpartitionusage:0 tkpreferredmediasource:0 tkringsetting:0 "
          "tkringsetting_activepickupalert:0 tkringsetting_consecutive:0 "
          "tkringsetting_idlepickupalert:0 tkstatus_audiblemwi:0"),
      textCase<QTFTPDB_NUMPLAN>(
          "pkid:null dnorpattern:null fkdevice_intercomdefault:null fkvoicemessagingprofile:null "
          "prefixdigitsout:null tkautoanswer:0 tkpatternusage:0"),
      textCase<QTFTPDB_NUMPLANURI>(
          "pkid:null doroutebyroutestring:f fkendusernumplanmap:null fknumplan:null "
          "fkroutepartition:null isprimary:f uri:null"),
      textCase<QTFTPDB_ROUTEPARTITION>(
          "pkid:null description:null dialplanwizardgenid:0 fktimeschedule:null name:null "
          "resettoggle:f tkpartitionusage:0 tkreset:0 tktimezone:0 "
          "useoriginatingdevicetimezone:f"),
      textCase<QTFTPDB_RECORDINGDYNAMIC>(
          "pkid:null datetimestamp:0 fkdevicenumplanmap:null tkrecordingflag:0"),
      textCase<QTFTPDB_CALLINGSEARCHSPACE>(
          "pkid:null clause:null description:null dialplanwizardgenid:0 name:null "
          "resettoggle:f tkpartitionusage:0 tkreset:0"),
      textCase<QTFTPDB_CALLINGSEARCHSPACEMEMBER>(
          "pkid:null fkcallingsearchspace:null fkroutepartition:null sortorder:0"),
      textCase<QTFTPDB_DIALRULES>(
          "pkid:null description:null isstandard:f name:null resettoggle:f tkdialpattern:0 "
          "tkreset:0 versionstamp:null"),
      textCase<QTFTPDB_DIALRULESPATTERNMAP>(
          "pkid:null description:null fkdialrules:null selectionorder:0 tkpattern:0"),
      textCase<QTFTPDB_PATTERNPARAMETERMAP>(
          "pkid:null fkdialrulespatternmap:null selectionorder:0 tkdialparameter:0 value:null"),
      textCase<QTFTPDB_APPLICATIONDIALRULE>(
          "pkid:null description:null digitsremoved:0 name:null numbeginwith:null "
          "numofdigits:0 prefix:null priority:0 tkapplicationdialrule:0"),
      textCase<QTFTPDB_SPEEDDIAL>(
          "pkid:null fkdevice:null fkpersonalphonebook:null label:null labelascii:null "
          "speeddialindex:0 speeddialnumber:null"),
      textCase<QTFTPDB_BLFSPEEDDIAL>(
          "pkid:null blfdestination:null blfindex:0 blfsdoptionbitmask:0 fkdevice:null "
          "fknumplan:null label:null labelascii:null"),
      textCase<QTFTPDB_BLFDIRECTEDCALLPARK>(
          "pkid:null blfindex:0 fkdevice:null fknumplan:null label:null labelascii:null"),
  };
  expectTextCases(cases);
}

TEST_F(DialPlanTablesTest, IndexesTakeTheirColumnAsItIsOrLowerCased) {
  // kLower marks the name indexes that store their column lower-cased; the key indexes take their
  // column unchanged.
  constexpr bool kLower = true;
  constexpr bool kExact = false;
  const struct {
    const char* index;
    std::function<void()> check;
  } cases[] = {
      {"devicenumplanmap fkdevice",
       [] {
         checkIndex(qtftpdb_get_devicenumplanmap_table(), &QTFTPDB_DEVICENUMPLANMAP::fkdevice_m,
                    &QTFTPDB_DEVICENUMPLANMAP_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"devicenumplanmap fknumplan",
       [] {
         checkIndex(qtftpdb_get_devicenumplanmap_table(), &QTFTPDB_DEVICENUMPLANMAP::fknumplan_m,
                    &QTFTPDB_DEVICENUMPLANMAP_TABLE::build_list_given_fknumplan, kExact);
       }},
      {"devicenumplanmap fkcallingsearchspace from the monitoring column",
       [] {
         // This index of device lines is fed by the monitoring column, so the member pointer and
         // the lookup have different names.
         checkIndex(qtftpdb_get_devicenumplanmap_table(),
                    &QTFTPDB_DEVICENUMPLANMAP::fkcallingsearchspace_monitoring_m,
                    &QTFTPDB_DEVICENUMPLANMAP_TABLE::build_list_given_fkcallingsearchspace, kExact);
       }},
      {"devicenumplanmap fkrecordingprofile",
       [] {
         checkIndex(qtftpdb_get_devicenumplanmap_table(),
                    &QTFTPDB_DEVICENUMPLANMAP::fkrecordingprofile_m,
                    &QTFTPDB_DEVICENUMPLANMAP_TABLE::build_list_given_fkrecordingprofile, kExact);
       }},
      {"numplan fkvoicemessagingprofile",
       [] {
         checkIndex(qtftpdb_get_numplan_table(), &QTFTPDB_NUMPLAN::fkvoicemessagingprofile_m,
                    &QTFTPDB_NUMPLAN_TABLE::build_list_given_fkvoicemessagingprofile, kExact);
       }},
      {"numplan fkdevice from the intercom default",
       [] {
         // numplan's fkdevice index is fed by fkdevice_intercomdefault rather than a column of the
         // same name.
         checkIndex(qtftpdb_get_numplan_table(), &QTFTPDB_NUMPLAN::fkdevice_intercomdefault_m,
                    &QTFTPDB_NUMPLAN_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"numplanuri fknumplan",
       [] {
         checkIndex(qtftpdb_get_numplanuri_table(), &QTFTPDB_NUMPLANURI::fknumplan_m,
                    &QTFTPDB_NUMPLANURI_TABLE::build_list_given_fknumplan, kExact);
       }},
      {"numplanuri fkroutepartition",
       [] {
         checkIndex(qtftpdb_get_numplanuri_table(), &QTFTPDB_NUMPLANURI::fkroutepartition_m,
                    &QTFTPDB_NUMPLANURI_TABLE::build_list_given_fkroutepartition, kExact);
       }},
      {"numplanuri fkendusernumplanmap",
       [] {
         checkIndex(qtftpdb_get_numplanuri_table(), &QTFTPDB_NUMPLANURI::fkendusernumplanmap_m,
                    &QTFTPDB_NUMPLANURI_TABLE::build_list_given_fkendusernumplanmap, kExact);
       }},
      {"routepartition fktimeschedule",
       [] {
         checkIndex(qtftpdb_get_routepartition_table(), &QTFTPDB_ROUTEPARTITION::fktimeschedule_m,
                    &QTFTPDB_ROUTEPARTITION_TABLE::build_list_given_fktimeschedule, kExact);
       }},
      {"routepartition name",
       [] {
         // Route partition names are indexed lower-cased, as are the names of calling search
         // spaces, dial rule sets and application dial rules.
         checkIndex(qtftpdb_get_routepartition_table(), &QTFTPDB_ROUTEPARTITION::name_m,
                    &QTFTPDB_ROUTEPARTITION_TABLE::build_list_given_name, kLower);
       }},
      {"recordingdynamic fkdevicenumplanmap",
       [] {
         checkIndex(qtftpdb_get_recordingdynamic_table(),
                    &QTFTPDB_RECORDINGDYNAMIC::fkdevicenumplanmap_m,
                    &QTFTPDB_RECORDINGDYNAMIC_TABLE::build_list_given_fkdevicenumplanmap, kExact);
       }},
      {"callingsearchspace name",
       [] {
         checkIndex(qtftpdb_get_callingsearchspace_table(), &QTFTPDB_CALLINGSEARCHSPACE::name_m,
                    &QTFTPDB_CALLINGSEARCHSPACE_TABLE::build_list_given_name, kLower);
       }},
      {"callingsearchspacemember fkroutepartition",
       [] {
         checkIndex(qtftpdb_get_callingsearchspacemember_table(),
                    &QTFTPDB_CALLINGSEARCHSPACEMEMBER::fkroutepartition_m,
                    &QTFTPDB_CALLINGSEARCHSPACEMEMBER_TABLE::build_list_given_fkroutepartition,
                    kExact);
       }},
      {"callingsearchspacemember fkcallingsearchspace",
       [] {
         checkIndex(qtftpdb_get_callingsearchspacemember_table(),
                    &QTFTPDB_CALLINGSEARCHSPACEMEMBER::fkcallingsearchspace_m,
                    &QTFTPDB_CALLINGSEARCHSPACEMEMBER_TABLE::build_list_given_fkcallingsearchspace,
                    kExact);
       }},
      {"dialrules name",
       [] {
         checkIndex(qtftpdb_get_dialrules_table(), &QTFTPDB_DIALRULES::name_m,
                    &QTFTPDB_DIALRULES_TABLE::build_list_given_name, kLower);
       }},
      {"dialrulespatternmap fkdialrules",
       [] {
         checkIndex(qtftpdb_get_dialrulespatternmap_table(),
                    &QTFTPDB_DIALRULESPATTERNMAP::fkdialrules_m,
                    &QTFTPDB_DIALRULESPATTERNMAP_TABLE::build_list_given_fkdialrules, kExact);
       }},
      {"patternparametermap fkdialrulespatternmap",
       [] {
         checkIndex(qtftpdb_get_patternparametermap_table(),
                    &QTFTPDB_PATTERNPARAMETERMAP::fkdialrulespatternmap_m,
                    &QTFTPDB_PATTERNPARAMETERMAP_TABLE::build_list_given_fkdialrulespatternmap,
                    kExact);
       }},
      {"applicationdialrule name",
       [] {
         checkIndex(qtftpdb_get_applicationdialrule_table(), &QTFTPDB_APPLICATIONDIALRULE::name_m,
                    &QTFTPDB_APPLICATIONDIALRULE_TABLE::build_list_given_name, kLower);
       }},
      {"speeddial fkdevice",
       [] {
         checkIndex(qtftpdb_get_speeddial_table(), &QTFTPDB_SPEEDDIAL::fkdevice_m,
                    &QTFTPDB_SPEEDDIAL_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"speeddial fkpersonalphonebook",
       [] {
         checkIndex(qtftpdb_get_speeddial_table(), &QTFTPDB_SPEEDDIAL::fkpersonalphonebook_m,
                    &QTFTPDB_SPEEDDIAL_TABLE::build_list_given_fkpersonalphonebook, kExact);
       }},
      {"blfspeeddial fkdevice",
       [] {
         checkIndex(qtftpdb_get_blfspeeddial_table(), &QTFTPDB_BLFSPEEDDIAL::fkdevice_m,
                    &QTFTPDB_BLFSPEEDDIAL_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"blfspeeddial fknumplan",
       [] {
         checkIndex(qtftpdb_get_blfspeeddial_table(), &QTFTPDB_BLFSPEEDDIAL::fknumplan_m,
                    &QTFTPDB_BLFSPEEDDIAL_TABLE::build_list_given_fknumplan, kExact);
       }},
      {"blfdirectedcallpark fkdevice",
       [] {
         checkIndex(qtftpdb_get_blfdirectedcallpark_table(),
                    &QTFTPDB_BLFDIRECTEDCALLPARK::fkdevice_m,
                    &QTFTPDB_BLFDIRECTEDCALLPARK_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"blfdirectedcallpark fknumplan",
       [] {
         checkIndex(qtftpdb_get_blfdirectedcallpark_table(),
                    &QTFTPDB_BLFDIRECTEDCALLPARK::fknumplan_m,
                    &QTFTPDB_BLFDIRECTEDCALLPARK_TABLE::build_list_given_fknumplan, kExact);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    // Each case starts from empty tables, since several cases fill the same table.
    clearAll();
    c.check();
  }
}

// The CTI id feeds an int index that holds 0 too; it and the partition usage are never part of
// an UPDATE text, yet a change of either alone changes the stored row.
TEST_F(DialPlanTablesTest, DeviceLinesKeepCtiIdZeroAndChangeOnColumnsTheRestoreNeverSets) {
  auto& table = qtftpdb_get_devicenumplanmap_table();
  // l1 keeps the default ctiid 0 and an empty fkrecordingprofile; l2 gets ctiid 7.
  auto line = keyed<QTFTPDB_DEVICENUMPLANMAP>("l1");
  line.fkdevice_m = interned("dev");
  auto other = keyed<QTFTPDB_DEVICENUMPLANMAP>("l2");
  other.ctiid_m = 7;
  ASSERT_TRUE(table.insert("l1", line, nullptr));
  ASSERT_TRUE(table.insert("l2", other, nullptr));
  QTFTPDB_DEVICENUMPLANMAP_LIST list;
  auto listed = [&](int ctiid) {
    return table.build_list_given_ctiid(ctiid, list, nullptr, nullptr, QTFTPDB_CLEAR)
               ? list.begin()->pkid_m
               : "<none>";
  };
  EXPECT_EQ(listed(0), "l1") << "empty fkrecordingprofile, ctiid 0";
  // An empty recording profile gets no index entry, unlike ctiid 0.
  EXPECT_FALSE(
      table.build_list_given_fkrecordingprofile("", list, nullptr, nullptr, QTFTPDB_CLEAR));

  // The unary plus turns each capture-less lambda into a plain function pointer, so both share one
  // type and the braced list can be iterated.
  for (auto change : {+[](QTFTPDB_DEVICENUMPLANMAP& row) { row.ctiid_m = 5; },
                      +[](QTFTPDB_DEVICENUMPLANMAP& row) { row.tkpartitionusage_m = 99; }}) {
    QTFTPDB_DEVICENUMPLANMAP stored;
    ASSERT_TRUE(table.find("l1", stored));
    QTFTPDB_DEVICENUMPLANMAP changed = stored;
    change(changed);
    // Re-inserting an existing key must count as one update; that is how a change to these columns
    // reaches the stored row.
    const int updates = table.get_stats().update_cnt_m;
    ASSERT_TRUE(table.insert("l1", changed, nullptr));
    ASSERT_TRUE(table.find("l1", stored));
    EXPECT_EQ(stored, changed);
    EXPECT_EQ(table.get_stats().update_cnt_m, updates + 1);
    // Compared with the previous row, the update text fails because the changed column is one that
    // no UPDATE text contains.
    EXPECT_EQ(updateSql(table, changed, line), "<failed>") << "no column the restore sets";
    // The next change is compared against the row as just stored, so each UPDATE check sees
    // exactly one changed column.
    line = changed;
  }
  // ctiid 5 replaced 0 in the index, so 0 now finds nothing, while l2's 7 is untouched.
  EXPECT_EQ(listed(0), "<none>") << "the new CTI id moved the row";
  EXPECT_EQ(listed(5), "l1");
  EXPECT_EQ(listed(7), "l2");
}

// Insert texts name the columns a table always writes, using '' or '0' when they are empty, and
// add pkid and flags only when set. Update texts name only changed columns that the restore sets,
// with quotes doubled; an update that changes none of those yields <failed>.
TEST_F(DialPlanTablesTest, SqlTextsOfTheRestore) {
  auto line = keyed<QTFTPDB_DEVICENUMPLANMAP>("p");
  auto lineLogged = line;
  lineLogged.logmissedcalls_m = true;
  lineLogged.ctiid_m = 9;
  auto number = keyed<QTFTPDB_NUMPLAN>("p");
  auto numberChanged = number;
  numberChanged.dnorpattern_m = "1000";
  numberChanged.fkdevice_intercomdefault_m = interned("d");
  numberChanged.tkpatternusage_m = 16;
  // Differs from number only in tkpatternusage, which no numplan UPDATE text contains.
  auto usage = number;
  usage.tkpatternusage_m = 16;
  auto uri = keyed<QTFTPDB_NUMPLANURI>("p");
  auto uriPrimary = uri;
  uriPrimary.isprimary_m = true;
  // Left without a key, so the insert text has no pkid column.
  auto partition = QTFTPDB_ROUTEPARTITION();
  auto partitionUsage = partition;
  partitionUsage.pkid_m = "p";
  partitionUsage.tkpartitionusage_m = 3;
  auto space = QTFTPDB_CALLINGSEARCHSPACE();
  auto spaceClause = keyed<QTFTPDB_CALLINGSEARCHSPACE>("p");
  spaceClause.clause_m = "a:b";
  spaceClause.tkpartitionusage_m = 2;
  auto member = QTFTPDB_CALLINGSEARCHSPACEMEMBER();
  auto memberMoved = keyed<QTFTPDB_CALLINGSEARCHSPACEMEMBER>("p");
  memberMoved.fkcallingsearchspace_m = interned("css");
  auto rules = QTFTPDB_DIALRULES();
  // The version stamp is set here, yet the expected insert text leaves it out.
  rules.versionstamp_m = "v1";
  auto rulesRenamed = keyed<QTFTPDB_DIALRULES>("p");
  // Both columns change, but only the name reaches the UPDATE text, with its quote doubled.
  rulesRenamed.isstandard_m = true;
  rulesRenamed.name_m = "O'Hare";
  auto speed = keyed<QTFTPDB_SPEEDDIAL>("p");
  auto speedLabelled = speed;
  speedLabelled.label_m = "O'Hare";
  speedLabelled.fkdevice_m = interned("d");

  auto& lines = qtftpdb_get_devicenumplanmap_table();
  auto& numbers = qtftpdb_get_numplan_table();
  auto& speeds = qtftpdb_get_speeddial_table();
  expectSqlTexts({
      {"devicenumplanmap: pkid, fkdevice and numplanindex", [&] { return insertSql(lines, line); },
       "INSERT INTO devicenumplanmap (pkid, fkdevice, numplanindex) VALUES ('p', '', '0');"},
      {"devicenumplanmap without a key",
       [&] { return insertSql(lines, QTFTPDB_DEVICENUMPLANMAP()); },
       "INSERT INTO devicenumplanmap (fkdevice, numplanindex) VALUES ('', '0');"},
      {"devicenumplanmap: never the CTI id, the flag only when set",
       [&] { return insertSql(lines, lineLogged); },
       "INSERT INTO devicenumplanmap (pkid, fkdevice, logmissedcalls, numplanindex) VALUES "
       "('p', '', 't', '0');"},
      {"numplan: pattern and usage always", [&] { return insertSql(numbers, number); },
       "INSERT INTO numplan (pkid, dnorpattern, tkpatternusage) VALUES ('p', '', '0');"},
      {"numplan update, never the usage", [&] { return updateSql(numbers, numberChanged, number); },
       "UPDATE numplan SET dnorpattern = '1000', fkdevice_intercomdefault = 'd' WHERE pkid = "
       "'p';"},
      {"numplan update of the usage alone", [&] { return updateSql(numbers, usage, number); },
       "<failed>"},
      {"numplanuri: fknumplan always",
       [&] { return insertSql(qtftpdb_get_numplanuri_table(), uri); },
       "INSERT INTO numplanuri (pkid, fknumplan) VALUES ('p', '');"},
      {"numplanuri update of the primary flag alone",
       [&] { return updateSql(qtftpdb_get_numplanuri_table(), uriPrimary, uri); }, "<failed>"},
      {"routepartition: name alone",
       [&] { return insertSql(qtftpdb_get_routepartition_table(), partition); },
       "INSERT INTO routepartition (name) VALUES ('');"},
      {"routepartition update of the usage alone",
       [&] {
         return updateSql(qtftpdb_get_routepartition_table(), partitionUsage,
                          keyed<QTFTPDB_ROUTEPARTITION>("p"));
       },
       "<failed>"},
      {"recordingdynamic: the line alone",
       [&] { return insertSql(qtftpdb_get_recordingdynamic_table(), QTFTPDB_RECORDINGDYNAMIC()); },
       "INSERT INTO recordingdynamic (fkdevicenumplanmap) VALUES ('');"},
      {"callingsearchspace: name alone",
       [&] { return insertSql(qtftpdb_get_callingsearchspace_table(), space); },
       "INSERT INTO callingsearchspace (name) VALUES ('');"},
      {"callingsearchspace update of clause and usage",
       [&] {
         return updateSql(qtftpdb_get_callingsearchspace_table(), spaceClause,
                          keyed<QTFTPDB_CALLINGSEARCHSPACE>("p"));
       },
       "<failed>"},
      {"callingsearchspacemember: three columns always",
       [&] { return insertSql(qtftpdb_get_callingsearchspacemember_table(), member); },
       "INSERT INTO callingsearchspacemember (fkcallingsearchspace, fkroutepartition, sortorder) "
       "VALUES ('', '', '0');"},
      {"callingsearchspacemember update of the space alone",
       [&] {
         return updateSql(qtftpdb_get_callingsearchspacemember_table(), memberMoved,
                          keyed<QTFTPDB_CALLINGSEARCHSPACEMEMBER>("p"));
       },
       "<failed>"},
      {"dialrules: name alone, never the version stamp",
       [&] { return insertSql(qtftpdb_get_dialrules_table(), rules); },
       "INSERT INTO dialrules (name) VALUES ('');"},
      {"dialrules update: the name, never isstandard, quotes doubled",
       [&] {
         return updateSql(qtftpdb_get_dialrules_table(), rulesRenamed,
                          keyed<QTFTPDB_DIALRULES>("p"));
       },
       "UPDATE dialrules SET name = 'O''Hare' WHERE pkid = 'p';"},
      {"dialrulespatternmap: set, order and pattern always",
       [&] {
         return insertSql(qtftpdb_get_dialrulespatternmap_table(),
                          keyed<QTFTPDB_DIALRULESPATTERNMAP>("p"));
       },
       "INSERT INTO dialrulespatternmap (pkid, fkdialrules, selectionorder, tkpattern) VALUES "
       "('p', '', '0', '0');"},
      {"patternparametermap: pattern and kind always",
       [&] {
         return insertSql(qtftpdb_get_patternparametermap_table(),
                          keyed<QTFTPDB_PATTERNPARAMETERMAP>("p"));
       },
       "INSERT INTO patternparametermap (pkid, fkdialrulespatternmap, tkdialparameter) VALUES "
       "('p', '', '0');"},
      {"applicationdialrule: name and kind always",
       [&] {
         return insertSql(qtftpdb_get_applicationdialrule_table(),
                          keyed<QTFTPDB_APPLICATIONDIALRULE>("p"));
       },
       "INSERT INTO applicationdialrule (pkid, name, tkapplicationdialrule) VALUES ('p', '', "
       "'0');"},
      {"speeddial: device, index and number always", [&] { return insertSql(speeds, speed); },
       "INSERT INTO speeddial (pkid, fkdevice, speeddialindex, speeddialnumber) VALUES ('p', '', "
       "'0', '');"},
      {"speeddial update, quotes doubled", [&] { return updateSql(speeds, speedLabelled, speed); },
       "UPDATE speeddial SET fkdevice = 'd', label = 'O''Hare' WHERE pkid = 'p';"},
      {"blfspeeddial: index and device always, a zero mask left out",
       [&] {
         return insertSql(qtftpdb_get_blfspeeddial_table(), keyed<QTFTPDB_BLFSPEEDDIAL>("p"));
       },
       "INSERT INTO blfspeeddial (pkid, blfindex, fkdevice) VALUES ('p', '0', '');"},
      {"blfdirectedcallpark: index, device and number always",
       [&] {
         return insertSql(qtftpdb_get_blfdirectedcallpark_table(),
                          keyed<QTFTPDB_BLFDIRECTEDCALLPARK>("p"));
       },
       "INSERT INTO blfdirectedcallpark (pkid, blfindex, fkdevice, fknumplan) VALUES ('p', '0', "
       "'', '');"},
  });
}

// The start-up load reads the directory numbers through a column list of their own; every
// other table through "select *". The where text follows the list's closing blank directly.
TEST_F(DialPlanTablesTest, DirectoryNumbersAreSelectedByTheirSevenColumns) {
  // Captures each statement instead of running it. SelectAll's statement is captured as well, so
  // both read paths end in SelectCustom of the access object.
  struct Recorder : QTFTPDB_FastAccess {
    using QTFTPDB_FastAccess::QTFTPDB_FastAccess;
    void SelectCustom(const std::string& sql) override { statements.push_back(sql); }
    std::vector<std::string> statements;
  };
  Recorder numbers("numplan");
  QTFTPDB_Read_NUMPLAN_List(&numbers).SelectAll();
  // The where text follows the blank that ends the column list, and a semicolon closes the
  // statement.
  QTFTPDB_Read_NUMPLAN_List(&numbers).SelectCustom("where pkid = 'p1'");
  Recorder partitions("routepartition");
  QTFTPDB_Read_ROUTEPARTITION_List(&partitions).SelectAll();
  // The seven columns are in alphabetical order and end in a blank before the where text.
  const std::string head =
      "select dnorpattern, fkdevice_intercomdefault, fkvoicemessagingprofile, pkid, "
      "prefixdigitsout, tkautoanswer, tkpatternusage from numplan ";
  EXPECT_EQ(numbers.statements,
            (std::vector<std::string>{head + ";", head + "where pkid = 'p1';"}));
  // routepartition is read with select *, and the blank before the semicolon is kept.
  EXPECT_EQ(partitions.statements, std::vector<std::string>{"select * from routepartition ;"});
}

TEST_F(DialPlanTablesTest, ChangeRecordsFillMissingColumnsFromTheOldPartOrTheDefaults) {
  // Wraps the given old and new parts in a DB change message for one table and action, with time
  // 1.
  auto record = [](const char* table, const char* action, const std::string& parts) {
    return changeRecord(std::string("<msg><type>DB</type><table>") + table + "</table><action>" +
                        action + "</action><time>1</time>" + parts + "</msg>\n");
  };
  auto& parks = qtftpdb_get_blfdirectedcallpark_table();
  // Only pkid, fkdevice and a NULL label are given, so blfindex and fknumplan must come from the
  // defaults.
  auto inserted = record("blfdirectedcallpark", "I",
                         "<new><pkid>b1</pkid><fkdevice>dev</fkdevice><label>NULL</label></new>");
  EXPECT_TRUE(parks.process_cnf(inserted, nullptr));
  QTFTPDB_BLFDIRECTEDCALLPARK park;
  ASSERT_TRUE(parks.find("b1", park));
  EXPECT_EQ(park.blfindex_m, 0);
  EXPECT_EQ(park.fknumplan_m, interned(""));
  EXPECT_EQ(park.label_m, "") << "null in any case reads as empty";
  // The old part carries fkdevice dev and blfindex 3, and the new part only pkid and fknumplan
  // np2. Afterwards the row holds all three values, so columns absent from the new part are taken
  // from the old part.
  auto moved = record("blfdirectedcallpark", "U",
                      "<old><pkid>b1</pkid><fkdevice>dev</fkdevice><blfindex>3</blfindex></old>"
                      "<new><pkid>b1</pkid><fknumplan>np2</fknumplan></new>");
  EXPECT_TRUE(parks.process_cnf(moved, nullptr));
  ASSERT_TRUE(parks.find("b1", park));
  EXPECT_EQ(park.blfindex_m, 3) << "taken from the old part";
  QTFTPDB_BLFDIRECTEDCALLPARK_LIST list;
  EXPECT_TRUE(parks.build_list_given_fknumplan("np2", list, nullptr, nullptr, QTFTPDB_CLEAR));
  // fkdevice dev stays in its index even though the new part left it out.
  EXPECT_TRUE(parks.build_list_given_fkdevice("dev", list, nullptr, nullptr, QTFTPDB_CLEAR));

  auto& speeds = qtftpdb_get_speeddial_table();
  // A NULL written in mixed case still reads as null, and 12x is read as 12 from its leading
  // digits.
  auto speed = record("speeddial", "I",
                      "<new><pkid>s1</pkid><speeddialnumber>nUlL</speeddialnumber>"
                      "<speeddialindex>12x</speeddialindex></new>");
  EXPECT_TRUE(speeds.process_cnf(speed, nullptr));
  QTFTPDB_SPEEDDIAL row;
  ASSERT_TRUE(speeds.find("s1", row));
  EXPECT_EQ(row.speeddialnumber_m, "");
  EXPECT_EQ(row.speeddialindex_m, 12);
  auto query = record("speeddial", "Q", "<old><pkid>s1</pkid></old>");
  // A Q action is not applied, and process_cnf returns false.
  EXPECT_FALSE(speeds.process_cnf(query, nullptr));
  auto removed = record("speeddial", "D", "<old><pkid>s1</pkid></old>");
  EXPECT_TRUE(speeds.process_cnf(removed, nullptr));
  // After the D record, the key s1 is gone.
  EXPECT_FALSE(speeds.find("s1"));
}

// A walk over the dial rule sets by row number, as the dial-plan files are built, visits every
// set once also after a set whose number is not the highest was removed.
TEST_F(DialPlanTablesTest, DialRuleWalkVisitsEverySetAfterARemoval) {
  auto& table = qtftpdb_get_dialrules_table();
  for (const char* key : {"A", "B", "C"}) {
    ASSERT_TRUE(table.insert(key, keyed<QTFTPDB_DIALRULES>(key), nullptr));
  }
  // B is removed from between A and C. size is then 2, so the walk asks for rows 1 and 2 and must
  // reach both A and C.
  ASSERT_TRUE(table.remove("B", nullptr));
  std::set<std::string> visited;
  QTFTPDB_DIALRULES row;
  for (int i = 1; i <= table.size(); ++i) {
    ASSERT_TRUE(table.find_ith_record(i, row)) << i;
    visited.insert(row.pkid_m);
  }
  EXPECT_EQ(visited, (std::set<std::string>{"A", "C"}));
}

}  // namespace
