// The configuration thread's handling of change events: a table of events → what the service
// asked of the builder, the trust lists, the OAuth keys and the parameters; the shared files
// kept one per row (removed, rebuilt or left alone by what the file cache holds); device events
// by state; and the flip of the trust-list flags in a real SQLite database.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "db/BackendTest.h"
#include "generated/imdb/ucservicexml.h"
#include "imdb/SqlShell.h"
#include "platform/dbl/Connector.h"
#include "service/CServiceModule.h"
#include "service/IMDBLoad.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/FileSigning.h"
#include "support/TempRoot.h"

namespace {

using qtftp::test::TempRoot;
using Journal = std::vector<std::string>;

// Records what the service asked to build; a build fails while `fails` is set.
class RecordingBuilding : public FileBuilding {
 public:
  explicit RecordingBuilding(Journal& journal) : m_journal(journal) {}
  bool fails = false;

  // FileBuilding
  bool BuildFiles(Type type, CNF_BUILD_INFO& info, bool update) override {
    m_journal.push_back("build " + std::to_string(type) + " " + info.Pkid +
                        (update ? " update" : " new"));
    return !fails;
  }
  DeviceBuildListPtr newTFTPList() override { return nullptr; }
  bool BuildDevices(Type, CNF_BUILD_INFO&, bool, CNFFileBuffer*, RequestedFileType, long*, long*,
                    long*, DeviceBuildList*, int, bool, bool*) override {
    return false;
  }
  void BuildDefaultXML(RequestedFileType&, CNFFileBuffer*, long*, long*) override {}
  bool encryptConfigFile(int, const std::string&, const std::string&,
                         std::span<const unsigned char>, const std::string&,
                         std::span<unsigned char>, long*, int) override {
    return false;
  }
  void BuildHeadSetConfig(FileResponseInfo&, const std::string&) override {}
  void BuildParlexConfig(CNFFileBuffer*, long*, const QTFTPDB_UCSERVICEPROFILEDETAIL&) override {}

 private:
  Journal& m_journal;
};

class Recorder : public TrustListUpdater {
 public:
  explicit Recorder(Journal& journal) : m_journal(journal) {}
  void update(bool force) override {
    m_journal.push_back(force ? "trust lists forced" : "trust lists");
  }

 private:
  Journal& m_journal;
};

// The trust lists regenerated directly, without the recovery signer, and the recovery flag.
class RecordingSigner : public FileSigning {
 public:
  explicit RecordingSigner(Journal& journal) : m_journal(journal) {}
  int SignTFTPFile(const std::string&, int, std::span<const unsigned char>, SignedImage& image,
                   bool, int, bool) override {
    image.reset();
    return 0;
  }
  bool envelopeWriterStart(bool) override { return true; }
  void envelopeWriterStop() override {}
  void updateITLFile(bool force) override { m_journal.push_back(force ? "files forced" : "files"); }
  void itlFileFlagsLoad() override {}
  void setITLRecoveryFileFlag(int flag) override {
    m_journal.push_back("recovery flag " + std::to_string(flag));
  }

 private:
  Journal& m_journal;
};

class Source : public ParameterSource {
 public:
  explicit Source(Journal& journal) : m_journal(journal) {}
  void clear() override { m_journal.push_back("read"); }
  std::optional<std::string> find(const std::string& name) override {
    return name == "ExitOnException" ? std::optional<std::string>("F") : std::nullopt;
  }

 private:
  Journal& m_journal;
};

class Module : public CServiceModule {
 public:
  explicit Module(Journal& journal) : m_journal(journal) {}
  void SDIRereadNow(const char*) override { m_journal.push_back("trace"); }
  void loadAuthzKeys() override { m_journal.push_back("oauth keys"); }

 protected:
  void setUpTraceAndAlarms() override {}
  void raiseTftpAlarm(const char* name) override {
    m_journal.push_back(std::string("alarm ") + name);
  }

 private:
  Journal& m_journal;
};

class ChangeEventHandlingTest : public testing::Test {
 protected:
  ChangeEventHandlingTest() {
    m_root.makeDir("/usr/local/vx/tftp");
    auto building = std::make_unique<RecordingBuilding>(journal);
    builder = building.get();
    installFileBuilding(std::move(building));
    ServiceHooks hooks = ServiceHooks::notBuiltYet();
    hooks.trustList = std::make_unique<Recorder>(journal);
    installFileSigning(std::make_unique<RecordingSigner>(journal));
    module.setHooks(std::move(hooks));
    module.setParameterSource(std::make_unique<Source>(journal));
    EXPECT_TRUE(module.ConfigItAll());
    journal.clear();
  }

  void cacheRecord(const std::string& key) {
    static const unsigned char content[] = "x";
    module.cache().DeviceInsert(
        tftp::FilePathName("", nullptr, 0, key, key + ".cnf.xml", content, 1, 0, "", nullptr, 0));
  }
  bool cached(const std::string& key) {
    tftp::FilePathName probe;
    probe.key = key;
    tftp::FilePathName found;
    return module.cache().Find(found, probe);
  }
  void handle(CHANGE_NOTIFY type, const std::string& key, DbUpdateAction action = DB_UPDATE_ENTRY,
              int tableId = -1) {
    CNF_BUILD_INFO info = resetBuildInfo();
    info.Pkid = key;
    info.action = action;
    info.tableId = tableId;
    CNF_OFFCLUSTER_INFO oc;
    module.HandleChangeNotification(type, info, oc);
  }

  TempRoot m_root;
  Journal journal;
  Module module{journal};
  RecordingBuilding* builder = nullptr;
};

struct EventCase {
  const char* name;
  CHANGE_NOTIFY type;
  std::string key;
  DbUpdateAction action;
  int tableId;
  Journal expected;
};

std::ostream& operator<<(std::ostream& out, const EventCase& c) { return out << c.name; }

class EventTableTest : public ChangeEventHandlingTest,
                       public testing::WithParamInterface<EventCase> {};

TEST_P(EventTableTest, AsksForTheRebuildOfTheEvent) {
  const EventCase& c = GetParam();
  handle(c.type, c.key, c.action, c.tableId);
  EXPECT_EQ(journal, c.expected);
}

constexpr DbUpdateAction kUpdate = DB_UPDATE_ENTRY;
constexpr DbUpdateAction kRemove = DB_REMOVE_ENTRY;

// clang-format off
const EventCase kEventCases[] = {
  {"Serviceability", CN_SERVICEABILITY, "", kUpdate, 1, {"trace"}},
  {"ProcessConfigReadsTheParameters", CN_PROCESSCONFIG, "p", kUpdate, 72, {"read"}},
  {"FeatureConfig", CN_FEATURECONFIG, "f", kUpdate, 50, {"build 0 f update"}},
  {"Group", CN_GROUP, "g", kUpdate, 31, {"build 0 g update"}},
  {"VendorConfig", CN_GROUP_VENDORCONFIG, "c", kUpdate, 20, {"build 0 c update"}},
  {"ReplicationDone", CN_DBREPDONE, "", kUpdate, -1, {"build 0  update"}},
  {"NewSoftkey", CN_SOFTKEY, "sk", DB_ADD_ENTRY, 87, {"build 5 sk new"}},
  {"NewDialRule", CN_DIALRULE, "dr", DB_ADD_ENTRY, 38, {"build 4 dr new"}},
  {"RemovedPolicyNotCached", CN_FEATURECONTROLPOLICY, "fp", kRemove, 51, {}},
  {"ServiceProfile", CN_SERVICE_PROFILE, "sp", kUpdate, 101, {"build 8 sp new"}},
  {"ServiceProfileOfAUser", CN_SERVICE_PROFILE, "u", kUpdate, 46, {"build 1 u update"}},
  {"NonConfigFiles", CN_NONCONFIGFILES, "a", kUpdate, 4, {"build 7 a update"}},
  {"Wlan", CN_WLAN, "w", kUpdate, 115, {"build 1 w update"}},
  {"TrustLists", CN_ITLFILEGEN, "", kUpdate, 14, {"trust lists forced"}},
  {"TrustListReset", CN_ITL_RESET, "", kUpdate, 52, {"files forced", "recovery flag 0"}},
  {"AuthzKeys", CN_AUTHZ_KEYS, "k", kUpdate, 6, {"oauth keys"}},
  {"DefaultXmlIsBuiltOnRequest", CN_DEFAULT_XML, "", kUpdate, 52, {}},
  {"CtlMonitor", CN_CTL_MONITOR, "", kUpdate, 72, {}},
  {"UnknownType", static_cast<CHANGE_NOTIFY>(28), "", kUpdate, -1, {}},
  {"DialRuleInfoWithoutItsRule", CN_DIALRULE_INFO, "gone", kUpdate, 39, {}},
  {"EndUserWithoutDevices", CN_ENDUSER, "nobody", kUpdate, 46, {}},
  {"NewDevice", CN_DEVICE, "d", DB_ADD_ENTRY, 25, {"build 2 d new"}},
  {"RemovedDeviceNotCached", CN_DEVICE, "d", kRemove, 25, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Events, EventTableTest, testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangeEventHandlingTest, CachedUnitIsRemovedByItsDeleteButRebuiltByAMemberDelete) {
  cacheRecord("gw1");
  cacheRecord("gw2");
  handle(CN_UNIT_INFO, "gw1", kRemove, 59);
  EXPECT_EQ(journal, Journal{"build 3 gw1 update"});
  EXPECT_TRUE(cached("gw1")) << "kept in use: the stand-in builder replaced nothing";
  journal.clear();
  handle(CN_UNIT, "gw2", kRemove, 58);
  EXPECT_TRUE(journal.empty());
  EXPECT_FALSE(cached("gw2"));
}

TEST_F(ChangeEventHandlingTest, FailedGroupBuildSetsTheErrorAndTheCheckRunsConfigItAll) {
  builder->fails = true;
  handle(CN_GROUP, "g", kUpdate, 31);
  ASSERT_GE(journal.size(), 3u);
  EXPECT_EQ(journal[0], "build 0 g update");
  EXPECT_EQ(journal[1], "alarm ConfigThreadCNGrpBuildFileFailed");
  EXPECT_EQ(journal[2], "read") << "the configuration-state check re-reads the parameters";
}

TEST_F(ChangeEventHandlingTest, FailedFeatureConfigBuildOnlySetsTheError) {
  builder->fails = true;
  handle(CN_FEATURECONFIG, "f", kUpdate, 50);
  EXPECT_EQ(journal,
            (Journal{"build 0 f update", "alarm ConfigThreadFeatureConfigBuildFileFailed"}));
  EXPECT_EQ(module.configState(), VIRIZUDU_STATE_ERROR);
  journal.clear();
  handle(CN_DEVICE, "d", DB_ADD_ENTRY, 25);
  EXPECT_EQ(journal, Journal{"read"})
      << "a device event in the error state builds nothing; the state check re-reads";
}

// The trust-list flags in the database.
class ResetFlagTest : public testing::Test {
 protected:
  ResetFlagTest() : m_shell(m_root.path(), QTFTP_IMDB_GENERATED_DIR "/schema_sqlite.sql") {
    qtftp::test::setDsn(dbl::kDsnKey, m_shell.dsn());
    qtftp::test::setDsn(dbl::kPublisherDsnKey, m_shell.dsn());
  }
  std::string valueOf(int setting) {
    std::string out =
        m_shell.run("SELECT settingvalue FROM globalsetting WHERE tkglobalsetting = " +
                    std::to_string(setting) + ";");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
      out.pop_back();
    }
    return out;
  }

  TempRoot m_root;
  qtftp::test::SqlShell m_shell;
  Journal m_journal;
  Module m_module{m_journal};
};

TEST_F(ResetFlagTest, FlagsFlipAsEachSettingAllows) {
  struct Case {
    const char* name;
    int setting;
    const char* before;
    const char* after;
  };
  // clang-format off
  const Case cases[] = {
    {"ResetDoneClearsIt", 57, "1", "0"},
    {"ResetNotPendingStays", 57, "0", "0"},
    {"RestartFlagRaised", 58, "0", "1"},
    {"RestartFlagCleared", 58, "1", "0"},
    {"OtherValueStays", 58, "2", "2"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_shell.run(
        "DELETE FROM globalsetting; INSERT INTO globalsetting (pkid, tkglobalsetting, "
        "settingvalue) VALUES ('g', " +
        std::to_string(c.setting) + ", '" + c.before + "');");
    m_module.updateITLresetNotifyDB(c.setting);
    EXPECT_EQ(valueOf(c.setting), c.after);
  }
}

TEST_F(ResetFlagTest, UnreachableDatabaseIsOnlyTraced) {
  qtftp::test::setDsn(dbl::kPublisherDsnKey, "Driver=SQLite3;Database=/nonexistent/dir/x.db;");
  m_module.updateITLresetNotifyDB(57);
  SUCCEED();
}

// The re-read on request that the change notification asks for a changed UC service XML row.
TEST_F(ResetFlagTest, UcServiceXmlRowIsReReadOnRequestOtherTablesAreNot) {
  m_shell.run(
      "INSERT INTO ucservicexml (pkid, fkucservice, xml) VALUES ('x1', 's', '<a/>'),"
      "('x2', 's', '<b/>');");
  RefreshIMDB(104, " where pkid='x1'");
  QTFTPDB_UCSERVICEXML row;
  ASSERT_TRUE(qtftpdb_get_ucservicexml_row_given_ucservicexml_pkid("x1", row));
  EXPECT_EQ(*row.xml_m, "<a/>");
  EXPECT_FALSE(qtftpdb_get_ucservicexml_row_given_ucservicexml_pkid("x2", row));
  RefreshIMDB(103, "");
  EXPECT_FALSE(qtftpdb_get_ucservicexml_row_given_ucservicexml_pkid("x2", row));
}

}  // namespace
