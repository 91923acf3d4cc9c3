// The SIP line section and the SCCP missed-call walk on the cluster fixture: every kind of button
// with values of their own, the line index that a missing row still uses up, intercom lines of
// another device, the devices that make a line shared, the message-waiting lamp tables,
// directory URIs, recording options, busy-lamp numbers, the digest user name's length, an
// extension-mobility login with its missed-call limit, positions, call maximum and the phone's
// own digest user; and the template helpers on their own.
#include "phonexml/CXMLSIPLines.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "generated/imdb/modelfeaturemap.h"
#include "generated/imdb/recordingdynamic.h"
#include "phonexml/CXMLSCCPLines.h"
#include "phonexml/PhoneCluster.h"
#include "phonexml/PhoneTemplates.h"
#include "platform/trace/SDIMasks.h"
#include "service/TraceCapture.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/InMemoryTables.h"

namespace qtftp::test {
namespace {

using namespace cluster;

// Fixture on the shared cluster seed; each test changes rows of that seed and builds the lines of
// sip1 or of a phone of its own.
class CXMLSIPLinesTest : public PhoneDbTest {
 protected:
  void SetUp() override {
    PhoneDbTest::SetUp();
    seed(*this, "", "", "");
  }
  // The lines of `pkid` built as the phone document builds them.
  static std::string build(const std::string& pkid, CXMLSIPLines& lines) {
    CDeviceVersionRecords bundle;
    // The load must succeed; the section then takes product, model and protocol from the loaded
    // device row, which several tests change to steer limits and defaults.
    EXPECT_TRUE(bundle.loadDevice(pkid));
    const QTFTPDB_DEVICE& d = bundle.m_deviceRow;
    lines.BuildFromRecord(bundle, d.tkproduct_m, d.tkmodel_m, d.tkdeviceprotocol_m);
    // Renamed so that the root element is sipLines, as every expectation begins.
    lines.PutName("sipLines");
    // Stripping the carriage returns lets the expectations use "\n" alone.
    return withoutCr(toXmlText(lines));
  }
  // Gives sip1's line rows and keys a value of their own in every column the section reads
  // (the shared cluster gives several of them one value), the second line the other side of
  // each switch and default, and the parameters that the default columns fall back to.
  void ownValues() {
    // Arguments are map pkid, device, number, index and usage; usage 99 is a line row and 13 an
    // intercom row, as features 9 and 23 in the expected text show.
    QTFTPDB_DEVICENUMPLANMAP first = line("m1", "sip1", "n1", 1, 99);
    first.maxnumcalls_m = 6;
    first.busytrigger_m = 5;
    // The mask's bits map to the four forwardCallInfoDisplay flags from high to low: 12 is binary
    // 1100, so callerName and callerNumber are true and the other two false.
    first.callinfodisplaymask_m = 12;
    put(qtftpdb_get_devicenumplanmap_table(), first);
    QTFTPDB_DEVICENUMPLANMAP second = line("m2", "sip1", "n2", 2, 99);
    // The second line logs no missed calls, so its slot in sLogMissedCalls is "0".
    second.logmissedcalls_m = false;
    // The second line's displayName shows this column ("Front desk"), not the ASCII one.
    second.display_m = "Front desk";
    second.displayascii_m = "Desk";
    // Each row's mask is distinct, so externalLineNumberMask shows which row was read.
    second.e164mask_m = "+14085552XXX";
    // The second line has its own lamp and audible policies; the first line takes MWLPolicy 1 and
    // AudibleMWIPolicy 0, set below, instead.
    second.tkmwlpolicy_m = 2;
    second.tkstatus_audiblemwi_m = 1;
    // Ring settings 1 and 3 are the second line's own; the first and intercom lines show 5 and 4,
    // from LineRingSetting and DeviceRingSetting.
    second.tkringsetting_m = 1;
    second.tkringsetting_consecutive_m = 3;
    second.maxnumcalls_m = 8;
    second.busytrigger_m = 7;
    second.callinfodisplaymask_m = 10;
    put(qtftpdb_get_devicenumplanmap_table(), second);
    // Index 1 like the first line but usage 13: it is written as the intercom on button 3 with
    // lineIndex 3, with its speed dial and without a busyTrigger.
    QTFTPDB_DEVICENUMPLANMAP intercom = line("m3", "sip1", "n3", 1, 13);
    intercom.speeddial_m = "2001";
    intercom.label_m = "Intercom";
    intercom.displayascii_m = "Alice intercom";
    intercom.e164mask_m = "+14085553XXX";
    intercom.maxnumcalls_m = 9;
    intercom.callinfodisplaymask_m = 5;
    put(qtftpdb_get_devicenumplanmap_table(), intercom);
    params({{"AudibleMWIPolicy", "0"},
            {"LineRingSetting", "5"},
            {"DeviceRingSetting", "4"},
            {"MWLPolicy", "1"}});

    // Auto answer 3 on n2 makes the second line write mode 3 and the name of type row 3; both type
    // rows exist, so the name must come from the matching value. The other lines write 2 with no
    // mode.
    QTFTPDB_NUMPLAN number;
    ASSERT_TRUE(qtftpdb_get_numplan_row_given_numplan_pkid("n2", number));
    number.tkautoanswer_m = 3;
    put(qtftpdb_get_numplan_table(), number);
    for (auto [value, name] : {std::pair{1, "AutoAnswer-1"}, std::pair{3, "AutoAnswer-3"}}) {
      QTFTPDB_TYPEAUTOANSWER type;
      type.enum_m = value;
      type.name_m = name;
      put(qtftpdb_get_typeautoanswer_table(), type);
    }
    // A recording row for m2 with flag 2 makes the second line write "selective"; lines without a
    // recording row write no recordingOption.
    QTFTPDB_RECORDINGDYNAMIC recording;
    recording.pkid_m = "rec2";
    recording.fkdevicenumplanmap_m = key("m2");
    recording.tkrecordingflag_m = 2;
    put(qtftpdb_get_recordingdynamic_table(), recording);

    QTFTPDB_BLFSPEEDDIAL blf;
    ASSERT_TRUE(qtftpdb_get_blfspeeddial_row_given_blfspeeddial_pkid("blf1", blf));
    // The busy-lamp key's option bitmask is copied to featureOptionMask on button 5.
    blf.blfsdoptionbitmask_m = 6;
    put(qtftpdb_get_blfspeeddial_table(), blf);
    QTFTPDB_QUILLONSUBSCRIBEDSERVICE service;
    ASSERT_TRUE(qtftpdb_get_quillonsubscribedservice_row_given_quillonsubscribedservice_pkid(
        "qs1", service));
    // Gives the service key a secureServiceURI beside its plain URI.
    service.secureserviceurl_m = "https://news.example.com/s";
    put(qtftpdb_get_quillonsubscribedservice_table(), service);
    // Assisted directed call park: the park key carries its retrieval prefix.
    supports(kSipProduct, kSipModel, kSip, 90);
  }
  static std::string missedCalls(const std::string& pkid) {
    // Runs the SCCP walk on a freshly loaded bundle; it writes no XML, so its only result is the
    // missed-call flag string.
    CDeviceVersionRecords bundle;
    EXPECT_TRUE(bundle.loadDevice(pkid));
    CXMLSCCPLines sccp;
    sccp.BuildFromRecord(bundle);
    EXPECT_EQ(toXmlText(sccp), "") << "the walk adds no XML";
    return sccp.sLogMissedCalls;
  }
};

// The values of one line element, in the order it writes them.
struct LineValues {
  // firstLine and secondLine set these with designated initializers, which C++ requires in
  // declaration order; keep the fields in the element's order.
  int button;
  int index;
  int feature;
  const char* label;
  const char* speedDial = nullptr;  // intercom lines only
  const char* name;
  const char* uris;
  const char* display;
  const char* autoAnswer;
  const char* recording = nullptr;  // none without a recording row
  const char* shared;
  const char* lamp;
  const char* amwi;
  const char* ringIdle;
  const char* ringActive;
  const char* contact;
  const char* callInfo;  // callerName, callerNumber, redirectedNumber, dialedNumber
  const char* maxCalls;
  const char* busy = nullptr;  // lines only
  const char* mask;
};

// Builds the expected line element; proxy, port, callWaiting and the empty messagesNumber are the
// same for every line of the cluster.
std::string lineElement(const LineValues& v) {
  std::string text = "<line  button=\"" + std::to_string(v.button) + "\" lineIndex=\"" +
                     std::to_string(v.index) + "\">\n<featureID>" + std::to_string(v.feature) +
                     "</featureID>\n<featureLabel>" + v.label + "</featureLabel>\n";
  if (v.speedDial != nullptr) {
    text += std::string("<speedDialNumber>") + v.speedDial + "</speedDialNumber>\n";
  }
  text += std::string("<proxy>USETELVANE</proxy>\n<port>5060</port>\n<name>") + v.name +
          "</name>\n" + v.uris + "<displayName>" + v.display + "</displayName>\n<autoAnswer>\n" +
          v.autoAnswer + "</autoAnswer>\n";
  if (v.recording != nullptr) {
    text += std::string("<recordingOption>") + v.recording + "</recordingOption>\n";
  }
  // Each of the four characters of callInfo becomes one flag element: "1010" gives callerName
  // true, callerNumber false, redirectedNumber true and dialedNumber false.
  const char* bits[] = {"callerName", "callerNumber", "redirectedNumber", "dialedNumber"};
  std::string info;
  for (int b = 0; b < 4; ++b) {
    info += std::string("<") + bits[b] + ">" + (v.callInfo[b] == '1' ? "true" : "false") + "</" +
            bits[b] + ">\n";
  }
  text += std::string("<callWaiting>3</callWaiting>\n<sharedLine>") + v.shared +
          "</sharedLine>\n<messageWaitingLampPolicy>" + v.lamp +
          "</messageWaitingLampPolicy>\n<messageWaitingAMWI>" + v.amwi +
          "</messageWaitingAMWI>\n<messagesNumber></messagesNumber>\n<ringSettingIdle>" +
          v.ringIdle + "</ringSettingIdle>\n<ringSettingActive>" + v.ringActive +
          "</ringSettingActive>\n<contact>" + v.contact + "</contact>\n<forwardCallInfoDisplay>\n" +
          info + "</forwardCallInfoDisplay>\n<maxNumCalls>" + v.maxCalls + "</maxNumCalls>\n";
  if (v.busy != nullptr) {
    text += std::string("<busyTrigger>") + v.busy + "</busyTrigger>\n";
  }
  return text + "<externalLineNumberMask>" + v.mask + "</externalLineNumberMask>\n</line>\n";
}

// Auto-answer value 2 writes no mode element.
const char* const kNoAutoAnswer = "<autoAnswerEnabled>2</autoAnswerEnabled>\n";
const char* const kAliceUri = "<directoryUri  type=\"primary\">alice@example.com</directoryUri>\n";

const char* const kAutoAnswerMode3 =
    "<autoAnswerEnabled>3</autoAnswerEnabled>\n<autoAnswerMode>AutoAnswer-3</autoAnswerMode>\n";

// sip1's first and second line with ownValues(), on the buttons given.
LineValues firstLine(int button, const char* lamp) {
  // The lamp is an argument because the first line's policy comes from MWLPolicy per button: "2"
  // on button 1 and "0" on button 2 in the tests below.
  return {.button = button,
          .index = 1,
          .feature = 9,
          .label = "Line 1",
          .name = "+14085550100",
          .uris = kAliceUri,
          .display = "Alice",
          .autoAnswer = kNoAutoAnswer,
          .shared = "false",
          .lamp = lamp,
          .amwi = "0",
          .ringIdle = "5",
          .ringActive = "4",
          .contact = "m1",
          .callInfo = "1100",
          .maxCalls = "6",
          .busy = "5",
          .mask = "+1408555XXXX"};
}
LineValues secondLine(int button) {
  // Every value comes from the second line's own row; only the button varies.
  return {.button = button,
          .index = 2,
          .feature = 9,
          .label = "Line 2",
          .name = "1001",
          .uris = "",
          .display = "Front desk",
          .autoAnswer = kAutoAnswerMode3,
          .recording = "selective",
          .shared = "true",
          .lamp = "2",
          .amwi = "1",
          .ringIdle = "1",
          .ringActive = "3",
          .contact = "m2",
          .callInfo = "1010",
          .maxCalls = "8",
          .busy = "7",
          .mask = "+14085552XXX"};
}

// A line left out for its missing map row or number still uses up its index and adds its "0",
// so the later lines keep their places; the second line logs missed calls here.
TEST_P(CXMLSIPLinesTest, AMissingLineRowStillUsesUpItsIndex) {
  // With the second line logging, its "1" in the middle slot shows whether a left-out line before
  // it still took its index.
  QTFTPDB_DEVICENUMPLANMAP second;
  ASSERT_TRUE(qtftpdb_get_devicenumplanmap_row_given_devicenumplanmap_pkid("m2", second));
  second.logmissedcalls_m = true;
  put(qtftpdb_get_devicenumplanmap_table(), second);
  struct Case {
    const char* name;
    const char* row;
    bool removed;  // else its number is missing
    const char* button;
    const char* flags;
  };
  // Three slots, for the first line, the second line and the intercom: leaving out m1 gives "010",
  // and leaving out the intercom's number gives "110" with the first line's "1".
  const Case cases[] = {
      {"the first line's map row is missing", "m1", true, "1", "010"},
      {"the first line's number is missing", "m1", false, "1", "010"},
      {"the intercom line's number is missing", "m3", false, "3", "110"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTFTPDB_DEVICENUMPLANMAP row;
    ASSERT_TRUE(qtftpdb_get_devicenumplanmap_row_given_devicenumplanmap_pkid(c.row, row));
    // Restored at the end of each case, so the next case starts from the seed.
    const QTFTPDB_DEVICENUMPLANMAP original = row;
    if (c.removed) {
      qtftpdb_get_devicenumplanmap_table().remove(c.row, nullptr);
    } else {
      // key("gone") names a numplan that does not exist.
      row.fknumplan_m = key("gone");
      put(qtftpdb_get_devicenumplanmap_table(), row);
    }
    CXMLSIPLines lines;
    const std::string text = build("sip1", lines);
    // The left-out line's button is absent, yet button 2 still shows lineIndex 2.
    EXPECT_EQ(text.find(std::string("button=\"") + c.button + "\""), std::string::npos);
    EXPECT_NE(text.find("<line  button=\"2\" lineIndex=\"2\">"), std::string::npos) << text;
    // extNumMask comes from the line on button 1: empty when m1 is left out, the first line's mask
    // otherwise.
    EXPECT_EQ(lines.extNumMask, c.row == std::string("m1") ? "" : "+1408555XXXX")
        << "button 1 holds no line when its row is left out";
    EXPECT_EQ(lines.sLogMissedCalls, c.flags);
    put(qtftpdb_get_devicenumplanmap_table(), original);
  }
}

// A service URL on button 1 and a speed dial between the lines: each line keeps its index but
// is written under its own button, and the lamp policy and the external mask follow the button.
TEST_P(CXMLSIPLinesTest, LinesOnOtherButtonsThanTheirIndexKeepEveryValueOfTheirButton) {
  phoneTemplate("ptS", 4, kSipModel, kSip);
  button("ptS", 1, 20, 1);
  button("ptS", 2, 9, 1);
  button("ptS", 3, 2, 1);
  button("ptS", 4, 9, 2);
  // Past the template's four positions: no position without a login, whatever sip1's modules.
  button("ptS", 5, 19, 0, "Privacy");
  QTFTPDB_DEVICE phone;
  ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip1", phone));
  // Points sip1 at the new template.
  phone.fkphonetemplate_m = key("ptS");
  put(qtftpdb_get_device_table(), phone);

  ownValues();

  CXMLSIPLines lines;
  const std::string text = build("sip1", lines);
  // On button 2 the first line gets lamp "0", where on button 1 it gets "2".
  const std::string expected =
      "<sipLines>\n"
      "<line  button=\"1\">\n<featureID>20</featureID>\n<featureLabel>News</featureLabel>\n"
      "<serviceURI>http://news.example.com/?a=1&amp;b=2+3</serviceURI>\n"
      "<secureServiceURI>https://news.example.com/s</secureServiceURI>\n</line>\n" +
      lineElement(firstLine(2, "0")) +
      "<line  button=\"3\">\n<featureID>2</featureID>\n<featureLabel>Home</featureLabel>\n"
      "<speedDialNumber>5551234</speedDialNumber>\n<speedDialIndex>1</speedDialIndex>\n</line>\n" +
      lineElement(secondLine(4)) + "</sipLines>\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(lines.extNumMask, "") << "button 1 holds no line";
  // Two flags only: the intercom has no button in ptS.
  EXPECT_EQ(lines.sLogMissedCalls, "10");
}

// The cluster's template: two lines, an intercom line and every kind of key; button 10 holds no
// feature.
TEST_P(CXMLSIPLinesTest, EveryKindOfButtonOfTheTemplate) {
  // ownValues also grants capability 90, so the park key on button 6 writes its retrieval prefix
  // *9.
  ownValues();
  CXMLSIPLines lines;
  const std::string text = build("sip1", lines);
  const std::string expected =
      "<sipLines>\n" + lineElement(firstLine(1, "2")) + lineElement(secondLine(2)) +
      lineElement({.button = 3,
                   .index = 3,
                   .feature = 23,
                   .label = "Intercom",
                   .speedDial = "2001",
                   .name = "2000",
                   .uris = "",
                   .display = "Alice intercom",
                   .autoAnswer = kNoAutoAnswer,
                   .shared = "false",
                   .lamp = "0",
                   .amwi = "0",
                   .ringIdle = "5",
                   .ringActive = "4",
                   .contact = "m3",
                   .callInfo = "0101",
                   .maxCalls = "9",
                   .mask = "+14085553XXX"}) +
      "<line  button=\"4\">\n<featureID>2</featureID>\n<featureLabel>Home</featureLabel>\n"
      "<speedDialNumber>5551234</speedDialNumber>\n<speedDialIndex>1</speedDialIndex>\n</line>\n"
      "<line  button=\"5\">\n<featureID>21</featureID>\n<featureLabel>Bob</featureLabel>\n"
      "<speedDialNumber>+1999</speedDialNumber>\n<featureOptionMask>6</featureOptionMask>\n"
      "</line>\n"
      "<line  button=\"6\">\n<featureID>22</featureID>\n<featureLabel>Park</featureLabel>\n"
      "<speedDialNumber>3000</speedDialNumber>\n<contact>n4</contact>\n<name></name>\n"
      "<retrievalPrefix>*9</retrievalPrefix>\n</line>\n"
      "<line  button=\"7\">\n<featureID>20</featureID>\n<featureLabel>News</featureLabel>\n"
      "<serviceURI>http://news.example.com/?a=1&amp;b=2+3</serviceURI>\n"
      "<secureServiceURI>https://news.example.com/s</secureServiceURI>\n</line>\n"
      "<line  button=\"8\">\n<featureID>130</featureID>\n"
      "<featureLabel>Do Not Disturb</featureLabel>\n<helpID>77</helpID>\n</line>\n"
      "<line  button=\"9\">\n<featureID>19</featureID>\n<featureLabel>Privacy</featureLabel>\n"
      "</line>\n"
      "</sipLines>\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(lines.extNumMask, "+1408555XXXX");
  // One flag per line button: the first line logs, while the second line and the intercom do not.
  EXPECT_EQ(lines.sLogMissedCalls, "100");
}

TEST_P(CXMLSIPLinesTest, AnIntercomLineOfAnotherDeviceIsLeftOutWithAZero) {
  // The third argument ties n3 to another device; the intercom is left out but still leaves its
  // "0", so flags and mask equal the full build's.
  numplan("n3", "2000", "someone-else");
  CXMLSIPLines lines;
  const std::string text = build("sip1", lines);
  EXPECT_EQ(text.find("<featureID>23</featureID>"), std::string::npos);
  EXPECT_EQ(lines.sLogMissedCalls, "100");
  EXPECT_EQ(lines.extNumMask, "+1408555XXXX");
}

// The URIs of the first line's number: the one of an end user is primary when it is the only
// one of an end user; without any, those flagged primary are; with more, none is.
TEST_P(CXMLSIPLinesTest, DirectoryUrisOfAnEndUserOrFlaggedPrimary) {
  struct Uri {
    const char* pkid;
    bool endUser;
    bool flagged;
    bool primary;  // written with type "primary"
  };
  struct Case {
    const char* name;
    std::vector<Uri> uris;
  };
  const Case cases[] = {
      {"ThreeEndUserUrisCarryNoPrimaryType",
       {{"uri1", true, false, false}, {"uri2", true, true, false}, {"uri3", true, false, false}}},
      {"TheOnlyEndUserUriIsPrimaryAFlaggedOneBesideItIsNot",
       {{"uri1", true, false, true}, {"uri2", false, true, false}}},
      {"WithoutEndUserUrisTheFlaggedOnesArePrimary",
       {{"uri1", false, false, false}, {"uri2", false, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case, the seed's URI included, so only this case's URIs exist.
    clearTables({&qtftpdb_get_numplanuri_table()});
    for (const Uri& u : c.uris) {
      QTFTPDB_NUMPLANURI uri;
      uri.pkid_m = u.pkid;
      uri.fknumplan_m = key("n1");
      // An empty key marks a URI that no end user owns.
      uri.fkendusernumplanmap_m = key(u.endUser ? "eunm1" : "");
      uri.isprimary_m = u.flagged;
      uri.uri_m = std::string(u.pkid) + "@example.com";
      put(qtftpdb_get_numplanuri_table(), uri);
    }
    CXMLSIPLines lines;
    const std::string text = build("sip1", lines);
    for (const Uri& u : c.uris) {
      const std::string element =
          std::string(u.primary ? "<directoryUri  type=\"primary\">" : "<directoryUri>") + u.pkid +
          "@example.com</directoryUri>";
      // Each URI appears exactly once, with the type the case expects.
      EXPECT_EQ(occurrences(text, element), 1U) << element << "\n" << text;
    }
    // The total count rules out URIs beyond the case's own.
    EXPECT_EQ(occurrences(text, "<directoryUri"), c.uris.size());
  }
}

// sip1's first line's number held besides by one other device of each kind: only a device that
// exists and is not a profile the system generated makes the line shared.
TEST_P(CXMLSIPLinesTest, ALineIsSharedWithAnExistingDeviceThatIsNoGeneratedProfile) {
  struct Case {
    const char* name;
    int tkclass;  // 0: the device does not exist
    int profileKind;
    const char* shared;
  };
  const Case cases[] = {
      {"AGeneratedProfile", 254, 2, "false"},
      {"AUsersProfile", 254, 1, "true"},
      {"APhoneWhoseProfileKindIsThatOfAGeneratedProfile", 1, 2, "true"},
      {"AMissingDevice", 0, 0, "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removed before each case, so that the missing-device case really has no row.
    qtftpdb_get_device_table().remove("other1", nullptr);
    if (c.tkclass != 0) {
      // The profile kind decides only for class 254: a class-1 phone with kind 2 still makes the
      // line shared.
      QTFTPDB_DEVICE other = device("other1", "Other", c.tkclass, kSipModel, kSipProduct, kSip);
      other.tkdeviceprofile_m = c.profileKind;
      put(qtftpdb_get_device_table(), other);
    }
    // The map row is written even for the missing device, which shows that a map row alone does
    // not make the line shared.
    put(qtftpdb_get_devicenumplanmap_table(), line("o1", "other1", "n1", 1, 99));
    CXMLSIPLines lines;
    const std::string text = build("sip1", lines);
    // The first sharedLine element is the first line's, the one that holds n1.
    const std::size_t first = text.find("<sharedLine>");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.substr(first, text.find("</sharedLine>", first) - first),
              std::string("<sharedLine>") + c.shared);
  }
}

// The recording option of sip1's first line by the flag of its recording row.
TEST_P(CXMLSIPLinesTest, RecordingOptionByFlag) {
  // Flag 3 writes an empty recordingOption element rather than leaving it out.
  for (auto [flag, option] : std::initializer_list<std::pair<int, const char*>>{
           {0, "disable"}, {1, "auto"}, {2, "selective"}, {3, ""}}) {
    SCOPED_TRACE(flag);
    QTFTPDB_RECORDINGDYNAMIC recording;
    recording.pkid_m = "rec1";
    recording.fkdevicenumplanmap_m = key("m1");
    recording.tkrecordingflag_m = flag;
    // Same pkid each time, so each put replaces the previous flag.
    put(qtftpdb_get_recordingdynamic_table(), recording);
    CXMLSIPLines lines;
    const std::string text = build("sip1", lines);
    EXPECT_NE(text.find("</autoAnswer>\n<recordingOption>" + std::string(option) +
                        "</recordingOption>\n<callWaiting>"),
              std::string::npos)
        << text;
  }
}

// The busy-lamp key's number: its destination, else its numplan's number, else empty.
TEST_P(CXMLSIPLinesTest, BusyLampKeyDialsItsDestinationElseItsNumber) {
  struct Case {
    const char* destination;
    const char* numplan;
    const char* dialed;
  };
  // The stored destination's backslash is stripped; an empty destination falls back to n1's
  // number; a numplan that does not exist gives an empty number.
  const Case cases[] = {{"\\+1999", "n1", "+1999"}, {"", "n1", "+14085550100"}, {"", "gone", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialed);
    QTFTPDB_BLFSPEEDDIAL blf;
    ASSERT_TRUE(qtftpdb_get_blfspeeddial_row_given_blfspeeddial_pkid("blf1", blf));
    blf.blfdestination_m = c.destination;
    blf.fknumplan_m = key(c.numplan);
    put(qtftpdb_get_blfspeeddial_table(), blf);
    CXMLSIPLines lines;
    const std::string text = build("sip1", lines);
    EXPECT_NE(text.find("<featureLabel>Bob</featureLabel>\n<speedDialNumber>" +
                        std::string(c.dialed) + "</speedDialNumber>"),
              std::string::npos)
        << text;
  }
}

// The digest user name is cut to the product's maximum user-name length, 128 when the product
// names none: taken at each maximum and one past it.
TEST_P(CXMLSIPLinesTest, DigestUserNameIsCutToTheProductsMaximum) {
  constexpr int kTwentyProduct = 606;
  // Gives product 606 capability 107 with the value "20", the length the second pair of cases
  // expects; kSipProduct gets no such row here.
  supports(kTwentyProduct, kSipModel, kSip, 107, "20");
  struct Case {
    int product;
    std::size_t length;
    std::size_t written;
  };
  const Case cases[] = {{kSipProduct, 128, 128},
                        {kSipProduct, 129, 128},
                        {kTwentyProduct, 20, 20},
                        {kTwentyProduct, 21, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.product) + "/" + std::to_string(c.length));
    QTFTPDB_DEVICE phone;
    ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip1", phone));
    phone.tkproduct_m = c.product;
    put(qtftpdb_get_device_table(), phone);
    QTFTPDB_ENDUSER user;
    ASSERT_TRUE(qtftpdb_get_enduser_row_given_enduser_pkid("u2", user));
    // u2's user ID is what authName shows for sip1, so its length sets the cut.
    user.userid_m = std::string(c.length, 'd');
    put(qtftpdb_get_enduser_table(), user);
    CXMLSIPLines lines;
    // authName is written only with includeDigest set.
    lines.includeDigest = true;
    const std::string text = build("sip1", lines);
    EXPECT_NE(text.find("<authName>" + std::string(c.written, 'd') + "</authName>"),
              std::string::npos)
        << text;
  }
}

// Under a login the lines are the profile's, but the digest credentials stay the phone's own:
// the profile has a digest user of its own, which no line names.
TEST_P(CXMLSIPLinesTest, ALoggedInPhonesLinesCarryThePhonesOwnDigestUser) {
  QTFTPDB_DEVICE phone;
  ASSERT_TRUE(qtftpdb_get_device_row_given_device_pkid("sip1", phone));
  // With hoteling allowed, the login row below replaces sip1's lines with the profile's.
  phone.allowhotelingflag_m = true;
  put(qtftpdb_get_device_table(), phone);
  put(qtftpdb_get_device_table(),
      device("prof1", "Alice-Profile", 254, kSipModel, kSipProduct, kSip));
  put(qtftpdb_get_devicenumplanmap_table(), line("p1", "prof1", "n1", 1, 99));
  QTFTPDB_ENDUSER profileUser = rows::endUser("u-prof", "profile-digest");
  // The profile's user has a name and a password of its own; the last check confirms that neither
  // reaches the text.
  profileUser.passwordreverse_m = storedCredential("profile-s3cret");
  add(profileUser);
  add(rows::userDevice("eudm-prof", "prof1", "u-prof", 3));
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
  login.pkid_m = "emd1";
  login.fkdevice_m = key("sip1");
  login.fkdevice_currentloginprofile_m = key("prof1");
  login.fkphonetemplate_m = key("pt1");
  put(qtftpdb_get_extensionmobilitydynamic_table(), login);
  CXMLSIPLines lines;
  lines.includeDigest = true;
  const std::string text = build("sip1", lines);
  EXPECT_NE(text.find("<contact>p1</contact>"), std::string::npos) << "the profile's line";
  EXPECT_EQ(text.find("<contact>m1</contact>"), std::string::npos) << "not the phone's";
  // sip1's digest user alice-digest sits between callWaiting and sharedLine in the profile's line,
  // and that line is shared.
  EXPECT_NE(text.find("<callWaiting>3</callWaiting>\n<authName>alice-digest</authName>\n"
                      "<sharedLine>true</sharedLine>"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("profile-"), std::string::npos) << "neither the profile's name nor password";
}

TEST_P(CXMLSIPLinesTest, MessageWaitingLampPolicyTables) {
  struct Case {
    unsigned policy;
    const char* mwlPolicy;
    int button;
    const char* expected;
  };
  // A non-zero policy decides alone, for example 1 gives "3" and 4 gives "0"; policy 0 takes
  // MWLPolicy, whose result can differ by button: "2" gives "1" on button 1 and "0" on button 2.
  const Case cases[] = {
      {1, "0", 1, "3"}, {2, "0", 1, "2"}, {3, "0", 2, "1"}, {4, "0", 1, "0"},  {5, "0", 1, "3"},
      {0, "0", 1, "3"}, {0, "0", 2, "0"}, {0, "2", 1, "1"}, {0, "2", 2, "0"},  {0, "4", 2, "2"},
      {0, "6", 1, "0"}, {0, "7", 1, "3"}, {0, "7", 2, "3"}, {0, "-1", 1, "3"}, {0, "-1", 2, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.policy) + "/" + c.mwlPolicy + "/" + std::to_string(c.button));
    // Set before each call, so getMWLPolicySetting reads the parameter at call time.
    param("MWLPolicy", c.mwlPolicy);
    EXPECT_EQ(CXMLSIPLines::getMWLPolicySetting(c.policy, c.button), c.expected);
  }
}

// Per line element with a contact: the contact, "maxNumCalls/busyTrigger" (the maximum alone for
// an intercom line) and "sharedLine", each line closed by ";".
std::string lineSummary(const std::string& text) {
  // Returns empty when the element is absent, so a line without busyTrigger adds no "/".
  const auto valueIn = [](const std::string& line, const std::string& name) {
    const std::string open = "<" + name + ">";
    const std::size_t at = line.find(open);
    if (at == std::string::npos) {
      return std::string();
    }
    const std::size_t from = at + open.size();
    return line.substr(from, line.find("</" + name + ">", from) - from);
  };
  std::string summary;
  // Searching from at + 1 moves past the current match to the next element.
  for (std::size_t at = text.find("<line "); at != std::string::npos;
       at = text.find("<line ", at + 1)) {
    const std::string line = text.substr(at, text.find("</line>", at) - at);
    const std::string contact = valueIn(line, "contact");
    // Elements without a contact, such as speed dials and services, are skipped.
    if (contact.empty()) {
      continue;
    }
    const std::string busy = valueIn(line, "busyTrigger");
    // For example "p2 1/1 true;" means contact p2, maxNumCalls 1, busyTrigger 1 and a shared line.
    summary += contact + " " + valueIn(line, "maxNumCalls") + (busy.empty() ? "" : "/" + busy) +
               " " + valueIn(line, "sharedLine") + ";";
  }
  return summary;
}

TEST_P(CXMLSIPLinesTest, LoginWithAProfileLimitsMissedCallsAndBoundsCalls) {
  // The phone's own template has three positions, one line and one configurable key; the
  // login's template is pt1. The phone has a line of its own, which only a login whose profile
  // is missing shows.
  QTFTPDB_DEVICE phone = device("em1", "KXP000000000005", 1, kSipModel, kSipProduct, kSip);
  // Hoteling is allowed so that the login row takes effect; template, product and class change per
  // case below.
  phone.allowhotelingflag_m = true;
  button("ptK", 1, 9, 1);
  // A key that is not fixed; it counts toward the limit only when the own template's model is the
  // phone's, which gives "11" against "1".
  QTFTPDB_PHONEBUTTON configurable = rows::button("ptK", 2, 21, 1);
  configurable.isfixedfeature_m = false;
  add(configurable);
  // em1's own line on n4, shown only when the login's profile is missing.
  put(qtftpdb_get_devicenumplanmap_table(), line("e1", "em1", "n4", 1, 99));
  QTFTPDB_DEVICE profile = device("prof1", "Alice-Profile", 254, kSipModel, kSipProduct, kSip);
  put(qtftpdb_get_device_table(), profile);
  // The line bounded by the device maximum keeps its lower busy trigger; the line whose maximum
  // is below the device's keeps it and bounds its busy trigger by it.
  QTFTPDB_DEVICENUMPLANMAP first = line("p1", "prof1", "n1", 1, 99);
  // p1 keeps busy trigger 1 under the bound of 2, while its maximum, 4 when unbounded, is cut to
  // 2.
  first.busytrigger_m = 1;
  put(qtftpdb_get_devicenumplanmap_table(), first);
  // The second line's number is the profile's alone; the first one's sip1 has too.
  numplan("n9", "1009");
  QTFTPDB_DEVICENUMPLANMAP second = line("p2", "prof1", "n9", 2, 99);
  // p2 has maximum 1, below the device maximum, and busy trigger 2 above it: under the bound the
  // trigger falls to 1 ("1/1"); unbounded it stays "1/2".
  second.maxnumcalls_m = 1;
  second.busytrigger_m = 2;
  put(qtftpdb_get_devicenumplanmap_table(), second);
  // A number of em1's, used by the intercom case's line p3.
  numplan("n8", "2008", "em1");
  // Both models of the own template support lines, on the phone's protocol only.
  for (int model : {kSipModel, kSccpModel}) {
    QTFTPDB_MODELFEATUREMAP lineFeature;
    lineFeature.enum_m = model;
    lineFeature.tkmodel_m = model;
    lineFeature.tkdeviceprotocol_m = kSip;
    lineFeature.tkfeature_m = 9;
    put(qtftpdb_get_modelfeaturemap_table(), lineFeature);
  }
  constexpr int kNoMaximumProduct = 604;
  constexpr int kExpansionProduct = 605;
  // Product 605 supports expansion modules, which lifts the missed-call limit; its capability 30
  // still bounds the calls, since its case keeps kBounded lines.
  supports(kExpansionProduct, kSipModel, kSip, CProductSupportsFeature::kSupportsExpansionModule);
  supports(kExpansionProduct, kSipModel, kSip, 30, "2:1:1");
  // Without an own template, the default of the phone's model (SIP) or of the profile's (SCCP).
  phoneTemplate("ptD", 1, kSccpModel, kSip);
  button("ptD", 1, 9, 1);
  for (auto [pkid, model, tmpl] : std::initializer_list<std::tuple<const char*, int, const char*>>{
           {"def-em-sip", kSipModel, "ptK"}, {"def-em-sccp", kSccpModel, "ptD"}}) {
    QTFTPDB_DEFAULTS defaults;
    defaults.pkid_m = pkid;
    defaults.tkmodel_m = model;
    defaults.tkdeviceprotocol_m = kSip;
    defaults.fkphonetemplate_m = key(tmpl);
    put(qtftpdb_get_defaults_table(), defaults);
  }
  constexpr const char* kBounded = "p1 2/1 true;p2 1/1 true;";
  constexpr const char* kUnbounded = "p1 4/1 true;p2 1/2 true;";

  struct Case {
    const char* name;
    // The defaults form the base case: the SIP profile prof1, own template ptK of the phone's
    // model, a mismatched login, and two lines limited to "11".
    const char* profile = "prof1";
    int profileModel = kSipModel;
    const char* ownTemplate = "ptK";
    int ownModel = kSipModel;
    int product = kSipProduct;
    int tkclass = 1;
    int visitProduct = 0;  // 0: no visit row
    bool mismatched = true;
    bool profileModule = false;  // a module of 12 lines: the positions 4 to 15 of pt1
    bool intercom = false;       // an intercom line of the phone's on pt1's button 3
    bool secondNumberGone = false;
    const char* missedCalls = "11";
    const char* sccpMissedCalls = "11";
    const char* lines = kBounded;
    bool privacyKey = false;  // pt1's button 9
  };
  const Case cases[] = {
      {.name = "OwnTemplateOfThePhonesModelCountsTheConfigurableKey"},
      {.name = "OwnTemplateOfAnotherModelCountsItsLineOnly",
       .ownModel = kSccpModel,
       .missedCalls = "1",
       .sccpMissedCalls = "1"},
      {.name = "NoOwnTemplateTakesTheDefaultOfThePhonesModelInSccpOfTheProfiles",
       .profileModel = kSccpModel,
       .ownTemplate = "",
       .sccpMissedCalls = "1"},
      {.name = "ALineWhoseNumberIsMissingIsLimitedToo",
       .ownModel = kSccpModel,
       .secondNumberGone = true,
       .missedCalls = "1",
       .sccpMissedCalls = "1",
       .lines = "p1 2/1 true;"},
      {.name = "AnIntercomLineLogsNoMissedCallsPastTheLimitInTheSipSectionOnly",
       .intercom = true,
       .missedCalls = "110",
       .lines = "p1 2/1 true;p2 1/1 true;p3 2 true;"},
      {.name = "TheLoginsOwnTemplateSetsNoLimit",
       .ownTemplate = "pt1",
       .missedCalls = "110",
       .sccpMissedCalls = "110",
       .privacyKey = true},
      {.name = "AProductWithExpansionModulesSetsNoLimit",
       .product = kExpansionProduct,
       .missedCalls = "110",
       .sccpMissedCalls = "110"},
      {.name = "AVisitingPhonesVisitRowDecidesTheExpansionModules",
       .tkclass = 249,
       .visitProduct = kExpansionProduct,
       .missedCalls = "110",
       .sccpMissedCalls = "110"},
      {.name = "TheProfilesModulesAddPositions", .profileModule = true, .privacyKey = true},
      {.name = "ALoginThatMatchesKeepsTheLinesCalls", .mismatched = false, .lines = kUnbounded},
      {.name = "AProductWithoutADeviceMaximumKeepsTheLinesCalls",
       .product = kNoMaximumProduct,
       .lines = kUnbounded},
      {.name = "ALoginWhoseProfileIsMissingShowsThePhonesOwnLines",
       .profile = "gone",
       .missedCalls = "1",
       .sccpMissedCalls = "1",
       .lines = "e1 4/2 true;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ptK is rewritten each case with three positions and the case's model.
    phoneTemplate("ptK", 3, c.ownModel, kSip);
    phone.fkphonetemplate_m = key(c.ownTemplate);
    phone.tkproduct_m = c.product;
    phone.tkclass_m = c.tkclass;
    put(qtftpdb_get_device_table(), phone);
    profile.tkmodel_m = c.profileModel;
    put(qtftpdb_get_device_table(), profile);
    QTFTPDB_EXTENSIONMOBILITYDYNAMIC login;
    login.pkid_m = "emd1";
    login.fkdevice_m = key("em1");
    login.fkdevice_currentloginprofile_m = key(c.profile);
    login.fkphonetemplate_m = key("pt1");
    // Only a mismatched login bounds the calls; the matching case shows kUnbounded.
    login.mismatchedlogin_m = c.mismatched;
    put(qtftpdb_get_extensionmobilitydynamic_table(), login);
    // Each optional row is removed first and added again only when the case asks for it, so no
    // case inherits the previous one's rows.
    qtftpdb_get_emccdynamic_table().remove("ecd-em1", nullptr);
    if (c.visitProduct != 0) {
      // For a visiting phone of class 249, the visit row's product 605 lifts the limit, although
      // em1's own product stays kSipProduct.
      QTFTPDB_EMCCDYNAMIC visit;
      visit.pkid_m = "ecd-em1";
      visit.fkdevice_m = key("em1");
      visit.tkproduct_m = c.visitProduct;
      visit.tkdeviceprotocol_m = kSip;
      put(qtftpdb_get_emccdynamic_table(), visit);
    }
    qtftpdb_get_deviceaddonmodulemap_table().remove("am-prof1", nullptr);
    if (c.profileModule) {
      // The module's extra positions reach pt1's button 9, as the privacyKey check expects.
      QTFTPDB_DEVICEADDONMODULEMAP module;
      module.pkid_m = "am-prof1";
      module.fkdevice_m = key("prof1");
      module.moduleindex_m = 1;
      module.tkmodel_m = kKemModel;
      put(qtftpdb_get_deviceaddonmodulemap_table(), module);
    }
    qtftpdb_get_numplan_table().remove("n9", nullptr);
    if (!c.secondNumberGone) {
      numplan("n9", "1009");
    }
    qtftpdb_get_devicenumplanmap_table().remove("p3", nullptr);
    if (c.intercom) {
      // p3 is an intercom of usage 13 on em1's number; the SIP flags grow to "110" while the SCCP
      // walk stays at "11", and its summary entry has no busy trigger.
      put(qtftpdb_get_devicenumplanmap_table(), line("p3", "prof1", "n8", 1, 13));
    }
    CXMLSIPLines lines;
    const std::string text = build("em1", lines);
    EXPECT_EQ(lines.sLogMissedCalls, c.missedCalls) << "the limit: the own template's lines";
    EXPECT_EQ(missedCalls("em1"), c.sccpMissedCalls)
        << "the SCCP walk: the login's positions, its intercom key limited too";
    EXPECT_EQ(lineSummary(text), c.lines)
        << "every line is shared under a login, one that no other device has too; a mismatched "
           "login's device maximum 2 of capability 30 bounds the line's maximum and the busy "
           "trigger with it";
    // This compares pointers, so it holds for the cases whose lines field is the kBounded constant
    // itself.
    if (c.lines == kBounded) {
      EXPECT_NE(
          text.find("<contact>p1</contact>\n<forwardCallInfoDisplay>\n<callerName>true"
                    "</callerName>\n<callerNumber>false</callerNumber>\n<redirectedNumber>false"
                    "</redirectedNumber>\n<dialedNumber>true</dialedNumber>\n"
                    "</forwardCallInfoDisplay>\n<maxNumCalls>2</maxNumCalls>\n"
                    "<busyTrigger>1</busyTrigger>"),
          std::string::npos);
    }
    EXPECT_EQ(text.find("button=\"4\""), std::string::npos);
    // pt1's button 9 appears only when the positions reach it: with pt1 as the own template or
    // with the profile's module.
    EXPECT_EQ(text.find("<line  button=\"9\">") != std::string::npos, c.privacyKey)
        << "positions come from the own template (3), with the profile's module lines\n"
        << text;
  }
}

// Each row is a phone of its own with a template of its own: one flag per line or intercom
// button up to the template's positions, a "0" for a line whose map row or number is missing,
// so that the later lines keep their places. The trace lines of the walk are pinned whole, each
// with its level (E error, S significant, D detailed).
TEST_P(CXMLSIPLinesTest, SccpMissedCallFlagsPerLineButton) {
  // Captures trace lines for the whole test; each case reads only the lines added after its
  // `before` index.
  TraceCapture trace;
  struct Button {
    int num;
    int feature;
    int index;
  };
  struct Map {
    int index;
    int usage;
    const char* number;  // "gone": a number that does not exist
    bool logs;
  };
  struct Case {
    const char* name;
    const char* phone;  // made from the row with template "<phone>-t", unless it is "sccp1"
    int positions = 0;  // -1: the phone's template does not exist
    std::vector<Button> buttons = {};
    std::vector<Map> maps = {};
    const char* flags;
    std::vector<std::string> traces = {};
  };
  const std::string kWalk = "CXMLSCCPLines::BuildFromRecord()";
  // In sc4, button 1 (feature 255) and the speed dial give no flag, the intercom on button 2 gives
  // "0" for lack of a usage-13 row, the line on 5 gives "1", and button 6 lies past the five
  // positions; in sc5 the logging usage-13 row is ignored and the usage-99 row gives "0".
  const Case cases[] = {
      {.name = "TheClustersPhoneLine2HasOnlyAnIntercomRowOfItsIndex",
       .phone = "sccp1",
       .flags = "10",
       .traces = {"S " + kWalk + " Feature[2] Ignored",
                  "D " + kWalk +
                      ", Device[KXP000000000002] Id[sccp1] *** devicenumplanmap num[2] "
                      "Not Found ***"}},
      {.name = "AMissingNumberBeforeALoggingLineKeepsItsPlace",
       .phone = "sc1",
       .positions = 3,
       .buttons = {{1, 9, 1}, {2, 9, 2}, {3, 9, 3}},
       .maps = {{1, 99, "gone", true}, {2, 99, "n2", false}, {3, 99, "n1", true}},
       .flags = "001",
       .traces = {"E " + kWalk +
                  ", Device[Name-sc1] Id[sc1] *** numplan Record[gone] Not Found ***"}},
      {.name = "AMissingMapRowBeforeALoggingLineKeepsItsPlace",
       .phone = "sc2",
       .positions = 3,
       .buttons = {{1, 9, 1}, {2, 9, 2}, {3, 9, 3}},
       .maps = {{1, 99, "n1", true}, {3, 99, "n2", true}},
       .flags = "101",
       .traces = {"D " + kWalk +
                  ", Device[Name-sc2] Id[sc2] *** devicenumplanmap num[2] Not Found ***"}},
      {.name = "NoMapRowsAtAllGiveAZeroPerLine",
       .phone = "sc3",
       .positions = 2,
       .buttons = {{1, 9, 1}, {2, 9, 2}},
       .flags = "00",
       .traces =
           {"S " + kWalk + ", Device[Name-sc3] Id[sc3] *** NO devicenumplanmap Record's Found ***",
            "D " + kWalk + ", Device[Name-sc3] Id[sc3] *** devicenumplanmap num[1] Not Found ***",
            "D " + kWalk + ", Device[Name-sc3] Id[sc3] *** devicenumplanmap num[2] Not Found ***"}},
      {.name = "NoFeatureAGapAndAnIntercomKeyUpToTheLastPositionOnly",
       .phone = "sc4",
       .positions = 5,
       .buttons = {{1, 255, 0}, {2, 23, 1}, {4, 2, 1}, {5, 9, 1}, {6, 9, 2}},
       .maps = {{1, 99, "n1", true}, {2, 99, "n2", true}},
       .flags = "01",
       .traces = {"S " + kWalk + " Feature[2] Ignored"}},
      {.name = "OnlyTheGeneralPartitionUsageRowIsTheLines",
       .phone = "sc5",
       .positions = 1,
       .buttons = {{1, 9, 1}},
       .maps = {{1, 13, "n1", true}, {1, 99, "n2", false}},
       .flags = "0"},
      {.name = "SpeedDialsOnlyGiveNoFlags",
       .phone = "sc6",
       .positions = 2,
       .buttons = {{1, 2, 1}, {2, 2, 2}},
       .maps = {{1, 99, "n1", true}},
       .flags = "",
       .traces = {"S " + kWalk + " Feature[2] Ignored", "S " + kWalk + " Feature[2] Ignored"}},
      {.name = "ATemplateWithoutButtonsGivesNoFlags",
       .phone = "sc7",
       .positions = 2,
       .maps = {{1, 99, "n1", true}},
       .flags = "",
       .traces = {"E " + kWalk +
                  ", Device[Name-sc7] Id[sc7] *** phonebutton Record[sc7-t] Not Found ***"}},
      {.name = "AMissingTemplateGivesNoFlags",
       .phone = "sc8",
       .positions = -1,
       .maps = {{1, 99, "n1", true}},
       .flags = "",
       .traces = {"E " + kWalk +
                  ", Device[Name-sc8] Id[sc8] *** phonetemplate Record[sc8-t] Not Found ***"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pkid = c.phone;
    // sccp1 is the cluster's own phone and is used as it stands.
    if (pkid != "sccp1") {
      const std::string tmpl = pkid + "-t";
      // -1 creates no template row, for the missing-template case.
      if (c.positions >= 0) {
        phoneTemplate(tmpl, c.positions, kSccpModel, kSccp);
      }
      for (const Button& b : c.buttons) {
        button(tmpl, b.num, b.feature, b.index);
      }
      QTFTPDB_DEVICE phone = device(pkid, "Name-" + pkid, 1, kSccpModel, kSccpProduct, kSccp);
      phone.fkphonetemplate_m = key(tmpl);
      add(phone);
      int m = 0;
      for (const Map& map : c.maps) {
        QTFTPDB_DEVICENUMPLANMAP row =
            line(pkid + "-m" + std::to_string(++m), pkid, map.number, map.index, map.usage);
        row.logmissedcalls_m = map.logs;
        add(row);
      }
    }
    const std::size_t before = trace.lines().size();
    EXPECT_EQ(missedCalls(pkid), c.flags);
    std::vector<std::string> traced;
    for (std::size_t i = before; i < trace.lines().size(); ++i) {
      const std::string& text = trace.lines()[i];
      // rfind at position 0 is a prefix test: only lines that start with "CXMLSCCPLines" are kept.
      if (text.rfind("CXMLSCCPLines", 0) == 0) {
        const SDI_SystemBitType level = trace.levelOf(text);
        // Any other level prints "? ", so an unexpected level shows in the failed comparison.
        traced.push_back(std::string(level == SDI_LEVEL_ERROR         ? "E "
                                     : level == SDI_LEVEL_SIGNIFICANT ? "S "
                                     : level == SDI_LEVEL_DETAILED    ? "D "
                                                                      : "? ") +
                         text);
      }
    }
    // The whole list must match, in order and in count.
    EXPECT_EQ(traced, c.traces);
  }
}

// Calls the template helpers directly on the tables, with no parameterised fixture.
TEST(PhoneTemplatesTest, LineCountsDefaultsAndTexts) {
  using namespace cluster;
  // Template t1 with three positions, for model 501 on protocol 11.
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
  // Without a modelfeaturemap row giving feature 9 to model 501, only the fixed line counts.
  EXPECT_EQ(GetNumOfLines("t1", true), 1) << "the model does not support lines";
  QTFTPDB_MODELFEATUREMAP lineFeature;
  lineFeature.enum_m = 1;
  lineFeature.tkmodel_m = 501;
  lineFeature.tkdeviceprotocol_m = 11;
  lineFeature.tkfeature_m = 9;
  put(qtftpdb_get_modelfeaturemap_table(), lineFeature);
  // Once the model supports lines, the configurable key counts too when the second argument is
  // true; with false the count stays 1.
  EXPECT_EQ(GetNumOfLines("t1", true), 2);
  EXPECT_EQ(GetNumOfLines("t1", false), 1);
  // An unknown template and a template without buttons both give -1.
  EXPECT_EQ(GetNumOfLines("missing", true), -1);
  phoneTemplate("t2", 0, 501, 11);
  EXPECT_EQ(GetNumOfLines("t2", true), -1) << "no buttons";

  // With no defaults row for 501 on 11 the result is empty; the row added next makes it t1.
  EXPECT_EQ(GetPhoneTemplate(501, 11), "");
  QTFTPDB_DEFAULTS defaults;
  defaults.pkid_m = "df1";
  defaults.tkmodel_m = 501;
  defaults.tkdeviceprotocol_m = 11;
  defaults.fkphonetemplate_m = key("t1");
  put(qtftpdb_get_defaults_table(), defaults);
  EXPECT_EQ(GetPhoneTemplate(501, 11), "t1");

  // Every backslash is removed: the second input is a, three backslashes and b, giving "ab", and a
  // lone backslash gives an empty string.
  for (auto [in, out] : std::initializer_list<std::pair<const char*, const char*>>{
           {"\\+1408", "+1408"}, {"a\\\\\\b", "ab"}, {"plain", "plain"}, {"\\", ""}}) {
    std::string text = in;
    EXPECT_EQ(stripOffString(text, "\\"), out) << in;
  }
  std::string word = "old";
  int count = 7;
  // A single word replaces the word and leaves the count at 7; "KEM 36 Button" gives the word KEM
  // and the count 36.
  parseModuleModelName("Sidecar", word, count);
  EXPECT_EQ(word, "Sidecar");
  EXPECT_EQ(count, 7);
  parseModuleModelName("KEM 36 Button", word, count);
  EXPECT_EQ(word, "KEM");
  EXPECT_EQ(count, 36);
}

// Only the SQLite backend runs this suite.
INSTANTIATE_TEST_SUITE_P(SQLite, CXMLSIPLinesTest, testing::Values(Backend::SQLite), backendName);

}  // namespace
}  // namespace qtftp::test
