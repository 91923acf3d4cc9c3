// The build list where it reads the database as well as the tables: the gateway unit file with
// its repeated elements removed and cached unsigned, the Wi-Fi hotspot change that falls back on
// the enterprise parameter, the group caches that ClearTableCache empties, each of them (and
// those it keeps), and the facts a device build reads from a device's rows and the parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cnfbuild/CCNFFileGrp.h"
#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/DeviceBuildDecision.h"
#include "cnfbuild/FakeBuildHost.h"
#include "cnfbuild/TFTPList.h"
#include "generated/imdb/CNFTableIndex.h"
#include "generated/imdb/callingsearchspace.h"
#include "generated/imdb/callingsearchspacemember.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/datetimesetting.h"
#include "generated/imdb/device.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/emccdynamic.h"
#include "generated/imdb/location.h"
#include "generated/imdb/mgcp.h"
#include "generated/imdb/ntpserver.h"
#include "generated/imdb/ntpserverdatetimesettingmap.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/processnodeservice.h"
#include "generated/imdb/quillonservice.h"
#include "generated/imdb/routepartition.h"
#include "generated/imdb/securityprofile.h"
#include "generated/imdb/sipprofile.h"
#include "generated/imdb/softkeytemplatedefault.h"
#include "generated/imdb/srst.h"
#include "generated/imdb/telvane.h"
#include "generated/imdb/telvanegroup.h"
#include "generated/imdb/telvanegroupmember.h"
#include "generated/imdb/voicemessagingpilot.h"
#include "generated/imdb/voicemessagingprofile.h"
#include "phonexml/CXMLCallingSearchSpace.h"
#include "phonexml/CXMLCallingSearchSpaceMembers.h"
#include "phonexml/CXMLCommonPhoneConfig.h"
#include "phonexml/CXMLDateTimeSetting.h"
#include "phonexml/CXMLDevicePool.h"
#include "phonexml/CXMLEntPhoneService.h"
#include "phonexml/CXMLLocation.h"
#include "phonexml/CXMLMobility.h"
#include "phonexml/CXMLNTPServer.h"
#include "phonexml/CXMLRoutePartition.h"
#include "phonexml/CXMLSIPProfile.h"
#include "phonexml/CXMLSRSTInfo.h"
#include "phonexml/CXMLTVSGroup.h"
#include "phonexml/CXMLTelvane.h"
#include "phonexml/CXMLTelvaneGroup.h"
#include "phonexml/CXMLTelvaneGroupMembers.h"
#include "phonexml/CXMLVPNGroup.h"
#include "phonexml/PhoneTestSupport.h"
#include "service/TraceCapture.h"
#include "support/ClusterRows.h"
#include "trust/EnvelopeWriter.h"
#include "trust/ITLRecord.h"
#include "trust/TrustTestPki.h"
#include "xml/CXMLEntPhoneServiceCache.h"
#include "xml/CXMLStatic.h"
#include "xml/Global.h"
#include "xml/InMemoryTables.h"
#include "xml/XmlLint.h"

namespace qtftp::test {
namespace {

// Runs once for each backend named at the end of this file; the base class supplies the database
// shell `m_shell` and the parameter helpers.
class TFTPListDatabaseTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    // These tables are emptied before each test because the tests here put rows into them
    // directly.
    clearTables({&qtftpdb_get_device_table(), &qtftpdb_get_commonphoneconfig_table(),
                 &qtftpdb_get_mgcp_table(), &qtftpdb_get_routepartition_table(),
                 &qtftpdb_get_softkeytemplatedefault_table()});
    // The enterprise parameter cache is static; emptying it makes each test read the parameters
    // its own setup wrote.
    CXMLStatic::XMLEnterpriseParamsCache.Clear();
    // The scratch table holds rows the unit build reads from the database by name, as in the
    // duplicate-tag test.
    m_shell->run(
        "CREATE TABLE scratch (pkid VARCHAR(36) PRIMARY KEY, name VARCHAR(100), content TEXT);");
  }
  // A device row of class 3 with only its key and name; the hotspot test lists such rows.
  static void gatewayDevice(const std::string& pkid) {
    QTFTPDB_DEVICE row;
    row.pkid_m = pkid;
    row.name_m = "GW-" + pkid;
    row.tkclass_m = 3;
    put(qtftpdb_get_device_table(), row);
  }
  // `length` goes in as the buffer's capacity (64 KiB) and comes back as the number of bytes
  // written. `name` and `id` are both read and filled by the call. The buffer is zeroed first, so
  // strlen over it stops at the first byte the build did not write.
  std::string unitFile(TFTPList& list, std::string& name, std::string& id) {
    m_buffer.assign(64 * 1024, 0);
    unsigned char* data = m_buffer.data();
    long length = static_cast<long>(m_buffer.size());
    list.GetUnitCnfXML(data, &length, name, id);
    return std::string(reinterpret_cast<const char*>(data), length);
  }
  // Kept as a member so a test can look at the raw buffer after unitFile returns.
  std::vector<unsigned char> m_buffer;
};

TEST_P(TFTPListDatabaseTest, UnitFileKeepsTheLastOfEachListedElement) {
  QTFTPDB_MGCP gateway;
  gateway.pkid_m = "gw1";
  gateway.domainname_m = "branch/gw1.example";
  // Three <dup> elements with different attributes and text, and a <dupe> whose name merely starts
  // with "dup".
  gateway.xml_m = interned("<dup>1</dup><dupe>x</dupe><dup a=\"2\">2</dup><dup>3</dup>");
  put(qtftpdb_get_mgcp_table(), gateway);
  // The content names the tags to reduce: "dup", an empty entry, and "absent", which the gateway's
  // XML does not contain.
  m_shell->run("INSERT INTO scratch VALUES ('d1', 'VexaAXG2400DuplicateTags', 'dup,,absent');");
  TraceCapture trace;
  TFTPList list;
  list.SelectAllUnits();
  ASSERT_TRUE(list.MoveNext());
  std::string name;
  std::string id;
  const std::string text = unitFile(list, name, id);
  EXPECT_EQ(id, "gw1");
  // The "/" of the domain name becomes "_", and ".cnf.xml" is appended.
  EXPECT_EQ(name, "branch_gw1.example.cnf.xml");
  EXPECT_EQ(text.find("<dup>1</dup>"), std::string::npos);
  EXPECT_EQ(text.find("<dup a=\"2\">"), std::string::npos);
  EXPECT_NE(text.find("<dupe>x</dupe>"), std::string::npos) << "a longer tag name is another tag";
  EXPECT_NE(text.find("<dup>3</dup>"), std::string::npos);
  // The text holds no NUL of its own, and the buffer holds nothing written after it.
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(m_buffer.data())), text.size());
  EXPECT_TRUE(trace.contains("Tag <absent> not in xml"));
  expectWellFormed(text);

  // An empty name with the gateway's key selects the same unit without the list's cursor, and the
  // call fills in the name.
  std::string byIdName;
  std::string byId = "gw1";
  EXPECT_EQ(unitFile(list, byIdName, byId), text) << "the same gateway by its key";
  EXPECT_EQ(byIdName, name);
}

// Gateway units read their files unsigned: the builder caches them so, in a secure cluster too,
// built alone and built with all units.
TEST_P(TFTPListDatabaseTest, UnitFilesAreCachedUnsigned) {
  QTFTPDB_MGCP gateway;
  gateway.pkid_m = "gw1";
  gateway.domainname_m = "branch/gw1.example";
  put(qtftpdb_get_mgcp_table(), gateway);
  gateway.pkid_m = "gw2";
  gateway.domainname_m = "gw2.example";
  put(qtftpdb_get_mgcp_table(), gateway);
  // The signer goes under the database's root.
  setParameters({});
  installSigner(2048);
  ASSERT_TRUE(EnvelopeWriter::start());
  auto fake = std::make_unique<FakeBuildHost>();
  // A reference is taken before ownership moves into the builder; the builder keeps the host alive
  // for the rest of the test.
  FakeBuildHost& host = *fake;
  host.secure = true;
  ConfigFileBuilder builder(std::move(fake));
  CNF_BUILD_INFO info;
  info.Pkid = "gw1";
  // Building one unit caches only that unit's file, unsigned even though the host reports a secure
  // cluster.
  builder.BuildFiles(BUILD_UNIT, info, false);
  EXPECT_EQ(host.cachedNames(), std::vector<std::string>{"branch_gw1.example.cnf.xml"});
  // Building all units leaves exactly one cached name per gateway, gw1 included only once. The
  // names are sorted because the cache order is not part of the check.
  builder.BuildUnits(BUILD_ALL, "", true);
  std::vector<std::string> names = host.cachedNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"branch_gw1.example.cnf.xml", "gw2.example.cnf.xml"}));
  // Stops the writer started above, so that a later test does not find it running.
  EnvelopeWriter::stop();
}

TEST_P(TFTPListDatabaseTest, UnreferencedHotspotProfileFallsBackOnTheEnterpriseParameter) {
  gatewayDevice("gw1");
  gatewayDevice("gw2");
  TraceCapture trace;
  CNF_BUILD_INFO info;
  // A change of hotspot profile H3, which no device names.
  info.Pkid = "H3";
  info.tableId = qtftpdb_wifihotspotprofile_index;
  TFTPList none;
  none.SelectAllDevices(info);
  EXPECT_EQ(none.m_RecordType, REC_NONE);
  EXPECT_TRUE(trace.contains("No Records Found for wifi hotspot profile"));

  // Once the enterprise parameter names a profile (here H9, not the changed H3), the same change
  // selects device rows: both gateways. The keys are sorted because the list's order is not
  // checked.
  param("WifiHotspotProfile", "H9");
  TFTPList every;
  every.SelectAllDevices(info);
  EXPECT_EQ(every.m_RecordType, REC_SELECTIVE_DEVICE);
  std::vector<std::string> devices;
  while (every.MoveNext()) {
    devices.push_back(every.m_deviceRecords.m_deviceRow.pkid_m);
  }
  std::sort(devices.begin(), devices.end());
  EXPECT_EQ(devices, (std::vector<std::string>{"gw1", "gw2"}));
}

TEST_P(TFTPListDatabaseTest, ClearTableCacheEmptiesGroupCachesAndKeepsSystemWideOnes) {
  param("DtmfHoldCode", "*81");
  QTFTPDB_ROUTEPARTITION partition;
  partition.pkid_m = "rp-1";
  partition.name_m = "Internal";
  put(qtftpdb_get_routepartition_table(), partition);
  QTFTPDB_SOFTKEYTEMPLATEDEFAULT softkeys;
  softkeys.pkid_m = "skd";
  softkeys.fksoftkeytemplate_m = interned("sk-1");
  put(qtftpdb_get_softkeytemplatedefault_table(), softkeys);

  // Fills four caches: a group-level fragment, the default soft-key template, the system-wide
  // mobility fragment and the enterprise parameters.
  const std::string fragment = CXMLStatic::XMLRoutePartitionCache.GetXML("rp-1");
  std::string softkeyTemplate;
  ASSERT_TRUE(CXMLStatic::XMLDefaultsCache.GetDefaultSoftKeyTemplate(softkeyTemplate));
  const std::string mobility = CXMLStatic::XMLMobilityCache.GetXML();
  ASSERT_EQ(CXMLStatic::XMLEnterpriseParamsCache.GetString("DtmfHoldCode"), "*81");

  // Every source changes; only the caches' contents tell what was emptied.
  qtftpdb_get_routepartition_table().clear();
  partition.name_m = "Renamed";
  put(qtftpdb_get_routepartition_table(), partition);
  qtftpdb_get_softkeytemplatedefault_table().clear();
  softkeys.fksoftkeytemplate_m = interned("sk-2");
  put(qtftpdb_get_softkeytemplatedefault_table(), softkeys);
  m_shell->run("UPDATE processconfig SET paramvalue = '*99' WHERE paramname = 'DtmfHoldCode';");
  // The old fragment still comes back, so any change after the clear comes from the clear itself.
  ASSERT_EQ(CXMLStatic::XMLRoutePartitionCache.GetXML("rp-1"), fragment) << "cached";

  TraceCapture trace;
  // Takes the number 86 as an argument; the trace shows it empties every group-level cache.
  TFTPList::ClearTableCache(86);
  EXPECT_TRUE(trace.contains("TFTPList::ClearTableCache(86), Clear all GROUP Level XML Cache"));
  EXPECT_NE(CXMLStatic::XMLRoutePartitionCache.GetXML("rp-1").find("Renamed"), std::string::npos);
  ASSERT_TRUE(CXMLStatic::XMLDefaultsCache.GetDefaultSoftKeyTemplate(softkeyTemplate));
  EXPECT_EQ(softkeyTemplate, "sk-2");
  EXPECT_EQ(CXMLStatic::XMLEnterpriseParamsCache.GetString("DtmfHoldCode"), "*81")
      << "the enterprise parameters stay";
  // Emptying the parameter cache by hand shows the database update did take; the cache had kept
  // "*81" until then.
  CXMLStatic::XMLEnterpriseParamsCache.Clear();
  ASSERT_EQ(CXMLStatic::XMLEnterpriseParamsCache.GetString("DtmfHoldCode"), "*99");
  // The mobility fragment carried the hold code when it was built, and it is not rebuilt by the
  // clear.
  EXPECT_NE(mobility.find("*81"), std::string::npos);
  EXPECT_EQ(CXMLStatic::XMLMobilityCache.GetXML(), mobility)
      << "the system-wide fragment stays as built";
}

// A row of `table` that holds only its key and its name.
template <class Row, class Table>
void putNamed(Table& table, const std::string& pkid, const std::string& name) {
  Row row;
  row.pkid_m = pkid;
  row.name_m = name;
  put(table, row);
}

// The rows behind every group cache that ClearTableCache empties, each named for its cache.
void addGroupCacheRows() {
  QTFTPDB_COMMONPHONECONFIG phones;
  phones.pkid_m = "cpc1";
  phones.name_m = "Phones-cpc1";
  // The VPN group cache is looked up by this common phone config's key.
  phones.fkvpngroup_m = interned("vg1");
  put(qtftpdb_get_commonphoneconfig_table(), phones);
  putNamed<QTFTPDB_SIPPROFILE>(qtftpdb_get_sipprofile_table(), "sipp1", "Sip-sipp1");
  rows::add(rows::processNode("pn1", "capf-node-pn1"));
  // A service of kind 19, enabled, on node pn1; the active CAPF node is read from these rows.
  rows::add(rows::nodeService("pns1", "pn1", 19, true));
  rows::add(rows::server("tv1", "pn1"));
  rows::add(rows::serverGroup("tg1", "Group-tg1"));
  rows::add(rows::groupMember("tgm1", "tg1", "tv1", 1));
  rows::add(rows::devicePool("dp1", "Pool-dp1", "tg1"));
  putNamed<QTFTPDB_SRST>(qtftpdb_get_srst_table(), "srst1", "Srst-srst1");
  putNamed<QTFTPDB_LOCATION>(qtftpdb_get_location_table(), "loc1", "Location-loc1");
  putNamed<QTFTPDB_DATETIMESETTING>(qtftpdb_get_datetimesetting_table(), "dts1", "DateTime-dts1");
  putNamed<QTFTPDB_NTPSERVER>(qtftpdb_get_ntpserver_table(), "ntp1", "ntp-ntp1.example");
  QTFTPDB_NTPSERVERDATETIMESETTINGMAP ntpMap;
  ntpMap.pkid_m = "ntpm1";
  // The NTP server cache is looked up by the date/time setting key, through this map row.
  ntpMap.fkdatetimesetting_m = interned("dts1");
  ntpMap.fkntpserver_m = interned("ntp1");
  put(qtftpdb_get_ntpserverdatetimesettingmap_table(), ntpMap);
  putNamed<QTFTPDB_CALLINGSEARCHSPACE>(qtftpdb_get_callingsearchspace_table(), "css1", "Css-css1");
  putNamed<QTFTPDB_ROUTEPARTITION>(qtftpdb_get_routepartition_table(), "rp1", "Partition-rp1");
  QTFTPDB_CALLINGSEARCHSPACEMEMBER member;
  member.pkid_m = "cssm1";
  member.fkcallingsearchspace_m = interned("css1");
  member.fkroutepartition_m = interned("rp1");
  put(qtftpdb_get_callingsearchspacemember_table(), member);
  QTFTPDB_VOICEMESSAGINGPILOT pilot;
  pilot.pkid_m = "vmpl1";
  pilot.directorynumber_m = "8001";
  put(qtftpdb_get_voicemessagingpilot_table(), pilot);
  QTFTPDB_VOICEMESSAGINGPROFILE profile;
  profile.pkid_m = "vmp1";
  // Only a default voice messaging profile gives the default pilot number 8001.
  profile.isdefault_m = true;
  profile.fkvoicemessagingpilot_m = interned("vmpl1");
  put(qtftpdb_get_voicemessagingprofile_table(), profile);
  QTFTPDB_QUILLONSERVICE service;
  service.pkid_m = "qs1";
  service.name_m = "Service-qs1";
  service.enabled_m = true;
  // The service is both enabled and an enterprise subscription, so it shows among the enterprise
  // phone services.
  service.enterprisesubscription_m = true;
  put(qtftpdb_get_quillonservice_table(), service);
}

// Every group cache is filled from its rows, keeps its content when the rows go, and after
// ClearTableCache is built again from the rows as they are now.
TEST_P(TFTPListDatabaseTest, ClearTableCacheEmptiesEachGroupCache) {
  addGroupCacheRows();
  CCNFFileGrp& group = *CCNFFileGrp::instance();
  // `rebuilt` is the text a cache gives once it is cleared and its rows are gone.
  struct Cache {
    const char* name;
    std::function<std::string()> get;
    const char* rebuilt;  // from the rows that are left (none), CRLF as "\n"
  };
  const char* const kNothing = "";
  // clang-format off
  const Cache caches[] = {
      {"CommonPhoneConfig", [] { return CXMLStatic::XMLCommonPhoneConfigCache.GetXML("cpc1"); },
       "<commonProfile></commonProfile>\n"},
      {"SIPProfile", [] { return CXMLStatic::XMLSIPProfileCache.GetXML("sipp1"); }, kNothing},
      {"Telvane", [] { return CXMLStatic::XMLTelvaneCache.GetXML("tv1"); },
       "<telvane></telvane>\n"},
      {"DevicePool",
       [] { return CXMLStatic::XMLDevicePoolCache.GetXML("dp1", "", "dev1", true, ""); },
       kNothing},
      {"TelvaneGroup", [] { return CXMLStatic::XMLTelvaneGroupCache.GetXML("tg1"); },
       "<telvaneGroup></telvaneGroup>\n"},
      {"TelvaneGroupMembers", [] { return CXMLStatic::XMLTelvaneGroupMembersCache.GetXML("tg1"); },
       "<members></members>\n"},
      {"TVSGroup", [] { return CXMLStatic::XMLTVSGroupCache.GetXML("tg1"); }, "<TVS></TVS>\n"},
      {"SRSTInfo", [] { return CXMLStatic::XMLSRSTInfoCache.GetXML("srst1"); },
       "<srstInfo></srstInfo>\n"},
      {"Location", [] { return CXMLStatic::XMLLocationCache.GetXML("loc1"); }, kNothing},
      {"NTPServer", [] { return CXMLStatic::XMLNTPServerCache.GetXML("dts1"); }, kNothing},
      {"DateTimeSetting", [] { return CXMLStatic::XMLDateTimeSettingCache.GetXML("dts1"); },
       "<dateTimeSetting></dateTimeSetting>\n"},
      {"CallingSearchSpace", [] { return CXMLStatic::XMLCallingSearchSpaceCache.GetXML("css1"); },
       kNothing},
      {"CallingSearchSpaceMembers",
       [] { return CXMLStatic::XMLCallingSearchSpaceMembersCache.GetXML("css1"); },
       "<members></members>\n"},
      {"ActiveCapfNode", [] { return CXMLStatic::XMLProcessNodeCache.GetActiveCAPFNode(); },
       kNothing},
      {"VPNGroup", [] { return CXMLStatic::XMLVPNGroupCache.GetXML("cpc1"); }, kNothing},
      {"EnterprisePhoneServices",
       [] {
         // This cache writes into an argument instead of returning its text.
         std::string text;
         CXMLStatic::XMLEntPhoneServiceCache.GetXML(text);
         return text;
       },
       kNothing},
      {"DefaultVoiceMessagingPilot", [] { return Global::VMCache.GetDefaultDN(); }, kNothing},
      {"PoolServers", [&group] { return group.getVxList("dp1").id1; }, kNothing},
      {"SipProfileLines", [&group] { return group.getSipProfile("sipp1").m_2060sipTXTStr; },
       kNothing},
  };
  // clang-format on
  std::vector<std::string> filled;
  // Fills every cache, in table order, before any row is removed; each filled text must differ
  // from its empty rebuild.
  for (const Cache& cache : caches) {
    filled.push_back(cache.get());
    // Carriage returns are stripped, so CRLF output compares with the "\n" written in the table.
    EXPECT_NE(withoutCr(filled.back()), cache.rebuilt) << cache.name << " is filled from its rows";
  }
  // Every source table is emptied; only the caches still hold the old content.
  clearTables({&qtftpdb_get_commonphoneconfig_table(), &qtftpdb_get_sipprofile_table(),
               &qtftpdb_get_processnode_table(), &qtftpdb_get_processnodeservice_table(),
               &qtftpdb_get_telvane_table(), &qtftpdb_get_telvanegroup_table(),
               &qtftpdb_get_telvanegroupmember_table(), &qtftpdb_get_devicepool_table(),
               &qtftpdb_get_srst_table(), &qtftpdb_get_location_table(),
               &qtftpdb_get_datetimesetting_table(), &qtftpdb_get_ntpserver_table(),
               &qtftpdb_get_ntpserverdatetimesettingmap_table(),
               &qtftpdb_get_callingsearchspace_table(), &qtftpdb_get_routepartition_table(),
               &qtftpdb_get_callingsearchspacemember_table(),
               &qtftpdb_get_voicemessagingpilot_table(), &qtftpdb_get_voicemessagingprofile_table(),
               &qtftpdb_get_quillonservice_table()});
  for (std::size_t i = 0; i < std::size(caches); ++i) {
    EXPECT_EQ(caches[i].get(), filled[i]) << caches[i].name << " is kept until the clear";
  }
  // The number here is 0, not 86; this clear too empties every cache in the table.
  TFTPList::ClearTableCache(0);
  for (const Cache& cache : caches) {
    EXPECT_EQ(withoutCr(cache.get()), cache.rebuilt) << cache.name << " is built again";
  }
}

// The facts a device build reads: the device's own model, key and profile, or for the
// cross-cluster model those of its visit row and the profile that row names; the cluster's
// OAuth mode; security by default from the trust list's recovery, or feature 98 with the
// roll-back flag and the replication done; the model's features for the protocol.
TEST_P(TFTPListDatabaseTest, DeviceFactsComeFromTheDeviceOrItsVisitRow) {
  // sp-enc has both file encryption and SIP OAuth on, while sp-plain has both off.
  QTFTPDB_SECURITYPROFILE profile;
  profile.pkid_m = "sp-enc";
  profile.tftpencryptedflag_m = true;
  profile.sipoauthflag_m = true;
  put(qtftpdb_get_securityprofile_table(), profile);
  profile.pkid_m = "sp-plain";
  profile.tftpencryptedflag_m = false;
  profile.sipoauthflag_m = false;
  put(qtftpdb_get_securityprofile_table(), profile);
  // Arguments are key, name, class 1, model, product and protocol: "ph" is model 36 over protocol
  // 11, "cc" model 15.
  QTFTPDB_DEVICE phone = rows::device("ph", "KXPph", 1, 36, 0, 11);
  phone.publickey_m = "K-ph";
  phone.tkkeyauthority_m = 2;
  phone.fksecurityprofile_m = interned("sp-enc");
  put(qtftpdb_get_device_table(), phone);
  QTFTPDB_DEVICE visitor = rows::device("cc", "KXPcc", 1, 15, 0, 11);
  visitor.publickey_m = "K-cc-own";
  visitor.tkkeyauthority_m = 1;
  visitor.fksecurityprofile_m = interned("sp-plain");
  put(qtftpdb_get_device_table(), visitor);
  int featureRow = 0;
  // Model 36 over protocol 11 gets features 98, 175, 51 and 39.
  for (const int feature : {98, 175, 51, 39}) {
    rows::add(rows::productFeature(++featureRow, 0, 36, 11, feature));
  }
  // Only feature 38 is given to the visit row's model, 501 over protocol 12.
  rows::add(rows::productFeature(++featureRow, 0, 501, 12, 38));
  // Rollback "F" with the replication done and no trust-list recovery is what makes "ph" secure by
  // default through feature 98.
  params({{"ClusterSIPOAuthMode", "2"}, {"RollBackToPreRookmoor", "F"}});
  Global::dbreplication_done = true;
  ITLRecord::itlrecoveryflag = false;
  // The EXPECT inside names the key if the device row fails to load.
  const auto facts = [](const std::string& pkid, bool clusterSecure) {
    TFTPList list;
    EXPECT_TRUE(list.m_deviceRecords.loadDevice(pkid)) << pkid;
    return gatherDeviceFacts(list, clusterSecure);
  };

  const DeviceBuildFacts own = facts("ph", false);
  EXPECT_EQ(own.model, 36);
  EXPECT_EQ(own.protocol, 11);
  EXPECT_EQ(own.publicKey, "K-ph");
  EXPECT_EQ(own.keyAuthority, 2);
  EXPECT_FALSE(own.hasEmccRow);
  EXPECT_TRUE(own.encryptedConfig);
  EXPECT_TRUE(own.sipOAuth);
  EXPECT_EQ(own.clusterOAuthMode, 2);
  EXPECT_TRUE(own.securityByDefault);
  // Secure even though the cluster is not, which follows from security by default.
  EXPECT_TRUE(own.secure);
  EXPECT_TRUE(own.supportsSipOAuth);
  EXPECT_TRUE(own.supportsFileEncrypt);
  EXPECT_TRUE(own.supportsSigning) << "feature 39";

  {
    TraceCapture trace;
    // The cross-cluster model reads its facts only from a visit row. Without one, model, protocol
    // and key stay empty, and the device's own key and profile are not used.
    const DeviceBuildFacts none = facts("cc", false);
    EXPECT_FALSE(none.hasEmccRow);
    EXPECT_EQ(none.model, 0);
    EXPECT_EQ(none.protocol, 0);
    EXPECT_EQ(none.publicKey, "") << "the cross-cluster model has no key of its own";
    EXPECT_FALSE(none.encryptedConfig);
    EXPECT_FALSE(none.sipOAuth);
    EXPECT_TRUE(trace.contains("For DeviceId[cc]emccdynamic Record Not Found"));
  }

  QTFTPDB_EMCCDYNAMIC visit;
  visit.pkid_m = "e1";
  visit.fkdevice_m = interned("cc");
  visit.tkmodel_m = 501;
  visit.tkdeviceprotocol_m = 12;
  visit.publickey_m = "K-cc-visit";
  visit.tkkeyauthority_m = 3;
  // The visit row's flags, then the same turned over, against a device profile that says no.
  for (const bool flags : {true, false}) {
    SCOPED_TRACE(flags);
    visit.sipoauthflag_m = flags;
    visit.tftpencryptedflag_m = flags;
    visit.fksecurityprofile_m = interned(flags ? "sp-enc" : "sp-plain");
    put(qtftpdb_get_emccdynamic_table(), visit);
    const DeviceBuildFacts cc = facts("cc", false);
    EXPECT_TRUE(cc.hasEmccRow);
    EXPECT_EQ(cc.model, 501);
    EXPECT_EQ(cc.protocol, 12);
    // The visit row's key is reported apart from the device's key.
    EXPECT_EQ(cc.publicKey, "");
    EXPECT_EQ(cc.emccPublicKey, "K-cc-visit");
    EXPECT_EQ(cc.emccKeyAuthority, 3);
    EXPECT_EQ(cc.emccEncrypted, flags);
    EXPECT_EQ(cc.encryptedConfig, flags) << "the profile the visit row names";
    EXPECT_EQ(cc.sipOAuth, flags);
    // Model 501 over protocol 12 has none of the features of model 36, so none of these is set.
    EXPECT_FALSE(cc.securityByDefault);
    EXPECT_FALSE(cc.secure);
    EXPECT_FALSE(cc.supportsSipOAuth);
    EXPECT_FALSE(cc.supportsFileEncrypt);
    EXPECT_TRUE(cc.supportsSigning) << "feature 38";
  }

  // Each case sets the trust-list recovery, the rollback text, the replication flag and the
  // cluster's security, then checks security by default and security.
  struct Case {
    const char* name;
    bool recovery;
    const char* rollBack;
    bool replicated;
    bool clusterSecure;
    bool byDefault;
    bool secure;
  };
  // Rollback must be exactly "F"; "f" does not count. Recovery alone turns on security by default
  // even with rollback "T" and no replication. A secure cluster makes the device secure without
  // it.
  const Case cases[] = {
      {"RollBackNeedsExactlyF", false, "f", true, false, false, false},
      {"ReplicationNotDone", false, "F", false, false, false, false},
      {"TrustListInRecovery", true, "T", false, false, true, true},
      {"SecureCluster", false, "T", true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ITLRecord::itlrecoveryflag = c.recovery;
    Global::dbreplication_done = c.replicated;
    param("RollBackToPreRookmoor", c.rollBack);
    const DeviceBuildFacts f = facts("ph", c.clusterSecure);
    EXPECT_EQ(f.securityByDefault, c.byDefault);
    EXPECT_EQ(f.secure, c.secure);
  }
  // The recovery flag is static; it is reset so later tests see no recovery.
  ITLRecord::itlrecoveryflag = false;
}

TEST_P(TFTPListDatabaseTest, ReducedFileOfTheListsDevice) {
  TraceCapture trace;
  QTFTPDB_DEVICE row;
  row.pkid_m = "phone";
  row.name_m = "KXP001122334455";
  row.tkclass_m = 1;
  row.tkmodel_m = 621;
  put(qtftpdb_get_device_table(), row);
  TFTPList list;
  m_buffer.assign(64 * 1024, 0);
  unsigned char* const data = m_buffer.data();
  long length = static_cast<long>(m_buffer.size());
  // Starts from a stale name to show that the failing call empties it.
  std::string name = "stale";
  // No device has been loaded into the list, so the call writes nothing, sets the length to 0 and
  // traces the missing record.
  list.GetCnfMinime(data, &length, name);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(trace.contains("TFTPList::GetCnfMinime(), device record not found"));

  ASSERT_TRUE(list.m_deviceRecords.loadDevice("phone"));
  list.m_cnfFormat = NO_FMT;  // the reduced file does not look at the formats
  // The failed call left the length at 0, so it is set back to the buffer's capacity.
  length = static_cast<long>(m_buffer.size());
  list.GetCnfMinime(data, &length, name);
  ASSERT_GT(length, 0);
  // The name is the device name with ".cnf.xml" appended.
  EXPECT_EQ(name, "KXP001122334455.cnf.xml");
  expectWellFormed(std::string(reinterpret_cast<const char*>(data), length));
}

// Only the SQLite backend is instantiated; backendName names the instance.
INSTANTIATE_TEST_SUITE_P(Backends, TFTPListDatabaseTest, testing::Values(Backend::SQLite),
                         backendName);

}  // namespace
}  // namespace qtftp::test
