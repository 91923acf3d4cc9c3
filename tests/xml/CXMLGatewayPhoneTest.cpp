// The endpoint phone element of an MGCP gateway file from a small fixture of rows, byte for
// byte, and the cases that choose its credentials, locales and inherited values.
#include "xml/CXMLGatewayPhone.h"

#include <gtest/gtest.h>

#include <string>

#include "FakePhoneSections.h"
#include "XmlLint.h"
#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/securityprofile.h"
#include "generated/imdb/typestatus.h"
#include "phonexml/PhoneTestSupport.h"
#include "service/TraceCapture.h"
#include "support/ClusterRows.h"
#include "support/ClusterSecuritySwitch.h"
#include "xml/CXMLStatic.h"
#include "xml/PhoneSections.h"

namespace qtftp::test {
namespace {

const std::string kPassword60 = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";

class GatewayPhoneTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    installPhoneSections(std::make_unique<FakePhoneSections>());
    qtftp::test::setClusterSecure(true);
    param("ClusterSecurityMode", "1");
    param("PhonePersonalization", "1");
    param("AutoCallPickupEnabled", "TRUE");
    param("DefaultNetworkLocale", "7");
    addFixture();
  }
  void TearDown() override {
    installPhoneSections(nullptr);
    qtftp::test::setClusterSecure(false);
  }
  static void addFixture();

  static std::string build(const std::string& id) {
    CXMLGatewayPhone phone;
    phone.BuildFromRSForGW(id);
    return toXmlText(phone);
  }

  TraceCapture m_trace;
};

QTFTPDB_DEVICE endpointDevice() {
  QTFTPDB_DEVICE device = rows::device("ph1", "AN0001", 1, 30, 30);
  device.ctiid_m = 9;
  device.fksecurityprofile_m = interned("sp1");
  device.sshuserid_m = "admin";
  device.sshpassword_m = storedCredential(kPassword60);
  device.versionstamp_m = "vs-ph";
  device.fkcommondeviceconfig_m = interned("cdc1");
  device.fkdevicepool_m = interned("dp1");
  device.fkcommonphoneconfig_m = interned("cpc-missing");
  device.allowhotelingflag_m = true;
  device.ikdevice_defaultprofile_m = "prof-def";
  device.tkstatus_builtinbridge_m = 1;
  device.tkphonepersonalization_m = 3;
  device.tkoutboundcallrollover_m = 2;
  device.tkbarge_m = 3;
  device.tkstatus_joinacrosslines_m = 2;
  device.tkstatus_audiblealertingidle_m = 2;
  device.tkstatus_audiblealertingbusy_m = 1;
  device.tkcertificateoperation_m = 4;
  return device;
}

void GatewayPhoneTest::addFixture() {
  rows::add(endpointDevice());
  rows::add(rows::device("udp1", "Profile-Alice", 0));
  QTFTPDB_SECURITYPROFILE profile;
  profile.pkid_m = "sp1";
  profile.excludedigestcredflag_m = true;
  profile.tftpencryptedflag_m = true;
  profile.tkdevicesecuritymode_m = 2;
  profile.tkauthenticationmode_m = 3;
  put(qtftpdb_get_securityprofile_table(), profile);
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  login.pkid_m = "em1";
  login.fkdevice_m = interned("ph1");
  login.fkdevice_currentloginprofile_m = interned("udp1");
  login.logintime_m = 1000;
  login.loginduration_m = 60;
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
  QTFTPDB_COMMONDEVICECONFIG common;
  common.pkid_m = "cdc1";
  common.tkuserlocale_m = 5;
  put(qtftpdb_get_commondeviceconfig_table(), common);
  QTFTPDB_DEVICEPOOL pool = rows::devicePool("dp1");
  pool.tkcountry_m = 3;
  pool.tkbarge_m = 3;
  pool.tkstatus_joinacrosslines_m = 1;
  rows::add(pool);
  rows::addEnumeration(qtftpdb_get_typestatus_table(), 1, "On");
  int key = 0;
  for (int feature : {1, 38}) {
    rows::add(rows::productFeature(++key, 30, 0, 0, feature));
  }
}

TEST_P(GatewayPhoneTest, EndpointPhoneElement) {
  expectWellFormed(build("ph1"));
  EXPECT_EQ(build("ph1"),
            "<device  xsi:type=\"dcx:XIPPhone\" ctiid=\"9\" uuid=\"{ph1}\">\r\n"
            "<deviceProtocol>SCCP</deviceProtocol>\r\n<sshUserId>admin</sshUserId>\r\n"
            "<sshPassword>" +
                kPassword60.substr(0, 50) +
                "</sshPassword>\r\n<loadInformation>/30/0</loadInformation>\r\n"
                "<vendorConfig>\r\n</vendorConfig>\r\n<versionStamp>vs-ph</versionStamp>\r\n"
                "<addOnModules>ph1</addOnModules>\r\n<userLocale>5</userLocale>\r\n"
                "<networkLocale>3</networkLocale>\r\n<networkLocaleInfo>3</networkLocaleInfo>\r\n"
                "<deviceSecurityMode>2</deviceSecurityMode>\r\n"
                "<services>ph1</services>\r\n<subscribed>ph1</subscribed>\r\n"
                "<defaultProfile  uuid=\"{prof-def}\"></defaultProfile>\r\n"
                "<enableExtensionMobility>true</enableExtensionMobility>\r\n"
                "<currentProfileName>Profile-Alice</currentProfileName>\r\n"
                "<loginTime>1000</loginTime>\r\n<loginDuration>60</loginDuration>\r\n"
                "<builtInBridgeStatus>On</builtInBridgeStatus>\r\n"
                "<callInfoPrivacyStatus></callInfoPrivacyStatus>\r\n"
                "<phonePersonalization>1</phonePersonalization>\r\n<rollover>2</rollover>\r\n"
                "<singleButtonBarge>0</singleButtonBarge>\r\n"
                "<joinAcrossLines>1</joinAcrossLines>\r\n"
                "<autoCallPickupEnable>false</autoCallPickupEnable>\r\n"
                "<blfAudibleAlertSettingOfIdleStation>0</blfAudibleAlertSettingOfIdleStation>\r\n"
                "<blfAudibleAlertSettingOfBusyStation>1</blfAudibleAlertSettingOfBusyStation>\r\n"
                "<authenticationMode>3</authenticationMode>\r\n"
                "<certificateOperation>4</certificateOperation>\r\n"
                "<mobility>system</mobility>\r\n</device>\r\n");
  EXPECT_TRUE(m_trace.contains("sshPassword Len[60] Out-Of-Range, Truncating to Len[50]"));
  EXPECT_FALSE(m_trace.contains(kPassword60.substr(0, 20))) << "no secret in a trace";
  EXPECT_TRUE(m_trace.contains(" *** deviceprivacydynamic Record [ph1] Not Found ***"));
  EXPECT_EQ(build("nope"), "") << "a missing device gives no element";
}

TEST_P(GatewayPhoneTest, CredentialsFollowSecurityModeAndProfileFlags) {
  const struct {
    const char* name;
    bool secure;
    bool encrypted;
    bool exclude;
    bool present;
  } cases[] = {
      {"excluded in a cluster that is not secure", false, true, true, false},
      {"encrypted in a secure cluster", true, true, true, true},
      {"secure but not encrypted, excluded", true, false, true, false},
      {"not excluded", false, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qtftp::test::setClusterSecure(c.secure);
    qtftp::test::clearTables({&qtftpdb_get_securityprofile_table()});
    QTFTPDB_SECURITYPROFILE profile;
    profile.pkid_m = "sp1";
    profile.tftpencryptedflag_m = c.encrypted;
    profile.excludedigestcredflag_m = c.exclude;
    put(qtftpdb_get_securityprofile_table(), profile);
    EXPECT_EQ(build("ph1").find("<sshUserId>admin</sshUserId>") != std::string::npos, c.present);
  }
}

TEST_P(GatewayPhoneTest, LocalesAndInheritedValuesFallThrough) {
  qtftp::test::clearTables({&qtftpdb_get_device_table(), &qtftpdb_get_devicepool_table(),
                            &qtftpdb_get_extensionmobilitydynamic_table()});
  QTFTPDB_DEVICE device = endpointDevice();
  device.tkbarge_m = 1;
  device.tkdeviceprotocol_m = 11;
  device.sshpassword_m = "not-hex";
  device.isdualmode_m = true;
  rows::add(device);
  rows::add(rows::productFeature(99, 30, 0, 11, 1));
  const std::string text = build("ph1");
  EXPECT_NE(text.find("<deviceProtocol>SIP</deviceProtocol>"), std::string::npos);
  EXPECT_NE(text.find("<sshPassword></sshPassword>"), std::string::npos) << "not decryptable";
  EXPECT_NE(text.find("<networkLocale>7</networkLocale>"), std::string::npos)
      << "no mobility row and no pool: the parameter";
  EXPECT_NE(text.find("<singleButtonBarge>1</singleButtonBarge>"), std::string::npos);
  EXPECT_NE(text.find("<joinAcrossLines>0</joinAcrossLines>"), std::string::npos);
  EXPECT_NE(text.find("<loginTime>0</loginTime>\r\n<loginDuration>0</loginDuration>"),
            std::string::npos);
  EXPECT_EQ(text.find("<currentProfileName>"), std::string::npos);
  EXPECT_NE(text.find("<mobility>ph1</mobility>"), std::string::npos) << "dual mode";
  EXPECT_EQ(text.find("<deviceSecurityMode>"), std::string::npos) << "no feature 38/39 for SIP";
}

INSTANTIATE_TEST_SUITE_P(Backends, GatewayPhoneTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
