// The build driver over an empty cluster (empty tables) and a real file cache: an unknown type
// builds nothing; a full build empties the cache, holds the send block, loads the trust lists
// (or the recovery trust list instead), builds the defaults, caconfig and the group chain in
// order and raises "BuildStat" once; a group rebuild (update with a key) keeps the cache and
// raises nothing; both empty the group caches first; a pending group change stops the chain at
// the dial plans and raises "BuildStat" twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/FakeBuildHost.h"
#include "generated/imdb/device.h"
#include "service/TraceCapture.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/ServiceAlarms.h"
#include "support/TempRoot.h"
#include "tftp/FilePathName.h"
#include "trust/TrustTestPki.h"
#include "xml/InMemoryTables.h"

namespace {

using qtftp::test::FakeBuildHost;

// The alarms the builders raise, by name, in order.
class RecordedAlarms : public ServiceAlarms {
 public:
  void raise(Catalog, const char* alarm, AlarmValueVector&) override { raised.emplace_back(alarm); }
  std::vector<std::string> raised;
};

class BuildDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    m_root.makeDir("/usr/local/vx/tftp");
    auto host = std::make_unique<FakeBuildHost>();
    m_host = host.get();
    m_builder = std::make_unique<ConfigFileBuilder>(std::move(host));
    const unsigned char content[] = "old";
    m_host->cache().DeviceInsert(tftp::FilePathName("", nullptr, 0, "old-key", "Old.cnf.xml",
                                                    content, 3, 1, "", nullptr, 0));
  }
  void putTftpFile(const std::string& name, const std::string& text) {
    qtftp::test::writeText(m_root.path() / "usr/local/vx/tftp" / name, text);
  }
  bool cached(const std::string& name) const { return m_host->countCached(name) > 0; }
  // Whether the lines holding the texts appear in this order.
  bool inOrder(const std::vector<std::string>& texts) const {
    const auto& lines = m_trace.lines();
    auto at = lines.begin();
    for (const std::string& text : texts) {
      at = std::find_if(at, lines.end(),
                        [&text](const std::string& line) { return line.find(text) != line.npos; });
      if (at == lines.end()) {
        return false;
      }
    }
    return true;
  }

  qtftp::test::TempRoot m_root;
  qtftp::test::TraceCapture m_trace;
  FakeBuildHost* m_host = nullptr;
  std::unique_ptr<ConfigFileBuilder> m_builder;
};

TEST_F(BuildDriverTest, UnknownTypeBuildsNothingAndLeavesTheCache) {
  CNF_BUILD_INFO info;
  EXPECT_TRUE(m_builder->BuildFiles(static_cast<Type>(10), info, false));
  EXPECT_TRUE(m_trace.contains("Unknown Type Build Request"));
  EXPECT_TRUE(cached("Old.cnf.xml"));
  EXPECT_EQ(BuildStatistics::instance().builtCount(), 0);
  EXPECT_EQ(m_host->buildStatAlarms.load(), 0);
  EXPECT_EQ(m_host->blocks, 0);
}

TEST_F(BuildDriverTest, FullBuildEmptiesTheCacheAndBuildsEverythingInOrder) {
  auto recording = std::make_unique<RecordedAlarms>();
  RecordedAlarms* alarms = recording.get();
  installServiceAlarms(std::move(recording));
  putTftpFile("ITLFile.tlv", "trust list");
  putTftpFile("ITLEXTFile.tlv", "extended trust list");
  CNF_BUILD_INFO info;
  EXPECT_TRUE(m_builder->BuildFiles(BUILD_ALL, info, false));
  // No policies in the tables: the global-settings file is the one policy counted.
  EXPECT_EQ(BuildStatistics::instance().count(BuildStatistics::Kind::FeatureControlPolicies), 1);
  EXPECT_FALSE(cached("Old.cnf.xml"));
  EXPECT_TRUE(cached("ITLFile.tlv"));
  EXPECT_TRUE(cached("ITLEXTFile.tlv"));
  EXPECT_TRUE(cached("AppDialRules.xml"));
  EXPECT_TRUE(cached("DirLookupDialRules.xml"));
  EXPECT_EQ(m_host->caBuilds, 1);
  EXPECT_EQ(m_host->blocks, 1);
  EXPECT_FALSE(m_host->blocked.load()) << "the send block ends with the build";
  EXPECT_TRUE(m_host->everInBuildAll);
  EXPECT_FALSE(m_host->inAll);
  EXPECT_EQ(m_host->buildStatAlarms.load(), 1);
  EXPECT_TRUE(inOrder({"TFTPList::ClearTableCache(-1), Clear all GROUP Level XML Cache",
                       "done file cache refresh", "done filelist refresh (for ignoring case)",
                       "Starting default file creation for BUILD_ALL", "Select Dialplan(s)",
                       "Select of Devices()", "SelectAllUnits()", "Select SoftkeyTemplates",
                       "Select Service Profile(s)", "Select Feature Control Policy"}));
  EXPECT_FALSE(m_trace.contains("Failed to Build"));
  // No server group in the tables: each legacy default raises "NoTelvaneFound" and is left
  // out, which stops neither the other defaults nor the chain.
  EXPECT_EQ(alarms->raised,
            (std::vector<std::string>{"NoTelvaneFound", "NoTelvaneFound", "NoTelvaneFound"}));
  const char* const failed = "length[0], Failed to build Default Config";
  EXPECT_TRUE(inOrder({"GetDefaultPhoneCnf() buffer", failed, "GetDefaultAnalogCnf() buffer",
                       failed, "GetDefaultDigitalCnf() buffer", failed, "Select Dialplan(s)"}));
  for (const char* name :
       {"KXPDefault.cnf", "MTPDefault.cnf", "CFBDefault.cnf", "KXADefault.cnf", "KXDDefault.cnf"}) {
    EXPECT_FALSE(cached(name)) << name;
  }
}

TEST_F(BuildDriverTest, RecoveryTrustListIsServedInsteadOfTheTrustLists) {
  putTftpFile("ITLRecoveryFile.tlv", "recovery");
  putTftpFile("ITLEXTFile.tlv", "extended trust list");
  CNF_BUILD_INFO info;
  m_builder->BuildFiles(BUILD_ALL, info, false);
  EXPECT_TRUE(m_trace.contains("Empty ITL file seen. Loading cache with Empty ITL File."));
  EXPECT_TRUE(cached("ITLFile.tlv"));
  EXPECT_FALSE(cached("ITLEXTFile.tlv"));
}

TEST_F(BuildDriverTest, GroupRebuildWithAKeyKeepsTheCacheAndRaisesNothing) {
  CNF_BUILD_INFO info;
  info.Pkid = "group-1";
  info.tableId = 86;
  m_builder->BuildFiles(BUILD_ALL, info, true);
  EXPECT_TRUE(m_trace.contains("TFTPList::ClearTableCache(86), Clear all GROUP Level XML Cache"))
      << "the group fragments are built afresh, though the file cache stays";
  EXPECT_TRUE(cached("Old.cnf.xml"));
  EXPECT_FALSE(m_host->everInBuildAll);
  EXPECT_EQ(m_host->buildStatAlarms.load(), 0);
  EXPECT_EQ(m_host->countCached("AppDialRules.xml"), 1);

  // The same update without a key is a full build from an empty cache.
  CNF_BUILD_INFO noKey;
  m_builder->BuildFiles(BUILD_ALL, noKey, true);
  EXPECT_FALSE(cached("Old.cnf.xml"));
  EXPECT_EQ(m_host->buildStatAlarms.load(), 1);
}

TEST_F(BuildDriverTest, PendingGroupChangeStopsTheChainAtTheDialPlans) {
  m_host->groupChange = true;
  const int abortsBefore = BuildStatistics::instance().abortCount();
  CNF_BUILD_INFO info;
  EXPECT_TRUE(m_builder->BuildFiles(BUILD_ALL, info, false));
  EXPECT_TRUE(m_trace.contains("Failed to Build Dial Plan"));
  EXPECT_TRUE(m_trace.contains("Aborting Build After(0) Dialplan, GROUP_BUILD in the Queue."));
  EXPECT_FALSE(m_trace.contains("Select of Devices()"));
  EXPECT_FALSE(cached("global-settings.xml"));
  EXPECT_FALSE(cached("AppDialRules.xml"));
  EXPECT_EQ(BuildStatistics::instance().abortCount(), abortsBefore + 1);
  EXPECT_EQ(m_host->buildStatAlarms.load(), 2) << "once by the builder, once at the end";
}

// A request-time build of a known phone gives way to a waiting group change: nothing built, the
// result false (the request paths answer busy), an abort counted and "BuildStat" raised.
TEST_F(BuildDriverTest, ARequestForAPhoneGivesWayToAWaitingGroupChange) {
  QTFTPDB_DEVICE row;
  row.pkid_m = "phone-1";
  row.name_m = "KXP001122334455";
  row.tkclass_m = 1;
  row.tkmodel_m = 36;
  qtftp::test::put(qtftpdb_get_device_table(), row);
  m_host->groupChange = true;
  const int abortsBefore = BuildStatistics::instance().abortCount();
  CNF_BUILD_INFO info;
  info.Pkid = "phone-1";
  DeviceBuildListPtr list = m_builder->newTFTPList();
  ASSERT_TRUE(list->SelectByDeviceID(info));
  CNFFileBuffer buffers;
  long sgn = 0;
  long enc = 0;
  long plain = 0;
  bool mini = true;
  EXPECT_FALSE(m_builder->BuildDevices(BUILD_DEVICE, info, false, &buffers, FILE_XML, &sgn, &enc,
                                       &plain, list.get(), 0, false, &mini));
  EXPECT_EQ(sgn + enc, 0);
  EXPECT_FALSE(mini);
  EXPECT_EQ(BuildStatistics::instance().abortCount(), abortsBefore + 1);
  EXPECT_EQ(m_host->buildStatAlarms.load(), 1);
  EXPECT_TRUE(m_trace.contains("Aborting Build After("));
  EXPECT_TRUE(m_host->cachedNames() == std::vector<std::string>{"Old.cnf.xml"});
}

// A request for a device the tables do not know builds and counts nothing; a selection of all
// devices that finds none counts one file and says so.
TEST_F(BuildDriverTest, AnUnknownDeviceCountsNothingAnEmptyFullSelectionCountsOne) {
  qtftp::test::clearTables({&qtftpdb_get_device_table()});
  BuildStatistics::instance().resetBuilt();
  CNF_BUILD_INFO info;
  info.Pkid = "absent";
  CNFFileBuffer buffers;
  long sgn = 0;
  long enc = 0;
  long plain = 0;
  EXPECT_TRUE(m_builder->BuildDevices(BUILD_DEVICE, info, false, &buffers, FILE_XML, &sgn, &enc,
                                      &plain, nullptr, 0, false, nullptr));
  EXPECT_EQ(sgn + enc + plain, 0);
  EXPECT_EQ(BuildStatistics::instance().builtCount(), 0);
  EXPECT_FALSE(m_trace.contains("Record set empty, No Devices found"));
  CNF_BUILD_INFO all;
  EXPECT_TRUE(m_builder->BuildDevices(BUILD_ALL, all, false, nullptr, FILE_INVALID, nullptr,
                                      nullptr, nullptr, nullptr, 0, false, nullptr));
  EXPECT_EQ(BuildStatistics::instance().builtCount(), 1);
  EXPECT_TRUE(m_trace.contains("Record set empty, No Devices found"));
}

TEST_F(BuildDriverTest, AFullBuildUnderAnOuterBlockTakesNoBlockOfItsOwn) {
  auto outer = m_host->blockSend();
  const int blocks = m_host->blocks;
  CNF_BUILD_INFO info;
  m_builder->BuildFiles(BUILD_ALL, info, false);
  EXPECT_EQ(m_host->blocks, blocks);
  EXPECT_TRUE(m_host->blocked.load()) << "the outer block is not ended by the build";
}

TEST_F(BuildDriverTest, SingleKindsBuildTheirFileAndCountIt) {
  CNF_BUILD_INFO info;
  m_builder->BuildFiles(BUILD_NONCONFIGFILES, info, true);
  m_builder->BuildFiles(BUILD_NONCONFIGFILES, info, false);
  EXPECT_EQ(m_host->countCached("AppDialRules.xml"), 1) << "always a replacement";
  EXPECT_EQ(m_host->countCached("DirLookupDialRules.xml"), 1);
  using Kind = BuildStatistics::Kind;
  const int policies = BuildStatistics::instance().count(Kind::FeatureControlPolicies);
  m_builder->BuildFiles(BUILD_GLOBALSETTINGS, info, false);
  EXPECT_EQ(BuildStatistics::instance().count(Kind::FeatureControlPolicies), policies + 1);
  EXPECT_FALSE(m_host->everInBuildAll);
  EXPECT_EQ(m_host->buildStatAlarms.load(), 0);
}

}  // namespace
