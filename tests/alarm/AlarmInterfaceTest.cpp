// The alarm interface: set-up and its result codes and messages, raising alarms by name with
// the catalog's definitions, the marking of unknown parameters, catalogs and alarms, the
// admission of monitors, and re-reading the settings.
#include <gtest/gtest.h>

#include <string>

#include "alarm/AlarmTestSupport.h"

namespace {

using namespace qtftp::test;

// Tests the static AlarmInterface front end with a catalog of one parameterised alarm and two
// plain ones, written to a temporary root while the local system log is captured. start() builds
// an AlarmLibrary whose three monitors share one threshold, binds the catalog and registers a
// recording monitor for each. Most tests call start(). The last two call init themselves with a
// configuration source that subclasses CRegistryConfigData: one fails the second monitor-settings
// read, the other registers a monitor during it, to test how reRead treats each case.
const char* const kCatalog =
    "<Catalog><CatalogList SubFacility=\"TFTP\">"
    "<Alarm Name=\"ServingFileWarning\" Severity=\"WARNING_ALARM\"><Description>Serving failed"
    "</Description><ParameterList>"
    "<Int ParamName=\"Error\"><ParamNameText>Error number</ParamNameText></Int>"
    "<String ParamName=\"FileName\"><ParamNameText>File name</ParamNameText></String>"
    "<Enum ParamName=\"Mode\"><ParamNameText>Transfer mode</ParamNameText></Enum>"
    "</ParameterList></Alarm>"
    "<Alarm Name=\"Failed\" Severity=\"ERROR_ALARM\"/>"
    "<Alarm Name=\"Info\" Severity=\"INFORMATIONAL_ALARM\"/>"
    "</CatalogList></Catalog>";

class AlarmInterfaceTest : public testing::Test {
 protected:
  // Written before each test, so tests that call init themselves can still bind it.
  void SetUp() override { writeCatalog(m_root, "TFTPAlarmCatalog", kCatalog); }

  // Library with the three monitors registered and the TFTP catalog bound.
  void start(AlarmDefStruct::Severity threshold = AlarmDefStruct::Debug) {
    m_library = std::make_unique<AlarmLibrary>(
        std::vector<std::string>{"Event Log", "SDI", "Sys Log"}, threshold);
    ASSERT_EQ(m_library->result, 0);
    ASSERT_EQ(AlarmInterface::bind("TFTPAlarmCatalog"), 0);
    ASSERT_EQ(AlarmInterface::registerMonitor(&m_eventLog, "Event Log"), 0);
    ASSERT_EQ(AlarmInterface::registerMonitor(&m_sdi, "SDI"), 0);
    ASSERT_EQ(AlarmInterface::registerMonitor(&m_sysLog, "Sys Log"), 0);
  }

  TempRoot m_root;
  // Declared after m_root, which it needs; members are built in declaration order.
  SyslogCapture m_syslog{m_root};
  std::unique_ptr<AlarmLibrary> m_library;
  RecordingMonitor m_eventLog;
  RecordingMonitor m_sdi;
  RecordingMonitor m_sysLog;
};

// The text of a local system-log line after "<pri>Mmm dd hh:mm:ss : ".
std::string priorityAndText(const std::string& line) {
  // "<163>Mmm dd hh:mm:ss : text" becomes "<163>text".
  const auto close = line.find('>');
  const auto text = line.find(" : ");
  return line.substr(0, close + 1) + line.substr(text + 3);
}

TEST_F(AlarmInterfaceTest, OperationsBeforeInitAreRefusedSilently) {
  RecordingMonitor monitor;
  // Before init, each static operation returns 1001.
  EXPECT_EQ(AlarmInterface::bind("TFTPAlarmCatalog"), 1001);
  EXPECT_EQ(AlarmInterface::unBind("TFTPAlarmCatalog"), 1001);
  EXPECT_EQ(AlarmInterface::registerMonitor(&monitor, "SDI"), 1001);
  EXPECT_EQ(AlarmInterface::unregisterMonitor(&monitor), 1001);
  EXPECT_EQ(AlarmInterface::reRead(), 1001);
  EXPECT_EQ(AlarmInterface::terminate(), 1001);
  // These refusals write nothing to the system log. Constructing an object, by contrast, logs one
  // line at priority 163, and its sends return 1002.
  EXPECT_TRUE(m_syslog.drain().empty());
  AlarmInterface early("TFTPAlarmCatalog");
  EXPECT_EQ(priorityAndText(m_syslog.next().value_or("")), "<163>Alarm Interface not initialized");
  EXPECT_EQ(early.send("Failed", AlarmDefStruct::Null), 1002);
}

TEST_F(AlarmInterfaceTest, InitRegistrationAndTerminateResults) {
  // A null configuration object fails with 1003 and is logged.
  EXPECT_EQ(AlarmInterface::init("Norva Tftp", nullptr), 1003);
  EXPECT_EQ(priorityAndText(m_syslog.next().value_or("")),
            "<163>Alarm Interface initialization failed: Invalid Config Object");
  start();
  CRegistryConfigData other("Other");
  // A second init while the library is up returns 5.
  EXPECT_EQ(AlarmInterface::init("Norva Tftp", &other), 5);
  RecordingMonitor extra;
  // "Syslog" is not a configured monitor name, so it returns 12. A name already registered returns
  // 11, and a null monitor returns 13.
  EXPECT_EQ(AlarmInterface::registerMonitor(&extra, "Syslog"), 12);
  EXPECT_EQ(priorityAndText(m_syslog.next().value_or("")),
            "<163>Alarm Interface Monitor Registration failed: 12 for Monitor Syslog");
  EXPECT_EQ(AlarmInterface::registerMonitor(&extra, "SDI"), 11);
  EXPECT_EQ(AlarmInterface::registerMonitor(nullptr, "SDI"), 13);
  // Drops one pending system-log line, so the bind failure's line is the next one read.
  m_syslog.next();
  EXPECT_EQ(AlarmInterface::unregisterMonitor(&m_sdi), 0);
  // Unregistering a monitor a second time returns 21, and after terminate the library is
  // uninitialised again (1001).
  EXPECT_EQ(AlarmInterface::unregisterMonitor(&m_sdi), 21);
  EXPECT_EQ(AlarmInterface::bind("Missing"), 6);
  EXPECT_EQ(priorityAndText(m_syslog.next().value_or("")),
            "<163>Alarm Interface bind failed for catalog: 6 Missing");
  EXPECT_EQ(AlarmInterface::terminate(), 0);
  EXPECT_EQ(AlarmInterface::terminate(), 1001);
}

TEST_F(AlarmInterfaceTest, ObjectOfAnUnboundCatalogSendsNothing) {
  start();
  AlarmInterface nope("Nope");
  // Constructing an object for an unbound catalog logs code 32 with the catalog name.
  EXPECT_EQ(priorityAndText(m_syslog.next().value_or("")), "<163>Unknown Alarm Catalog 32 Nope");
  EXPECT_EQ(nope.send("Failed", AlarmDefStruct::Null), 1002);
  EXPECT_FALSE(nope.willTrace("Failed"));
  AlarmInterface tftp("TFTPAlarmCatalog");
  // An empty or null alarm name is refused with 1002, before any monitor sees it.
  EXPECT_EQ(tftp.send("", AlarmDefStruct::Null), 1002);
  EXPECT_EQ(tftp.send(nullptr, AlarmDefStruct::Null), 1002);
  EXPECT_TRUE(m_sdi.events.empty());
}

TEST_F(AlarmInterfaceTest, ValuesAreMarkedAgainstTheCatalogAndRunTimeParametersFollow) {
  start();
  AlarmInterface tftp("TFTPAlarmCatalog");
  // App info is appended after the three standard parameters, so Zone comes last.
  ASSERT_EQ(tftp.setAppInfo(AlarmValue("Zone", "z1"), "Zone text", nullptr), 0);
  const std::string forty(40, 'q');
  // The caller's text is replaced by the catalog's "Error number".
  const AlarmValue error("Error", 5, "caller's text");
  const AlarmValue file("FileName", "KXP1.cnf.xml");
  const AlarmValue mode("Mode", 2);
  // The catalog declares Error as Int, so a string value marks both name and text
  // UNKNOWN_PARAMTYPE with the catalog text.
  const AlarmValue mistyped("Error", "five");
  // An undeclared 40-character name is cut to its first 32 characters under the UNKNOWN_PARAMNAME
  // mark.
  const AlarmValue unknown(forty.c_str(), 1);
  ASSERT_EQ(
      tftp.send("ServingFileWarning", AlarmDefStruct::Null, error, file, mode, mistyped, unknown),
      0);
  ASSERT_EQ(m_sdi.events.size(), 1U);
  const Seen& seen = m_sdi.events[0];
  EXPECT_EQ(seen.catalog, "TFTPAlarmCatalog");
  EXPECT_EQ(seen.name, "ServingFileWarning");
  EXPECT_EQ(seen.severity, AlarmDefStruct::Warning);
  EXPECT_EQ(seen.description, "Serving failed");
  const std::string marked = "UNKNOWN_PARAMNAME:" + forty.substr(0, 32);
  // The sent values come first in sending order, then AppID, ClusterID and NodeID, then app info.
  const std::vector<std::string> expected = {
      "Error|Error number|5",
      "FileName|File name|KXP1.cnf.xml",
      "Mode|Transfer mode|2",
      "UNKNOWN_PARAMTYPE:Error number|UNKNOWN_PARAMTYPE:Error number|five",
      marked + "|" + marked + "|1",
      "AppID|App ID|Norva Tftp",
      "ClusterID|Cluster ID|cluster-1",
      "NodeID|Node ID|" + m_library->config().nodeId(),
      "Zone|Zone text|z1"};
  EXPECT_EQ(seen.params, expected);
  EXPECT_EQ(m_eventLog.events.size(), 1U);
  EXPECT_EQ(m_sysLog.events.size(), 1U);
}

TEST_F(AlarmInterfaceTest, AppInfoResults) {
  start();
  AlarmInterface tftp("TFTPAlarmCatalog");
  // AppID is taken and a second "Mine" is a duplicate (51 each). Deleting an absent or standard
  // name returns 61, and an empty name returns 1001.
  EXPECT_EQ(tftp.setAppInfo(AlarmValue("AppID", "x"), nullptr, nullptr), 51);
  EXPECT_EQ(tftp.setAppInfo(AlarmValue("Mine", "x"), nullptr, nullptr), 0);
  EXPECT_EQ(tftp.setAppInfo(AlarmValue("Mine", "y"), nullptr, nullptr), 51);
  EXPECT_EQ(tftp.deleteAppInfo("Mine"), 0);
  EXPECT_EQ(tftp.deleteAppInfo("Mine"), 61);
  EXPECT_EQ(tftp.deleteAppInfo("NodeID"), 61);
  EXPECT_EQ(tftp.deleteAppInfo(""), 1001);
}

TEST_F(AlarmInterfaceTest, UndefinedAlarmsAndCatalogsReachMonitorsThatAcceptThem) {
  start();
  // Built with false, this monitor receives neither of the undefined sends below.
  RecordingMonitor strict(false);
  ASSERT_EQ(AlarmInterface::unregisterMonitor(&m_sysLog), 0);
  ASSERT_EQ(AlarmInterface::registerMonitor(&strict, "Sys Log"), 0);
  // A disabled monitor still receives undefined alarms.
  m_library->config().SetMonitorInformation("SDI", AlarmDefStruct::Debug, "", 0);
  ASSERT_EQ(AlarmInterface::reRead(), 0);
  AlarmInterface tftp("TFTPAlarmCatalog");
  // An undefined alarm gets the UNKNOWN_ALARM prefix, Error severity and "<null>" as description;
  // its values, with nothing to check them against, stay unmarked.
  EXPECT_EQ(tftp.send("NoSuchAlarm", AlarmDefStruct::Null, AlarmValue("x", 1)), 0);
  ASSERT_EQ(m_sdi.events.size(), 1U);
  EXPECT_EQ(m_sdi.events[0].name, "UNKNOWN_ALARM:NoSuchAlarm");
  EXPECT_EQ(m_sdi.events[0].severity, AlarmDefStruct::Error);
  EXPECT_EQ(m_sdi.events[0].description, "<null>");
  EXPECT_EQ(m_sdi.events[0].params.front(), "x|x|1");  // not marked
  EXPECT_EQ(m_eventLog.events.size(), 1U);
  EXPECT_TRUE(strict.events.empty());

  ASSERT_EQ(AlarmInterface::unBind("TFTPAlarmCatalog"), 0);
  // The object outlives the unbind, and its sends now carry the catalog under the UNKNOWN_CATALOG
  // mark.
  EXPECT_EQ(tftp.send("Failed", AlarmDefStruct::Null), 0);
  ASSERT_EQ(m_sdi.events.size(), 2U);
  EXPECT_EQ(m_sdi.events[1].catalog, "UNKNOWN_CATALOG:TFTPAlarmCatalog");
  EXPECT_EQ(m_sdi.events[1].name, "Failed");
}

// The marked name has room for 50 characters: a catalog name of 34 fills it, longer ones are cut.
TEST_F(AlarmInterfaceTest, LongCatalogNamesAreCutUnderTheUnknownMark) {
  start();
  // "UNKNOWN_CATALOG:" has 16 characters, so 34 fits exactly in 50, and 35 and 40 are cut to 50.
  for (const std::size_t length : {34u, 35u, 40u}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'C');
    writeCatalog(m_root, name, kCatalog);
    ASSERT_EQ(AlarmInterface::bind(name.c_str()), 0);
    AlarmInterface object(name.c_str());
    ASSERT_EQ(AlarmInterface::unBind(name.c_str()), 0);
    m_sdi.events.clear();
    object.send("Failed", AlarmDefStruct::Null);
    ASSERT_EQ(m_sdi.events.size(), 1U);
    EXPECT_EQ(m_sdi.events[0].catalog, ("UNKNOWN_CATALOG:" + name).substr(0, 50));
  }
}

TEST_F(AlarmInterfaceTest, ThresholdsAndExplicitSeverities) {
  // Every monitor's threshold is Error, so the Warning alarm is neither reported by willTrace nor
  // delivered.
  start(AlarmDefStruct::Error);
  AlarmInterface tftp("TFTPAlarmCatalog");
  EXPECT_FALSE(tftp.willTrace("ServingFileWarning"));
  EXPECT_EQ(tftp.send("ServingFileWarning", AlarmDefStruct::Null), 0);
  EXPECT_TRUE(m_sdi.events.empty());
  // The pre-check judges by the catalog's severity, whatever the sender asks for.
  EXPECT_EQ(tftp.send("Info", AlarmDefStruct::Emergency), 0);
  EXPECT_TRUE(m_sdi.events.empty());
  EXPECT_TRUE(tftp.willTrace("Failed"));
  // The explicit severity replaces the catalog's in the event.
  EXPECT_EQ(tftp.send("Failed", AlarmDefStruct::Critical), 0);
  ASSERT_EQ(m_sdi.events.size(), 1U);
  EXPECT_EQ(m_sdi.events[0].severity, AlarmDefStruct::Critical);
  // A less severe explicit value passes the pre-check but no monitor's threshold.
  EXPECT_EQ(tftp.send("Failed", AlarmDefStruct::Debug), 0);
  EXPECT_EQ(m_sdi.events.size(), 1U);
}

TEST_F(AlarmInterfaceTest, AThrowingMonitorEndsTheDeliveryOfThatAlarm) {
  start();
  m_eventLog.throwOnEvent = true;  // "Event Log" is served first
  AlarmInterface tftp("TFTPAlarmCatalog");
  EXPECT_EQ(tftp.send("Failed", AlarmDefStruct::Null), 0);
  // The throwing monitor records its event, and send still returns 0, yet no later monitor
  // receives the alarm.
  EXPECT_EQ(m_eventLog.events.size(), 1U);
  EXPECT_TRUE(m_sdi.events.empty());
  EXPECT_TRUE(m_sysLog.events.empty());
}

// A source whose re-read fails after the first read.
class FailingReread : public CRegistryConfigData {
 public:
  using CRegistryConfigData::CRegistryConfigData;
  int GetMonitorInformation(MonitorMap& map) override {
    // The first read, made by init, succeeds; every later read returns 86.
    return ++reads > 1 ? 86 : CRegistryConfigData::GetMonitorInformation(map);
  }
  int reads = 0;
};

TEST_F(AlarmInterfaceTest, ReReadInstallsNewSettingsOrKeepsTheOldOnFailure) {
  start(AlarmDefStruct::Error);
  AlarmInterface tftp("TFTPAlarmCatalog");
  // Only SDI drops to Warning; the re-read keeps the monitors registered.
  m_library->config().SetMonitorInformation("SDI", AlarmDefStruct::Warning, "", 1);
  ASSERT_EQ(AlarmInterface::reRead(), 0);
  tftp.send("ServingFileWarning", AlarmDefStruct::Null);
  EXPECT_EQ(m_sdi.events.size(), 1U);  // still registered, new threshold
  // Event Log still has the Error threshold, so the Warning alarm does not reach it.
  EXPECT_TRUE(m_eventLog.events.empty());
  // Ends the library so that init can run again with the failing source.
  AlarmInterface::terminate();

  FailingReread failing("Norva Tftp");
  failing.SetMonitorInformation("SDI", AlarmDefStruct::Error, "", 1);
  ASSERT_EQ(AlarmInterface::init("Norva Tftp", &failing), 0);
  ASSERT_EQ(AlarmInterface::bind("TFTPAlarmCatalog"), 0);
  ASSERT_EQ(AlarmInterface::registerMonitor(&m_sdi, "SDI"), 0);
  failing.SetMonitorInformation("SDI", AlarmDefStruct::Debug, "", 1);
  // The failing re-read returns the source's code and installs nothing.
  EXPECT_EQ(AlarmInterface::reRead(), 86);
  AlarmInterface again("TFTPAlarmCatalog");
  again.send("ServingFileWarning", AlarmDefStruct::Null);
  EXPECT_EQ(m_sdi.events.size(), 1U);  // the old threshold (Error) still holds
}

// A source whose full read is where the settings of "SDI" change to `threshold` and, while it
// reads (the library's mutex is free then), the trace monitor registers.
class RegisteringWhileRead : public CRegistryConfigData {
 public:
  RegisteringWhileRead(AlarmMonitorBase& monitor, AlarmDefStruct::Severity threshold)
      : CRegistryConfigData("Norva Tftp"), m_monitor(monitor), m_threshold(threshold) {}
  int GetMonitorInformation(MonitorMap& map) override {
    // The second read is the one made by reRead; init made the first.
    if (++reads == 2) {
      SetMonitorInformation("SDI", m_threshold, "", 1);
      registered = AlarmInterface::registerMonitor(&m_monitor, "SDI");
    }
    return CRegistryConfigData::GetMonitorInformation(map);
  }
  int reads = 0;
  int registered = -1;

 private:
  AlarmMonitorBase& m_monitor;
  const AlarmDefStruct::Severity m_threshold;
};

TEST_F(AlarmInterfaceTest, AMonitorRegisteredWhileTheSettingsAreReadKeepsItsRegistration) {
  RegisteringWhileRead source(m_sdi, AlarmDefStruct::Warning);
  source.SetMonitorInformation("SDI", AlarmDefStruct::Error, "", 1);
  ASSERT_EQ(AlarmInterface::init("Norva Tftp", &source), 0);
  ASSERT_EQ(AlarmInterface::bind("TFTPAlarmCatalog"), 0);
  ASSERT_EQ(AlarmInterface::reRead(), 0);
  // Registering while the settings were read succeeded.
  ASSERT_EQ(source.registered, 0);
  AlarmInterface tftp("TFTPAlarmCatalog");
  EXPECT_EQ(tftp.send("ServingFileWarning", AlarmDefStruct::Null), 0);
  EXPECT_EQ(m_sdi.events.size(), 1U) << "registered, with the threshold read afresh";
  // Returns 11 because the registration survived the re-read; it is then removed exactly once.
  EXPECT_EQ(AlarmInterface::registerMonitor(&m_sdi, "SDI"), 11);
  EXPECT_EQ(AlarmInterface::unregisterMonitor(&m_sdi), 0);
  EXPECT_EQ(AlarmInterface::unregisterMonitor(&m_sdi), 21);
  EXPECT_EQ(AlarmInterface::terminate(), 0);
}

}  // namespace
