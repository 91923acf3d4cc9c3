// The SIP line section and the SCCP missed-call walk on the cluster fixture: the line index that a
// missing row still uses up, intercom lines of another device, the message-waiting lamp tables,
// directory URIs, an extension-mobility login with its missed-call limit and call maximum; and
// the template helpers on their own.
#include "phonexml/CXMLSIPLines.h"

#include <gtest/gtest.h>

#include <string>

#include "generated/imdb/modelfeaturemap.h"
#include "phonexml/CXMLSCCPLines.h"
#include "phonexml/PhoneCluster.h"
#include "phonexml/PhoneTemplates.h"
#include "xml/CDeviceVersionRecords.h"

namespace qtftp::test {
namespace {

using namespace cluster;

class CXMLSIPLinesTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    seed(*this, "", "", "");
  }
  // The lines of `pkid` built as the phone document builds them.
  static std::string build(const std::string& pkid, CXMLSIPLines& lines) {
    CDeviceVersionRecords bundle;
    EXPECT_TRUE(bundle.loadDevice(pkid));
    const QTFTPDB_DEVICE& d = bundle.m_deviceRow;
    lines.BuildFromRecord(bundle, d.tkproduct_m, d.tkmodel_m, d.tkdeviceprotocol_m);
    lines.PutName("sipLines");
    return withoutCr(toXmlText(lines));
  }
  static std::string missedCalls(const std::string& pkid) {
    CDeviceVersionRecords bundle;
    EXPECT_TRUE(bundle.loadDevice(pkid));
    CXMLSCCPLines sccp;
    sccp.BuildFromRecord(bundle);
    EXPECT_EQ(toXmlText(sccp), "") << "the walk adds no XML";
    return sccp.sLogMissedCalls;
  }
};

TEST_P(CXMLSIPLinesTest, AMissingLineRowStillUsesUpItsIndex) {
  qtftpdb_get_devicenumplanmap_table().remove("m1", nullptr);
  CXMLSIPLines lines;
  const std::string text = build("sip1", lines);
  EXPECT_EQ(text.find("button=\"1\""), std::string::npos);
  EXPECT_NE(text.find("<line  button=\"2\" lineIndex=\"2\">"), std::string::npos) << text;
  EXPECT_EQ(lines.extNumMask, "") << "button 1 is no line";
  EXPECT_EQ(lines.sLogMissedCalls, "000");
}

// A service URL on button 1 and a speed dial between the lines: each line keeps its index but
// is written under its own button, and the lamp policy and the external mask follow the button.
TEST_P(CXMLSIPLinesTest, LinesOnOtherButtonsThanTheirIndexKeepEveryValueOfTheirButton) {
  phoneTemplate("ptS", 4, kSipModel, kSip);
  button("ptS", 1, 20, 1);
  button("ptS", 2, 9, 1);
  button("ptS", 3, 2, 1);
  button("ptS", 4, 9, 2);
  QTFTPDB_DEVICE phone;
  ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip1", phone));
  phone.fkphonetemplate_m = key("ptS");
  put(qtftpdb_get_device_table(), phone);

  CXMLSIPLines lines;
  const std::string text = build("sip1", lines);
  const auto line = [](const char* head, const char* label, const char* name, const char* uri,
                       const char* display, const char* shared, const char* lamp,
                       const char* contact) {
    return std::string(head) + "<featureID>9</featureID>\n<featureLabel>" + label +
           "</featureLabel>\n<proxy>USETELVANE</proxy>\n<port>5060</port>\n<name>" + name +
           "</name>\n" + uri + "<displayName>" + display +
           "</displayName>\n<autoAnswer>\n<autoAnswerEnabled>2</autoAnswerEnabled>\n"
           "</autoAnswer>\n<callWaiting>3</callWaiting>\n<sharedLine>" +
           shared + "</sharedLine>\n<messageWaitingLampPolicy>" + lamp +
           "</messageWaitingLampPolicy>\n<messageWaitingAMWI>1</messageWaitingAMWI>\n"
           "<messagesNumber></messagesNumber>\n<ringSettingIdle>0</ringSettingIdle>\n"
           "<ringSettingActive>0</ringSettingActive>\n<contact>" +
           contact +
           "</contact>\n<forwardCallInfoDisplay>\n<callerName>true</callerName>\n"
           "<callerNumber>false</callerNumber>\n<redirectedNumber>false</redirectedNumber>\n"
           "<dialedNumber>true</dialedNumber>\n</forwardCallInfoDisplay>\n"
           "<maxNumCalls>4</maxNumCalls>\n<busyTrigger>2</busyTrigger>\n"
           "<externalLineNumberMask>+1408555XXXX</externalLineNumberMask>\n</line>\n";
  };
  const std::string expected =
      "<sipLines>\n"
      "<line  button=\"1\">\n<featureID>20</featureID>\n<featureLabel>News</featureLabel>\n"
      "<serviceURI>http://news.example.com/?a=1&amp;b=2+3</serviceURI>\n</line>\n" +
      line("<line  button=\"2\" lineIndex=\"1\">\n", "Line 1", "+14085550100",
           "<directoryUri  type=\"primary\">alice@example.com</directoryUri>\n", "Alice", "false",
           "0", "m1") +
      "<line  button=\"3\">\n<featureID>2</featureID>\n<featureLabel>Home</featureLabel>\n"
      "<speedDialNumber>5551234</speedDialNumber>\n<speedDialIndex>1</speedDialIndex>\n</line>\n" +
      line("<line  button=\"4\" lineIndex=\"2\">\n", "Line 2", "1001", "", "Front desk", "true",
           "2", "m2") +
      "</sipLines>\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(lines.extNumMask, "") << "button 1 holds no line";
  EXPECT_EQ(lines.sLogMissedCalls, "10");
}

TEST_P(CXMLSIPLinesTest, AnIntercomLineOfAnotherDeviceIsLeftOutWithAZero) {
  numplan("n3", "2000", "someone-else");
  CXMLSIPLines lines;
  const std::string text = build("sip1", lines);
  EXPECT_EQ(text.find("<featureID>23</featureID>"), std::string::npos);
  EXPECT_EQ(lines.sLogMissedCalls, "100");
  EXPECT_EQ(lines.extNumMask, "+1408555XXXX");
}

TEST_P(CXMLSIPLinesTest, ThreeEndUserUrisCarryNoPrimaryType) {
  for (const char* pkid : {"uri2", "uri3"}) {
    QTFTPDB_NUMPLANURI uri;
    uri.pkid_m = pkid;
    uri.fknumplan_m = key("n1");
    uri.fkendusernumplanmap_m = key("eunm1");
    uri.uri_m = std::string(pkid) + "@example.com";
    put(qtftpdb_get_numplanuri_table(), uri);
  }
  CXMLSIPLines lines;
  const std::string text = build("sip1", lines);
  EXPECT_NE(text.find("<directoryUri>uri2@example.com</directoryUri>"), std::string::npos);
  EXPECT_EQ(text.find("type=\"primary\""), std::string::npos);
}

TEST_P(CXMLSIPLinesTest, MessageWaitingLampPolicyTables) {
  struct Case {
    unsigned policy;
    const char* mwlPolicy;
    int button;
    const char* expected;
  };
  const Case cases[] = {
      {1, "0", 1, "3"}, {2, "0", 1, "2"}, {3, "0", 2, "1"}, {4, "0", 1, "0"}, {5, "0", 1, "3"},
      {0, "0", 1, "3"}, {0, "0", 2, "0"}, {0, "2", 1, "1"}, {0, "2", 2, "0"}, {0, "4", 2, "2"},
      {0, "6", 1, "0"}, {0, "7", 1, "3"}, {0, "7", 2, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.policy) + "/" + c.mwlPolicy + "/" + std::to_string(c.button));
    param("MWLPolicy", c.mwlPolicy);
    EXPECT_EQ(CXMLSIPLines::getMWLPolicySetting(c.policy, c.button), c.expected);
  }
}

TEST_P(CXMLSIPLinesTest, LoginWithAProfileLimitsMissedCallsAndBoundsCalls) {
  // The phone's own template has one line position; the login's template is pt1.
  QTFTPDB_DEVICE phone = device("em1", "KXP000000000005", 1, kSipModel, kSipProduct, kSip);
  phone.fkphonetemplate_m = key("ptK");
  phone.allowhotelingflag_m = true;
  put(qtftpdb_get_device_table(), phone);
  phoneTemplate("ptK", 3, kSipModel, kSip);
  button("ptK", 1, 9, 1);
  QTFTPDB_DEVICE profile = device("prof1", "Alice-Profile", 254, kSipModel, kSipProduct, kSip);
  put(qtftpdb_get_device_table(), profile);
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  login.pkid_m = "emd1";
  login.fkdevice_m = key("em1");
  login.fkdevice_currentloginprofile_m = key("prof1");
  login.fkphonetemplate_m = key("pt1");
  login.mismatchedlogin_m = true;
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
  put(qtftpdb_get_devicenumplanmap_table(), line("p1", "prof1", "n1", 1, 99));
  put(qtftpdb_get_devicenumplanmap_table(), line("p2", "prof1", "n2", 2, 99));

  CXMLSIPLines lines;
  const std::string text = build("em1", lines);
  EXPECT_EQ(lines.sLogMissedCalls, "1") << "limit 1: the own template's one line";
  EXPECT_NE(text.find("<line  button=\"2\" lineIndex=\"2\">"), std::string::npos)
      << "positions come from the own template (3): buttons 1 to 3\n"
      << text;
  EXPECT_EQ(text.find("button=\"4\""), std::string::npos);
  EXPECT_EQ(text.find("<sharedLine>false</sharedLine>"), std::string::npos)
      << "every line is shared under a login";
  EXPECT_NE(text.find("<maxNumCalls>2</maxNumCalls>\n<busyTrigger>2</busyTrigger>"),
            std::string::npos)
      << "the device maximum 2 of capability 30 bounds the line's 4";
}

TEST_P(CXMLSIPLinesTest, SccpMissedCallFlagsPerLineButton) {
  EXPECT_EQ(missedCalls("sccp1"), "10") << "line 1 logs, line 2 has no map row";
}

TEST(PhoneTemplatesTest, LineCountsDefaultsAndTexts) {
  using namespace cluster;
  phoneTemplate("t1", 3, 501, 11);
  button("t1", 1, 9, 1);
  button("t1", 2, 2, 1);  // not fixed only when it is a line: counts not
  QTFTPDB_PHONEBUTTON configurable;
  configurable.pkid_m = "t1-c";
  configurable.fkphonetemplate_m = key("t1");
  configurable.buttonnum_m = 3;
  configurable.tkfeature_m = 21;
  configurable.isfixedfeature_m = false;
  put(qtftpdb_get_phonebutton_table(), configurable);
  EXPECT_EQ(GetNumOfLines("t1", true), 1) << "the model does not support lines";
  QTFTPDB_MODELFEATUREMAP lineFeature;
  lineFeature.enum_m = 1;
  lineFeature.tkmodel_m = 501;
  lineFeature.tkdeviceprotocol_m = 11;
  lineFeature.tkfeature_m = 9;
  put(qtftpdb_get_modelfeaturemap_table(), lineFeature);
  EXPECT_EQ(GetNumOfLines("t1", true), 2);
  EXPECT_EQ(GetNumOfLines("t1", false), 1);
  EXPECT_EQ(GetNumOfLines("missing", true), -1);
  phoneTemplate("t2", 0, 501, 11);
  EXPECT_EQ(GetNumOfLines("t2", true), -1) << "no buttons";

  EXPECT_EQ(GetPhoneTemplate(501, 11), "");
  QTFTPDB_DEFAULTS defaults;
  defaults.pkid_m = "df1";
  defaults.tkmodel_m = 501;
  defaults.tkdeviceprotocol_m = 11;
  defaults.fkphonetemplate_m = key("t1");
  put(qtftpdb_get_defaults_table(), defaults);
  EXPECT_EQ(GetPhoneTemplate(501, 11), "t1");

  for (auto [in, out] : std::initializer_list<std::pair<const char*, const char*>>{
           {"\\+1408", "+1408"}, {"a\\\\\\b", "ab"}, {"plain", "plain"}, {"\\", ""}}) {
    std::string text = in;
    EXPECT_EQ(stripOffString(text, "\\"), out) << in;
  }
  std::string word = "old";
  int count = 7;
  parseModuleModelName("Sidecar", word, count);
  EXPECT_EQ(word, "Sidecar");
  EXPECT_EQ(count, 7);
  parseModuleModelName("KEM 36 Button", word, count);
  EXPECT_EQ(word, "KEM");
  EXPECT_EQ(count, 36);
}

INSTANTIATE_TEST_SUITE_P(SQLite, CXMLSIPLinesTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
