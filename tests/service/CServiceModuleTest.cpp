// The service object's reading of its parameters and the work a change asks for: ConfigItAll's
// sequence (read, trace, rebuild, DSCP, listen) and its failures, the trace and alarm set-up of
// the first read, the audit intervals posted to the cluster processes, the reload of the
// trust-list cache when the cluster security mode changes, the runtime's trace settings, the
// configuration thread's wake for a queued change and its freeing of removed cache records. The
// service object runs against fakes of the areas it drives and of its parameter source, in a
// private QTFTP_ROOT. The re-read of the trace settings runs on the real trace control, read from
// a real database, and raises into the real alarm library.
#include "service/CServiceModule.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "alarm/AlarmTestSupport.h"
#include "db/BackendTest.h"
#include "db/TraceSettingsTables.h"
#include "platform/odbc/SQLException.h"
#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"
#include "service/AlarmMessenger.h"
#include "service/FakeHttp.h"
#include "servicecore/ClusterServices.h"
#include "support/BlockedTaker.h"
#include "support/TempRoot.h"
#include "tftp/FilePathName.h"

namespace {

using qtftp::test::FakeHttp;
using qtftp::test::TempRoot;
using Journal = std::vector<std::string>;

class FakeSource : public ParameterSource {
 public:
  explicit FakeSource(Journal& journal) : m_journal(journal) {}
  std::map<std::string, std::string> values;
  bool fail = false;

  // ParameterSource
  void clear() override { m_journal.push_back("read"); }
  std::optional<std::string> find(const std::string& name) override {
    if (fail) {
      throw odbc::SQLException("server closed the connection", "08S01");
    }
    const auto found = values.find(name);
    return found == values.end() ? std::nullopt : std::optional(found->second);
  }

 private:
  Journal& m_journal;
};

class FakeBuilder : public FileBuilder {
 public:
  explicit FakeBuilder(Journal& journal) : m_journal(journal) {}
  bool succeeds = true;
  // FileBuilder
  bool buildAll() override {
    m_journal.push_back("build");
    return succeeds;
  }

 private:
  Journal& m_journal;
};

class FakeTftp : public TftpServing {
 public:
  explicit FakeTftp(Journal& journal) : m_journal(journal) {}
  bool listens = true;
  // TftpServing
  bool listen(const std::string&, const std::string&, bool) override {
    m_journal.push_back("listen");
    return listens;
  }
  void checkListen(bool) override {}
  void updateDSCP(bool) override { m_journal.push_back("dscp"); }
  void stopListen() override {}
  void socketReady(int) override {}
  void readinessLost() override {}

 private:
  Journal& m_journal;
};

// Change notification that counts the configuration thread's asks for events (from that
// thread) and has none to give.
class CountingNotify : public ChangeNotifyServer {
 public:
  std::atomic<int> asks{0};
  std::atomic<bool> shutDown{false};
  // ChangeNotifyServer
  bool startListener() override { return true; }
  bool clientRunning() override { return true; }
  int consumePendingChanges() override { return 0; }
  bool startMonitor() override { return true; }
  bool running() override { return true; }
  bool restart() override { return true; }
  void shutdown() override { shutDown = true; }
  bool getEvent(CHANGE_NOTIFY&, CNF_BUILD_INFO&, CNF_OFFCLUSTER_INFO&) override {
    ++asks;
    return false;
  }
};

// The service object with its trace control and alarms replaced by entries in the journal.
class JournalledModule : public CServiceModule {
 public:
  explicit JournalledModule(Journal& journal) : m_journal(journal) {}
  bool traceSetUpFails = false;

  void SDIRereadNow(const char* reason) override {
    m_journal.push_back(std::string("trace ") + reason);
  }
  void runConfigLoop() { configLoop(); }

 protected:
  void setUpTraceAndAlarms() override {
    if (traceSetUpFails) {
      throw std::runtime_error("trace settings unreadable");
    }
  }
  void raiseTftpAlarm(const char* name) override {
    m_journal.push_back(std::string("alarm ") + name);
  }

 private:
  Journal& m_journal;
};

class CServiceModuleTest : public ::testing::Test {
 protected:
  CServiceModuleTest() {
    m_root.makeDir("/usr/local/vx/tftp");
    ServiceHooks hooks = ServiceHooks::notBuiltYet();
    hooks.builder = std::make_unique<FakeBuilder>(journal);
    hooks.tftp = std::make_unique<FakeTftp>(journal);
    hooks.notify = std::make_unique<CountingNotify>();
    hooks.http = std::make_unique<FakeHttp>(journal);
    builder = static_cast<FakeBuilder*>(hooks.builder.get());
    tftp = static_cast<FakeTftp*>(hooks.tftp.get());
    notify = static_cast<CountingNotify*>(hooks.notify.get());
    module.setHooks(std::move(hooks));
    auto owned = std::make_unique<FakeSource>(journal);
    source = owned.get();
    source->values = {{"ExitOnException", "F"}, {"AuditRemoteFiles", "1"}};
    module.setParameterSource(std::move(owned));
  }

  // A first ConfigItAll from the starting values, so that the next one sees only the changes
  // the test makes; the journal starts empty after it.
  void settle() {
    ASSERT_TRUE(module.ConfigItAll());
    ASSERT_EQ(module.configState(), VIRIZUDU_STATE_WAIT);
    journal.clear();
  }
  // The configuration thread's loop on a thread of its own; the stop ends it.
  std::unique_ptr<qtftp::test::BlockedTaker> startConfigLoop() {
    return std::make_unique<qtftp::test::BlockedTaker>(
        [this]() -> void* {
          module.runConfigLoop();
          return nullptr;
        },
        [this] {
          module.m_bStopConfig = true;
          module.changeEventsQueued();
        });
  }

  TempRoot m_root;
  Journal journal;
  JournalledModule module{journal};
  FakeSource* source = nullptr;
  FakeBuilder* builder = nullptr;
  FakeTftp* tftp = nullptr;
  CountingNotify* notify = nullptr;
};

struct ConfigCase {
  const char* name;
  std::map<std::string, std::string> changes = {};
  bool startInError = false;  // a failed build before: the state is ERROR
  bool readFails = false;
  bool traceSetUpFails = false;
  bool buildFails = false;
  bool listenFails = false;
  Journal expected = {};
  int state = VIRIZUDU_STATE_WAIT;
  bool result = true;
};

const ConfigCase kConfigCases[] = {
    {.name = "NothingChangedDoesNothing",
     .expected = {"read"},
     .state = VIRIZUDU_STATE_WAIT,
     .result = true},
    {.name = "TraceSettingsChangedRereadsTrace",
     .changes = {{"EnableTraceCompression", "1"}},
     .expected = {"read", "trace CN_PROCESSCONFIG"},
     .state = VIRIZUDU_STATE_WAIT,
     .result = true},
    {.name = "UrlChangedRebuilds",
     .changes = {{"URLIdle", "http://idle"}},
     .expected = {"read", "build"},
     .state = VIRIZUDU_STATE_WAIT,
     .result = true},
    {.name = "DscpChangedRebuildsThenMarks",
     .changes = {{"DSCPForSCCPPhoneConfig", "40"}},
     .expected = {"read", "build", "dscp"},
     .state = VIRIZUDU_STATE_WAIT,
     .result = true},
    {.name = "EverythingChangedRunsInOrder",
     .changes = {{"EnableTraceCompression", "1"},
                 {"DSCPForSCCPPhoneConfig", "40"},
                 {"EnableIPV6", "T"}},
     .expected = {"read", "trace CN_PROCESSCONFIG", "build", "dscp", "listen"},
     .state = VIRIZUDU_STATE_WAIT,
     .result = true},
    {.name = "AnErrorForcesAListenWithoutAChange",
     .startInError = true,
     .expected = {"read", "listen"},
     .state = VIRIZUDU_STATE_WAIT,
     .result = true},
    {.name = "AFailedBuildStopsBeforeDscpAndListen",
     .changes = {{"DSCPForSCCPPhoneConfig", "40"}, {"EnableIPV6", "T"}},
     .buildFails = true,
     .expected = {"read", "build", "alarm ConfigItAllBuildFilesFailed"},
     .state = VIRIZUDU_STATE_ERROR,
     .result = false},
    {.name = "AFailedListenLeavesTheError",
     .changes = {{"EnableIPV6", "T"}},
     .listenFails = true,
     .expected = {"read", "build", "listen"},
     .state = VIRIZUDU_STATE_ERROR,
     .result = false},
    {.name = "AFailedReadDoesNothingElse",
     .changes = {{"EnableIPV6", "T"}},
     .readFails = true,
     .expected = {"read", "alarm ReadConfigurationUnknownException",
                  "alarm ConfigItAllReadConfigurationFailed"},
     .state = VIRIZUDU_STATE_ERROR,
     .result = false},
    {.name = "AFailedTraceSetUpFailsTheRead",
     .changes = {{"EnableIPV6", "T"}},
     .traceSetUpFails = true,
     .expected = {"alarm ConfigItAllReadConfigurationFailed"},
     .state = VIRIZUDU_STATE_ERROR,
     .result = false},
};

void PrintTo(const ConfigCase& c, std::ostream* os) { *os << c.name; }

class ConfigItAllTest : public CServiceModuleTest,
                        public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(ConfigItAllTest, DoesTheWorkTheChangesAskForInOrder) {
  const ConfigCase& c = GetParam();
  settle();
  if (c.startInError) {
    builder->succeeds = false;
    source->values["URLIdle"] = "http://before";
    ASSERT_FALSE(module.ConfigItAll());
    ASSERT_EQ(module.configState(), VIRIZUDU_STATE_ERROR);
    builder->succeeds = true;
    journal.clear();
  }
  for (const auto& [name, value] : c.changes) {
    source->values[name] = value;
  }
  source->fail = c.readFails;
  module.traceSetUpFails = c.traceSetUpFails;
  builder->succeeds = !c.buildFails;
  tftp->listens = !c.listenFails;

  testing::internal::CaptureStderr();
  const bool result = module.ConfigItAll();
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_EQ(journal, c.expected);
  EXPECT_EQ(module.configState(), c.state);
  EXPECT_EQ(result, c.result);
  if (c.traceSetUpFails) {
    EXPECT_NE(errors.find("Caught exception during InitTrace() and AlarmMessenger()"),
              std::string::npos)
        << errors;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigItAllTest, ::testing::ValuesIn(kConfigCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CServiceModuleTest, AFailedTraceSetUpEndsTheProcessWhileExitOnExceptionHolds) {
  // A service object that has read nothing yet starts with "ExitOnException" true.
  module.traceSetUpFails = true;
  EXPECT_EXIT(module.ReadConfiguration(VIRIZUDU_STATE_CHANGE_RESTART), ::testing::ExitedWithCode(1),
              "Caught exception during InitTrace\\(\\) and AlarmMessenger\\(\\)");
}

// Records what reaches the cluster processes' audit.
class AuditRecorder : public ClusterGWApi {
 public:
  explicit AuditRecorder(std::vector<AuditParams>& posted) : m_posted(posted) {}
  int start(const std::list<ClusterGWApiTftpPeer>&, int, int, int, SearchRspCallback,
            const AuditParams&) override {
    return 0;
  }
  int sendThrottleStateReq() override { return 1; }
  int sendListenStateReq() override { return 1; }
  int searchReq(const CSearchReq&) override { return -1; }
  int serveReq(const CSearchReq&) override { return -1; }
  int changeAuditParams(AuditParams& params) override {
    m_posted.push_back(params);
    return 0;
  }
  int addTftpPeer(const ClusterGWApiTftpPeer&) override { return -1; }
  int remTftpPeer(const ClusterGWApiTftpPeer&) override { return -1; }

 private:
  std::vector<AuditParams>& m_posted;
};

TEST_F(CServiceModuleTest, EveryReadPostsTheAuditIntervalsAndAChangedIntervalReachesTheAudit) {
  std::vector<AuditParams> posted;
  installClusterServices(std::make_unique<AuditRecorder>(posted), nullptr);
  const struct {
    const char* stored;
    std::uint32_t seconds;
  } reads[] = {
      {"1", 2592000u},
      {"1", 2592000u},  // unchanged: posted all the same
      {"2", 5184000u},
      {"5000", 4294967295u},  // beyond 32 bits: the longest interval, not a wrapped short one
      {"-3", 0u},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.stored);
    source->values["AuditRemoteFiles"] = r.stored;
    posted.clear();
    ASSERT_TRUE(module.ReadConfiguration(VIRIZUDU_STATE_CHANGE_NOACTION));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].getIntervalFileFound(), r.seconds);
    EXPECT_EQ(posted[0].getIntervalFNF(), 1800u);
    EXPECT_EQ(posted[0].getIntervalBusy(), 7200u);
    EXPECT_EQ(auditParams.getIntervalFileFound(), r.seconds);
  }
}

// The runtime's file limits from the trace parameters: at least one file; the size in megabytes
// as a 32-bit byte count of at least 409,600 (4096 MB wraps to 0).
struct RuntimeLimitsCase {
  const char* name;
  const char* files;
  const char* megabytes;
  unsigned numberFiles;
  unsigned long maxBytes;
};

const RuntimeLimitsCase kRuntimeLimitsCases[] = {
    {"NoFilesIsOne", "0", "1", 1, 1048576},
    {"OneFile", "1", "1", 1, 1048576},
    {"TwoFiles", "2", "1", 2, 1048576},
    {"NegativeFilesIsOne", "-1", "1", 1, 1048576},
    {"FilesStoredEmptyTakeTheDefault", "", "1", 200, 1048576},
    {"NoMegabytesIsTheMinimum", "3", "0", 3, 409600},
    {"TwoMegabytes", "3", "2", 3, 2097152},
    {"LargestUnder32Bits", "3", "4095", 3, 4293918720UL},
    {"FourGigabytesWrapToTheMinimum", "3", "4096", 3, 409600},
    {"OnePastTheWrap", "3", "4097", 3, 1048576},
    {"NegativeMegabytesWrap", "3", "-1", 3, 4293918720UL},
};

class RuntimeLimitsTest : public CServiceModuleTest,
                          public ::testing::WithParamInterface<RuntimeLimitsCase> {};

TEST_P(RuntimeLimitsTest, TheRuntimeTakesTheClampedLimits) {
  const RuntimeLimitsCase& c = GetParam();
  source->values["SdlTraceTotalNumFiles"] = c.files;
  source->values["SdlTraceMaxFileSize"] = c.megabytes;
  ASSERT_TRUE(module.ReadConfiguration(VIRIZUDU_STATE_CHANGE_NOACTION));
  module.SDLReadConfig();
  EXPECT_EQ(SdlService::mTraceNumberFiles.load(), c.numberFiles);
  EXPECT_EQ(SdlService::mTraceMaxNumberBytes.load(), c.maxBytes);
  EXPECT_EQ(SdlService::mTraceMaxNumberLines.load(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, RuntimeLimitsTest, ::testing::ValuesIn(kRuntimeLimitsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CServiceModuleTest, TheRuntimeTakesTheTraceFlagsOrAllOfThemWhenForced) {
  source->values.insert({{"SdlTraceFlag", "T"},
                         {"SdlTraceTypeFlags", "0x15"},
                         {"SdlTraceDataFlags", "0x300"},
                         {"SdlTraceDataSize", "77"},
                         {"SdlTraceFlushImmed", "T"}});
  ASSERT_TRUE(module.ReadConfiguration(VIRIZUDU_STATE_CHANGE_NOACTION));
  module.SDLReadConfig();
  EXPECT_EQ(SdlService::mTraceFlag.load(), 1u);
  EXPECT_EQ(SdlService::mTraceTypeFlags.load(), 0x15u);
  EXPECT_EQ(SdlService::mTraceDataFlags.load(), 0x300u);
  EXPECT_EQ(SdlService::mTraceDataSize.load(), 77u);
  EXPECT_EQ(SdlService::mTraceFlushImmed.load(), 1);
  SdlService::mForceAllTrace = true;
  module.SDLReadConfig();
  EXPECT_EQ(SdlService::mTraceTypeFlags.load(), 0xFFFFFFFFu);
  EXPECT_EQ(SdlService::mTraceDataFlags.load(), 0xFFFFFDFFu) << "all but the pretty-print bit";
}

// A runtime log that counts the file header lines queued into it.
class HeaderCountingLog : public SdlSystemLog {
 public:
  HeaderCountingLog() : SdlSystemLog(100, 5000) { mDisableFileWrites = 1; }
  int headers = 0;

 protected:
  void lineQueued(const SdlTraceLine& line) override {
    headers += std::string(line.getStartOfBuffer()).find("TraceVer: 3.0") != std::string::npos;
  }
};

// Changed limits while the runtime traces start a new file with its header line; the first
// settings and a re-read of the same limits write none (the flush setting still follows).
TEST_F(CServiceModuleTest, ChangedRuntimeLimitsStartANewTraceFile) {
  HeaderCountingLog log;
  SdlService::sdlSystemLog = &log;
  const struct {
    const char* files;
    const char* megabytes;
    const char* flush;
    int headers;
  } reads[] = {
      {"3", "1", "F", 0},  // the first settings
      {"3", "1", "T", 0}, {"4", "1", "T", 1}, {"4", "2", "T", 1},
      {"4", "0", "T", 1}, {"4", "0", "T", 1},  // 0 never equals the raised 409,600
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(std::string(r.files) + " files of " + r.megabytes + " MB");
    source->values["SdlTraceTotalNumFiles"] = r.files;
    source->values["SdlTraceMaxFileSize"] = r.megabytes;
    source->values["SdlTraceFlushImmed"] = r.flush;
    ASSERT_TRUE(module.ReadConfiguration(VIRIZUDU_STATE_CHANGE_NOACTION));
    log.headers = 0;
    module.SDLReadConfig();
    EXPECT_EQ(log.headers, r.headers);
    EXPECT_EQ(SdlService::mTraceFlushImmed.load(), std::string(r.flush) == "T" ? 1 : 0);
  }
  SdlService::sdlSystemLog = nullptr;
}

// A queued change event wakes the configuration thread at once, not at the end of its 30 s
// wait: the thread sleeps in that wait before the event is queued. The stop wakes it the same
// way and it leaves.
TEST_F(CServiceModuleTest, AQueuedChangeWakesTheConfigurationThreadAtOnce) {
  const auto loop = startConfigLoop();
  ASSERT_TRUE(loop->sleeps(SYS_futex));
  module.changeEventsQueued();
  EXPECT_TRUE(qtftp::test::BlockedTaker::within([&] { return notify->asks.load() == 1; },
                                                std::chrono::seconds(10)))
      << "the change waited for the thread's own period";
  ASSERT_TRUE(loop->sleeps(SYS_futex));
  module.m_bStopConfig = true;
  module.changeEventsQueued();
  ASSERT_TRUE(loop->returns());
  EXPECT_TRUE(notify->shutDown.load());
}

TEST_F(CServiceModuleTest, ASecurityModeChangeReloadsTheTrustListCache) {
  const auto trustList = m_root.path() / "usr/local/vx/tftp/CTLFile.tlv";
  std::ofstream(trustList) << "first";
  settle();
  int length = 0;
  EXPECT_EQ(module.cache().BinFileCacheFind("CTLFile.tlv", length), nullptr);

  source->values["ClusterSecurityMode"] = "1";
  EXPECT_TRUE(module.ConfigItAll());
  EXPECT_EQ(journal, Journal({"read", "build"}));
  EXPECT_TRUE(CServiceModule::m_bClusterIsSecure);
  ASSERT_NE(module.cache().BinFileCacheFind("CTLFile.tlv", length), nullptr);
  EXPECT_EQ(length, 5);

  std::ofstream(trustList) << "second file";
  source->values["ClusterSecurityMode"] = "0";
  EXPECT_TRUE(module.ConfigItAll());
  EXPECT_FALSE(CServiceModule::m_bClusterIsSecure);
  ASSERT_NE(module.cache().BinFileCacheFind("CTLFile.tlv", length), nullptr);
  EXPECT_EQ(length, 11);

  // Only a mode above 0 is secure.
  source->values["ClusterSecurityMode"] = "-1";
  EXPECT_TRUE(module.ConfigItAll());
  EXPECT_FALSE(CServiceModule::m_bClusterIsSecure);
}

// The periodic pass frees the file cache's records marked for delete: up to 1,000 while the
// HTTP server serves on, more with it throttled around the pass.
TEST_F(CServiceModuleTest, ThePeriodicPassThrottlesOnlyToFreeMoreThanAThousandRecords) {
  module.httpListening();
  const auto loop = startConfigLoop();
  ASSERT_TRUE(loop->sleeps(SYS_futex));
  static const unsigned char content[] = "x";
  int serial = 0;
  for (const int marked : {0, 1000, 1001}) {
    SCOPED_TRACE(marked);
    for (int i = 0; i < marked; ++i) {
      const std::string key = "rec" + std::to_string(serial++);
      module.cache().DeviceInsert(
          tftp::FilePathName("", nullptr, 0, key, key + ".cnf.xml", content, 1, 0, "", nullptr, 0));
      tftp::FilePathName probe;
      probe.key = key;
      ASSERT_TRUE(module.cache().DeviceRemove(probe));
    }
    ASSERT_EQ(module.cache().markedDeleteCount(), marked);
    journal.clear();
    const int asked = notify->asks.load();
    module.m_bDoConfig = true;
    module.changeEventsQueued();  // the pass runs before the queued events are asked for
    ASSERT_TRUE(qtftp::test::BlockedTaker::within([&] { return notify->asks.load() > asked; },
                                                  std::chrono::seconds(10)));
    EXPECT_EQ(module.cache().markedDeleteCount(), 0);
    EXPECT_EQ(journal, marked > 1000 ? Journal({"throttle", "listen http"}) : Journal{});
  }
}

// The re-read that a change of the trace or alarm settings asks for, on the service object's own
// trace control (InitTrace) read from a real database, with the alarm library set up from
// in-memory settings and a monitor that records what the service raises.
class TraceRereadTest : public qtftp::test::BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    m_root.makeDir("/usr/local/vx/tftp");
    const auto catalogs = m_root.makeDir(AlarmInterfaceImpl::kCatalogFolder);
    std::filesystem::copy_file(
        std::filesystem::path(QTFTP_SOURCE_DIR) / "data/alarm/TFTPAlarmCatalog.xml",
        catalogs / "TFTPAlarmCatalog.xml");
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    run(qtftp::test::traceSettingsTables());
    run({std::string("insert into ProcessNode values ('pk-host', '") + host + "')",
         "insert into ProcessNodeService values ('s1', 'pk-host', 1, 1, 8, 15, 2, 0, 0, 1, 1, 0, "
         "0, 0, 0)",
         "insert into TypeService values (1, 'Norva Tftp', 'tftp', '/var/log/active/tftp')"});
    ASSERT_EQ(m_alarms.result, 0);
    ASSERT_EQ(AlarmInterface::registerMonitor(&m_seen, "Recorder"), 0);
  }
  void TearDown() override { AlarmInterface::unregisterMonitor(&m_seen); }

  qtftp::test::AlarmLibrary m_alarms{{"Recorder"}};
  qtftp::test::RecordingMonitor m_seen;
  CServiceModule m_module;
};

// A re-read whose settings read fails raises SDIControlLayerFailed once, naming the
// notification, even though applying the settings in force again succeeds; one that reads them
// raises nothing. Either way the runtime's trace settings are handed on.
TEST_P(TraceRereadTest, AFailedReadOfTheTraceSettingsIsAnAlarm) {
  m_module.InitTrace();
  AlarmMessenger::init();
  struct Case {
    const char* name;
    const char* change;
    std::vector<std::string> alarms;
  };
  const Case cases[] = {
      {"read", "update ProcessNodeService set TraceLevel = 64", {}},
      {"unreadable",
       "drop table TypeService",
       {"TFTPAlarmCatalog SDIControlLayerFailed Reason|SDI control re-read failed on "
        "CN_SERVICEABILITY notification"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run({c.change});
    m_seen.events.clear();
    SdlService::mTraceNumberFiles = 0;
    m_module.SDIRereadNow("CN_SERVICEABILITY");
    std::vector<std::string> alarms;
    for (const qtftp::test::Seen& seen : m_seen.events) {
      std::string reason;
      for (const std::string& param : seen.params) {
        if (param.rfind("Reason|", 0) == 0) {
          reason = param.substr(0, 7) + param.substr(param.rfind('|') + 1);
        }
      }
      alarms.push_back(seen.catalog + " " + seen.name + " " + reason);
    }
    EXPECT_EQ(alarms, c.alarms);
    EXPECT_EQ(SdlService::mTraceNumberFiles, 1u);  // the parameters' own, none read here
  }
}

INSTANTIATE_TEST_SUITE_P(SQLite, TraceRereadTest, testing::Values(qtftp::test::Backend::SQLite),
                         qtftp::test::backendName);

}  // namespace
