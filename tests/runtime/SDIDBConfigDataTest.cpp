// The trace settings read from a real database (SQLite, and PostgreSQL for the main path):
// the trace row, service type, enterprise parameters, marked devices, preferences and the
// product version, the failure codes, and that the settings change what the trace admits.
#include "runtime/SDIDBConfigData.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "db/BackendTest.h"
#include "db/TraceSettingsTables.h"
#include "platform/Preferences.h"
#include "platform/ProductInformation.h"
#include "platform/trace/SDIControl.h"
#include "platform/trace/SDIGOFSingleton.h"
#include "support/ProductStandIn.h"

namespace {

namespace fs = std::filesystem;
using qtftp::test::Backend;

std::string hostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

class SDIDBConfigDataTest : public qtftp::test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    m_product.installVersionProgram();
    m_product.answer("getProductVersion: 9.9.9-42\n");
    createTables();
  }

  void createTables() {
    run(qtftp::test::traceSettingsTables());
    // Rows of other nodes and services come first, so that a query that does not keep them out
    // reads one of them.
    run({"insert into ProcessNode values ('pk-ewd', 'EnterpriseWideData')",
         "insert into ProcessNode values ('pk-other', 'other-node')",
         "insert into ProcessNode values ('pk-host', '" + hostName() + "')",
         "insert into ProcessConfig values ('c0', 'pk-host', 11, 'EnableTraceCompression', '0')",
         "insert into ProcessConfig values ('c01', 'pk-ewd', 1, 'EnableTraceCompression', '0')",
         "insert into ProcessConfig values ('c02', 'pk-host', 11, 'ClusterID', 'Cluster-Host')",
         "insert into ProcessConfig values ('c03', 'pk-ewd', 1, 'ClusterID', 'Cluster-Service')",
         "insert into ProcessConfig values ('c1', 'pk-ewd', 11, 'EnableTraceCompression', '1')",
         "insert into ProcessConfig values ('c2', 'pk-ewd', 11, 'ClusterID', 'Cluster-A')",
         "insert into ProcessNodeService values ('s0', 'pk-other', 1, 0, 16, 3, 7, 0, 0, 5, 0, "
         "1, 0, 1, 1)",
         "insert into ProcessNodeService values ('s01', 'pk-host', 2, 0, 32, 5, 9, 0, 0, 6, 0, "
         "1, 0, 1, 1)",
         // Category bits above the low 16 are dropped from the mask.
         "insert into ProcessNodeService values ('s1', 'pk-host', 1, 1, 8, 65551, 250, 0, 0, 2, "
         "1, 0, 1, 0, 0)",
         "insert into TypeService values (2, 'Other Service', 'other', '/var/log/active/other')",
         "insert into TypeService values (1, 'Norva Tftp', 'tftp', '/var/log/active/tftp')",
         "insert into Device values ('d1', 'KXP000000000002', 1)",
         "insert into Device values ('d2', 'KXP000000000001', 1)",
         "insert into Device values ('d3', 'KXP000000000003', 0)"});
  }
  void dropTables() {
    for (const char* table :
         {"ProcessNode", "ProcessConfig", "ProcessNodeService", "TypeService", "Device"}) {
      run({std::string("drop table if exists ") + table});
    }
  }

  static void setPreference(const std::string& key, const std::string& value) {
    using vxm::util::Preferences;
    const std::string path = Preferences::hivePath(Preferences::PLATFORM, "Norva Tftp.output");
    fs::create_directories(fs::path(path).parent_path());
    Preferences hive = fs::exists(path)
                           ? Preferences(Preferences::PLATFORM, "Norva Tftp.output")
                           : Preferences::create(Preferences::PLATFORM, "Norva Tftp.output");
    hive.set(key, value);
    hive.save();
  }

  const qtftp::test::ProductStandIn m_product{m_root.path()};
};

TEST_P(SDIDBConfigDataTest, ReadsTheTraceSettingsOfThisNode) {
  setPreference("sdi", "/var/log/elsewhere/tftp");
  SDIDBConfigData data(SERVICE_TFTP);
  ASSERT_EQ(data.Read(), 0);
  EXPECT_EQ(std::string(data.m_nodeID), hostName());
  EXPECT_EQ(data.m_uMaskTrace, 0x8000Fu);
  EXPECT_EQ(data.m_uSysLevel, 8u);
  EXPECT_EQ(data.m_uNumFiles, 250u);
  EXPECT_EQ(data.m_uFileSize, 2u);
  EXPECT_TRUE(data.m_bEnableTrace);
  EXPECT_TRUE(data.m_bNondeviceTrace);
  EXPECT_TRUE(data.m_bDevicenameTrace);
  EXPECT_FALSE(data.m_bFileTrace);
  EXPECT_TRUE(data.m_bCompressionEnabled);
  EXPECT_EQ(std::string(data.m_clusterID), "Cluster-A");
  EXPECT_EQ(std::string(data.m_tempTraceName), "tftp");
  EXPECT_EQ(std::string(data.m_TraceFile), "/var/log/elsewhere/tftp");
  EXPECT_EQ(std::string(data.m_TraceFinalPath), "");
  EXPECT_EQ(std::string(data.m_Version), "9.9.9-42");
  ASSERT_EQ(data.m_iDeviceCnt, 2u);
  EXPECT_EQ(std::string(data.m_DeviceList[0]), "KXP000000000001");
  EXPECT_EQ(std::string(data.m_DeviceList[1]), "KXP000000000002");
}

TEST_P(SDIDBConfigDataTest, TheSettingsDecideWhatIsTraced) {
  SDIControl control("Norva Tftp", SDI_LEVEL_SIGNIFICANT, false, 10, false, false, false,
                     SDI_CIID_APP, nullptr, false);
  ASSERT_EQ(control.init(new SDIDBConfigData(SERVICE_TFTP)), 0);
  SDIBase* trace = SDIGOFSingleton<SDIBase>::instance(SDI_CIID_APP);
  EXPECT_TRUE(trace->willTrace(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT));
  EXPECT_FALSE(trace->willTrace(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED));
  // The detailed level (0x400000 >> 16) and only the serving category.
  run({"update ProcessNodeService set TraceLevel = 64, UserCategories = 4"});
  ASSERT_EQ(control.RereadNow(), 0);
  EXPECT_TRUE(trace->willTrace(SDI_TFTP_SERVE | SDI_LEVEL_DETAILED));
  EXPECT_FALSE(trace->willTrace(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT));
  run({"update ProcessNodeService set Enable = 0"});
  ASSERT_EQ(control.RereadNow(), 0);
  EXPECT_FALSE(trace->willTrace(SDI_TFTP_SERVE | SDI_LEVEL_ERROR));
}

// Each column of the trace row holds a value no other column holds, and each flag has a pattern
// over the rows of its own, so a setting read from another column shows. The mask keeps the
// category bits 0 to 15 and none from bit 16 on, where the level's bits begin; compression is on
// only at the parameter's value 1.
TEST_P(SDIDBConfigDataTest, EachColumnOfTheTraceRowReachesItsOwnSetting) {
  struct Case {
    const char* name;
    unsigned long level;
    unsigned long categories;
    unsigned long files;
    unsigned long lines;
    unsigned long minutes;
    unsigned fileSize;
    bool enable;
    bool nonDevice;
    bool deviceType;
    bool deviceName;
    bool fileTrace;
    bool stringTrace;
    const char* compression;
    bool compressed;
    unsigned long mask;
  };
  const Case cases[] = {
      {"categories in both bytes and bits 16 and 17", 8, 0x3A5C3, 250, 10000, 1440, 2, true, false,
       false, true, true, false, "1", true, 0x8A5C3},
      {"category bit 20 under a level bit", 64, 0x10F0F0, 11, 12, 13, 14, false, true, false, true,
       false, true, "2", false, 0x40F0F0},
      {"all sixteen category bits and bit 16", 2, 0x1FFFF, 21, 22, 23, 24, false, false, true,
       false, true, true, "0", false, 0x2FFFF},
  };
  auto number = [](auto value) { return std::to_string(value); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run({"update ProcessNodeService set Enable = " + number(int{c.enable}) +
             ", TraceLevel = " + number(c.level) + ", UserCategories = " + number(c.categories) +
             ", NumFiles = " + number(c.files) + ", NumLines = " + number(c.lines) +
             ", NumMinutes = " + number(c.minutes) + ", MaxFileSize = " + number(c.fileSize) +
             ", IncludeNonDeviceTraces = " + number(int{c.nonDevice}) +
             ", DeviceTypeMonitorFlag = " + number(int{c.deviceType}) +
             ", DeviceNameMonitorFlag = " + number(int{c.deviceName}) +
             ", FileTraceFlag = " + number(int{c.fileTrace}) +
             ", OutputDebugStringFlag = " + number(int{c.stringTrace}) + " where pkid = 's1'",
         std::string("update ProcessConfig set ParamValue = '") + c.compression +
             "' where pkid = 'c1'"});
    SDIDBConfigData data(SERVICE_TFTP);
    // The settings the read sets whatever the record held.
    data.m_bShowTimeTrace = data.m_bShowTraceLevel = data.m_bShowUserMask = false;
    data.m_bSupportNumLines = data.m_bSupportNumMinutes = true;
    ASSERT_EQ(data.Read(), 0);
    EXPECT_EQ(data.m_uMaskTrace, c.mask);
    EXPECT_EQ(data.m_uSysLevel, c.level);
    EXPECT_EQ(data.m_uUserMask, c.categories);
    EXPECT_EQ(data.m_uNumFiles, c.files);
    EXPECT_EQ(data.m_uFileNumLines, c.lines);
    EXPECT_EQ(data.m_uFileNumMinutes, c.minutes);
    EXPECT_EQ(data.m_uFileSize, c.fileSize);
    EXPECT_EQ(data.m_bEnableTrace, c.enable);
    EXPECT_EQ(data.m_bNondeviceTrace, c.nonDevice);
    EXPECT_EQ(data.m_bDevicetypeTrace, c.deviceType);
    EXPECT_EQ(data.m_bDevicenameTrace, c.deviceName);
    EXPECT_EQ(data.m_bFileTrace, c.fileTrace);
    EXPECT_EQ(data.m_bStringTrace, c.stringTrace);
    EXPECT_EQ(data.m_bCompressionEnabled, c.compressed);
    EXPECT_EQ(data.m_iDeviceCnt, c.deviceName ? 2u : 0u);
    EXPECT_TRUE(data.m_bShowTimeTrace);
    EXPECT_TRUE(data.m_bShowTraceLevel);
    EXPECT_TRUE(data.m_bShowUserMask);
    EXPECT_FALSE(data.m_bSupportNumLines);
    EXPECT_FALSE(data.m_bSupportNumMinutes);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SDIDBConfigDataTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         qtftp::test::backendName);

// Edge cases, on SQLite only.
class SDIDBConfigDataEdgeTest : public SDIDBConfigDataTest {};

// The record keeps the line of its failure for the start that ends on it, and forgets it on the
// next read that succeeds.
TEST_P(SDIDBConfigDataEdgeTest, MissingRowsGiveTheirCodesAndTheRecordKeepsWhy) {
  struct Case {
    const char* name;
    const char* change;
    int result;
    const char* failure;
  };
  const Case cases[] = {
      {"no node row", "delete from ProcessNode where pkid = 'pk-host'", 15,
       "Error retrieving local node name from the database. No record.  ServiceID=1 NodeID=NULL"},
      {"no trace row", "delete from ProcessNodeService", 17,
       "SDIDBConfigData::Read failed to retrieve trace config data. No Record."},
      {"no service type", "delete from TypeService", 18,
       "SDIDBConfigData::Read failed to retrieve trace file data. No Record."},
      {"no service type table", "drop table TypeService", 10,
       "SDIDBConfigData::Read failed at step=SELECT TypeService rec. ServiceID=1. "
       "odbc::SQLException=cannot prepare statement: [SQLite]no such table: TypeService (1)"},
      {"no device table", "drop table Device", 10,
       "SDIDBConfigData::Read failed at step=SELECT Device rec. ServiceID=1. "
       "odbc::SQLException=cannot prepare statement: [SQLite]no such table: Device (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run({c.change});
    SDIDBConfigData data(SERVICE_TFTP);
    EXPECT_EQ(data.Read(), c.result);
    EXPECT_EQ(data.failure(), c.failure);
    dropTables();
    createTables();
    EXPECT_EQ(data.Read(), 0);
    EXPECT_EQ(data.failure(), "");
  }
}

TEST_P(SDIDBConfigDataEdgeTest, MissingParametersAndPreferencesStillSucceed) {
  run({"delete from ProcessConfig"});
  setPreference("sdi", "undefined");
  setPreference("sdiramfs", "/ramfs/tftp");
  SDIDBConfigData data(SERVICE_TFTP);
  ASSERT_EQ(data.Read(), 0);
  EXPECT_FALSE(data.m_bCompressionEnabled);
  EXPECT_EQ(std::string(data.m_clusterID), "");
  EXPECT_EQ(std::string(data.m_TraceFile), "/var/log/active/tftp");
  EXPECT_EQ(std::string(data.m_TraceFinalPath), "/ramfs/tftp");
  // A second record does not ask for the version again.
  fs::remove(m_root.path() / "usr/local/platform/bin/productversion");
  SDIDBConfigData second(SERVICE_TFTP);
  ASSERT_EQ(second.Read(), 0);
  EXPECT_EQ(std::string(second.m_Version), "");
  EXPECT_EQ(std::string(data.m_Version), "9.9.9-42");
}

TEST_P(SDIDBConfigDataEdgeTest, AtMostOneHundredDevicesAndOnlyWithDeviceNameTrace) {
  std::string insert = "insert into Device values ";
  for (int i = 0; i < 101; ++i) {
    char row[64];
    std::snprintf(row, sizeof row, "%s('x%d', 'DEV%03d', 1)", i == 0 ? "" : ", ", i, i);
    insert += row;
  }
  run({insert});
  SDIDBConfigData data(SERVICE_TFTP);
  ASSERT_EQ(data.Read(), 0);
  EXPECT_EQ(data.m_iDeviceCnt, 100u);
  EXPECT_EQ(std::string(data.m_DeviceList[99]), "DEV099");
  run({"update ProcessNodeService set DeviceNameMonitorFlag = 0"});
  ASSERT_EQ(data.Read(), 0);
  EXPECT_EQ(data.m_iDeviceCnt, 0u);
  EXPECT_EQ(data.m_DeviceList[0], nullptr);
}

// Each text one character past its field's room, in a letter of its own: the field keeps all but
// that character, so a cut one short or a text read into another field shows.
TEST_P(SDIDBConfigDataEdgeTest, EachTextKeepsWhatItsFieldHolds) {
  const std::string traceName(21, 't');
  const std::string fileName(256, 'f');
  const std::string clusterId(101, 'c');
  const std::string device(131, 'd');
  const std::string finalPath(256, 'r');
  const std::string version(101, 'v');
  run({"update TypeService set traceName = '" + traceName + "', FileName = '" + fileName +
           "' where enum = 1",
       "update ProcessConfig set ParamValue = '" + clusterId + "' where pkid = 'c2'",
       "update Device set Name = '" + device + "' where pkid = 'd1'"});
  setPreference("sdiramfs", finalPath);
  m_product.answer("getProductVersion: " + version + "\n");
  SDIDBConfigData data(SERVICE_TFTP);
  ASSERT_EQ(data.Read(), 0);
  ASSERT_EQ(data.m_iDeviceCnt, 2u);
  struct Field {
    const char* name;
    const char* held;
    std::string text;
  };
  const Field fields[] = {
      {"trace name", data.m_tempTraceName, traceName},  {"trace file", data.m_TraceFile, fileName},
      {"cluster id", data.m_clusterID, clusterId},      {"device", data.m_DeviceList[1], device},
      {"final path", data.m_TraceFinalPath, finalPath}, {"version", data.m_Version, version},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(std::string(f.held), f.text.substr(0, f.text.size() - 1));
  }
  // The preferences' trace folder has the same room as the database's.
  setPreference("sdi", std::string(256, 'p'));
  ASSERT_EQ(data.Read(), 0);
  EXPECT_EQ(std::string(data.m_TraceFile), std::string(255, 'p'));
}

// The trace files' version and the runtime's application version come from one place, the
// product-information data file: the demo's as shipped, and with its version line changed. One
// case per test, since each reader keeps the version of its first read for the process.
class SDIDBConfigDataVersionTest : public SDIDBConfigDataTest {
 protected:
  // The demo's data file, its version line replaced when `version` is given.
  void answerAsTheDemo(const char* version) const {
    std::ifstream demo(fs::path(QTFTP_SOURCE_DIR) / "data/platform/iproduct_impl.conf");
    std::string text((std::istreambuf_iterator<char>(demo)), std::istreambuf_iterator<char>());
    if (version != nullptr) {
      const std::string line = "getProductVersion: 1.0.0.0000-1\n";
      const std::size_t at = text.find(line);
      ASSERT_NE(at, std::string::npos) << text;
      text.replace(at, line.size(), std::string("getProductVersion: ") + version + "\n");
    }
    m_product.answer(text);
  }
  void expectBothReadersSee(const std::string& version) const {
    m_product.install();
    SDIDBConfigData data(SERVICE_TFTP);
    ASSERT_EQ(data.Read(), 0);
    EXPECT_EQ(std::string(data.m_Version), version);
    EXPECT_EQ(std::string(platform::getProductVersion()), version);
  }
};

TEST_P(SDIDBConfigDataVersionTest, TheDemoVersionReachesBothReaders) {
  answerAsTheDemo(nullptr);
  expectBothReadersSee("1.0.0.0000-1");
}

// Trailing blanks of the answer are no part of the version, for either reader.
TEST_P(SDIDBConfigDataVersionTest, AChangedVersionReachesBothReaders) {
  answerAsTheDemo("4.5.6.0000-78 \t ");
  expectBothReadersSee("4.5.6.0000-78");
}

INSTANTIATE_TEST_SUITE_P(SQLiteOnly, SDIDBConfigDataVersionTest, testing::Values(Backend::SQLite),
                         qtftp::test::backendName);

INSTANTIATE_TEST_SUITE_P(SQLiteOnly, SDIDBConfigDataEdgeTest, testing::Values(Backend::SQLite),
                         qtftp::test::backendName);

}  // namespace
