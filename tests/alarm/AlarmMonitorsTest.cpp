// The trace and event-log monitors: an alarm raised by name reaches the application trace and
// the local system log (a test socket at the platform's socket path) in the lines they write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include "alarm/AlarmTestSupport.h"
#include "alarm/EventLogAlarmMonitor.h"
#include "alarm/SDIAlarmMonitor.h"
#include "platform/trace/SDIBase.h"
#include "platform/trace/SDIGOFSingleton.h"
#include "support/PrivateNetwork.h"

namespace {

using namespace qtftp::test;

// Instance 0 of the application trace, keeping every layer line it is given.
class TraceCapture : public SDIBase {
 public:
  // The base is built with a null pointer and zero; the tests read back only what the traceLayer
  // override below records.
  TraceCapture() : SDIBase(nullptr, 0) {}
  // Joins the five arguments with '|' into one line and prints the mask in decimal. A missing
  // address or device is written as "<null>", so an expectation can tell a null from an empty
  // string.
  int traceLayer(const char* tag, const char* address, const char* device, SDI_SystemBitType mask,
                 const char* text) override {
    lines.push_back(std::string(tag) + "|" + (address ? address : "<null>") + "|" +
                    (device ? device : "<null>") + "|" + std::to_string(mask) + "|" + text);
    return 1;
  }
  using SDIBase::traceLayer;
  std::vector<std::string> lines;
};

// Installs a fresh capture as the application trace instance and returns a reference through which
// the test reads its lines.
TraceCapture& installTrace() {
  auto capture = std::make_unique<TraceCapture>();
  // The reference is taken before the move, because the unique_ptr is empty once it has been moved
  // into install.
  TraceCapture& raw = *capture;
  SDIGOFSingleton<SDIBase>::install(SDI_CIID_APP, std::move(capture));
  return raw;
}

// Defines two alarms. ServingFileWarning declares three parameters in the order Error, IPAddr,
// DeviceName. Quiet is informational and has none. The expected trace and log texts list the
// values in the order they are sent, not in this declared order.
const char* const kCatalog =
    "<Catalog><CatalogList SubFacility=\"TFTP\">"
    "<Alarm Name=\"ServingFileWarning\" Severity=\"WARNING_ALARM\"><Description>Serving failed"
    "</Description><ParameterList>"
    "<Int ParamName=\"Error\"><ParamNameText>Error number</ParamNameText></Int>"
    "<String ParamName=\"IPAddr\"><ParamNameText>Address</ParamNameText></String>"
    "<String ParamName=\"DeviceName\"><ParamNameText>Device</ParamNameText></String>"
    "</ParameterList></Alarm>"
    "<Alarm Name=\"Quiet\" Severity=\"INFORMATIONAL_ALARM\"/>"
    "</CatalogList></Catalog>";

// The syslog line without its "<pri>Mmm dd hh:mm:ss : " prefix, and the priority.
struct LocalLine {
  int priority = -1;
  std::string text;
};

// Strips the syslog header and keeps the priority. When the header does not match, it returns -1
// and the whole line, so a failing expectation shows the raw datagram.
LocalLine split(const std::string& line) {
  static const std::regex kPrefix(R"(^<(\d+)>\w{3} [ \d]\d \d\d:\d\d:\d\d : )");
  std::smatch m;
  if (!std::regex_search(line, m, kPrefix)) {
    return {-1, line};
  }
  return {std::stoi(m[1]), m.suffix()};
}

// "<seq>: <host>: Mon DD YYYY HH:MM:SS.mmm UTC : " is followed by the message.
std::string message(const std::string& text, int sequence, const std::string& host) {
  // The host is escaped before it goes into the pattern, so its dots and other special characters
  // match literally: "tftp-node1.example.test" matches only itself. The sequence number must match
  // exactly, so each call also checks the monitor's running count. A line with no stamp comes back
  // prefixed with "<no stamp> ".
  const std::regex stamp("^" + std::to_string(sequence) + ": " +
                         std::regex_replace(host, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                         R"(: \w{3} \d\d \d{4} \d\d:\d\d:\d\d\.\d{3} UTC : )");
  std::smatch m;
  if (!std::regex_search(text, m, stamp)) {
    return "<no stamp> " + text;
  }
  return m.suffix();
}

class AlarmMonitorsTest : public testing::Test {
 protected:
  // m_root is declared before m_syslog, so the root exists when the capture binds its socket under
  // it.
  TempRoot m_root;
  SyslogCapture m_syslog{m_root};
  // Takes the host name the way the event-log monitor computes it, so the expected stamp matches
  // whatever this machine returns.
  std::string m_host = [] {
    char host[256] = {};
    EventLogAlarmMonitor::GetHostName(host);
    return std::string(host);
  }();
};

TEST_F(AlarmMonitorsTest, AnAlarmRaisedByNameReachesTheTraceAndTheLocalLog) {
  TraceCapture& trace = installTrace();
  writeCatalog(m_root, "TFTPAlarmCatalog", kCatalog);
  // Both monitors get the threshold Warning. That threshold lets ServingFileWarning through and
  // keeps the informational Quiet out.
  AlarmLibrary library({"Event Log", "SDI"}, AlarmDefStruct::Warning);
  ASSERT_EQ(library.result, 0);
  ASSERT_EQ(AlarmInterface::bind("TFTPAlarmCatalog"), 0);
  auto sdi = std::make_unique<SDIAlarmMonitor>("Norva Tftp");
  auto eventLog = std::make_unique<EventLogAlarmMonitor>("Norva Tftp", false);
  ASSERT_EQ(AlarmInterface::registerMonitor(sdi.get(), "SDI"), 0);
  ASSERT_EQ(AlarmInterface::registerMonitor(eventLog.get(), "Event Log"), 0);
  // Discards anything logged while the library started and the monitors registered, so the count
  // below holds only what the sends produce.
  m_syslog.drain();

  AlarmInterface tftp("TFTPAlarmCatalog");
  ASSERT_EQ(tftp.send("ServingFileWarning", AlarmDefStruct::Null, AlarmValue("Error", 104),
                      AlarmValue("DeviceName", "KXP0001"), AlarmValue("IPAddr", "10.0.0.7")),
            0);
  // Informational is beyond both thresholds (Warning): it reaches neither.
  ASSERT_EQ(tftp.send("Quiet", AlarmDefStruct::Null), 0);

  // Builds the run-time suffix that is appended to the trace text from the app name, the cluster
  // and the node id.
  const std::string runTime =
      " App ID:Norva Tftp Cluster ID:cluster-1 Node ID:" + library.config().nodeId();
  ASSERT_EQ(trace.lines.size(), 1U);
  // The tag is "Alarm" followed by the IPAddr value. The text is the alarm name, " - ", the
  // description, and then each value as its name text, a colon and the value, in send order.
  EXPECT_EQ(trace.lines[0],
            "Alarm10.0.0.7|10.0.0.7|KXP0001|4294967295|ServingFileWarning - "
            "Serving failed Error number:104 Device:KXP0001 Address:10.0.0.7" +
                runTime);
  const auto lines = m_syslog.drain();
  ASSERT_EQ(lines.size(), 1U);
  const LocalLine line = split(lines[0]);
  // A syslog priority is the facility times eight plus the level. Local4 is facility 20, so the
  // priority is 160 + 4.
  EXPECT_EQ(line.priority, 164);  // local4, level warning
  // The event-log message is "%UC_" plus the sub-facility, the severity digit 4 and the alarm
  // name. Next come the values as [name=value], then AppID, ClusterID and NodeID, and finally the
  // description.
  EXPECT_EQ(message(line.text, 0, m_host),
            " %UC_TFTP-4-ServingFileWarning: %[Error=104][DeviceName=KXP0001][IPAddr=10.0.0.7]"
            "[AppID=Norva Tftp][ClusterID=cluster-1][NodeID=" +
                library.config().nodeId() + "]: Serving failed");
  AlarmInterface::unregisterMonitor(sdi.get());
  sdi.reset();  // the monitor's own unregistration then finds nothing: harmless
  eventLog.reset();
}

// Builds an occurrence by hand so a monitor can be fed directly, with no library or catalog
// involved.
AlarmDefStruct occurrence(const char* name, AlarmDefStruct::Severity severity,
                          const char* description, AlarmValuePtrVector values = {}) {
  AlarmDefStruct a;
  // snprintf cuts a long name at the array's size and always terminates it.
  std::snprintf(a.strName, sizeof(a.strName), "%s", name);
  a.severity = severity;
  a.strDescription = description;
  a.strSubFacility = "TFTP";
  a.lTimeStamp = 1797085756;  // Dec 12 2026 14:29:16 UTC
  a.vParams = std::move(values);
  return a;
}

TEST_F(AlarmMonitorsTest, EventLogLinesCountUpAndCapTheAlertDetail) {
  EventLogAlarmMonitor monitor("Norva Tftp", false);
  // An empty description still leaves the ": " separator after "%", while the null description
  // below leaves only "% ".
  AlarmDefStruct bare = occurrence("Bare", AlarmDefStruct::Error, "");
  monitor.handleEvent(bare, nullptr);
  AlarmDefStruct undefined = occurrence("Undefined", AlarmDefStruct::Error, nullptr);
  monitor.handleEvent(undefined, nullptr);
  const std::string detail(2000, 'd');
  // Uses the long-text form, so AlarmValue itself does not already cut the 2000 characters to 129.
  AlarmValue alert("AlertDetail", detail.c_str(), true, nullptr, nullptr);
  AlarmValue before("Before", "b");
  AlarmValue after("After", "a");
  AlarmDefStruct big =
      occurrence("Big", AlarmDefStruct::Critical, "text", {&before, &alert, &after});
  monitor.handleEvent(big, nullptr);

  const auto lines = m_syslog.drain();
  ASSERT_EQ(lines.size(), 3U);
  // The Error level gives 160 + 3; the Critical occurrence below gives 160 + 2.
  EXPECT_EQ(split(lines[0]).priority, 163);
  EXPECT_EQ(message(split(lines[0]).text, 0, m_host), " %UC_TFTP-3-Bare: %: ");
  EXPECT_EQ(message(split(lines[1]).text, 1, m_host), " %UC_TFTP-3-Undefined: % ");
  // The line shows the occurrence's own time stamp, not the current clock.
  EXPECT_NE(split(lines[0]).text.find("Dec 12 2026 14:29:16."), std::string::npos);
  const std::string prefix = "%[Before=b][AlertDetail=";
  // Prefix and value together are capped at 824 characters. The prefix "%[Before=b][AlertDetail="
  // takes 24, leaving 800 'd's, and the value after it is still written whole.
  const std::string body = prefix + detail.substr(0, 824 - prefix.size()) + "][After=a]: text";
  EXPECT_EQ(split(lines[2]).priority, 162);
  EXPECT_EQ(message(split(lines[2]).text, 2, m_host), " %UC_TFTP-2-Big: " + body);
}

TEST_F(AlarmMonitorsTest, QueueModeWritesFromItsOwnThread) {
  {
    // true selects queue mode, where the line is written from the monitor's own thread. The test
    // therefore waits for it with next's five-second limit instead of draining.
    EventLogAlarmMonitor monitor("Norva Tftp", true);
    AlarmDefStruct a = occurrence("Queued", AlarmDefStruct::Notice, "later");
    monitor.handleEvent(a, nullptr);
    const auto line = m_syslog.next();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(message(split(*line).text, 0, m_host), " %UC_TFTP-5-Queued: %: later");
  }
  // After the monitor is destroyed nothing more arrives, so the single occurrence was written
  // exactly once.
  EXPECT_TRUE(m_syslog.drain().empty());
}

TEST_F(AlarmMonitorsTest, SubFacilityNamesKeepLettersDigitsAndUnderscores) {
  EventLogAlarmMonitor monitor("Norva Tftp", false);
  // Letters are upper-cased, digits and underscores are kept, and '-', ' ' and '!' are dropped, so
  // "tftp-svc 1_x!" becomes "TFTPSVC1_X".
  monitor.SubFacilityName("tftp-svc 1_x!");
  EXPECT_STREQ(monitor.SubFacilityName(), "TFTPSVC1_X");
  // A 40-letter name is cut to 31 characters.
  monitor.SubFacilityName(std::string(40, 'a').c_str());
  EXPECT_EQ(std::string(monitor.SubFacilityName()), std::string(31, 'A'));
  monitor.SubFacilityName(nullptr);
  EXPECT_STREQ(monitor.SubFacilityName(), "");
}

TEST_F(AlarmMonitorsTest, TraceTagPrefersTheAddressAndTextHasNoDescriptionWhenNull) {
  TraceCapture& trace = installTrace();
  SDIAlarmMonitor monitor("Norva Tftp");
  AlarmValue device("DeviceName", "KXP1");
  // The occurrence carries only DeviceName, so the tag falls back to the device and the address
  // argument stays null.
  AlarmDefStruct withDevice = occurrence("A", AlarmDefStruct::Error, nullptr, {&device});
  monitor.handleEvent(withDevice, nullptr);
  AlarmDefStruct bare = occurrence("B", AlarmDefStruct::Error, nullptr);
  monitor.handleEvent(bare, nullptr);
  // With a null description the text is the name, " - " and then the values, which gives the
  // double space before "DeviceName:KXP1". The name text defaults to the parameter name.
  EXPECT_EQ(trace.lines,
            (std::vector<std::string>{"AlarmKXP1|<null>|KXP1|4294967295|A -  DeviceName:KXP1",
                                      "Alarm|<null>|<null>|4294967295|B - "}));
}

TEST(EventLogHostNameTest, ABareHostNameTakesTheDomainUnlessThereIsNone) {
  // enter returns an error text when the private network cannot be entered, and the test is
  // skipped in that case.
  const std::string failed = PrivateNetwork::enter();  // host name "tftp-node1"
  if (!failed.empty()) {
    GTEST_SKIP() << failed;
  }
  struct Case {
    const char* domain;
    const char* expected;
  };
  // "(none)" is treated like an empty domain, so the bare host name stays; only a real domain is
  // appended after a dot.
  for (const Case& c : {Case{"(none)", "tftp-node1"},
                        Case{"example.test", "tftp-node1.example.test"}, Case{"", "tftp-node1"}}) {
    SCOPED_TRACE(c.domain);
    ASSERT_EQ(::setdomainname(c.domain, std::strlen(c.domain)), 0);
    char host[EventLogAlarmMonitor::kHostNameSize] = {};
    // GetHostName returns 1 when it fills the buffer, which is sized kHostNameSize.
    EXPECT_EQ(EventLogAlarmMonitor::GetHostName(host), 1);
    EXPECT_STREQ(host, c.expected);
  }
}

}  // namespace
