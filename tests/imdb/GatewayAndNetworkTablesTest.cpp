// The 21 tables of gateways (digital and analog access, their ports, media mixers, MGCP
// gateways, members and slots) and of network access (VPN, network access, wireless LAN and
// hotspot profiles), one row of figures per table from its own description: registry index,
// schema id, the table object's and the record's size, member order and kinds, the columns an
// INSERT always or never writes and those an UPDATE leaves alone. Each row is checked through
// the abstract table: change records, the dump, the memory figures and the restore's SQL
// texts. The index forms and the figures and edge cases the tables' descriptions give follow.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostLock.h"
#include "SchemaDatabaseTest.h"
#include "TableTestSupport.h"
#include "generated/imdb/Registry.h"
#include "generated/imdb/mgcpReader.h"
#include "generated/imdb/mgcpdevicememberReader.h"
#include "generated/imdb/mgcpslotconfigReader.h"

namespace qtftp::test {
namespace {

// Each row of kTables drives a parameterized fixture that fetches its table from the registry by
// index and clears it. Three generic tests then go through the shared helpers (apply, dumpOf,
// queryRecord, restoreStatement), which work only from the row's column list and its figures. A
// second fixture clears all the listed tables and calls the generated typed tables directly
// (insert, remove, find, process_cnf, build_list_given_*, get_stats) for cases no single row can
// express. HostLock::install runs in every SetUp before any table is touched. The 36-character key
// is counted in the figures: 36 bytes of mem_size per row, or 20 + 36 = 56 of virtual size when it
// is also interned as a device key.
const std::string kPkid = "6f1c0a52-1111-2222-3333-444455556666";  // 36 characters

// Yields only what lies beyond the table's own memory. Taking the getter as a template argument
// makes each instantiation a plain function, so it fits the function pointer in GatewayTable.
template <auto GetTable>
size_t virtualOf() {
  auto& table = GetTable();
  return table.virtual_mem_size() - table.mem_size();
}

// One table as its own description gives it.
struct GatewayTable {
  // Compared with table.name(), used as the table name in the expected UPDATE text, and used as
  // the test name suffix, so each name must be unique and usable as an identifier.
  const char* name;
  int index;          // in the registry (QTFTPDB_AllTableIndex)
  int schemaId;       // table_idx_m of its records
  // Either one of the two fixed figures below or sizeof the generated table type. The same figure
  // is expected again after clear() and after the last delete.
  size_t emptySize;   // mem_size() of the empty table
  // Added once per stored row in every size check, for example 32 for analogaccess.
  size_t recordSize;  // mem_size() of a default record
  // After "pkid", in member order: "column:kind", kind s (text), f (interned key), x (interned
  // large text), i (int), n (int the database may hold as NULL) or b (bool).
  const char* columns;
  // Space-separated and split by wordsOf; an empty text names no column.
  const char* alwaysWritten;  // columns an INSERT writes at their default values too
  // For example, versionstamp is left out for digitalaccesst1port and the VPN tables.
  const char* neverWritten;   // columns an INSERT leaves out whatever they hold
  // This need not match neverWritten. mgcp writes tkclass on INSERT but never updates it, and
  // wifihotspotprofile leaves versionstamp out of an INSERT while its UPDATE still sets it.
  const char* notUpdated;     // columns an UPDATE never sets
  // Each index adds 12 bytes per row whose feeding column holds a value, so a default row adds
  // none and a fully set row adds 12 * indexes.
  int indexes;                // secondary indexes, each fed by one column
  // Always a virtualOf instantiation for the same table the registry index names. It is zero for
  // an empty table and 20 per interned column for a default row.
  size_t (*virtualSize)();    // what the stored rows add to the table's virtual size
};

// Lets gtest print a parameter by its table name instead of its raw bytes in failure messages.
std::ostream& operator<<(std::ostream& out, const GatewayTable& t) { return out << t.name; }

// The table object's own footprint where the description fixes it: 184, and 72 per index.
constexpr size_t kOneIndex = 256;
// 184 + 2 * 72 = 328. Of the rows that use a fixed figure, only digitalaccesspri has two indexes.
constexpr size_t kTwoIndexes = 328;

// Column lists are in member order, which fixes the order expected in the dump and in the SQL
// texts. Rows whose generated table type is named here take their empty size from sizeof instead
// of a fixed figure.
const GatewayTable kTables[] = {
    {"digitalaccesspri", 41, 14, kTwoIndexes, 226,
     "acceptinboundrdnis:b calleriddn:s conncallbeforeplayingann:b dchannelenable:b displayie:b "
     "enableprotectedfacilityie:b firstdelay:i fkcallingsearchspace_cntdpntransform:f fkdevice:f "
     "gclearenable:b interfaceidentifierpresent:b interfaceidentifiervalue:i intradelay:i "
     "mcdnenable:b numberie:b numdigits:i passingprecedencelevelthroughuuie:b prefix:s "
     "protocolprofile91nameonly:b securityaccesslevel:i sendcallingnameinfacilityie:b "
     "sendexleadingcharindispie:b sendrestart:b setupnonisdnpiflag:b sigdigits:b smdibaseport:i "
     "span:i statuspoll:b stripcountout:i tkasn1roseoidencoding:i tkcallingpartyselection:i "
     "tkclockreference:i tkconnectedpbx:i tkcsuparam:i tkencode:i tkfdlchannel:i tkframing:i "
     "tknumberingplan_called:i tknumberingplan_calling:i tkpresentationbit_callingline:i "
     "tkpresentationbit_connectedline:i tkprichanie:i tkpriofnumber_called:i "
     "tkpriofnumber_calling:i tkpriprotocol:i tkqsigvariant:i "
     "tkstatus_routeclasssignalingenabled:i tktrunklevel:i tktrunkpad_rx:i tktrunkpad_tx:i "
     "tktrunkselectionorder:i tkyellowalarm:i tkzerosuppression:i "
     "usedpconnectedpartytransformationcss:b",
     "fkdevice numdigits span statuspoll tkclockreference tkcsuparam tkpriprotocol", "", "", 2,
     &virtualOf<&qtftpdb_get_digitalaccesspri_table>},
    {"digitalaccessbri", 40, 223, kOneIndex, 175,
     "acceptinboundrdnis:b calleriddn:s conncallbeforeplayingann:b dchannelenable:b displayie:b "
     "firstdelay:i fkdevice:f gclearenable:b intradelay:i numberie:b numdigits:i prefix:s "
     "sendrestart:b setupnonisdnpiflag:b sigdigits:b stablein4:b statuspoll:b stripcountout:i "
     "tkbriprotocol:i tkcallingpartyselection:i tkclockreference:i tkcsuparam:i tkencode:i "
     "tkfdlchannel:i tkframing:i tknumberingplan_called:i tknumberingplan_calling:i "
     "tkpresentationbit:i tkpriofnumber_called:i tkpriofnumber_calling:i tktrunklevel:i "
     "tktrunkpad_rx:i tktrunkpad_tx:i tktrunkselectionorder:i tkyellowalarm:i "
     "tkzerosuppression:i",
     "firstdelay fkdevice intradelay numdigits sendrestart statuspoll stripcountout "
     "tkbriprotocol tkcallingpartyselection tkclockreference tkcsuparam tkpresentationbit",
     "", "", 1, &virtualOf<&qtftpdb_get_digitalaccessbri_table>},
    {"digitalaccesst1", 42, 15, kOneIndex, 83,
     "conncallbeforeplayingann:b encodevoicerouteclass:b fkdevice:f handledtmfprecedencesignals:b "
     "releaseguardtimer:i seizureacktime:i smdibaseport:i tkclockreference:i tkcsuparam:i "
     "tkdigitsending:i tkencode:i tkfdlchannel:i tkframing:i "
     "tkstatus_routeclasssignalingenabled:i tktrunkselectionorder:i tkyellowalarm:i "
     "tkzerosuppression:i",
     "fkdevice tkclockreference tkcsuparam tkencode tktrunkselectionorder", "", "", 1,
     &virtualOf<&qtftpdb_get_digitalaccesst1_table>},
    {"digitalaccesst1port", 43, 16, kOneIndex, 235,
     "attendantdn:s calleriddn:s endpointid:s expecteddigits:i fkdevice:f inboundcalleridenable:b "
     "numdigits:i portnum:i prefix:s sigdigits:b timer1:i timer2:i timer3:i timer4:i timer5:i "
     "timer6:i tkcallerid:i tkcallingpartyselection:i tkdigitsending:i tkpresentationbit:i "
     "tksilencesuppressionthreshold:i tkstartdialprotocol:i tktrunk:i tktrunkdirection:i "
     "tktrunklevel:i tktrunkpad_rx:i tktrunkpad_tx:i unattendedport:b versionstamp:s xml:x",
     "expecteddigits fkdevice inboundcalleridenable numdigits portnum sigdigits timer1 timer2 "
     "timer3 timer4 timer5 timer6 tkcallingpartyselection tkpresentationbit "
     "tksilencesuppressionthreshold tktrunk tktrunkdirection tktrunklevel tktrunkpad_rx "
     "tktrunkpad_tx",
     "versionstamp", "versionstamp", 1, &virtualOf<&qtftpdb_get_digitalaccesst1port_table>},
    {"analogaccess", 2, 2, kOneIndex, 32, "fkdevice:f tktrunkselectionorder:i",
     "fkdevice tktrunkselectionorder", "", "", 1, &virtualOf<&qtftpdb_get_analogaccess_table>},
    {"analogaccessport", 3, 3, kOneIndex, 211,
     "attendantdn:s calleriddn:s e164dn:s expecteddigits:i fkdevice:f inboundcalleridenable:b "
     "numdigits:i portnum:i prefixdn:s sigdigits:b smdiportnumber:i timer1:i timer2:i timer3:i "
     "timer4:i timer5:i timer6:i tkcallingpartyselection:i tkdigitsending:i tkpresentationbit:i "
     "tksilencesuppressionthreshold:i tkstartdialprotocol:i tktrunk:i tktrunkdirection:i "
     "tktrunklevel:i tktrunkpad_rx:i tktrunkpad_tx:i unattendedport:b xml:x",
     "expecteddigits fkdevice inboundcalleridenable numdigits portnum sigdigits timer1 timer2 "
     "timer3 timer4 timer5 timer6 tkcallingpartyselection tkpresentationbit "
     "tksilencesuppressionthreshold tktrunk tktrunkdirection tktrunklevel tktrunkpad_rx "
     "tktrunkpad_tx",
     "", "", 1, &virtualOf<&qtftpdb_get_analogaccessport_table>},
    {"mediamixer", 57, 22, kOneIndex, 60,
     "basemulticastaddress:s basemulticastport:i fkdevice:f maxstreams:i", "fkdevice maxstreams",
     "", "", 1, &virtualOf<&qtftpdb_get_mediamixer_table>},
    {"mgcp", 58, 102, sizeof(QTFTPDB_MGCP_TABLE), 169,
     "description:s domainname:s fktelvanegroup:f resettoggle:b scratch:s "
     "specialloadinformation:s tkclass:i tkdeviceprotocol:i tkproduct:i tkreset:i versionstamp:s "
     "xml:x",
     "", "versionstamp", "tkclass", 2, &virtualOf<&qtftpdb_get_mgcp_table>},
    {"mgcpdevicemember", 59, 103, sizeof(QTFTPDB_MGCPDEVICEMEMBER_TABLE), 44,
     "fkdevice:f fkmgcp:f port:i slot:i subunit:i", "fkdevice fkmgcp", "", "", 2,
     &virtualOf<&qtftpdb_get_mgcpdevicemember_table>},
    {"mgcpslotconfig", 60, 143, sizeof(QTFTPDB_MGCPSLOTCONFIG_TABLE), 48,
     "beginningportnumber:n fkmgcp:f slot:i subunit:n tkmgcpslotmodule:n tkmgcpvic:n", "fkmgcp", "",
     "", 1, &virtualOf<&qtftpdb_get_mgcpslotconfig_table>},
    {"vpngroup", 110, 665, sizeof(QTFTPDB_VPNGROUP_TABLE), 96,
     "description:s name:s versionstamp:s", "name", "versionstamp", "versionstamp", 1,
     &virtualOf<&qtftpdb_get_vpngroup_table>},
    {"vpngroupvpngatewaymap", 111, 666, sizeof(QTFTPDB_VPNGROUPVPNGATEWAYMAP_TABLE), 36,
     "fkvpngateway:f fkvpngroup:f priority:i", "fkvpngateway fkvpngroup priority", "", "", 2,
     &virtualOf<&qtftpdb_get_vpngroupvpngatewaymap_table>},
    {"vpngateway", 108, 663, sizeof(QTFTPDB_VPNGATEWAY_TABLE), 120,
     "description:s name:s url:s versionstamp:s", "name url", "versionstamp", "versionstamp", 2,
     &virtualOf<&qtftpdb_get_vpngateway_table>},
    {"vpngatewaycertificatemap", 109, 664, sizeof(QTFTPDB_VPNGATEWAYCERTIFICATEMAP_TABLE), 32,
     "fkcertificate:f fkvpngateway:f", "fkcertificate fkvpngateway", "", "", 2,
     &virtualOf<&qtftpdb_get_vpngatewaycertificatemap_table>},
    {"vpnprofile", 112, 667, sizeof(QTFTPDB_VPNPROFILE_TABLE), 111,
     "autonetworkdetect:b description:s enablehostidcheck:b failtoconnect:i mtu:i name:s "
     "passwordpersistent:b tkvpnclientauthentication:i versionstamp:s",
     "name", "versionstamp", "versionstamp", 1, &virtualOf<&qtftpdb_get_vpnprofile_table>},
    {"networkaccessprofile", 64, 2599, kOneIndex, 157,
     "description:s name:s namecredentialfornetauthentication:s passwordreverse:s port:i "
     "proxyuri:s requireauthentication:b tkhttpproxy:i tkstatus_vpnrequired:i",
     "name proxyuri", "", "", 1, &virtualOf<&qtftpdb_get_networkaccessprofile_table>},
    {"httpproxyexception", 55, 2600, kOneIndex, 52, "fknetworkaccessprofile:f uri:s",
     "fknetworkaccessprofile uri", "", "", 1, &virtualOf<&qtftpdb_get_httpproxyexception_table>},
    {"wirelesslanprofile", 114, 2597, sizeof(QTFTPDB_WIRELESSLANPROFILE_TABLE), 188,
     "description:s fknetworkaccessprofile:f name:s passdescription:s passwordreverse:s ssid:s "
     "tkwifiauthenticationmethod:i tkwififrequency:i tkwifiusercertificate:i "
     "tkwlanprofilechanges:i userid:s",
     "name ssid", "", "", 2, &virtualOf<&qtftpdb_get_wirelesslanprofile_table>},
    {"wirelesslanprofilegroup", 115, 2596, sizeof(QTFTPDB_WIRELESSLANPROFILEGROUP_TABLE), 98,
     "description:s issystemdefault:b name:s resettoggle:b versionstamp:s", "name", "versionstamp",
     "issystemdefault", 1, &virtualOf<&qtftpdb_get_wirelesslanprofilegroup_table>},
    {"wirelesslanprofilegroupmember", 116, 2598,
     sizeof(QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER_TABLE), 36,
     "fkwirelesslanprofile:f fkwirelesslanprofilegroup:f sortorder:i",
     "fkwirelesslanprofile fkwirelesslanprofilegroup sortorder", "", "", 2,
     &virtualOf<&qtftpdb_get_wirelesslanprofilegroupmember_table>},
    {"wifihotspotprofile", 113, 2618, sizeof(QTFTPDB_WIFIHOTSPOTPROFILE_TABLE), 208,
     "authserver:s authserverport:i description:s name:s passdescription:s passwordreverse:s "
     "ssidprefix:s tkhotspotauthenticationmethod:i tkwififrequency:i tkwlanprofilechanges:i "
     "versionstamp:s",
     "name ssidprefix", "versionstamp", "", 1, &virtualOf<&qtftpdb_get_wifihotspotprofile_table>},
};

// One instance per kTables row; GetParam() is valid from construction, so both members below can
// be initialized before SetUp runs.
class GatewayAndNetworkTableTest : public testing::TestWithParam<GatewayTable> {
 protected:
  // The table is obtained from the registry by reference, so rows left by an earlier test would
  // otherwise still be there. Clearing makes every size check start from emptySize.
  void SetUp() override {
    HostLock::install();
    table.clear();
  }
  // Declared before table on purpose: members are initialized in declaration order, and table's
  // initializer reads t.index.
  const GatewayTable& t = GetParam();
  // A wrong index in kTables shows up at once as a name mismatch in the first test.
  QTFTPDB_TABLE& table = qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(t.index));
};

// A key-only insert yields a default row. Its size, its interned shares, its dump, its identity
// and its statistics columns are all checked, and then clear() is checked to undo every one of
// them.
TEST_P(GatewayAndNetworkTableTest, IdentitySizesAndTheDefaultRowsText) {
  EXPECT_STREQ(table.name(), t.name);
  EXPECT_EQ(table.mem_size(), t.emptySize);
  ASSERT_TRUE(apply(table, "I", "<new><pkid>" + kPkid + "</pkid></new>"));
  EXPECT_EQ(table.size(), 1);
  // For example, analogaccess grows by 28 + 8 + 32 + 36 = 104 bytes.
  EXPECT_EQ(table.mem_size() - t.emptySize, 28 + 8 + t.recordSize + kPkid.size())
      << "28 key, 8 row number, the record; no index holds an empty value";
  // Only f and x columns are interned. Even at their default value each one costs 20 bytes of
  // virtual size, so digitalaccesst1port (fkdevice and xml) expects 40.
  size_t interned = 0;
  for (const Column& c : columnsOf(t)) {
    interned += c.kind == 'f' || c.kind == 'x';
  }
  EXPECT_EQ(t.virtualSize(), 20 * interned);
  // defaults(t) gives each column's default text in member order, so a default row must dump
  // exactly like a query record built from those texts.
  EXPECT_EQ(dumpOf(table), queryRecord(t, kPkid, defaults(t)));

  // The table was cleared in SetUp, so the only row takes row number 1. Its schema id must be the
  // record's table_idx_m from the description.
  const RowIdentity seen = firstRowIdentity(table);
  EXPECT_EQ(seen.schemaId, t.schemaId);
  EXPECT_EQ(seen.rowNumber, 1);

  // Only s columns are collected: interned f and x columns, numbers and booleans get no size
  // statistics, and neither does pkid.
  std::set<std::string> texts;
  for (const Column& c : columnsOf(t)) {
    if (c.kind == 's') {
      texts.insert(c.name);
    }
  }
  EXPECT_EQ(statisticsColumns(table), texts)
      << "column statistics cover the own text columns but the key";

  // After clear(), virtual size 0 shows that the interned shares of the removed row were released
  // too.
  table.clear();
  EXPECT_EQ(table.mem_size(), t.emptySize);
  EXPECT_EQ(t.virtualSize(), 0u);
}

// A row with every column set travels in member order through the change records and the
// dump and enters every index; an update takes what its new part lacks from its old part.
TEST_P(GatewayAndNetworkTableTest, EveryColumnTravelsInMemberOrder) {
  // everySet yields one non-default value per column, in the same order that columnsOf returns the
  // columns, so set[i] belongs to cols[i].
  const Values set = everySet(t);
  ASSERT_TRUE(apply(table, "I", "<new>" + elements(t, "k1", set) + "</new>"));
  EXPECT_EQ(dumpOf(table), queryRecord(t, "k1", set));
  const auto cols = columnsOf(t);
  size_t texts = 0;
  size_t interned = 0;
  // Text values count in mem_size at their length, while interned values count only in the virtual
  // size, at 20 plus their length.
  for (size_t i = 0; i < cols.size(); ++i) {
    texts += cols[i].kind == 's' ? set[i].size() : 0;
    interned += cols[i].kind == 'f' || cols[i].kind == 'x' ? 20 + set[i].size() : 0;
  }
  // The 2 is the length of the key "k1". Every index now holds a value, so each one adds its 12
  // bytes.
  EXPECT_EQ(table.mem_size() - t.emptySize, 28 + 8 + t.recordSize + 2 + texts + 12 * t.indexes);
  EXPECT_EQ(t.virtualSize(), interned);

  // The new value depends on the first column's kind: "w" where isText holds, "-5" where isNumber
  // holds, otherwise "f". For example, digitalaccesspri's acceptinboundrdnis gets "f" and
  // analogaccess's fkdevice gets "w".
  const Column first = cols.front();
  const std::string changed = isText(first.kind) ? "w" : isNumber(first.kind) ? "-5" : "f";
  const std::string newPart =
      "<new><pkid>k1</pkid><" + first.name + ">" + changed + "</" + first.name + "></new>";
  // The new part carries only pkid and the first column. Every other column in the expected dump
  // keeps its value from set, which can come only from the old part of the record.
  ASSERT_TRUE(apply(table, "U", "<old>" + elements(t, "k1", set) + "</old>" + newPart));
  Values updated = set;
  updated.front() = changed;
  EXPECT_EQ(dumpOf(table), queryRecord(t, "k1", updated));

  // An action letter other than those used here (I, U, D) makes apply report failure.
  EXPECT_FALSE(apply(table, "Q", "<old>" + elements(t, "k1", set) + "</old>"));
  // Deleting an absent key still reports success.
  EXPECT_TRUE(apply(table, "D", "<old><pkid>absent</pkid></old>"));
  EXPECT_EQ(table.size(), 1) << "a delete of an absent key changes nothing";
  EXPECT_TRUE(apply(table, "D", "<old><pkid>k1</pkid></old>"));
  EXPECT_EQ(table.size(), 0);
  // The last delete must give back every byte, including the index entries and interned shares
  // that this row added.
  EXPECT_EQ(table.mem_size(), t.emptySize);
  EXPECT_EQ(t.virtualSize(), 0u);
}

// The SQL text depends on whether the key is already in the table: INSERT while it is absent,
// UPDATE once a row with that key exists.
TEST_P(GatewayAndNetworkTableTest, RestoreWritesTheTablesInsertAndUpdateTexts) {
  const auto always = wordsOf(t.alwaysWritten);
  const auto never = wordsOf(t.neverWritten);
  const auto notUpdated = wordsOf(t.notUpdated);
  const Values set = everySet(t);
  // The UPDATE's SET list takes every set value except those for the notUpdated columns.
  const std::string setList =
      setListOf(t, set, [&](const std::string& c) { return notUpdated.count(c) == 0; });
  // A default row whose key is absent produces an INSERT that names only the alwaysWritten
  // columns, at their SQL default values.
  EXPECT_EQ(restoreStatement(table, queryRecord(t, "k0", defaults(t))),
            std::make_pair(std::string("insert"),
                           insertText(t, "pkid", "k0", defaultSqlValues(t),
                                      [&](const std::string& c) { return always.count(c) != 0; })));
  // A fully set row produces an INSERT with every column except the neverWritten ones, whatever
  // values those hold.
  EXPECT_EQ(restoreStatement(table, queryRecord(t, "k1", set)),
            std::make_pair(std::string("insert"),
                           insertText(t, "pkid", "k1", set,
                                      [&](const std::string& c) { return never.count(c) == 0; })));
  // A key-only row is enough: only the presence of k1 decides between INSERT and UPDATE, not the
  // stored values.
  ASSERT_TRUE(apply(table, "I", "<new><pkid>k1</pkid></new>"));
  EXPECT_EQ(restoreStatement(table, queryRecord(t, "k1", set)),
            std::make_pair(std::string("update"), std::string("UPDATE ") + t.name + " SET " +
                                                      setList + " WHERE pkid = 'k1';"));
  // The only row is the one inserted at the line above, so restoreStatement added and removed
  // nothing.
  EXPECT_EQ(table.size(), 1) << "the restore into the database leaves the table alone";
}

INSTANTIATE_TEST_SUITE_P(Tables, GatewayAndNetworkTableTest, testing::ValuesIn(kTables),
                         [](const testing::TestParamInfo<GatewayTable>& info) {
                           // The table name becomes the suffix of each test name, for example
                           // Tables/GatewayAndNetworkTableTest.EveryColumnTravelsInMemberOrder/mgcp.
                           return std::string(info.param.name);
                         });

// Used for checks that span several tables or need a table's typed record and methods.
class GatewayAndNetworkTablesTest : public testing::Test {
 protected:
  // Clears every table in kTables, because the tests below use several tables each and the
  // registry keeps rows between tests.
  void SetUp() override {
    HostLock::install();
    for (const GatewayTable& t : kTables) {
      tableOf(t).clear();
    }
  }
  static QTFTPDB_TABLE& tableOf(const GatewayTable& t) {
    return qtftpdb_get_table(static_cast<QTFTPDB_AllTableIndex>(t.index));
  }
};

// Each case names one secondary index. kLower expects checkIndex to find the value lower-cased,
// while kExact expects it as written.
TEST_F(GatewayAndNetworkTablesTest, IndexesTakeTheirValueLowerCasedOrAsItIs) {
  constexpr bool kLower = true;
  constexpr bool kExact = false;
  // The cases run in array order. A table's second index is checked right after its first and
  // starts by clearing that table.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"digitalaccesspri fkdevice",
       [] {
         checkIndex(qtftpdb_get_digitalaccesspri_table(), &QTFTPDB_DIGITALACCESSPRI::fkdevice_m,
                    &QTFTPDB_DIGITALACCESSPRI_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"digitalaccesspri fkcallingsearchspace, fed by its suffixed column",
       [] {
         // The rows that the previous case left in this table are cleared first, giving this check
         // the same empty start that SetUp gave the first. The index is named fkcallingsearchspace
         // but is fed by the member with the suffixed name.
         qtftpdb_get_digitalaccesspri_table().clear();
         checkIndex(qtftpdb_get_digitalaccesspri_table(),
                    &QTFTPDB_DIGITALACCESSPRI::fkcallingsearchspace_cntdpntransform_m,
                    &QTFTPDB_DIGITALACCESSPRI_TABLE::build_list_given_fkcallingsearchspace, kExact);
       }},
      {"digitalaccessbri fkdevice",
       [] {
         checkIndex(qtftpdb_get_digitalaccessbri_table(), &QTFTPDB_DIGITALACCESSBRI::fkdevice_m,
                    &QTFTPDB_DIGITALACCESSBRI_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"digitalaccesst1 fkdevice",
       [] {
         checkIndex(qtftpdb_get_digitalaccesst1_table(), &QTFTPDB_DIGITALACCESST1::fkdevice_m,
                    &QTFTPDB_DIGITALACCESST1_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"digitalaccesst1port fkdevice",
       [] {
         checkIndex(qtftpdb_get_digitalaccesst1port_table(),
                    &QTFTPDB_DIGITALACCESST1PORT::fkdevice_m,
                    &QTFTPDB_DIGITALACCESST1PORT_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"analogaccess fkdevice",
       [] {
         checkIndex(qtftpdb_get_analogaccess_table(), &QTFTPDB_ANALOGACCESS::fkdevice_m,
                    &QTFTPDB_ANALOGACCESS_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"analogaccessport fkdevice",
       [] {
         checkIndex(qtftpdb_get_analogaccessport_table(), &QTFTPDB_ANALOGACCESSPORT::fkdevice_m,
                    &QTFTPDB_ANALOGACCESSPORT_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"mediamixer fkdevice",
       [] {
         checkIndex(qtftpdb_get_mediamixer_table(), &QTFTPDB_MEDIAMIXER::fkdevice_m,
                    &QTFTPDB_MEDIAMIXER_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"mgcp fktelvanegroup",
       [] {
         checkIndex(qtftpdb_get_mgcp_table(), &QTFTPDB_MGCP::fktelvanegroup_m,
                    &QTFTPDB_MGCP_TABLE::build_list_given_fktelvanegroup, kExact);
       }},
      {"mgcp domainname, a text kept as written",
       [] {
         qtftpdb_get_mgcp_table().clear();
         // domainname is an s column, yet its index matches exactly like the key indexes do.
         checkIndex(qtftpdb_get_mgcp_table(), &QTFTPDB_MGCP::domainname_m,
                    &QTFTPDB_MGCP_TABLE::build_list_given_domainname, kExact);
       }},
      {"mgcpdevicemember fkmgcp",
       [] {
         checkIndex(qtftpdb_get_mgcpdevicemember_table(), &QTFTPDB_MGCPDEVICEMEMBER::fkmgcp_m,
                    &QTFTPDB_MGCPDEVICEMEMBER_TABLE::build_list_given_fkmgcp, kExact);
       }},
      {"mgcpdevicemember fkdevice",
       [] {
         qtftpdb_get_mgcpdevicemember_table().clear();
         checkIndex(qtftpdb_get_mgcpdevicemember_table(), &QTFTPDB_MGCPDEVICEMEMBER::fkdevice_m,
                    &QTFTPDB_MGCPDEVICEMEMBER_TABLE::build_list_given_fkdevice, kExact);
       }},
      {"mgcpslotconfig fkmgcp",
       [] {
         checkIndex(qtftpdb_get_mgcpslotconfig_table(), &QTFTPDB_MGCPSLOTCONFIG::fkmgcp_m,
                    &QTFTPDB_MGCPSLOTCONFIG_TABLE::build_list_given_fkmgcp, kExact);
       }},
      {"vpngroup name",
       [] {
         // Each name index in this file is checked with kLower, while every key and URL index uses
         // kExact.
         checkIndex(qtftpdb_get_vpngroup_table(), &QTFTPDB_VPNGROUP::name_m,
                    &QTFTPDB_VPNGROUP_TABLE::build_list_given_name, kLower);
       }},
      {"vpngroupvpngatewaymap fkvpngateway",
       [] {
         checkIndex(qtftpdb_get_vpngroupvpngatewaymap_table(),
                    &QTFTPDB_VPNGROUPVPNGATEWAYMAP::fkvpngateway_m,
                    &QTFTPDB_VPNGROUPVPNGATEWAYMAP_TABLE::build_list_given_fkvpngateway, kExact);
       }},
      {"vpngroupvpngatewaymap fkvpngroup",
       [] {
         qtftpdb_get_vpngroupvpngatewaymap_table().clear();
         checkIndex(qtftpdb_get_vpngroupvpngatewaymap_table(),
                    &QTFTPDB_VPNGROUPVPNGATEWAYMAP::fkvpngroup_m,
                    &QTFTPDB_VPNGROUPVPNGATEWAYMAP_TABLE::build_list_given_fkvpngroup, kExact);
       }},
      {"vpngateway name",
       [] {
         checkIndex(qtftpdb_get_vpngateway_table(), &QTFTPDB_VPNGATEWAY::name_m,
                    &QTFTPDB_VPNGATEWAY_TABLE::build_list_given_name, kLower);
       }},
      {"vpngateway url, a text kept as written",
       [] {
         qtftpdb_get_vpngateway_table().clear();
         // url shares the table with the lower-cased name index but keeps its own value as
         // written.
         checkIndex(qtftpdb_get_vpngateway_table(), &QTFTPDB_VPNGATEWAY::url_m,
                    &QTFTPDB_VPNGATEWAY_TABLE::build_list_given_url, kExact);
       }},
      {"vpngatewaycertificatemap fkcertificate",
       [] {
         checkIndex(qtftpdb_get_vpngatewaycertificatemap_table(),
                    &QTFTPDB_VPNGATEWAYCERTIFICATEMAP::fkcertificate_m,
                    &QTFTPDB_VPNGATEWAYCERTIFICATEMAP_TABLE::build_list_given_fkcertificate,
                    kExact);
       }},
      {"vpngatewaycertificatemap fkvpngateway",
       [] {
         qtftpdb_get_vpngatewaycertificatemap_table().clear();
         checkIndex(qtftpdb_get_vpngatewaycertificatemap_table(),
                    &QTFTPDB_VPNGATEWAYCERTIFICATEMAP::fkvpngateway_m,
                    &QTFTPDB_VPNGATEWAYCERTIFICATEMAP_TABLE::build_list_given_fkvpngateway, kExact);
       }},
      {"vpnprofile name",
       [] {
         checkIndex(qtftpdb_get_vpnprofile_table(), &QTFTPDB_VPNPROFILE::name_m,
                    &QTFTPDB_VPNPROFILE_TABLE::build_list_given_name, kLower);
       }},
      {"networkaccessprofile name",
       [] {
         checkIndex(qtftpdb_get_networkaccessprofile_table(), &QTFTPDB_NETWORKACCESSPROFILE::name_m,
                    &QTFTPDB_NETWORKACCESSPROFILE_TABLE::build_list_given_name, kLower);
       }},
      {"httpproxyexception fknetworkaccessprofile",
       [] {
         checkIndex(qtftpdb_get_httpproxyexception_table(),
                    &QTFTPDB_HTTPPROXYEXCEPTION::fknetworkaccessprofile_m,
                    &QTFTPDB_HTTPPROXYEXCEPTION_TABLE::build_list_given_fknetworkaccessprofile,
                    kExact);
       }},
      {"wirelesslanprofile fknetworkaccessprofile",
       [] {
         checkIndex(qtftpdb_get_wirelesslanprofile_table(),
                    &QTFTPDB_WIRELESSLANPROFILE::fknetworkaccessprofile_m,
                    &QTFTPDB_WIRELESSLANPROFILE_TABLE::build_list_given_fknetworkaccessprofile,
                    kExact);
       }},
      {"wirelesslanprofile name",
       [] {
         qtftpdb_get_wirelesslanprofile_table().clear();
         checkIndex(qtftpdb_get_wirelesslanprofile_table(), &QTFTPDB_WIRELESSLANPROFILE::name_m,
                    &QTFTPDB_WIRELESSLANPROFILE_TABLE::build_list_given_name, kLower);
       }},
      {"wirelesslanprofilegroup name",
       [] {
         checkIndex(qtftpdb_get_wirelesslanprofilegroup_table(),
                    &QTFTPDB_WIRELESSLANPROFILEGROUP::name_m,
                    &QTFTPDB_WIRELESSLANPROFILEGROUP_TABLE::build_list_given_name, kLower);
       }},
      {"wirelesslanprofilegroupmember fkwirelesslanprofile",
       [] {
         checkIndex(
             qtftpdb_get_wirelesslanprofilegroupmember_table(),
             &QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER::fkwirelesslanprofile_m,
             &QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER_TABLE::build_list_given_fkwirelesslanprofile,
             kExact);
       }},
      {"wirelesslanprofilegroupmember fkwirelesslanprofilegroup",
       [] {
         qtftpdb_get_wirelesslanprofilegroupmember_table().clear();
         checkIndex(qtftpdb_get_wirelesslanprofilegroupmember_table(),
                    &QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER::fkwirelesslanprofilegroup_m,
                    &QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER_TABLE::
                        build_list_given_fkwirelesslanprofilegroup,
                    kExact);
       }},
      {"wifihotspotprofile name",
       [] {
         checkIndex(qtftpdb_get_wifihotspotprofile_table(), &QTFTPDB_WIFIHOTSPOTPROFILE::name_m,
                    &QTFTPDB_WIFIHOTSPOTPROFILE_TABLE::build_list_given_name, kLower);
       }},
  };
  // SCOPED_TRACE adds the case name to any failure raised inside check().
  for (const auto& [name, check] : cases) {
    SCOPED_TRACE(name);
    check();
  }
}

// The figures that the descriptions of the T1, T1 port, BRI and analog port tables give.
TEST_F(GatewayAndNetworkTablesTest, MemoryFiguresTheDescriptionsGive) {
  // T1 mem_size: 256 + 28 key + 8 row number + 12 for the one fkdevice index entry + 36 key
  // characters + 83 record = 423.
  auto& t1 = qtftpdb_get_digitalaccesst1_table();
  auto trunk = keyed<QTFTPDB_DIGITALACCESST1>(kPkid);
  // Interning the 36-character key as fkdevice gives the T1 virtual figure: 20 + 36 = 56.
  trunk.fkdevice_m = interned(kPkid);
  ASSERT_TRUE(t1.insert(kPkid, trunk, nullptr));
  auto& ports = qtftpdb_get_digitalaccesst1port_table();
  auto port = keyed<QTFTPDB_DIGITALACCESST1PORT>(kPkid);
  port.fkdevice_m = interned(kPkid);
  port.calleriddn_m = "1234";
  // T1 port mem_size: 28 + 8 + 12 + 36 + 235 + 4 for "1234" = 323. Virtual: (20 + 36) for fkdevice
  // plus (20 + 5000) for xml = 5076.
  port.xml_m = interned(std::string(5000, 'x'));
  ASSERT_TRUE(ports.insert(kPkid, port, nullptr));
  auto& bri = qtftpdb_get_digitalaccessbri_table();
  size_t lengths = 0;
  // Every BRI row carries the same interned device, so each row adds one index entry of 12 bytes.
  for (int i = 0; i < 100; ++i) {
    auto row = keyed<QTFTPDB_DIGITALACCESSBRI>("bri-" + std::to_string(i));
    row.fkdevice_m = interned("dev");
    row.prefix_m = std::to_string(i);
    // Key and prefix texts count at their lengths, for example "bri-42" and "42" add 6 + 2 = 8
    // bytes.
    lengths += row.pkid_m.size() + row.prefix_m.size();
    ASSERT_TRUE(bri.insert(row.pkid_m, row, nullptr));
  }
  expectFigures({
      {"T1: mem_size", t1.mem_size(), 256 + 28 + 8 + 12 + 36 + 83},
      {"T1: virtual", t1.virtual_mem_size() - t1.mem_size(), 56},
      {"T1 port: mem_size", ports.mem_size(), 256 + 323},
      {"T1 port: virtual", ports.virtual_mem_size() - ports.mem_size(), 5076},
      {"BRI, 100 rows: mem_size", bri.mem_size(), 256 + 100 * (28 + 8 + 12 + 175) + lengths},
  });
  // Text column statistics count 24 bytes plus the text's length. With a single row, min, max and
  // total are equal: 24 for the empty texts and 24 + 4 = 28 for calleriddn.
  const QTFTPDB_STATS& stats = ports.get_stats();
  for (const char* column : {"attendantdn", "calleriddn", "endpointid", "prefix", "versionstamp"}) {
    SCOPED_TRACE(column);
    const QTFTPDB_COLUMN_STATS* sizes = columnStats(stats, column);
    ASSERT_NE(sizes, nullptr);
    const int expected = std::string(column) == "calleriddn" ? 28 : 24;
    EXPECT_EQ(sizes->min_size, expected);
    EXPECT_EQ(sizes->max_size, expected);
    EXPECT_EQ(sizes->total_size, expected);
  }

  // Two analog ports with prefixdn "9" and "123" give 24 + 1 = 25 and 24 + 3 = 27, for a total of
  // 52.
  auto& analog = qtftpdb_get_analogaccessport_table();
  auto first = keyed<QTFTPDB_ANALOGACCESSPORT>("p1");
  first.prefixdn_m = "9";
  auto second = keyed<QTFTPDB_ANALOGACCESSPORT>("p2");
  second.prefixdn_m = "123";
  ASSERT_TRUE(analog.insert("p1", first, nullptr));
  ASSERT_TRUE(analog.insert("p2", second, nullptr));
  const QTFTPDB_COLUMN_STATS* prefix = columnStats(analog.get_stats(), "prefixdn");
  ASSERT_NE(prefix, nullptr);
  EXPECT_EQ(prefix->min_size, 25);
  EXPECT_EQ(prefix->max_size, 27);
  EXPECT_EQ(prefix->total_size, 52);
  ASSERT_TRUE(analog.remove("p2", nullptr));
  // prefix still points into the live statistics, so the values read here reflect the removal.
  EXPECT_EQ(prefix->total_size, 25) << "a removal lowers the total only";
  EXPECT_EQ(prefix->max_size, 27);
}

// A row whose text equals the stored one is no change; a large text is shared and counted in
// every row's virtual size; a row moved to another device keeps its own size.
TEST_F(GatewayAndNetworkTablesTest, EqualRowsSharedTextsAndMovedRows) {
  auto& ports = qtftpdb_get_digitalaccesst1port_table();
  auto a = keyed<QTFTPDB_DIGITALACCESST1PORT>("a");
  // Interning the same content, whether from a literal or from a std::string, gives handles that
  // compare equal, so both rows share one text.
  a.xml_m = interned("<port n=\"1\"/>");
  auto b = keyed<QTFTPDB_DIGITALACCESST1PORT>("b");
  b.xml_m = interned(std::string("<port n=\"1\"/>"));
  EXPECT_EQ(a.xml_m, b.xml_m);
  ASSERT_TRUE(ports.insert("a", a, nullptr));
  ASSERT_TRUE(ports.insert("b", b, nullptr));
  const size_t mem = ports.mem_size();
  const size_t virt = ports.virtual_mem_size();
  const int updates = ports.get_stats().update_cnt_m;
  // Inserting an existing key counts as an update in update_cnt_m. Because the contents match,
  // neither size changes.
  ASSERT_TRUE(ports.insert("a", a, nullptr));
  EXPECT_EQ(ports.get_stats().update_cnt_m, updates + 1);
  EXPECT_EQ(ports.mem_size(), mem);
  EXPECT_EQ(ports.virtual_mem_size(), virt);
  // The text grows from 13 to 14 characters. b still holds the old text, and only a's share, 20 +
  // length, follows the new text.
  a.xml_m = interned("<port n=\"22\"/>");
  ASSERT_TRUE(ports.insert("a", a, nullptr));
  EXPECT_EQ(ports.virtual_mem_size() - virt, 1u) << "the text's share moves to the new length";

  // Moving a mixer from "device-1" to "device-22" keeps its single index entry. mem_size stays
  // put, and the virtual size follows the longer key by one.
  auto& mixers = qtftpdb_get_mediamixer_table();
  auto mixer = keyed<QTFTPDB_MEDIAMIXER>("m1");
  mixer.fkdevice_m = interned("device-1");
  mixer.maxstreams_m = 4;
  ASSERT_TRUE(mixers.insert("m1", mixer, nullptr));
  const size_t mixerMem = mixers.mem_size();
  const size_t mixerVirtual = mixers.virtual_mem_size() - mixerMem;
  mixer.fkdevice_m = interned("device-22");
  ASSERT_TRUE(mixers.insert("m1", mixer, nullptr));
  EXPECT_EQ(mixers.mem_size(), mixerMem);
  EXPECT_EQ(mixers.virtual_mem_size() - mixers.mem_size(), mixerVirtual + 1);
  QTFTPDB_MEDIAMIXER_LIST list;
  // The index moves with the row: the old device finds nothing and the new one finds the row with
  // its maxstreams unchanged.
  EXPECT_FALSE(mixers.build_list_given_fkdevice("device-1", list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_TRUE(mixers.build_list_given_fkdevice("device-22", list, nullptr, nullptr, QTFTPDB_CLEAR));
  EXPECT_EQ(list.begin()->maxstreams_m, 4);
  // The INSERT lists pkid and then the set columns in member order, with every value quoted, the
  // int maxstreams included.
  EXPECT_EQ(insertSql(mixers,
                      [] {
                        auto row = keyed<QTFTPDB_MEDIAMIXER>("m2");
                        row.basemulticastaddress_m = "239.1.1.1";
                        row.fkdevice_m = interned("device-1");
                        row.maxstreams_m = 4;
                        return row;
                      }()),
            "INSERT INTO mediamixer (pkid, basemulticastaddress, fkdevice, maxstreams) VALUES "
            "('m2', '239.1.1.1', 'device-1', '4');");
}

// The change records of each table by its own rules: nullable ints, "null" in other letter
// case, fallback from the new part to the old, and a whole row built from the record.
TEST_F(GatewayAndNetworkTablesTest, ChangeRecordsFollowEachTablesRules) {
  // Wraps the parts in the message frame that process_cnf reads: type DB, the table name, the
  // action and a time, ending in a newline.
  const auto record = [](const char* table, const char* action, const std::string& parts) {
    return changeRecord(std::string("<msg><type>DB</type><table>") + table + "</table><action>" +
                        action + "</action><time>1</time>" + parts + "</msg>\n");
  };
  auto& slots = qtftpdb_get_mgcpslotconfig_table();
  // NULL is written in three letter cases. The n columns read it as -1, while slot is an i column
  // and reads it as 0.
  auto slotRecord = record("mgcpslotconfig", "I",
                           "<new><pkid>s1</pkid><beginningportnumber>NULL</beginningportnumber>"
                           "<slot>null</slot><subunit>Null</subunit>"
                           "<tkmgcpslotmodule>null</tkmgcpslotmodule></new>");
  ASSERT_TRUE(slots.process_cnf(slotRecord, nullptr));
  QTFTPDB_MGCPSLOTCONFIG slot;
  ASSERT_TRUE(slots.find("s1", slot));
  EXPECT_EQ(slot.beginningportnumber_m, -1);
  EXPECT_EQ(slot.slot_m, 0) << "the slot has no NULL of its own";
  EXPECT_EQ(slot.subunit_m, -1);
  EXPECT_EQ(slot.tkmgcpslotmodule_m, -1);
  // The value is absent rather than NULL, so tkmgcpvic stays at 0 instead of -1.
  EXPECT_EQ(slot.tkmgcpvic_m, 0) << "absent from the record";

  auto& members = qtftpdb_get_mgcpdevicemember_table();
  auto memberRecord =
      record("mgcpdevicemember", "I", "<new><pkid>m1</pkid><port>null</port><slot>1</slot></new>");
  ASSERT_TRUE(members.process_cnf(memberRecord, nullptr));
  QTFTPDB_MGCPDEVICEMEMBER member;
  ASSERT_TRUE(members.find("m1", member));
  EXPECT_EQ(member.port_m, 0);
  EXPECT_EQ(member.slot_m, 1);

  auto& analog = qtftpdb_get_analogaccessport_table();
  // This update targets a key that SetUp's clear removed, yet find succeeds afterwards, so an
  // update record stores its row even when the key is not yet present.
  auto portRecord = record("analogaccessport", "U",
                           "<old><pkid>p1</pkid><portnum>4</portnum></old>"
                           "<new><pkid>p1</pkid><attendantdn>NULL</attendantdn>"
                           "<unattendedport>TRUE</unattendedport></new>");
  ASSERT_TRUE(analog.process_cnf(portRecord, nullptr));
  QTFTPDB_ANALOGACCESSPORT port;
  ASSERT_TRUE(analog.find("p1", port));
  // A text column given NULL stores an empty string.
  EXPECT_EQ(port.attendantdn_m, "");
  EXPECT_FALSE(port.unattendedport_m) << "only a small t reads as true";
  // portnum appears only in the old part, and the row takes it from there.
  EXPECT_EQ(port.portnum_m, 4);

  auto& pri = qtftpdb_get_digitalaccesspri_table();
  auto stored = keyed<QTFTPDB_DIGITALACCESSPRI>("r1");
  stored.prefix_m = "9";
  stored.span_m = 3;
  ASSERT_TRUE(pri.insert("r1", stored, nullptr));
  // The stored row has prefix "9", but neither part of the record mentions prefix.
  auto priRecord = record("digitalaccesspri", "U",
                          "<old><pkid>r1</pkid></old><new><pkid>r1</pkid><span>3</span></new>");
  ASSERT_TRUE(pri.process_cnf(priRecord, nullptr));
  QTFTPDB_DIGITALACCESSPRI interfaceRow;
  ASSERT_TRUE(pri.find("r1", interfaceRow));
  EXPECT_EQ(interfaceRow.prefix_m, "") << "an update builds the whole row from the record";

  auto& t1ports = qtftpdb_get_digitalaccesst1port_table();
  // xml appears only in the old part, escaped as &lt;old/&gt;. The stored value is the decoded
  // text taken from the old part.
  auto xmlRecord = record("digitalaccesst1port", "U",
                          "<old><pkid>t1</pkid><xml>&lt;old/&gt;</xml></old>"
                          "<new><pkid>t1</pkid></new>");
  ASSERT_TRUE(t1ports.process_cnf(xmlRecord, nullptr));
  QTFTPDB_DIGITALACCESST1PORT t1port;
  ASSERT_TRUE(t1ports.find("t1", t1port));
  EXPECT_EQ(*t1port.xml_m, "<old/>");
  // An insert on an existing key replaces the row. NULL for the interned xml column stores the
  // interned empty text, yet the dump writes it back as null.
  auto nullXml = record("digitalaccesst1port", "I", "<new><pkid>t1</pkid><xml>NULL</xml></new>");
  ASSERT_TRUE(t1ports.process_cnf(nullXml, nullptr));
  ASSERT_TRUE(t1ports.find("t1", t1port));
  EXPECT_EQ(t1port.xml_m, interned(""));
  EXPECT_NE(dumpOf(t1ports).find("<xml>null</xml>"), std::string::npos);

  auto& maps = qtftpdb_get_vpngroupvpngatewaymap_table();
  // The leading digits of "12abc" are read as 12. A record with no priority at all leaves 0.
  auto mapRecord =
      record("vpngroupvpngatewaymap", "I", "<new><pkid>g1</pkid><priority>12abc</priority></new>");
  ASSERT_TRUE(maps.process_cnf(mapRecord, nullptr));
  auto bareRecord = record("vpngroupvpngatewaymap", "I", "<new><pkid>g2</pkid></new>");
  ASSERT_TRUE(maps.process_cnf(bareRecord, nullptr));
  QTFTPDB_VPNGROUPVPNGATEWAYMAP map;
  ASSERT_TRUE(maps.find("g1", map));
  EXPECT_EQ(map.priority_m, 12);
  ASSERT_TRUE(maps.find("g2", map));
  EXPECT_EQ(map.priority_m, 0);

  auto& gateways = qtftpdb_get_analogaccess_table();
  // An update whose new part lacks tktrunkselectionorder takes 7 from the old part.
  auto gatewayRecord = record("analogaccess", "U",
                              "<old><pkid>a1</pkid><tktrunkselectionorder>7</tktrunkselectionorder>"
                              "</old><new><pkid>a1</pkid></new>");
  ASSERT_TRUE(gateways.process_cnf(gatewayRecord, nullptr));
  QTFTPDB_ANALOGACCESS gateway;
  ASSERT_TRUE(gateways.find("a1", gateway));
  EXPECT_EQ(gateway.tktrunkselectionorder_m, 7);
}

// The file builder walks the gateways by row number from 1 to size(); after a removal that
// walk still reaches every gateway, and a new gateway takes the freed number.
TEST_F(GatewayAndNetworkTablesTest, AWalkByRowNumberReachesEveryGatewayAfterRemovals) {
  // find_ith_record(ith) gives the ith present row in row-number order and skips freed numbers, so
  // a walk from 1 to size() meets no gaps.
  auto& gateways = qtftpdb_get_mgcp_table();
  auto walk = [&gateways] {
    std::string out;
    QTFTPDB_MGCP row;
    // "-" would mark a position with no row. The expected strings show that this does not happen.
    for (int ith = 1; ith <= gateways.size(); ++ith) {
      out += gateways.find_ith_record(ith, row) ? row.pkid_m + "#" + std::to_string(row.row_idx_m)
                                                : std::string("-");
      out += " ";
    }
    return out;
  };
  for (const char* pkid : {"g1", "g2", "g3"}) {
    ASSERT_TRUE(gateways.insert(pkid, keyed<QTFTPDB_MGCP>(pkid), nullptr));
  }
  // Removing g2 frees row number 2 and leaves two rows, so ith 2 reaches g3, which keeps number 3.
  ASSERT_TRUE(gateways.remove("g2", nullptr));
  EXPECT_EQ(walk(), "g1#1 g3#3 ");
  // g4 takes the freed number 2, so the walk now lists it between g1 and g3.
  ASSERT_TRUE(gateways.insert("g4", keyed<QTFTPDB_MGCP>("g4"), nullptr));
  EXPECT_EQ(walk(), "g1#1 g4#2 g3#3 ");
}

// The three MGCP readers hand the cursor their table's select; with no where text a blank
// stands right before the ";".
TEST_F(GatewayAndNetworkTablesTest, MgcpReadersSelectTheirWholeTable) {
  // Inherits the cursor's constructors and records each select text in call order instead of
  // running it. One cursor serves all three readers, so the texts accumulate.
  struct RecordingCursor : QTFTPDB_FastAccess {
    using QTFTPDB_FastAccess::QTFTPDB_FastAccess;
    void SelectCustom(const std::string& sql) override { selects.push_back(sql); }
    std::vector<std::string> selects;
  } cursor("mgcp");
  // SelectAll passes no where text, which leaves a single blank between the table name and ";".
  QTFTPDB_Read_MGCP_List(&cursor).SelectAll();
  QTFTPDB_Read_MGCPSLOTCONFIG_List(&cursor).SelectAll();
  // A where text that starts with a blank yields two blanks after the table name.
  QTFTPDB_Read_MGCPDEVICEMEMBER_List(&cursor).SelectCustom(" where pkid = 'm1'");
  EXPECT_EQ(cursor.selects,
            (std::vector<std::string>{"select * from mgcp ;", "select * from mgcpslotconfig ;",
                                      "select * from mgcpdevicemember  where pkid = 'm1';"}));
}

}  // namespace
}  // namespace qtftp::test
