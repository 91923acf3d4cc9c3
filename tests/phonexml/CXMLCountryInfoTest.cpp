// The locale, country, load and value elements, each as its caller adds it: names with blanks,
// component versions, the default and inactive loads, the device's effective network locale,
// and the empty or missing element of an unknown value.
#include "phonexml/CXMLCountryInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "generated/imdb/componentversion.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/typeauthenticationmode.h"
#include "generated/imdb/typecertificateoperation.h"
#include "generated/imdb/typecountry.h"
#include "generated/imdb/typelanguage.h"
#include "generated/imdb/typeuserlocale.h"
#include "generated/imdb/typewincharset.h"
#include "loader/DeviceVersionRecords.h"
#include "phonexml/CXMLAuthenticationModeInfo.h"
#include "phonexml/CXMLCertificateOperationInfo.h"
#include "phonexml/CXMLDeviceLocale.h"
#include "phonexml/CXMLLanguageInfo.h"
#include "phonexml/CXMLLoadInformation.h"
#include "phonexml/CXMLUserLocaleInfo.h"
#include "phonexml/CXMLWinCharSetInfo.h"
#include "phonexml/SectionTest.h"

namespace qtftp::test {
namespace {

// Two countries with multi-word names, plus component versions for the United States locale and
// for the combined network locale.
class LocaleTest : public ParamSectionTest {
 protected:
  void SetUp() override {
    ParamSectionTest::SetUp();
    useTables({&qtftpdb_get_typecountry_table(), &qtftpdb_get_typeuserlocale_table(),
               &qtftpdb_get_typewincharset_table(), &qtftpdb_get_typelanguage_table(),
               &qtftpdb_get_typeauthenticationmode_table(),
               &qtftpdb_get_typecertificateoperation_table(), &qtftpdb_get_componentversion_table(),
               &qtftpdb_get_defaults_table(), &qtftpdb_get_devicepool_table()});
    addCountry(64, "United States");
    addCountry(33, "Trinidad and Tobago");
    addComponent("c1", "vx-locale-english_united_states", "14.0.1.1");
    addComponent("c2", "vx-locale-combinednetworklocale", "14.0.1.2");
  }
  static void addCountry(int value, const std::string& name) {
    add<QTFTPDB_TYPECOUNTRY>(qtftpdb_get_typecountry_table(), [&](auto& r) {
      r.enum_m = value;
      r.name_m = name;
    });
  }
  static void addComponent(const std::string& pkid, const std::string& name,
                           const std::string& version) {
    add<QTFTPDB_COMPONENTVERSION>(qtftpdb_get_componentversion_table(), [&](auto& r) {
      r.pkid_m = pkid;
      r.softwarecomponent_m = name;
      r.version_m = version;
    });
  }
  // The text of a nameless holder after `fill` ran on it.
  template <class Builder>
  static std::string built(const std::function<void(Builder&)>& fill) {
    Builder element;
    fill(element);
    return toXmlText(element);
  }
};

TEST_P(LocaleTest, CountryElements) {
  struct Case {
    const char* name;
    std::function<void(CXMLCountryInfo&)> fill;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"CountryKeepsBlanks", [](auto& e) { e.BuildFromId(33); },
       "<country>Trinidad and Tobago</country>\r\n"},
      {"NetworkLocaleJoinsWords", [](auto& e) { e.BuildFromIdAsNetworkLocale(33); },
       "<networkLocale>Trinidad_and_Tobago</networkLocale>\r\n"},
      {"UnitedStatesTakesItsOwnVersion", [](auto& e) { e.BuildFromIdAsNetworkLocaleInfo(64); },
       "<networkLocaleInfo>\r\n<name>United_States</name>\r\n<uid>64</uid>\r\n"
       "<version>14.0.1.1</version>\r\n</networkLocaleInfo>\r\n"},
      {"OtherCountriesTakeTheCombinedVersion",
       [](auto& e) { e.BuildFromIdAsNetworkLocaleInfo(33); },
       "<networkLocaleInfo>\r\n<name>Trinidad_and_Tobago</name>\r\n<uid>33</uid>\r\n"
       "<version>14.0.1.2</version>\r\n</networkLocaleInfo>\r\n"},
      {"UnknownCountryWritesNothing", [](auto& e) { e.BuildFromId(5); }, ""},
      {"UnknownNetworkLocaleWritesNothing", [](auto& e) { e.BuildFromIdAsNetworkLocale(5); }, ""},
      {"UnknownNetworkLocaleInfoWritesNothing",
       [](auto& e) { e.BuildFromIdAsNetworkLocaleInfo(5); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(built<CXMLCountryInfo>(c.fill), c.expected);
  }
}

TEST_P(LocaleTest, UserLocaleAndValueElements) {
  add<QTFTPDB_TYPEUSERLOCALE>(qtftpdb_get_typeuserlocale_table(), [](auto& r) {
    r.enum_m = 1;
    r.name_m = "English United States";
    r.languagelocalecode_m = "en_US";
    r.moniker_m = "USER_LOCALE_ENGLISH_UNITED_STATES";
    r.tkwincharset_m = 4;
  });
  add<QTFTPDB_TYPEUSERLOCALE>(qtftpdb_get_typeuserlocale_table(), [](auto& r) {
    r.enum_m = 2;
    r.name_m = "French";
    r.languagelocalecode_m = "fr_FR";
    r.moniker_m = "USER_LOCALE_FRENCH_FRANCE";
    r.tkwincharset_m = 99;
  });
  // The expected versions line up with the monikers: the French locale gets its version from
  // vx-locale-french_france, not from its plain name.
  addComponent("c3", "vx-locale-french_france", "14.0.2.3");
  add<QTFTPDB_TYPEWINCHARSET>(qtftpdb_get_typewincharset_table(), [](auto& r) {
    r.enum_m = 4;
    r.name_m = "iso-8859-1";
  });
  add<QTFTPDB_TYPELANGUAGE>(qtftpdb_get_typelanguage_table(), [](auto& r) {
    r.enum_m = 7;
    r.code_m = "de";
  });
  add<QTFTPDB_TYPEAUTHENTICATIONMODE>(qtftpdb_get_typeauthenticationmode_table(), [](auto& r) {
    r.enum_m = 1;
    r.name_m = "By Authentication String";
  });
  add<QTFTPDB_TYPECERTIFICATEOPERATION>(qtftpdb_get_typecertificateoperation_table(), [](auto& r) {
    r.enum_m = 2;
    r.name_m = "Install/Upgrade";
  });
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"UserLocale", built<CXMLUserLocaleInfo>([](auto& e) { e.BuildFromIdTFTP(1); }),
       "<userLocale>\r\n<name>English_United_States</name>\r\n<uid>1</uid>\r\n"
       "<langCode>en_US</langCode>\r\n<version>14.0.1.1</version>\r\n"
       "<winCharSet>iso-8859-1</winCharSet>\r\n</userLocale>\r\n"},
      {"UserLocaleWithoutCharacterSet",
       built<CXMLUserLocaleInfo>([](auto& e) { e.BuildFromIdTFTP(2); }),
       "<userLocale>\r\n<name>French</name>\r\n<uid>2</uid>\r\n<langCode>fr_FR</langCode>\r\n"
       "<version>14.0.2.3</version>\r\n<winCharSet></winCharSet>\r\n</userLocale>\r\n"},
      {"UnknownUserLocale", built<CXMLUserLocaleInfo>([](auto& e) { e.BuildFromIdTFTP(3); }), ""},
      {"Language", built<CXMLLanguageInfo>([](auto& e) { e.BuildFromId(7); }),
       "<langCode>de</langCode>\r\n"},
      {"UnknownLanguage", built<CXMLLanguageInfo>([](auto& e) { e.BuildFromId(8); }),
       "<langCode></langCode>\r\n"},
      {"AuthenticationMode", built<CXMLAuthenticationModeInfo>([](auto& e) { e.BuildFromId(1); }),
       "<authenticationMode>By Authentication String</authenticationMode>\r\n"},
      {"UnknownAuthenticationMode",
       built<CXMLAuthenticationModeInfo>([](auto& e) { e.BuildFromId(9); }),
       "<authenticationMode></authenticationMode>\r\n"},
      {"CertificateOperation",
       built<CXMLCertificateOperationInfo>([](auto& e) { e.BuildFromId(2); }),
       "<certificateOperation>Install/Upgrade</certificateOperation>\r\n"},
      {"UnknownCertificateOperation",
       built<CXMLCertificateOperationInfo>([](auto& e) { e.BuildFromId(9); }),
       "<certificateOperation></certificateOperation>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST_P(LocaleTest, LoadInformation) {
  // The only default row: model 36, device protocol 11, with an active load and an older inactive
  // one.
  add<QTFTPDB_DEFAULTS>(qtftpdb_get_defaults_table(), [](auto& r) {
    r.pkid_m = "d1";
    r.tkmodel_m = 36;
    r.tkdeviceprotocol_m = 11;
    r.loadinformation_m = "sip78.B";
    r.inactiveloadinformation_m = "sip78.Old";
  });
  struct Case {
    const char* name;
    const char* load;
    int model;
    bool seamless;
    const char* expected;
  };
  // Traced for the first case: own load sip78.A differs from the default sip78.B, so the default
  // becomes the inactive load. When they are equal, or model 37 has no default row, the inactive
  // element is written empty.
  const std::vector<Case> cases = {
      {"OwnLoadAndOtherDefault", "sip78.A", 36, true,
       "<loadInformation>sip78.A</loadInformation>\r\n"
       "<inactiveLoadInformation>sip78.B</inactiveLoadInformation>\r\n"},
      {"OwnLoadEqualsDefault", "sip78.B", 36, true,
       "<loadInformation>sip78.B</loadInformation>\r\n"
       "<inactiveLoadInformation></inactiveLoadInformation>\r\n"},
      {"OwnLoadWithoutDefault", "sip78.A", 37, true,
       "<loadInformation>sip78.A</loadInformation>\r\n"
       "<inactiveLoadInformation></inactiveLoadInformation>\r\n"},
      {"NoSeamlessUpgrade", "sip78.A", 36, false, "<loadInformation>sip78.A</loadInformation>\r\n"},
      {"DefaultLoads", "", 36, true,
       "<loadInformation>sip78.B</loadInformation>\r\n"
       "<inactiveLoadInformation>sip78.Old</inactiveLoadInformation>\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CXMLLoadInformation load;
    // Protocol 11 matches the default row's device protocol, so model 36 finds it.
    load.BuildFromInfo(c.load, c.model, 11, c.seamless);
    EXPECT_EQ(toXmlText(load), c.expected);
  }
}

// The chosen country is, in order: the device's own positive country, then the roaming pool's
// country while roaming, then the home pool's, then DefaultNetworkLocale. The method returns the
// chosen country id.
TEST_P(LocaleTest, DeviceNetworkLocaleFollowsDevicePoolRoamingAndDefault) {
  addCountry(12, "Roaming Land");
  addCountry(13, "Home Land");
  add<QTFTPDB_DEVICEPOOL>(qtftpdb_get_devicepool_table(), [](auto& r) {
    r.pkid_m = "dp-roam";
    r.tkcountry_m = 12;
  });
  struct Case {
    const char* name;
    int own;
    const char* roaming;  // nullptr: not roaming
    int home;
    long expected;
    const char* locale;
  };
  // A missing roaming pool falls straight to the default parameter (64), not to the home pool's
  // 13. A negative country counts as none at either level.
  const std::vector<Case> cases = {
      {"OwnCountryWinsWhileRoaming", 33, "dp-roam", 13, 33, "Trinidad_and_Tobago"},
      {"RoamingPoolNotHomePool", 0, "dp-roam", 13, 12, "Roaming_Land"},
      {"HomePool", 0, nullptr, 13, 13, "Home_Land"},
      {"ANegativeOwnCountryIsNone", -1, nullptr, 13, 13, "Home_Land"},
      {"ANegativePoolCountryIsNone", 0, nullptr, -1, 64, "United_States"},
      {"MissingRoamingPoolFallsToDefault", 0, "dp-gone", 13, 64, "United_States"},
      {"DefaultParameter", 0, nullptr, 0, 64, "United_States"},
  };
  // Set once before the loop, so every case shares the same fallback value, 64.
  param("DefaultNetworkLocale", "64");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bundle is rebuilt for each case, so no row or flag carries over from the previous one.
    QTFTPDB_DeviceVersionRecords bundle(0, 11, 0, 0, 0, 0);
    bundle.m_deviceRow.pkid_m = "dev-1";
    bundle.m_deviceRow.name_m = "KXP0001";
    bundle.m_deviceRow.tkcountry_m = c.own;
    // Roaming is on exactly when the case names a roaming pool; the pool key is interned either
    // way.
    bundle.m_is_devicemobilitydynamic = c.roaming != nullptr;
    bundle.m_devicemobilitydynamicRow.fkdevicepool_devicemobility_m =
        interned(c.roaming != nullptr ? c.roaming : "");
    // The home pool row is always present; only its country changes.
    bundle.m_is_devicepool = true;
    bundle.m_devicepoolRow.tkcountry_m = c.home;
    CXMLDeviceLocale locale;
    EXPECT_EQ(locale.BuildDeviceNetworkLocaleFromRecord(bundle), c.expected);
    EXPECT_EQ(toXmlText(locale),
              "<networkLocale>" + std::string(c.locale) + "</networkLocale>\r\n");
  }
  EXPECT_TRUE(m_trace.contains("Device KXP0001 in Roaming Location"));
  EXPECT_TRUE(
      m_trace.contains("Pkid[dev-1] Name[KXP0001]No roaming devicepool Record[dp-gone] "
                       "Found."));
}

TEST_P(LocaleTest, NoCountryAnywhereReturnsZeroAndWritesNothing) {
  // A default-built bundle with no parameter set in this test: no country is found at any level,
  // so the answer is 0 and nothing is written.
  QTFTPDB_DeviceVersionRecords bundle(0, 11, 0, 0, 0, 0);
  CXMLDeviceLocale locale;
  EXPECT_EQ(locale.BuildDeviceNetworkLocaleFromRecord(bundle), 0);
  EXPECT_EQ(toXmlText(locale), "");
}

// The suite runs only against the SQLite backend.
INSTANTIATE_TEST_SUITE_P(SQLite, LocaleTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
