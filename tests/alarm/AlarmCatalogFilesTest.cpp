// The project's catalogs "TFTPAlarmCatalog" and "GenericAlarmCatalog" (data/alarm): each
// alarm the service raises is defined, with the severity the catalog gives it, and every
// parameter the raisers pass arrives under its own name with its catalog text (none marked as
// unknown or mistyped).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "alarm/AlarmTestSupport.h"

namespace {

using namespace qtftp::test;

// Checks the shipped catalog files against a table of alarms and their values. Both files are
// copied into a temporary catalog folder, bound through an alarm library whose only monitor is
// "SDI", and each listed alarm is sent to a recording monitor. Each alarm must arrive as exactly
// one event with the expected name, catalog and severity and a non-empty description. Each value
// it carries must arrive, in order, under its own name with no UNKNOWN_ mark, followed by three
// parameters the library appends. Raised is one row of that table.
struct Raised {
  const char* catalog;
  const char* name;
  AlarmDefStruct::Severity severity;
  AlarmValueVector values;
};

// Builds the table; the value order matters, since the test compares the received parameters by
// index.
std::vector<Raised> raisedAlarms() {
  const std::string text = "text";
  const auto tftp = "TFTPAlarmCatalog";
  // The value list for alarms sent without parameters.
  const auto none = AlarmValueVector{};
  const AlarmValueVector serving = {AlarmValue("Error", 104),
                                    AlarmValue("ErrorNumber", 95),
                                    AlarmValue("FileName", "a.cnf.xml"),
                                    AlarmValue("IPAddress_Port", "0x1~1~10.0.0.1~1024"),
                                    AlarmValue("Mode", "octet"),
                                    AlarmValue("OpCode", 1),
                                    AlarmValue("Reason", text)};
  // Eleven counters, each set to 1, followed by BuildStatus: 12 values, so the monitor must see 15
  // parameters.
  AlarmValueVector buildStat;
  for (const char* counter :
       {"DeviceCount", "DeviceTime", "UnitCount", "UnitTime", "SoftkeyCount", "SoftkeyTime",
        "FeatureControlPolicyCount", "FeatureControlPolicyTime", "DialruleCount", "DialruleTime",
        "TotalTime"}) {
    buildStat.emplace_back(counter, 1);
  }
  buildStat.emplace_back("BuildStatus", "Completed");
  const AlarmValueVector service = {AlarmValue("IPAddress", "10.9.0.1"),
                                    AlarmValue("Hostname", "tftp-node1"),
                                    AlarmValue("ServiceName", "Norva Tftp"),
                                    AlarmValue("ProcessID", 42UL), AlarmValue("IPV6Address", "")};
  // ServiceStopped gets the service values without the last one (IPV6Address), so it gets four.
  return {
      {tftp, "BuildStat", AlarmDefStruct::Information, buildStat},
      {tftp, "ConfigItAllBuildFilesFailed", AlarmDefStruct::Error, none},
      {tftp, "ConfigItAllReadConfigurationFailed", AlarmDefStruct::Error, none},
      {tftp, "ConfigThreadBuildFileFailed", AlarmDefStruct::Error, none},
      {tftp, "ConfigThreadChangeNotifyServerSingleFailed", AlarmDefStruct::Error, none},
      {tftp, "ConfigThreadChangeNotifyServerStartFailed", AlarmDefStruct::Error, none},
      {tftp, "ConfigThreadCNCMGrpBuildFileFailed", AlarmDefStruct::Error, none},
      {tftp, "ConfigThreadCNGrpBuildFileFailed", AlarmDefStruct::Error, none},
      {tftp, "ConfigThreadCNVXGrpBuildFileFailed", AlarmDefStruct::Error, none},
      {tftp, "ConfigThreadFeatureConfigBuildFileFailed", AlarmDefStruct::Error, none},
      {tftp, "ConfigThreadReadConfigurationFailed", AlarmDefStruct::Error, none},
      {tftp, "ConfigThreadUnknownExceptionCaught", AlarmDefStruct::Error, none},
      {tftp,
       "CreateThreadFailed",
       AlarmDefStruct::Error,
       {AlarmValue("Error", 11), AlarmValue("Reason", "TFTP timer thread creation failed")}},
      {tftp, "IPv6InterfaceNotInstalled", AlarmDefStruct::Warning, none},
      {tftp, "ITLFileRegenerated", AlarmDefStruct::Notice, none},
      {tftp,
       "NoTelvaneFound",
       AlarmDefStruct::Error,
       {AlarmValue("Error", "Model = 7, Device pool = x")}},
      {tftp,
       "OFFClusternodedown",
       AlarmDefStruct::Warning,
       {AlarmValue("IpAddress", std::string("10.1.1.1"))}},
      {tftp, "ReadConfigurationUnknownException", AlarmDefStruct::Error, none},
      {tftp,
       "SDIControlLayerFailed",
       AlarmDefStruct::Error,
       {AlarmValue("Error", 0), AlarmValue("Reason", text)}},
      {tftp, "ServingFileWarning", AlarmDefStruct::Warning, serving},
      {tftp,
       "SocketError",
       AlarmDefStruct::Error,
       {AlarmValue("nError", 98), AlarmValue("Reason", text)}},
      {tftp,
       "TFTPServerListenSetSockOptFailed",
       AlarmDefStruct::Error,
       {AlarmValue("nError", 95), AlarmValue("IPAddress", "10.9.0.1"), AlarmValue("Port", 69)}},
      {tftp, "ThreadPoolProxyUnknownException", AlarmDefStruct::Error, none},
      {"GenericAlarmCatalog", "ServiceStarted", AlarmDefStruct::Information, service},
      {"GenericAlarmCatalog", "ServiceStopped", AlarmDefStruct::Notice,
       AlarmValueVector(service.begin(), service.end() - 1)},
  };
}

TEST(AlarmCatalogFilesTest, EveryRaisedAlarmIsDefinedWithItsParameters) {
  TempRoot root;
  const auto folder = root.makeDir(AlarmInterfaceImpl::kCatalogFolder);
  for (const char* name : {"TFTPAlarmCatalog.xml", "GenericAlarmCatalog.xml"}) {
    std::filesystem::copy_file(std::filesystem::path(QTFTP_SOURCE_DIR) / "data/alarm" / name,
                               folder / name);
  }
  // Sets up the library with "SDI" as its only monitor, so only that monitor's registration is
  // needed below.
  AlarmLibrary library({"SDI"});
  ASSERT_EQ(library.result, 0);
  // Catalog parse errors are printed on standard error, so both binds run while it is captured.
  testing::internal::CaptureStderr();
  ASSERT_EQ(AlarmInterface::bind("TFTPAlarmCatalog"), 0);
  ASSERT_EQ(AlarmInterface::bind("GenericAlarmCatalog"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // no parse errors
  RecordingMonitor sdi;
  ASSERT_EQ(AlarmInterface::registerMonitor(&sdi, "SDI"), 0);
  AlarmInterface tftp("TFTPAlarmCatalog");
  AlarmInterface generic("GenericAlarmCatalog");

  for (auto& alarm : raisedAlarms()) {
    SCOPED_TRACE(alarm.name);
    // Picks the interface object bound to the row's catalog.
    AlarmInterface& object = std::string(alarm.catalog) == "TFTPAlarmCatalog" ? tftp : generic;
    // Emptied for each alarm, so events[0] is the event from this send.
    sdi.events.clear();
    // Null asks for no severity, so the catalog's own severity must arrive.
    ASSERT_EQ(object.send(alarm.name, AlarmDefStruct::Null, alarm.values), 0);
    ASSERT_EQ(sdi.events.size(), 1U);
    const Seen& seen = sdi.events[0];
    EXPECT_EQ(seen.name, alarm.name);
    EXPECT_EQ(seen.catalog, alarm.catalog);
    EXPECT_EQ(seen.severity, alarm.severity);
    EXPECT_NE(seen.description, "");
    // For example, BuildStat sends 12 values and must produce 15 parameters.
    ASSERT_EQ(seen.params.size(), alarm.values.size() + 3);
    for (size_t i = 0; i < alarm.values.size(); ++i) {
      // rfind at position 0 tests the prefix: each parameter text starts with its name followed by
      // "|".
      EXPECT_EQ(seen.params[i].rfind(std::string(alarm.values[i].getAlarmParamName()) + "|", 0), 0U)
          << seen.params[i];
      EXPECT_EQ(seen.params[i].find("UNKNOWN_"), std::string::npos) << seen.params[i];
    }
  }
}

}  // namespace
