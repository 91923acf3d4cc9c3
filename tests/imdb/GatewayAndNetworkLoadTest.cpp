// The 21 tables of gateways and network access, created by the generated DDL in a real SQLite
// file and a real PostgreSQL database, seeded with awkward rows (quotes, markup, line feeds,
// UTF-8, NULLs, 16 KB vendor texts) by the database's own program, read through their generated
// readers, and kept equal to the database by the change records that the generated triggers
// append, completed as the receiver completes the large vendor texts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "SchemaDatabaseTest.h"
#include "generated/imdb/Registry.h"
#include "generated/imdb/analogaccessReader.h"
#include "generated/imdb/analogaccessportReader.h"
#include "generated/imdb/digitalaccessbriReader.h"
#include "generated/imdb/digitalaccesspriReader.h"
#include "generated/imdb/digitalaccesst1Reader.h"
#include "generated/imdb/digitalaccesst1portReader.h"
#include "generated/imdb/httpproxyexceptionReader.h"
#include "generated/imdb/mediamixerReader.h"
#include "generated/imdb/mgcpReader.h"
#include "generated/imdb/mgcpdevicememberReader.h"
#include "generated/imdb/mgcpslotconfigReader.h"
#include "generated/imdb/networkaccessprofileReader.h"
#include "generated/imdb/vpngatewayReader.h"
#include "generated/imdb/vpngatewaycertificatemapReader.h"
#include "generated/imdb/vpngroupReader.h"
#include "generated/imdb/vpngroupvpngatewaymapReader.h"
#include "generated/imdb/vpnprofileReader.h"
#include "generated/imdb/wifihotspotprofileReader.h"
#include "generated/imdb/wirelesslanprofileReader.h"
#include "generated/imdb/wirelesslanprofilegroupReader.h"
#include "generated/imdb/wirelesslanprofilegroupmemberReader.h"
#include "imdb/SQLString.h"
#include "servicecore/CFastAccessFactory.h"

namespace qtftp::test {
namespace {

// Name and registry index of each of the 21 tables; the same array goes to applyChangeRecord and
// to expectSameDumps, so routing change records and comparing dumps cover the same set of tables.
constexpr std::pair<const char*, QTFTPDB_AllTableIndex> kTables[] = {
    {"digitalaccesspri", qtftpdb_table_digitalaccesspri_e},
    {"digitalaccessbri", qtftpdb_table_digitalaccessbri_e},
    {"digitalaccesst1", qtftpdb_table_digitalaccesst1_e},
    {"digitalaccesst1port", qtftpdb_table_digitalaccesst1port_e},
    {"analogaccess", qtftpdb_table_analogaccess_e},
    {"analogaccessport", qtftpdb_table_analogaccessport_e},
    {"mediamixer", qtftpdb_table_mediamixer_e},
    {"mgcp", qtftpdb_table_mgcp_e},
    {"mgcpdevicemember", qtftpdb_table_mgcpdevicemember_e},
    {"mgcpslotconfig", qtftpdb_table_mgcpslotconfig_e},
    {"vpngroup", qtftpdb_table_vpngroup_e},
    {"vpngroupvpngatewaymap", qtftpdb_table_vpngroupvpngatewaymap_e},
    {"vpngateway", qtftpdb_table_vpngateway_e},
    {"vpngatewaycertificatemap", qtftpdb_table_vpngatewaycertificatemap_e},
    {"vpnprofile", qtftpdb_table_vpnprofile_e},
    {"networkaccessprofile", qtftpdb_table_networkaccessprofile_e},
    {"httpproxyexception", qtftpdb_table_httpproxyexception_e},
    {"wirelesslanprofile", qtftpdb_table_wirelesslanprofile_e},
    {"wirelesslanprofilegroup", qtftpdb_table_wirelesslanprofilegroup_e},
    {"wirelesslanprofilegroupmember", qtftpdb_table_wirelesslanprofilegroupmember_e},
    {"wifihotspotprofile", qtftpdb_table_wifihotspotprofile_e},
};

// Past 16 KB, with markup, a quote, a line feed and UTF-8 in it.
const std::string kLargeXml =
    "<cfg a=\"1\">" + std::string(16384, 'x') + "O'Hare & <co>\nZ\xC3\xBCrich</cfg>";

// An SQL text literal: quotes doubled, line feeds through the database's function (LF).
std::string literal(const std::string& text) {
  // Builds one SQL text literal. For example, a'b followed by a line feed and c becomes 'a''b' ||
  // LF || 'c'. An empty text gives ''.
  std::string out = "'";
  // Each line feed closes the open literal, joins LF and opens a new literal, so the SQL text
  // itself holds no raw line feed. Each single quote is doubled, and every other byte is copied
  // unchanged, including the bytes of multibyte UTF-8 characters.
  for (char c : text) {
    out += c == '\n'   ? std::string("' || LF || '")
           : c == '\'' ? std::string("''")
                       : std::string(1, c);
  }
  // The closing quote always follows, even after a trailing line feed, which leaves an empty
  // literal '' at the end of the concatenation.
  return out + "'";
}

// Columns left out and NULL columns must read as the records' defaults; the nullable ints of
// mgcpslotconfig as -1.
const std::string kSeed =
    "INSERT INTO digitalaccesspri (pkid, fkdevice, fkcallingsearchspace_cntdpntransform, "
    "calleriddn, prefix, span, statuspoll, tkpriprotocol, tkencode) VALUES ('pri1', 'dev1', "
    "'css1', 'It''s \"A&B\" <main>', '9' || LF || '1', 23, 1, 2, -1);"
    "INSERT INTO digitalaccesspri (pkid, fkdevice, calleriddn, span) "
    "VALUES ('pri2', NULL, NULL, NULL);"
    "INSERT INTO digitalaccessbri (pkid, fkdevice, stablein4, tkbriprotocol, calleriddn) "
    "VALUES ('bri1', 'dev1', 1, 3, 'Z\xC3\xBCrich');"
    "INSERT INTO digitalaccesst1 (pkid, fkdevice, tkdigitsending, handledtmfprecedencesignals, "
    "smdibaseport) VALUES ('t11', 'dev2', 1, 1, -1);"
    "INSERT INTO digitalaccesst1port (pkid, fkdevice, portnum, endpointid, xml, versionstamp) "
    "VALUES ('tp1', 'dev2', 3, 'S0/DS1-0@gw', " +
    literal(kLargeXml) +
    ", '1700000000-abc');"
    "INSERT INTO digitalaccesst1port (pkid, fkdevice, portnum, xml) "
    "VALUES ('tp2', 'dev2', 1, NULL);"
    "INSERT INTO analogaccess (pkid, fkdevice, tktrunkselectionorder) VALUES ('aa1', 'dev3', -1);"
    "INSERT INTO analogaccessport (pkid, fkdevice, portnum, attendantdn, prefixdn, xml, "
    "unattendedport) VALUES ('ap1', 'dev3', 2, '1000', '', '<port a=\"x\">&amp;</port>', 1);"
    "INSERT INTO mediamixer (pkid, fkdevice, basemulticastaddress, basemulticastport, "
    "maxstreams) VALUES ('mm1', 'dev4', '239.1.1.1', 21000, 0);"
    "INSERT INTO mgcp (pkid, domainname, description, fktelvanegroup, xml, tkproduct, "
    "resettoggle) VALUES ('mg1', 'SAA/gw1', " +
    literal("O'Hare & <co>\nZ\xC3\xBCrich") + ", 'tg1', " + literal(kLargeXml) +
    ", 30312, 1);"
    "INSERT INTO mgcp (pkid, domainname) VALUES ('mg2', 'saa/GW1');"
    "INSERT INTO mgcpdevicemember (pkid, fkdevice, fkmgcp, port, slot, subunit) "
    "VALUES ('md1', 'dev5', 'mg1', 0, 1, 0);"
    "INSERT INTO mgcpdevicemember (pkid, fkdevice, fkmgcp, port) VALUES ('md2', NULL, 'mg1', -1);"
    "INSERT INTO mgcpslotconfig (pkid, fkmgcp, slot, subunit, beginningportnumber, "
    "tkmgcpslotmodule, tkmgcpvic) VALUES ('sc1', 'mg1', 1, NULL, NULL, 3, NULL);"
    "INSERT INTO mgcpslotconfig (pkid, fkmgcp, slot, subunit, beginningportnumber, tkmgcpvic) "
    "VALUES ('sc2', 'mg1', NULL, 0, 0, 210);"
    "INSERT INTO vpngroup (pkid, name, description, versionstamp) "
    "VALUES ('vg1', 'Branch VPN', 'a&b', '2024-01-01');"
    "INSERT INTO vpngroupvpngatewaymap (pkid, fkvpngateway, fkvpngroup, priority) "
    "VALUES ('vm1', 'gw1', 'vg1', -1);"
    "INSERT INTO vpngroupvpngatewaymap (pkid, fkvpngateway, fkvpngroup, priority) "
    "VALUES ('vm2', 'gw2', 'vg1', 2);"
    "INSERT INTO vpngateway (pkid, name, url) "
    "VALUES ('gw1', 'Gateway-A', 'https://VPN.example.com/x?a=1&b=2');"
    "INSERT INTO vpngatewaycertificatemap (pkid, fkcertificate, fkvpngateway) "
    "VALUES ('vc1', 'cert1', 'gw1');"
    "INSERT INTO vpnprofile (pkid, name, mtu, failtoconnect, tkvpnclientauthentication, "
    "passwordpersistent, enablehostidcheck) VALUES ('vp1', 'Remote-VPN', 1300, 30, 1, 1, 1);"
    "INSERT INTO networkaccessprofile (pkid, name, proxyuri, port, passwordreverse, tkhttpproxy, "
    "requireauthentication, namecredentialfornetauthentication) VALUES ('na1', 'Proxy', "
    "'proxy.example.com', 8080, '7a6b5c4d3e2f', 1, 1, 'O''Brien');"
    "INSERT INTO httpproxyexception (pkid, fknetworkaccessprofile, uri) "
    "VALUES ('hx1', 'na1', '*.example.com');"
    "INSERT INTO httpproxyexception (pkid, fknetworkaccessprofile, uri) "
    "VALUES ('hx2', 'na1', '10.0.0.0/8');"
    "INSERT INTO wirelesslanprofile (pkid, name, ssid, fknetworkaccessprofile, passwordreverse, "
    "userid, tkwifiauthenticationmethod) VALUES ('wl1', 'Office-WLAN', 'Office \xE2\x98\x95', "
    "'na1', 'deadbeef', 'user', 3);"
    "INSERT INTO wirelesslanprofilegroup (pkid, name, issystemdefault, versionstamp) "
    "VALUES ('wg1', 'OFFICE-wlan', 1, 'v1');"
    "INSERT INTO wirelesslanprofilegroupmember (pkid, fkwirelesslanprofile, "
    "fkwirelesslanprofilegroup, sortorder) VALUES ('wm1', 'wl1', 'wg1', 2);"
    "INSERT INTO wifihotspotprofile (pkid, name, ssidprefix, passwordreverse, authserver, "
    "authserverport, tkhotspotauthenticationmethod) VALUES ('wh1', 'Hotspot', 'HS-', 'c0ffee', "
    "'radius.example.com', 1812, 4);";
// One row for each INSERT in kSeed. The counts are 2 digitalaccesspri, 2 digitalaccesst1port, 2
// mgcp, 2 mgcpdevicemember, 2 mgcpslotconfig, 2 vpngroupvpngatewaymap and 2 httpproxyexception,
// which is 14, plus one row in each of the other 14 tables, which gives 28.
constexpr int kSeededRows = 28;

// Adds up what reload returns for each of the 21 tables through its generated reader and table.
// The tests compare this sum with kSeededRows, so a table that loads too few or too many rows
// changes the total.
int reloadAll() {
  return reload<QTFTPDB_Read_DIGITALACCESSPRI_List, QTFTPDB_DIGITALACCESSPRI>(
             qtftpdb_get_digitalaccesspri_table()) +
         reload<QTFTPDB_Read_DIGITALACCESSBRI_List, QTFTPDB_DIGITALACCESSBRI>(
             qtftpdb_get_digitalaccessbri_table()) +
         reload<QTFTPDB_Read_DIGITALACCESST1_List, QTFTPDB_DIGITALACCESST1>(
             qtftpdb_get_digitalaccesst1_table()) +
         reload<QTFTPDB_Read_DIGITALACCESST1PORT_List, QTFTPDB_DIGITALACCESST1PORT>(
             qtftpdb_get_digitalaccesst1port_table()) +
         reload<QTFTPDB_Read_ANALOGACCESS_List, QTFTPDB_ANALOGACCESS>(
             qtftpdb_get_analogaccess_table()) +
         reload<QTFTPDB_Read_ANALOGACCESSPORT_List, QTFTPDB_ANALOGACCESSPORT>(
             qtftpdb_get_analogaccessport_table()) +
         reload<QTFTPDB_Read_MEDIAMIXER_List, QTFTPDB_MEDIAMIXER>(qtftpdb_get_mediamixer_table()) +
         reload<QTFTPDB_Read_MGCP_List, QTFTPDB_MGCP>(qtftpdb_get_mgcp_table()) +
         reload<QTFTPDB_Read_MGCPDEVICEMEMBER_List, QTFTPDB_MGCPDEVICEMEMBER>(
             qtftpdb_get_mgcpdevicemember_table()) +
         reload<QTFTPDB_Read_MGCPSLOTCONFIG_List, QTFTPDB_MGCPSLOTCONFIG>(
             qtftpdb_get_mgcpslotconfig_table()) +
         reload<QTFTPDB_Read_VPNGROUP_List, QTFTPDB_VPNGROUP>(qtftpdb_get_vpngroup_table()) +
         reload<QTFTPDB_Read_VPNGROUPVPNGATEWAYMAP_List, QTFTPDB_VPNGROUPVPNGATEWAYMAP>(
             qtftpdb_get_vpngroupvpngatewaymap_table()) +
         reload<QTFTPDB_Read_VPNGATEWAY_List, QTFTPDB_VPNGATEWAY>(qtftpdb_get_vpngateway_table()) +
         reload<QTFTPDB_Read_VPNGATEWAYCERTIFICATEMAP_List, QTFTPDB_VPNGATEWAYCERTIFICATEMAP>(
             qtftpdb_get_vpngatewaycertificatemap_table()) +
         reload<QTFTPDB_Read_VPNPROFILE_List, QTFTPDB_VPNPROFILE>(qtftpdb_get_vpnprofile_table()) +
         reload<QTFTPDB_Read_NETWORKACCESSPROFILE_List, QTFTPDB_NETWORKACCESSPROFILE>(
             qtftpdb_get_networkaccessprofile_table()) +
         reload<QTFTPDB_Read_HTTPPROXYEXCEPTION_List, QTFTPDB_HTTPPROXYEXCEPTION>(
             qtftpdb_get_httpproxyexception_table()) +
         reload<QTFTPDB_Read_WIRELESSLANPROFILE_List, QTFTPDB_WIRELESSLANPROFILE>(
             qtftpdb_get_wirelesslanprofile_table()) +
         reload<QTFTPDB_Read_WIRELESSLANPROFILEGROUP_List, QTFTPDB_WIRELESSLANPROFILEGROUP>(
             qtftpdb_get_wirelesslanprofilegroup_table()) +
         reload<QTFTPDB_Read_WIRELESSLANPROFILEGROUPMEMBER_List,
                QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER>(
             qtftpdb_get_wirelesslanprofilegroupmember_table()) +
         reload<QTFTPDB_Read_WIFIHOTSPOTPROFILE_List, QTFTPDB_WIFIHOTSPOTPROFILE>(
             qtftpdb_get_wifihotspotprofile_table());
}

// The change path completes the vendor text that a record of `table` carries as "changed" by
// reading it from the database, keyed by the row's pkid, before the table applies the record.
template <class Reader>
void completeXml(QTFTPDB_XMLString& record, const char* table) {
  // Receives the new xml value of the record when the record has one.
  std::string value;
  // Returns early unless all four conditions hold: the record belongs to `table`, it is not a
  // delete, clrNewStr yields a new xml value with result 0, and that value is the placeholder
  // "changed". Any other record passes through untouched, so the caller can try every table on
  // every record.
  if (record.getTable() != table || record.getAction() == "D" ||
      record.clrNewStr("xml", value) != 0 || value != "changed") {
    return;
  }
  std::string pkid;
  // The pkid is the key used to reread the row. A record that has none fails the test here.
  ASSERT_EQ(record.getNewGuid("pkid", pkid), 0);
  CFastAccessFactory factory;
  // Opens a fast-access cursor on the named table. The cursor is released at the end through the
  // same factory.
  QTFTPDB_FastAccess* cursor = factory.Create(table);
  {
    Reader reader(cursor);
    // The pkid is quoted by QTFTPDB_SQLString, so the query matches exactly the row that the
    // record names.
    reader.SelectCustom(" where pkid = " + QTFTPDB_SQLString::quoted(pkid));
    ASSERT_FALSE(reader.IsEOF()) << pkid;
    // Swaps the placeholder for the full stored text, so the table applies the complete vendor
    // text and not "changed".
    EXPECT_EQ(record.putNewStr("xml", *reader.get_xml()), 0);
  }
  factory.Destroy(&cursor);
}

// Fixture for both backends. The base class provides m_shell, the database shell used to run SQL
// and read back change records.
class GatewayAndNetworkLoadTest : public SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    // Seeds only when the base SetUp succeeded, so a missing or broken database reports its own
    // failure instead of a stream of failures from the seed.
    if (!HasFatalFailure()) {
      // The seed goes through withLineFeeds because its literals join LF, as literal() builds
      // them.
      m_shell->run(withLineFeeds(kSeed));
    }
  }
};

TEST_P(GatewayAndNetworkLoadTest, EveryRowArrivesWithItsAwkwardValuesNullsAndIndexes) {
  // Every seeded row must load. If any table's reader drops or repeats rows, the total is no
  // longer 28.
  ASSERT_EQ(reloadAll(), kSeededRows);

  QTFTPDB_DIGITALACCESSPRI pri;
  ASSERT_TRUE(qtftpdb_get_digitalaccesspri_table().find("pri1", pri));
  // Both kinds of quote and the markup characters come back unescaped.
  EXPECT_EQ(pri.calleriddn_m, "It's \"A&B\" <main>");
  // '9' || LF || '1' in the seed reads back as the three characters 9, line feed, 1.
  EXPECT_EQ(pri.prefix_m, "9\n1");
  EXPECT_EQ(pri.span_m, 23);
  // The int 1 in statuspoll reads as true.
  EXPECT_TRUE(pri.statuspoll_m);
  // A negative value such as -1 is kept as it is, not turned into a NULL or a default.
  EXPECT_EQ(pri.tkencode_m, -1);
  QTFTPDB_DIGITALACCESSPRI_LIST interfaces;
  // Finds pri1 through the index on its calling search space, which the seed filled from the
  // column fkcallingsearchspace_cntdpntransform.
  EXPECT_TRUE(qtftpdb_get_digitalaccesspri_table().build_list_given_fkcallingsearchspace(
      "css1", interfaces, nullptr, nullptr, QTFTPDB_CLEAR));
  ASSERT_TRUE(qtftpdb_get_digitalaccesspri_table().find("pri2", pri));
  // A NULL device reads as the same entry gStrDict2 returns for "", which is also what an empty
  // text gives.
  EXPECT_EQ(pri.fkdevice_m, gStrDict2.find(""));
  EXPECT_EQ(pri.calleriddn_m, "");
  EXPECT_EQ(pri.span_m, 0) << "a NULL int reads as 0";

  QTFTPDB_DIGITALACCESSBRI bri;
  ASSERT_TRUE(qtftpdb_get_digitalaccessbri_table().find("bri1", bri));
  EXPECT_EQ(bri.calleriddn_m, "Z\xC3\xBCrich");
  EXPECT_TRUE(bri.stablein4_m);
  QTFTPDB_DIGITALACCESST1 t1;
  ASSERT_TRUE(qtftpdb_get_digitalaccesst1_table().find("t11", t1));
  EXPECT_EQ(t1.smdibaseport_m, -1);
  EXPECT_TRUE(t1.handledtmfprecedencesignals_m);

  QTFTPDB_DIGITALACCESST1PORT_LIST ports;
  ASSERT_TRUE(qtftpdb_get_digitalaccesst1port_table().build_list_given_fkdevice(
      "dev2", ports, nullptr, nullptr, QTFTPDB_CLEAR));
  // tp1 and tp2 both belong to dev2, so the device index holds two ports.
  EXPECT_EQ(ports.size(), 2u);
  QTFTPDB_DIGITALACCESST1PORT port;
  ASSERT_TRUE(qtftpdb_get_digitalaccesst1port_table().find("tp1", port));
  // The 16 KB text arrives whole, with its quote, markup, line feed and UTF-8 intact.
  EXPECT_EQ(*port.xml_m, kLargeXml);
  EXPECT_EQ(port.endpointid_m, "S0/DS1-0@gw");
  ASSERT_TRUE(qtftpdb_get_digitalaccesst1port_table().find("tp2", port));
  // A NULL xml reads as the dictionary entry for "", the same as for fkdevice in pri2.
  EXPECT_EQ(port.xml_m, gStrDict2.find(""));
  QTFTPDB_ANALOGACCESS analog;
  ASSERT_TRUE(qtftpdb_get_analogaccess_table().find("aa1", analog));
  EXPECT_EQ(analog.tktrunkselectionorder_m, -1);
  QTFTPDB_ANALOGACCESSPORT analogPort;
  ASSERT_TRUE(qtftpdb_get_analogaccessport_table().find("ap1", analogPort));
  EXPECT_EQ(*analogPort.xml_m, "<port a=\"x\">&amp;</port>");
  EXPECT_TRUE(analogPort.unattendedport_m);
  QTFTPDB_MEDIAMIXER_LIST mixers;
  ASSERT_TRUE(qtftpdb_get_mediamixer_table().build_list_given_fkdevice("dev4", mixers, nullptr,
                                                                       nullptr, QTFTPDB_CLEAR));
  // mm1 is the only mixer of dev4 at this point, so begin() is that row.
  EXPECT_EQ(mixers.begin()->basemulticastport_m, 21000);
  EXPECT_EQ(mixers.begin()->maxstreams_m, 0);

  QTFTPDB_MGCP gateway;
  // Reads the row through the generated pkid accessor instead of find.
  ASSERT_TRUE(qtftpdb_get_mgcp_row_given_mgcp_pkid("mg1", gateway));
  EXPECT_EQ(*gateway.xml_m, kLargeXml);
  EXPECT_EQ(gateway.description_m, "O'Hare & <co>\nZ\xC3\xBCrich");
  EXPECT_EQ(gateway.tkproduct_m, 30312);
  QTFTPDB_MGCP_LIST gateways;
  ASSERT_TRUE(qtftpdb_get_mgcp_table().build_list_given_domainname("SAA/gw1", gateways, nullptr,
                                                                   nullptr, QTFTPDB_CLEAR));
  // mg2 is stored as 'saa/GW1', so the search for 'SAA/gw1' matches only mg1.
  EXPECT_EQ(gateways.size(), 1u) << "domain names that differ in letter case are two values";
  QTFTPDB_MGCPDEVICEMEMBER_LIST members;
  ASSERT_TRUE(qtftpdb_get_mgcpdevicemember_table().build_list_given_fkmgcp("mg1", members, nullptr,
                                                                           nullptr, QTFTPDB_CLEAR));
  // md2 has a NULL device but still counts under mg1 through fkmgcp.
  EXPECT_EQ(members.size(), 2u);
  QTFTPDB_MGCPSLOTCONFIG slot;
  ASSERT_TRUE(qtftpdb_get_mgcpslotconfig_table().find("sc1", slot));
  // In sc1 the NULL nullable ints subunit, beginningportnumber and tkmgcpvic all read as -1, while
  // the given value 3 stays.
  EXPECT_EQ(slot.subunit_m, -1);
  EXPECT_EQ(slot.beginningportnumber_m, -1);
  EXPECT_EQ(slot.tkmgcpslotmodule_m, 3);
  EXPECT_EQ(slot.tkmgcpvic_m, -1);
  ASSERT_TRUE(qtftpdb_get_mgcpslotconfig_table().find("sc2", slot));
  // A NULL slot reads as 0, not -1, because the slot column is not among the ints that use -1 for
  // NULL.
  EXPECT_EQ(slot.slot_m, 0) << "the slot has no NULL of its own";
  EXPECT_EQ(slot.subunit_m, 0);
  EXPECT_EQ(slot.beginningportnumber_m, 0);
  EXPECT_EQ(slot.tkmgcpslotmodule_m, 0) << "left out, it holds the database's default 0";
  EXPECT_EQ(slot.tkmgcpvic_m, 210);

  QTFTPDB_VPNGROUP_LIST groups;
  // Looks up the group by the all-lowercase form of the seeded name 'Branch VPN'.
  EXPECT_TRUE(qtftpdb_get_vpngroup_table().build_list_given_name("branch vpn", groups, nullptr,
                                                                 nullptr, QTFTPDB_CLEAR));
  QTFTPDB_VPNGROUPVPNGATEWAYMAP_LIST maps;
  ASSERT_TRUE(qtftpdb_get_vpngroupvpngatewaymap_table().build_list_given_fkvpngroup(
      "vg1", maps, nullptr, nullptr, QTFTPDB_CLEAR));
  // vm1 and vm2 both point at vg1, and vm1 keeps its priority of -1.
  EXPECT_EQ(maps.size(), 2u);
  QTFTPDB_VPNGATEWAY_LIST vpnGateways;
  // The URL index is searched with the exact seeded text, including its uppercase host and the &
  // in the query string.
  EXPECT_TRUE(qtftpdb_get_vpngateway_table().build_list_given_url(
      "https://VPN.example.com/x?a=1&b=2", vpnGateways, nullptr, nullptr, QTFTPDB_CLEAR));
  QTFTPDB_VPNPROFILE profile;
  ASSERT_TRUE(qtftpdb_get_vpnprofile_table().find("vp1", profile));
  EXPECT_EQ(profile.mtu_m, 1300);
  EXPECT_TRUE(profile.passwordpersistent_m && profile.enablehostidcheck_m);
  // autonetworkdetect is left out of the INSERT, so it reads as false.
  EXPECT_FALSE(profile.autonetworkdetect_m);

  QTFTPDB_NETWORKACCESSPROFILE access;
  ASSERT_TRUE(qtftpdb_get_networkaccessprofile_table().find("na1", access));
  EXPECT_EQ(access.passwordreverse_m, "7a6b5c4d3e2f") << "held as the database gives it";
  EXPECT_EQ(access.namecredentialfornetauthentication_m, "O'Brien");
  QTFTPDB_HTTPPROXYEXCEPTION_LIST exceptions;
  ASSERT_TRUE(qtftpdb_get_httpproxyexception_table().build_list_given_fknetworkaccessprofile(
      "na1", exceptions, nullptr, nullptr, QTFTPDB_CLEAR));
  // hx1 and hx2 both belong to na1.
  EXPECT_EQ(exceptions.size(), 2u);
  QTFTPDB_WIRELESSLANPROFILE wlan;
  ASSERT_TRUE(qtftpdb_get_wirelesslanprofile_table().find("wl1", wlan));
  // The three-byte UTF-8 character at the end of the SSID is kept.
  EXPECT_EQ(wlan.ssid_m, "Office \xE2\x98\x95");
  EXPECT_EQ(wlan.passwordreverse_m, "deadbeef");
  QTFTPDB_WIRELESSLANPROFILEGROUP_LIST wlanGroups;
  // Searches with 'Office-WLAN', a spelling that differs in letter case from the seeded group name
  // 'OFFICE-wlan'.
  EXPECT_TRUE(qtftpdb_get_wirelesslanprofilegroup_table().build_list_given_name(
      "Office-WLAN", wlanGroups, nullptr, nullptr, QTFTPDB_CLEAR));
  QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER_LIST wlanMembers;
  EXPECT_TRUE(
      qtftpdb_get_wirelesslanprofilegroupmember_table().build_list_given_fkwirelesslanprofilegroup(
          "wg1", wlanMembers, nullptr, nullptr, QTFTPDB_CLEAR));
  QTFTPDB_WIFIHOTSPOTPROFILE hotspot;
  ASSERT_TRUE(qtftpdb_get_wifihotspotprofile_table().find("wh1", hotspot));
  EXPECT_EQ(hotspot.authserverport_m, 1812);
  EXPECT_EQ(hotspot.passwordreverse_m, "c0ffee");
}

// A change written with the database's own program to one row of each table appends the
// change record that the table's process_cnf applies: afterwards each table dumps exactly as a
// fresh load of the database does.
TEST_P(GatewayAndNetworkLoadTest, ChangesWrittenByTheDatabaseProgramMirrorEveryTable) {
  ASSERT_EQ(reloadAll(), kSeededRows);
  // One change record already exists for each seeded INSERT. `seen` marks where the records of
  // this test begin.
  const int seen = static_cast<int>(m_shell->records().size());
  ASSERT_EQ(seen, kSeededRows);
  // 22 statements, each touching exactly one row. The DELETE on vpngatewaycertificatemap has no
  // WHERE, but vc1 is its only row.
  m_shell->run(withLineFeeds(
      "UPDATE digitalaccesspri SET prefix = NULL, span = 24 WHERE pkid = 'pri1';"
      "UPDATE digitalaccessbri SET fkdevice = 'dev9' WHERE pkid = 'bri1';"
      "UPDATE digitalaccesst1 SET tkencode = 1 WHERE pkid = 't11';"
      "UPDATE digitalaccesst1port SET xml = 'new' || LF || '<xml/>', portnum = 4 "
      "WHERE pkid = 'tp2';"
      "DELETE FROM analogaccess WHERE pkid = 'aa1';"
      "UPDATE analogaccessport SET attendantdn = '2000', unattendedport = 0 WHERE pkid = 'ap1';"
      "INSERT INTO mediamixer (pkid, fkdevice, maxstreams) VALUES ('mm2', 'dev4', 48);"
      "UPDATE mgcp SET xml = '<cfg>' || LF || 'two</cfg>', resettoggle = 0 "
      "WHERE pkid = 'mg1';"
      "UPDATE mgcpdevicemember SET fkmgcp = 'mg2' WHERE pkid = 'md1';"
      "UPDATE mgcpslotconfig SET subunit = 1, tkmgcpvic = NULL WHERE pkid = 'sc2';"
      "INSERT INTO mgcpslotconfig (pkid, fkmgcp, slot, subunit) VALUES ('sc3', 'mg2', 0, NULL);"
      "UPDATE vpngroup SET name = 'branch vpn', versionstamp = '2024-02-02' WHERE pkid = 'vg1';"
      "UPDATE vpngroupvpngatewaymap SET priority = 5 WHERE pkid = 'vm2';"
      "UPDATE vpngateway SET url = 'https://vpn2.example.com' WHERE pkid = 'gw1';"
      "DELETE FROM vpngatewaycertificatemap;"
      "UPDATE vpnprofile SET mtu = 1400, description = 'Z\xC3\xBCrich' WHERE pkid = 'vp1';"
      "UPDATE networkaccessprofile SET passwordreverse = 'ffee' WHERE pkid = 'na1';"
      "UPDATE httpproxyexception SET fknetworkaccessprofile = NULL WHERE pkid = 'hx2';"
      "UPDATE wirelesslanprofile SET fknetworkaccessprofile = 'na2' WHERE pkid = 'wl1';"
      "UPDATE wirelesslanprofilegroup SET resettoggle = 1 WHERE pkid = 'wg1';"
      "UPDATE wirelesslanprofilegroupmember SET sortorder = -3 WHERE pkid = 'wm1';"
      "UPDATE wifihotspotprofile SET versionstamp = 'v2' WHERE pkid = 'wh1';"));
  // Only the records appended after the first `seen`, that is, those of the statements above.
  const std::vector<std::string> records = m_shell->records(seen);
  // One record for each of the 22 statements.
  ASSERT_EQ(records.size(), 22u);
  for (const std::string& text : records) {
    int error = 0;
    // Parses the record text. A nonzero error stops the test and prints the text.
    QTFTPDB_XMLString record(text, error);
    ASSERT_EQ(error, 0) << text;
    // Each of the three completions ignores records of other tables, so calling all three on every
    // record completes at most the one that matches.
    completeXml<QTFTPDB_Read_MGCP_List>(record, "mgcp");
    completeXml<QTFTPDB_Read_DIGITALACCESST1PORT_List>(record, "digitalaccesst1port");
    completeXml<QTFTPDB_Read_ANALOGACCESSPORT_List>(record, "analogaccessport");
    // The completion must come before this call, because the table applies whatever xml the record
    // carries at this point.
    applyChangeRecord(record.s, kTables);
  }
  QTFTPDB_MGCPSLOTCONFIG slot;
  ASSERT_TRUE(qtftpdb_get_mgcpslotconfig_table().find("sc3", slot));
  // sc3 was inserted with subunit NULL, and after the change record is applied it reads as -1, the
  // same as a fresh load gives.
  EXPECT_EQ(slot.subunit_m, -1) << "a NULL travels as \"null\"";
  QTFTPDB_MGCP gateway;
  ASSERT_TRUE(qtftpdb_get_mgcp_table().find("mg1", gateway));
  // The line feed joined by || LF || is present in the completed text, not the placeholder
  // "changed".
  EXPECT_EQ(*gateway.xml_m, "<cfg>\ntwo</cfg>");

  // Writes one dump per table of the state that the change records produced.
  const std::string applied = dumpAllTables("applied");
  // The dumps hold the stored secrets of the profiles, encrypted as the database gives them:
  // their files are the owner's alone.
  for (const char* secretHolder :
       {"networkaccessprofile", "wirelesslanprofile", "wifihotspotprofile"}) {
    // Zero-initialised so that a failing stat leaves no stale mode behind. The ASSERT stops the
    // test before the mode is checked.
    struct stat status {};
    ASSERT_EQ(::stat(QTFTPDB_TableDump::dumpPath(applied.c_str(), secretHolder).c_str(), &status),
              0);
    // Only the permission bits are compared, so the file type bits in st_mode do not matter.
    EXPECT_EQ(status.st_mode & 0777, 0600u) << secretHolder;
  }
  // The dump shows the updated value 'ffee', so the networkaccessprofile record was applied.
  EXPECT_NE(readFile(QTFTPDB_TableDump::dumpPath(applied.c_str(), "networkaccessprofile"))
                .find("<passwordreverse>ffee</passwordreverse>"),
            std::string::npos);
  // Still 28 rows: aa1 and vc1 are deleted, and mm2 and sc3 are inserted.
  ASSERT_EQ(reloadAll(), kSeededRows);
  const std::string loaded = dumpAllTables("loaded");
  // Compares, table by table across all of kTables, the state built from the change records with a
  // fresh load of the same database.
  expectSameDumps(applied, loaded, kTables);
}

// Each test runs once against SQLite and once against PostgreSQL, and backendName gives each
// instance its name.
INSTANTIATE_TEST_SUITE_P(Backends, GatewayAndNetworkLoadTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
