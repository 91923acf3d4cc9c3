// The MGCP gateway documents from small fixtures of rows, byte for byte: units, sub-units and
// endpoints with the auto-registration placeholders, the endpoint dispatch, the endpoint phone
// element, and the analog gateway's flat profile with its site dial plans from SQLite.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "FakePhoneSections.h"
#include "XmlLint.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/deviceautoreg.h"
#include "generated/imdb/devicemobilitydynamic.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/devicexml4k.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/mgcp.h"
#include "generated/imdb/mgcpdevicemember.h"
#include "generated/imdb/mgcpslotconfig.h"
#include "generated/imdb/processconfig.h"
#include "generated/imdb/securityprofile.h"
#include "generated/imdb/typemgcpslotmodule.h"
#include "generated/imdb/typemgcpvic.h"
#include "generated/imdb/typemodel.h"
#include "generated/imdb/typeproduct.h"
#include "generated/imdb/typestatus.h"
#include "phonexml/PhoneTestSupport.h"
#include "platform/crypto/VXMEncryption.h"
#include "service/TraceCapture.h"
#include "servicecore/ProcessNode.h"
#include "support/ClusterRows.h"
#include "xml/Axg2400Defaults.h"
#include "xml/CXMLGatewayPhone.h"
#include "xml/CXMLMGCP.h"
#include "xml/CXMLMGCPEndpoint.h"
#include "xml/CXMLMGCPSubUnit.h"
#include "xml/CXMLStatic.h"
#include "xml/InMemoryTables.h"
#include "xml/PhoneSections.h"

namespace qtftp::test {
namespace {

class MgcpFilesTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    nodeId = "node1";
    installPhoneSections(std::make_unique<FakePhoneSections>());
    CXMLStatic::XMLEnterpriseParamsCache.Clear();
    addFixture();
  }
  void TearDown() override { installPhoneSections(nullptr); }

  static void addFixture();
};

// Slot row `pkid` of gateway "gw1": the card's ports begin at `firstPort`.
void addSlot(const std::string& pkid, int slot, int subunit, int module, int vic, int firstPort) {
  QTFTPDB_MGCPSLOTCONFIG row;
  row.pkid_m = pkid;
  row.fkmgcp_m = interned("gw1");
  row.slot_m = slot;
  row.subunit_m = subunit;
  row.tkmgcpslotmodule_m = module;
  row.tkmgcpvic_m = vic;
  row.beginningportnumber_m = firstPort;
  put(qtftpdb_get_mgcpslotconfig_table(), row);
}

void addMember(const std::string& pkid, int slot, int subunit, int port,
               const std::string& device) {
  QTFTPDB_MGCPDEVICEMEMBER row;
  row.pkid_m = pkid;
  row.fkmgcp_m = interned("gw1");
  row.fkdevice_m = interned(device);
  row.slot_m = slot;
  row.subunit_m = subunit;
  row.port_m = port;
  put(qtftpdb_get_mgcpdevicemember_table(), row);
}

void addFeature(int key, int product, int feature) {
  rows::add(rows::productFeature(key, product, 0, 0, feature));
}

void setAutoRegSwitch(const std::string& value) {
  qtftp::test::clearTables({&qtftpdb_get_processconfig_table()});
  QTFTPDB_PROCESSCONFIG row;
  row.pkid_m = "pc1";
  row.paramname_m = "EnableAutoRegistrationforFXSports";
  row.paramvalue_m = value;
  put(qtftpdb_get_processconfig_table(), row);
}

QTFTPDB_MGCP gateway(int product, int protocol) {
  QTFTPDB_MGCP row;
  row.pkid_m = "gw1";
  row.domainname_m = "gw1.example";
  row.description_m = "Branch & Co";
  row.fktelvanegroup_m = interned("tg1");
  row.tkproduct_m = product;
  row.tkdeviceprotocol_m = protocol;
  row.versionstamp_m = "vs1";
  row.xml_m = interned("<gwcfg/>\r\n");
  return row;
}

// The gateway's product (36) and model (30) differ, and so do the slot, sub-unit, module, card
// and port numbers of each slot row and member, so a builder that reads the wrong column
// writes another name or index. Port 3 has two members: the first one listed, whose device is
// missing, is the one written. Of the group's two servers only the second has
// auto-registration enabled.
void MgcpFilesTest::addFixture() {
  QTFTPDB_TYPEPRODUCT product;
  product.enum_m = 36;
  product.name_m = "GW-36 & Co";
  product.tkmodel_m = 30;
  put(qtftpdb_get_typeproduct_table(), product);
  rows::addEnumeration(qtftpdb_get_typemodel_table(), 30, "Model-30");
  for (int module : {11, 12, 13}) {
    rows::addEnumeration(qtftpdb_get_typemgcpslotmodule_table(), module,
                         "NM-" + std::to_string(module));
  }
  QTFTPDB_TYPEMGCPVIC vic;
  vic.enum_m = 100;
  vic.name_m = "VIC-100";
  vic.moniker_m = "VIC2-4FXS";
  vic.maxnumports_m = 4;
  put(qtftpdb_get_typemgcpvic_table(), vic);
  vic.enum_m = 210;
  vic.name_m = "VIC-210";
  vic.moniker_m = "VIC-E1";
  put(qtftpdb_get_typemgcpvic_table(), vic);
  // Slot 0's unit is built from its row of sub-unit -1 (module 13); slot 1's card begins at 4.
  addSlot("s1", 1, 0, 12, 100, 4);
  addSlot("s2", 0, 2, 11, 210, 0);
  addSlot("s3", 0, 0, 11, 100, 0);
  addSlot("s4", 1, 0, 12, 100, 4);
  addSlot("s5", 0, -1, 13, 100, 0);
  addMember("m1", 0, 0, 3, "missing-a");
  addMember("m2", 0, 0, 1, "missing-b");
  addMember("m3", 0, 0, 3, "second-on-3");
  rows::add(rows::device("second-on-3", "", 10, 0, 0, 8));
  addMember("m4", 1, 0, 5, "missing-d");
  setAutoRegSwitch("T");
  rows::add(rows::groupMember("tm0", "tg1", "tv0", 0));
  rows::add(rows::groupMember("tm1", "tg1", "tv1", 0));
  QTFTPDB_DEVICEAUTOREG autoreg;
  autoreg.pkid_m = "ar0";
  autoreg.fktelvane_m = interned("tv0");
  autoreg.enable_m = false;
  put(qtftpdb_get_deviceautoreg_table(), autoreg);
  autoreg.pkid_m = "ar1";
  autoreg.fktelvane_m = interned("tv1");
  autoreg.enable_m = true;
  put(qtftpdb_get_deviceautoreg_table(), autoreg);
  addFeature(1, 36, 26);
  addFeature(2, 30065, 26);
  QTFTPDB_DEFAULTS load;
  load.pkid_m = "d1";
  load.tkmodel_m = 30;
  load.tkdeviceprotocol_m = 99;
  load.loadinformation_m = "GW30.1";
  put(qtftpdb_get_defaults_table(), load);
}

std::string placeholder(int port) {
  return "<endpoint  index=\"" + std::to_string(port) +
         "\">\r\n<device  xsi:type=\"dcx:XIPPhone\">\r\n<deviceProtocol>SCCP</deviceProtocol>\r\n"
         "</device>\r\n</endpoint>\r\n";
}

std::string emptyEndpoint(int port) {
  return "<endpoint  index=\"" + std::to_string(port) + "\"></endpoint>\r\n";
}

std::string gatewayDocument(const std::string& slot0sub0, const std::string& slot1sub0,
                            const std::string& load) {
  return "<mgcp  xsi:type=\"dcx:XMGCP\" uuid=\"{gw1}\">\r\n"
         "<domainName>gw1.example</domainName>\r\n<description>Branch &amp; Co</description>\r\n"
         "<product>GW-36 &amp; Co</product>\r\n<model>Model-30</model>\r\n"
         "<callManagerGroup>tg1</callManagerGroup>\r\n<units>\r\n"
         "<unit  index=\"0\">\r\n<product>NM-13</product>\r\n<subunits>\r\n"
         "<subunit  index=\"0\">\r\n<product>VIC-100</product>\r\n<endpoints>\r\n" +
         slot0sub0 +
         "</endpoints>\r\n</subunit>\r\n"
         "<subunit  index=\"0\">\r\n<product>VIC-210</product>\r\n<endpoints></endpoints>\r\n"
         "</subunit>\r\n</subunits>\r\n</unit>\r\n"
         "<unit  index=\"1\">\r\n<product>NM-12</product>\r\n<subunits>\r\n"
         "<subunit  index=\"0\">\r\n<product>VIC-100</product>\r\n<endpoints>\r\n" +
         slot1sub0 +
         "</endpoints>\r\n</subunit>\r\n</subunits>\r\n</unit>\r\n</units>\r\n"
         "<vendorConfig>\r\n<gwcfg/>\r\n</vendorConfig>\r\n<versionStamp>vs1</versionStamp>\r\n"
         "<loadInformation>" +
         load + "</loadInformation>\r\n</mgcp>\r\n";
}

// The placeholders fill the free ports of a card up to its last one, and only when the card's
// end port is above the count of endpoints written: slot 0 has two (ports 1 and 3) on a card
// from port 0, slot 1 has one (port 5) on a card from port 4.
TEST_P(MgcpFilesTest, GatewayWithSlotsEndpointsAndPlaceholders) {
  put(qtftpdb_get_mgcp_table(), gateway(36, 0));
  const struct {
    int cardPorts;
    std::string slot0;
    std::string slot1;
  } cases[] = {
      {4, placeholder(0) + placeholder(2), placeholder(4) + placeholder(6) + placeholder(7)},
      {3, placeholder(0) + placeholder(2), placeholder(4) + placeholder(6)},
      {2, "", placeholder(4)},  // slot 0's end port 2 is the count written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cardPorts);
    QTFTPDB_TYPEMGCPVIC vic;
    ASSERT_TRUE(qtftpdb_get_typemgcpvic_row_given_typemgcpvic_enum(100, vic));
    vic.maxnumports_m = c.cardPorts;
    put(qtftpdb_get_typemgcpvic_table(), vic);
    CXMLMGCP doc;
    std::string name;
    doc.BuildFromId(name, "gw1");
    EXPECT_EQ(name, "gw1.example");
    expectWellFormed(toXmlText(doc));
    EXPECT_EQ(toXmlText(doc), gatewayDocument(emptyEndpoint(1) + emptyEndpoint(3) + c.slot0,
                                              emptyEndpoint(5) + c.slot1, "GW30.1"));
  }
}

// The unit and sub-unit builders trace each slot and sub-unit they build, in build order: the
// row taken for slot 0 has sub-unit -1, which makes a unit but no sub-unit.
TEST_P(MgcpFilesTest, UnitAndSubUnitBuildsAreTraced) {
  put(qtftpdb_get_mgcp_table(), gateway(36, 0));
  TraceCapture trace;
  CXMLMGCP doc;
  std::string name;
  doc.BuildFromId(name, "gw1");
  std::vector<std::string> built;
  for (const std::string& line : trace.lines()) {
    if (line.starts_with("CXMLMGCPUnit") || line.starts_with("CXMLMGCPSubUnit")) {
      built.push_back(line);
    }
  }
  EXPECT_EQ(built, (std::vector<std::string>{
                       "CXMLMGCPUnits::BuildFromId(gw1)",
                       "CXMLMGCPUnit::BuildFromRecord(), Slot(0)",
                       "CXMLMGCPSubUnits::BuildFromId(), Id(gw1), Slot(0)",
                       "CXMLMGCPSubUnit::BuildFromRecord(), Id(s3), Slot(0), Subunit(0)",
                       "CXMLMGCPSubUnit::BuildFromRecord(), Id(s2), Slot(0), Subunit(2)",
                       "CXMLMGCPUnit::BuildFromRecord(), Slot(1)",
                       "CXMLMGCPSubUnits::BuildFromId(), Id(gw1), Slot(1)",
                       "CXMLMGCPSubUnit::BuildFromRecord(), Id(s1), Slot(1), Subunit(0)",
                   }));
}

// Each row turns one condition of the placeholders off. Product 30 has no type row (so the
// gateway has no model, although a model 30 exists) and no auto-registration feature.
TEST_P(MgcpFilesTest, NoPlaceholdersWithoutAutoRegistration) {
  const struct {
    const char* name;
    const char* paramValue;
    int protocol;
    bool enabled;
    int product;
    bool analogPhoneFeature;
  } cases[] = {
      {"switch t", "t", 0, true, 36, true},
      {"switch True", "True", 0, true, 36, true},
      {"gateway protocol not station", "T", 2, true, 36, true},
      {"no server has it enabled", "T", 0, false, 36, true},
      {"gateway product without the feature", "T", 0, true, 30, true},
      {"analog phone product without the feature", "T", 0, true, 36, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qtftp::test::clearTables({&qtftpdb_get_mgcp_table(), &qtftpdb_get_deviceautoreg_table(),
                              &qtftpdb_get_productsupportsfeature_table()});
    addFeature(1, 36, 26);
    if (c.analogPhoneFeature) {
      addFeature(2, 30065, 26);
    }
    QTFTPDB_MGCP row = gateway(c.product, c.protocol);
    row.specialloadinformation_m = "SPECIAL";
    row.scratch_m = "notes";
    put(qtftpdb_get_mgcp_table(), row);
    setAutoRegSwitch(c.paramValue);
    QTFTPDB_DEVICEAUTOREG autoreg;
    autoreg.pkid_m = "ar1";
    autoreg.fktelvane_m = interned("tv1");
    autoreg.enable_m = c.enabled;
    put(qtftpdb_get_deviceautoreg_table(), autoreg);
    CXMLMGCP doc;
    std::string id;
    std::string name;
    ASSERT_TRUE(doc.BuildFrom_ith_record(1, name, id));
    EXPECT_EQ(id, "gw1");
    std::string expected =
        gatewayDocument(emptyEndpoint(1) + emptyEndpoint(3), emptyEndpoint(5), "SPECIAL");
    expected.insert(expected.find("<vendorConfig>"), "<scratch>notes</scratch>\r\n");
    if (c.product != 36) {
      const std::string named = "<product>GW-36 &amp; Co</product>\r\n<model>Model-30</model>";
      expected.replace(expected.find(named), named.size(),
                       "<product></product>\r\n<model></model>");
    }
    EXPECT_EQ(toXmlText(doc), expected);
  }
}

// The cards whose ports are always numbered as sub-unit 0, and their neighbours, each on
// sub-unit 2.
TEST_P(MgcpFilesTest, SubUnitIndexOfTheCardsNumberedAsSubUnitZero) {
  const struct {
    int vic;
    const char* index;
  } cases[] = {{206, "0"}, {208, "0"}, {210, "0"}, {211, "0"}, {212, "0"}, {218, "0"},
               {205, "2"}, {207, "2"}, {209, "2"}, {213, "2"}, {217, "2"}, {219, "2"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.vic);
    QTFTPDB_MGCPSLOTCONFIG row;
    row.slot_m = 1;
    row.subunit_m = 2;
    row.tkmgcpvic_m = c.vic;
    CXMLMGCPSubUnit subunit;
    subunit.BuildFromRecord(row);
    const std::string text = toXmlText(subunit);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1),
              "<subunit  index=\"" + std::string(c.index) + "\">\r\n");
  }
}

TEST_P(MgcpFilesTest, UnknownGatewayLeavesNameAndDocumentEmpty) {
  CXMLMGCP doc;
  std::string name = "unchanged";
  doc.BuildFromId(name, "nope");
  EXPECT_EQ(name, "unchanged");
  EXPECT_EQ(toXmlText(doc), "");
}

TEST_P(MgcpFilesTest, EndpointDeviceByClassAndProtocol) {
  const struct {
    const char* name;
    int klass;
    int protocol;
    const char* start;
  } cases[] = {
      {"phone", 1, 0, "<device  xsi:type=\"dcx:XIPPhone\""},
      {"hidden phone", 17, 11, "<device  xsi:type=\"dcx:XIPPhone\""},
      {"analog access", 10, 3, "<device  xsi:type=\"dcx:XAnalogGateway\""},
      {"digital access", 10, 4, "<device  ctiid=\"0\" uuid=\"{dev}\" xsi:type=\"dcx:XT1Gateway\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qtftp::test::clearTables({&qtftpdb_get_device_table()});
    rows::add(rows::device("dev", "", c.klass, 0, 0, c.protocol));
    QTFTPDB_MGCPDEVICEMEMBER member;
    member.fkdevice_m = interned("dev");
    member.port_m = 5;
    CXMLMGCPEndpoint endpoint;
    endpoint.BuildFromRecord(member);
    EXPECT_EQ(toXmlText(endpoint).rfind("<endpoint  index=\"5\">\r\n" + std::string(c.start), 0),
              0u)
        << toXmlText(endpoint);
  }
}

TEST_P(MgcpFilesTest, AnalogGatewayProductGetsItsFlatProfile) {
  put(qtftpdb_get_mgcp_table(), gateway(CXMLMGCP::kProductAXG2400, 0));
  qtftp::test::clearTables({&qtftpdb_get_mgcpdevicemember_table()});
  Axg2400Defaults::set("<Defaults/>\r\n", {});
  rows::add(rows::processNode("node1", "cm1"));
  CXMLMGCP doc;
  std::string name;
  doc.BuildFromId(name, "gw1");
  EXPECT_EQ(toXmlText(doc),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone= \"yes\"?>\r\n"
            "<flat-profile  xmlns=\"urn:axg2400:flat-profile\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"urn:axg2400:flat-profile axg2400-flat-profile.xsd\">\r\n"
            "<Defaults/>\r\n<gwcfg/>\r\n"
            "<Profile_Rule>tftp://cm1/axg$MA.cnf.xml</Profile_Rule>\r\n"
            "<Max_Forward>0</Max_Forward>\r\n<Max_Redirection>0</Max_Redirection>\r\n"
            "</flat-profile>\r\n");
}

void addDevice(const std::string& pkid, const std::string& pool) {
  QTFTPDB_DEVICE device = rows::device(pkid, "", 0);
  device.fkdevicepool_m = rows::key(pool);
  rows::add(device);
  QTFTPDB_DEVICEXML4K xml;
  xml.pkid_m = "x-" + pkid;
  xml.fkdevice_m = interned(pkid);
  xml.xml_m = interned("<" + pkid + "/>\r\n");
  put(qtftpdb_get_devicexml4k_table(), xml);
}

void addMobility(const std::string& pkid, const std::string& device, const std::string& pool) {
  QTFTPDB_DEVICEMOBILITYDYNAMIC row;
  row.pkid_m = pkid;
  row.fkdevice_m = interned(device);
  row.fkdevicepool_devicemobility_m = interned(pool);
  put(qtftpdb_get_devicemobilitydynamic_table(), row);
}

TEST_P(MgcpFilesTest, FlatProfilePortsWithSiteDialPlans) {
  // The site table is read by SQL only; a pool key holding a quote is bound, not pasted.
  m_shell->run(
      "CREATE TABLE site (pkid TEXT, fkdevicepool TEXT, axgdialplanstring TEXT);"
      "INSERT INTO site VALUES ('s0', 'home', '(7xx.)');"
      "INSERT INTO site VALUES ('s1', 'home', '(9xx.)');"
      "INSERT INTO site VALUES ('s2', 'roam''x', '(8xx&.)');");
  // Each port's details hold numbers of their own, so only the member's port names a leaf.
  Axg2400Defaults::set("", {{1, {101, 3001, false}},
                            {2, {102, 3002, false}},
                            {3, {103, 3003, false}},
                            {5, {105, 2000, true}}});
  qtftp::test::clearTables({&qtftpdb_get_mgcpdevicemember_table()});
  addMember("m1", 0, 0, 5, "d5");
  addMember("m2", 0, 0, 1, "d1");
  addMember("m3", 0, 0, 2, "d2");
  addMember("m4", 0, 0, 9, "d9");
  addMember("m5", 0, 0, 3, "d3");
  addDevice("d5", "home");
  addDevice("d1", "home");
  addDevice("d2", "home");
  addDevice("d9", "home");
  addDevice("d3", "home");
  addMobility("mb1", "d1", "");
  addMobility("mb2", "d2", "roam'x");
  rows::add(rows::processNode("node1", "cm1"));
  // The second set turns every switch over; only the exact "T" (and a non-zero drop) counts.
  const struct {
    const char* name;
    const char* gatewaySuppression;
    const char* systemSuppression;
    const char* dropAdhoc;
    const char* lineSide;
    const char* userSide;
    const char* transfer;
  } cases[] = {
      {"gateway suppression, conferences dropped", "T", "True", "1", "Yes", "No", "No"},
      {"system suppression, conferences kept", "t", "T", "0", "No", "Yes", "Yes"},
      {"both suppressions, conferences dropped by 2", "T", "T", "2", "Yes", "Yes", "No"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    params({{"ForwardMaximumHopCount", "12"},
            {"MaxRedirectionCount", "70"},
            {"SilenceSuppressionWithGateways", c.gatewaySuppression},
            {"SilenceSuppressionSystemWide", c.systemSuppression},
            {"DropAdhocConference", c.dropAdhoc}});
    CXMLMGCP doc;
    doc.BuildFromRow(gateway(CXMLMGCP::kProductAXG2400, 0));
    const std::string text = toXmlText(doc);
    expectWellFormed(text);
    const auto userSide = [&c](const std::string& port, const std::string& plan) {
      const auto leaf = [&port](const std::string& name, const std::string& value) {
        return "<" + name + "_" + port + "_>" + value + "</" + name + "_" + port + "_>\r\n";
      };
      return leaf("Proxy", "cm1") + leaf("MOH_Server", "cm1") + leaf("Voice_Mail_Server", "cm1") +
             leaf("Silence_Supp_Enable", c.userSide) + leaf("Dial_Plan", plan) +
             leaf("Xfer_When_Hangup_Conf", c.transfer);
    };
    // Port 5 is the line side; 1 and 2 are user side with their site's dial plan (of the home
    // pool's two site rows, the last), 3 has no mobility row (so no site, although its own pool
    // has one); 9 has no details.
    const std::map<int, std::string> leaves = {
        {5, "<Proxy_5_>cm1:2000</Proxy_5_>\r\n<Silence_Supp_Enable_5_>" + std::string(c.lineSide) +
                "</Silence_Supp_Enable_5_>\r\n"},
        {1, userSide("1", "(9xx.)")},
        {2, userSide("2", "(8xx&amp;.)")},
        {3, userSide("3", "")},
        {9, ""}};
    // The members come in the table's listing order, which nothing fixes; the port leaves
    // follow the same order as the members' fragments.
    std::vector<std::pair<std::size_t, int>> order;
    for (const auto& [port, unused] : leaves) {
      const auto at = text.find("<d" + std::to_string(port) + "/>");
      ASSERT_NE(at, std::string::npos) << text;
      order.emplace_back(at, port);
    }
    std::sort(order.begin(), order.end());
    std::string fragments;
    std::string portLeaves;
    for (const auto& [at, port] : order) {
      fragments += "<d" + std::to_string(port) + "/>\r\n";
      portLeaves += leaves.at(port);
    }
    EXPECT_NE(text.find("<flat-profile"), std::string::npos);
    EXPECT_NE(
        text.find(">\r\n<gwcfg/>\r\n" + fragments +
                  "<Profile_Rule>tftp://cm1/axg$MA.cnf.xml</Profile_Rule>\r\n"
                  "<Max_Forward>12</Max_Forward>\r\n<Max_Redirection>70</Max_Redirection>\r\n" +
                  portLeaves + "</flat-profile>\r\n"),
        std::string::npos)
        << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, MgcpFilesTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
