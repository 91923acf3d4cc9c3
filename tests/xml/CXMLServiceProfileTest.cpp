// The service profile and soft-client documents from a small fixture, byte for byte, and the
// agent identifier of a CTI server found through the system resolver.
#include "xml/CXMLServiceProfile.h"

#include <gtest/gtest.h>

#include <string>

#include "FakePhoneSections.h"
#include "XmlLint.h"
#include "generated/imdb/enterprisephoneconfigxml.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/typecertificateverificationlevel.h"
#include "generated/imdb/typeconnectprotocol.h"
#include "generated/imdb/typeucproduct.h"
#include "generated/imdb/ucservicexml.h"
#include "xml/InMemoryTables.h"
#include "xml/PhoneSections.h"

namespace qtftp::test {
namespace {

class ServiceProfileTest : public testing::Test {
 protected:
  void SetUp() override {
    installPhoneSections(std::make_unique<FakePhoneSections>());
    addFixture();
  }
  void TearDown() override { installPhoneSections(nullptr); }
  static void addFixture();
};

template <class Row, class Table>
void addType(Table& table, int value, const std::string& name) {
  Row row;
  row.enum_m = value;
  row.name_m = name;
  put(table, row);
}

void addServiceType(int value, const std::string& tag, bool showLevel) {
  QTFTPDB_TYPEUCSERVICE row;
  row.enum_m = value;
  row.tagname_m = tag;
  row.showcertificateverificationlevel_m = showLevel;
  put(qtftpdb_get_typeucservice_table(), row);
}

void addService(const std::string& pkid, const std::string& host, int port, int product,
                const std::string& xml) {
  QTFTPDB_UCSERVICE row;
  row.pkid_m = pkid;
  row.hostnameorip_m = host;
  row.port_m = port;
  row.tkucproduct_m = product;
  row.tkconnectprotocol_m = 1;
  put(qtftpdb_get_ucservice_table(), row);
  if (!xml.empty()) {
    QTFTPDB_UCSERVICEXML stored;
    stored.pkid_m = "x-" + pkid;
    stored.fkucservice_m = interned(pkid);
    stored.xml_m = interned(xml);
    put(qtftpdb_get_ucservicexml_table(), stored);
  }
}

QTFTPDB_UCSERVICEPROFILEDETAIL detail(const std::string& pkid, int type, const std::string& s1,
                                      const std::string& s2, const std::string& s3) {
  QTFTPDB_UCSERVICEPROFILEDETAIL row;
  row.pkid_m = pkid;
  row.fkucserviceprofile_m = interned("sp1");
  row.tkucservice_m = type;
  row.fkucservice_1_m = interned(s1);
  row.fkucservice_2_m = interned(s2);
  row.fkucservice_3_m = interned(s3);
  row.tkcertificateverificationlevel_m = 1;
  return row;
}

void ServiceProfileTest::addFixture() {
  addServiceType(1, "VoicemailService", false);
  addServiceType(43, "LeftOut", false);
  addServiceType(2, "CTIService", true);
  addType<QTFTPDB_TYPEUCPRODUCT>(qtftpdb_get_typeucproduct_table(), 1, "Unity");
  addType<QTFTPDB_TYPEUCPRODUCT>(qtftpdb_get_typeucproduct_table(), 2, "CTI");
  addType<QTFTPDB_TYPECONNECTPROTOCOL>(qtftpdb_get_typeconnectprotocol_table(), 1, "HTTPS");
  addType<QTFTPDB_TYPECERTIFICATEVERIFICATIONLEVEL>(
      qtftpdb_get_typecertificateverificationlevel_table(), 1, "Full");
  for (const auto& [pkid, isDefault] : {std::pair{"sp1", true}, std::pair{"sp2", false}}) {
    QTFTPDB_UCSERVICEPROFILE profile;
    profile.pkid_m = pkid;
    profile.isdefault_m = isDefault;
    profile.versionstamp_m = std::string("vs-") + pkid;
    put(qtftpdb_get_ucserviceprofile_table(), profile);
  }
  put(qtftpdb_get_ucserviceprofiledetail_table(), detail("dt1", 1, "s1", "", "missing"));
  put(qtftpdb_get_ucserviceprofiledetail_table(), detail("dt2", 2, "s2", "", ""));
  QTFTPDB_UCSERVICEPROFILEDETAILXML detailXml;
  detailXml.pkid_m = "dx1";
  detailXml.fkucserviceprofiledetail_m = interned("dt1");
  detailXml.xml_m = interned("<dx/>\n");
  put(qtftpdb_get_ucserviceprofiledetailxml_table(), detailXml);
  addService("s1", "vm.example", 389, 1, "<extra>1</extra>");
  addService("s2", "localhost", 0, 2, "");
  // The CTI server's name is not a node, its address is.
  QTFTPDB_PROCESSNODE node;
  node.pkid_m = "n1";
  node.name_m = "127.0.0.1";
  node.agentuuid_m = "agent-1";
  put(qtftpdb_get_processnode_table(), node);
  QTFTPDB_ENTERPRISEPHONECONFIGXML config;
  config.pkid_m = "ec1";
  config.xml_m = interned("<cfg><password>abc</password></cfg>");
  put(qtftpdb_get_enterprisephoneconfigxml_table(), config);
}

std::string emptyServer(const std::string& name) {
  return "<" + name +
         ">\r\n<ProductType></ProductType>\r\n<Address></Address>\r\n<Port></Port>\r\n"
         "<Protocol></Protocol>\r\n</" +
         name + ">\r\n";
}

std::string emptyBackups() { return emptyServer("Backup1") + emptyServer("Backup2"); }

TEST_F(ServiceProfileTest, DefaultProfileWithItsServices) {
  CXMLServiceProfile doc;
  doc.BuildFromId("sp1");
  expectWellFormed(toXmlText(doc));
  EXPECT_EQ(
      toXmlText(doc),
      "<serviceProfile>\r\n<versionStamp>vs-sp1</versionStamp>\r\n"
      "<portalDefaultServer>portal.example</portalDefaultServer>\r\n"
      "<VoicemailService>\r\n<Primary>\r\n<ProductType>Unity</ProductType>\r\n"
      "<Address>vm.example</Address>\r\n<Port>389</Port>\r\n<Protocol>HTTPS</Protocol>\r\n"
      "<extra>1</extra>\n</Primary>\r\n" +
          emptyBackups() +
          "<dx/>\n</VoicemailService>\r\n"
          "<CTIService>\r\n<Primary>\r\n<ProductType>CTI</ProductType>\r\n"
          "<Address>localhost</Address>\r\n<Port></Port>\r\n<AgentUUID>agent-1</AgentUUID>\r\n"
          "<Protocol>HTTPS</Protocol>\r\n</Primary>\r\n" +
          emptyBackups() +
          "<CertificateVerificationLevel>Full</CertificateVerificationLevel>\r\n"
          "</CTIService>\r\n"
          "<enterpriseConfig>\r\n<cfg><password>clear:abc</password></cfg>"
          "</enterpriseConfig>\r\n</serviceProfile>\r\n");
}

TEST_F(ServiceProfileTest, ProfileWithoutDetailsListsEveryServiceTypeEmpty) {
  CXMLServiceProfile doc;
  std::string id;
  ASSERT_TRUE(doc.BuildFrom_ith_record(2, id));
  EXPECT_EQ(id, "sp2");
  EXPECT_EQ(toXmlText(doc),
            "<serviceProfile>\r\n<versionStamp>vs-sp2</versionStamp>\r\n"
            "<portalDefaultServer>portal.example</portalDefaultServer>\r\n"
            "<VoicemailService>\r\n" +
                emptyServer("Primary") + emptyBackups() +
                "</VoicemailService>\r\n<CTIService>\r\n" + emptyServer("Primary") +
                emptyBackups() +
                "<CertificateVerificationLevel></CertificateVerificationLevel>\r\n"
                "</CTIService>\r\n</serviceProfile>\r\n");
  CXMLServiceProfile missing;
  missing.BuildFromId("nope");
  EXPECT_EQ(toXmlText(missing), "");
}

TEST_F(ServiceProfileTest, SoftClientDocument) {
  CXMLServiceProfile doc;
  doc.BuildParlexConfigXML(detail("dt1", 1, "s1", "", "missing"));
  expectWellFormed(toXmlText(doc));
  EXPECT_EQ(toXmlText(doc),
            "<Config>\r\n<Common>\r\n<extra>1</extra>\n</Common>\r\n<Desktop></Desktop>\r\n"
            "<Mobile></Mobile>\r\n</Config>\r\n");
}

TEST_F(ServiceProfileTest, AgentIdentifierOfACtiServer) {
  std::string agent = "unchanged";
  GetCtiNodeAgentuuidFromProcessNodeTbl("no-such-host.invalid", agent);
  EXPECT_EQ(agent, "unchanged");
  GetCtiNodeAgentuuidFromProcessNodeTbl("localhost", agent);
  EXPECT_EQ(agent, "agent-1");
}

TEST_F(ServiceProfileTest, HeadsetScanFilters) {
  QTFTPDB_ENDUSER user;
  QTFTPDB_ENDUSER match;
  user.userid_m = "Alice";
  match.userid_m = "alice";
  bool quit = false;
  EXPECT_TRUE(match_UserId(user, match, quit, nullptr));
  EXPECT_TRUE(quit);
  QTFTPDB_HEADSETENDUSERCONFIG headset;
  QTFTPDB_HEADSETENDUSERCONFIG headsetMatch;
  headset.userid_m = "Alice";
  headsetMatch.userid_m = "alice";
  quit = false;
  EXPECT_FALSE(match_headsetUserId(headset, headsetMatch, quit, nullptr)) << "exact compare";
  EXPECT_FALSE(quit);
}

}  // namespace
}  // namespace qtftp::test
