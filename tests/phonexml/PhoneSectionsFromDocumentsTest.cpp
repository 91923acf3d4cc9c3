// The gateway and media-resource documents built through the phone documents' sections, byte for
// byte: a conference bridge's document (device pool, calling search space and location
// fragments, load information) and an MGCP endpoint phone's element (load, add-on modules,
// locales, services, authentication and certificate modes, mobility).
#include "phonexml/PhoneSectionsFromDocuments.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "generated/imdb/callingsearchspace.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/deviceprivacydynamic.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/location.h"
#include "generated/imdb/typeauthenticationmode.h"
#include "generated/imdb/typecertificateoperation.h"
#include "generated/imdb/typecountry.h"
#include "generated/imdb/typeuserlocale.h"
#include "phonexml/CXMLDevice.h"
#include "phonexml/PhoneCluster.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CXMLGatewayPhone.h"
#include "xml/PhoneSections.h"

namespace qtftp::test {
namespace {

// The model is shared with the defaults row below, which carries the same model and the same 99
// that the bridge is built with, so the bridge's document can pick up the load information
// "CFB.2-0".
constexpr int kConferenceBridgeClass = 4;
constexpr int kConferenceBridgeModel = 50;
// Given to sip1 as its country and to the country row named "United Kingdom", so the endpoint's
// country resolves to that name.
constexpr int kCountry = 5;

// An enumeration row.
template <class Row>
Row named(int value, const std::string& name) {
  // Only enum_m and name_m are set; every other column keeps the row type's default.
  Row row;
  row.enum_m = value;
  row.name_m = name;
  return row;
}

// Builds both documents through PhoneSectionsFromDocuments against the seeded cluster plus the
// rows added in addRows, and compares each with its golden file.
class PhoneSectionsFromDocumentsTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    // The base SetUp runs first, so the database and the key file under the test root exist before
    // the seed writes its stored credentials.
    PhoneDbTest::SetUp();
    cluster::seed(*this, storedCredential("ssh-secret"), storedCredential("digest-secret"),
                  storedCredential("enterprise-secret"));
    addRows();
    // Installed after every row is in place; TearDown installs nullptr before the base teardown,
    // which undoes SetUp in reverse order.
    installPhoneSections(std::make_unique<PhoneSectionsFromDocuments>());
  }
  void TearDown() override {
    installPhoneSections(nullptr);
    PhoneDbTest::TearDown();
  }

  // Adds rows for both tests: the bridge and the rows it refers to, enumeration names, and changes
  // to the seeded endpoint sip1 along with its login and privacy rows.
  static void addRows() {
    QTFTPDB_CALLINGSEARCHSPACE css;
    css.pkid_m = "css1";
    css.name_m = "Bridges";
    css.clause_m = "Internal";
    put(qtftpdb_get_callingsearchspace_table(), css);
    QTFTPDB_LOCATION location;
    location.pkid_m = "loc1";
    location.name_m = "Branch";
    location.id_m = 3;
    location.withinlocation_kbits_m = 64;
    put(qtftpdb_get_location_table(), location);
    QTFTPDB_DEFAULTS load;
    load.pkid_m = "def-cfb";
    load.tkmodel_m = kConferenceBridgeModel;
    load.tkdeviceprotocol_m = 99;
    load.loadinformation_m = "CFB.2-0";
    put(qtftpdb_get_defaults_table(), load);
    QTFTPDB_DEVICE bridge = cluster::device("cfb1", "CFB_1", kConferenceBridgeClass,
                                            kConferenceBridgeModel, kConferenceBridgeModel, 99);
    // The bridge refers to the calling search space and the location added above through their
    // pkids.
    bridge.fkcallingsearchspace_m = cluster::key("css1");
    bridge.fklocation_m = cluster::key("loc1");
    bridge.versionstamp_m = "vs-cfb";
    put(qtftpdb_get_device_table(), bridge);

    QTFTPDB_TYPEUSERLOCALE locale;
    locale.enum_m = 1;
    locale.name_m = "English United States";
    locale.languagelocalecode_m = "en_US";
    put(qtftpdb_get_typeuserlocale_table(), locale);
    put(qtftpdb_get_typecountry_table(), named<QTFTPDB_TYPECOUNTRY>(kCountry, "United Kingdom"));
    // Names that show their values: the security profile's mode is 4, the operation 2.
    put(qtftpdb_get_typeauthenticationmode_table(),
        named<QTFTPDB_TYPEAUTHENTICATIONMODE>(4, "AuthMode-4"));
    put(qtftpdb_get_typecertificateoperation_table(),
        named<QTFTPDB_TYPECERTIFICATEOPERATION>(2, "CertOp-2"));
    QTFTPDB_DEVICE sip1;
    // sip1 comes from the seed; it is read back, changed and put again, so its seeded columns stay
    // as they were.
    ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip1", sip1));
    sip1.tkcountry_m = kCountry;
    // The endpoint's own values, each apart from the others and from its login's.
    sip1.sshuserid_m = "gwadmin";
    sip1.sshpassword_m = storedCredential("gw-secret");
    sip1.versionstamp_m = "vs-sip1";
    sip1.tkstatus_builtinbridge_m = 1;
    sip1.allowhotelingflag_m = true;
    sip1.ikdevice_defaultprofile_m = "prof-default";
    put(qtftpdb_get_device_table(), sip1);
    // The profile device that the login below names as its current login profile.
    put(qtftpdb_get_device_table(),
        cluster::device("prof1", "Alice-Profile", 254, cluster::kSipModel, cluster::kSipProduct,
                        cluster::kSip));
    // A second locale, enum 2 with code "l2", distinct from locale 1, so the document shows
    // whether the login's locale or another one is used.
    QTFTPDB_TYPEUSERLOCALE loginLocale;
    loginLocale.enum_m = 2;
    loginLocale.name_m = "Locale Two";
    loginLocale.languagelocalecode_m = "l2";
    put(qtftpdb_get_typeuserlocale_table(), loginLocale);
    // The login ties sip1 to prof1 with locale 2, a login time of 1700000000 and a duration of
    // 3600 seconds.
    QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
    login.pkid_m = "emd1";
    login.fkdevice_m = cluster::key("sip1");
    login.fkdevice_currentloginprofile_m = cluster::key("prof1");
    login.tkuserlocale_m = 2;
    login.logintime_m = 1700000000;
    login.loginduration_m = 3600;
    put(qtftpdb_get_extensionmobilitydynamic_table(), login);
    // The privacy row of sip1, with call-info privacy status 0.
    QTFTPDB_DEVICEPRIVACYDYNAMIC privacy;
    privacy.pkid_m = "dpd1";
    privacy.fkdevice_m = cluster::key("sip1");
    privacy.tkstatus_callinfoprivate_m = 0;
    put(qtftpdb_get_deviceprivacydynamic_table(), privacy);
  }
};

TEST_P(PhoneSectionsFromDocumentsTest, ConferenceBridgeDocument) {
  CDeviceVersionRecords bundle;
  // The bundle is loaded for the bridge by its pkid, and the root element is built from that
  // bundle.
  ASSERT_TRUE(bundle.loadDevice("cfb1"));
  CXMLDevice root;
  root.BuildFromRecord(bundle, XML_FMT, 6970);
  expectGolden(toXmlText(root), "conference-bridge.cnf.xml");
}

TEST_P(PhoneSectionsFromDocumentsTest, GatewayEndpointPhoneElement) {
  CXMLGatewayPhone phone;
  // The endpoint's phone element is built from sip1's pkid alone.
  phone.BuildFromRSForGW("sip1");
  expectGolden(toXmlText(phone), "gateway-endpoint-phone.xml");
}

// The suite runs on the SQLite backend only; backendName gives the instance its name.
INSTANTIATE_TEST_SUITE_P(SQLite, PhoneSectionsFromDocumentsTest, testing::Values(Backend::SQLite),
                         backendName);

}  // namespace
}  // namespace qtftp::test
