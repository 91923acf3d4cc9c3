// The configuration thread's handling of change events: a table of events → what the service
// asked of the builder, the trust lists, the OAuth keys and the parameters, with serving free
// again after each; serving held around the trust-list update on each of its courses, through
// the daemon's trust-list host and HTTP hook; the shared files kept one per row (removed, rebuilt
// or left alone by what the file cache holds); device events by state; what a removal takes off
// the counts of built files and the trace of a rebuild that built nothing; and the flip of the
// trust-list flags in a real SQLite database.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "SchemaDatabaseTest.h"
#include "daemon/ServiceTrustListHost.h"
#include "db/BackendTest.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/enduserdevicemap.h"
#include "generated/imdb/ucservicexml.h"
#include "notify/DeviceLookupUtil.h"
#include "notify/NotifyTestSupport.h"
#include "platform/dbl/Connector.h"
#include "platform/odbc/SQLException.h"
#include "service/CServiceModule.h"
#include "service/FakeHttp.h"
#include "service/IMDBLoad.h"
#include "service/TraceCapture.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/ClusterServices.h"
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
  // Holds a reference to the fixture's journal, so the journal must outlive this builder;
  // installFileBuilding takes ownership, while the fixture keeps only a raw pointer to it.
  explicit RecordingBuilding(Journal& journal) : m_journal(journal) {}
  // While set, BuildFiles still journals and counts but returns false. A fixture is built anew for
  // each test, so this setting lasts only for the rest of one test.
  bool fails = false;
  // The number of files each BuildFiles call reports to BuildStatistics. Zero makes a build look
  // like one that produced nothing, which the trace test depends on.
  int built = 0;

  // FileBuilding
  bool BuildFiles(Type type, CNF_BUILD_INFO& info, bool update) override {
    // Entry format is "build <type> <pkid> update|new", so type 2, key "d" and update false give
    // "build 2 d new". An empty key leaves two spaces, as in "build 0  update".
    m_journal.push_back("build " + std::to_string(type) + " " + info.Pkid +
                        (update ? " update" : " new"));
    // The built count is reset first, so after each call it equals `built` rather than a running
    // total across calls.
    BuildStatistics::instance().resetBuilt();
    for (int i = 0; i < built; ++i) {
      BuildStatistics::instance().addBuilt();
    }
    return !fails;
  }
  // The remaining FileBuilding members do nothing or return null or false. Only BuildFiles ever
  // reaches the journal, so expected journals list builds and nothing from these.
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

// The trust area's update as it drives the daemon's host on the course it is given: writing the
// lists anew, or failing to make them, it leaves serving to the service; with nothing changed it
// loads each list from disk into the cache with serving held around the load; a database failure
// while it reads its parameters ends it by the exception. Each update journals whether TFTP
// requests were held (the TFTP admission's check) as it began.
class Recorder : public TrustListUpdater {
 public:
  // The host is given the same module the fixture uses. Its throttle and listen reach the module's
  // HTTP hook, which the expected journals show as "throttle" and "listen http".
  Recorder(Journal& journal, CServiceModule& module)
      : m_journal(journal), m_module(module), m_host(module, [] { return 0L; }) {}
  // The number of lists each update loads. Every load is bracketed by its own throttle and listen.
  int listsLoaded = 0;
  // When set, update throws an SQLException with SQLSTATE "08S01" after its journal entries and
  // loads. This lets the test see that serving resumes even when the update ends by exception.
  bool databaseFails = false;

  // TrustListUpdater
  void update(bool force) override {
    // Records the force flag and whether m_bSendBlocked was already set when update began. Every
    // expected entry says "TFTP held", which shows the module blocks TFTP before calling update.
    m_journal.push_back(std::string(force ? "trust lists forced" : "trust lists") +
                        (m_module.m_bSendBlocked ? ", TFTP held" : ", TFTP served"));
    for (int i = 0; i < listsLoaded; ++i) {
      // Each load throttles and listens around itself. With two loads, the journal gets throttle,
      // list loaded, listen http twice, nested inside the module's own outer pair.
      m_host.throttle();
      m_journal.push_back("list loaded");
      m_host.listen();
    }
    if (databaseFails) {
      // Thrown only after the loads, so its catch in the test comes after every journal entry this
      // update makes.
      throw odbc::SQLException("server closed the connection", "08S01");
    }
  }

 private:
  Journal& m_journal;
  // Read only to sample m_bSendBlocked; the module is owned by the fixture, not by this recorder.
  const CServiceModule& m_module;
  ServiceTrustListHost m_host;
};

// The trust lists regenerated directly, without the recovery signer, and the recovery flag.
class RecordingSigner : public FileSigning {
 public:
  explicit RecordingSigner(Journal& journal) : m_journal(journal) {}
  // Signing clears the image and reports 0; the tests never look at signed output.
  int SignTFTPFile(const std::string&, int, std::span<const unsigned char>, SignedImage& image,
                   bool, int, bool) override {
    image.reset();
    return 0;
  }
  bool envelopeWriterStart(bool) override { return true; }
  void envelopeWriterStop() override {}
  // The journal shows only whether the trust-list files were regenerated with force. The
  // CN_ITL_RESET case expects "files forced" followed by "recovery flag 0".
  void updateITLFile(bool force) override { m_journal.push_back(force ? "files forced" : "files"); }
  void itlFileFlagsLoad() override {}
  void setITLRecoveryFileFlag(int flag) override {
    m_journal.push_back("recovery flag " + std::to_string(flag));
  }

 private:
  Journal& m_journal;
};

// Answers the parameter reads. clear journals "read", so every parameter re-read shows in the
// journal. find answers only "ExitOnException", with "F", and nullopt for any other name.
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

// Routes the module's trace re-read, OAuth key load and TFTP alarms into the journal as "trace
// <reason>", "oauth keys" and "alarm <name>". Trace and alarm setup is turned into a no-op.
class Module : public CServiceModule {
 public:
  explicit Module(Journal& journal) : m_journal(journal) {}
  void SDIRereadNow(const char* reason) override {
    m_journal.push_back(std::string("trace ") + reason);
  }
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
  // The order matters here. Builder, hooks (trust-list recorder and HTTP fake), signer and
  // parameter source are all installed before ConfigItAll runs. The journal is then cleared, so
  // each test's journal holds only what the test itself causes.
  ChangeEventHandlingTest() {
    m_root.makeDir("/usr/local/vx/tftp");
    auto building = std::make_unique<RecordingBuilding>(journal);
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards; the
    // installed builder stays alive for the fixture's life.
    builder = building.get();
    installFileBuilding(std::move(building));
    ServiceHooks hooks = ServiceHooks::notBuiltYet();
    auto recorder = std::make_unique<Recorder>(journal, module);
    // Kept so tests can set listsLoaded and databaseFails on the recorder that the hooks now own.
    trustLists = recorder.get();
    hooks.trustList = std::move(recorder);
    hooks.http = std::make_unique<qtftp::test::FakeHttp>(journal);
    installFileSigning(std::make_unique<RecordingSigner>(journal));
    module.setHooks(std::move(hooks));
    module.httpListening();
    module.setParameterSource(std::make_unique<Source>(journal));
    // Must succeed for the later events to be handled against a configured module. Its own journal
    // entries are dropped on the next line.
    EXPECT_TRUE(module.ConfigItAll());
    journal.clear();
  }

  // The one-argument form names the XML file key + ".cnf.xml" and gives no encrypted form, so
  // "gw1" becomes "gw1.cnf.xml". served() looks records up by exactly that name.
  void cacheRecord(const std::string& key) { cacheRecord(key, key + ".cnf.xml", ""); }
  // Inserts one record with one byte of content. An encrypted form, also one byte, is attached
  // only when enc is non-empty; otherwise it passes a null pointer and length 0.
  void cacheRecord(const std::string& key, const std::string& xml, const std::string& enc) {
    static const unsigned char content[] = "x";
    module.cache().DeviceInsert(tftp::FilePathName("", nullptr, 0, key, xml, content, 1, 0, enc,
                                                   enc.empty() ? nullptr : content,
                                                   enc.empty() ? 0 : 1));
  }
  // A probe carrying only the key, which is enough for Find and DeviceRemove to match by key.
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
  // Sends one change event as the service would receive it. Action defaults to an update and the
  // table id to -1, and the off-cluster info stays default-constructed.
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
  Recorder* trustLists = nullptr;
};

// One row of the event table: the event as sent and the exact journal it must produce, in order.
// An empty journal means nothing was built, read or traced through the recorders.
struct EventCase {
  const char* name;
  CHANGE_NOTIFY type;
  std::string key;
  DbUpdateAction action;
  int tableId;
  Journal expected;
};

// Lets gtest print a case by its name rather than its bytes.
std::ostream& operator<<(std::ostream& out, const EventCase& c) { return out << c.name; }

class EventTableTest : public ChangeEventHandlingTest,
                       public testing::WithParamInterface<EventCase> {};

// Each case sends one event to a freshly configured module. It checks the whole journal and that
// TFTP serving is no longer blocked afterwards, including for events that build nothing.
TEST_P(EventTableTest, AsksForTheRebuildOfTheEvent) {
  const EventCase& c = GetParam();
  handle(c.type, c.key, c.action, c.tableId);
  EXPECT_EQ(journal, c.expected);
  EXPECT_FALSE(module.m_bSendBlocked.load()) << "TFTP requests are refused busy from now on";
}

// Short names for the actions used across the tables below.
constexpr DbUpdateAction kUpdate = DB_UPDATE_ENTRY;
constexpr DbUpdateAction kRemove = DB_REMOVE_ENTRY;

// clang-format off
const EventCase kEventCases[] = {
  {"Serviceability", CN_SERVICEABILITY, "", kUpdate, 1, {"trace CN_SERVICEABILITY"}},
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
  {"TrustLists", CN_ITLFILEGEN, "", kUpdate, 14,
   {"throttle", "trust lists forced, TFTP held", "listen http"}},
  {"TrustListReset", CN_ITL_RESET, "", kUpdate, 52, {"files forced", "recovery flag 0"}},
  {"AuthzKeys", CN_AUTHZ_KEYS, "k", kUpdate, 6, {"oauth keys"}},
  {"DefaultXmlIsBuiltOnRequest", CN_DEFAULT_XML, "", kUpdate, 52, {}},
  {"CtlMonitor", CN_CTL_MONITOR, "", kUpdate, 72, {}},
  {"UnknownType", static_cast<CHANGE_NOTIFY>(28), "", kUpdate, -1, {}},
  {"DialRuleInfoWithoutItsRule", CN_DIALRULE_INFO, "gone", kUpdate, 39, {}},
  {"EndUserWithoutDevices", CN_ENDUSER, "nobody", kUpdate, 46, {}},
  {"NewDevice", CN_DEVICE, "d", DB_ADD_ENTRY, 25, {"build 2 d new"}},
  {"NewDeviceInfo", CN_DEVICE_INFO, "di", DB_ADD_ENTRY, 26, {"build 2 di new"}},
  {"VxGroup", CN_GROUP_VX, "vx", kUpdate, 31, {"build 0 vx update"}},
  {"ParkLineWithoutDevices", CN_NUMPLAN_DIRECTED_CALL_PARK, "park", kUpdate, 40, {}},
  {"RemovedDeviceNotCached", CN_DEVICE, "d", kRemove, 25, {}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Events, EventTableTest, testing::ValuesIn(kEventCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Serving is held off from the trust-list update's start to its end, whichever way it goes: TFTP
// requests are refused busy and the HTTP server throttled before the update runs, and both serve
// again once it has ended, also after the update's own holds, and after an update that ended by
// the database's exception.
TEST_F(ChangeEventHandlingTest, TheTrustListUpdateHoldsServingFromItsStartToItsEnd) {
  // In the "nothing changed" course, the module's outer throttle and final listen enclose the
  // recorder's two inner pairs. That is why "listen http" appears three times and "throttle" three
  // times.
  struct Case {
    const char* name;
    bool force;
    int listsLoaded;
    bool databaseFails;
    Journal expected;
  };
  // clang-format off
  const Case cases[] = {
    {"forced, the lists written anew", true, 0, false,
     {"throttle", "trust lists forced, TFTP held", "listen http"}},
    {"nothing changed, the lists loaded from disk", false, 2, false,
     {"throttle", "trust lists, TFTP held",
      "throttle", "list loaded", "listen http",
      "throttle", "list loaded", "listen http",
      "listen http"}},
    {"failed by the database", true, 0, true,
     {"throttle", "trust lists forced, TFTP held", "listen http",
      "exception server closed the connection"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    // Both settings are changed on the same recorder between cases, since the hooks are installed
    // once per fixture.
    trustLists->listsLoaded = c.listsLoaded;
    trustLists->databaseFails = c.databaseFails;
    // The database exception passes out of handleITLUpdate. It is journaled only after the catch,
    // so the expected "listen http" ahead of it shows serving resumed before the exception left.
    try {
      module.handleITLUpdate(c.force);
    } catch (const odbc::SQLException& e) {
      journal.push_back(std::string("exception ") + e.what());
    }
    EXPECT_EQ(journal, c.expected);
    EXPECT_FALSE(module.m_bSendBlocked.load()) << "TFTP requests are refused busy from now on";
  }
}

// Two rows of the same family differ by event: a member's removal (CN_UNIT_INFO, table 59)
// rebuilds the unit as an update, while the unit's own removal (CN_UNIT, table 58) drops its
// cached record without building.
TEST_F(ChangeEventHandlingTest, CachedUnitIsRemovedByItsDeleteButRebuiltByAMemberDelete) {
  cacheRecord("gw1");
  cacheRecord("gw2");
  handle(CN_UNIT_INFO, "gw1", kRemove, 59);
  EXPECT_EQ(journal, Journal{"build 3 gw1 update"});
  EXPECT_TRUE(cached("gw1")) << "kept in use: the stand-in builder replaced nothing";
  journal.clear();
  // The journal was cleared, so an empty journal here means the removal asked for no build at all.
  handle(CN_UNIT, "gw2", kRemove, 58);
  EXPECT_TRUE(journal.empty());
  EXPECT_FALSE(cached("gw2"));
}

// The device keys of the mapping rows under `key`, in the order the table's index hands them
// out (the order the lookup walks them in).
template <class List, class Table, class Build>
std::vector<std::string> mappedInWalkOrder(Table& table, Build build, const std::string& key) {
  // Calls the given list builder of the table for `key` and collects each row's device key in the
  // order returned. Every row must carry a device key, since fkdevice_m is dereferenced unchecked.
  List rows;
  (table.*build)(key, rows, nullptr, nullptr, QTFTPDB_CLEAR);
  std::vector<std::string> devices;
  for (const auto& row : rows) {
    devices.push_back(*row.fkdevice_m);
  }
  return devices;
}

// Four devices, d1 to d4, are each mapped to the same line and the same user. Deleting one device
// must drop it from both rebuilds, while the others are built in the lookup's own order.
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
  // Both walks are taken before the delete, so they record the order the handler's lookup will
  // see, including the device about to be removed.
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
  // Only the device row is deleted; its mapping rows stay. So the handler must skip a mapping
  // whose device no longer exists.
  storeRow(changeText("device", "D", {{"pkid", gone}}, {}));

  struct Case {
    CHANGE_NOTIFY type;
    const char* key;
    // A reference to lineWalk or userWalk, which outlive the loop, so the braced list's
    // temporaries stay valid.
    const std::vector<std::string>& walk;
  };
  for (const Case& c : {Case{CN_NUMPLAN, "line", lineWalk}, Case{CN_ENDUSER, "user", userWalk}}) {
    SCOPED_TRACE(c.key);
    journal.clear();
    handle(c.type, c.key);
    Journal expected;
    // For example, if the line's walk were d3, d1, d2, d4 with d3 gone, the expected journal would
    // be "build 2 d1 new", "build 2 d2 new" and "build 2 d4 new", in that order.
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
  // Puts every kind's count at 2, then sets the signed and encrypted counts to 2 each. The removal
  // tests can then see which of them a single removal lowers by exactly one.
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

// One removal per row. The kind is the count expected to drop from 2 to 1, and signedLeft is the
// signed count expected afterwards. In the table only names ending ".cnf.xml.sgn" lower it to 1.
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

// The journal is not cleared between the two removals, so the empty journal proves that neither
// removal asked for a build. The single drop in the kind's count shows that the second removal,
// finding nothing cached, took nothing off.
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
    // Only the row's own kind goes from 2 to 1; every other kind stays at 2.
    EXPECT_EQ(stats.count(kind), kind == c.kind ? 1 : 2);
  }
  EXPECT_EQ(stats.signCount(), c.signedLeft);
  // No case caches an encrypted form, so the encrypted count stays at 2.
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

// Device removals lower the signed and encrypted counts by form. Per the table, a ".sgn" XML name
// lowers the signed count and an ".enc.sgn" form lowers the encrypted count. A removal arriving
// with table 40 rebuilds the device instead and lowers neither.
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
    // Counts are reset to two for every case, so each case's expectations start from the same
    // numbers.
    countTwoOfEverything();
    handle(CN_DEVICE, "dev", kRemove, c.tableId);
    EXPECT_EQ(cached("dev"), !c.removed);
    const BuildStatistics& stats = BuildStatistics::instance();
    EXPECT_EQ(stats.signCount(), c.signedLeft);
    EXPECT_EQ(stats.encryptCount(), c.encryptedLeft);
    EXPECT_EQ(stats.count(Kind::Devices), 2) << "the device count stays";
    // Drops the record left by a rebuilding case, and is harmless after a removal, so the next
    // case inserts "dev" afresh.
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
  // The same tail follows every case's line, so each expected trace is c.line + kTail.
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
    // With built at 0 the failure line must be traced once; with 1 file built it must not appear.
    // In both rounds the old record must still be served.
    for (const int built : {0, 1}) {
      // A new capture each round, so counts from the first round do not carry into the second.
      qtftp::test::TraceCapture trace;
      // The record is inserted anew each round, because the round ends by removing it.
      cacheRecord("row");
      builder->built = built;
      handle(c.type, "row", kUpdate, c.tableId);
      EXPECT_EQ(trace.count(std::string(c.line) + kTail), built == 0 ? 1u : 0u) << built;
      EXPECT_TRUE(served("row")) << "the old record is in use again";
      module.cache().DeviceRemove(probeOf("row"));
    }
  }
}

// A device event may name a user device profile: every device logged in with it is rebuilt under
// its own key (never removed: the requests of the devices are updates), and a profile nobody is
// logged in with is left alone, while a key that is no profile is taken for a device.
TEST_F(ChangeEventHandlingTest, ADeviceProfileStandsForTheDevicesLoggedInWithIt) {
  using qtftp::test::changeText;
  using qtftp::test::storeRow;
  // Two devices are logged in with profile "prof". The lookup below returns them in its own order,
  // which fixes the order the expected builds use.
  for (const char* device : {"phone1", "phone2"}) {
    storeRow(changeText("extensionmobilitydynamic", "I", {},
                        {{"pkid", std::string("em-") + device},
                         {"fkdevice", device},
                         {"fkdevice_currentloginprofile", "prof"}}));
  }
  BuildInfoList walk;
  ASSERT_TRUE(DeviceLookupUtil().getEmDevices("prof", walk));
  ASSERT_EQ(walk.size(), 2u);
  // Only the second device in walk order is cached, so it is rebuilt as an update and the first as
  // new, even though the event's action is a removal.
  cacheRecord(walk[1].Pkid);
  struct Case {
    const char* name;
    const char* key;
    DbUpdateAction action;
    int tkdeviceprofile;
    Journal expected;
  };
  const Case cases[] = {
      {"LoggedIn",
       "prof",
       kRemove,
       1,
       {"build 2 " + walk[0].Pkid + " new", "build 2 " + walk[1].Pkid + " update"}},
      {"NobodyLoggedIn", "prof2", kUpdate, 1, {}},
      {"NoProfile", "prof2", kUpdate, 0, {"build 2 prof2 new"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal.clear();
    qtftp::test::TraceCapture trace;
    // Built by hand rather than through handle(), because tkdeviceprofile must be set;
    // tkdeviceprofile 1 makes the key be taken as a profile.
    CNF_BUILD_INFO info = resetBuildInfo();
    info.Pkid = c.key;
    info.action = c.action;
    info.tableId = 25;
    info.tkdeviceprofile = c.tkdeviceprofile;
    CNF_OFFCLUSTER_INFO oc;
    module.HandleChangeNotification(CN_DEVICE, info, oc);
    EXPECT_EQ(journal, c.expected);
    // Only the NobodyLoggedIn case, the one expecting an empty journal, must trace the "No EM
    // Records Found" line for "prof2".
    EXPECT_EQ(trace.count("Ignore CN, No EM Records Found using Device Profile[prof2]"),
              c.expected.empty() ? 1u : 0u);
  }
  EXPECT_TRUE(cached(walk[1].Pkid)) << "a logged-in device's files are never dropped";
}

// For each group event a failing build is followed by its alarm, except CN_DBREPDONE, which traces
// instead. Then comes a parameter re-read, showing that the configuration-state check ran after
// the error was set.
TEST_F(ChangeEventHandlingTest, FailedGroupBuildSetsTheErrorAndTheCheckRunsConfigItAll) {
  struct Case {
    CHANGE_NOTIFY type;
    const char* key;
    const char* alarm;  // nullptr: traced instead
  };
  const Case cases[] = {{CN_GROUP, "g", "ConfigThreadCNGrpBuildFileFailed"},
                        {CN_GROUP_VENDORCONFIG, "c", "ConfigThreadCNGrpBuildFileFailed"},
                        {CN_GROUP_VX, "vx", "ConfigThreadCNVXGrpBuildFileFailed"},
                        {CN_DBREPDONE, "", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    journal.clear();
    qtftp::test::TraceCapture trace;
    // Stays set for every case; the fixture is not rebuilt between loop rounds.
    builder->fails = true;
    handle(c.type, c.key, kUpdate, 31);
    Journal expected{std::string("build 0 ") + c.key + " update"};
    if (c.alarm != nullptr) {
      expected.push_back(std::string("alarm ") + c.alarm);
    }
    // Guarantees the entry just after the expected prefix exists before it is indexed on the next
    // lines.
    ASSERT_GT(journal.size(), expected.size());
    EXPECT_EQ(Journal(journal.begin(), journal.begin() + expected.size()), expected);
    EXPECT_EQ(journal[expected.size()], "read")
        << "the configuration-state check re-reads the parameters";
    EXPECT_EQ(trace.count("CN_DBREPDONE - BUILDALL CONFIG file failed"), c.alarm ? 0u : 1u);
  }
}

// Unlike a group failure, a feature-config failure raises its alarm and sets the error state but
// triggers no re-read in the same event.
TEST_F(ChangeEventHandlingTest, FailedFeatureConfigBuildOnlySetsTheError) {
  builder->fails = true;
  handle(CN_FEATURECONFIG, "f", kUpdate, 50);
  EXPECT_EQ(journal,
            (Journal{"build 0 f update", "alarm ConfigThreadFeatureConfigBuildFileFailed"}));
  EXPECT_EQ(module.configState(), VIRIZUDU_STATE_ERROR);
  journal.clear();
  // The first event after the error state builds nothing for the device and shows only the state
  // check's re-read.
  handle(CN_DEVICE, "d", DB_ADD_ENTRY, 25);
  EXPECT_EQ(journal, Journal{"read"})
      << "a device event in the error state builds nothing; the state check re-reads";
}

// Records what the service asked of the cluster gateway; every request is refused while `refuses`
// is set.
class RecordingGateway : public ClusterGWApi {
 public:
  // `refuses` is fixed at construction; every peer add or remove then returns -1 instead of 0.
  RecordingGateway(Journal& journal, bool refuses) : m_journal(journal), m_refuses(refuses) {}

  // ClusterGWApi
  int start(const std::list<ClusterGWApiTftpPeer>&, int, int, int, SearchRspCallback,
            const AuditParams&) override {
    return 0;
  }
  int sendThrottleStateReq() override { return 0; }
  int sendListenStateReq() override { return 0; }
  // Search and serve requests are refused; the off-cluster handling under test never needs them.
  int searchReq(const CSearchReq&) override { return -1; }
  int serveReq(const CSearchReq&) override { return -1; }
  int changeAuditParams(AuditParams&) override { return 0; }
  int addTftpPeer(const ClusterGWApiTftpPeer& peer) override { return note("add", peer); }
  int remTftpPeer(const ClusterGWApiTftpPeer& peer) override { return note("remove", peer); }

 private:
  // Formats "<what> <cluster> [<addresses>]", adding " secure" when the peer is secure and " with
  // ports or version" when either is set. Add, "rc", A and C, secure gives "add rc [A,C] secure".
  int note(const char* what, const ClusterGWApiTftpPeer& peer) {
    std::string text = std::string(what) + " " + peer.clusterId + " [";
    for (const std::string& address : peer.ipAddrStrs) {
      // A comma goes before every address except the first, judged by whether the text still ends
      // in '['.
      text += (text.back() == '[' ? "" : ",") + address;
    }
    text += peer.isClusterSecure ? "] secure" : "]";
    if (!peer.ipPorts.empty() || !peer.clusterVersion.empty()) {
      text += " with ports or version";
    }
    m_journal.push_back(text);
    return m_refuses ? -1 : 0;
  }

  Journal& m_journal;
  bool m_refuses;
};

// Journals route and cluster deletions as "forget route <name>" and "forget cluster <id>". The
// other route-map members do nothing, so only deletions show up.
class RecordingRoutes : public ClusterRouteMap {
 public:
  explicit RecordingRoutes(Journal& journal) : m_journal(journal) {}

  // ClusterRouteMap
  void InitCRM(std::list<ClusterGWApiTftpPeer>&) override {}
  bool Lookup(CRMDB_CLUSTERROUTEMAP&) override { return false; }
  int InsertRouteRecord(CRMDB_CLUSTERROUTEMAP&) override { return 0; }
  int DeleteRouteRecord(const std::string& name) override {
    m_journal.push_back("forget route " + name);
    return 1;
  }
  int DeleteCluster(const std::string& clusterId) override {
    m_journal.push_back("forget cluster " + clusterId);
    return 0;
  }
  bool CollectMACFiles(const std::string&) override { return false; }

 private:
  Journal& m_journal;
};

using Addresses = std::array<const char*, 3>;

// The old addresses and flag come from the change record, while the row fields describe the stored
// row the handler reads back. Modify cases compare the two to decide which addresses go and which
// come.
struct OffClusterCase {
  const char* name;
  DbUpdateAction action;
  Addresses oldAddresses;  // from the change record
  const char* oldSecure;
  bool rowStored;
  Addresses rowAddresses;
  const char* rowSecure;
  bool refuses;
  Journal expected;
  const char* errorTrace;  // traced once, or nullptr for none
};

std::ostream& operator<<(std::ostream& out, const OffClusterCase& c) { return out << c.name; }

class OffClusterTest : public ChangeEventHandlingTest,
                       public testing::WithParamInterface<OffClusterCase> {};

// The gateway and route recorder are installed per case, so `refuses` applies only to that case.
TEST_P(OffClusterTest, TellsTheGatewayWhichPeerAddressesGoAndCome) {
  const OffClusterCase& c = GetParam();
  installClusterServices(std::make_unique<RecordingGateway>(journal, c.refuses),
                         std::make_unique<RecordingRoutes>(journal));
  if (c.rowStored) {
    qtftp::test::Columns columns{{"pkid", "rc"}, {"isclustersecure", c.rowSecure}};
    for (std::size_t i = 0; i < c.rowAddresses.size(); ++i) {
      // Empty addresses are left out as columns. For example, A, "", C stores remoteipaddr1 = A
      // and remoteipaddr3 = C with no second address.
      if (*c.rowAddresses[i] != '\0') {
        columns.emplace_back("remoteipaddr" + std::to_string(i + 1), c.rowAddresses[i]);
      }
    }
    qtftp::test::storeRow(
        qtftp::test::changeText("remoteclusterservicemapdynamic", "I", {}, columns));
  }
  CNF_OFFCLUSTER_INFO oc;
  oc.Pkid = "rc";
  oc.action = c.action;
  oc.tftpServer1OldIP = c.oldAddresses[0];
  oc.tftpServer2OldIP = c.oldAddresses[1];
  oc.tftpServer3OldIP = c.oldAddresses[2];
  oc.isClusterSecureOld = c.oldSecure;
  CNF_BUILD_INFO info = resetBuildInfo();
  qtftp::test::TraceCapture trace;
  // The build info carries no key here; the off-cluster record's pkid "rc" is what names the row.
  module.HandleChangeNotification(CN_REMOTE_CLUSTER_SERVICE, info, oc);
  EXPECT_EQ(journal, c.expected);
  if (c.errorTrace != nullptr) {
    EXPECT_EQ(trace.count(c.errorTrace), 1u) << c.errorTrace;
  }
}

constexpr DbUpdateAction kAdd = DB_ADD_ENTRY;
// Journaled when the route named Ringlist.xml is deleted. No case where the gateway refuses
// expects it.
const char* const kForgetRingList = "forget route Ringlist.xml";

// Addresses A, B and C stand for three TFTP servers of the peer cluster.
// clang-format off
const OffClusterCase kOffClusterCases[] = {
  {"ModifySendsOnlyTheAddressesThatGoAndCome", kUpdate, {"A", "B", ""}, "f", true, {"B", "C", ""},
   "f", false, {"remove rc [A]", kForgetRingList, "add rc [C]", kForgetRingList}, nullptr},
  {"ModifyKeepingEveryAddressInAnotherOrderSendsNothing", kUpdate, {"A", "B", "C"}, "f", true,
   {"C", "A", "B"}, "f", false, {}, nullptr},
  {"ModifyOfTheFlagAloneSendsOneAddWithNoAddress", kUpdate, {"A", "", ""}, "f", true,
   {"A", "", ""}, "t", false, {"add rc [] secure"}, nullptr},
  {"ModifyOfTheFlagAndAnAddressAddsTheNewAddressTwice", kUpdate, {"A", "", "B"}, "t", true,
   {"C", "", "B"}, "f", false,
   {"remove rc [A] secure", kForgetRingList, "add rc [C]", kForgetRingList, "add rc [C]"},
   nullptr},
  {"ModifyRefusedKeepsTheRingListRoute", kUpdate, {"A", "", ""}, "f", true, {"C", "", ""}, "t",
   true, {"remove rc [A]", "add rc [C] secure", "add rc [C] secure"},
   "Failed to update OffCluster [rc] security status."},
  {"ModifyOfARowNotInTheTable", kUpdate, {"A", "", ""}, "f", false, {"", "", ""}, "f", false, {},
   "Failed to get rcsmdRow id[rc]"},
  {"AddTakesTheRowsAddresses", kAdd, {"", "", ""}, "", true, {"A", "", "C"}, "t", false,
   {"add rc [A,C] secure", kForgetRingList}, nullptr},
  {"AddOfARowWithoutAddressesSendsNothing", kAdd, {"", "", ""}, "", true, {"", "", ""}, "t",
   false, {}, nullptr},
  {"AddRefusedKeepsTheRingListRoute", kAdd, {"", "", ""}, "", true, {"", "B", ""}, "f", true,
   {"add rc [B]"}, "Failed to send OffCluster [rc] insert signal."},
  {"RemoveTakesTheChangeRecordsAddresses", kRemove, {"", "B", "C"}, "t", false, {"", "", ""}, "f",
   false, {"remove rc [B,C] secure", kForgetRingList, "forget cluster rc"}, nullptr},
  {"RemoveRefusedForgetsNothing", kRemove, {"A", "", ""}, "f", true, {"C", "", ""}, "t", true,
   {"remove rc [A]"}, "Failed to send OffCluster [rc] delete signal."},
  {"UnknownAction", DB_ENABLE_ENTRY, {"A", "", ""}, "f", true, {"C", "", ""}, "t", false, {},
   "Unknown action [3] [rc]"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Changes, OffClusterTest, testing::ValuesIn(kOffClusterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The trust-list flags in the database, on either backend (the flags are written through the
// publisher's connection).
class ResetFlagTest : public qtftp::test::SchemaDatabaseTest {
 protected:
  // Points the publisher DSN at the test database, so the module's writes through the publisher
  // connection land where the shell reads.
  void SetUp() override {
    SchemaDatabaseTest::SetUp();
    qtftp::test::setDsn(dbl::kPublisherDsnKey, m_shell->dsn());
  }
  // Reads one setting's value through the shell and strips trailing newlines and carriage returns,
  // so "1\n" compares equal to "1".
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
  // A module holding only a journal; no hooks, builder or parameter source are installed for these
  // tests.
  Module m_module{m_journal};
};

// Setting 57 goes from "1" to "0" and otherwise stays. Setting 58 swaps between "0" and "1", and
// any other value such as "2" is left as it is.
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
    // Each case empties globalsetting and stores one row, so the read-back sees only that case's
    // setting.
    m_shell->run(
        "DELETE FROM globalsetting; INSERT INTO globalsetting (pkid, tkglobalsetting, "
        "settingvalue) VALUES ('g', " +
        std::to_string(c.setting) + ", '" + c.before + "');");
    m_module.updateITLresetNotifyDB(c.setting);
    EXPECT_EQ(valueOf(c.setting), c.after);
  }
}

// The flag is pending in the real database, but the publisher setting names one that cannot be
// opened: one trace line names the failure, the flag stays pending and nothing else is done.
TEST_P(ResetFlagTest, UnreachableDatabaseIsOnlyTraced) {
  // The flag is stored through the shell's own connection, which keeps working after the publisher
  // DSN is replaced below.
  m_shell->run(
      "DELETE FROM globalsetting; INSERT INTO globalsetting (pkid, tkglobalsetting, "
      "settingvalue) VALUES ('g', 57, '1');");
  qtftp::test::setDsn(dbl::kPublisherDsnKey, "Driver=SQLite3;Database=/nonexistent/dir/x.db;");
  qtftp::test::TraceCapture trace;
  m_module.updateITLresetNotifyDB(57);
  std::vector<std::string> lines;
  for (const std::string& line : trace.lines()) {
    // Lines naming the scope mark its entry and exit and are not counted; exactly one line must
    // remain.
    if (line.find("updateITLresetDB...") == std::string::npos) {  // the scope's entry and exit
      lines.push_back(line);
    }
  }
  ASSERT_EQ(lines.size(), 1u) << testing::PrintToString(lines);
  // rfind at position 0 equals 0 only when the line starts with the prefix, so this checks "SQL
  // Exception [0x" begins the line.
  EXPECT_EQ(lines[0].rfind("SQL Exception [0x", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("/nonexistent/dir/x.db"), std::string::npos) << lines[0];
  EXPECT_EQ(trace.levelOf("SQL Exception"), SDI_LEVEL_SIGNIFICANT);
  // Still "1", read through the shell, so the failed open changed nothing in the real database.
  EXPECT_EQ(valueOf(57), "1");
  EXPECT_TRUE(m_journal.empty()) << testing::PrintToString(m_journal);
}

// The re-read on request that the change notification asks for a changed UC service XML row.
TEST_P(ResetFlagTest, UcServiceXmlRowIsReReadOnRequestOtherTablesAreNot) {
  m_shell->run(
      "INSERT INTO ucservicexml (pkid, fkucservice, xml) VALUES ('x1', 's', '<a/>'),"
      "('x2', 's', '<b/>');");
  // The condition restricts the refresh to row x1, so only that row reaches the in-memory table
  // and x2 does not.
  RefreshIMDB(104, " where pkid='x1'");
  QTFTPDB_UCSERVICEXML row;
  ASSERT_TRUE(qtftpdb_get_ucservicexml_row_given_ucservicexml_pkid("x1", row));
  EXPECT_EQ(*row.xml_m, "<a/>");
  EXPECT_FALSE(qtftpdb_get_ucservicexml_row_given_ucservicexml_pkid("x2", row));
  // With this other table number and no condition, x2 is still absent.
  RefreshIMDB(103, "");
  EXPECT_FALSE(qtftpdb_get_ucservicexml_row_given_ucservicexml_pkid("x2", row));
}

// Every ResetFlagTest test runs once on SQLite and once on PostgreSQL, named by backendName.
INSTANTIATE_TEST_SUITE_P(Backends, ResetFlagTest,
                         testing::Values(qtftp::test::Backend::SQLite,
                                         qtftp::test::Backend::PostgreSQL),
                         qtftp::test::backendName);

}  // namespace
