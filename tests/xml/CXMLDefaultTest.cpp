// The default device document from a small fixture: in-memory rows for the publisher, the
// auto-registration group and the global settings, and the load and onboarding rows that the
// document reads with SQL from SQLite and PostgreSQL.
#include "xml/CXMLDefault.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "FakePhoneSections.h"
#include "XmlLint.h"
#include "generated/imdb/productsupportsfeature.h"
#include "phonexml/PhoneTestSupport.h"
#include "servicecore/ClusterServices.h"
#include "servicecore/ParameterSource.h"
#include "xml/DefaultDocumentRows.h"
#include "xml/PhoneSections.h"

namespace qtftp::test {
namespace {

// Every test of this fixture runs once per database backend. PhoneDbTest supplies m_shell and the
// rows that SQL reads.
class DefaultDocumentTest : public PhoneDbTest {
 protected:
  // Model 7 has rows for protocols 11 and 0, and the document takes SIP7.1. Model 8 has only
  // protocol 0 and comes in through the second part of the union. The preferactcodeoverautoreg
  // values 1, 0 and 2 give the onboarding of models 7, 9 and 11 in the expected text.
  void SetUp() override {
    PhoneDbTest::SetUp();
    installPhoneSections(std::make_unique<FakePhoneSections>());
    // Protocol 11 is the protocol of rows d1, d4 and d6 and of every feature row added here.
    AutoRegPhoneProtocol = 11;
    // These two parameters appear as-is in kHead, as ipPreferenceModeControl 3 and
    // ipMediaAddressFamilyPreference 1.
    param("IPAddressingModePrefControl", "3");
    param("IPAddressingModePrefMedia", "1");
    param("EnableIPV6", "T");
    addMemoryRows();
    m_shell->run(
        "INSERT INTO defaults (pkid, tkmodel, tkdeviceprotocol, loadinformation, "
        "preferactcodeoverautoreg) VALUES ('d1', 7, 11, 'SIP7.1', 1), ('d2', 7, 0, 'SCCP7.1', 0), "
        "('d3', 8, 0, 'SCCP8&1', 0), ('d4', 9, 11, 'SIP9', 0), ('d5', 10, 0, 'X10', 0), "
        "('d6', 11, 11, 'SIP11', 2);"
        "INSERT INTO productsupportsfeature (enum, tkmodel, tksupportsfeature, tkdeviceprotocol) "
        "VALUES (1, 7, 174, 11), (2, 9, 174, 11), (3, 11, 174, 11);");
  }
  void TearDown() override { installPhoneSections(nullptr); }

  static void addMemoryRows();
  // A new document is built on each call, so it reflects the rows as they stand at that moment.
  static std::string build() {
    CXMLDefault doc;
    doc.BuildFromDatabase();
    return toXmlText(doc);
  }
};

// The feature row always has protocol 11. Only the key, model, feature and parameter vary.
void addFeature(int key, int model, int feature, const std::string& param) {
  QTFTPDB_PRODUCTSUPPORTSFEATURE row;
  row.enum_m = key;
  row.tkmodel_m = model;
  row.tksupportsfeature_m = feature;
  row.tkdeviceprotocol_m = 11;
  row.param_m = param;
  put(qtftpdb_get_productsupportsfeature_table(), row);
}

// The in-memory tables that the document reads without SQL, such as nodes, servers, global
// settings, model names and feature rows.
void DefaultDocumentTest::addMemoryRows() {
  using namespace defaultdoc;
  // Nodes ahead of the publisher that are each one value away from it.
  for (const auto& [pkid, usage, role] : {std::tuple{"n0a", 1, 1}, std::tuple{"n0b", 0, 2}}) {
    QTFTPDB_PROCESSNODE node;
    node.pkid_m = pkid;
    node.name_m = std::string(pkid) + ".example";
    node.tknodeusage_m = usage;
    node.tkprocessnoderole_m = role;
    put(qtftpdb_get_processnode_table(), node);
  }
  addPublisherAndGroup();
  addServer("tv1", 1, false, false);
  addServer("tv2", 2, true, true);
  // Setting 45 "2" is neither "0" nor "1", so admin provisioning keeps its default of false.
  // Setting 49 "0" turns secure self-provisioning to false, which gives the two false values in
  // kHead.
  addGlobalSetting(45, "2");
  addGlobalSetting(49, "0");
  addModelName(7, "Phone 7");
  // The name holds '<' and '>' so the expected text can show the escaped attribute "Phone
  // &lt;8&gt;".
  addModelName(8, "Phone <8>");
  addModelName(9, "Phone 9");
  // Models 9 and 10 are the ones loadQuery(11) leaves out. Model 7's row with parameter "1" does
  // not exclude it, so SIP7.1 still appears.
  addFeature(1, 9, 65, "0");
  addFeature(2, 7, 65, "1");
  addFeature(3, 10, 2, "");
}

// The start of the document in its fixed order, with CRLF line ends. The load and onboarding
// elements come after it.
const char* const kHead =
    "<Default>\r\n<autoRegistrationName>AUTO-REG</autoRegistrationName>\r\n"
    "<activationDomainURL>https://pub.example:8443/vxmact</activationDomainURL>\r\n"
    "<autoRegistration>enabled</autoRegistration>\r\n"
    "<selfProvisioningSecureMode>false</selfProvisioningSecureMode>\r\n"
    "<adminProvisionMode>false</adminProvisionMode>\r\n<ipAddressMode>2</ipAddressMode>\r\n"
    "<ipPreferenceModeControl>3</ipPreferenceModeControl>\r\n"
    "<ipMediaAddressFamilyPreference>1</ipMediaAddressFamilyPreference>\r\n"
    "<callManagerGroup>tg1</callManagerGroup>\r\n";

// The two blanks before model= are how an element writes its first attribute.
const char* const kLoad7 = "<loadInformation7  model=\"Phone 7\">SIP7.1</loadInformation7>\r\n";
const char* const kLoad8 =
    "<loadInformation8  model=\"Phone &lt;8&gt;\">SCCP8&amp;1</loadInformation8>\r\n";
const char* const kOnboard7 =
    "<onboardMethod7  model=\"Phone 7\">ActivationCodeOn</onboardMethod7>\r\n";
const char* const kOnboard9 =
    "<onboardMethod9  model=\"Phone 9\">AutoRegistrationOn</onboardMethod9>\r\n";
// Model 11 has no name; its onboarding value is 2, which counts as 1 does.
const char* const kLoad11 = "<loadInformation11  model=\"\">SIP11</loadInformation11>\r\n";
const char* const kOnboard11 =
    "<onboardMethod11  model=\"\">ActivationCodeOn</onboardMethod11>\r\n";

// The pieces in the order they appear in `text` (the database returns the rows of a statement
// without ORDER BY in its own order).
std::string inTextOrder(const std::string& text, std::vector<const char*> pieces) {
  // Pieces are sorted by where they occur in `text`. A missing piece has position npos and sorts
  // last, and the comparison with the whole text then fails.
  std::sort(pieces.begin(), pieces.end(),
            [&text](const char* a, const char* b) { return text.find(a) < text.find(b); });
  std::string joined;
  for (const char* piece : pieces) {
    joined += piece;
  }
  return joined;
}

TEST_P(DefaultDocumentTest, DefaultDocument) {
  const std::string text = build();
  expectWellFormed(text);
  // SQLite returns the union's rows in key order.
  EXPECT_EQ(text, std::string(kHead) + "<TVS>tg1</TVS>\r\n" +
                      inTextOrder(text, {kLoad7, kLoad8, kLoad11}) +
                      inTextOrder(text, {kOnboard7, kOnboard9, kOnboard11}) + "</Default>\r\n");
  // Only SQLite is held to a row order. PostgreSQL may return the union's rows in any order.
  if (GetParam() == Backend::SQLite) {
    EXPECT_LT(text.find(kLoad7), text.find(kLoad8));
  }
}

TEST_P(DefaultDocumentTest, LoadQueryLeavesOutTheExcludedModels) {
  EXPECT_EQ(CXMLDefault::loadQuery(11),
            "select * from defaults where tkDeviceProtocol = '11'  AND (NOT(tkModel = 9)) AND "
            "(NOT(tkModel = 10)) UNION select * from defaults where tkModel NOT IN(select tkModel "
            "from defaults where tkDeviceProtocol = '11' OR tkModel = 9 OR tkModel = 10)");
}

TEST_P(DefaultDocumentTest, AClusterThatHasNotAnsweredRemovesTheTVSGroup) {
  // While a cluster has not answered, the TVS element is left out.
  clusterMgrState().setVersionAnswered("other", false);
  const std::string text = build();
  EXPECT_EQ(text.find("<TVS>"), std::string::npos);
  clusterMgrState().setVersionAnswered("other", true);
  EXPECT_NE(build().find("<TVS>tg1</TVS>"), std::string::npos);
  // The cluster is removed so that later tests see no leftover cluster state.
  clusterMgrState().forgetCluster("other");
}

TEST_P(DefaultDocumentTest, WithoutPublisherOrEnabledServerOrSettings) {
  // With no publisher node, no auto-registration rows and no global settings, activationDomainURL
  // is gone from between the name and autoRegistration. Auto-registration is disabled, and both
  // modes keep their defaults.
  qtftp::test::clearTables({&qtftpdb_get_processnode_table(), &qtftpdb_get_deviceautoreg_table(),
                            &qtftpdb_get_globalsetting_table()});
  const std::string text = build();
  EXPECT_NE(text.find("<autoRegistrationName>AUTO-REG</autoRegistrationName>\r\n"
                      "<autoRegistration>disabled</autoRegistration>\r\n"
                      "<selfProvisioningSecureMode>true</selfProvisioningSecureMode>\r\n"
                      "<adminProvisionMode>false</adminProvisionMode>\r\n"),
            std::string::npos)
      << text;
}

TEST_P(DefaultDocumentTest, ProvisioningModesOfTheGlobalSettings) {
  // Admin provisioning is true only for "0". Secure self-provisioning is false only for "0". For
  // example, "1"/"1" gives self true and admin false.
  const struct {
    const char* admin;  // global setting 45
    const char* self;   // global setting 49
    const char* modes;
  } cases[] = {
      {"0", "1",
       "<selfProvisioningSecureMode>true</selfProvisioningSecureMode>\r\n"
       "<adminProvisionMode>true</adminProvisionMode>\r\n"},
      {"1", "0",
       "<selfProvisioningSecureMode>false</selfProvisioningSecureMode>\r\n"
       "<adminProvisionMode>false</adminProvisionMode>\r\n"},
      {"0", "0",
       "<selfProvisioningSecureMode>false</selfProvisioningSecureMode>\r\n"
       "<adminProvisionMode>true</adminProvisionMode>\r\n"},
      {"1", "1",
       "<selfProvisioningSecureMode>true</selfProvisioningSecureMode>\r\n"
       "<adminProvisionMode>false</adminProvisionMode>\r\n"},
      // Any other value keeps the defaults.
      {"2", "2",
       "<selfProvisioningSecureMode>true</selfProvisioningSecureMode>\r\n"
       "<adminProvisionMode>false</adminProvisionMode>\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.admin) + "/" + c.self);
    qtftp::test::clearTables({&qtftpdb_get_globalsetting_table()});
    defaultdoc::addGlobalSetting(45, c.admin);
    defaultdoc::addGlobalSetting(49, c.self);
    const std::string text = build();
    EXPECT_NE(text.find(std::string("<autoRegistration>enabled</autoRegistration>\r\n") + c.modes +
                        "<ipAddressMode>"),
              std::string::npos)
        << text;
  }
}

// A member counts only when its server exists, runs on a node that exists and has its first
// auto-registration row enabled; "tv3" runs on a node that is not there, "tv9" does not exist.
TEST_P(DefaultDocumentTest, AutoRegistrationNeedsAnEnabledRowOfAMember) {
  // tv3 is a member whose node "n-gone" is not in the node table.
  defaultdoc::addServer("tv3", 3, false, false, "n-gone");
  const struct {
    const char* server;
    bool enabled;
    const char* state;
  } cases[] = {{"tv2", false, "disabled"},
               {"tv1", true, "enabled"},
               {"tv9", true, "disabled"},
               {"tv3", true, "disabled"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    // The table is emptied each time, so exactly one auto-registration row, for the case's server,
    // is present when the document is built.
    qtftp::test::clearTables({&qtftpdb_get_deviceautoreg_table()});
    QTFTPDB_DEVICEAUTOREG row;
    row.pkid_m = "ar-own";
    row.fktelvane_m = interned(c.server);
    row.enable_m = c.enabled;
    put(qtftpdb_get_deviceautoreg_table(), row);
    EXPECT_NE(build().find(std::string("<autoRegistration>") + c.state + "</autoRegistration>"),
              std::string::npos);
  }
}

// backendName names each instance by its backend.
INSTANTIATE_TEST_SUITE_P(Backends, DefaultDocumentTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
