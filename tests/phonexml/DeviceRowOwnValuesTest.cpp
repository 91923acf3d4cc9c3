// The phone document's values that a device row sets for itself and that otherwise fall back to
// another row's column (common phone or device configuration, device pool) and then to an
// enterprise parameter: the SSH user, the IPv6 addressing values, the feature policy and soft key
// files, the prime-line switches, the user locale, the DND alert, personalization, barge, join
// across lines, the audible alerts of idle and busy monitored stations and the services'
// provisioning. Four cases set every source at once: the device row's own values, the device row
// at its default with the next column set, both at their default with the parameter set, and the
// parameters holding other values; each source holds a value that differs from the others', so a
// value taken from the wrong source shows. The whole document is compared: the pinned SIP phone
// document with only these lines changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "generated/imdb/typeuserlocale.h"
#include "phonexml/CXMLDevice.h"
#include "phonexml/OwnValueCases.h"
#include "phonexml/PhoneCluster.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/TrustListHash.h"

namespace qtftp::test {
namespace {

using namespace own_values;

// The same credentials as the pinned document's.
constexpr const char* kPinnedSshClear = "ssh-secret-1";
// Differs from the pinned credential, so a password taken from the device row shows in the
// document.
constexpr const char* kOwnSshClear = "device-ssh-secret-4";

// One element on its own line, ending in CRLF; the value is inserted as given, with nothing
// escaped.
std::string elementLine(const std::string& element, const std::string& value) {
  return "<" + element + ">" + value + "</" + element + ">\r\n";
}

// Expected locale block: the uid and language code from the locale row, with empty version and
// winCharSet.
std::string userLocale(int uid, const std::string& name, const std::string& code) {
  return "<userLocale>\r\n" + elementLine("name", name) + elementLine("uid", std::to_string(uid)) +
         elementLine("langCode", code) + elementLine("version", "") +
         elementLine("winCharSet", "") + "</userLocale>\r\n";
}

// Each entry gives a label, the element text as the pinned document has it, a setter that fills
// the sources for one level, and the text expected at each of the four levels in order.
std::vector<Value> values() {
  const auto locale = [](int uid, const char* name, const char* code) {
    // The pinned document has no user locale, so its text for this entry is the closing
    // addOnModules tag, and a written locale follows that tag.
    return "</addOnModules>\r\n" + userLocale(uid, name, code);
  };
  const auto blf = [](const char* idle, const char* busy) {
    return elementLine("blfAudibleAlertSettingOfIdleStation", idle) +
           elementLine("blfAudibleAlertSettingOfBusyStation", busy);
  };
  const auto ssh = [](const char* user, const char* password) {
    return elementLine("sshUserId", user) + elementLine("sshPassword", password);
  };
  const auto addressing = [](int mode, const char* autoConfig, const char* dad,
                             const char* redirect, const char* echo, int control, int media) {
    return elementLine("ipAddressMode", std::to_string(mode)) +
           elementLine("allowAutoConfig", autoConfig) + elementLine("dadEnable", dad) +
           elementLine("redirectEnable", redirect) + elementLine("echoMultiEnable", echo) +
           elementLine("ipPreferenceModeControl", std::to_string(control)) +
           elementLine("ipMediaAddressFamilyPreference", std::to_string(media));
  };
  return {
      {"sshUserId, sshPassword",
       ssh("cpcadmin", kPinnedSshClear),
       [](Sources& s, Level l) {
         s.device.sshuserid_m = at<Text>(l, "devadmin", "", "", "");
         // Only the own level gives the device row a password. The written password follows the
         // row whose user id is written, so at the next level the common phone configuration's
         // pinned credential appears.
         s.device.sshpassword_m = l == kOwn ? storedCredential(kOwnSshClear) : "";
         s.phoneConfig.sshuserid_m = at<Text>(l, "cpcadmin", "cpcadmin", "", "");
         // The common phone configuration keeps its password at the own and next levels; at the
         // own level it is still passed over for the device row's.
         s.phoneConfig.sshpassword_m = l <= kNext ? storedCredential(kPinnedSshClear) : "";
       },
       {ssh("devadmin", kOwnSshClear), ssh("cpcadmin", kPinnedSshClear), ssh("", ""), ssh("", "")}},
      // The common device configuration's columns, its default 2 taking the parameter. Each flag
      // reads its own column or parameter: read by another flag's rule (any value but 0, or only
      // 1; a 3 is true only by the first), another's value changes the flag in some case.
      {"ipAddressMode to ipMediaAddressFamilyPreference",
       addressing(1, "true", "true", "false", "true", 3, 4),
       [](Sources& s, Level l) {
         // The addressing mode has no parameter: the column's 2, 0, 1 and 1 are written as they
         // are.
         s.deviceConfig.tkipaddressingmode_m = at(l, 2, 0, 1, 1);
         // Auto configuration and duplicate detection take any value but 0 as true: a column 3
         // gives true, and once the column's default 2 passes to the parameter, a parameter 3 is
         // true as well.
         s.deviceConfig.tkstatus_allowipv6autoconfigforphones_m = at(l, 3, 0, 2, 2);
         s.deviceConfig.tkstatus_allowipv6duplicateaddressdetection_m = at(l, 0, 3, 2, 2);
         // Redirects and echo replies take only 1 as true: a column 3 gives false (redirects at
         // the next level, echo replies at the own level), and so does a parameter 3.
         s.deviceConfig.tkstatus_ipv6acceptredirectmessages_m = at(l, 1, 3, 2, 2);
         s.deviceConfig.tkstatus_ipv6replymulticastechorequest_m = at(l, 3, 1, 2, 2);
         // The preference control is the column's value unless that value is 2, in which case the
         // parameter is written: 0 and 1 from the column, then 3 and 5 from the parameter.
         s.deviceConfig.tkipaddressingmodeprefcontrol_m = at(l, 0, 1, 2, 2);
         s.param("AllowAutoConfigurationForPhones", at<Text>(l, "1", "1", "3", "0"));
         s.param("AllowDuplicateAddressDetection", at<Text>(l, "0", "1", "0", "3"));
         s.param("AcceptRedirectMessages", at<Text>(l, "0", "0", "1", "3"));
         s.param("ReplyMulticastEchoRequest", at<Text>(l, "1", "1", "3", "1"));
         s.param("IPAddressingModePrefControl", at<Text>(l, "5", "5", "3", "5"));
         // Media preference has no column and follows the parameter in each case: 4, 6, 7, 8.
         s.param("IPAddressingModePrefMedia", at<Text>(l, "4", "6", "7", "8"));
       },
       {addressing(2, "true", "false", "true", "false", 0, 4),
        addressing(0, "false", "true", "false", "true", 1, 6),
        addressing(1, "true", "false", "true", "false", 3, 7),
        addressing(1, "false", "true", "false", "true", 5, 8)}},
      {"featurePolicyFile",
       elementLine("featurePolicyFile", "DefaultFP.xml"),
       [](Sources& s, Level l) {
         // The file name is FP plus the key plus .xml, taken from the device, then the common
         // phone configuration, then the parameter; with none set it is DefaultFP.xml.
         s.device.fkfeaturecontrolpolicy_m = key(at<Text>(l, "fcp-dev", "", "", ""));
         s.phoneConfig.fkfeaturecontrolpolicy_m = key(at<Text>(l, "fcp-cpc", "fcp-cpc", "", ""));
         s.param("FeatureControlPolicy", at<Text>(l, "fcp-param", "fcp-param", "fcp-param", ""));
       },
       {elementLine("featurePolicyFile", "FPfcp-dev.xml"),
        elementLine("featurePolicyFile", "FPfcp-cpc.xml"),
        elementLine("featurePolicyFile", "FPfcp-param.xml"),
        elementLine("featurePolicyFile", "DefaultFP.xml")}},
      {"softKeyFile",
       elementLine("softKeyFile", ""),
       [](Sources& s, Level l) {
         // Soft key files have no parameter: with neither row set, the element stays empty.
         s.device.fksoftkeytemplate_m = key(at<Text>(l, "sk-dev", "", "", ""));
         s.deviceConfig.fksoftkeytemplate_m = key(at<Text>(l, "sk-cdc", "sk-cdc", "", ""));
       },
       {elementLine("softKeyFile", "SKsk-dev.xml"), elementLine("softKeyFile", "SKsk-cdc.xml"),
        elementLine("softKeyFile", ""), elementLine("softKeyFile", "")}},
      {"alwaysUsePrimeLine",
       elementLine("alwaysUsePrimeLine", "true"),
       [](Sources& s, Level l) {
         // 0 gives false and 1 gives true, while 2 passes to the next source; the parameter reads
         // T as true and F as false.
         s.device.tkstatus_alwaysuseprimeline_m = at(l, 0, 2, 2, 2);
         s.phoneConfig.tkstatus_alwaysuseprimeline_m = at(l, 1, 1, 2, 2);
         s.param("AlwayUsePrimeLine", at<Text>(l, "T", "F", "T", "F"));
       },
       {elementLine("alwaysUsePrimeLine", "false"), elementLine("alwaysUsePrimeLine", "true"),
        elementLine("alwaysUsePrimeLine", "true"), elementLine("alwaysUsePrimeLine", "false")}},
      {"alwaysUsePrimeLineVoiceMail",
       elementLine("alwaysUsePrimeLineVoiceMail", "false"),
       [](Sources& s, Level l) {
         // Same order as for the prime line, but with the values swapped, so the own level gives
         // true and the next level false.
         s.device.tkstatus_alwaysuseprimelineforvm_m = at(l, 1, 2, 2, 2);
         s.phoneConfig.tkstatus_alwaysuseprimelineforvm_m = at(l, 0, 0, 2, 2);
         s.param("AlwayUsePrimeLineForVoiceMail", at<Text>(l, "F", "T", "F", "T"));
       },
       {elementLine("alwaysUsePrimeLineVoiceMail", "true"),
        elementLine("alwaysUsePrimeLineVoiceMail", "false"),
        elementLine("alwaysUsePrimeLineVoiceMail", "false"),
        elementLine("alwaysUsePrimeLineVoiceMail", "true")}},
      {"userLocale",
       "</addOnModules>\r\n",
       [](Sources& s, Level l) {
         // A value of 0 or below is no locale: taken at 0 and one below.
         s.device.tkuserlocale_m = at(l, 5, -1, 0, -1);
         // The locale rows store their names with spaces, and these are written with underscores:
         // Locale Five becomes Locale_Five.
         s.deviceConfig.tkuserlocale_m = at(l, 6, 6, 0, -1);
         s.param("DefaultUserLocale", at<Text>(l, "7", "7", "7", "5"));
       },
       {locale(5, "Locale_Five", "l5"), locale(6, "Locale_Six", "l6"),
        locale(7, "Locale_Seven", "l7"), locale(5, "Locale_Five", "l5")}},
      {"dndCallAlert",
       elementLine("dndCallAlert", "2"),
       [](Sources& s, Level l) {
         // A 0 on the device passes to the common phone configuration, whose own 0 is then written
         // as it is, since no parameter follows.
         s.device.tkringsetting_dnd_m = at(l, 1, 0, 0, 0);
         s.phoneConfig.tkringsetting_dnd_m = at(l, 3, 3, 0, 0);
       },
       {elementLine("dndCallAlert", "1"), elementLine("dndCallAlert", "3"),
        elementLine("dndCallAlert", "0"), elementLine("dndCallAlert", "0")}},
      {"phonePersonalization",
       elementLine("phonePersonalization", "1"),
       [](Sources& s, Level l) {
         // Here 3 is the value that passes on, so a 0 from the device row is written and not
         // skipped.
         s.device.tkphonepersonalization_m = at(l, 0, 3, 3, 3);
         s.phoneConfig.tkphonepersonalization_m = at(l, 1, 1, 3, 3);
         s.param("PhonePersonalization", at<Text>(l, "2", "2", "2", "1"));
       },
       {elementLine("phonePersonalization", "0"), elementLine("phonePersonalization", "1"),
        elementLine("phonePersonalization", "2"), elementLine("phonePersonalization", "1")}},
      {"singleButtonBarge",
       elementLine("singleButtonBarge", "2"),
       [](Sources& s, Level l) {
         s.device.tkbarge_m = at(l, 1, 3, 3, 3);
         // Barge falls back to the device pool, not to the common phone configuration, with 3
         // passing on.
         s.pool.tkbarge_m = at(l, 0, 0, 3, 3);
         s.param("SingleButtonBargeCBargePolicy", at<Text>(l, "2", "2", "2", "1"));
       },
       {elementLine("singleButtonBarge", "1"), elementLine("singleButtonBarge", "0"),
        elementLine("singleButtonBarge", "2"), elementLine("singleButtonBarge", "1")}},
      {"joinAcrossLines",
       elementLine("joinAcrossLines", "1"),
       [](Sources& s, Level l) {
         // Join across lines also falls back to the pool; 2 passes on, and the parameter's 1 and 0
         // are written directly.
         s.device.tkstatus_joinacrosslines_m = at(l, 0, 2, 2, 2);
         s.pool.tkstatus_joinacrosslines_m = at(l, 1, 1, 2, 2);
         s.param("JoinAcrossLinesPolicy", at<Text>(l, "1", "0", "1", "0"));
       },
       {elementLine("joinAcrossLines", "0"), elementLine("joinAcrossLines", "1"),
        elementLine("joinAcrossLines", "1"), elementLine("joinAcrossLines", "0")}},
      // No column between the row and the parameter.
      {"blfAudibleAlertSettingOfIdleStation, blfAudibleAlertSettingOfBusyStation",
       blf("1", "1"),
       [](Sources& s, Level l) {
         // With no column in between, the next level reads the parameters: the device's 2 gives
         // idle 0 and busy 1 from them, the same as at the last level.
         s.device.tkstatus_audiblealertingidle_m = at(l, 1, 2, 2, 2);
         s.device.tkstatus_audiblealertingbusy_m = at(l, 0, 2, 2, 2);
         s.param("BLFAudibleAlertSettingIdleStation", at<Text>(l, "0", "0", "1", "0"));
         s.param("BLFAudibleAlertSettingBusyStation", at<Text>(l, "1", "1", "0", "1"));
       },
       {blf("1", "0"), blf("0", "1"), blf("1", "0"), blf("0", "1")}},
      {"provisioning",
       elementLine("provisioning", "1"),
       [](Sources& s, Level l) {
         // Provisioning passes on at 3; at the next level the common phone configuration's 0 is
         // written.
         s.device.tkphoneservicedisplay_m = at(l, 2, 3, 3, 3);
         s.phoneConfig.tkphoneservicedisplay_m = at(l, 1, 0, 3, 3);
         s.param("PhoneServiceDisplay", at<Text>(l, "0", "2", "1", "2"));
       },
       {elementLine("provisioning", "2"), elementLine("provisioning", "0"),
        elementLine("provisioning", "1"), elementLine("provisioning", "2")}},
  };
}

// Fixture that seeds the SIP phone cluster and keeps the four rows that each level changes, read
// back after seeding.
class DeviceRowOwnValuesTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    // The first credential is the pinned SSH password, the one the ssh entry's pinned text shows.
    cluster::seed(*this, storedCredential(kPinnedSshClear), storedCredential("digest-secret-2"),
                  storedCredential("admin-secret-3"));
    TrustListHash::set("trusthash==");
    const struct {
      int uid;
      const char* name;
      const char* code;
    } locales[] = {{5, "Locale Five", "l5"}, {6, "Locale Six", "l6"}, {7, "Locale Seven", "l7"}};
    // Locale rows 5, 6 and 7 are the locales the userLocale entry can select.
    for (const auto& l : locales) {
      QTFTPDB_TYPEUSERLOCALE row;
      row.enum_m = l.uid;
      row.name_m = l.name;
      row.languagelocalecode_m = l.code;
      put(qtftpdb_get_typeuserlocale_table(), row);
    }
    // ASSERT stops the setup if any of the seeded rows cannot be read back.
    ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip1", m_fixture.device));
    ASSERT_TRUE(qtftpdb_get_commonphoneconfig_row_given_commonphoneconfig_pkid(
        "cpc1", m_fixture.phoneConfig));
    ASSERT_TRUE(qtftpdb_get_commondeviceconfig_row_given_commondeviceconfig_pkid(
        "cdc1", m_fixture.deviceConfig));
    ASSERT_TRUE(qtftpdb_get_devicepool_row_given_devicepool_pkid("dp1", m_fixture.pool));
  }

  // Writes the four rows and the parameters of one level before the document is built.
  void apply(const Sources& s) {
    put(qtftpdb_get_device_table(), s.device);
    put(qtftpdb_get_commonphoneconfig_table(), s.phoneConfig);
    put(qtftpdb_get_commondeviceconfig_table(), s.deviceConfig);
    put(qtftpdb_get_devicepool_table(), s.pool);
    params(s.params);
  }

  // ASSERT cannot be used in a function that returns a value, so a failed load is reported with
  // EXPECT and the build still goes on.
  static std::string document() {
    CDeviceVersionRecords bundle;
    EXPECT_TRUE(bundle.loadDevice("sip1"));
    CXMLDevice root;
    root.BuildFromRecord(bundle, UTF8_XML_FMT, 6970);
    return toXmlText(root);
  }

  // Read in binary so the stored CRLF line ends are kept; a file that does not open yields an
  // empty string, which the test rejects.
  static std::string pinnedDocument() {
    std::ifstream in(std::string(QTFTP_SOURCE_DIR) + "/tests/phonexml/golden/sip-full.cnf.xml",
                     std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  Sources m_fixture;
};

TEST_P(DeviceRowOwnValuesTest, EachValueComesFromTheRowItselfThenTheNextColumnThenTheParameter) {
  const std::string pinned = pinnedDocument();
  ASSERT_FALSE(pinned.empty());
  const std::vector<Value> all = values();
  // Each level starts again from the rows read in setup, so a value left over from an earlier
  // level cannot pass for a fallback.
  for (Level level : kLevels) {
    SCOPED_TRACE(kLevelNames[level]);
    Sources sources = m_fixture;
    // The expected document is worked out from the same sources that are written next.
    const std::string expected = expectedDocument(pinned, all, sources, level);
    apply(sources);
    // Carriage returns are stripped from both sides, so only the content and the line order are
    // compared.
    EXPECT_EQ(withoutCr(document()), withoutCr(expected));
  }
}

// Only the SQLite backend is instantiated.
INSTANTIATE_TEST_SUITE_P(SQLite, DeviceRowOwnValuesTest, testing::Values(Backend::SQLite),
                         backendName);

}  // namespace
}  // namespace qtftp::test
