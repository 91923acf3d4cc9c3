// The 53 enumeration tables, one row of figures per table from its own description: registry
// index, schema id, record size, member order and kinds, the columns an INSERT always or never
// writes and the columns an UPDATE sets. Each row is checked through the abstract table: change
// records, the dump, the memory figures and the restore's SQL texts; then every table is loaded
// from a real SQLite file and a real PostgreSQL database, and changes written there with
// sqlite3 and psql reach the change-notified ones. The moniker index of the supported
// features, the indexes that are declared and never fed, and the texts the tables' own
// descriptions give follow.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostLock.h"
#include "SchemaDatabaseTest.h"
#include "SqlShell.h"
#include "TableTestSupport.h"
#include "db/BackendTest.h"
#include "generated/imdb/Registry.h"
#include "generated/imdb/typeappserverReader.h"
#include "generated/imdb/typeauthenticationmodeReader.h"
#include "generated/imdb/typeautoanswerReader.h"
#include "generated/imdb/typebriprotocolReader.h"
#include "generated/imdb/typecalleridReader.h"
#include "generated/imdb/typecallingpartyselectionReader.h"
#include "generated/imdb/typecallstateReader.h"
#include "generated/imdb/typecertificateoperationReader.h"
#include "generated/imdb/typecertificateverificationlevelReader.h"
#include "generated/imdb/typeclassReader.h"
#include "generated/imdb/typeclockreferenceReader.h"
#include "generated/imdb/typeconnectprotocolReader.h"
#include "generated/imdb/typecountryReader.h"
#include "generated/imdb/typedeviceprotocolReader.h"
#include "generated/imdb/typedigitsendingReader.h"
#include "generated/imdb/typedscpsettingReader.h"
#include "generated/imdb/typefeatureReader.h"
#include "generated/imdb/typefeatureconfigReader.h"
#include "generated/imdb/typefeaturecontrolReader.h"
#include "generated/imdb/typegroupversionstampReader.h"
#include "generated/imdb/typehotspotauthenticationmethodReader.h"
#include "generated/imdb/typehttpproxyReader.h"
#include "generated/imdb/typelanguageReader.h"
#include "generated/imdb/typemgcpslotmoduleReader.h"
#include "generated/imdb/typemgcpvicReader.h"
#include "generated/imdb/typemodelReader.h"
#include "generated/imdb/typeportaluriReader.h"
#include "generated/imdb/typepreemptionReader.h"
#include "generated/imdb/typepriprotocolReader.h"
#include "generated/imdb/typeproductReader.h"
#include "generated/imdb/typeprotocolsideReader.h"
#include "generated/imdb/typerecordingflagReader.h"
#include "generated/imdb/typeringsettingReader.h"
#include "generated/imdb/typesilencesuppressionthresholdReader.h"
#include "generated/imdb/typesoftkeyReader.h"
#include "generated/imdb/typesrstoptionReader.h"
#include "generated/imdb/typestatusReader.h"
#include "generated/imdb/typesupportsfeatureReader.h"
#include "generated/imdb/typetimezoneReader.h"
#include "generated/imdb/typetrunkReader.h"
#include "generated/imdb/typetrunkdirectionReader.h"
#include "generated/imdb/typetrunkselectionorderReader.h"
#include "generated/imdb/typetrustroleReader.h"
#include "generated/imdb/typeucproductReader.h"
#include "generated/imdb/typeucproductappservermapReader.h"
#include "generated/imdb/typeucserviceReader.h"
#include "generated/imdb/typeuserlocaleReader.h"
#include "generated/imdb/typewifiauthenticationmethodReader.h"
#include "generated/imdb/typewififrequencyReader.h"
#include "generated/imdb/typewincharsetReader.h"
#include "generated/imdb/typewlanprofilechangesReader.h"
#include "generated/imdb/typezzntpmodeReader.h"
#include "generated/imdb/typezzuserinfoReader.h"

namespace qtftp::test {
namespace {

// The record type of a generated table (declared only, for decltype).
template <class Row, class List, class Key, class Derived>
Row rowOf(const QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>&);

// Reads one table from the database through its generated reader into the table; the number
// of rows read.
template <class Reader, auto GetTable>
int loadRows() {
  // The accessor arrives as a template argument rather than a function parameter, so every table
  // gets its own loadRows instantiation with the plain int() signature that EnumTable::load
  // stores.
  auto& table = GetTable();
  // rowOf is only declared and is never called inside decltype; deduction against the table's
  // generated base yields its record type, which loadThroughReader needs next to the reader type.
  return loadThroughReader<Reader, decltype(rowOf(table))>(table);
}

// One enumeration table as its own description gives it.
struct EnumTable {
  // Compared with table.name(), spliced as it stands into the SQL texts and used as the gtest
  // parameter name, so it must be the exact SQL table name.
  const char* name;
  int index;          // in the registry (QTFTPDB_AllTableIndex)
  int schemaId;       // table_idx_m of its records
  size_t recordSize;  // mem_size() of a default record
  // After "enum", in member order: "column:kind", kind s (text), i (int) or b (bool).
  const char* columns;
  const char* alwaysWritten;  // columns an INSERT writes at their default values too
  const char* neverWritten;   // columns an INSERT leaves out whatever they hold
  const char* updatable;      // columns an UPDATE sets
  // Each declared index enlarges the empty table object by sizeof(QTFTPDB_STR_2_PKID_HASH), as the
  // first test checks; typedscpsetting, with 3, has the most.
  int declaredIndexes;        // secondary indexes the table object holds
  // Each fed index adds 12 bytes per row to the every-column figure; typesupportsfeature is the
  // only row here with a nonzero value.
  int fedIndexes;             // of them, those a row with every column set enters
  // Exactly six rows are true, the ones at registry indexes 94 to 99, and the change test asserts
  // that count before it sends its SQL.
  bool notified;              // kept current by change records
  // Called by EnumerationLoadTest::loadAll right after the table is cleared; the seeded database
  // gives every table three rows.
  int (*load)();
};

// Lets gtest print a failing parameter by its table name instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const EnumTable& t) { return out << t.name; }

// One row per table: registry indexes 94 to 99 hold the change-notified tables, and 117 to 163
// follow without gaps. Each row is the only source of the expected figures for its table, so a
// changed table description needs its row changed here to match.
const EnumTable kTables[] = {
    {"typegroupversionstamp", 94, 414, 76, "moniker:s name:s versionstamp:s", "name",
     "versionstamp", "versionstamp", 0, 0, true,
     &loadRows<QTFTPDB_Read_TYPEGROUPVERSIONSTAMP_List, &qtftpdb_get_typegroupversionstamp_table>},
    {"typemodel", 95, 79, 73,
     "defaultdtmfcapability:i moniker:s name:s showindevicedefaults:b tkclass:i tkphonecategory:i "
     "tkrisclass:i tksubclass:i",
     "defaultdtmfcapability name showindevicedefaults tkclass", "", "tkphonecategory tksubclass", 0,
     0, true, &loadRows<QTFTPDB_Read_TYPEMODEL_List, &qtftpdb_get_typemodel_table>},
    {"typeproduct", 96, 117, 110,
     "devicenameformat:s devicenamestring:s isinstalleddefault:b maxports:i moniker:s name:s "
     "showindropdown:b tkmodel:i",
     "maxports name showindropdown tkmodel", "", "", 0, 0, true,
     &loadRows<QTFTPDB_Read_TYPEPRODUCT_List, &qtftpdb_get_typeproduct_table>},
    {"typesoftkey", 97, 188, 116,
     "englishlabel:s helpid:i mandatorymask:i moniker:s name:s tag:s tkservice:i validationmask:i",
     "name", "", "", 0, 0, true,
     &loadRows<QTFTPDB_Read_TYPESOFTKEY_List, &qtftpdb_get_typesoftkey_table>},
    {"typesupportsfeature", 98, 179, 79,
     "description:s hasparameter:b isgatewayfeature:b isphonefeature:b moniker:s name:s", "name",
     "", "", 1, 1, true,
     &loadRows<QTFTPDB_Read_TYPESUPPORTSFEATURE_List, &qtftpdb_get_typesupportsfeature_table>},
    {"typetimezone", 99, 62, 184,
     "abbreviation:s bias:i description:s dstbias:i dstdate:s legacyname:s moniker:s name:s "
     "stdbias:i stddate:s",
     "name", "", "", 0, 0, true,
     &loadRows<QTFTPDB_Read_TYPETIMEZONE_List, &qtftpdb_get_typetimezone_table>},
    {"typeappserver", 117, 374, 100,
     "administrationurltemplate:s enduserurltemplate:s moniker:s name:s", "name", "", "", 1, 0,
     false, &loadRows<QTFTPDB_Read_TYPEAPPSERVER_List, &qtftpdb_get_typeappserver_table>},
    {"typeauthenticationmode", 118, 270, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEAUTHENTICATIONMODE_List,
               &qtftpdb_get_typeauthenticationmode_table>},
    {"typeautoanswer", 119, 174, 53, "isintercomcompatible:b moniker:s name:s", "name", "", "", 0,
     0, false, &loadRows<QTFTPDB_Read_TYPEAUTOANSWER_List, &qtftpdb_get_typeautoanswer_table>},
    {"typebriprotocol", 120, 222, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEBRIPROTOCOL_List, &qtftpdb_get_typebriprotocol_table>},
    {"typecallerid", 121, 131, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPECALLERID_List, &qtftpdb_get_typecallerid_table>},
    {"typecallingpartyselection", 122, 43, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPECALLINGPARTYSELECTION_List,
               &qtftpdb_get_typecallingpartyselection_table>},
    {"typecallstate", 123, 185, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPECALLSTATE_List, &qtftpdb_get_typecallstate_table>},
    {"typecertificateoperation", 124, 272, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPECERTIFICATEOPERATION_List,
               &qtftpdb_get_typecertificateoperation_table>},
    {"typecertificateverificationlevel", 125, 1089, 52, "moniker:s name:s", "moniker name", "", "",
     0, 0, false,
     &loadRows<QTFTPDB_Read_TYPECERTIFICATEVERIFICATIONLEVEL_List,
               &qtftpdb_get_typecertificateverificationlevel_table>},
    {"typeclass", 126, 8, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPECLASS_List, &qtftpdb_get_typeclass_table>},
    {"typeclockreference", 127, 41, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPECLOCKREFERENCE_List, &qtftpdb_get_typeclockreference_table>},
    {"typeconnectprotocol", 128, 1090, 52, "moniker:s name:s", "moniker name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPECONNECTPROTOCOL_List, &qtftpdb_get_typeconnectprotocol_table>},
    {"typecountry", 129, 42, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPECOUNTRY_List, &qtftpdb_get_typecountry_table>},
    {"typedeviceprotocol", 130, 46, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEDEVICEPROTOCOL_List, &qtftpdb_get_typedeviceprotocol_table>},
    {"typedigitsending", 131, 109, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEDIGITSENDING_List, &qtftpdb_get_typedigitsending_table>},
    {"typedscpsetting", 132, 2157, 100, "dscpsettingxmltag:s moniker:s name:s tclstring:s", "name",
     "", "", 3, 0, false,
     &loadRows<QTFTPDB_Read_TYPEDSCPSETTING_List, &qtftpdb_get_typedscpsetting_table>},
    {"typefeature", 133, 39, 106,
     "allowmultiple:b englishlabel:s isemcompatible:b moniker:s name:s tag:s tksoftkey:i", "name",
     "", "", 0, 0, false, &loadRows<QTFTPDB_Read_TYPEFEATURE_List, &qtftpdb_get_typefeature_table>},
    {"typefeatureconfig", 134, 528, 76, "configfileprefix:s moniker:s name:s", "name", "", "", 0, 0,
     false, &loadRows<QTFTPDB_Read_TYPEFEATURECONFIG_List, &qtftpdb_get_typefeatureconfig_table>},
    {"typefeaturecontrol", 135, 563, 101,
     "description:s isenabledbydefault:b moniker:s name:s versionstamp:s",
     "isenabledbydefault moniker name", "versionstamp", "versionstamp", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEFEATURECONTROL_List, &qtftpdb_get_typefeaturecontrol_table>},
    {"typehotspotauthenticationmethod", 136, 2617, 56, "displayorder:i moniker:s name:s",
     "displayorder moniker name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEHOTSPOTAUTHENTICATIONMETHOD_List,
               &qtftpdb_get_typehotspotauthenticationmethod_table>},
    {"typehttpproxy", 137, 2601, 52, "moniker:s name:s", "moniker name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEHTTPPROXY_List, &qtftpdb_get_typehttpproxy_table>},
    {"typelanguage", 138, 171, 105,
     "code:s isinuse:b moniker:s name:s nativename:s tklanguagegroup:i", "isinuse name", "", "", 0,
     0, false, &loadRows<QTFTPDB_Read_TYPELANGUAGE_List, &qtftpdb_get_typelanguage_table>},
    {"typemgcpslotmodule", 139, 140, 61,
     "configurableportnumbers:b maxsubunits:i moniker:s name:s tkproduct_slotmodule:i",
     "name tkproduct_slotmodule", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEMGCPSLOTMODULE_List, &qtftpdb_get_typemgcpslotmodule_table>},
    {"typemgcpvic", 140, 141, 72,
     "beginningportnumber:i beginportnum_second:i maxnumports:i moniker:s name:s "
     "tkproduct_second:i tkproduct_vic:i",
     "beginningportnumber maxnumports name tkproduct_vic", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEMGCPVIC_List, &qtftpdb_get_typemgcpvic_table>},
    {"typeportaluri", 141, 2614, 77, "istoplevel:b moniker:s name:s uri:s", "name", "",
     "istoplevel", 1, 0, false,
     &loadRows<QTFTPDB_Read_TYPEPORTALURI_List, &qtftpdb_get_typeportaluri_table>},
    {"typepreemption", 142, 199, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEPREEMPTION_List, &qtftpdb_get_typepreemption_table>},
    {"typepriprotocol", 143, 58, 53, "isqsig:b moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEPRIPROTOCOL_List, &qtftpdb_get_typepriprotocol_table>},
    {"typeprotocolside", 144, 59, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEPROTOCOLSIDE_List, &qtftpdb_get_typeprotocolside_table>},
    {"typerecordingflag", 145, 431, 52, "moniker:s name:s", "name", "", "", 1, 0, false,
     &loadRows<QTFTPDB_Read_TYPERECORDINGFLAG_List, &qtftpdb_get_typerecordingflag_table>},
    {"typeringsetting", 146, 186, 53, "islinecompatible:b moniker:s name:s", "name", "", "", 0, 0,
     false, &loadRows<QTFTPDB_Read_TYPERINGSETTING_List, &qtftpdb_get_typeringsetting_table>},
    {"typesilencesuppressionthreshold", 147, 60, 52, "moniker:s name:s", "name", "", "", 0, 0,
     false,
     &loadRows<QTFTPDB_Read_TYPESILENCESUPPRESSIONTHRESHOLD_List,
               &qtftpdb_get_typesilencesuppressionthreshold_table>},
    {"typesrstoption", 148, 195, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPESRSTOPTION_List, &qtftpdb_get_typesrstoption_table>},
    {"typestatus", 149, 61, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPESTATUS_List, &qtftpdb_get_typestatus_table>},
    {"typetrunk", 150, 63, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPETRUNK_List, &qtftpdb_get_typetrunk_table>},
    {"typetrunkdirection", 151, 64, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPETRUNKDIRECTION_List, &qtftpdb_get_typetrunkdirection_table>},
    {"typetrunkselectionorder", 152, 67, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPETRUNKSELECTIONORDER_List,
               &qtftpdb_get_typetrunkselectionorder_table>},
    {"typetrustrole", 153, 659, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPETRUSTROLE_List, &qtftpdb_get_typetrustrole_table>},
    {"typeucproduct", 154, 1092, 82,
     "advancedproductsettingsfile:s moniker:s name:s showhostnameorip:b showport:b tkucservice:i",
     "moniker name showhostnameorip showport tkucservice", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEUCPRODUCT_List, &qtftpdb_get_typeucproduct_table>},
    {"typeucproductappservermap", 155, 1093, 60, "moniker:s name:s tkappserver:i tkucproduct:i",
     "moniker name tkappserver tkucproduct", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEUCPRODUCTAPPSERVERMAP_List,
               &qtftpdb_get_typeucproductappservermap_table>},
    {"typeucservice", 156, 1091, 102,
     "advancedprofilesettingsfile:s moniker:s name:s requireconsistentproduct:b "
     "showcertificateverificationlevel:b tagname:s",
     "moniker name requireconsistentproduct showcertificateverificationlevel tagname", "",
     "requireconsistentproduct showcertificateverificationlevel", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEUCSERVICE_List, &qtftpdb_get_typeucservice_table>},
    {"typeuserlocale", 157, 169, 208,
     "alternatescript:s vxversion:s componentversion:s languagelocalecode:s localecode:s moniker:s "
     "name:s nativename:s tklanguage_spoken:i tklanguage_written:i tkwincharset:i",
     "name tklanguage_spoken tklanguage_written tkwincharset", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEUSERLOCALE_List, &qtftpdb_get_typeuserlocale_table>},
    {"typewifiauthenticationmethod", 158, 2602, 56, "displayorder:i moniker:s name:s",
     "displayorder moniker name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEWIFIAUTHENTICATIONMETHOD_List,
               &qtftpdb_get_typewifiauthenticationmethod_table>},
    {"typewififrequency", 159, 2603, 52, "moniker:s name:s", "moniker name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEWIFIFREQUENCY_List, &qtftpdb_get_typewififrequency_table>},
    {"typewincharset", 160, 172, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEWINCHARSET_List, &qtftpdb_get_typewincharset_table>},
    {"typewlanprofilechanges", 161, 2609, 52, "moniker:s name:s", "moniker name", "", "", 0, 0,
     false,
     &loadRows<QTFTPDB_Read_TYPEWLANPROFILECHANGES_List,
               &qtftpdb_get_typewlanprofilechanges_table>},
    {"typezzntpmode", 162, 411, 76, "moniker:s name:s phone:s", "name", "", "", 1, 0, false,
     &loadRows<QTFTPDB_Read_TYPEZZNTPMODE_List, &qtftpdb_get_typezzntpmode_table>},
    {"typezzuserinfo", 163, 378, 52, "moniker:s name:s", "name", "", "", 0, 0, false,
     &loadRows<QTFTPDB_Read_TYPEZZUSERINFO_List, &qtftpdb_get_typezzuserinfo_table>},
};

// The registry lookup goes by the index field alone; a wrong index shows up in the first test,
// which compares the found table's name with the row's name.
QTFTPDB_TABLE& tableOf(const EnumTable& t) {
  return qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(t.index));
}

// Parameterized over kTables, so each TEST_P below runs once per table against that table's
// process-wide object.
class EnumerationTableTest : public testing::TestWithParam<EnumTable> {
 protected:
  void SetUp() override {
    // Called before any table is touched in the test.
    HostLock::install();
    // The table object outlives the test, so rows left by another test or parameter would upset
    // the size and memory figures; clearing gives an empty baseline.
    table.clear();
  }
  // Must stay declared before table: members initialise in declaration order, and the initialiser
  // of table reads t.
  const EnumTable& t = GetParam();
  QTFTPDB_TABLE& table = tableOf(t);
};

// Example for typecountry: with no declared indexes the empty table is exactly
// sizeof(QTFTPDB_TYPECOUNTRY_TABLE), and inserting the default row adds 16 + 52 = 68 bytes.
TEST_P(EnumerationTableTest, IdentityRecordSizeAndTheDefaultRowsText) {
  EXPECT_STREQ(table.name(), t.name);
  // Every table object is the same template; the indexes it declares add their members.
  EXPECT_EQ(table.mem_size(), sizeof(QTFTPDB_TYPECOUNTRY_TABLE) +
                                  t.declaredIndexes * sizeof(QTFTPDB_STR_2_PKID_HASH));
  const size_t empty = table.mem_size();
  // A record whose new part holds only the key leaves every other column at its default. That is
  // why the dump must match queryRecord with defaults(t) and the memory growth carries no text
  // bytes.
  ASSERT_TRUE(apply(table, "I", "<new><enum>0</enum></new>"));
  EXPECT_EQ(table.size(), 1);
  EXPECT_EQ(table.mem_size() - empty, 16 + t.recordSize) << "8 key, 8 row number, the record";
  EXPECT_EQ(dumpOf(table), queryRecord(t, 0, defaults(t)));

  // The row number is 1 because SetUp cleared the table and this insert is its first. The schema
  // id comes from the record and not from the registry index, so the two figures differ
  // (typecountry: index 129, schema id 42).
  const RowIdentity seen = firstRowIdentity(table);
  EXPECT_EQ(seen.schemaId, t.schemaId);
  EXPECT_EQ(seen.rowNumber, 1);

  std::set<std::string> texts;
  // Only 's' columns are collected, because int and bool columns have no statistics entry;
  // typemodel, for instance, expects just moniker and name.
  for (const Column& c : columnsOf(t)) {
    if (c.kind == 's') {
      texts.insert(c.name);
    }
  }
  EXPECT_EQ(statisticsColumns(table), texts) << "column statistics cover the text columns only";
}

// A row with every column set travels in member order through the change records and the
// dump; a delete record without its key changes nothing and says so.
TEST_P(EnumerationTableTest, EveryColumnTravelsInMemberOrder) {
  // Baseline for the memory growth of the single row this test inserts under key 7.
  const size_t empty = table.mem_size();
  const Values set = everySet(t);
  // Key 7 is reused by every record below, so the update and the final delete address this same
  // row.
  ASSERT_TRUE(apply(table, "I", "<new>" + elements(t, 7, set) + "</new>"));
  EXPECT_EQ(dumpOf(table), queryRecord(t, 7, set));
  // Each value beginning with 'v' is counted as a stored text by its length, and the bool factor
  // adds 0 for every other value. value[0] of an empty string reads the terminating null, so an
  // empty value adds nothing.
  size_t texts = 0;
  for (const std::string& value : set) {
    texts += value.size() * (value[0] == 'v');
  }
  // Per row: 16 bytes of key and row number, the record, the text bytes, and 12 bytes per fed
  // index entry. Only typesupportsfeature has the last term, so its figure is 12 above the record
  // and texts alone.
  EXPECT_EQ(table.mem_size() - empty, 16 + t.recordSize + texts + 12 * t.fedIndexes);

  // An update whose new part holds the key and the first column takes the rest from its old
  // part.
  const Column first = columnsOf(t).front();
  // Picks a replacement that is readable for the first column's kind, so the dump below differs
  // from the inserted row only in that column.
  const std::string changed = first.kind == 's' ? "w" : first.kind == 'i' ? "-5" : "f";
  const std::string newPart =
      "<new><enum>7</enum><" + first.name + ">" + changed + "</" + first.name + "></new>";
  // The old part carries every column and the new part only the key and the first column. If the
  // columns missing from the new part were reset to defaults, the dump would no longer equal
  // updated.
  ASSERT_TRUE(apply(table, "U", "<old>" + elements(t, 7, set) + "</old>" + newPart));
  Values updated = set;
  updated.front() = changed;
  EXPECT_EQ(dumpOf(table), queryRecord(t, 7, updated));

  // Neither delete has a usable key: the first has no enum element and the second has an empty
  // one. apply reports false for both, and the row count stays at 1.
  EXPECT_FALSE(apply(table, "D", "<old><name>x</name></old>"));
  EXPECT_FALSE(apply(table, "D", "<old><enum></enum></old>"));
  EXPECT_EQ(table.size(), 1) << "a delete without its key removes nothing";
  // A record with action Q names an existing row but is not applied as a change, so apply returns
  // false.
  EXPECT_FALSE(apply(table, "Q", "<old>" + elements(t, 7, set) + "</old>"));
  // The key alone in the old part is enough for a delete.
  EXPECT_TRUE(apply(table, "D", "<old><enum>7</enum></old>"));
  EXPECT_EQ(table.size(), 0);
  // Returning exactly to the baseline shows that the delete releases the record, its text bytes
  // and any index entry.
  EXPECT_EQ(table.mem_size(), empty);
}

// A restore turns a dumped record into SQL: an INSERT while the key is absent from the table and
// an UPDATE once it is present. The in-memory table itself is not changed.
TEST_P(EnumerationTableTest, RestoreWritesTheTablesInsertAndUpdateTexts) {
  const auto always = wordsOf(t.alwaysWritten);
  const auto never = wordsOf(t.neverWritten);
  const auto updatable = wordsOf(t.updatable);
  const Values set = everySet(t);
  // The SET list holds only the table's updatable columns, with the values everySet gives.
  const std::string setList =
      setListOf(t, set, [&](const std::string& c) { return updatable.count(c) != 0; });
  // The default row expects an INSERT that names the key and only the always-written columns,
  // leaving out the other columns at their default. For typemodel that is enum,
  // defaultdtmfcapability, name, showindevicedefaults and tkclass.
  EXPECT_EQ(restoreStatement(table, queryRecord(t, 0, defaults(t))),
            std::make_pair(std::string("insert"),
                           insertText(t, "enum", "0", defaultSqlValues(t),
                                      [&](const std::string& c) { return always.count(c) != 0; })));
  // With every column set, the INSERT names every column except the never-written ones;
  // typegroupversionstamp, for example, writes moniker and name but never versionstamp.
  EXPECT_EQ(restoreStatement(table, queryRecord(t, 7, set)),
            std::make_pair(std::string("insert"),
                           insertText(t, "enum", "7", set,
                                      [&](const std::string& c) { return never.count(c) == 0; })));
  // Once key 7 exists in the table, the same restore record becomes an UPDATE.
  ASSERT_TRUE(apply(table, "I", "<new><enum>7</enum></new>"));
  // A table with no updatable column expects an empty text rather than an UPDATE with an empty SET
  // list. typefeaturecontrol instead expects an UPDATE that sets versionstamp where enum = '7'.
  const std::string update =
      setList.empty() ? ""
                      : std::string("UPDATE ") + t.name + " SET " + setList + " WHERE enum = '7';";
  EXPECT_EQ(restoreStatement(table, queryRecord(t, 7, set)),
            std::make_pair(std::string("update"), update));
  // The key-7 row inserted above is still the only one held.
  EXPECT_EQ(table.size(), 1) << "the restore into the database leaves the table alone";
}

INSTANTIATE_TEST_SUITE_P(Tables, EnumerationTableTest, testing::ValuesIn(kTables),
                         [](const testing::TestParamInfo<EnumTable>& info) {
                           // Every table name consists of lower-case letters only, so each is a
                           // valid gtest parameter name.
                           return std::string(info.param.name);
                         });

// Three rows per table in the database: awkward values (a quote, "&<>", a line feed, UTF-8),
// NULL in every column but the key, and the extreme keys and numbers.
const char kAwkward[] = "O'Hare & <co>\nSt\xC3\xA9phane";
// The dump escapes &, < and > as entities and writes the line feed as &CR;, while the quote and
// the UTF-8 bytes pass through unchanged.
const char kAwkwardInDump[] = "O'Hare &amp; &lt;co&gt;&CR;St\xC3\xA9phane";

// An SQL text literal: quotes doubled; the line feed stays inside the literal.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c == '\'' ? std::string("''") : std::string(1, c);
  }
  return out + "'";
}

// Three INSERTs per table, for keys -7, 0 and INT_MIN, are joined into one script that the shell
// runs. The key-only row leaves every other column NULL.
std::string seedSql() {
  std::string sql;
  for (const EnumTable& t : kTables) {
    std::string names = "enum";
    // Example for typeautoanswer (isintercomcompatible:b moniker:s name:s): the awkward row reads
    // VALUES (-7, 1, then the quoted awkward text twice).
    std::string awkward = "-7";
    std::string extreme = std::to_string(INT_MIN);
    for (const Column& c : columnsOf(t)) {
      names += ", " + c.name;
      awkward += c.kind == 's' ? ", " + quoted(kAwkward) : c.kind == 'i' ? ", -1234" : ", 1";
      // The extreme row pairs the INT_MIN key with INT_MAX numbers, false flags and empty texts.
      extreme += c.kind == 's' ? ", ''" : c.kind == 'i' ? ", 2147483647" : ", 0";
    }
    const std::string into = std::string("INSERT INTO ") + t.name + " (";
    sql += into + names + ") VALUES (" + awkward + ");\n";
    sql += into + "enum) VALUES (0);\n";
    sql += into + names + ") VALUES (" + extreme + ");\n";
  }
  return sql;
}

// The dump of the three seeded rows, in key order.
std::string seededDump(const EnumTable& t) {
  Values awkward;
  Values extreme;
  for (const Column& c : columnsOf(t)) {
    // Awkward texts come back with the dump's escaping, numbers come back unchanged, and the flag
    // 1 comes back as "t".
    awkward.push_back(c.kind == 's' ? kAwkwardInDump : c.kind == 'i' ? "-1234" : "t");
    // An empty text stored in the database dumps as "null", and the flag 0 dumps as "f".
    extreme.push_back(c.kind == 's' ? "null" : c.kind == 'i' ? "2147483647" : "f");
  }
  // The order is INT_MIN, -7, 0 because the dump follows key order; the row 0 with NULL columns
  // loads as the default record.
  return queryRecord(t, INT_MIN, extreme) + queryRecord(t, -7, awkward) +
         queryRecord(t, 0, defaults(t));
}

// Parameterized by backend; the seed goes into the database the base fixture provides, through its
// shell.
class EnumerationLoadTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    // Seeding is skipped when the base setup already failed fatally.
    if (!HasFatalFailure()) {
      m_shell->run(seedSql());
    }
  }

  // Clearing each table first makes its count 3 rather than a running total.
  static void loadAll() {
    for (const EnumTable& t : kTables) {
      tableOf(t).clear();
      EXPECT_EQ(t.load(), 3) << t.name;
    }
  }
};

// The seeded rows, read through each generated reader, must dump exactly as seededDump predicts on
// both backends.
TEST_P(EnumerationLoadTest, EveryTableLoadsItsRowsWithTheirValues) {
  loadAll();
  for (const EnumTable& t : kTables) {
    SCOPED_TRACE(t.name);
    EXPECT_EQ(dumpOf(tableOf(t)), seededDump(t));
  }
}

// Rows written with the database's own program after the load: the change-notified tables
// receive one record per change, which their process_cnf applies so that they dump as a fresh
// load does; the other tables send none.
TEST_P(EnumerationLoadTest, ChangesWrittenWithTheDatabaseProgramReachTheNotifiedTables) {
  loadAll();
  // Both backends concatenate with ||, but the function giving a line feed is chr in PostgreSQL
  // and char in SQLite.
  const std::string lineFeed = m_shell->postgres() ? "chr(10)" : "char(10)";
  std::string sql;
  std::map<std::string, const EnumTable*> notified;
  for (const EnumTable& t : kTables) {
    const std::string name = t.name;
    // Per table, one statement of each kind: rename the -7 row to a text holding a line feed and
    // markup, delete the key-only row 0, and insert row 5 with just a name.
    sql += "UPDATE " + name + " SET name = 'Renamed' || " + lineFeed +
           " || '<x>' WHERE enum = -7;"
           "DELETE FROM " +
           name + " WHERE enum = 0;INSERT INTO " + name + " (enum, name) VALUES (5, 'New');\n";
    // Keyed by table name, so each change record's getTable() finds its table.
    if (t.notified) {
      notified[name] = &t;
    }
  }
  ASSERT_EQ(notified.size(), 6u);
  // Records already produced, such as those from the seeding, are counted so that records(seeded)
  // returns only the ones this script causes.
  const int seeded = static_cast<int>(m_shell->records().size());
  m_shell->run(sql);
  const std::vector<std::string> records = m_shell->records(seeded);
  // Three records per notified table (update, delete, insert) make 18; the 47 other tables add
  // none.
  EXPECT_EQ(records.size(), 3 * notified.size());
  for (const std::string& text : records) {
    int error = 0;
    // A nonzero error means the text did not parse as a record.
    QTFTPDB_XMLString record(text, error);
    ASSERT_EQ(error, 0) << text;
    ASSERT_EQ(notified.count(record.getTable()), 1u) << text;
    // process_cnf, given a null second argument, applies the record to the in-memory table.
    EXPECT_TRUE(tableOf(*notified[record.getTable()]).process_cnf(record, nullptr)) << text;
  }
  // The snapshot is taken before loadAll, which clears and reloads every table from the database.
  std::map<std::string, std::string> applied;
  for (const auto& [name, t] : notified) {
    applied[name] = dumpOf(tableOf(*t));
  }
  loadAll();
  for (const auto& [name, t] : notified) {
    SCOPED_TRACE(name);
    // Equality with a fresh load shows that the applied records left each notified table as the
    // database now holds it.
    EXPECT_EQ(applied[name], dumpOf(tableOf(*t)));
    // The line feed appears as &CR; and the markup as entities, so the escaping survived the path
    // through database, record and apply.
    EXPECT_NE(applied[name].find("<name>Renamed&CR;&lt;x&gt;</name>"), std::string::npos);
  }
}

// Each load test runs once on SQLite and once on PostgreSQL; backendName names the instances.
INSTANTIATE_TEST_SUITE_P(Backends, EnumerationLoadTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

// The one live secondary index: a supported feature is found by its moniker in any letter
// case; an empty moniker or a lone ":" is not indexed.
TEST(EnumerationIndexTest, SupportedFeaturesAreFoundByMonikerInAnyCase) {
  HostLock::install();
  auto& table = qtftpdb_get_typesupportsfeature_table();
  table.clear();
  // put inserts a row holding only a key and a moniker, and returns the memory that row added.
  auto put = [&](int key, const std::string& moniker) {
    QTFTPDB_TYPESUPPORTSFEATURE row;
    row.enum_m = key;
    row.moniker_m = moniker;
    const size_t before = table.mem_size();
    EXPECT_TRUE(table.insert(key, row, nullptr));
    return table.mem_size() - before;
  };
  // 16 bytes of key and row number, the 79-byte record, the 32 bytes of the moniker text and a
  // 12-byte index entry.
  EXPECT_EQ(put(146, "supports_feature_hotspot_profile"), 16u + 79 + 32 + 12);
  // The same moniker in another letter case is stored again at full length and gets its own index
  // entry.
  EXPECT_EQ(put(147, "Supports_Feature_Hotspot_Profile"), 16u + 79 + 32 + 12);
  // ":" costs its 1 byte of text but gets no index entry.
  EXPECT_EQ(put(1, ":"), 16u + 79 + 1) << "no index entry";
  EXPECT_EQ(put(2, ""), 16u + 79);
  auto found = [&](const std::string& moniker) {
    QTFTPDB_TYPESUPPORTSFEATURE_LIST list;
    std::set<int> keys;
    // The list is read only when the call returns true; a false return leaves keys empty.
    if (table.build_list_given_moniker(moniker, list, nullptr, nullptr, QTFTPDB_CLEAR)) {
      for (const auto& row : list) {
        keys.insert(row.enum_m);
      }
    }
    return keys;
  };
  // The lookup ignores letter case and returns both rows whose monikers differ only in case.
  EXPECT_EQ(found("SUPPORTS_FEATURE_HOTSPOT_PROFILE"), (std::set<int>{146, 147}));
  EXPECT_TRUE(found(":").empty());
  EXPECT_TRUE(found("").empty());
  // gStrDict2's size before a lookup with a moniker that no row has.
  const size_t interned = gStrDict2.size();
  EXPECT_TRUE(found("SUPPORTS_FEATURE_NEVER_SEEN").empty());
  EXPECT_EQ(gStrDict2.size(), interned) << "a lookup adds nothing to the dictionary";

  // Another moniker moves the row: the old one no longer finds it, the new one does, and the
  // memory figure moves by the difference of the two lengths.
  const size_t before = table.mem_size();
  QTFTPDB_TYPESUPPORTSFEATURE renamed;
  renamed.enum_m = 147;
  renamed.moniker_m = "SUPPORTS_FEATURE_SIPOAUTH";
  // Inserting under an existing key replaces that row instead of adding one.
  table.insert(147, renamed, nullptr);
  // The 32-byte moniker gives way to a 25-byte one, so memory falls by 7 while the record and the
  // index entry stay.
  EXPECT_EQ(before - table.mem_size(), 32u - 25);
  EXPECT_EQ(found("supports_feature_hotspot_profile"), std::set<int>{146});
  EXPECT_EQ(found("supports_feature_sipoauth"), std::set<int>{147});
  EXPECT_TRUE(table.remove(146, nullptr));
  // With 146 gone and 147 moved to another moniker, no row holds the old moniker in any case.
  EXPECT_TRUE(found("SUPPORTS_FEATURE_HOTSPOT_PROFILE").empty());
}

// Each concept tests whether the table class has the named lookup member; a missing member makes
// the requires-expression false instead of a compile error.
template <class Table>
concept HasMonikerLookup = requires {
  &Table::build_list_given_moniker;
};
template <class Table>
concept HasTagLookup = requires {
  &Table::build_list_given_dscpsettingxmltag;
};
template <class Table>
concept HasTclLookup = requires {
  &Table::build_list_given_tclstring;
};

// Indexes that are declared and never fed: no lookup, no entry, so rows sharing a moniker are
// all kept and cost no index memory (the row figures above check that per table).
TEST(EnumerationIndexTest, DeclaredIndexesThatAreNeverFedHaveNoLookup) {
  // typesupportsfeature is the only class with a moniker lookup; the five other classes that
  // declare indexes have no lookup for any of them.
  static_assert(HasMonikerLookup<QTFTPDB_TYPESUPPORTSFEATURE_TABLE>);
  static_assert(!HasMonikerLookup<QTFTPDB_TYPEPORTALURI_TABLE>);
  static_assert(!HasMonikerLookup<QTFTPDB_TYPEAPPSERVER_TABLE>);
  static_assert(!HasMonikerLookup<QTFTPDB_TYPERECORDINGFLAG_TABLE>);
  static_assert(!HasMonikerLookup<QTFTPDB_TYPEZZNTPMODE_TABLE>);
  static_assert(!HasMonikerLookup<QTFTPDB_TYPEDSCPSETTING_TABLE>);
  static_assert(!HasTagLookup<QTFTPDB_TYPEDSCPSETTING_TABLE>);
  static_assert(!HasTclLookup<QTFTPDB_TYPEDSCPSETTING_TABLE>);
  HostLock::install();
  auto& table = qtftpdb_get_typeportaluri_table();
  table.clear();
  const size_t empty = table.mem_size();
  QTFTPDB_TYPEPORTALURI row;
  // Both rows get the same moniker; with no fed index, nothing rejects or merges the second row.
  row.moniker_m = "PORTAL";
  for (int key : {1, 3}) {
    row.enum_m = key;
    table.insert(key, row, nullptr);
  }
  EXPECT_EQ(table.size(), 2);
  // Each row costs 16 bytes of key and row number, the 77-byte record and 6 bytes for "PORTAL",
  // with no index entry.
  EXPECT_EQ(table.mem_size() - empty, 2 * (16u + 77 + 6));
  table.clear();
  EXPECT_EQ(table.mem_size(), empty);
}

// The exact texts the tables' own descriptions give.
template <class Row>
std::string text(const Row& row) {
  std::string xml;
  return row.to_xml(xml) == 0 ? xml : "<failed>";
}

TEST(EnumerationTextTest, TextsOfTheTablesOwnDescriptions) {
  QTFTPDB_TYPEMODEL model;
  model.enum_m = 7;
  // Each copy differs from model in one column, so updateSql(new, old) sees exactly one changed
  // column.
  QTFTPDB_TYPEMODEL modelCategory = model;
  modelCategory.tkphonecategory_m = 3;
  QTFTPDB_TYPEMODEL modelNamed = model;
  // name is not among typemodel's updatable columns, so a change to it alone yields no UPDATE
  // text.
  modelNamed.name_m = "Model";
  QTFTPDB_TYPEGROUPVERSIONSTAMP stamp;
  stamp.enum_m = 1;
  stamp.versionstamp_m = "v1";
  // stampNew changes both versionstamp and name. The UPDATE below sets only versionstamp, because
  // name is not updatable, and the INSERT leaves versionstamp out because it is never written.
  QTFTPDB_TYPEGROUPVERSIONSTAMP stampNew = stamp;
  stampNew.versionstamp_m = "v2";
  stampNew.name_m = "renamed";
  QTFTPDB_TYPEPORTALURI portal;
  portal.enum_m = 2;
  QTFTPDB_TYPEPORTALURI portalTop = portal;
  portalTop.istoplevel_m = true;
  QTFTPDB_TYPEPORTALURI portalUri = portal;
  portalUri.uri_m = "http://portal";
  QTFTPDB_TYPEUCSERVICE service;
  service.enum_m = 4;
  QTFTPDB_TYPEUCSERVICE serviceShown = service;
  serviceShown.showcertificateverificationlevel_m = true;
  serviceShown.tagname_m = "Tag";
  QTFTPDB_TYPEUCPRODUCT product;
  product.enum_m = 7;
  product.name_m = "A&B";
  product.showhostnameorip_m = true;
  product.tkucservice_m = 2;
  QTFTPDB_TYPEUCPRODUCT productNull = product;
  // In the expected INSERT this value is written as 'null', while the value in the next copy makes
  // the INSERT fail.
  productNull.tkucservice_m = 2147483645;
  QTFTPDB_TYPEUCPRODUCT productMandatory = product;
  productMandatory.tkucservice_m = 2147483646;
  QTFTPDB_TYPEUSERLOCALE locale;
  locale.enum_m = 7;
  locale.languagelocalecode_m = "xx_YY";
  locale.moniker_m = "USER_LOCALE_SAMPLE";
  locale.name_m = "A & B <1>";
  locale.tklanguage_spoken_m = 3;
  locale.tklanguage_written_m = 3;
  locale.tkwincharset_m = 1;
  QTFTPDB_TYPEPRIPROTOCOL pri;
  pri.enum_m = 5;
  pri.isqsig_m = true;
  pri.moniker_m = "X";
  pri.name_m = "Y";
  QTFTPDB_TYPEAUTOANSWER answer;
  answer.enum_m = 12;
  QTFTPDB_TYPETIMEZONE zone;
  zone.name_m = "X";
  QTFTPDB_TYPEMGCPSLOTMODULE slot;
  slot.enum_m = 5;
  QTFTPDB_TYPEMGCPVIC vic;
  vic.enum_m = 7;
  QTFTPDB_TYPEZZNTPMODE ntp;
  // phone is not always-written, yet its non-default value puts it into the INSERT below.
  ntp.phone_m = "p";

  auto& models = qtftpdb_get_typemodel_table();
  auto& stamps = qtftpdb_get_typegroupversionstamp_table();
  auto& portals = qtftpdb_get_typeportaluri_table();
  auto& services = qtftpdb_get_typeucservice_table();
  auto& products = qtftpdb_get_typeucproduct_table();
  // Each case pairs a label, a function producing the text and the expected text. updateSql takes
  // the new row first and the old one second, as the typemodel case shows with tkphonecategory 3
  // set against the default. The empty moniker is written as '' in SQL but as null in the record
  // texts.
  const SqlCase cases[] = {
      {"typemodel insert", [&] { return insertSql(models, QTFTPDB_TYPEMODEL()); },
       "INSERT INTO typemodel (enum, defaultdtmfcapability, name, showindevicedefaults, tkclass) "
       "VALUES ('0', '0', '', 'f', '0');"},
      {"typeproduct insert",
       [&] { return insertSql(qtftpdb_get_typeproduct_table(), QTFTPDB_TYPEPRODUCT()); },
       "INSERT INTO typeproduct (enum, maxports, name, showindropdown, tkmodel) VALUES ('0', '0', "
       "'', 'f', '0');"},
      {"typemodel update", [&] { return updateSql(models, modelCategory, model); },
       "UPDATE typemodel SET tkphonecategory = '3' WHERE enum = '7';"},
      {"typemodel update of name", [&] { return updateSql(models, modelNamed, model); },
       "<failed>"},
      {"typegroupversionstamp insert", [&] { return insertSql(stamps, stampNew); },
       "INSERT INTO typegroupversionstamp (enum, name) VALUES ('1', 'renamed');"},
      {"typegroupversionstamp update", [&] { return updateSql(stamps, stampNew, stamp); },
       "UPDATE typegroupversionstamp SET versionstamp = 'v2' WHERE enum = '1';"},
      {"typeportaluri update", [&] { return updateSql(portals, portalTop, portal); },
       "UPDATE typeportaluri SET istoplevel = 't' WHERE enum = '2';"},
      {"typeportaluri update of uri", [&] { return updateSql(portals, portalUri, portal); },
       "<failed>"},
      {"typeucservice update", [&] { return updateSql(services, serviceShown, service); },
       "UPDATE typeucservice SET showcertificateverificationlevel = 't' WHERE enum = '4';"},
      {"typeucproduct insert", [&] { return insertSql(products, product); },
       "INSERT INTO typeucproduct (enum, moniker, name, showhostnameorip, showport, tkucservice) "
       "VALUES ('7', '', 'A&B', 't', 'f', '2');"},
      {"typeucproduct null tag", [&] { return insertSql(products, productNull); },
       "INSERT INTO typeucproduct (enum, moniker, name, showhostnameorip, showport, tkucservice) "
       "VALUES ('7', '', 'A&B', 't', 'f', 'null');"},
      // The shared engine writes no INSERT that leaves a mandatory column out.
      {"typeucproduct mandatory tag", [&] { return insertSql(products, productMandatory); },
       "<failed>"},
      {"typeuserlocale insert",
       [&] { return insertSql(qtftpdb_get_typeuserlocale_table(), QTFTPDB_TYPEUSERLOCALE()); },
       "INSERT INTO typeuserlocale (enum, name, tklanguage_spoken, tklanguage_written, "
       "tkwincharset) VALUES ('0', '', '0', '0', '0');"},
      {"typeuserlocale delete",
       [&] { return deleteSql(qtftpdb_get_typeuserlocale_table(), locale); },
       "DELETE FROM typeuserlocale WHERE enum = '7';"},
      {"typeautoanswer delete",
       [&] { return deleteSql(qtftpdb_get_typeautoanswer_table(), answer); },
       "DELETE FROM typeautoanswer WHERE enum = '12';"},
      {"typetimezone insert", [&] { return insertSql(qtftpdb_get_typetimezone_table(), zone); },
       "INSERT INTO typetimezone (enum, name) VALUES ('0', 'X');"},
      {"typemgcpslotmodule insert",
       [&] { return insertSql(qtftpdb_get_typemgcpslotmodule_table(), slot); },
       "INSERT INTO typemgcpslotmodule (enum, name, tkproduct_slotmodule) VALUES ('5', '', '0');"},
      {"typemgcpvic insert", [&] { return insertSql(qtftpdb_get_typemgcpvic_table(), vic); },
       "INSERT INTO typemgcpvic (enum, beginningportnumber, maxnumports, name, tkproduct_vic) "
       "VALUES ('7', '0', '0', '', '0');"},
      {"typezzntpmode insert", [&] { return insertSql(qtftpdb_get_typezzntpmode_table(), ntp); },
       "INSERT INTO typezzntpmode (enum, name, phone) VALUES ('0', '', 'p');"},
      {"typeuserlocale record", [&] { return text(locale); },
       "<msg><type>QTFTPDB</type><table>typeuserlocale</table><action>Q</action><time>0</time>"
       "<old><enum>7</enum><alternatescript>null</alternatescript><vxversion>null</vxversion>"
       "<componentversion>null</componentversion><languagelocalecode>xx_YY</languagelocalecode>"
       "<localecode>null</localecode><moniker>USER_LOCALE_SAMPLE</moniker><name>A &amp; B "
       "&lt;1&gt;</name><nativename>null</nativename><tklanguage_spoken>3</tklanguage_spoken>"
       "<tklanguage_written>3</tklanguage_written><tkwincharset>1</tkwincharset></old></msg>\n"},
      {"typeucproduct record", [&] { return text(product); },
       "<msg><type>QTFTPDB</type><table>typeucproduct</table><action>Q</action><time>0</time>"
       "<old><enum>7</enum><advancedproductsettingsfile>null</advancedproductsettingsfile>"
       "<moniker>null</moniker><name>A&amp;B</name><showhostnameorip>t</showhostnameorip>"
       "<showport>f</showport><tkucservice>2</tkucservice></old></msg>\n"},
      {"typepriprotocol record", [&] { return text(pri); },
       "<msg><type>QTFTPDB</type><table>typepriprotocol</table><action>Q</action><time>0</time>"
       "<old><enum>5</enum><isqsig>t</isqsig><moniker>X</moniker><name>Y</name></old></msg>\n"},
  };
  expectSqlTexts(cases);
}

// How record texts read back: a flag is true only for a text beginning with a lower-case "t";
// a number takes its leading digits, and one beyond the int range its nearest limit instead of
// wrapping around; "null" in a change record is 0 and false.
TEST(EnumerationTextTest, ValuesReadBackAsTheFamilyReadsThem) {
  // Each case's key text is spliced after this head and its flag text goes into isqsig.
  const std::string head =
      "<msg><type>QTFTPDB</type><table>typepriprotocol</table><action>Q</action><time>0</time>"
      "<old><enum>";
  // Examples: "12abc" reads 12 and "true" reads true, "T" and "TRUE" read false, and "99999999999"
  // reads INT_MAX.
  const struct {
    const char* key;
    const char* flag;
    int wantKey;
    bool wantFlag;
  } cases[] = {
      {"5", "t", 5, true},
      {"12abc", "true", 12, true},
      {"abc", "T", 0, false},
      {"", "TRUE", 0, false},
      {"-3", "1", -3, false},
      {"99999999999", "yes", INT_MAX, false},
      {"-99999999999", "", INT_MIN, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.flag);
    QTFTPDB_TYPEPRIPROTOCOL row;
    // Preset to the opposite of the expected flag, so a from_xml that left the flag untouched
    // would fail the check.
    row.isqsig_m = !c.wantFlag;
    // from_xml returns 0 for every case, including keys without digits, which read as 0.
    EXPECT_EQ(row.from_xml(head + c.key + "</enum><isqsig>" + c.flag +
                           "</isqsig><moniker>M</moniker><name>N</name></old></msg>\n"),
              0);
    EXPECT_EQ(row.enum_m, c.wantKey);
    EXPECT_EQ(row.isqsig_m, c.wantFlag);
  }

  HostLock::install();
  auto& products = qtftpdb_get_typeucproduct_table();
  products.clear();
  // The elements come out of member order, and "null" is accepted in any letter case: showport
  // NULL reads false, tkucservice reads 0, and moniker Null reads as an empty text.
  ASSERT_TRUE(apply(products, "I",
                    "<new><enum>3</enum><showport>NULL</showport><tkucservice>null</tkucservice>"
                    "<moniker>Null</moniker><name>n</name></new>"));
  QTFTPDB_TYPEUCPRODUCT stored;
  // Reads the stored row by key into stored; false means no row exists under that key.
  ASSERT_TRUE(qtftpdb_get_typeucproduct_row_given_typeucproduct_enum(3, stored));
  EXPECT_FALSE(stored.showport_m);
  EXPECT_EQ(stored.tkucservice_m, 0);
  EXPECT_EQ(stored.moniker_m, "");

  // The time zone is change-notified; its negative offsets travel unchanged.
  auto& zones = qtftpdb_get_typetimezone_table();
  zones.clear();
  // An update record for key 4 on the cleared table still leaves a row under key 4.
  ASSERT_TRUE(apply(zones, "U",
                    "<old><enum>4</enum></old><new><enum>4</enum><bias>-300"
                    "</bias><dstbias>-60</dstbias><stdbias>-360</stdbias>"
                    "</new>"));
  QTFTPDB_TYPETIMEZONE zone;
  ASSERT_TRUE(qtftpdb_get_typetimezone_row_given_typetimezone_enum(4, zone));
  // The weights 1, 10 and 100 fold the three offsets into one figure: -300 + 10 × -60 + 100 × -360
  // = -36900.
  EXPECT_EQ(zone.bias_m + zone.dstbias_m * 10 + zone.stdbias_m * 100, -300 - 600 - 36000);
  const std::string dumped = text(zone);
  // The record text keeps the minus sign of each offset.
  EXPECT_NE(dumped.find("<bias>-300</bias>"), std::string::npos);
  EXPECT_NE(dumped.find("<stdbias>-360</stdbias>"), std::string::npos);
}

}  // namespace
}  // namespace qtftp::test
