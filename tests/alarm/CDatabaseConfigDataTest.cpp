// The alarm settings read from a real database (an SQLite file and a throwaway PostgreSQL
// cluster): this node's rows found by resolving node names, the service type and cluster id,
// and monitors switched on and off by a change of the rows and a re-read. Runs in a private
// network namespace whose host name "tftp-node1" resolves to 10.9.0.1.
#include "alarm/CDatabaseConfigData.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "alarm/AlarmTestSupport.h"
#include "db/BackendTest.h"
#include "support/PrivateNetwork.h"

namespace qtftp::test {
namespace {

class CDatabaseConfigDataTest : public BackendTest {
 protected:
  void SetUp() override {
    const std::string failed = PrivateNetwork::enter();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    BackendTest::SetUp();
    run({"create table TypeService (Enum integer, Name varchar(100))",
         "create table TypeMonitor (Enum integer, Name varchar(100))",
         "create table ProcessNode (pkid varchar(36), Name varchar(255))",
         "create table ProcessNodeService (pkid varchar(36), tkService integer, "
         "fkProcessNode varchar(36))",
         "create table AlarmConfig (pkid varchar(36), tkMonitor integer, tkAlarmSeverity "
         "integer, MonitorStatus integer, Server varchar(1024), fkProcessNodeService "
         "varchar(36), enableAlternativeLog integer)",
         "create table ProcessConfig (ParamName varchar(100), ParamValue varchar(255))",
         "insert into TypeService values (20, 'Norva Tftp'), (11, 'Quiet Service')",
         "insert into TypeMonitor values (0, 'Event Log'), (1, 'Sys Log'), (3, 'SDI'), "
         "(5, 'Data Collector'), (6, 'SNMP Traps')",
         // This node by name and by address; another node whose name does not resolve; two
         // nodes that resolve to other addresses, by name and by address, whose monitors this
         // node has no row for: only the address comparison keeps them out.
         "insert into ProcessNode values ('n1', 'tftp-node1'), ('n2', 'other-node'), "
         "('n3', '10.9.0.1'), ('n4', 'localhost'), ('n5', '10.9.0.2')",
         "insert into ProcessNodeService values ('s1', 20, 'n1'), ('s2', 20, 'n2'), "
         "('s3', 20, 'n3'), ('s4', 20, 'n4'), ('s5', 20, 'n5')",
         "insert into AlarmConfig values ('a1', 3, 7, 1, '', 's1', 0), "
         "('a2', 0, 3, 0, '', 's1', 0), ('a3', 1, 4, 1, 'a%&%c', 's3', 1), "
         "('a4', 3, 0, 0, 'x', 's2', 0), ('a5', 6, 2, 1, 'far', 's4', 1), "
         "('a6', 5, 1, 1, 'farther', 's5', 0)",
         "insert into ProcessConfig values ('ClusterID', 'cluster-7')"});
  }
};

TEST_P(CDatabaseConfigDataTest, ReadsThisNodesSettings) {
  CDatabaseConfigData source("Norva Tftp", nullptr, true);
  ASSERT_EQ(source.SetAppInfo("Norva Tftp"), 0);
  EXPECT_EQ(source.nodeId(), "tftp-node1");
  EXPECT_EQ(source.clusterId(), "cluster-7");
  MonitorMap monitors;
  ASSERT_EQ(source.GetMonitorInformation(monitors), 0);
  ASSERT_EQ(monitors.size(), 3U);
  EXPECT_EQ(monitors.count("SNMP Traps") + monitors.count("Data Collector"), 0U);
  EXPECT_TRUE(monitors["SDI"]->mMonitorEnabled);  // the other node's row is skipped
  EXPECT_EQ(monitors["SDI"]->mAlarmSeverity, AlarmDefStruct::Debug);
  EXPECT_FALSE(monitors["Event Log"]->mMonitorEnabled);
  EXPECT_EQ(monitors["Event Log"]->mAlarmSeverity, AlarmDefStruct::Error);
  const MonitorData& sysLog = *monitors["Sys Log"];
  EXPECT_TRUE(sysLog.mEnableAlternativeLog);
  EXPECT_EQ(std::vector<std::string>(sysLog.mServer, sysLog.mServer + 5),
            (std::vector<std::string>{"a", "", "c", "", ""}));
}

TEST_P(CDatabaseConfigDataTest, ResultCodes) {
  CDatabaseConfigData quiet("Quiet Service", nullptr, true);
  EXPECT_EQ(quiet.SetAppInfo("Quiet Service"), 1);
  // The name is bound, not spliced: a quote in it is only a name nobody has.
  CDatabaseConfigData quoted("Norva' Tftp", nullptr, true);
  EXPECT_EQ(quoted.SetAppInfo("Norva' Tftp"), 0);
  MonitorMap none;
  EXPECT_EQ(quoted.GetMonitorInformation(none), 86);
  run({"delete from ProcessConfig"});
  CDatabaseConfigData noCluster("Norva Tftp", nullptr, true);
  EXPECT_EQ(noCluster.SetAppInfo("Other"), 4);
  EXPECT_EQ(noCluster.appId(), "Norva Tftp");
  CDatabaseConfigData offline("Norva Tftp", nullptr, false);
  EXPECT_EQ(offline.SetAppInfo("Norva Tftp"), 0);
  EXPECT_EQ(offline.GetMonitorInformation(none), 0);
  EXPECT_TRUE(none.empty());
  ASSERT_EQ(::sethostname("nowhere", 7), 0);
  CDatabaseConfigData unresolved("Norva Tftp", nullptr, true);
  EXPECT_EQ(unresolved.GetMonitorInformation(none), 82);
}

TEST_P(CDatabaseConfigDataTest, DatabaseSettingsSwitchMonitorsOnAndOff) {
  writeCatalog(m_root, "TFTPAlarmCatalog",
               "<C><CatalogList><A Name=\"Failed\" Severity=\"ERROR_ALARM\"/></CatalogList></C>");
  CDatabaseConfigData source("Norva Tftp", nullptr, true);
  ASSERT_EQ(AlarmInterface::init("Norva Tftp", &source), 0);
  ASSERT_EQ(AlarmInterface::bind("TFTPAlarmCatalog"), 0);
  RecordingMonitor sdi;
  RecordingMonitor eventLog;
  ASSERT_EQ(AlarmInterface::registerMonitor(&sdi, "SDI"), 0);
  ASSERT_EQ(AlarmInterface::registerMonitor(&eventLog, "Event Log"), 0);
  AlarmInterface tftp("TFTPAlarmCatalog");
  tftp.send("Failed", AlarmDefStruct::Null);
  EXPECT_EQ(sdi.events.size(), 1U);
  EXPECT_EQ(eventLog.events.size(), 0U);
  ASSERT_EQ(sdi.events[0].params.back(), "NodeID|Node ID|tftp-node1");

  run({"update AlarmConfig set MonitorStatus = 0 where pkid = 'a1'",
       "update AlarmConfig set MonitorStatus = 1 where pkid = 'a2'"});
  ASSERT_EQ(AlarmInterface::reRead(), 0);
  tftp.send("Failed", AlarmDefStruct::Null);
  EXPECT_EQ(sdi.events.size(), 1U);
  EXPECT_EQ(eventLog.events.size(), 1U);

  // A monitor whose row is gone keeps its last settings while the others are read afresh.
  run({"delete from AlarmConfig where pkid = 'a2'",
       "update AlarmConfig set MonitorStatus = 1 where pkid = 'a1'"});
  ASSERT_EQ(AlarmInterface::reRead(), 0);
  tftp.send("Failed", AlarmDefStruct::Null);
  EXPECT_EQ(sdi.events.size(), 2U);
  EXPECT_EQ(eventLog.events.size(), 2U);

  run({"delete from AlarmConfig"});
  EXPECT_EQ(AlarmInterface::reRead(), 86);  // no row: the settings in use stay
  tftp.send("Failed", AlarmDefStruct::Null);
  EXPECT_EQ(eventLog.events.size(), 3U);
  EXPECT_EQ(AlarmInterface::terminate(), 0);
}

TEST_P(CDatabaseConfigDataTest, InitFailsWithoutThisNodesRows) {
  run({"delete from AlarmConfig where fkProcessNodeService not in ('s2', 's4', 's5')"});
  CDatabaseConfigData source("Norva Tftp", nullptr, true);
  EXPECT_EQ(AlarmInterface::init("Norva Tftp", &source), 86);
  EXPECT_EQ(AlarmInterface::bind("TFTPAlarmCatalog"), 1001);
}

// A monitor that wants server names and keeps the last ones it was given.
class ServerMonitor : public RecordingMonitor {
 public:
  bool IsServerNameRequired() override { return true; }
  void ServerName(std::string* servers) override { last.assign(servers, servers + 5); }
  std::vector<std::string> last;
};

std::string record(const char* action, const std::string& oldPart, const std::string& newPart) {
  return std::string("<change><table>alarmconfig</table><action>") + action + "</action><old>" +
         oldPart + "</old><new>" + newPart + "</new></change>";
}

TEST_P(CDatabaseConfigDataTest, ChangeRecordsUpdateOneMonitor) {
  run({"update AlarmConfig set fkProcessNodeService = 's1' where pkid = 'a3'"});
  CDatabaseConfigData source("Norva Tftp", nullptr, true);
  ASSERT_EQ(AlarmInterface::init("Norva Tftp", &source), 0);
  ServerMonitor sysLog;
  ASSERT_EQ(AlarmInterface::registerMonitor(&sysLog, "Sys Log"), 0);
  EXPECT_EQ(sysLog.last, (std::vector<std::string>{"a", "", "c", "", ""}));

  // The monitor comes from the old values of an update: "Sys Log", not "SDI".
  const std::string mine = "<fkprocessnodeservice>s1</fkprocessnodeservice>";
  ASSERT_EQ(AlarmInterface::reRead(record("U", mine + "<tkmonitor>1</tkmonitor>",
                                          "<tkmonitor>3</tkmonitor><server>x&amp;y%z</server>"
                                          "<tkalarmseverity>2</tkalarmseverity>"
                                          "<monitorstatus>t</monitorstatus>")),
            0);
  EXPECT_EQ(sysLog.last, (std::vector<std::string>{"x&y", "z", "", "", ""}));

  struct Case {
    const char* name;
    std::string text;
    int result;
    const char* monitor;
    bool enabled;
  };
  const Case cases[] = {
      {"deletion", record("D", mine + "<tkmonitor>3</tkmonitor>", ""), 86, "SDI", true},
      {"other node",
       record("U",
              "<fkprocessnodeservice>s2</fkprocessnodeservice>"
              "<tkmonitor>3</tkmonitor>",
              "<monitorstatus>f</monitorstatus>"),
       86, "SDI", true},
      {"status f",
       record("U", mine + "<tkmonitor>3</tkmonitor>", "<monitorstatus>f</monitorstatus>"), 0, "SDI",
       false},
      {"status true",
       record("I", "",
              mine + "<tkmonitor>0</tkmonitor>"
                     "<monitorstatus>true</monitorstatus>"),
       0, "Event Log", false},
      {"monitor 7",
       record("I", "",
              mine + "<tkmonitor>7</tkmonitor>"
                     "<monitorstatus>t</monitorstatus>"),
       0, "", true},
      {"empty", "", 0, "SDI", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorMap monitors;
    EXPECT_EQ(source.GetMonitorInformation(monitors, c.text), c.result);
    if (c.result == 0) {
      ASSERT_EQ(monitors.count(c.monitor), 1U);
      EXPECT_EQ(monitors[c.monitor]->mMonitorEnabled, c.enabled);
    }
  }
  EXPECT_EQ(AlarmInterface::terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, CDatabaseConfigDataTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
