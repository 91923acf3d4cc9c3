// The build list where it reads the database as well as the tables: the gateway unit file with
// its repeated elements removed and cached unsigned, the Wi-Fi hotspot change that falls back on
// the enterprise parameter, and the group caches that ClearTableCache empties (and those it
// keeps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/FakeBuildHost.h"
#include "cnfbuild/TFTPList.h"
#include "generated/imdb/CNFTableIndex.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/device.h"
#include "generated/imdb/mgcp.h"
#include "generated/imdb/routepartition.h"
#include "generated/imdb/softkeytemplatedefault.h"
#include "phonexml/CXMLMobility.h"
#include "phonexml/CXMLRoutePartition.h"
#include "phonexml/PhoneTestSupport.h"
#include "service/TraceCapture.h"
#include "trust/EnvelopeWriter.h"
#include "trust/TrustTestPki.h"
#include "xml/CXMLEntPhoneServiceCache.h"
#include "xml/CXMLStatic.h"
#include "xml/InMemoryTables.h"
#include "xml/XmlLint.h"

namespace qtftp::test {
namespace {

class TFTPListDatabaseTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    clearTables({&qtftpdb_get_device_table(), &qtftpdb_get_commonphoneconfig_table(),
                 &qtftpdb_get_mgcp_table(), &qtftpdb_get_routepartition_table(),
                 &qtftpdb_get_softkeytemplatedefault_table()});
    CXMLStatic::XMLEnterpriseParamsCache.Clear();
    m_shell->run(
        "CREATE TABLE scratch (pkid VARCHAR(36) PRIMARY KEY, name VARCHAR(100), content TEXT);");
  }
  static void gatewayDevice(const std::string& pkid) {
    QTFTPDB_DEVICE row;
    row.pkid_m = pkid;
    row.name_m = "GW-" + pkid;
    row.tkclass_m = 3;
    put(qtftpdb_get_device_table(), row);
  }
  std::string unitFile(TFTPList& list, std::string& name, std::string& id) {
    m_buffer.assign(64 * 1024, 0);
    unsigned char* data = m_buffer.data();
    long length = static_cast<long>(m_buffer.size());
    list.GetUnitCnfXML(data, &length, name, id);
    return std::string(reinterpret_cast<const char*>(data), length);
  }
  std::vector<unsigned char> m_buffer;
};

TEST_P(TFTPListDatabaseTest, UnitFileKeepsTheLastOfEachListedElement) {
  QTFTPDB_MGCP gateway;
  gateway.pkid_m = "gw1";
  gateway.domainname_m = "branch/gw1.example";
  gateway.xml_m = interned("<dup>1</dup><dupe>x</dupe><dup a=\"2\">2</dup><dup>3</dup>");
  put(qtftpdb_get_mgcp_table(), gateway);
  m_shell->run("INSERT INTO scratch VALUES ('d1', 'VexaAXG2400DuplicateTags', 'dup,,absent');");
  TraceCapture trace;
  TFTPList list;
  list.SelectAllUnits();
  ASSERT_TRUE(list.MoveNext());
  std::string name;
  std::string id;
  const std::string text = unitFile(list, name, id);
  EXPECT_EQ(id, "gw1");
  EXPECT_EQ(name, "branch_gw1.example.cnf.xml");
  EXPECT_EQ(text.find("<dup>1</dup>"), std::string::npos);
  EXPECT_EQ(text.find("<dup a=\"2\">"), std::string::npos);
  EXPECT_NE(text.find("<dupe>x</dupe>"), std::string::npos) << "a longer tag name is another tag";
  EXPECT_NE(text.find("<dup>3</dup>"), std::string::npos);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(m_buffer.data())), text.size());
  EXPECT_TRUE(trace.contains("Tag <absent> not in xml"));
  expectWellFormed(text);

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
  FakeBuildHost& host = *fake;
  host.secure = true;
  ConfigFileBuilder builder(std::move(fake));
  CNF_BUILD_INFO info;
  info.Pkid = "gw1";
  builder.BuildFiles(BUILD_UNIT, info, false);
  EXPECT_EQ(host.cachedNames(), std::vector<std::string>{"branch_gw1.example.cnf.xml"});
  builder.BuildUnits(BUILD_ALL, "", true);
  std::vector<std::string> names = host.cachedNames();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"branch_gw1.example.cnf.xml", "gw2.example.cnf.xml"}));
  EnvelopeWriter::stop();
}

TEST_P(TFTPListDatabaseTest, UnreferencedHotspotProfileFallsBackOnTheEnterpriseParameter) {
  gatewayDevice("gw1");
  gatewayDevice("gw2");
  TraceCapture trace;
  CNF_BUILD_INFO info;
  info.Pkid = "H3";
  info.tableId = qtftpdb_wifihotspotprofile_index;
  TFTPList none;
  none.SelectAllDevices(info);
  EXPECT_EQ(none.m_RecordType, REC_NONE);
  EXPECT_TRUE(trace.contains("No Records Found for wifi hotspot profile"));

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
  ASSERT_EQ(CXMLStatic::XMLRoutePartitionCache.GetXML("rp-1"), fragment) << "cached";

  TraceCapture trace;
  TFTPList::ClearTableCache(86);
  EXPECT_TRUE(trace.contains("TFTPList::ClearTableCache(86), Clear all GROUP Level XML Cache"));
  EXPECT_NE(CXMLStatic::XMLRoutePartitionCache.GetXML("rp-1").find("Renamed"), std::string::npos);
  ASSERT_TRUE(CXMLStatic::XMLDefaultsCache.GetDefaultSoftKeyTemplate(softkeyTemplate));
  EXPECT_EQ(softkeyTemplate, "sk-2");
  EXPECT_EQ(CXMLStatic::XMLEnterpriseParamsCache.GetString("DtmfHoldCode"), "*81")
      << "the enterprise parameters stay";
  CXMLStatic::XMLEnterpriseParamsCache.Clear();
  ASSERT_EQ(CXMLStatic::XMLEnterpriseParamsCache.GetString("DtmfHoldCode"), "*99");
  EXPECT_NE(mobility.find("*81"), std::string::npos);
  EXPECT_EQ(CXMLStatic::XMLMobilityCache.GetXML(), mobility)
      << "the system-wide fragment stays as built";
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
  std::string name = "stale";
  list.GetCnfMinime(data, &length, name);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(name, "");
  EXPECT_TRUE(trace.contains("TFTPList::GetCnfMinime(), device record not found"));

  ASSERT_TRUE(list.m_deviceRecords.loadDevice("phone"));
  list.m_cnfFormat = NO_FMT;  // the reduced file does not look at the formats
  length = static_cast<long>(m_buffer.size());
  list.GetCnfMinime(data, &length, name);
  ASSERT_GT(length, 0);
  EXPECT_EQ(name, "KXP001122334455.cnf.xml");
  expectWellFormed(std::string(reinterpret_cast<const char*>(data), length));
}

INSTANTIATE_TEST_SUITE_P(Backends, TFTPListDatabaseTest, testing::Values(Backend::SQLite),
                         backendName);

}  // namespace
}  // namespace qtftp::test
