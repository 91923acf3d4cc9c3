// The default and stand-alone files written into the caller's buffer: the default device file
// whole, element by element, the default policy's token, the dial-rule files traced before and
// after, and failures that reach the caller (the buffer's overflow; a database failure of the
// default device file, traced and passed on).
#include "cnfbuild/TFTPList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cnfbuild/BuildFileNames.h"
#include "generated/imdb/applicationdialrule.h"
#include "generated/imdb/typefeaturecontrol.h"
#include "phonexml/PhoneTestSupport.h"
#include "platform/odbc/SQLException.h"
#include "service/TraceCapture.h"
#include "servicecore/ParameterSource.h"
#include "xml/CFCPDefault.h"
#include "xml/DefaultDocumentRows.h"
#include "xml/FakePhoneSections.h"
#include "xml/InMemoryTables.h"
#include "xml/PhoneSections.h"

namespace {

// Each test starts with the type feature control and application dial rule tables emptied and a 64
// KiB buffer filled with 0xee, so that no byte the builder leaves alone reads as a zero.
class DefaultFileContentTest : public testing::Test {
 protected:
  void SetUp() override {
    qtftp::test::clearTables(
        {&qtftpdb_get_typefeaturecontrol_table(), &qtftpdb_get_applicationdialrule_table()});
    // The fill is not zero, so text() ends only at a zero byte the builder wrote: the length
    // checks below pass only when that zero sits right after the content.
    m_buffer.assign(64 * 1024, 0xee);
  }
  long capacity() const { return static_cast<long>(m_buffer.size()); }
  // Reads up to the first zero byte and ignores any length the builder handed back.
  std::string text() const { return reinterpret_cast<const char*>(m_buffer.data()); }
  std::vector<unsigned char> m_buffer;
};

TEST_F(DefaultFileContentTest, DefaultPolicyNamesItselfByItsToken) {
  // Goes in as the buffer's capacity and comes back as the number of bytes written.
  long length = capacity();
  std::string token;
  TFTPList::GetFcpXMLDefault(m_buffer.data(), &length, token);
  EXPECT_EQ(token, CFCPDefault::kZeroVStamp);
  // The token is the only variable part of the policy file's name.
  EXPECT_EQ(GetFcpDefaultFileName(token), std::string("DefaultFP") + token + ".xml");
  EXPECT_EQ(length, static_cast<long>(text().size()));
  // rfind at position 0 is a starts-with test; the two spaces before name are part of the expected
  // bytes.
  EXPECT_EQ(text().rfind("<featurePolicy  name=\"Default Policy\">", 0), 0U);
}

TEST_F(DefaultFileContentTest, DialRuleFilesAreTracedBeforeAndAfter) {
  using Build = void (*)(unsigned char*, long*);
  const struct {
    const char* name;
    Build build;
  } files[] = {
      {"GetAppDialRuleXml", TFTPList::GetAppDialRuleXml},
      {"GetDirLookupDialRuleXml", TFTPList::GetDirLookupDialRuleXml},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.name);
    // A fresh capture for each file, so one builder's trace lines cannot satisfy the next one's
    // checks.
    qtftp::test::TraceCapture trace;
    long length = capacity();
    file.build(m_buffer.data(), &length);
    EXPECT_EQ(length, static_cast<long>(text().size()));
    const std::string prefix = std::string("TFTPList::") + file.name + "([";
    // The entry trace carries the capacity passed in; the exit trace, checked next, carries the
    // length written.
    EXPECT_TRUE(trace.contains(prefix) &&
                trace.contains("], [" + std::to_string(capacity()) + "])"));
    EXPECT_TRUE(trace.contains("], [" + std::to_string(length) + "])"));
  }
}

TEST_F(DefaultFileContentTest, OverflowReachesTheCaller) {
  // Eight bytes cannot hold the policy's 38-character start tag, so the build overflows and the
  // builder's const char* throw must reach this caller.
  long length = 8;
  std::string token;
  EXPECT_THROW(TFTPList::GetFcpXMLDefault(m_buffer.data(), &length, token), const char*);
}

TEST_F(DefaultFileContentTest, DatabaseFailureOfTheDefaultDeviceFileIsTracedAndPassedOn) {
  qtftp::test::TraceCapture trace;
  long length = capacity();
  EXPECT_THROW(TFTPList::GetCnfXMLDefault(m_buffer.data(), &length), odbc::SQLException);
  // The exception is expected both traced and rethrown, not swallowed.
  EXPECT_TRUE(trace.contains("Caught exception in GetCnfXMLDefault"));
}

// The default device file as the builder hands it out: every element in its place, with values
// that differ from their neighbours' so that no two can trade places unseen.
class DefaultDeviceFileTest : public qtftp::test::PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    // TearDown puts back no sections, so the fake does not outlive this fixture.
    installPhoneSections(std::make_unique<qtftp::test::FakePhoneSections>());
    // Protocol 11 matches row d1 and the product feature row, which together give model 7 its
    // onboardMethod7 element; row d2 has no feature row and preferactcodeoverautoreg 0, so model 8
    // gets none.
    AutoRegPhoneProtocol = 11;
    // With EnableIPV6 "F" the expected ipAddressMode is 0; the two preference values are expected
    // back unchanged as 1 and 2.
    params({{"EnableIPV6", "F"},
            {"IPAddressingModePrefControl", "1"},
            {"IPAddressingModePrefMedia", "2"}});
    addRows();
    m_shell->run(
        "INSERT INTO defaults (pkid, tkmodel, tkdeviceprotocol, loadinformation, "
        "preferactcodeoverautoreg) VALUES ('d1', 7, 11, 'SIP7.1', 1), ('d2', 8, 0, 'SCCP8.1', 0);"
        "INSERT INTO productsupportsfeature (enum, tkmodel, tksupportsfeature, tkdeviceprotocol) "
        "VALUES (1, 7, 174, 11);");
  }
  void TearDown() override { installPhoneSections(nullptr); }

  static void addRows() {
    using namespace qtftp::test::defaultdoc;
    addPublisherAndGroup();
    addServer("tv1", 1, true, true);
    // 45 "0": the administrator provisions; 49 "0": self-provisioning is not secure.
    addGlobalSetting(45, "0");
    addGlobalSetting(49, "0");
    // These names fill the model attribute of each loadInformation element.
    addModelName(7, "Phone 7");
    addModelName(8, "Phone 8");
  }
};

TEST_P(DefaultDeviceFileTest, EveryElementInItsPlaceWithItsOwnValue) {
  std::vector<unsigned char> buffer(64 * 1024);
  long length = static_cast<long>(buffer.size());
  TFTPList::GetCnfXMLDefault(buffer.data(), &length);
  ASSERT_GT(length, 0);
  // Each line ends in CRLF, and the per-model elements follow the model keys, 7 before 8.
  EXPECT_EQ(
      std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(length)),
      "<Default>\r\n"
      "<autoRegistrationName>AUTO-REG</autoRegistrationName>\r\n"
      "<activationDomainURL>https://pub.example:8443/vxmact</activationDomainURL>\r\n"
      "<autoRegistration>enabled</autoRegistration>\r\n"
      "<selfProvisioningSecureMode>false</selfProvisioningSecureMode>\r\n"
      "<adminProvisionMode>true</adminProvisionMode>\r\n"
      "<ipAddressMode>0</ipAddressMode>\r\n"
      "<ipPreferenceModeControl>1</ipPreferenceModeControl>\r\n"
      "<ipMediaAddressFamilyPreference>2</ipMediaAddressFamilyPreference>\r\n"
      "<callManagerGroup>tg1</callManagerGroup>\r\n"
      "<TVS>tg1</TVS>\r\n"
      "<loadInformation7  model=\"Phone 7\">SIP7.1</loadInformation7>\r\n"
      "<loadInformation8  model=\"Phone 8\">SCCP8.1</loadInformation8>\r\n"
      "<onboardMethod7  model=\"Phone 7\">ActivationCodeOn</onboardMethod7>\r\n"
      "</Default>\r\n");
}

// SQLite returns the union's rows in key order, which the expected file relies on.
INSTANTIATE_TEST_SUITE_P(SQLite, DefaultDeviceFileTest,
                         testing::Values(qtftp::test::Backend::SQLite), qtftp::test::backendName);

}  // namespace
