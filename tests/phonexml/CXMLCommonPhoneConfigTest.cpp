// The common profile through its cache (decrypted unlock password, the call-list BLF parameter)
// and the process node element.
#include "phonexml/CXMLCommonPhoneConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/processnode.h"
#include "phonexml/CXMLProcessNode.h"
#include "phonexml/SectionTest.h"

namespace qtftp::test {
namespace {

class CommonPhoneConfigTest : public ParamSectionTest {
 protected:
  void SetUp() override {
    ParamSectionTest::SetUp();
    useTables({&qtftpdb_get_commonphoneconfig_table(), &qtftpdb_get_processnode_table()});
    // Writes the key that storedSecret encrypts with, so the cache can decrypt the stored unlock
    // password.
    writeCryptoKey(m_root);
  }
  static void addConfig(const std::string& pkid, const std::string& stored, bool background) {
    add<QTFTPDB_COMMONPHONECONFIG>(qtftpdb_get_commonphoneconfig_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.zzunlockpassword_m = stored;
      r.zzbackgroundimageaccess_m = background;
    });
  }
};

TEST_P(CommonPhoneConfigTest, PasswordsAndBackground) {
  // cpc-1 holds a real ciphertext. cpc-broken holds 64 'a' characters that cannot be decrypted and
  // so must produce an empty password.
  addConfig("cpc-1", storedSecret("unlock-1234"), true);
  addConfig("cpc-empty", "", false);
  addConfig("cpc-broken", std::string(64, 'a'), false);
  struct Case {
    const char* pkid;
    const char* expected;
  };
  // With no BLFForCallLists parameter set, callLogBlfEnabled comes out as 2. An unknown or empty
  // pkid yields an empty commonProfile element.
  const std::vector<Case> cases = {
      {"cpc-1",
       "<commonProfile>\r\n<phonePassword>unlock-1234</phonePassword>\r\n"
       "<backgroundImageAccess>true</backgroundImageAccess>\r\n"
       "<callLogBlfEnabled>2</callLogBlfEnabled>\r\n</commonProfile>\r\n"},
      {"cpc-empty",
       "<commonProfile>\r\n<phonePassword></phonePassword>\r\n"
       "<backgroundImageAccess>false</backgroundImageAccess>\r\n"
       "<callLogBlfEnabled>2</callLogBlfEnabled>\r\n</commonProfile>\r\n"},
      {"cpc-broken",
       "<commonProfile>\r\n<phonePassword></phonePassword>\r\n"
       "<backgroundImageAccess>false</backgroundImageAccess>\r\n"
       "<callLogBlfEnabled>2</callLogBlfEnabled>\r\n</commonProfile>\r\n"},
      {"cpc-gone", "<commonProfile></commonProfile>\r\n"},
      {"", "<commonProfile></commonProfile>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkid);
    EXPECT_EQ(CXMLStatic::XMLCommonPhoneConfigCache.GetXML(c.pkid), c.expected);
  }
  // Neither the decrypted password nor the undecryptable stored value may reach the trace; only
  // the failure message does.
  EXPECT_FALSE(m_trace.contains("unlock-1234"));
  EXPECT_FALSE(m_trace.contains(std::string(64, 'a'))) << "never the stored ciphertext";
  EXPECT_TRUE(m_trace.contains("phonePassword could not be decrypted"));
}

TEST_P(CommonPhoneConfigTest, CallListBlfIsThreeOnlyForOne) {
  addConfig("cpc-1", "", false);
  for (const char* value : {"1", "0", "2"}) {
    SCOPED_TRACE(value);
    // Clears the parameter table before each value, so only the one just written is present.
    m_shell->run("DELETE FROM processconfig;");
    param("BLFForCallLists", value);
    // Only "1" maps to 3; "0" and "2" both give 2.
    EXPECT_NE(CXMLStatic::XMLCommonPhoneConfigCache.GetXML("cpc-1").find(
                  std::string("<callLogBlfEnabled>") + (value[0] == '1' ? "3" : "2")),
              std::string::npos);
  }
}

TEST_P(CommonPhoneConfigTest, ProcessNode) {
  add<QTFTPDB_PROCESSNODE>(qtftpdb_get_processnode_table(), [](auto& r) {
    r.pkid_m = "pn-1";
    r.name_m = "cm1.example";
    r.description_m = "Publisher";
    r.mac_m = "00AA11BB22CC";
  });
  add<QTFTPDB_PROCESSNODE>(qtftpdb_get_processnode_table(), [](auto& r) {
    r.pkid_m = "pn-2";
    // pn-2 has no description or mac, so those elements are left out rather than written empty.
    r.name_m = "cm2.example";
  });
  struct Case {
    const char* pkid;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"pn-1",
       "<processNode  uuid=\"{pn-1}\">\r\n<name>cm1.example</name>\r\n"
       "<description>Publisher</description>\r\n<mac>00AA11BB22CC</mac>\r\n</processNode>\r\n"},
      {"pn-2", "<processNode  uuid=\"{pn-2}\">\r\n<name>cm2.example</name>\r\n</processNode>\r\n"},
      {"pn-gone", "<processNode></processNode>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkid);
    CXMLProcessNode node;
    node.BuildFromId(c.pkid);
    EXPECT_EQ(toXmlText(node), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(SQLite, CommonPhoneConfigTest, testing::Values(Backend::SQLite),
                         backendName);

}  // namespace
}  // namespace qtftp::test
