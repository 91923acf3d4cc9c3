// The endpoint phone element of an MGCP gateway file from a small fixture of rows, byte for
// byte, and the cases that choose its credentials, locales and inherited values.
#include "xml/CXMLGatewayPhone.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "FakePhoneSections.h"
#include "XmlLint.h"
#include "generated/imdb/commondeviceconfig.h"
#include "generated/imdb/commonphoneconfig.h"
#include "generated/imdb/devicemobilitydynamic.h"
#include "generated/imdb/deviceprivacydynamic.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/securityprofile.h"
#include "generated/imdb/typestatus.h"
#include "phonexml/OwnValueCases.h"
#include "phonexml/PhoneTestSupport.h"
#include "service/TraceCapture.h"
#include "support/ClusterRows.h"
#include "support/ClusterSecuritySwitch.h"
#include "xml/CXMLStatic.h"
#include "xml/PhoneSections.h"

namespace qtftp::test {
namespace {

// Sixty characters: 10 digits, 26 lowercase letters, 10 digits and 14 uppercase letters. The
// element writes only the first 50.
const std::string kPassword60 = "0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";

// Each test gets fake phone sections and a secure cluster. It also gets the parameter values below
// and the fixture rows from addFixture.
class GatewayPhoneTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    installPhoneSections(std::make_unique<FakePhoneSections>());
    // TearDown sets this back to false, so later tests do not start in a secure cluster.
    qtftp::test::setClusterSecure(true);
    // Each parameter a value falls back to holds a number no other value of the element holds.
    params({{"ClusterSecurityMode", "1"},
            {"PhonePersonalization", "1"},
            {"AutoCallPickupEnabled", "TRUE"},
            {"DefaultNetworkLocale", "7"},
            {"DefaultUserLocale", "2"},
            {"SingleButtonBargeCBargePolicy", "10"},
            {"JoinAcrossLinesPolicy", "3"},
            {"BLFAudibleAlertSettingIdleStation", "12"},
            {"BLFAudibleAlertSettingBusyStation", "16"}});
    // Rows are added after the parameters, so both exist before any build.
    addFixture();
  }
  void TearDown() override {
    installPhoneSections(nullptr);
    qtftp::test::setClusterSecure(false);
  }
  static void addFixture();

  // Builds a new element for each call. A device id with no row gives the empty string.
  static std::string build(const std::string& id) {
    CXMLGatewayPhone phone;
    phone.BuildFromRSForGW(id);
    return toXmlText(phone);
  }

  // Collects trace lines for the whole test, so checks on it see every build so far.
  TraceCapture m_trace;
};

// Product 36 and model 30 differ, and so does every number the element writes.
QTFTPDB_DEVICE endpointDevice() {
  // Besides product 36 and model 30, the pinned element shows "/30/0" as load information.
  QTFTPDB_DEVICE device = rows::device("ph1", "AN0001", 1, 30, 36);
  device.ctiid_m = 9;
  device.fksecurityprofile_m = interned("sp1");
  device.sshuserid_m = "admin";
  device.sshpassword_m = storedCredential(kPassword60);
  device.versionstamp_m = "vs-ph";
  device.fkcommondeviceconfig_m = interned("cdc1");
  device.fkdevicepool_m = interned("dp1");
  // No common phone configuration row has this id, so that source is missing from the pinned
  // element.
  device.fkcommonphoneconfig_m = interned("cpc-missing");
  // With hoteling allowed, the element carries the extension-mobility leaves from defaultProfile
  // to loginDuration. The first test removes them by turning this off.
  device.allowhotelingflag_m = true;
  device.ikdevice_defaultprofile_m = "prof-def";
  device.tkstatus_builtinbridge_m = 15;
  // In the own-values test, a device value of 3 here defers to the next source. The pinned element
  // therefore shows the parameter's 1.
  device.tkphonepersonalization_m = 3;
  device.tkoutboundcallrollover_m = 6;
  // As with the pool's barge value 3, this defers, and singleButtonBarge takes the parameter's 10.
  device.tkbarge_m = 3;
  // Defers to the pool, whose 11 is written as joinAcrossLines.
  device.tkstatus_joinacrosslines_m = 2;
  device.tkstatus_audiblealertingidle_m = 2;
  // Written as the device's own value, 13. The idle setting, 2, defers to the parameter's 12.
  device.tkstatus_audiblealertingbusy_m = 13;
  device.tkcertificateoperation_m = 4;
  return device;
}

void GatewayPhoneTest::addFixture() {
  rows::add(endpointDevice());
  // The profile device whose name is written as currentProfileName for the login below.
  rows::add(rows::device("udp1", "Profile-Alice", 0));
  QTFTPDB_SECURITYPROFILE profile;
  profile.pkid_m = "sp1";
  // Digest credentials are excluded. Because the profile is encrypted and the cluster secure,
  // sshUserId and sshPassword are still written.
  profile.excludedigestcredflag_m = true;
  profile.tftpencryptedflag_m = true;
  profile.tkdevicesecuritymode_m = 2;
  profile.tkauthenticationmode_m = 14;
  put(qtftpdb_get_securityprofile_table(), profile);
  // A login naming udp1. Its locale 19 is written as userLocale, over the common configuration's
  // 5.
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  login.pkid_m = "em1";
  login.fkdevice_m = interned("ph1");
  login.fkdevice_currentloginprofile_m = interned("udp1");
  login.tkuserlocale_m = 19;
  login.logintime_m = 1000;
  login.loginduration_m = 60;
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
  QTFTPDB_COMMONDEVICECONFIG common;
  common.pkid_m = "cdc1";
  common.tkuserlocale_m = 5;
  put(qtftpdb_get_commondeviceconfig_table(), common);
  // The home pool's country 3 is written as both network locale leaves.
  QTFTPDB_DEVICEPOOL pool = rows::devicePool("dp1");
  pool.tkcountry_m = 3;
  pool.tkbarge_m = 3;
  pool.tkstatus_joinacrosslines_m = 11;
  rows::add(pool);
  // Status names the element writes: 15 for the built-in bridge, and 16 for the privacy row added
  // in the first test.
  rows::addEnumeration(qtftpdb_get_typestatus_table(), 15, "Status-15");
  rows::addEnumeration(qtftpdb_get_typestatus_table(), 16, "Status-16");
  int key = 0;
  // Feature rows for product 36 with keys 1 and 2. Feature 38 is the one that gives
  // deviceSecurityMode.
  for (int feature : {1, 38}) {
    rows::add(rows::productFeature(++key, 36, 0, 0, feature));
  }
}

// The endpoint phone element of the fixture's device, as pinned.
std::string pinnedEndpointElement() {
  return "<device  xsi:type=\"dcx:XIPPhone\" ctiid=\"9\" uuid=\"{ph1}\">\r\n"
         "<deviceProtocol>SCCP</deviceProtocol>\r\n<sshUserId>admin</sshUserId>\r\n"
         "<sshPassword>" +
         kPassword60.substr(0, 50) +
         "</sshPassword>\r\n<loadInformation>/30/0</loadInformation>\r\n"
         "<vendorConfig>\r\n</vendorConfig>\r\n<versionStamp>vs-ph</versionStamp>\r\n"
         "<addOnModules>ph1</addOnModules>\r\n<userLocale>19</userLocale>\r\n"
         "<networkLocale>3</networkLocale>\r\n<networkLocaleInfo>3</networkLocaleInfo>\r\n"
         "<deviceSecurityMode>2</deviceSecurityMode>\r\n"
         "<services>ph1</services>\r\n<subscribed>ph1</subscribed>\r\n"
         "<defaultProfile  uuid=\"{prof-def}\"></defaultProfile>\r\n"
         "<enableExtensionMobility>true</enableExtensionMobility>\r\n"
         "<currentProfileName>Profile-Alice</currentProfileName>\r\n"
         "<loginTime>1000</loginTime>\r\n<loginDuration>60</loginDuration>\r\n"
         "<builtInBridgeStatus>Status-15</builtInBridgeStatus>\r\n"
         "<callInfoPrivacyStatus></callInfoPrivacyStatus>\r\n"
         "<phonePersonalization>1</phonePersonalization>\r\n<rollover>6</rollover>\r\n"
         "<singleButtonBarge>10</singleButtonBarge>\r\n"
         "<joinAcrossLines>11</joinAcrossLines>\r\n"
         "<autoCallPickupEnable>false</autoCallPickupEnable>\r\n"
         "<blfAudibleAlertSettingOfIdleStation>12</blfAudibleAlertSettingOfIdleStation>\r\n"
         "<blfAudibleAlertSettingOfBusyStation>13</blfAudibleAlertSettingOfBusyStation>\r\n"
         "<authenticationMode>14</authenticationMode>\r\n"
         "<certificateOperation>4</certificateOperation>\r\n"
         "<mobility>system</mobility>\r\n</device>\r\n";
}

TEST_P(GatewayPhoneTest, EndpointPhoneElement) {
  // Well-formedness is checked apart from the exact text.
  expectWellFormed(build("ph1"));
  EXPECT_EQ(build("ph1"), pinnedEndpointElement());
  // The trace reports only the two lengths.
  EXPECT_TRUE(m_trace.contains("sshPassword Len[60] Out-Of-Range, Truncating to Len[50]"));
  // Checks that no 20-character prefix of the password reaches the trace.
  EXPECT_FALSE(m_trace.contains(kPassword60.substr(0, 20))) << "no secret in a trace";
  EXPECT_TRUE(m_trace.contains(" *** deviceprivacydynamic Record [ph1] Not Found ***"));
  EXPECT_EQ(build("nope"), "") << "a missing device gives no element";

  // A privacy row names its status; the hoteling and dual-mode flags turned over drop the
  // extension-mobility leaves and take the device's own mobility section.
  QTFTPDB_DEVICEPRIVACYDYNAMIC privacy;
  privacy.pkid_m = "pr1";
  privacy.fkdevice_m = interned("ph1");
  privacy.tkstatus_callinfoprivate_m = 16;
  put(qtftpdb_get_deviceprivacydynamic_table(), privacy);
  QTFTPDB_DEVICE flipped = endpointDevice();
  flipped.allowhotelingflag_m = false;
  flipped.isdualmode_m = true;
  // Clearing the device table removes both device rows, so the profile device udp1 is added back
  // as well.
  qtftp::test::clearTables({&qtftpdb_get_device_table()});
  rows::add(flipped);
  rows::add(rows::device("udp1", "Profile-Alice", 0));
  std::string expected = pinnedEndpointElement();
  // Asserts each piece is present before replacing it, so a missing piece fails by name instead of
  // replacing at npos.
  const auto replace = [&expected](const std::string& from, const std::string& to) {
    ASSERT_NE(expected.find(from), std::string::npos) << from;
    expected.replace(expected.find(from), from.size(), to);
  };
  replace("<callInfoPrivacyStatus></", "<callInfoPrivacyStatus>Status-16</");
  // Removes everything from defaultProfile up to builtInBridgeStatus. That covers defaultProfile,
  // enableExtensionMobility, currentProfileName, loginTime and loginDuration.
  replace(expected.substr(expected.find("<defaultProfile"), expected.find("<builtInBridgeStatus>") -
                                                                expected.find("<defaultProfile")),
          "");
  replace("<mobility>system</mobility>", "<mobility>ph1</mobility>");
  EXPECT_EQ(build("ph1"), expected);
}

// A password of 50 characters is written whole; one of 51 is cut to 50, and the cut traced.
TEST_P(GatewayPhoneTest, SshPasswordIsCutAboveFiftyCharacters) {
  for (const std::size_t length : {50U, 51U}) {
    SCOPED_TRACE(length);
    QTFTPDB_DEVICE device = endpointDevice();
    device.sshpassword_m = storedCredential(kPassword60.substr(0, length));
    // Replaces the ph1 row, so each build reads the password of that round.
    put(qtftpdb_get_device_table(), device);
    EXPECT_NE(build("ph1").find("<sshPassword>" + kPassword60.substr(0, 50) + "</sshPassword>"),
              std::string::npos);
    // The trace gathers across rounds. After the 50-character round it holds no cut, and after the
    // 51-character round it does.
    EXPECT_EQ(m_trace.contains("Out-Of-Range"), length == 51);
  }
  EXPECT_TRUE(m_trace.contains("sshPassword Len[51] Out-Of-Range, Truncating to Len[50]"));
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
  // In these four cases the user id is written when digest credentials are not excluded, or when
  // the profile is encrypted in a secure cluster.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qtftp::test::setClusterSecure(c.secure);
    // The profile table is emptied and sp1 rewritten each round, so no flag carries over from the
    // previous round.
    qtftp::test::clearTables({&qtftpdb_get_securityprofile_table()});
    QTFTPDB_SECURITYPROFILE profile;
    profile.pkid_m = "sp1";
    profile.tftpencryptedflag_m = c.encrypted;
    profile.excludedigestcredflag_m = c.exclude;
    put(qtftpdb_get_securityprofile_table(), profile);
    EXPECT_EQ(build("ph1").find("<sshUserId>admin</sshUserId>") != std::string::npos, c.present);
  }
}

// Either security feature alone gives "deviceSecurityMode"; its value is the profile's mode (2)
// only in a cluster whose security mode is not 0, else "1". The whole element is compared.
TEST_P(GatewayPhoneTest, DeviceSecurityModeFollowsEitherSecurityFeature) {
  const std::string line = "<deviceSecurityMode>2</deviceSecurityMode>\r\n";
  const struct {
    const char* name;
    std::vector<int> features;
    const char* clusterMode;
    const char* mode;  // nullptr: no element
  } cases[] = {
      {"feature 38 only, the profile's mode", {38}, "1", "2"},
      {"feature 39 only, the profile's mode", {39}, "1", "2"},
      {"both features, the profile's mode", {38, 39}, "1", "2"},
      {"neither feature, no element at all", {}, "1", nullptr},
      {"feature 39 in a cluster of security mode 0", {39}, "0", "1"},
      {"feature 38 in a cluster of security mode 2", {38}, "2", "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qtftp::test::clearTables({&qtftpdb_get_productsupportsfeature_table()});
    int key = 0;
    // Feature 1 is always present, as in the fixture. Only the security features vary.
    rows::add(rows::productFeature(++key, 36, 0, 0, 1));
    for (int feature : c.features) {
      rows::add(rows::productFeature(++key, 36, 0, 0, feature));
    }
    // Overrides the SetUp value "1" for this round. setClusterSecure stays true from SetUp.
    param("ClusterSecurityMode", c.clusterMode);
    std::string expected = pinnedEndpointElement();
    ASSERT_NE(expected.find(line), std::string::npos);
    // A null mode removes the line. Otherwise it is rewritten in place, and every other line must
    // still match.
    expected.replace(expected.find(line), line.size(),
                     c.mode == nullptr ? std::string()
                                       : "<deviceSecurityMode>" + std::string(c.mode) +
                                             "</deviceSecurityMode>\r\n");
    EXPECT_EQ(build("ph1"), expected);
  }
}

TEST_P(GatewayPhoneTest, LocalesAndInheritedValuesFallThrough) {
  // With no pool and no login row, the locale and inherited values fall to the parameters, and the
  // login leaves fall to 0.
  qtftp::test::clearTables({&qtftpdb_get_device_table(), &qtftpdb_get_devicepool_table(),
                            &qtftpdb_get_extensionmobilitydynamic_table()});
  QTFTPDB_DEVICE device = endpointDevice();
  // The device's own barge value 1 is written as is, as the check below shows.
  device.tkbarge_m = 1;
  device.tkdeviceprotocol_m = 11;
  device.sshpassword_m = "not-hex";
  device.isdualmode_m = true;
  rows::add(device);
  // Without this row for product 36, the SIP device would lack the feature that the element reads.
  rows::add(rows::productFeature(99, 36, 0, 11, 1));
  param("AutoCallPickupEnabled", "T");
  const std::string text = build("ph1");
  EXPECT_NE(text.find("<deviceProtocol>SIP</deviceProtocol>"), std::string::npos);
  EXPECT_NE(text.find("<sshPassword></sshPassword>"), std::string::npos) << "not decryptable";
  // The device has no country, no pool is left and no mobility row exists, so the parameter's 7 is
  // used.
  EXPECT_NE(text.find("<networkLocale>7</networkLocale>"), std::string::npos)
      << "no mobility row and no pool: the parameter";
  EXPECT_NE(text.find("<singleButtonBarge>1</singleButtonBarge>"), std::string::npos);
  // The device's 2 defers, and without a pool the parameter's 3 is used.
  EXPECT_NE(text.find("<joinAcrossLines>3</joinAcrossLines>"), std::string::npos);
  EXPECT_NE(text.find("<autoCallPickupEnable>true</autoCallPickupEnable>"), std::string::npos);
  EXPECT_NE(text.find("<loginTime>0</loginTime>\r\n<loginDuration>0</loginDuration>"),
            std::string::npos);
  EXPECT_EQ(text.find("<currentProfileName>"), std::string::npos);
  EXPECT_NE(text.find("<mobility>ph1</mobility>"), std::string::npos) << "dual mode";
  EXPECT_EQ(text.find("<deviceSecurityMode>"), std::string::npos) << "no feature 38/39 for SIP";
}

// A device without a country of its own takes the pool it roams in, then its home pool, then the
// parameter; each source holds a country the others do not.
TEST_P(GatewayPhoneTest, NetworkLocaleOfTheRoamingOrHomePool) {
  // Roaming pool country 21 differs from the home pool's 3 and the parameter's 7.
  QTFTPDB_DEVICEPOOL roaming = rows::devicePool("dp2");
  roaming.tkcountry_m = 21;
  rows::add(roaming);
  const struct {
    const char* name;
    const char* roamingPool;
    int country;
  } cases[] = {
      {"roaming", "dp2", 21},
      {"not roaming", "", 3},
      {"roaming pool missing", "dp-missing", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only one mobility row exists at a time.
    qtftp::test::clearTables({&qtftpdb_get_devicemobilitydynamic_table()});
    QTFTPDB_DEVICEMOBILITYDYNAMIC mobility;
    mobility.pkid_m = "mb1";
    mobility.fkdevice_m = interned("ph1");
    // An empty id means not roaming, so the home pool's 3 is used. An id with no pool row skips
    // the home pool and gives the parameter's 7.
    mobility.fkdevicepool_devicemobility_m = interned(c.roamingPool);
    put(qtftpdb_get_devicemobilitydynamic_table(), mobility);
    const std::string country = std::to_string(c.country);
    EXPECT_NE(build("ph1").find("<networkLocale>" + country + "</networkLocale>\r\n" +
                                "<networkLocaleInfo>" + country + "</networkLocaleInfo>\r\n"),
              std::string::npos);
  }
}

// The values an endpoint's device row sets for itself and that otherwise come from the next
// source (common device or phone configuration, home pool) and then from a parameter. Four
// cases set every source at once: the row's own values; the row at its default and the next
// source set; both at their default and the parameters set; the parameters' other values. Each
// source holds a value the others do not, and the whole element is compared: the pinned one
// (with nobody logged in) with only these lines changed.
TEST_P(GatewayPhoneTest, RowValuesComeBeforeTheNextSourceAndTheParameter) {
  using namespace own_values;
  // One element line with its CRLF ending, the form every leaf in the pinned text has.
  const auto leaf = [](const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">\r\n";
  };
  // At every level the seven values differ from each other.
  const std::vector<Value> values = {
      {"userLocale",
       leaf("userLocale", "19"),
       [](Sources& s, Level l) {
         // Picks by level. Level 0 gives "8" from the device; level 1 gives the configuration's
         // "5"; level 2 gives the parameter's "2"; level 3 gives its other value "4".
         s.device.tkuserlocale_m = at(l, 8, 0, 0, 0);
         s.deviceConfig.tkuserlocale_m = at(l, 5, 5, 0, 0);
         s.params.emplace_back("DefaultUserLocale", at<Text>(l, "2", "2", "2", "4"));
       },
       {leaf("userLocale", "8"), leaf("userLocale", "5"), leaf("userLocale", "2"),
        leaf("userLocale", "4")}},
      {"networkLocale, networkLocaleInfo",
       leaf("networkLocale", "3") + leaf("networkLocaleInfo", "3"),
       [](Sources& s, Level l) {
         s.device.tkcountry_m = at(l, 9, 0, 0, 0);
         s.pool.tkcountry_m = at(l, 3, 3, 0, 0);
         s.params.emplace_back("DefaultNetworkLocale", at<Text>(l, "7", "7", "7", "6"));
       },
       {leaf("networkLocale", "9") + leaf("networkLocaleInfo", "9"),
        leaf("networkLocale", "3") + leaf("networkLocaleInfo", "3"),
        leaf("networkLocale", "7") + leaf("networkLocaleInfo", "7"),
        leaf("networkLocale", "6") + leaf("networkLocaleInfo", "6")}},
      {"phonePersonalization",
       leaf("phonePersonalization", "1"),
       [](Sources& s, Level l) {
         // Here 0 is the device's own value and 3 defers. So level 0 writes 0, and level 1 writes
         // the phone configuration's 2.
         s.device.tkphonepersonalization_m = at(l, 0, 3, 3, 3);
         s.phoneConfig.tkphonepersonalization_m = at(l, 2, 2, 3, 3);
         s.params.emplace_back("PhonePersonalization", at<Text>(l, "1", "1", "1", "5"));
       },
       {leaf("phonePersonalization", "0"), leaf("phonePersonalization", "2"),
        leaf("phonePersonalization", "1"), leaf("phonePersonalization", "5")}},
      {"singleButtonBarge",
       leaf("singleButtonBarge", "10"),
       [](Sources& s, Level l) {
         s.device.tkbarge_m = at(l, 2, 3, 3, 3);
         s.pool.tkbarge_m = at(l, 1, 1, 3, 3);
         s.params.emplace_back("SingleButtonBargeCBargePolicy", at<Text>(l, "10", "10", "0", "8"));
       },
       {leaf("singleButtonBarge", "2"), leaf("singleButtonBarge", "1"),
        leaf("singleButtonBarge", "0"), leaf("singleButtonBarge", "8")}},
      {"joinAcrossLines",
       leaf("joinAcrossLines", "11"),
       [](Sources& s, Level l) {
         s.device.tkstatus_joinacrosslines_m = at(l, 4, 2, 2, 2);
         s.pool.tkstatus_joinacrosslines_m = at(l, 11, 11, 2, 2);
         s.params.emplace_back("JoinAcrossLinesPolicy", at<Text>(l, "3", "3", "3", "9"));
       },
       {leaf("joinAcrossLines", "4"), leaf("joinAcrossLines", "11"), leaf("joinAcrossLines", "3"),
        leaf("joinAcrossLines", "9")}},
      // No source between the row and the parameter.
      {"blfAudibleAlertSettingOfIdleStation, blfAudibleAlertSettingOfBusyStation",
       leaf("blfAudibleAlertSettingOfIdleStation", "12") +
           leaf("blfAudibleAlertSettingOfBusyStation", "13"),
       [](Sources& s, Level l) {
         // With no source between, level 1 already gives the parameters: 12 for idle and 16 for
         // busy.
         s.device.tkstatus_audiblealertingidle_m = at(l, 1, 2, 2, 2);
         s.device.tkstatus_audiblealertingbusy_m = at(l, 13, 2, 2, 2);
         s.params.emplace_back("BLFAudibleAlertSettingIdleStation",
                               at<Text>(l, "12", "12", "19", "20"));
         s.params.emplace_back("BLFAudibleAlertSettingBusyStation",
                               at<Text>(l, "16", "16", "17", "18"));
       },
       {leaf("blfAudibleAlertSettingOfIdleStation", "1") +
            leaf("blfAudibleAlertSettingOfBusyStation", "13"),
        leaf("blfAudibleAlertSettingOfIdleStation", "12") +
            leaf("blfAudibleAlertSettingOfBusyStation", "16"),
        leaf("blfAudibleAlertSettingOfIdleStation", "19") +
            leaf("blfAudibleAlertSettingOfBusyStation", "17"),
        leaf("blfAudibleAlertSettingOfIdleStation", "20") +
            leaf("blfAudibleAlertSettingOfBusyStation", "18")}},
  };

  // Nobody logged in, so the device's own locale counts; a common phone configuration that
  // exists.
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  // A login row without a current profile. currentProfileName is dropped from the pinned text, and
  // the locale comes from the device or its sources.
  login.pkid_m = "em1";
  login.fkdevice_m = interned("ph1");
  login.tkuserlocale_m = 19;
  login.logintime_m = 1000;
  login.loginduration_m = 60;
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
  std::string pinned = pinnedEndpointElement();
  const std::string loggedIn = "<currentProfileName>Profile-Alice</currentProfileName>\r\n";
  ASSERT_NE(pinned.find(loggedIn), std::string::npos);
  pinned.erase(pinned.find(loggedIn), loggedIn.size());
  Sources fixture;
  fixture.device = endpointDevice();
  // Points at a common phone configuration that exists. Its row is written from
  // fixture.phoneConfig for each level.
  fixture.device.fkcommonphoneconfig_m = interned("cpc1");
  fixture.phoneConfig.pkid_m = "cpc1";
  // Starts from the fixture's stored configuration and pool rows, so every field the levels leave
  // alone still matches the pinned text.
  ASSERT_TRUE(qtftpdb_get_commondeviceconfig_row_given_commondeviceconfig_pkid(
      "cdc1", fixture.deviceConfig));
  ASSERT_TRUE(qtftpdb_get_devicepool_row_given_devicepool_pkid("dp1", fixture.pool));

  for (Level level : kLevels) {
    SCOPED_TRACE(kLevelNames[level]);
    // A fresh copy for each level, so no value set at one level leaks into the next.
    Sources sources = fixture;
    const std::string expected = expectedDocument(pinned, values, sources, level);
    // sources is written to the tables only after expectedDocument has taken it for this level.
    put(qtftpdb_get_device_table(), sources.device);
    put(qtftpdb_get_commondeviceconfig_table(), sources.deviceConfig);
    put(qtftpdb_get_commonphoneconfig_table(), sources.phoneConfig);
    put(qtftpdb_get_devicepool_table(), sources.pool);
    params(sources.params);
    EXPECT_EQ(build("ph1"), expected);
  }
}

// Unlike the cache tests, this fixture runs against SQLite only.
INSTANTIATE_TEST_SUITE_P(Backends, GatewayPhoneTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
