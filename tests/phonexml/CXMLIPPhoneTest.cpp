// The phone document's rows on the cluster fixture: each conditional row present exactly when its
// condition holds, the inheritance chains (status 2 or 3 takes the next level; a text switch only
// for "T"), SSH and enterprise credentials (revealed only into the document, cut on a character
// boundary, never traced), MLPP, the headset URLs, the security-mode rule, what makes a phone a
// visitor, the pool section of a roaming phone and of a roaming visitor, CAPF, encryption,
// legacy service models, service profile files, the time-zone updater, the portal server, the MRA
// domain, the telepresence configuration, the reduced document's server ranks and the
// login-elsewhere document's release rule.
#include "phonexml/CXMLIPPhone.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>

#include "generated/imdb/datetimesetting.h"
#include "generated/imdb/defaults.h"
#include "generated/imdb/devicejson.h"
#include "generated/imdb/devicemobilitydynamic.h"
#include "generated/imdb/processconfig.h"
#include "generated/imdb/srst.h"
#include "generated/imdb/typeuserlocale.h"
#include "generated/imdb/ucserviceprofile.h"
#include "generated/imdb/wifihotspotprofile.h"
#include "generated/imdb/wirelesslanprofile.h"
#include "generated/imdb/wirelesslanprofilegroup.h"
#include "generated/imdb/wirelesslanprofilegroupmember.h"
#include "phonexml/CXMLDevice.h"
#include "phonexml/PhoneCluster.h"
#include "phonexml/PhoneSectionsFromDocuments.h"
#include "service/TraceCapture.h"
#include "support/ClusterSecuritySwitch.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/PhoneSections.h"

namespace qtftp::test {
namespace {

using namespace cluster;

// The clear-text SSH and enterprise values. SetUp seeds them in stored form, and the trace checks
// below search every line for them.
constexpr const char* kSshClear = "ssh-secret-1";
constexpr const char* kEnterpriseClear = "admin-secret-3";

// Fixture on the cluster fixture PhoneDbTest, seeded with three stored credentials in the order
// SSH, digest, enterprise.
class CXMLIPPhoneTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    seed(*this, storedCredential(kSshClear), storedCredential("digest"),
         storedCredential(kEnterpriseClear));
  }
  // Tests flip the global cluster-security switch, so it is reset before the base fixture tears
  // down.
  void TearDown() override {
    qtftp::test::setClusterSecure(false);
    PhoneDbTest::TearDown();
  }
  // Loads the device into a bundle and renders the full document for the given port. CRs are
  // stripped so expectations can use bare \n. EXPECT_TRUE stands where ASSERT_TRUE cannot, since
  // gtest's ASSERT macros need a function returning void.
  static std::string full(const std::string& pkid, int port = 6970) {
    CDeviceVersionRecords bundle;
    EXPECT_TRUE(bundle.loadDevice(pkid)) << pkid;
    CXMLDevice root;
    root.BuildFromRecord(bundle, XML_FMT, port);
    return withoutCr(toXmlText(root));
  }
  // Loads the device the same way, but renders the reduced document from BuildMinimeFromRecord.
  static std::string minime(const std::string& pkid) {
    CDeviceVersionRecords bundle;
    EXPECT_TRUE(bundle.loadDevice(pkid)) << pkid;
    CXMLDevice root;
    root.BuildMinimeFromRecord(bundle);
    return withoutCr(toXmlText(root));
  }
  static bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
  // The text of the first element `name`, or "<none>".
  static std::string value(const std::string& text, const std::string& name) {
    const std::string open = "<" + name + ">";
    const std::size_t at = text.find(open);
    if (at == std::string::npos) {
      return "<none>";
    }
    const std::size_t from = at + open.size();
    // With no closing tag, find gives npos and substr takes the rest of the text.
    return text.substr(from, text.find("</" + name + ">", from) - from);
  }
  // Reads the row by pkid through `get`, lets `how` change it and puts it back. A missing row
  // fails the test before anything is written.
  template <class Row, class Table, class Get, class Change>
  static void change(Table& table, Get get, const std::string& pkid, Change how) {
    Row row;
    ASSERT_TRUE(get(pkid, row)) << pkid;
    how(row);
    put(table, row);
  }
  template <class How>
  static void changeDevice(const std::string& pkid, How how) {
    change<QTFTPDB_DEVICE>(qtftpdb_get_device_table(), qtftpdb_get_device_row_given_device_pkid,
                           pkid, how);
  }
  // Always edits security profile sp1. The plain function pointer accepts only captureless
  // lambdas.
  static void changeProfile(void (*how)(QTFTPDB_SECURITYPROFILE&)) {
    change<QTFTPDB_SECURITYPROFILE>(qtftpdb_get_securityprofile_table(),
                                    qtftpdb_get_securityprofile_row_given_securityprofile_pkid,
                                    "sp1", how);
  }
};

// A visiting phone without its visit row has no effective model, product or protocol; the
// capabilities that follow the row-based product (its own device row's) still hold.
TEST_P(CXMLIPPhoneTest, AVisitingPhoneWithoutItsVisitRowKeepsItsRowBasedCapabilities) {
  // Class 249 and model 15, with no emccdynamic row added for emcc2.
  QTFTPDB_DEVICE visitor = device("emcc2", "EMCC000000000006", 249, 15, kSipProduct, kSip);
  visitor.fkphonetemplate_m = key("pt1");
  put(qtftpdb_get_device_table(), visitor);
  const std::string text = full("emcc2");
  // deviceProtocol reads SCCP although the device row stores the SIP protocol.
  EXPECT_EQ(value(text, "deviceProtocol"), "SCCP");
  // Elements that follow the device row's own product are still written.
  for (const char* rowBased : {"<MissedCallLoggingOption>", "<idleTimeout>", "<commonConfig>"}) {
    EXPECT_TRUE(has(text, rowBased)) << rowBased;
  }
  // Elements that follow the effective model, product or protocol are dropped.
  for (const char* effective : {"<featurePolicyFile>", "<deviceSecurityMode>", "<sipProfile>"}) {
    EXPECT_FALSE(has(text, effective)) << effective;
  }
  EXPECT_FALSE(has(text, "<sipIpV6Addr1>"))
      << "the ordinary pool section: no visit row to take a remote SRST from\n"
      << text;
}

// A phone is a visitor by its model (15) or by its class (249), either alone: it gets the full
// document with the temporary servers of its remote login, and so does its reduced document.
TEST_P(CXMLIPPhoneTest, EitherTheVisitorModelOrTheVisitorClassMakesAVisitingPhone) {
  // One phone of class 1 with model 15 and one of class 249 with the SIP model, so each trigger is
  // tested alone.
  for (auto [pkid, tkclass, model] : std::initializer_list<std::tuple<const char*, int, int>>{
           {"vis15", 1, 15}, {"vis249", 249, kSipModel}}) {
    SCOPED_TRACE(pkid);
    QTFTPDB_DEVICE visitor = device(pkid, pkid, tkclass, model, kSipProduct, kSip);
    visitor.fkphonetemplate_m = key("pt1");
    put(qtftpdb_get_device_table(), visitor);
    // The visit row supplies the effective model, product, protocol and security profile, with the
    // OAuth flag set.
    QTFTPDB_EMCCDYNAMIC visit;
    visit.pkid_m = std::string("ecd-") + pkid;
    visit.fkdevice_m = key(pkid);
    visit.tkmodel_m = kSipModel;
    visit.tkproduct_m = kSipProduct;
    visit.tkdeviceprotocol_m = kSip;
    visit.fksecurityprofile_m = key("sp1");
    visit.sipoauthflag_m = true;
    put(qtftpdb_get_emccdynamic_table(), visit);
    // The remote login's IPv4 prefix with 1 appended becomes tempTFTP1v4, in the full document and
    // in the reduced one.
    remoteLogin(std::string("emr-") + pkid, pkid, "10.3.3.", "fd00::3", "http://visit/logout", "");
    const std::string text = full(pkid);
    EXPECT_EQ(value(text, "fullConfig"), "true");
    EXPECT_EQ(value(text, "tempTFTP1v4"), "10.3.3.1");
    EXPECT_EQ(value(minime(pkid), "tempTFTP1v4"), "10.3.3.1");
  }
}

// An SCCP phone without a template of its own whose login brings another: the missed-call flags
// stop at the line count of its model's default template (one line of the login's two). The
// first line does not log missed calls, while its other status columns are set.
TEST_P(CXMLIPPhoneTest, AnSccpLoginLogsMissedCallsUpToItsModelsDefaultTemplate) {
  // ptD is the SCCP model's default template, reached through the defaults row for that model and
  // protocol.
  phoneTemplate("ptD", 1, kSccpModel, kSccp);
  button("ptD", 1, 9, 1);
  QTFTPDB_DEFAULTS defaults;
  defaults.pkid_m = "def-sccp";
  defaults.tkmodel_m = kSccpModel;
  defaults.tkdeviceprotocol_m = kSccp;
  defaults.fkphonetemplate_m = key("ptD");
  put(qtftpdb_get_defaults_table(), defaults);
  // em2 allows hoteling and has no template of its own.
  QTFTPDB_DEVICE phone = device("em2", "KXP000000000007", 1, kSccpModel, kSccpProduct, kSccp);
  phone.allowhotelingflag_m = true;
  put(qtftpdb_get_device_table(), phone);
  put(qtftpdb_get_device_table(),
      device("prof2", "Bob-Profile", 254, kSccpModel, kSccpProduct, kSccp));
  // Both lines belong to the profile prof2; only the first has missed-call logging turned off.
  QTFTPDB_DEVICENUMPLANMAP first = line("p21", "prof2", "n1", 1, 99);
  first.logmissedcalls_m = false;
  put(qtftpdb_get_devicenumplanmap_table(), first);
  put(qtftpdb_get_devicenumplanmap_table(), line("p22", "prof2", "n2", 2, 99));
  // The login brings template pt2, which is not the template that bounds the flags.
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  login.pkid_m = "emd2";
  login.fkdevice_m = key("em2");
  login.fkdevice_currentloginprofile_m = key("prof2");
  login.fkphonetemplate_m = key("pt2");
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
  // One flag, for the single line counted, and that line's flag off, gives 0.
  EXPECT_EQ(value(full("em2"), "MissedCallLoggingOption"), "0");
}

TEST_P(CXMLIPPhoneTest, EachConditionalRowIsPresentExactlyWhenItsConditionHolds) {
  // A SIP phone of a product and model that support nothing.
  QTFTPDB_DEVICE bare = device("bare1", "KXP000000000009", 1, 999, 999, kSip);
  bare.fkphonetemplate_m = key("pt1");
  put(qtftpdb_get_device_table(), bare);
  // Three documents, built once and compared element by element below.
  const std::string sip = full("sip1");
  const std::string none = full("bare1");
  const std::string sccp = full("sccp1");
  struct Case {
    const char* element;
    bool sip;   // all capabilities
    bool none;  // SIP without capabilities
    bool sccp;  // SCCP with services and missed-call logging
  };
  // Reading a row: sipProfile is in both SIP documents but not in the SCCP one, so it follows the
  // protocol. featurePolicyFile is only in sip1's, so it follows capabilities. sshUserId appears
  // in all three.
  const Case cases[] = {
      {"<portalDefaultServer>", false, false, false},
      {"<tempTFTP1v4>", false, false, false},
      {"<sshUserId>", true, true, true},
      {"<tzdata>", true, true, true},
      {"<featurePolicyFile>", true, false, false},
      {"<mlppIndicationStatus>", true, true, true},
      {"<devicePool ", true, true, true},
      {"<TVS>", true, false, false},
      {"<sipProfile>", true, true, false},
      {"<MissedCallLoggingOption>", true, false, true},
      {"<vendorConfig>", true, true, true},
      {"<commonConfig>", true, false, false},
      {"<enterpriseConfig>", true, false, false},
      {"<versionStamp>", true, true, true},
      {"<deviceSecurityMode>", true, false, false},
      {"<headset>", true, false, false},
      {"<sipOAuthMode>", true, true, false},
      {"<dscpForSCCPPhoneConfig>", true, true, true},
      {"<transportLayerProtocol>", true, true, true},
      {"<dialToneSetting>", true, true, false},
      {"<capfList>", true, true, true},
      {"<encrConfig>", true, true, true},
      {"<phoneServices ", true, true, true},
      {"<ssospServers>", true, true, false},
      {"<MraServiceDomain>", true, true, true},
      {"<mraTrustHash>", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(has(sip, c.element), c.sip);
    EXPECT_EQ(has(none, c.element), c.none);
    EXPECT_EQ(has(sccp, c.element), c.sccp);
  }
}

// Each case rewrites sp1 and the security switch, then checks the SSH pair and a line's digest
// name together.
TEST_P(CXMLIPPhoneTest, SshCredentialsFollowSecurityAndAreCutOnACharacterBoundary) {
  TraceCapture trace;
  struct Case {
    const char* name;
    bool secure;
    bool encrypted;
    bool exclude;
    bool written;
  };
  // Exclusion removes the credentials unless the cluster is secure and the profile encrypts the
  // file. The only case without exclusion writes them.
  const Case cases[] = {
      {"not secure, nothing excluded", false, false, false, true},
      {"not secure, excluded", false, false, true, false},
      {"not secure, encrypted, excluded", false, true, true, false},
      {"secure and encrypted, excluded", true, true, true, true},
      {"secure, not encrypted, excluded", true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtftp::test::setClusterSecure(c.secure);
    QTFTPDB_SECURITYPROFILE sp;
    ASSERT_TRUE(qtftpdb_get_securityprofile_row_given_securityprofile_pkid("sp1", sp));
    sp.tftpencryptedflag_m = c.encrypted;
    sp.excludedigestcredflag_m = c.exclude;
    put(qtftpdb_get_securityprofile_table(), sp);
    const std::string text = full("sip1");
    EXPECT_EQ(has(text, "<sshUserId>cpcadmin</sshUserId>"), c.written);
    EXPECT_EQ(has(text, "<sshPassword>ssh-secret-1</sshPassword>"), c.written);
    EXPECT_EQ(has(text, "<authName>alice-digest</authName>"), c.written)
        << "the lines' digest credentials go with the SSH elements (the profile digests all)";
  }
  // The switch and the exclusion flag are restored so the length cases below write the
  // credentials.
  qtftp::test::setClusterSecure(false);
  changeProfile([](QTFTPDB_SECURITYPROFILE& sp) { sp.excludedigestcredflag_m = false; });

  // The device's own user wins; 64 characters are cut to 50, a two-byte character at the cut
  // goes whole.
  const std::string ascii(64, 'p');
  // 49 ASCII bytes, then a two-byte character at bytes 49 and 50. Cutting at 50 bytes would split
  // it, so it is dropped and 49 characters remain.
  const std::string accented = std::string(49, 'q') + "\xC3\xA9" + "tail";
  // The 64 ASCII characters come out as the first 50.
  for (const auto& [clear, written] :
       {std::pair{ascii, std::string(50, 'p')}, std::pair{accented, std::string(49, 'q')}}) {
    QTFTPDB_DEVICE d;
    ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip1", d));
    // With a user id of its own, the device's own password is written, not the seeded one.
    d.sshuserid_m = "own";
    d.sshpassword_m = storedCredential(clear);
    put(qtftpdb_get_device_table(), d);
    const std::string text = full("sip1");
    EXPECT_EQ(value(text, "sshUserId"), "own");
    EXPECT_EQ(value(text, "sshPassword"), written);
  }
  // A password that does not decrypt is written empty, never as stored.
  changeDevice("sip1", [](QTFTPDB_DEVICE& d) { d.sshpassword_m = "00ff00ff"; });
  EXPECT_EQ(value(full("sip1"), "sshPassword"), "");
  // No trace line may hold the seeded SSH value, a run of ten characters of the long test
  // password, or the enterprise value.
  for (const std::string& line : trace.lines()) {
    EXPECT_EQ(line.find(kSshClear), std::string::npos) << line;
    EXPECT_EQ(line.find("pppppppppp"), std::string::npos) << line;
    EXPECT_EQ(line.find(kEnterpriseClear), std::string::npos) << line;
  }
}

// decryptCredentialsAndReplace works in place on the string, between the given start and end tags.
TEST_P(CXMLIPPhoneTest, EnterprisePasswordIsRevealedOrRemovedNeverKeptStored) {
  TraceCapture trace;
  const std::string stored = storedCredential("pw");
  struct Case {
    const char* name;
    std::string xml;
    std::string expected;
    const char* traced;
  };
  // Only the first element is decrypted. A value that does not decrypt becomes empty, and an empty
  // value stays empty; both are traced. With no end tag, or the end tag before the start tag, the
  // text is left as it is and traced.
  const Case cases[] = {
      {"revealed", "<a><password>" + stored + "</password></a>", "<a><password>pw</password></a>",
       nullptr},
      {"only the first value",
       "<password>" + stored + "</password><password>" + stored + "</password>",
       "<password>pw</password><password>" + stored + "</password>", nullptr},
      {"does not decrypt", "<password>0badc0de</password>", "<password></password>",
       "Decryption failed for <password> tag"},
      {"empty value", "<password></password>x", "<password></password>x",
       "Decryption failed for <password> tag"},
      {"no end tag", "<password>abc", "<password>abc",
       "Tag [<password>] not available for decryption"},
      {"end before start", "</password><password>abc", "</password><password>abc",
       "Tag [<password>] not available for decryption"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = c.xml;
    CXMLIPPhone::decryptCredentialsAndReplace(xml, "<password>", "</password>");
    EXPECT_EQ(xml, c.expected);
    if (c.traced != nullptr) {
      EXPECT_TRUE(trace.contains(c.traced));
    }
  }
  // A decrypted value is never traced together with its tag.
  EXPECT_FALSE(trace.contains("<password>pw"));
}

// Each message gives the values along the chain: a level holding its default status passes on to
// the next one.
TEST_P(CXMLIPPhoneTest, InheritanceChainsTakeTheNextLevelOnTheirDefaultStatus) {
  std::string text = full("sip1");
  EXPECT_EQ(value(text, "singleButtonBarge"), "2") << "device 3, pool 3, parameter 2";
  EXPECT_EQ(value(text, "joinAcrossLines"), "1") << "device 2, pool 2, parameter 1";
  EXPECT_EQ(value(text, "phonePersonalization"), "1") << "device 3, common 3, parameter 1";
  EXPECT_EQ(value(text, "provisioning"), "1") << "device 3, common 1";
  EXPECT_EQ(value(text, "dndCallAlert"), "2") << "device 0, common 2";
  EXPECT_EQ(value(text, "blfAudibleAlertSettingOfIdleStation"), "1") << "device 2, parameter";
  EXPECT_EQ(value(text, "alwaysUsePrimeLine"), "true") << "device 2, common 2, parameter T";
  EXPECT_EQ(value(text, "redirectEnable"), "false") << "configuration 2, parameter 3";
  EXPECT_EQ(value(text, "allowAutoConfig"), "true") << "configuration 2, parameter 1";

  changeDevice("sip1", [](QTFTPDB_DEVICE& d) {
    d.tkbarge_m = 2;
    d.tkstatus_joinacrosslines_m = 0;
  });
  // None of these is the exact capital letter. t and true do not switch on, and f does not count
  // as F, so the TVS section goes.
  params({{"AlwayUsePrimeLine", "t"},
          {"AutoCallPickupEnabled", "true"},
          {"RollBackToPreRookmoor", "f"}});
  text = full("sip1");
  EXPECT_FALSE(has(text, "<TVS>")) << "only \"F\" keeps the security-by-default section";
  EXPECT_EQ(value(text, "singleButtonBarge"), "2") << "a device's own 2 is kept";
  EXPECT_EQ(value(text, "joinAcrossLines"), "0");
  EXPECT_EQ(value(text, "alwaysUsePrimeLine"), "false") << "only \"T\" switches on";
  EXPECT_EQ(value(text, "autoCallPickupEnable"), "false");

  // A login whose profile device is not in the bundle: both 0, no defaults.
  changeDevice("sip1", [](QTFTPDB_DEVICE& d) {
    // Hoteling allowed and barge 3 on the device, together with a login row that stores barge 1.
    d.allowhotelingflag_m = true;
    d.tkbarge_m = 3;
  });
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  login.pkid_m = "emd1";
  login.fkdevice_m = key("sip1");
  // The login points at a profile device that does not exist.
  login.fkdevice_currentloginprofile_m = key("missing-profile");
  login.tkbarge_m = 1;
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
  text = full("sip1");
  // Both values are 0: neither the login's 1 nor the pool or parameter defaults.
  EXPECT_EQ(value(text, "singleButtonBarge"), "0");
  EXPECT_EQ(value(text, "joinAcrossLines"), "0");
}

// Every value a login sets for the phone differs from the device row's and its fallbacks'.
TEST_P(CXMLIPPhoneTest, ALoginTakesItsValuesFromTheLoginRow) {
  supports(kSipProduct, kSipModel, kSip, 78);
  supports(kSipProduct, kSipModel, kSip, 79);
  // sip1 allows hoteling. The profile prof1 (class 254) carries the services and the lines of the
  // login.
  changeDevice("sip1", [](QTFTPDB_DEVICE& d) { d.allowhotelingflag_m = true; });
  put(qtftpdb_get_device_table(),
      device("prof1", "Alice-Profile", 254, kSipModel, kSipProduct, kSip));
  // The login's user becomes userId, while ownerId stays the device's own user.
  add(rows::endUser("u2", "bob"));
  QTFTPDB_TYPEUSERLOCALE locale;
  // Locale 5 is written with the space in its name turned into an underscore, and with its enum as
  // uid.
  locale.enum_m = 5;
  locale.name_m = "Locale Five";
  put(qtftpdb_get_typeuserlocale_table(), locale);
  // The profile's subscribed service replaces the device's own one in phoneServices.
  QTFTPDB_QUILLONSUBSCRIBEDSERVICE svc;
  svc.pkid_m = "qs2";
  svc.fkdevice_m = key("prof1");
  svc.servicename_m = "Profile News";
  svc.fkquillonservice_m = key("qsvc1");
  put(qtftpdb_get_quillonsubscribedservice_table(), svc);
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  login.pkid_m = "emd1";
  login.fkdevice_m = key("sip1");
  login.fkdevice_currentloginprofile_m = key("prof1");
  login.fkenduser_m = key("u2");
  login.fkfeaturecontrolpolicy_m = key("fcp-login");
  login.fksoftkeytemplate_m = key("sk-login");
  login.tkstatus_alwaysuseprimeline_m = 0;
  login.tkstatus_alwaysuseprimelineforvm_m = 1;
  login.tkuserlocale_m = 5;
  login.tkringsetting_dnd_m = 4;
  login.tkbarge_m = 1;
  login.tkstatus_joinacrosslines_m = 0;
  login.tkstatus_mlppindicationstatus_m = 0;
  login.tkpreemption_m = 1;
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
  std::string text = full("sip1");
  // File names are the prefix, the key and .xml. Status and preemption are named through their
  // enumeration rows, so status 0 reads Status-0.
  const std::pair<const char*, const char*> expected[] = {
      {"featurePolicyFile", "FPfcp-login.xml"},
      {"mlppIndicationStatus", "Status-0"},
      {"preemption", "Preempt-1"},
      {"softKeyFile", "SKsk-login.xml"},
      {"alwaysUsePrimeLine", "false"},
      {"alwaysUsePrimeLineVoiceMail", "true"},
      {"dndCallAlert", "4"},
      {"singleButtonBarge", "1"},
      {"joinAcrossLines", "0"},
  };
  for (const auto& [name, written] : expected) {
    EXPECT_EQ(value(text, name), written) << name;
  }
  EXPECT_TRUE(has(text, "<name>Locale_Five</name>\n<uid>5</uid>")) << text;
  EXPECT_TRUE(has(text, "<displayName>Profile News</displayName>")) << "the profile's services";
  EXPECT_FALSE(has(text, "<displayName>News</displayName>"));
  EXPECT_TRUE(has(text,
                  "<userId  serviceProfileFile=\"SPDefault.cnf.xml\">bob</userId>\n"
                  "<ownerId  serviceProfileFile=\"SPDefault.cnf.xml\">alice</ownerId>"));

  // A profile of a product without barge and join across lines: neither login value counts.
  change<QTFTPDB_DEVICE>(qtftpdb_get_device_table(), qtftpdb_get_device_row_given_device_pkid,
                         "prof1", [](QTFTPDB_DEVICE& d) { d.tkproduct_m = 699; });
  login.tkstatus_joinacrosslines_m = 1;
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
  text = full("sip1");
  EXPECT_EQ(value(text, "singleButtonBarge"), "0");
  EXPECT_EQ(value(text, "joinAcrossLines"), "0");
}

// A phone roaming in another pool keeps its home pool's section with the date/time group, the SRST
// reference and the monitor duration of the pool it roams in; a visiting phone takes the first and
// the last but keeps the SRST reference its home cluster reported.
TEST_P(CXMLIPPhoneTest, ARoamingPhoneTakesTimeSrstAndMonitorFromThePoolItRoamsIn) {
  // dp-roam has its own date/time group, its own SRST reference and monitor 77.
  QTFTPDB_DEVICEPOOL roam = rows::devicePool("dp-roam", "Roam", "tg1");
  roam.fkdatetimesetting_m = key("dt-roam");
  roam.fksrst_m = key("srst-roam");
  roam.connectionmonitorduration_m = 77;
  add(roam);
  QTFTPDB_DATETIMESETTING time;
  time.pkid_m = "dt-roam";
  time.name_m = "Roaming time";
  put(qtftpdb_get_datetimesetting_table(), time);
  QTFTPDB_SRST srst;
  srst.pkid_m = "srst-roam";
  srst.name_m = "Branch";
  srst.ipaddr1_m = "10.7.0.1";
  put(qtftpdb_get_srst_table(), srst);
  // The home documents are built before any mobility row exists.
  const std::string homeSip = full("sip1");
  const std::string homeVisitor = full("emcc1");
  for (const char* pkid : {"sip1", "emcc1"}) {
    // Both phones are marked as roaming in dp-roam.
    QTFTPDB_DEVICEMOBILITYDYNAMIC mobility;
    mobility.pkid_m = std::string("dmd-") + pkid;
    mobility.fkdevice_m = key(pkid);
    mobility.fkdevicepool_devicemobility_m = key("dp-roam");
    put(qtftpdb_get_devicemobilitydynamic_table(), mobility);
  }
  // `text` with its one element `from` given as `to`.
  const auto exchanged = [](std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // The element must occur exactly once, so the replacement cannot hit another copy.
    EXPECT_EQ(text.find(from, at + 1), std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const std::string roamingTime =
      "<dateTimeSetting  uuid=\"{dt-roam}\">\n<name>Roaming time</name>\n"
      "<dateTemplate></dateTemplate>\n<timeZone></timeZone>\n</dateTimeSetting>";
  const std::string roamingSrst =
      "<srstInfo  uuid=\"{srst-roam}\">\n<name>Branch</name>\n<srstOption></srstOption>\n"
      "<userModifiable>false</userModifiable>\n<ipAddr1>10.7.0.1</ipAddr1>\n<port1>0</port1>\n"
      "<ipAddr2></ipAddr2>\n<port2>0</port2>\n<ipAddr3></ipAddr3>\n<port3>0</port3>\n"
      "<sipIpAddr1></sipIpAddr1>\n<sipPort1>0</sipPort1>\n<sipIpV6Addr1></sipIpV6Addr1>\n"
      "<sipIpAddr2></sipIpAddr2>\n<sipPort2>0</sipPort2>\n<sipIpAddr3></sipIpAddr3>\n"
      "<sipPort3>0</sipPort3>\n<isSecure>false</isSecure>\n</srstInfo>";
  // The fixture's home pool has no date/time group, no SRST reference and monitor 0.
  const std::string homeTime = "<dateTimeSetting></dateTimeSetting>";
  const std::string homeMonitor = "<connectionMonitorDuration>0</connectionMonitorDuration>";
  const std::string roamingMonitor = "<connectionMonitorDuration>77</connectionMonitorDuration>";
  // sip1 gets all three parts exchanged.
  EXPECT_EQ(full("sip1"), exchanged(exchanged(exchanged(homeSip, homeTime, roamingTime),
                                              "<srstInfo></srstInfo>", roamingSrst),
                                    homeMonitor, roamingMonitor));
  // emcc1 keeps its srstInfo, so only two parts are exchanged.
  EXPECT_EQ(full("emcc1"),
            exchanged(exchanged(homeVisitor, homeTime, roamingTime), homeMonitor, roamingMonitor));
}

// The wireless LAN group is the device's, else its pool's; the hotspot profile the device's, else
// its common phone configuration's, else the parameter's. Each names itself in its profile.
TEST_P(CXMLIPPhoneTest, WirelessSectionsComeFromTheFirstSourceThatNamesOne) {
  // Each group gets one member profile, named after the group.
  for (const char* group : {"wg-dev", "wg-pool"}) {
    QTFTPDB_WIRELESSLANPROFILEGROUP row;
    row.pkid_m = group;
    put(qtftpdb_get_wirelesslanprofilegroup_table(), row);
    QTFTPDB_WIRELESSLANPROFILE profile;
    profile.pkid_m = std::string("p-") + group;
    profile.name_m = std::string("Profile ") + group;
    put(qtftpdb_get_wirelesslanprofile_table(), profile);
    QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER member;
    member.pkid_m = std::string("m-") + group;
    member.fkwirelesslanprofilegroup_m = key(group);
    member.fkwirelesslanprofile_m = key(profile.pkid_m);
    put(qtftpdb_get_wirelesslanprofilegroupmember_table(), member);
  }
  for (const char* hotspot : {"hs-dev", "hs-cpc", "hs-param"}) {
    QTFTPDB_WIFIHOTSPOTPROFILE row;
    row.pkid_m = hotspot;
    row.name_m = std::string("Hotspot ") + hotspot;
    put(qtftpdb_get_wifihotspotprofile_table(), row);
  }
  // The hotspot parameter, for when neither the device nor its configuration names one.
  params({{"WifiHotspotProfile", "hs-param"}});
  struct Case {
    const char* deviceGroup;
    const char* poolGroup;
    const char* deviceHotspot;
    const char* configHotspot;
    const char* group;    // the profile name written, "" for no group
    const char* hotspot;  // the hotspot name written
  };
  // The device's values win. With the device empty, the pool's group and the configuration's
  // hotspot are used. With everything empty there is no group, and the parameter's hotspot is
  // used.
  const Case cases[] = {
      {"wg-dev", "wg-pool", "hs-dev", "hs-cpc", "Profile wg-dev", "Hotspot hs-dev"},
      {"", "wg-pool", "", "hs-cpc", "Profile wg-pool", "Hotspot hs-cpc"},
      {"", "", "", "", "", "Hotspot hs-param"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hotspot);
    QTFTPDB_DEVICE d;
    ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip1", d));
    d.fkwirelesslanprofilegroup_m = key(c.deviceGroup);
    d.fkwifihotspotprofile_m = key(c.deviceHotspot);
    put(qtftpdb_get_device_table(), d);
    QTFTPDB_DEVICEPOOL pool;
    ASSERT_TRUE(qtftpdb_get_devicepool_row_given_devicepool_pkid("dp1", pool));
    pool.fkwirelesslanprofilegroup_m = key(c.poolGroup);
    put(qtftpdb_get_devicepool_table(), pool);
    QTFTPDB_COMMONPHONECONFIG cpc;
    ASSERT_TRUE(qtftpdb_get_commonphoneconfig_row_given_commonphoneconfig_pkid("cpc1", cpc));
    cpc.fkwifihotspotprofile_m = key(c.configHotspot);
    put(qtftpdb_get_commonphoneconfig_table(), cpc);
    const std::string text = full("sip1");
    // With no group, profileName is absent rather than empty.
    EXPECT_EQ(value(text, "profileName"), *c.group ? c.group : "<none>");
    EXPECT_EQ(value(text, "hsProfileName"), c.hotspot);
  }
}

TEST_P(CXMLIPPhoneTest, MlppValuesFromTheMostSpecificLevel) {
  for (auto [pkid, id] : std::initializer_list<std::pair<const char*, const char*>>{
           {"md2", "000077"}, {"md3", "000099"}, {"md4", "000055"}}) {
    QTFTPDB_MLPPDOMAIN domain;
    domain.pkid_m = pkid;
    domain.id_m = id;
    put(qtftpdb_get_mlppdomain_table(), domain);
  }
  // Names for the default status 2 too: a level holding 2 is passed over, not named.
  rows::addEnumeration(qtftpdb_get_typestatus_table(), 2, "Status-2");
  rows::addEnumeration(qtftpdb_get_typepreemption_table(), 2, "Preempt-2");
  // The login row's values differ from the device row's, so that the row read shows.
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  login.pkid_m = "emd1";
  login.fkdevice_m = key("sip1");
  login.fkmlppdomain_m = key("md4");
  login.tkstatus_mlppindicationstatus_m = 0;
  login.tkpreemption_m = 1;
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
  // The expected output: the domain element, then status, preemption and the executive flag.
  const auto values = [](const char* domains, const char* status, const char* preemption,
                         const char* executive) {
    return std::string(domains) + "<mlppIndicationStatus>" + status +
           "</mlppIndicationStatus>\n<preemption>" + preemption +
           "</preemption>\n<executiveOverridePreemptable>" + executive +
           "</executiveOverridePreemptable>\n";
  };
  constexpr const char* kOffParam = "MLPP Indication turned off";
  constexpr const char* kNoPreemptParam = "No preemption allowed";
  struct Case {
    const char* name;
    bool loggedIn;
    const char* deviceDomain;
    int deviceStatus;
    int devicePreemption;
    const char* cpid;
    const char* configDomain;  // the configuration's own domain; its status 1, preemption 0
    const char* clusterDomain;
    const char* executive;
    std::string expected;
  };
  // The domain is the device's, else the configuration's, else the parameter's, else -1. Status
  // and preemption are the device's unless they are 2, else the configuration's, else the
  // parameter texts. Only T makes the executive flag true, and t does not. A login reads
  // everything from its own row.
  const Case cases[] = {
      {"own domain and configuration: one element", false, "md2", 2, 2, "cdc1", "md1", "", "F",
       values("<mlppDomainId>000077</mlppDomainId>\n", "Status-1", "Preempt-0", "false")},
      {"no domain, no configuration: the parameters", false, "", 2, 2, "", "md1", "md3", "T",
       values("<mlppDomainId>000099</mlppDomainId>\n", kOffParam, kNoPreemptParam, "true")},
      {"no domain anywhere", false, "", 2, 2, "", "md1", "gone", "t",
       values("<mlppDomainId>-1</mlppDomainId>\n", kOffParam, kNoPreemptParam, "false")},
      {"own values beat the configuration's", false, "", 0, 1, "cdc1", "md1", "md3", "F",
       values("<mlppDomainId>000042</mlppDomainId>\n", "Status-0", "Preempt-1", "false")},
      {"own values the other way round", false, "md2", 1, 0, "", "md1", "md3", "F",
       values("<mlppDomainId>000077</mlppDomainId>\n", "Status-1", "Preempt-0", "false")},
      {"a configuration without a domain: the parameter's", false, "", 2, 2, "cdc1", "", "md3", "F",
       values("<mlppDomainId>000099</mlppDomainId>\n", "Status-1", "Preempt-0", "false")},
      {"a configuration without a domain and no parameter's", false, "", 2, 2, "cdc1", "", "gone",
       "F", values("<mlppDomainId>-1</mlppDomainId>\n", "Status-1", "Preempt-0", "false")},
      {"a login: the login row's values", true, "md2", 1, 0, "cdc1", "md1", "md3", "F",
       values("<mlppDomainId>000055</mlppDomainId>\n", "Status-0", "Preempt-1", "false")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    params({{"MLPPDomainIdentifier", c.clusterDomain},
            {"ExecutiveOverrideCallPreemptable", c.executive}});
    QTFTPDB_DEVICE d;
    ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip1", d));
    d.fkmlppdomain_m = key(c.deviceDomain);
    d.tkstatus_mlppindicationstatus_m = c.deviceStatus;
    d.tkpreemption_m = c.devicePreemption;
    put(qtftpdb_get_device_table(), d);
    QTFTPDB_COMMONDEVICECONFIG cdc;
    ASSERT_TRUE(qtftpdb_get_commondeviceconfig_row_given_commondeviceconfig_pkid("cdc1", cdc));
    cdc.fkmlppdomain_m = key(c.configDomain);
    put(qtftpdb_get_commondeviceconfig_table(), cdc);
    CXMLIPPhone phone;
    // Logged in, the login row pkid is passed with false; otherwise the device pkid is passed with
    // true. cpid names the common device configuration, or is empty.
    phone.GetMLPPValues(c.loggedIn ? "emd1" : "sip1", !c.loggedIn, c.cpid);
    EXPECT_EQ(withoutCr(toXmlText(phone)), c.expected);
  }
}

TEST_P(CXMLIPPhoneTest, HeadsetUrlsAndSecurityModeRule) {
  // Ports 6971 and 6972 give HTTPS on that same port. Any other value, 0 included, gives HTTP on
  // 6970.
  for (auto [port, config] : std::initializer_list<std::pair<int, const char*>>{
           {6971, "https://{tftp}:6971/headset/config/user/{userid}"},
           {6972, "https://{tftp}:6972/headset/config/user/{userid}"},
           {6973, "http://{tftp}:6970/headset/config/user/{userid}"},
           {6970, "http://{tftp}:6970/headset/config/user/{userid}"},
           {0, "http://{tftp}:6970/headset/config/user/{userid}"}}) {
    CXMLIPPhone phone;
    phone.BuildHeadSetServiceURLs(port);
    EXPECT_EQ(value(withoutCr(toXmlText(phone)), "configURL"), config) << port;
  }
  // Product 700 gets capability 39 and product 701 capability 38; 702 has neither.
  supports(700, 1, kSip, 39);
  supports(701, 1, kSip, 38);
  struct Case {
    int mode, global, cluster, product, expected;
  };
  // Cluster 0 gives 1 even for mode 3, and a non-zero mode otherwise comes back as it is. With
  // mode 0, global 1 or 2 comes back as it is, while global 3 becomes 3, 2 or 0 according to the
  // product's row (700, 701, 702).
  const Case cases[] = {{3, 3, 0, 700, 1}, {2, 3, 1, 700, 2}, {0, 2, 1, 700, 2},
                        {0, 3, 1, 700, 3}, {0, 3, 1, 701, 2}, {0, 3, 1, 702, 0},
                        {0, 1, 1, 700, 1}, {2, 3, 2, 700, 2}, {1, 3, 1, 700, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(CXMLIPPhone::ResolveSecurityMode(c.mode, c.global, c.cluster, c.product, kSip),
              c.expected)
        << c.mode << "/" << c.global << "/" << c.cluster << "/" << c.product;
  }
}

TEST_P(CXMLIPPhoneTest, SecurityModeAndEncryptionFollowTheClusterAndProfile) {
  changeProfile([](QTFTPDB_SECURITYPROFILE& sp) {
    sp.sipoauthflag_m = true;
    sp.tkdevicesecuritymode_m = 3;
    sp.tftpencryptedflag_m = true;
  });
  // With the profile's OAuth flag set and cluster OAuth mode 1, the profile's mode 3 is written.
  params({{"ClusterSIPOAuthMode", "1"}});
  std::string text = full("sip1");
  EXPECT_EQ(value(text, "deviceSecurityMode"), "3");
  EXPECT_EQ(value(text, "sipOAuthMode"), "1");
  EXPECT_EQ(value(text, "encrConfig"), "true") << "security by default and file encryption";
  text = full("emcc1");
  EXPECT_EQ(value(text, "sipOAuthMode"), "0") << "a visiting phone: its visit row's flag";
  EXPECT_EQ(value(text, "deviceSecurityMode"), "3")
      << "the cluster's mode 0: the device's own profile, not the visit row";
  // Without the OAuth flag, the mode drops to 1.
  changeProfile([](QTFTPDB_SECURITYPROFILE& sp) { sp.sipoauthflag_m = false; });
  text = full("sip1");
  EXPECT_EQ(value(text, "deviceSecurityMode"), "1");
  EXPECT_EQ(value(text, "sipOAuthMode"), "0");
  // The OAuth flag set: only the cluster's OAuth mode 1 takes the profile's mode.
  changeProfile([](QTFTPDB_SECURITYPROFILE& sp) { sp.sipoauthflag_m = true; });
  for (const char* oauthMode : {"0", "2"}) {
    params({{"ClusterSIPOAuthMode", oauthMode}});
    EXPECT_EQ(value(full("sip1"), "deviceSecurityMode"), "1") << oauthMode;
  }

  // A secure cluster, of any mode but 0: the profile's mode, and a visiting phone's from its
  // visit row.
  for (const char* clusterMode : {"1", "2"}) {
    SCOPED_TRACE(clusterMode);
    // ClusterSIPOAuthMode is still 2 from the loop above, so the 3 comes from the cluster mode
    // alone. The visitor's 2 comes from its visit row.
    params({{"ClusterSecurityMode", clusterMode}});
    EXPECT_EQ(value(full("sip1"), "deviceSecurityMode"), "3");
    EXPECT_EQ(value(full("emcc1"), "deviceSecurityMode"), "2");
  }

  // A product with encryption only writes the mode too.
  supports(710, kSipModel, kSip, 39);
  // Product 710 has only capability 39.
  put(qtftpdb_get_device_table(), device("enc39", "KXP000000000039", 1, kSipModel, 710, kSip));
  EXPECT_EQ(value(full("enc39"), "deviceSecurityMode"), "3");
  // Security by default without file encryption: no encrypted configuration.
  supports(999, 512, kSip, 98);
  // Capability 98 is added for product 999 and model 512, while sbd1's product is the SIP product.
  put(qtftpdb_get_device_table(), device("sbd1", "KXP000000000098", 1, 512, kSipProduct, kSip));
  EXPECT_EQ(value(full("sbd1"), "encrConfig"), "false");
  // A visiting phone of a model with both: its visit row's flag, not its profile's.
  supports(0, 15, 0, 98);
  supports(0, 15, 0, 51);
  EXPECT_EQ(value(full("emcc1"), "encrConfig"), "false") << "the visit row is not encrypted";
  // With the visit row encrypted and the profile not, encrConfig turns true: for this visitor the
  // visit row decides.
  QTFTPDB_EMCCDYNAMIC visit;
  ASSERT_TRUE(qtftpdb_get_emccdynamic_row_given_emccdynamic_pkid("ecd1", visit));
  visit.tftpencryptedflag_m = true;
  put(qtftpdb_get_emccdynamic_table(), visit);
  changeProfile([](QTFTPDB_SECURITYPROFILE& sp) { sp.tftpencryptedflag_m = false; });
  EXPECT_EQ(value(full("emcc1"), "encrConfig"), "true");
}

// The CAPF authentication mode is 0 only for the operation 1 (none), in both documents.
TEST_P(CXMLIPPhoneTest, CapfAuthModeIsZeroOnlyWithoutACertificateOperation) {
  // Certificate operation 1 gives 0; operations 0 and 2 give 4.
  for (auto [operation, mode] :
       std::initializer_list<std::pair<int, const char*>>{{0, "4"}, {1, "0"}, {2, "4"}}) {
    SCOPED_TRACE(operation);
    changeDevice("sip1", [&](QTFTPDB_DEVICE& d) { d.tkcertificateoperation_m = operation; });
    EXPECT_EQ(value(full("sip1"), "capfAuthMode"), mode);
    EXPECT_EQ(value(minime("sip1"), "capfAuthMode"), mode);
  }
}

// The phone services of the legacy models carry no HTTPS switch; every other model's does.
TEST_P(CXMLIPPhoneTest, PhoneServicesOfLegacyModelsCarryNoHttpsSwitch) {
  // Models 7, 8, 9, 431, 30008 and 30019 are legacy here; 10 and the SIP model are not.
  for (int model : {7, 8, 9, 431, 30008, 30019, 10, kSipModel}) {
    SCOPED_TRACE(model);
    changeDevice("sip1", [&](QTFTPDB_DEVICE& d) { d.tkmodel_m = model; });
    const bool legacy = model != 10 && model != kSipModel;
    EXPECT_EQ(has(full("sip1"), legacy ? "<phoneServices>" : "<phoneServices  useHTTPS=\"true\">"),
              true);
  }
}

// The service profile file names the user's profile, unless there is none or it is the default.
TEST_P(CXMLIPPhoneTest, ServiceProfileFileNamesTheUsersProfileUnlessItIsTheDefault) {
  for (auto [pkid, isDefault] : std::initializer_list<std::pair<const char*, bool>>{
           {"ucp-own", false}, {"ucp-default", true}}) {
    QTFTPDB_UCSERVICEPROFILE profile;
    profile.pkid_m = pkid;
    profile.isdefault_m = isDefault;
    put(qtftpdb_get_ucserviceprofile_table(), profile);
  }
  // An empty key, or a row flagged as the default, gives SPDefault. A key with no row (gone) is
  // still named, as SPgone.cnf.xml.
  for (auto [profile, file] : std::initializer_list<std::pair<const char*, const char*>>{
           {"", "SPDefault.cnf.xml"},
           {"ucp-own", "SPucp-own.cnf.xml"},
           {"ucp-default", "SPDefault.cnf.xml"},
           {"gone", "SPgone.cnf.xml"}}) {
    SCOPED_TRACE(profile);
    QTFTPDB_ENDUSER user;
    ASSERT_TRUE(qtftpdb_get_enduser_row_given_enduser_pkid("u1", user));
    user.fkucserviceprofile_m = key(profile);
    put(qtftpdb_get_enduser_table(), user);
    EXPECT_TRUE(has(full("sip1"),
                    "<userId  serviceProfileFile=\"" + std::string(file) + "\">alice</userId>"));
  }
}

// The time-zone updater: the low-down one only when the product's DST format reads 1.
TEST_P(CXMLIPPhoneTest, TheDstFormatCapabilityPicksTheLowDownUpdaterOnlyForOne) {
  // Pre-increment gives products 621 to 623, one per format, so each case reads a capability row
  // of its own.
  int product = 620;
  for (auto [format, updater] : std::initializer_list<std::pair<const char*, const char*>>{
           {"1", "tzupdater-lodown.jar"}, {"2", "tzupdater.jar"}, {"0", "tzupdater.jar"}}) {
    SCOPED_TRACE(format);
    supports(++product, kSipModel, kSip, 100, format);
    changeDevice("sip1", [&](QTFTPDB_DEVICE& d) { d.tkproduct_m = product; });
    EXPECT_EQ(value(full("sip1"), "tzupdater"), updater);
  }
}

// The portal's default server: the node the parameter names, else the voice publisher node.
TEST_P(CXMLIPPhoneTest, PortalDefaultServerIsTheNamedNodeElseThePublisher) {
  // Node pn2, with role 2, is the node the parameter names.
  QTFTPDB_PROCESSNODE portal = rows::processNode("pn2", "portal.example.com");
  portal.tkprocessnoderole_m = 2;
  add(portal);
  // An empty parameter falls back to the publisher node, localhost on the fixture. An unknown node
  // drops the element.
  for (auto [named, server] : std::initializer_list<std::pair<const char*, const char*>>{
           {"", "localhost"}, {"pn2", "portal.example.com"}, {"gone", "<none>"}}) {
    SCOPED_TRACE(named);
    // The parameter row keeps one pkid, so each iteration overwrites it.
    QTFTPDB_PROCESSCONFIG config;
    config.pkid_m = "pc-portal";
    config.paramname_m = "VXMUserOptionsPortalDefaultServer";
    config.paramvalue_m = named;
    put(qtftpdb_get_processconfig_table(), config);
    EXPECT_EQ(value(full("sip1"), "portalDefaultServer"), server);
  }
}

// The MRA service domain: the device's, else its pool's, else the default one.
TEST_P(CXMLIPPhoneTest, MraServiceDomainOfTheDeviceElseItsPoolElseTheDefault) {
  for (auto [pkid, domains] : std::initializer_list<std::pair<const char*, const char*>>{
           {"mra-dev", "own.example.com"}, {"mra-pool", "pool.example.com"}}) {
    QTFTPDB_MRASERVICEDOMAIN row;
    row.pkid_m = pkid;
    row.servicedomains_m = domains;
    put(qtftpdb_get_mraservicedomain_table(), row);
  }
  struct Case {
    const char* device;
    const char* pool;
    const char* domain;
  };
  // A device key with no row drops the element and does not fall back to the pool.
  const Case cases[] = {{"mra-dev", "mra-pool", "own.example.com"},
                        {"", "mra-pool", "pool.example.com"},
                        {"", "", "mra.example.com"},
                        {"mra-gone", "mra-pool", "<none>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    changeDevice("sip1", [&](QTFTPDB_DEVICE& d) { d.fkmraservicedomain_m = key(c.device); });
    change<QTFTPDB_DEVICEPOOL>(
        qtftpdb_get_devicepool_table(), qtftpdb_get_devicepool_row_given_devicepool_pkid, "dp1",
        [&](QTFTPDB_DEVICEPOOL& pool) { pool.fkmraservicedomain_m = key(c.pool); });
    EXPECT_EQ(value(full("sip1"), "MraServiceDomain"), c.domain);
  }
}

// The telepresence configuration goes with the vendor configuration only for a model that
// supports it and a device that has one.
TEST_P(CXMLIPPhoneTest, ExtendedConfigurationOnlyForATelepresenceModelThatHasOne) {
  // Capability 173 is added for model 530 only.
  supports(kSipProduct, 530, kSip, 173);
  struct Case {
    const char* pkid;
    int model;
    bool json;
    const char* vendor;
  };
  // Nested JSON keys are joined with a space and the value is quoted, then escaped, so a quote
  // becomes &quot; and < becomes &lt;. tp2 has no JSON row and tp3's model 531 lacks the
  // capability, so both write an empty vendorConfig.
  const Case cases[] = {
      {"tp1", 530, true,
       "<vendorConfig>\n<xConfiguration>\nVideo Level:&quot;1&lt;2&quot;</xConfiguration>\n"
       "</vendorConfig>"},
      {"tp2", 530, false, "<vendorConfig>\n</vendorConfig>"},
      {"tp3", 531, true, "<vendorConfig>\n</vendorConfig>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pkid);
    put(qtftpdb_get_device_table(), device(c.pkid, c.pkid, 1, c.model, kSipProduct, kSip));
    if (c.json) {
      QTFTPDB_DEVICEJSON row;
      row.pkid_m = std::string("json-") + c.pkid;
      row.fkdevice_m = key(c.pkid);
      row.data_m = R"({"Video": {"Level": "1<2"}})";
      put(qtftpdb_get_devicejson_table(), row);
    }
    const std::string text = full(c.pkid);
    EXPECT_TRUE(has(text, c.vendor)) << text;
  }
}

TEST_P(CXMLIPPhoneTest, CrossClusterPhoneAddressingComesFromItsVisitRow) {
  struct Case {
    int mode, autoConfig, dad, redirect, echo;
    const char* expected;
  };
  // Read by another flag's rule (any value but 0, or only 1), another flag's value changes the
  // flag in some case; a 3 is true only by the first rule.
  const Case cases[] = {
      {1, 3, 0, 1, 3,
       "<ipAddressMode>1</ipAddressMode>\n<allowAutoConfig>true</allowAutoConfig>\n"
       "<dadEnable>false</dadEnable>\n<redirectEnable>true</redirectEnable>\n"
       "<echoMultiEnable>false</echoMultiEnable>\n"},
      {0, 0, 3, 3, 1,
       "<ipAddressMode>0</ipAddressMode>\n<allowAutoConfig>false</allowAutoConfig>\n"
       "<dadEnable>true</dadEnable>\n<redirectEnable>false</redirectEnable>\n"
       "<echoMultiEnable>true</echoMultiEnable>\n"},
      {2, 0, 5, 3, 1,
       "<ipAddressMode>2</ipAddressMode>\n<allowAutoConfig>false</allowAutoConfig>\n"
       "<dadEnable>true</dadEnable>\n<redirectEnable>false</redirectEnable>\n"
       "<echoMultiEnable>true</echoMultiEnable>\n"},
  };
  // autoConfig and dad follow the any-non-zero rule, so 3 and 5 give true. redirect and echo
  // follow the only-1 rule, so 3 gives false.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    QTFTPDB_EMCCDYNAMIC visit;
    ASSERT_TRUE(qtftpdb_get_emccdynamic_row_given_emccdynamic_pkid("ecd1", visit));
    visit.tkipaddressingmode_m = c.mode;
    visit.tkstatus_allowipv6autoconfigforphones_m = c.autoConfig;
    visit.tkstatus_allowipv6duplicateaddressdetection_m = c.dad;
    visit.tkstatus_ipv6acceptredirectmessages_m = c.redirect;
    visit.tkstatus_ipv6replymulticastechorequest_m = c.echo;
    put(qtftpdb_get_emccdynamic_table(), visit);
    EXPECT_TRUE(has(full("emcc1"), c.expected));
  }
}

// The full and the reduced document alike: mode 0 unless the service has IPv6 (exactly "T"),
// else the common device configuration's mode (1 here), else 2; the reduced document names the
// servers' IPv6 addresses only with IPv6.
TEST_P(CXMLIPPhoneTest, AddressingModeFollowsTheIpv6SwitchThenTheCommonConfiguration) {
  changeProfile([](QTFTPDB_SECURITYPROFILE& sp) { sp.sipoauthflag_m = true; });
  struct Case {
    const char* ipv6;
    bool commonConfig;
    const char* mode;
  };
  // T with cdc1 gives that configuration's mode 1, and T with a missing configuration gives 2. F
  // and the lower-case t give 0.
  const Case cases[] = {{"T", true, "1"},  {"T", false, "2"}, {"F", true, "0"},
                        {"F", false, "0"}, {"t", true, "0"},  {"t", false, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ipv6 << (c.commonConfig ? " with" : " without"));
    param("EnableIPV6", c.ipv6);
    changeDevice("sip1", [&c](QTFTPDB_DEVICE& d) {
      d.fkcommondeviceconfig_m = key(c.commonConfig ? "cdc1" : "gone");
    });
    EXPECT_EQ(value(full("sip1"), "ipAddressMode"), c.mode);
    const std::string reduced = minime("sip1");
    EXPECT_EQ(value(reduced, "ipAddressMode"), c.mode);
    const std::string members = value(reduced, "members");
    EXPECT_NE(members, "<none>");
    // The server's IPv6 address appears among the members only for exactly T.
    EXPECT_EQ(has(members, "<ipv6Addr>::1</ipv6Addr>"), std::string(c.ipv6) == "T") << members;
  }
}

TEST_P(CXMLIPPhoneTest, ReducedDocumentRanksTheServersItCanName) {
  changeProfile([](QTFTPDB_SECURITYPROFILE& sp) { sp.sipoauthflag_m = true; });
  // tv2 names a node that does not exist. tv3 points at pn1, with priority 3 and OAuth port 5000 +
  // 3 = 5003.
  for (auto [pkid, node, priority] :
       std::initializer_list<std::tuple<const char*, const char*, int>>{{"tv2", "no-such-node", 2},
                                                                        {"tv3", "pn1", 3}}) {
    QTFTPDB_TELVANE server = rows::server(pkid, node);
    server.sipoauthport_m = 5000 + priority;
    add(server);
    add(rows::groupMember(std::string("tgm-") + pkid, "tg1", pkid, priority));
  }
  const std::string document = minime("sip1");
  // Only the part before TVS is checked, so server entries inside TVS do not count.
  const std::string text = document.substr(0, document.find("<TVS>"));
  EXPECT_TRUE(has(text, "<member  priority=\"0\">"));
  // tv3 is written at rank 1, after the fixture's own server at rank 0. Ranks are renumbered over
  // the servers that can be named, not taken from the stored priority 3.
  EXPECT_TRUE(has(text,
                  "<member  priority=\"1\">\n<telvane>\n<ipv6Addr>::1</ipv6Addr>\n"
                  "<processNodeName>localhost</processNodeName>\n<ports>\n"
                  "<sipOAuthPort>5003</sipOAuthPort>"))
      << text;
  EXPECT_FALSE(has(text, "priority=\"2\"")) << "a server without its node is left out";
}

TEST_P(CXMLIPPhoneTest, LoginElsewhereEncryptsOnlyForRelease9AndLater) {
  struct Case {
    const char* version;
    bool profile;
    bool encrypted;  // the profile's flag
    const char* encr;
  };
  // Release 9 and later, with the profile flag set, give true. 8.6.2, an empty version and a
  // non-numeric one give false. A missing profile drops encrConfig altogether.
  const Case cases[] = {{"8.6.2", true, true, "false"}, {"9.0", true, true, "true"},
                        {"10.5", true, true, "true"},   {"10.5", true, false, "false"},
                        {"12", true, true, "true"},     {"", true, true, "false"},
                        {"x.1", true, true, "false"},   {"11", false, true, "<none>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.encrypted);
    QTFTPDB_REMOTECLUSTER east;
    ASSERT_TRUE(qtftpdb_get_remotecluster_row_given_remotecluster_pkid("rc1", east));
    east.version_m = c.version;
    put(qtftpdb_get_remotecluster_table(), east);
    QTFTPDB_SECURITYPROFILE sp;
    ASSERT_TRUE(qtftpdb_get_securityprofile_row_given_securityprofile_pkid("sp1", sp));
    sp.tftpencryptedflag_m = c.encrypted;
    put(qtftpdb_get_securityprofile_table(), sp);
    QTFTPDB_DEVICE d;
    ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("away1", d));
    d.fksecurityprofile_m = key(c.profile ? "sp1" : "gone");
    put(qtftpdb_get_device_table(), d);
    const std::string text = full("away1");
    EXPECT_EQ(value(text, "encrConfig"), c.encr);
    // In every case the SSH, certificate hash and CAPF elements are left out.
    EXPECT_FALSE(has(text, "<sshUserId>"));
    EXPECT_FALSE(has(text, "<certHash>"));
    EXPECT_FALSE(has(text, "<capfList>"));
  }
}

// The login-elsewhere document asks the model for the TVS section (feature 98) and the product
// for the group vendor configuration (feature 91): each alone, on a product or model without
// rows of its own.
TEST_P(CXMLIPPhoneTest, LoginElsewhereAsksTheModelForTvsAndTheProductForGroupConfiguration) {
  struct Case {
    const char* name;
    int product;
    int model;
    bool tvs;
    bool groupConfig;
  };
  // A product without features of its own loses the group configuration but keeps TVS. A model
  // without them loses TVS and keeps the group configuration.
  const Case cases[] = {{"OwnProductAndModel", kSipProduct, kSipModel, true, true},
                        {"ProductWithoutFeatures", 698, kSipModel, true, false},
                        {"ModelWithoutFeatures", kSipProduct, 598, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changeDevice("away1", [&c](QTFTPDB_DEVICE& d) {
      d.tkproduct_m = c.product;
      d.tkmodel_m = c.model;
    });
    const std::string text = full("away1");
    EXPECT_EQ(has(text, "<TVS>"), c.tvs);
    EXPECT_EQ(has(text, "<commonConfig>"), c.groupConfig);
    EXPECT_EQ(has(text, "<enterpriseConfig>"), c.groupConfig);
  }
}

// A SIP OAuth phone whose pool's group has no members: the pool's elements stay empty and the
// document ends there, without the TVS section or the trust hash.
TEST_P(CXMLIPPhoneTest, ReducedDocumentOfAGroupWithoutMembersEndsAfterThePool) {
  changeProfile([](QTFTPDB_SECURITYPROFILE& sp) { sp.sipoauthflag_m = true; });
  // An empty server group, then pool dp1 is repointed to it.
  add(rows::serverGroup("tg-empty", "Empty"));
  change<QTFTPDB_DEVICEPOOL>(
      qtftpdb_get_devicepool_table(), qtftpdb_get_devicepool_row_given_devicepool_pkid, "dp1",
      [](QTFTPDB_DEVICEPOOL& pool) { pool.fktelvanegroup_m = key("tg-empty"); });
  const std::string text = minime("sip1");
  const std::string tail =
      "<sipOAuthMode>1</sipOAuthMode>\n<devicePool>\n<telvaneGroup>\n<members></members>\n"
      "</telvaneGroup>\n</devicePool>\n</device>\n";
  // Makes sure substr below cannot be given a text shorter than the tail.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
}

TEST_P(CXMLIPPhoneTest, MissingRowsDropOrEmptyTheirElementsWithATraceNeverStopTheBuild) {
  TraceCapture trace;
  QTFTPDB_DEVICE orphan = device("orphan1", "KXP00000000000F", 1, kSipModel, kSipProduct, kSip);
  // Five foreign keys are pointed at the same missing key through pointers to the row's members.
  for (const std::string** link :
       {&orphan.fkdevicepool_m, &orphan.fkcommondeviceconfig_m, &orphan.fkcommonphoneconfig_m,
        &orphan.fksecurityprofile_m, &orphan.fkenduser_m}) {
    *link = key("gone");
  }
  orphan.fkphonetemplate_m = key("gone-template");
  orphan.fksipprofile_m = key("gone-profile");
  // Without a user of its own, the device's own password, not the missing configuration's.
  orphan.sshpassword_m = storedCredential("orphan-ssh");
  put(qtftpdb_get_device_table(), orphan);
  const std::string text = full("orphan1");
  // rfind from position 0 checks that the document starts with this device element.
  EXPECT_EQ(text.rfind("<device  xsi:type=\"dcx:XIPPhone\" ctiid=\"7\" uuid=\"{orphan1}\">", 0),
            0U);
  EXPECT_TRUE(has(text, "<sipLines></sipLines>")) << "no template: no lines";
  EXPECT_EQ(value(text, "userId"), "");
  EXPECT_EQ(value(text, "ownerId"), "");
  EXPECT_EQ(value(text, "voipControlPort"), "0") << "a missing security profile reads as zeros";
  // The device's own stored SSH password is decrypted and written.
  EXPECT_EQ(value(text, "sshPassword"), "orphan-ssh");
  // A default status with its row missing goes on to the parameter, not to the empty row's 0.
  const std::pair<const char*, const char*> fallbacks[] = {
      {"alwaysUsePrimeLine", "true"}, {"phonePersonalization", "1"}, {"singleButtonBarge", "2"},
      {"joinAcrossLines", "1"},       {"provisioning", "2"},
  };
  for (const auto& [name, written] : fallbacks) {
    EXPECT_EQ(value(text, name), written) << name;
  }
  // Each DSCP element with its traffic class is taken from its own parameter.
  EXPECT_TRUE(has(text,
                  "<dscpForAudio>184</dscpForAudio>\n"
                  "<dscpVideo  tcl=\"AF43\">136</dscpVideo>\n"
                  "<dscpAudioForVideo  tcl=\"AF42\">28</dscpAudioForVideo>\n"
                  "<dscpForTelepresence  tcl=\"CS4\">30</dscpForTelepresence>\n"
                  "<dscpAudioForTelepresence>32</dscpAudioForTelepresence>\n"))
      << "a missing SIP profile: every traffic class from its own parameter\n"
      << text;
  EXPECT_TRUE(has(text, "</device>"));
  // Each missing row leaves its own trace line, and the build still reaches the closing device
  // tag.
  EXPECT_TRUE(trace.contains("*** phonetemplate Record[gone-template] Not Found ***"));
  EXPECT_TRUE(trace.contains("*** No enduser Record Found***"));
  EXPECT_TRUE(trace.contains("*** No owner user Record Found***"));
}

TEST_P(CXMLIPPhoneTest, MediaResourcesAndGatewaysGetTheirOwnDocuments) {
  put(qtftpdb_get_device_table(), device("cfb1", "CFB_1", 4, 30, 0, 0));
  // The document is built for port 6971.
  const std::string text = full("cfb1", 6971);
  EXPECT_EQ(text.rfind("<device  xsi:type=\"dcx:XDevice\" ctiid=\"7\" uuid=\"{cfb1}\">", 0), 0U)
      << "a conference bridge of model 30 gets the media-resource document\n"
      << text;
  EXPECT_FALSE(has(text, "<?xml")) << "no declaration outside the phone documents";

  // A gateway of its own model carries its device pool; one of the shared models does not.
  installPhoneSections(std::make_unique<PhoneSectionsFromDocuments>());
  struct Case {
    const char* pkid;
    int model;
    int protocol;
    bool pool;
  };
  // The own models 30 and 42 carry the pool. The shared models 120 and 121, with protocols 3 and
  // 12, do not.
  const Case cases[] = {{"gw30", 30, 0, true},
                        {"gw120", 120, 3, false},
                        {"gw42", 42, 0, true},
                        {"gw121", 121, 12, false}};
  for (const Case& c : cases) {
    put(qtftpdb_get_device_table(), device(c.pkid, c.pkid, 2, c.model, 0, c.protocol));
    EXPECT_EQ(has(full(c.pkid), "<devicePool "), c.pool) << c.pkid;
  }
  installPhoneSections(nullptr);
}

// Runs each test of the suite once on the SQLite backend, named through backendName.
INSTANTIATE_TEST_SUITE_P(SQLite, CXMLIPPhoneTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
