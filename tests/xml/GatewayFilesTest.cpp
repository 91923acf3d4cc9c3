// The gateway and media-resource documents built from small fixtures of rows, byte for byte:
// enumeration elements, port and line elements, analog and digital access gateways, conference
// bridges. Parameters come from a real SQLite schema; the phone sections are markers.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "FakePhoneSections.h"
#include "XmlLint.h"
#include "generated/imdb/analogaccessport.h"
#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/devicexml4k.h"
#include "generated/imdb/digitalaccessbri.h"
#include "generated/imdb/digitalaccesspri.h"
#include "generated/imdb/digitalaccesst1.h"
#include "generated/imdb/digitalaccesst1port.h"
#include "generated/imdb/mediamixer.h"
#include "generated/imdb/mlppdomain.h"
#include "generated/imdb/typepreemption.h"
#include "generated/imdb/typeringsetting.h"
#include "generated/imdb/typestatus.h"
#include "generated/imdb/typetrunk.h"
#include "generated/imdb/typetrunkdirection.h"
#include "phonexml/PhoneTestSupport.h"
#include "support/ClusterRows.h"
#include "xml/CXMLAnalogAccess.h"
#include "xml/CXMLAnalogPorts.h"
#include "xml/CXMLConfMTP.h"
#include "xml/CXMLDigitalAccess.h"
#include "xml/CXMLEnumerationInfo.h"
#include "xml/CXMLStatic.h"
#include "xml/CXMLT1Ports.h"
#include "xml/InMemoryTables.h"
#include "xml/PhoneSections.h"

namespace qtftp::test {
namespace {

// The enumeration rows every gateway test reads. Each code a fixture column holds is used by no
// other column the same builder reads, and each row's name shows its code, so a builder that
// reads the wrong column writes a name the expected text does not hold.
void addEnumerations() {
  // The '&' in the name checks that names are escaped (`&amp;`). Model 30 is not a product code,
  // so looking it up as a product finds nothing.
  QTFTPDB_TYPEPRODUCT product;
  product.enum_m = 35;
  product.name_m = "Product-35 & Co";
  product.maxports_m = 8;
  product.tkmodel_m = 30;
  put(qtftpdb_get_typeproduct_table(), product);
  // The same struct is reused, so product 40 keeps model 30; it has zero ports to tell 0 apart
  // from a missing row.
  product.enum_m = 40;
  product.name_m = "Empty Ports";
  product.maxports_m = 0;
  put(qtftpdb_get_typeproduct_table(), product);
  rows::addEnumeration(qtftpdb_get_typemodel_table(), 30, "Model-30");
  rows::addEnumeration(qtftpdb_get_typemodel_table(), 42, "Model-42");
  rows::addEnumeration(qtftpdb_get_typeclass_table(), 2, "Class-2");
  // Protocol 3 is the access-gateway head's protocol. The others are the protocols the
  // digital-gateway cases select (4, 18, 1, 10, 8).
  for (int protocol : {1, 3, 4, 8, 10, 18}) {
    rows::addEnumeration(qtftpdb_get_typedeviceprotocol_table(), protocol,
                         "Protocol-" + std::to_string(protocol));
  }
  rows::addEnumeration(qtftpdb_get_typeprotocolside_table(), 6, "Side-6");
  // Analog ports 21-26, T1/E1 channels 31-37, digital interfaces 51-56.
  for (int code : {21, 32, 53}) {
    rows::addEnumeration(qtftpdb_get_typecallingpartyselection_table(), code,
                         "Cps-" + std::to_string(code));
  }
  for (int code : {22, 33, 52}) {
    rows::addEnumeration(qtftpdb_get_typedigitsending_table(), code,
                         "Digits-" + std::to_string(code));
  }
  for (int code : {24, 34}) {
    rows::addEnumeration(qtftpdb_get_typesilencesuppressionthreshold_table(), code,
                         "Threshold-" + std::to_string(code));
  }
  for (int code : {25, 36}) {
    rows::addEnumeration(qtftpdb_get_typetrunk_table(), code, "Trunk-" + std::to_string(code));
  }
  for (int code : {26, 37}) {
    rows::addEnumeration(qtftpdb_get_typetrunkdirection_table(), code,
                         "Direction-" + std::to_string(code));
  }
  rows::addEnumeration(qtftpdb_get_typecallerid_table(), 31, "CallerId-31");
  for (int code : {51, 55}) {
    rows::addEnumeration(qtftpdb_get_typetrunkselectionorder_table(), code,
                         "Order-" + std::to_string(code));
  }
  rows::addEnumeration(qtftpdb_get_typepriprotocol_table(), 54, "Pri-54");
  rows::addEnumeration(qtftpdb_get_typebriprotocol_table(), 56, "Bri-56");
  rows::addEnumeration(qtftpdb_get_typeringsetting_table(), 4, "Ring-4");
  // Status codes 0 and 1 are the levels a device or common config can name directly in the MLPP
  // fallback test.
  rows::addEnumeration(qtftpdb_get_typestatus_table(), 0, "Status-0");
  rows::addEnumeration(qtftpdb_get_typestatus_table(), 1, "Status-1");
  // Status 2 has a row of its own, so a level that stops at 2 would write its name.
  rows::addEnumeration(qtftpdb_get_typestatus_table(), 2, "Status-2");
  rows::addEnumeration(qtftpdb_get_typepreemption_table(), 4, "Preempt-4");
}

// The base SetUp runs first, then the fakes are installed. The parameter and URL caches are
// cleared before the parameter is set, so values cached by an earlier test are not read. The
// MLPPIndicationStatus parameter is the last level of the status fallback.
class GatewayFilesTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    installPhoneSections(std::make_unique<FakePhoneSections>());
    CXMLStatic::XMLEnterpriseParamsCache.Clear();
    CXMLStatic::XMLURLCache.Clear();
    param("MLPPIndicationStatus", "Param Status");
    addEnumerations();
  }
  // Removes the fake sections so later tests do not write markers.
  void TearDown() override { installPhoneSections(nullptr); }
};

// A class 2 device of product 35 that names every fragment. With it, the css, devicePool,
// location, networkLocale and loadInformation markers all appear in the head.
QTFTPDB_DEVICE gatewayDevice(const std::string& pkid, int model, int protocol) {
  QTFTPDB_DEVICE row = rows::device(pkid, "GW-" + pkid, 2, model, 35, protocol);
  row.description_m = "desc";
  row.ctiid_m = 7;
  row.tkprotocolside_m = 6;
  row.fkcallingsearchspace_m = interned("css1");
  row.fkdevicepool_m = interned("dp1");
  row.fkcommondeviceconfig_m = interned("cdc1");
  row.fklocation_m = interned("loc1");
  row.networkholdmohaudiosourceid_m = 11;
  row.userholdmohaudiosourceid_m = 12;
  // Status 1 gives `<mlppIndicationStatus>Status-1</mlppIndicationStatus>` in the expected head.
  row.tkstatus_mlppindicationstatus_m = 1;
  row.tkpreemption_m = 4;
  row.retryvideocallasaudio_m = true;
  // The same stamp appears in the conference-bridge text, where no newer related row is present.
  row.versionstamp_m = "9999999999-1";
  return row;
}

// The caller id number of an analog or T1 port: "null" (written empty) on port 1.
std::string callerIdOf(int port) { return port == 1 ? "null" : std::to_string(4000 + port); }

// Analog port `port`: caller id on except on port 2, the enumeration codes 21-26.
void addAnalogPort(const std::string& pkid, const std::string& device, int port,
                   const std::string& attendant) {
  QTFTPDB_ANALOGACCESSPORT row;
  row.pkid_m = pkid;
  row.fkdevice_m = interned(device);
  row.portnum_m = port;
  row.attendantdn_m = attendant;
  // Port 1 stores the literal "null", which the builder writes as an empty callerIdDN; other ports
  // get 4000 plus the port number, e.g. port 3 gives "4003".
  row.calleriddn_m = callerIdOf(port);
  // Caller id is enabled on every port except port 2, which expects "false".
  row.inboundcalleridenable_m = port != 2;
  row.tkcallingpartyselection_m = 21;
  row.tkdigitsending_m = 22;
  row.expecteddigits_m = 23;
  row.prefixdn_m = "9";
  row.tksilencesuppressionthreshold_m = 24;
  row.tktrunk_m = 25;
  row.tktrunkdirection_m = 26;
  // The port's vendor XML, which the builder places inside `<vendorConfig>`.
  row.xml_m = interned("<v>" + pkid + "</v>\r\n");
  put(qtftpdb_get_analogaccessport_table(), row);
}

void addLine(const std::string& pkid, const std::string& device, int index,
             const std::string& numplan) {
  QTFTPDB_DEVICENUMPLANMAP row = rows::deviceLine(pkid, device, numplan, index);
  row.label_m = "L" + std::to_string(index);
  // The angle brackets check escaping in the display leaf (`D&lt;1&gt;`).
  row.display_m = "D<" + std::to_string(index) + ">";
  // Only index 1 names a ring setting with a row (4). Code 99 has none, so its ringSetting element
  // is empty.
  row.tkringsetting_m = index == 1 ? 4 : 99;
  rows::add(row);
}

std::string trunk(int kind, int direction) {
  return "<trunk>\r\n<kind>Trunk-" + std::to_string(kind) + "</kind>\r\n<direction>Direction-" +
         std::to_string(direction) + "</direction>\r\n</trunk>\r\n";
}

std::string leaf(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">\r\n";
}

std::string analogPort(const std::string& pkid, int port, const std::string& attendant,
                       const std::string& line) {
  // The expected port text, with two spaces before the uuid attribute as the builder writes it.
  // callerIdDN is empty on port 1, and the line text sits between expectedDigits and prefixDN.
  return "<port  uuid=\"{" + pkid + "}\" portNumber=\"" + std::to_string(port) + "\">\r\n" +
         leaf("attendantDN", attendant) + leaf("callerIdDN", port == 1 ? "" : callerIdOf(port)) +
         leaf("callerIdEnable", port != 2 ? "true" : "false") +
         "<callingPartySelection>Cps-21</callingPartySelection>\r\n"
         "<digitSending>Digits-22</digitSending>\r\n<expectedDigits>23</expectedDigits>\r\n" +
         line + "<prefixDN>9</prefixDN>\r\n<silenceSuppressionThreshold>Threshold-24" +
         "</silenceSuppressionThreshold>\r\n" + trunk(25, 26) + "<vendorConfig>\r\n<v>" + pkid +
         "</v>\r\n</vendorConfig>\r\n</port>\r\n";
}

TEST(EnumerationElementsTest, NamesOfEnumerationRows) {
  // A plain TEST gets no fixture, so the product, trunk and trunk-direction tables are emptied
  // here before the enumeration rows are added again.
  qtftp::test::clearTables({&qtftpdb_get_typeproduct_table(), &qtftpdb_get_typetrunk_table(),
                            &qtftpdb_get_typetrunkdirection_table()});
  addEnumerations();
  // The element is taken by value, so each call builds a fresh element from its id.
  const auto text = [](auto element, long id) {
    element.BuildFromId(id);
    return toXmlText(element);
  };
  EXPECT_EQ(text(CXMLProductInfo(), 35), "<product>Product-35 &amp; Co</product>\r\n");
  // 30 is a model, not a product, so the product element is empty.
  EXPECT_EQ(text(CXMLProductInfo(), 30), "<product></product>\r\n");
  EXPECT_EQ(text(CXMLMaxPorts(), 35), "<maxPorts>8</maxPorts>\r\n");
  // Product 40 has a row with zero ports, which is written as 0. An id with no row (30) writes an
  // empty element.
  EXPECT_EQ(text(CXMLMaxPorts(), 40), "<maxPorts>0</maxPorts>\r\n");
  EXPECT_EQ(text(CXMLMaxPorts(), 30), "<maxPorts></maxPorts>\r\n");
  EXPECT_EQ(text(CXMLMGCPVicInfo(), 1), "<product></product>\r\n");
  // Code 0 is written as A-law, and 1 and 2 as u-law.
  EXPECT_EQ(text(CXMLEncodeInfo(), 0), "<encode>A-law</encode>\r\n");
  EXPECT_EQ(text(CXMLEncodeInfo(), 1), "<encode>u-law</encode>\r\n");
  EXPECT_EQ(text(CXMLEncodeInfo(), 2), "<encode>u-law</encode>\r\n");
  CXMLTrunkInfo trunkInfo;
  trunkInfo.BuildFromId(25, 26);
  EXPECT_EQ(toXmlText(trunkInfo), trunk(25, 26));
  CXMLTrunkInfo noDirection;
  // Direction 5 has no row, so the direction is empty while the kind is still written.
  noDirection.BuildFromId(36, 5);
  EXPECT_EQ(toXmlText(noDirection),
            "<trunk>\r\n<kind>Trunk-36</kind>\r\n<direction></direction>\r\n</trunk>\r\n");
}

TEST_P(GatewayFilesTest, AnalogPortsByNumberWithTheirLines) {
  addAnalogPort("p3", "gw", 3, "Null");
  addAnalogPort("p1", "gw", 1, "null");
  addAnalogPort("p2", "gw", 2, "nullish");
  addLine("m1", "gw", 1, "np1");
  addLine("m2", "gw", 2, "np-missing");
  rows::add(rows::numPlan("np1", "1001"));
  CXMLAnalogPorts ports;
  ports.BuildFromId("gw");
  EXPECT_EQ(toXmlText(ports),
            "<ports>\r\n" +
                analogPort("p1", 1, "",
                           "<line  index=\"1\">\r\n<label>L1</label>\r\n<display>D&lt;1&gt;"
                           "</display>\r\n<dirn>\r\n<pattern>1001</pattern>\r\n</dirn>\r\n"
                           "<ringSetting>Ring-4</ringSetting>\r\n</line>\r\n") +
                analogPort("p2", 2, "nullish",
                           "<line  index=\"2\">\r\n<label>L2</label>\r\n<display>D&lt;2&gt;"
                           "</display>\r\n<dirn>\r\n<pattern></pattern>\r\n</dirn>\r\n"
                           "<ringSetting></ringSetting>\r\n</line>\r\n") +
                analogPort("p3", 3, "Null", "<line></line>\r\n") + "</ports>\r\n");
  CXMLAnalogPorts none;
  // A device with no ports still writes the empty ports element.
  none.BuildFromId("no-such-device");
  EXPECT_EQ(toXmlText(none), "<ports></ports>\r\n");
}

void addT1Port(const std::string& pkid, const std::string& device, int port) {
  QTFTPDB_DIGITALACCESST1PORT row;
  row.pkid_m = pkid;
  row.fkdevice_m = interned(device);
  row.portnum_m = port;
  row.attendantdn_m = "100";
  row.calleriddn_m = callerIdOf(port);
  // Expected digits are ten times the port number, e.g. 20 on port 2, which the E1 case also
  // checks per channel.
  row.expecteddigits_m = port * 10;
  row.prefix_m = "8";
  row.tkcallerid_m = 31;
  row.tkcallingpartyselection_m = 32;
  row.tkdigitsending_m = 33;
  row.tksilencesuppressionthreshold_m = 34;
  row.tktrunk_m = 36;
  row.tktrunkdirection_m = 37;
  row.endpointid_m = "ep" + std::to_string(port);
  row.xml_m = interned("<vc-" + pkid + "/>\r\n");
  put(qtftpdb_get_digitalaccesst1port_table(), row);
}

// T1 port text: the vendor config comes before callerId and endpointId, and the callerIdDN rule
// matches the analog ports.
std::string t1Port(const std::string& pkid, int port) {
  return "<port  uuid=\"{" + pkid + "}\" portNumber=\"" + std::to_string(port) +
         "\">\r\n<attendantDN>100</attendantDN>\r\n" +
         leaf("callerIdDN", port == 1 ? "" : callerIdOf(port)) +
         "<callingPartySelection>Cps-32</callingPartySelection>\r\n"
         "<digitSending>Digits-33</digitSending>\r\n<expectedDigits>" +
         std::to_string(port * 10) +
         "</expectedDigits>\r\n<prefixDN>8</prefixDN>\r\n<silenceSuppressionThreshold>Threshold-34"
         "</silenceSuppressionThreshold>\r\n" +
         trunk(36, 37) + "<vendorConfig>\r\n<vc-" + pkid +
         "/>\r\n</vendorConfig>\r\n<callerId>CallerId-31</callerId>\r\n" + "<endpointId>ep" +
         std::to_string(port) + "</endpointId>\r\n</port>\r\n";
}

// Ports are added as 2 then 1 and written by number.
TEST_P(GatewayFilesTest, T1PortsByNumber) {
  addT1Port("t2", "gw", 2);
  addT1Port("t1", "gw", 1);
  CXMLT1Ports ports;
  ports.BuildFromId("gw");
  EXPECT_EQ(toXmlText(ports), "<ports>\r\n" + t1Port("t1", 1) + t1Port("t2", 2) + "</ports>\r\n");
}

// The shared part of an access gateway of `model` and protocol 3, up to retryVideoCallAsAudio.
std::string accessHead(const std::string& typeAttribute, bool pool, bool location,
                       const std::string& stamp) {
  // `typeAttribute` carries its own trailing space and is placed before ctiid. The devicePool and
  // location markers appear only when asked for. mlppDomainId is -1, the value written when the
  // device names no MLPP domain.
  return "<device  " + typeAttribute +
         "ctiid=\"7\" uuid=\"{gw}\">\r\n<name>GW-gw</name>\r\n<description>desc</description>\r\n"
         "<product>Product-35 &amp; Co</product>\r\n<model>Model-30</model>\r\n"
         "<class>Class-2</class>\r\n<protocol>Protocol-3</protocol>\r\n"
         "<protocolSide>Side-6</protocolSide>\r\n<css>css1</css>\r\n" +
         (pool ? std::string("<devicePool>dp1/cdc1/gw/em/</devicePool>\r\n") : "") +
         (location ? std::string("<location>loc1</location>\r\n") : "") +
         "<networkHoldMOHAudioSourceId>11</networkHoldMOHAudioSourceId>\r\n"
         "<userHoldMOHAudioSourceId>12</userHoldMOHAudioSourceId>\r\n"
         "<loadInformation>/30/99</loadInformation>\r\n"
         "<vendorConfig>\r\n<vendor/>\r\n</vendorConfig>\r\n<versionStamp>" +
         stamp +
         "</versionStamp>\r\n<mlppDomainId>-1</mlppDomainId>\r\n"
         "<mlppIndicationStatus>Status-1</mlppIndicationStatus>\r\n"
         "<preemption>Preempt-4</preemption>\r\n"
         "<retryVideoCallAsAudio>true</retryVideoCallAsAudio>\r\n";
}

// Gives device `device` a device-level vendor config.
void addVendorXml(const std::string& device) {
  QTFTPDB_DEVICEXML4K row;
  row.pkid_m = "x-" + device;
  row.fkdevice_m = interned(device);
  row.xml_m = interned("<vendor/>\r\n");
  put(qtftpdb_get_devicexml4k_table(), row);
}

// Loads the version bundle of `pkid` and returns its stamp; a failed load is reported without
// stopping the test.
std::string stampOf(const std::string& pkid) {
  CDeviceVersionRecords bundle;
  EXPECT_TRUE(bundle.loadDevice(pkid));
  return bundle.getversionstamp();
}

TEST_P(GatewayFilesTest, AnalogGatewayWithItsPorts) {
  // The MLPP domain's stamp is newer than the device's: the bundle's stamp is written.
  QTFTPDB_DEVICE device = gatewayDevice("gw", 30, 3);
  device.fkmlppdomain_m = interned("md1");
  put(qtftpdb_get_device_table(), device);
  QTFTPDB_MLPPDOMAIN domain;
  domain.pkid_m = "md1";
  domain.id_m = "000077";
  // This stamp is newer than the device's "9999999999-1".
  domain.versionstamp_m = "9999999999-7";
  put(qtftpdb_get_mlppdomain_table(), domain);
  addVendorXml("gw");
  addAnalogPort("p1", "gw", 1, "5");
  CXMLAnalogAccess doc;
  doc.BuildFromId("gw", true);
  // The document is checked as well-formed XML before it is compared byte for byte.
  expectWellFormed(toXmlText(doc));
  std::string head = accessHead("xsi:type=\"dcx:XAnalogGateway\" ", true, true, stampOf("gw"));
  // Shows that the bundle's stamp, not the device row's own stamp, is the one written.
  ASSERT_EQ(stampOf("gw").find("9999999999-1"), std::string::npos);
  // Replaces the three characters ">-1" with ">000077", the MLPP domain's id.
  head.replace(head.find(">-1</mlppDomainId>"), 3, ">000077");
  EXPECT_EQ(toXmlText(doc),
            head + "<networkLocale>gw</networkLocale>\r\n<maxPorts>8</maxPorts>\r\n<ports>\r\n" +
                analogPort("p1", 1, "5", "<line></line>\r\n") +
                "</ports>\r\n<helpURL></helpURL>\r\n</device>\r\n");
}

// The station gateway also names no calling search space and no location: it has none of the
// three fragments.
TEST_P(GatewayFilesTest, MgcpStationGatewayHasNoPoolAndOtherProtocolsStopAfterTheCommonPart) {
  // Model 120 with an empty css and location. The head keeps no css, devicePool or location
  // fragment.
  QTFTPDB_DEVICE stationRow = gatewayDevice("gw", 120, 3);
  stationRow.fkcallingsearchspace_m = interned("");
  stationRow.fklocation_m = interned("");
  put(qtftpdb_get_device_table(), stationRow);
  addVendorXml("gw");
  CDeviceVersionRecords bundle;
  ASSERT_TRUE(bundle.loadDevice("gw"));
  CXMLAnalogAccess station;
  // Builds from an already loaded bundle instead of a pkid.
  station.BuildFromRecord(bundle, false);
  std::string stationHead =
      accessHead("xsi:type=\"dcx:XAnalogGateway\" ", false, false, stampOf("gw"));
  // Removes the 17-character css leaf, "<css>css1</css>" plus CRLF.
  stationHead.replace(stationHead.find("<css>css1</css>\r\n"), 17, "");
  // Model 120 has no enumeration row, so the model element is empty; "Model-30" is 8 characters.
  stationHead.replace(stationHead.find("Model-30"), 8, "");
  // The fake's load information now carries model 120.
  stationHead.replace(stationHead.find("/30/99"), 6, "/120/99");
  EXPECT_EQ(toXmlText(station),
            stationHead +
                "<networkLocale>gw</networkLocale>\r\n<maxPorts>8</maxPorts>\r\n"
                "<ports></ports>\r\n<helpURL></helpURL>\r\n</device>\r\n");
  // Protocol 2 has no enumeration row, so the protocol element is empty. For this protocol the
  // document stops right after the common head.
  QTFTPDB_DEVICE other = gatewayDevice("gw", 30, 2);
  // The old row is removed before the new one is put under the same pkid.
  qtftpdb_get_device_table().remove("gw", nullptr);
  put(qtftpdb_get_device_table(), other);
  CXMLAnalogAccess notAnalog;
  notAnalog.BuildFromId("gw", true);
  std::string head = accessHead("xsi:type=\"dcx:XAnalogGateway\" ", true, true, stampOf("gw"));
  head.replace(head.find("Protocol-3"), 10, "");
  EXPECT_EQ(toXmlText(notAnalog), head + "</device>\r\n");
  // Neither an empty nor an unknown pkid writes anything, even after two builds on the same
  // object.
  CXMLAnalogAccess missing;
  missing.BuildFromId("", true);
  missing.BuildFromId("nope", true);
  EXPECT_EQ(toXmlText(missing), "");
}

// In these cases a device status other than 2 that has a row is used. Status 2 defers to the
// common device config, which is used when it has a row and a status other than 2. Otherwise the
// MLPPIndicationStatus parameter is used. Status 7 has no enumeration row, so it also falls
// through to the parameter.
TEST_P(GatewayFilesTest, MlppIndicationStatusFallsThroughTheLevels) {
  QTFTPDB_COMMONDEVICECONFIG common;
  common.pkid_m = "cdc1";
  const struct {
    const char* name;
    int device;
    int common;
    bool commonRow;
    const char* status;
  } cases[] = {
      {"device status", 0, 1, true, "Status-0"},
      {"common status", 2, 1, true, "Status-1"},
      {"both defer", 2, 2, true, "Param Status"},
      {"device defers to common 0", 2, 0, true, "Status-0"},
      {"common 2 under a device 1", 1, 2, true, "Status-1"},
      {"no common row", 2, 1, false, "Param Status"},
      {"status without a row", 7, 1, true, "Param Status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears both tables in each case so that a row from the previous case cannot answer.
    qtftp::test::clearTables(
        {&qtftpdb_get_device_table(), &qtftpdb_get_commondeviceconfig_table()});
    QTFTPDB_DEVICE device = gatewayDevice("gw", 30, 3);
    device.tkstatus_mlppindicationstatus_m = c.device;
    put(qtftpdb_get_device_table(), device);
    // The common row is reused, so its status is set in every case before it is optionally put.
    common.tkstatus_mlppindicationstatus_m = c.common;
    if (c.commonRow) {
      put(qtftpdb_get_commondeviceconfig_table(), common);
    }
    CDeviceVersionRecords bundle;
    ASSERT_TRUE(bundle.loadDevice("gw"));
    EXPECT_EQ(CXMLAccessGateway::mlppIndicationStatus(bundle), c.status);
  }
}

// The preemption leaf names the device's preemption row, and stays empty without one.
TEST_P(GatewayFilesTest, PreemptionWithoutItsRowIsAnEmptyLeaf) {
  // Code 4 has a preemption row and code 9 has none. The search text also pins the leaf between
  // mlppIndicationStatus and retryVideoCallAsAudio.
  for (const auto& [code, leaf] : {std::pair{4, "<preemption>Preempt-4</preemption>\r\n"},
                                   std::pair{9, "<preemption></preemption>\r\n"}}) {
    SCOPED_TRACE(code);
    qtftp::test::clearTables({&qtftpdb_get_device_table()});
    QTFTPDB_DEVICE device = gatewayDevice("gw", 30, 3);
    device.tkpreemption_m = code;
    put(qtftpdb_get_device_table(), device);
    CXMLAnalogAccess doc;
    doc.BuildFromId("gw", true);
    EXPECT_NE(toXmlText(doc).find("</mlppIndicationStatus>\r\n" + std::string(leaf) +
                                  "<retryVideoCallAsAudio>"),
              std::string::npos)
        << toXmlText(doc);
  }
}

// The interface rows of device "gw", each enumeration column with a code of its own (51-56);
// `flipped` turns every flag and the encoding (zero or not) over.
void addInterfaceRows(bool flipped = false) {
  // The encodings T1 0/3, PRI 2/0 and BRI 0/3 are written as A-law for 0 and u-law otherwise, as
  // the enumeration test shows.
  QTFTPDB_DIGITALACCESST1 t1;
  t1.pkid_m = "t1";
  t1.fkdevice_m = interned("gw");
  t1.tktrunkselectionorder_m = 51;
  t1.tkdigitsending_m = 52;
  t1.tkencode_m = flipped ? 3 : 0;
  put(qtftpdb_get_digitalaccesst1_table(), t1);
  QTFTPDB_DIGITALACCESSPRI pri;
  pri.pkid_m = "pri";
  pri.fkdevice_m = interned("gw");
  pri.calleriddn_m = "5000";
  pri.tkcallingpartyselection_m = 53;
  pri.dchannelenable_m = !flipped;
  pri.tkencode_m = flipped ? 0 : 2;
  pri.tkpriprotocol_m = 54;
  pri.tktrunkselectionorder_m = 55;
  pri.displayie_m = flipped;
  put(qtftpdb_get_digitalaccesspri_table(), pri);
  QTFTPDB_DIGITALACCESSBRI bri;
  bri.pkid_m = "bri";
  bri.fkdevice_m = interned("gw");
  bri.dchannelenable_m = flipped;
  bri.tkencode_m = flipped ? 3 : 0;
  bri.tkbriprotocol_m = 56;
  put(qtftpdb_get_digitalaccessbri_table(), bri);
  // Channels are added as 2 then 1, so the expected ports also check ordering.
  addT1Port("c2", "gw", 2);
  addT1Port("c1", "gw", 1);
}

TEST_P(GatewayFilesTest, DigitalGatewayTailByProtocol) {
  const std::string ports = "<ports>\r\n" + t1Port("c1", 1) + t1Port("c2", 2) + "</ports>\r\n";
  const auto t1Rows = [](const char* encode) {
    return "<trunkSelectionOrder>Order-51</trunkSelectionOrder>\r\n"
           "<digitSending>Digits-52</digitSending>\r\n" +
           leaf("encode", encode) + "<maxPorts>8</maxPorts>\r\n";
  };
  // 10 and 20 are the expected digits of channels 1 and 2 (port times ten).
  const std::string e1Digits =
      "<expecteddigits_Channel1>10</expecteddigits_Channel1>\r\n"
      "<expecteddigits_Channel2>20</expecteddigits_Channel2>\r\n";
  const auto pri = [](const char* dChannel, const char* encode, const char* displayIE) {
    return "<callerIDDN>5000</callerIDDN>\r\n<callingPartySelection>Cps-53"
           "</callingPartySelection>\r\n" +
           leaf("dChannelEnable", dChannel) + leaf("encode", encode) +
           "<priProtocol>Pri-54</priProtocol>\r\n"
           "<trunkSelectionOrder>Order-55</trunkSelectionOrder>\r\n" +
           leaf("displayIE", displayIE) + "<helpURL></helpURL>\r\n";
  };
  const auto bri = [](const char* dChannel, const char* encode) {
    return leaf("dChannelEnable", dChannel) + leaf("encode", encode) +
           "<briProtocol>Bri-56</briProtocol>\r\n<helpURL></helpURL>\r\n";
  };
  // Each protocol selects the xsi:type and the tail after networkLocale. Protocol 8 gives the
  // generic digital gateway with no tail.
  const struct {
    const char* name;
    int protocol;
    bool flipped;
    const char* type;
    std::string tail;
  } cases[] = {
      {"T1", 4, false, "dcx:XT1Gateway", t1Rows("A-law") + ports},
      {"T1 flipped", 4, true, "dcx:XT1Gateway", t1Rows("u-law") + ports},
      {"E1", 18, false, "dcx:XE1Gateway", t1Rows("A-law") + e1Digits + ports},
      {"E1 flipped", 18, true, "dcx:XE1Gateway", t1Rows("u-law") + e1Digits + ports},
      {"PRI", 1, false, "dcx:XPRIGateway", pri("true", "u-law", "false")},
      {"PRI flipped", 1, true, "dcx:XPRIGateway", pri("false", "A-law", "true")},
      {"BRI", 10, false, "dcx:XBRIGateway", bri("false", "A-law")},
      {"BRI flipped", 10, true, "dcx:XBRIGateway", bri("true", "u-law")},
      {"other", 8, false, "dcx:XDigitalGateway", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All five tables are emptied in each case because addInterfaceRows puts rows under the same
    // pkids again.
    qtftp::test::clearTables({&qtftpdb_get_device_table(), &qtftpdb_get_digitalaccesst1_table(),
                              &qtftpdb_get_digitalaccesspri_table(),
                              &qtftpdb_get_digitalaccessbri_table(),
                              &qtftpdb_get_digitalaccesst1port_table()});
    addInterfaceRows(c.flipped);
    // The common flag is the analog gateway's turned over.
    QTFTPDB_DEVICE device = gatewayDevice("gw", 42, c.protocol);
    device.retryvideocallasaudio_m = false;
    put(qtftpdb_get_device_table(), device);
    CXMLDigitalAccess doc;
    doc.BuildFromId("gw", true);
    expectWellFormed(toXmlText(doc));
    // The analog head is adapted: no location, model 42, the case's protocol and an empty vendor
    // config (no device-level vendor row here). The retry flag is false, and the type attribute
    // comes after the uuid rather than before ctiid.
    std::string head = accessHead("", true, false, stampOf("gw"));
    head.replace(head.find("Model-30"), 8, "Model-42");
    head.replace(head.find("Protocol-3"), 10, "Protocol-" + std::to_string(c.protocol));
    const std::string vendor = "<vendorConfig>\r\n<vendor/>\r\n";
    head.replace(head.find(vendor), vendor.size(), "<vendorConfig>\r\n");
    head.replace(head.find("/30/99"), 6, "/42/99");
    // Replaces the 5 characters ">true" with ">false".
    head.replace(head.find(">true</retry"), 5, ">false");
    // `uuid="{gw}"` is 11 characters, and the type attribute follows it.
    head.replace(head.find("uuid=\"{gw}\""), 11,
                 "uuid=\"{gw}\" xsi:type=\"" + std::string(c.type) + "\"");
    EXPECT_EQ(toXmlText(doc),
              head + "<networkLocale>gw</networkLocale>\r\n" + c.tail + "</device>\r\n");
  }
}

// Only a default network locale above 0 names a country (0 is taken by the test before).
TEST_P(GatewayFilesTest, E1GatewayNamesItsCountryWhenADefaultLocaleIsSet) {
  // Runs alone, with the default rows and the E1 protocol (18).
  addInterfaceRows();
  put(qtftpdb_get_device_table(), gatewayDevice("gw", 42, 18));
  const struct {
    const char* locale;
    const char* country;
  } cases[] = {{"64", "<country>64</country>\r\n"}, {"1", "<country>1</country>\r\n"}, {"-1", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    // Locales 64 and 1 each write a country leaf between networkLocale and trunkSelectionOrder,
    // and -1 writes none.
    param("DefaultNetworkLocale", c.locale);
    CXMLDigitalAccess doc;
    doc.BuildFromId("gw", true);
    EXPECT_NE(toXmlText(doc).find("<networkLocale>gw</networkLocale>\r\n" + std::string(c.country) +
                                  "<trunkSelectionOrder>"),
              std::string::npos);
  }
}

TEST_P(GatewayFilesTest, ConferenceBridgeDocument) {
  // A bridge names a process node, a dial-plan wizard id and the special load "CFB-1", which leads
  // the load-information text.
  QTFTPDB_DEVICE bridge = gatewayDevice("cfb", 30, 3);
  bridge.fkprocessnode_m = interned("node1");
  bridge.dialplanwizardgenid_m = 13;
  bridge.specialloadinformation_m = "CFB-1";
  put(qtftpdb_get_device_table(), bridge);
  rows::add(rows::processNode("node1", "cm1.example"));
  // Unlike the access gateway head, the devicePool marker comes before css here, and the type
  // attribute is dcx:XDevice.
  const std::string head =
      "<device  xsi:type=\"dcx:XDevice\" ctiid=\"7\" uuid=\"{cfb}\">\r\n<name>GW-cfb</name>\r\n"
      "<description>desc</description>\r\n<product>Product-35 &amp; Co</product>\r\n"
      "<model>Model-30</model>\r\n<class>Class-2</class>\r\n<protocol>Protocol-3</protocol>\r\n"
      "<protocolSide>Side-6</protocolSide>\r\n<devicePool>dp1/cdc1/cfb/em/</devicePool>\r\n"
      "<css>css1</css>\r\n<location>loc1</location>\r\n"
      "<processNodeName>cm1.example</processNodeName>\r\n"
      "<loadInformation>CFB-1/30/99</loadInformation>\r\n"
      "<dialPlanWizardGenId>13</dialPlanWizardGenId>\r\n<maxStreams>";
  const std::string tail =
      "</maxStreams>\r\n<vendorConfig>\r\n</vendorConfig>\r\n"
      "<versionStamp>9999999999-1</versionStamp>\r\n"
      "<helpURL></helpURL>\r\n</device>\r\n";
  // With no media mixer row, maxStreams is written as 48.
  CXMLConfMTP noMixer;
  noMixer.BuildFromId("cfb");
  EXPECT_EQ(toXmlText(noMixer), head + "48" + tail);
  QTFTPDB_MEDIAMIXER mixer;
  mixer.pkid_m = "mx1";
  mixer.fkdevice_m = interned("cfb");
  mixer.maxstreams_m = 32;
  put(qtftpdb_get_mediamixer_table(), mixer);
  mixer.pkid_m = "mx2";
  mixer.maxstreams_m = 64;
  put(qtftpdb_get_mediamixer_table(), mixer);
  CXMLConfMTP withMixer;
  withMixer.BuildFromId("cfb");
  expectWellFormed(toXmlText(withMixer));
  // Of two mixer rows for the device, the first one added (32 streams) is written.
  EXPECT_EQ(toXmlText(withMixer), head + "32" + tail) << "the first mixer row";
  CXMLConfMTP missing;
  // An unknown device writes nothing.
  missing.BuildFromId("nope");
  EXPECT_EQ(toXmlText(missing), "");
}

TEST_P(GatewayFilesTest, MediaTerminationPointWithoutLocationOrNode) {
  // Empty location and css and no process node: those elements are left out, and devicePool is
  // followed directly by loadInformation.
  QTFTPDB_DEVICE mtp = gatewayDevice("mtp", 30, 3);
  mtp.fklocation_m = interned("");
  mtp.fkcallingsearchspace_m = interned("");
  put(qtftpdb_get_device_table(), mtp);
  CXMLConfMTP doc;
  doc.BuildFromId("mtp");
  const std::string text = toXmlText(doc);
  EXPECT_EQ(text.find("<location>"), std::string::npos);
  EXPECT_EQ(text.find("<css>"), std::string::npos);
  EXPECT_EQ(text.find("<processNodeName>"), std::string::npos);
  EXPECT_NE(text.find("<devicePool>dp1/cdc1/mtp/em/</devicePool>\r\n<loadInformation>"),
            std::string::npos);
}

// The suite runs only on the SQLite backend, and backendName names each instance.
INSTANTIATE_TEST_SUITE_P(Backends, GatewayFilesTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
