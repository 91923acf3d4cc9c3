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

// Each test starts from the installed fake phone sections and the rows added by addFixture, so a
// document built in a test reads only the fixture below.
class ServiceProfileTest : public testing::Test {
 protected:
  // The fake sections go in before the rows are added, so anything that consults the sections
  // while rows are put already finds them.
  void SetUp() override {
    installPhoneSections(std::make_unique<FakePhoneSections>());
    addFixture();
  }
  // Installing nullptr removes the fake, so a later suite never builds against this suite's
  // sections.
  void TearDown() override { installPhoneSections(nullptr); }
  static void addFixture();
};

// Works for any enumeration table whose rows carry enum_m and name_m; the name is what the
// documents print for the value, e.g. product 1 prints as "Unity1".
template <class Row, class Table>
void addType(Table& table, int value, const std::string& name) {
  Row row;
  row.enum_m = value;
  row.name_m = name;
  put(table, row);
}

// The tag becomes the element name of every service of this type, and showLevel decides whether
// that element ends with CertificateVerificationLevel: "Cti12" has it, "Voicemail11" never does.
void addServiceType(int value, const std::string& tag, bool showLevel) {
  QTFTPDB_TYPEUCSERVICE row;
  row.enum_m = value;
  row.tagname_m = tag;
  row.showcertificateverificationlevel_m = showLevel;
  put(qtftpdb_get_typeucservice_table(), row);
}

// An empty xml adds no fragment row, which is how "s2" has none; a fragment's own key is "x-" plus
// the service key and it points back through fkucservice_m.
void addService(const std::string& pkid, const std::string& host, int port, int product,
                int protocol, const std::string& xml) {
  QTFTPDB_UCSERVICE row;
  row.pkid_m = pkid;
  row.hostnameorip_m = host;
  row.port_m = port;
  row.tkucproduct_m = product;
  row.tkconnectprotocol_m = protocol;
  put(qtftpdb_get_ucservice_table(), row);
  if (!xml.empty()) {
    QTFTPDB_UCSERVICEXML stored;
    stored.pkid_m = "x-" + pkid;
    stored.fkucservice_m = interned(pkid);
    stored.xml_m = interned(xml);
    put(qtftpdb_get_ucservicexml_table(), stored);
  }
}

// Every detail belongs to profile "sp1"; s1 fills Primary and s2, s3 fill Backup1 and Backup2, and
// an unknown or empty key leaves that server empty. The default level 7 prints as "Full7".
QTFTPDB_UCSERVICEPROFILEDETAIL detail(const std::string& pkid, int type, const std::string& s1,
                                      const std::string& s2, const std::string& s3, int level = 7) {
  QTFTPDB_UCSERVICEPROFILEDETAIL row;
  row.pkid_m = pkid;
  row.fkucserviceprofile_m = interned("sp1");
  row.tkucservice_m = type;
  row.fkucservice_1_m = interned(s1);
  row.fkucservice_2_m = interned(s2);
  row.fkucservice_3_m = interned(s3);
  row.tkcertificateverificationlevel_m = level;
  return row;
}

// Type names show their values, and no two enumerations a row names share a value, so a service
// or detail read through the wrong column names another row or none. A second detail of type 11
// ("dt3") is listed after the first and is not written; "dt2" has one stored fragment, empty.
// Service "s1" has two fragments: the profile writes both, the soft client the first.
void ServiceProfileTest::addFixture() {
  addServiceType(11, "Voicemail11", false);
  addServiceType(43, "LeftOut43", false);
  addServiceType(12, "Cti12", true);
  addType<QTFTPDB_TYPEUCPRODUCT>(qtftpdb_get_typeucproduct_table(), 1, "Unity1");
  // The agent identifier is asked for by this exact product name.
  addType<QTFTPDB_TYPEUCPRODUCT>(qtftpdb_get_typeucproduct_table(), 2, "CTI");
  addType<QTFTPDB_TYPEUCPRODUCT>(qtftpdb_get_typeucproduct_table(), 5, "Presence5");
  addType<QTFTPDB_TYPECONNECTPROTOCOL>(qtftpdb_get_typeconnectprotocol_table(), 3, "HTTPS3");
  addType<QTFTPDB_TYPECONNECTPROTOCOL>(qtftpdb_get_typeconnectprotocol_table(), 4, "LDAP4");
  addType<QTFTPDB_TYPECERTIFICATEVERIFICATIONLEVEL>(
      qtftpdb_get_typecertificateverificationlevel_table(), 7, "Full7");
  addType<QTFTPDB_TYPECERTIFICATEVERIFICATIONLEVEL>(
      qtftpdb_get_typecertificateverificationlevel_table(), 8, "Partial8");
  // "sp1" is the default profile with details and "sp2" has none; each version stamp is "vs-" plus
  // the key and becomes the versionStamp element.
  for (const auto& [pkid, isDefault] : {std::pair{"sp1", true}, std::pair{"sp2", false}}) {
    QTFTPDB_UCSERVICEPROFILE profile;
    profile.pkid_m = pkid;
    profile.isdefault_m = isDefault;
    profile.versionstamp_m = std::string("vs-") + pkid;
    put(qtftpdb_get_ucserviceprofile_table(), profile);
  }
  // Level 8 ("Partial8") is never printed, because type 11 does not show a verification level.
  put(qtftpdb_get_ucserviceprofiledetail_table(), detail("dt1", 11, "s1", "s3", "s4", 8));
  // "missing" names no service and the third key is empty, so Cti12 gets two empty backups; the
  // default level 7 is the "Full7" the expected text shows.
  put(qtftpdb_get_ucserviceprofiledetail_table(), detail("dt2", 12, "s2", "missing", ""));
  put(qtftpdb_get_ucserviceprofiledetail_table(), detail("dt3", 11, "s4", "s4", "s4", 7));
  QTFTPDB_UCSERVICEPROFILEDETAILXML detailXml;
  // This fragment follows Backup2 inside Voicemail11, unchanged.
  detailXml.pkid_m = "dx1";
  detailXml.fkucserviceprofiledetail_m = interned("dt1");
  detailXml.xml_m = interned("<dx/>\n");
  put(qtftpdb_get_ucserviceprofiledetailxml_table(), detailXml);
  detailXml.pkid_m = "dx2";
  detailXml.fkucserviceprofiledetail_m = interned("dt2");
  detailXml.xml_m = interned("");
  put(qtftpdb_get_ucserviceprofiledetailxml_table(), detailXml);
  // The fragment has no trailing newline, yet the expected text shows "<extra>1</extra>\n": one is
  // added where missing, as "<mob/>" also shows.
  addService("s1", "vm.example", 389, 1, 3, "<extra>1</extra>");
  // A second fragment for "s1" with its own key; the profile writes it right after the first.
  QTFTPDB_UCSERVICEXML secondXml;
  secondXml.pkid_m = "x2-s1";
  secondXml.fkucservice_m = interned("s1");
  secondXml.xml_m = interned("<extra>2</extra>\n");
  put(qtftpdb_get_ucservicexml_table(), secondXml);
  // Port 0 prints as an empty Port element, and product 2 is "CTI", so this Primary gets AgentUUID
  // between Port and Protocol.
  addService("s2", "localhost", 0, 2, 4, "");
  addService("s3", "b1.example", 3268, 1, 4, "<desk/>\n");
  addService("s4", "b2.example", 636, 5, 3, "<mob/>");
  // The CTI server's name is not a node, its address is.
  QTFTPDB_PROCESSNODE node;
  node.pkid_m = "n1";
  node.name_m = "127.0.0.1";
  node.agentuuid_m = "agent-1";
  put(qtftpdb_get_processnode_table(), node);
  // Written, wrapped in enterpriseConfig, only at the end of the default profile: the "sp2" text
  // has no such element.
  QTFTPDB_ENTERPRISEPHONECONFIGXML config;
  config.pkid_m = "ec1";
  config.xml_m = interned("<cfg><password>abc</password></cfg>");
  put(qtftpdb_get_enterprisephoneconfigxml_table(), config);
}

// A server element as the service tags fill it (a CTI server adds its agent identifier).
std::string server(const std::string& name, const std::string& product, const std::string& host,
                   const std::string& port, const std::string& protocol, const std::string& xml) {
  // Each child is followed by CRLF, while the fragments go in as given, before the closing tag, so
  // their own "\n" line ends stay.
  return "<" + name + ">\r\n<ProductType>" + product + "</ProductType>\r\n<Address>" + host +
         "</Address>\r\n<Port>" + port + "</Port>\r\n<Protocol>" + protocol + "</Protocol>\r\n" +
         xml + "</" + name + ">\r\n";
}

// How a server slot with no service appears: every child present and empty.
std::string emptyServer(const std::string& name) { return server(name, "", "", "", "", ""); }

std::string emptyBackups() { return emptyServer("Backup1") + emptyServer("Backup2"); }

// Built by key; the order is versionStamp, portalDefaultServer, the service types,
// enterpriseConfig. "LeftOut43" appears in neither profile document.
TEST_F(ServiceProfileTest, DefaultProfileWithItsServices) {
  CXMLServiceProfile doc;
  doc.BuildFromId("sp1");
  // Checked for well-formedness first, so a broken document fails with a parse message rather than
  // only a text difference.
  expectWellFormed(toXmlText(doc));
  EXPECT_EQ(
      toXmlText(doc),
      "<serviceProfile>\r\n<versionStamp>vs-sp1</versionStamp>\r\n"
      "<portalDefaultServer>portal.example</portalDefaultServer>\r\n"
      "<Voicemail11>\r\n" +
          server("Primary", "Unity1", "vm.example", "389", "HTTPS3",
                 "<extra>1</extra>\n<extra>2</extra>\n") +
          server("Backup1", "Unity1", "b1.example", "3268", "LDAP4", "<desk/>\n") +
          server("Backup2", "Presence5", "b2.example", "636", "HTTPS3", "<mob/>\n") +
          "<dx/>\n</Voicemail11>\r\n"
          "<Cti12>\r\n<Primary>\r\n<ProductType>CTI</ProductType>\r\n"
          "<Address>localhost</Address>\r\n<Port></Port>\r\n<AgentUUID>agent-1</AgentUUID>\r\n"
          "<Protocol>LDAP4</Protocol>\r\n</Primary>\r\n" +
          emptyBackups() +
          "<CertificateVerificationLevel>Full7</CertificateVerificationLevel>\r\n"
          "</Cti12>\r\n"
          "<enterpriseConfig>\r\n<cfg><password>clear:abc</password></cfg>"
          "</enterpriseConfig>\r\n</serviceProfile>\r\n");
}

TEST_F(ServiceProfileTest, ProfileWithoutDetailsListsEveryServiceTypeEmpty) {
  CXMLServiceProfile doc;
  std::string id;
  // Position 2 gives "sp2", the second profile row, so positions count from 1; the key of the row
  // used is written to id.
  ASSERT_TRUE(doc.BuildFrom_ith_record(2, id));
  EXPECT_EQ(id, "sp2");
  // With no details, each shown type still appears with an empty Primary and backups, and Cti12
  // keeps an empty level element.
  EXPECT_EQ(toXmlText(doc),
            "<serviceProfile>\r\n<versionStamp>vs-sp2</versionStamp>\r\n"
            "<portalDefaultServer>portal.example</portalDefaultServer>\r\n"
            "<Voicemail11>\r\n" +
                emptyServer("Primary") + emptyBackups() + "</Voicemail11>\r\n<Cti12>\r\n" +
                emptyServer("Primary") + emptyBackups() +
                "<CertificateVerificationLevel></CertificateVerificationLevel>\r\n"
                "</Cti12>\r\n</serviceProfile>\r\n");
  CXMLServiceProfile missing;
  // An unknown key builds nothing, so the text is empty rather than an empty serviceProfile
  // element.
  missing.BuildFromId("nope");
  EXPECT_EQ(toXmlText(missing), "");
}

// The soft-client document takes Common from the first fragment of the first service only, Desktop
// from the second and Mobile from the third.
TEST_F(ServiceProfileTest, SoftClientDocument) {
  const struct {
    QTFTPDB_UCSERVICEPROFILEDETAIL detail;
    const char* parts;
  } cases[] = {
      {detail("dt1", 11, "s1", "s3", "s4"),
       "<Common>\r\n<extra>1</extra>\n</Common>\r\n<Desktop>\r\n<desk/>\n</Desktop>\r\n"
       "<Mobile>\r\n<mob/>\n</Mobile>\r\n"},
      {detail("dt9", 11, "s1", "", "missing"),
       "<Common>\r\n<extra>1</extra>\n</Common>\r\n<Desktop></Desktop>\r\n<Mobile></Mobile>\r\n"},
  };
  for (const auto& c : cases) {
    // Labels a failure with the detail's key, so it is clear which case broke.
    SCOPED_TRACE(c.detail.pkid_m);
    CXMLServiceProfile doc;
    doc.BuildParlexConfigXML(c.detail);
    expectWellFormed(toXmlText(doc));
    EXPECT_EQ(toXmlText(doc), std::string("<Config>\r\n") + c.parts + "</Config>\r\n");
  }
}

TEST_F(ServiceProfileTest, AgentIdentifierOfACtiServer) {
  std::string agent = "unchanged";
  // A name under ".invalid" does not resolve, so nothing is found and the output is left as it
  // was.
  GetCtiNodeAgentuuidFromProcessNodeTbl("no-such-host.invalid", agent);
  EXPECT_EQ(agent, "unchanged");
  GetCtiNodeAgentuuidFromProcessNodeTbl("localhost", agent);
  EXPECT_EQ(agent, "agent-1");
}

// Each scan filter reports a match and sets quit when it matches, ending the scan at the first
// hit.
TEST_F(ServiceProfileTest, HeadsetScanFilters) {
  QTFTPDB_ENDUSER user;
  QTFTPDB_ENDUSER match;
  user.userid_m = "Alice";
  match.userid_m = "alice";
  bool quit = false;
  // The end-user filter ignores case: "Alice" matches "alice".
  EXPECT_TRUE(match_UserId(user, match, quit, nullptr));
  EXPECT_TRUE(quit);
  QTFTPDB_HEADSETENDUSERCONFIG headset;
  QTFTPDB_HEADSETENDUSERCONFIG headsetMatch;
  headset.userid_m = "Alice";
  headsetMatch.userid_m = "alice";
  quit = false;
  EXPECT_FALSE(match_headsetUserId(headset, headsetMatch, quit, nullptr)) << "exact compare";
  EXPECT_FALSE(quit);
  headsetMatch.userid_m = "Alice";
  EXPECT_TRUE(match_headsetUserId(headset, headsetMatch, quit, nullptr));
  EXPECT_TRUE(quit);
  // The standard template is told by its own flag, whatever the reset flag holds.
  for (const bool standard : {false, true}) {
    SCOPED_TRACE(standard);
    QTFTPDB_HEADSETTEMPLATE headsetTemplate;
    headsetTemplate.isstandard_m = standard;
    headsetTemplate.resettoggle_m = !standard;
    quit = false;
    // Both the result and quit follow isstandard_m, while resettoggle_m always holds the opposite
    // value.
    EXPECT_EQ(match_standardHeadsetTemplate(headsetTemplate, headsetTemplate, quit, nullptr),
              standard);
    EXPECT_EQ(quit, standard);
  }
  QTFTPDB_DEFAULTUCUSERPROFILE profile;
  profile.fkucuserprofile_m = interned("up1");
  quit = false;
  // A row matches itself by its profile key and stops the scan.
  EXPECT_TRUE(match_defaultUserfkProfile(profile, profile, quit, nullptr));
  EXPECT_TRUE(quit);
}

}  // namespace
}  // namespace qtftp::test
