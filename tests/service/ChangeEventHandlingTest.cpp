// The configuration thread's handling of change events: a table of events → what the service
// asked of the builder, the trust lists, the OAuth keys and the parameters; the shared files
// kept one per row (removed, rebuilt or left alone by what the file cache holds); device events
// by state; what a removal takes off the counts of built files and the trace of a rebuild that
// built nothing; and the flip of the trust-list flags in a real SQLite database.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SchemaDatabaseTest.h"
#include "db/BackendTest.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/enduserdevicemap.h"
#include "generated/imdb/ucservicexml.h"
#include "notify/NotifyTestSupport.h"
#include "platform/dbl/Connector.h"
#include "service/CServiceModule.h"
#include "service/IMDBLoad.h"
#include "service/TraceCapture.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/FileSigning.h"
#include "support/TempRoot.h"

namespace {

using qtftp::test::TempRoot;
using Journal = std::vector<std::string>;

// Records what the service asked to build; a build fails while `fails` is set, and counts
// `built` files built.
class RecordingBuilding : public FileBuilding {
 public:
  explicit RecordingBuilding(Journal& journal) : m_journal(journal) {}
  bool fails = false;
  int built = 0;

  // FileBuilding
  bool BuildFiles(Type type, CNF_BUILD_INFO& info, bool update) override {
    m_journal.push_back("build " + std::to_string(type) + " " + info.Pkid +
                        (update ? " update" : " new"));
    BuildStatistics::instance().resetBuilt();
    for (int i = 0; i < built; ++i) {
      BuildStatistics::instance().addBuilt();
    }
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

  void cacheRecord(const std::string& key) { cacheRecord(key, key + ".cnf.xml", ""); }
  void cacheRecord(const std::string& key, const std::string& xml, const std::string& enc) {
    static const unsigned char content[] = "x";
    module.cache().DeviceInsert(tftp::FilePathName("", nullptr, 0, key, xml, content, 1, 0, enc,
                                                   enc.empty() ? nullptr : content,
                                                   enc.empty() ? 0 : 1));
  }
  static tftp::FilePathName probeOf(const std::string& key) {
    tftp::FilePathName probe;
    probe.key = key;
    return probe;
  }
  bool cached(const std::string& key) {
    tftp::FilePathName found;
    return module.cache().Find(found, probeOf(key));
  }
  // The record's XML file is found and in use (not held back as busy).
  bool served(const std::string& key) {
    int length = 0;
    std::string found;
    tftp::E_RecordState state = tftp::RECORD_FREE;
    module.cache().Find((key + ".cnf.xml").c_str(), length, found, state);
    return found == key && state == tftp::RECORD_IN_USE;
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

// The device keys of the mapping rows under `key`, in the order the table's index hands them
// out (the order the lookup walks them in).
template <class List, class Table, class Build>
std::vector<std::string> mappedInWalkOrder(Table& table, Build build, const std::string& key) {
  List rows;
  (table.*build)(key, rows, nullptr, nullptr, QTFTPDB_CLEAR);
  std::vector<std::string> devices;
  for (const auto& row : rows) {
    devices.push_back(*row.fkdevice_m);
  }
  return devices;
}

TEST_F(ChangeEventHandlingTest, ALineOrUserChangeRebuildsEveryDeviceStillThereInOrder) {
  using qtftp::test::changeText;
  using qtftp::test::storeRow;
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    storeRow(changeText("device", "I", {},
                        {{"pkid", "d" + n}, {"tkmodel", "7"}, {"tkdeviceprotocol", "11"}}));
    storeRow(changeText("devicenumplanmap", "I", {},
                        {{"pkid", "n" + n}, {"fknumplan", "line"}, {"fkdevice", "d" + n}}));
    storeRow(changeText("enduserdevicemap", "I", {},
                        {{"pkid", "u" + n}, {"fkenduser", "user"}, {"fkdevice", "d" + n}}));
  }
  const std::vector<std::string> lineWalk = mappedInWalkOrder<QTFTPDB_DEVICENUMPLANMAP_LIST>(
      qtftpdb_get_devicenumplanmap_table(),
      &QTFTPDB_DEVICENUMPLANMAP_TABLE::build_list_given_fknumplan, "line");
  const std::vector<std::string> userWalk = mappedInWalkOrder<QTFTPDB_ENDUSERDEVICEMAP_LIST>(
      qtftpdb_get_enduserdevicemap_table(),
      &QTFTPDB_ENDUSERDEVICEMAP_TABLE::build_list_given_fkenduser, "user");
  ASSERT_EQ(lineWalk.size(), 4u);
  ASSERT_EQ(userWalk.size(), 4u);
  // The device that the line's walk meets first is gone; the user's walk meets it wherever its
  // row happens to lie.
  const std::string gone = lineWalk.front();
  storeRow(changeText("device", "D", {{"pkid", gone}}, {}));

  struct Case {
    CHANGE_NOTIFY type;
    const char* key;
    const std::vector<std::string>& walk;
  };
  for (const Case& c : {Case{CN_NUMPLAN, "line", lineWalk}, Case{CN_ENDUSER, "user", userWalk}}) {
    SCOPED_TRACE(c.key);
    journal.clear();
    handle(c.type, c.key);
    Journal expected;
    for (const std::string& device : c.walk) {
      if (device != gone) {
        expected.push_back("build 2 " + device + " new");
      }
    }
    EXPECT_EQ(journal, expected);
  }
}

using Kind = BuildStatistics::Kind;

// Two files of every kind, two signed and two encrypted ones.
void countTwoOfEverything() {
  BuildStatistics& stats = BuildStatistics::instance();
  for (const Kind kind : BuildStatistics::kAllKinds) {
    stats.reset(kind);
    stats.record(kind, 1, true);
    stats.record(kind, 1, true);
  }
  stats.resetSigned();
  stats.resetEncrypted();
  for (int i = 0; i < 2; ++i) {
    stats.addSigned();
    stats.addEncrypted();
  }
}

struct RemovalCase {
  const char* name;
  CHANGE_NOTIFY type;
  int tableId;
  Kind kind;
  const char* xml;
  int signedLeft;
};

std::ostream& operator<<(std::ostream& out, const RemovalCase& c) { return out << c.name; }

class RemovalTest : public ChangeEventHandlingTest,
                    public testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalTest, ARemovedRowTakesItsFileOffItsKindsCountAndIsNeverRebuilt) {
  const RemovalCase& c = GetParam();
  cacheRecord("row", c.xml, "");
  countTwoOfEverything();
  handle(c.type, "row", kRemove, c.tableId);
  EXPECT_FALSE(cached("row"));
  // The same removal told again finds nothing to remove and builds nothing either.
  handle(c.type, "row", kRemove, c.tableId);
  EXPECT_EQ(journal, Journal{}) << "a removed file is never built again";
  EXPECT_FALSE(cached("row"));
  const BuildStatistics& stats = BuildStatistics::instance();
  for (const Kind kind : BuildStatistics::kAllKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(stats.count(kind), kind == c.kind ? 1 : 2);
  }
  EXPECT_EQ(stats.signCount(), c.signedLeft);
  EXPECT_EQ(stats.encryptCount(), 2);
}

// clang-format off
const RemovalCase kRemovalCases[] = {
  {"Unit",                 CN_UNIT,                 58,  Kind::Units,    "gw.cnf.xml",      2},
  {"SignedUnit",           CN_UNIT,                 58,  Kind::Units,    "gw.cnf.xml.sgn",  1},
  {"DialRule",             CN_DIALRULE,             38,  Kind::Dialrules, "dr.xml",         2},
  {"SignedDialRule",       CN_DIALRULE,             38,  Kind::Dialrules, "dr.cnf.xml.sgn", 1},
  {"SoftkeyTemplate",      CN_SOFTKEY,              87,  Kind::Softkeys, "SKt.xml.sgn",     2},
  {"SignedSoftkey",        CN_SOFTKEY,              87,  Kind::Softkeys, "SKt.cnf.xml.sgn", 1},
  {"FeaturePolicy",        CN_FEATURECONTROLPOLICY, 51,  Kind::FeatureControlPolicies,
                                                                         "fp.cnf.xml",      2},
  {"SignedFeaturePolicy",  CN_FEATURECONTROLPOLICY, 51,  Kind::FeatureControlPolicies,
                                                                         "fp.cnf.xml.sgn",  1},
  {"ServiceProfile",       CN_SERVICE_PROFILE,      101, Kind::ServiceProfiles,
                                                                         "sp.cnf.xml",      2},
  {"SignedServiceProfile", CN_SERVICE_PROFILE,      101, Kind::ServiceProfiles,
                                                                         "sp.cnf.xml.sgn",  1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Kinds, RemovalTest, testing::ValuesIn(kRemovalCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChangeEventHandlingTest, ADeletedDeviceTakesItsSignedAndEncryptedFormsOffTheirCounts) {
  struct Case {
    const char* name;
    int tableId;
    const char* xml;
    const char* enc;
    bool removed;
    int signedLeft;
    int encryptedLeft;
  };
  // clang-format off
  const Case cases[] = {
    {"SignedXml",           25, "SEP1.cnf.xml.sgn", "",                     true,  1, 2},
    {"EncryptedAndSigned",  25, "",                 "SEP1.cnf.xml.enc.sgn", true,  2, 1},
    {"BothForms",           25, "SEP1.cnf.xml.sgn", "SEP1.cnf.xml.enc.sgn", true,  1, 1},
    {"UnsignedForms",       25, "SEP1.cnf.xml",     "SEP1.cnf.xml.enc",     true,  2, 2},
    {"LineRowIsARebuild",   40, "SEP1.cnf.xml.sgn", "SEP1.cnf.xml.enc.sgn", false, 2, 2},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cacheRecord("dev", c.xml, c.enc);
    countTwoOfEverything();
    handle(CN_DEVICE, "dev", kRemove, c.tableId);
    EXPECT_EQ(cached("dev"), !c.removed);
    const BuildStatistics& stats = BuildStatistics::instance();
    EXPECT_EQ(stats.signCount(), c.signedLeft);
    EXPECT_EQ(stats.encryptCount(), c.encryptedLeft);
    EXPECT_EQ(stats.count(Kind::Devices), 2) << "the device count stays";
    module.cache().DeviceRemove(probeOf("dev"));
  }
}

TEST_F(ChangeEventHandlingTest, ARebuildThatBuiltNothingIsTracedAndTheOldFileServedOn) {
  struct Case {
    const char* name;
    CHANGE_NOTIFY type;
    int tableId;
    const char* line;
  };
  const char* const kTail = ", May be got deleted in DB? Lets Serve the Existing File, If present.";
  // clang-format off
  const Case cases[] = {
    {"Unit", CN_UNIT, 58, "CN_UNIT BuildFiles(BUILD_UNIT,szPkid) failed, type[8], id[row], Action[2]"},
    {"UnitMember", CN_UNIT_INFO, 59,
     "CN_UNIT BuildFiles(BUILD_UNIT,szPkid) failed, type[9], id[row], Action[2]"},
    {"DialRule", CN_DIALRULE, 38,
     "CN_DIALRULE BuildFiles(BUILD_DIALRULE,szPkid) failed, type[10], id[row], Action[2]"},
    {"Softkey", CN_SOFTKEY, 87,
     "CN_SOFTKEY BuildFiles(BUILD_SOFTKEY,szPkid) failed, type[12], id[row], Action[2]"},
    {"FeaturePolicy", CN_FEATURECONTROLPOLICY, 51,
     "CN_FEATURECONTROLPOLICY BuildFiles(BUILD_FEATURE_CONTROL_POLICY,szPkid) failed, type[13], "
     "id[row], Action[2]"},
    {"ServiceProfile", CN_SERVICE_PROFILE, 101,
     "CN_SERVICE_PROFILE BuildFiles(BUILD_SERVICE_PROFILE,szPkid) failed, type[22], id[row], "
     "Action[2]"},
    {"Device", CN_DEVICE, 25,
     " BuildFiles(BUILD_DEVICE,szPkid) failed, id[row], M[0], p[0], Action[2]"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const int built : {0, 1}) {
      qtftp::test::TraceCapture trace;
      cacheRecord("row");
      builder->built = built;
      handle(c.type, "row", kUpdate, c.tableId);
      EXPECT_EQ(trace.count(std::string(c.line) + kTail), built == 0 ? 1u : 0u) << built;
      EXPECT_TRUE(served("row")) << "the old record is in use again";
      module.cache().DeviceRemove(probeOf("row"));
    }
  }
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

// The trust-list flags in the database, on either backend (the flags are written through the
// publisher's connection).
class ResetFlagTest : public qtftp::test::SchemaDatabaseTest {
 protected:
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    qtftp::test::setDsn(dbl::kPublisherDsnKey, m_shell->dsn());
  }
  std::string valueOf(int setting) {
    std::string out =
        m_shell->run("SELECT settingvalue FROM globalsetting WHERE tkglobalsetting = " +
                     std::to_string(setting) + ";");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
      out.pop_back();
    }
    return out;
  }

  Journal m_journal;
  Module m_module{m_journal};
};

TEST_P(ResetFlagTest, FlagsFlipAsEachSettingAllows) {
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
    m_shell->run(
        "DELETE FROM globalsetting; INSERT INTO globalsetting (pkid, tkglobalsetting, "
        "settingvalue) VALUES ('g', " +
        std::to_string(c.setting) + ", '" + c.before + "');");
    m_module.updateITLresetNotifyDB(c.setting);
    EXPECT_EQ(valueOf(c.setting), c.after);
  }
}

TEST_P(ResetFlagTest, UnreachableDatabaseIsOnlyTraced) {
  qtftp::test::setDsn(dbl::kPublisherDsnKey, "Driver=SQLite3;Database=/nonexistent/dir/x.db;");
  m_module.updateITLresetNotifyDB(57);
  SUCCEED();
}

// The re-read on request that the change notification asks for a changed UC service XML row.
TEST_P(ResetFlagTest, UcServiceXmlRowIsReReadOnRequestOtherTablesAreNot) {
  m_shell->run(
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

INSTANTIATE_TEST_SUITE_P(Backends, ResetFlagTest,
                         testing::Values(qtftp::test::Backend::SQLite,
                                         qtftp::test::Backend::PostgreSQL),
                         qtftp::test::backendName);

}  // namespace
