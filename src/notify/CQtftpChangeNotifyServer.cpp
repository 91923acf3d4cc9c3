// The server's threads: the listener (client → raw queue), the monitor (raw queue → record
// check → entry → events), their starts, restart and shut-down, and the registration of the
// callback for the tables whose changes lead to rebuilds. Restart joins a thread that has ended
// before it starts its successor, so no thread is ever left running beside a new one.
#include "notify/CQtftpChangeNotifyServer.h"

#include <strings.h>
#include <unistd.h>

#include <array>

#include "imdb/CDBString.h"
#include "imdb/XMLString.h"
#include "notify/ChangeRecordCheck.h"
#include "notify/QTFTPDB_CNFEntry.h"
#include "platform/notify/CDBNotifyClient.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"

namespace {

// Each trace mask combines the TFTP system bit with one level; the change callback traces under
// the build system instead.
constexpr SDI_SystemBitType kDetail = SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT;
constexpr SDI_SystemBitType kError = SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR;
// The monitor looks at the shut-down flag at least this often while the queue is empty.
constexpr auto kMonitorRecheck = std::chrono::milliseconds(500);

// One registration row: the name is matched case-insensitively by FindTableName2TableIndex, and
// the index is passed as a QTFTPDB_CNFTableIndex when the monitor registers cnfCbFunc.
struct TableName2TableIndex {
  const char* tableName;
  int tableIndex;
};

// The tables whose changes are mapped to rebuild events (certificate stands twice; registering
// it twice changes nothing).
// clang-format off
constexpr std::array<TableName2TableIndex, 95> gTableName2TableIndex = {{
  {"alarmconfig", 1}, {"analogaccess", 2}, {"analogaccessport", 3}, {"blfdirectedcallpark", 7},
  {"blfspeeddial", 8}, {"callingsearchspace", 9}, {"callingsearchspacemember", 10},
  {"telvane", 11}, {"telvanegroup", 12}, {"telvanegroupmember", 13}, {"certificate", 14},
  {"certificatehashmap", 15}, {"certificateservicecertificatemap", 16},
  {"commondeviceconfig", 18}, {"commonphoneconfig", 19}, {"commonphoneconfigxml", 20},
  {"datetimesetting", 22}, {"defaults", 23}, {"device", 25}, {"deviceaddonmodulemap", 26},
  {"devicemobilitydynamic", 29}, {"devicenumplanmap", 30}, {"devicepool", 31},
  {"deviceprivacydynamic", 32}, {"devicerelatedversionstamp", 33}, {"devicetftpdynamic", 34},
  {"devicexml4k", 36}, {"devicexml8k", 37}, {"devicexml16k", 35}, {"dialrules", 38},
  {"dialrulespatternmap", 39}, {"digitalaccessbri", 40}, {"digitalaccesspri", 41},
  {"digitalaccesst1", 42}, {"digitalaccesst1port", 43}, {"enduser", 46},
  {"enduserdevicemap", 47}, {"enterprisephoneconfigxml", 48}, {"extensionmobilitydynamic", 49},
  {"emccdynamic", 44}, {"emremotedynamic", 45}, {"featureconfig", 50},
  {"featurecontrolpolicy", 51}, {"location", 56}, {"mediamixer", 57}, {"mgcp", 58},
  {"mgcpdevicemember", 59}, {"mgcpslotconfig", 60}, {"mlppdomain", 61}, {"ntpserver", 65},
  {"ntpserverdatetimesettingmap", 66}, {"numplan", 67}, {"patternparametermap", 69},
  {"phonebutton", 70}, {"phonetemplate", 71}, {"processconfig", 72}, {"processnode", 73},
  {"processnodeservice", 74}, {"productsupportsfeature", 75}, {"region", 77},
  {"remoteclusterservicemapdynamic", 79}, {"remotedestination", 80}, {"routepartition", 84},
  {"securityprofile", 85}, {"sipprofile", 86}, {"softkeytemplate", 87},
  {"softkeytemplatedefault", 88}, {"speeddial", 89}, {"srst", 90}, {"quillon", 91},
  {"quillonservice", 92}, {"quillonsubscribedservice", 93}, {"typegroupversionstamp", 94},
  {"voicemessagingpilot", 106}, {"voicemessagingprofile", 107}, {"certificate", 14},
  {"vpngateway", 108}, {"vpngroup", 110}, {"vpnprofile", 112}, {"vpngatewaycertificatemap", 109},
  {"vpngroupvpngatewaymap", 111}, {"remotedestinationdynamic", 81}, {"applicationdialrule", 4},
  {"resourceprioritynamespace", 83}, {"resourceprioritydefaultnamespace", 82},
  {"ucserviceprofile", 101}, {"ucserviceprofiledetail", 102}, {"ucserviceprofiledetailxml", 103},
  {"ucservicexml", 104}, {"ucservice", 100}, {"globalsetting", 52}, {"deviceautoreg", 27},
  {"wirelesslanprofilegroup", 115}, {"wifihotspotprofile", 113}, {"authzkeys", 6},
}};
// clang-format on

unsigned long threadTag() {
  // A hash of the std::thread::id, not the operating system's thread number; it only tells threads
  // apart in the trace scope names.
  return static_cast<unsigned long>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

}  // namespace

// The lock is taken on every call, so a caller that races the first construction waits and
// receives the same pointer.
CQtftpChangeNotifyServer* CQtftpChangeNotifyServer::instance() {
  static std::mutex m_changeNotifyServerMutex;
  static CQtftpChangeNotifyServer* m_instance = nullptr;  // never destroyed: threads use it
  std::scoped_lock lock(m_changeNotifyServerMutex);
  if (m_instance == nullptr) {
    tracef(kDetail, "CQtftpChangeNotifyServer::instance()");
    m_instance = new CQtftpChangeNotifyServer();
  }
  return m_instance;
}

// m_host starts as the default ChangeNotifyHost until setHost replaces it; the capacity bounds how
// many records wait between the listener and the monitor.
CQtftpChangeNotifyServer::CQtftpChangeNotifyServer(size_t rawQueueCapacity)
    : m_host(std::make_unique<ChangeNotifyHost>()), m_cnfQueue(rawQueueCapacity) {
  tracef(kDetail, "CQtftpChangeNotifyServer::CQtftpChangeNotifyServer()");
}

CQtftpChangeNotifyServer::~CQtftpChangeNotifyServer() {
  tracef(kSignificant, "CQtftpChangeNotifyServer::~CQtftpChangeNotifyServer()");
  Shutdown();
}

void CQtftpChangeNotifyServer::setHost(ChangeNotifyHostPtr host) {
  // A null host restores the default, so m_host is never null and host() can always dereference
  // it.
  m_host = host ? std::move(host) : std::make_unique<ChangeNotifyHost>();
}

// Callers reach this only after ruling out a running thread, so a joinable thread here has set its
// ended flag and the join returns promptly.
void CQtftpChangeNotifyServer::joinIfEnded(std::thread& thread) {
  if (thread.joinable()) {
    // The thread has cleared its running flag and is on its way out.
    thread.join();
  }
}

bool CQtftpChangeNotifyServer::StartDbNotifyListenerThread() {
  // A joinable thread whose ended flag is still false is still running; no second thread is
  // started and the call reports success.
  if (m_listener.joinable() && !m_listenerEnded) {
    tracef(kError,
           "CQtftpChangeNotifyServer::StartDbNotifyListenerThread(), Thread(%lx) was running, It "
           "will be orphened.",
           static_cast<unsigned long>(m_listener.native_handle()));
    return true;
  }
  joinIfEnded(m_listener);
  try {
    // The flag is cleared before the thread exists, so the thread's own final store of true cannot
    // be overwritten afterwards. If creation throws, the flag is set back to true so that a later
    // start tries again.
    m_listenerEnded = false;
    m_listener = std::thread([this] {
      tracef(kDetail, "CQtftpChangeNotifyServer::RunListen()");
      ListenDbNotify();
      m_listenerEnded = true;
    });
  } catch (const std::system_error&) {
    m_listenerEnded = true;
    tracef(kError, "CQtftpChangeNotifyServer::StartDbNotifyListenerThread(), failed to start");
    return false;
  }
  return true;
}

bool CQtftpChangeNotifyServer::StartDbNotifyMonitorThread() {
  // Same start protocol as the listener, applied to the monitor thread and its ended flag.
  if (m_monitor.joinable() && !m_monitorEnded) {
    tracef(kError,
           "CQtftpChangeNotifyServer::StartDbNotifyMonitorThread(), Thread(%lx) was running, It "
           "will be orphened.",
           static_cast<unsigned long>(m_monitor.native_handle()));
    return true;
  }
  joinIfEnded(m_monitor);
  try {
    m_monitorEnded = false;
    m_monitor = std::thread([this] {
      tracef(kDetail, "CQtftpChangeNotifyServer::RunMonitor()");
      ChangeNotifyMain();
      m_monitorEnded = true;
    });
  } catch (const std::system_error&) {
    m_monitorEnded = true;
    tracef(kError, "CQtftpChangeNotifyServer::StartDbNotifyMonitorThread(), failed to start");
    return false;
  }
  return true;
}

bool CQtftpChangeNotifyServer::Restart() {
  // After Shutdown nothing is restarted, and the call still returns true.
  if (m_Shutdown) {
    tracef(kDetail, "CQtftpChangeNotifyServer::Restart(), Shutdown set, not Restarting");
    return true;
  }
  // The listener comes first because the monitor loop ends as soon as m_DbNtfClientRunning is
  // false; when the listener fails to start, no monitor start is attempted.
  if (!m_DbNtfClientRunning && !StartDbNotifyListenerThread()) {
    return false;
  }
  if (m_DbNtfServerRunning) {
    return true;
  }
  return StartDbNotifyMonitorThread();
}

bool CQtftpChangeNotifyServer::Shutdown() {
  // The flag is set before anything is woken, so every woken wait finds it set. The client is
  // stopped so that GetBlocked returns, the resubscribe sleep is cut short and the queue is
  // signalled, and only then are the threads joined.
  m_Shutdown = true;
  {
    std::scoped_lock lock(m_clientLock);
    if (m_dbNotifyClient != nullptr) {
      m_dbNotifyClient->Stop();
    }
  }
  {
    // Notifying under m_sleepLock means a listener that is between testing the predicate and
    // starting its wait cannot miss the wake-up.
    std::scoped_lock lock(m_sleepLock);
    m_sleepWake.notify_all();
  }
  m_cnfQueue.signal();
  // Both threads see the flag within one poll of the client or one recheck of the queue.
  if (m_listener.joinable() && m_listener.get_id() != std::this_thread::get_id()) {
    m_listener.join();
  }
  if (m_monitor.joinable() && m_monitor.get_id() != std::this_thread::get_id()) {
    m_monitor.join();
  }
  return true;
}

void CQtftpChangeNotifyServer::sleepUnlessShutdown(std::chrono::milliseconds delay) {
  std::unique_lock lock(m_sleepLock);
  // The predicate makes a shut-down flagged before the wait return at once, and keeps a spurious
  // wake from ending the wait early.
  m_sleepWake.wait_for(lock, delay, [this] { return m_Shutdown.load(); });
}

void CQtftpChangeNotifyServer::ListenDbNotify() {
  char scopeName[96];
  std::snprintf(scopeName, sizeof scopeName,
                "TID[%08lx] CQtftpChangeNotifyServer::ListenDbNotify()", threadTag());
  SDIScope scope(scopeName, SDI_TFTP_SYSTEM);
  std::list<std::string> tables;
  // The table list is read once per run of the listener, and every new client subscribes to the
  // same list.
  qtftpdb_cnfentry_get_tablename_list(tables);
  while (!m_Shutdown) {
    // Each pass of this loop is one subscription. When the client stops or throws, it is dropped,
    // and a fresh one is made after kResubscribeDelay unless shut-down has been requested.
    auto client = std::make_unique<CDBNotifyClient>(kSubscriberName);
    {
      // Published under m_clientLock so that Shutdown can call Stop on it; it is cleared under the
      // same lock before client.reset(), so Shutdown never reaches a destroyed client.
      std::scoped_lock lock(m_clientLock);
      m_dbNotifyClient = client.get();
    }
    for (const std::string& table : tables) {
      client->Subscribe(table);
    }
    tracef(kDetail, "Subscribed (%d)tables ChangeNotifcation", static_cast<int>(tables.size()));
    // Set only after subscribing; the monitor keeps looping only while this flag stays true.
    m_DbNtfClientRunning = true;
    try {
      while (!m_Shutdown && client->isRunning()) {
        tracef(kDetail, "Before getBlocked");
        LoggedRecord record;
        record.text = client->GetBlocked(0, record.table);
        if (record.text.empty()) {
          // Without a time limit the client returns nothing only when it stops, or for a
          // record of the change log that holds no text.
          if (!m_Shutdown && client->isRunning()) {
            // An empty record while the client still runs is counted as a refusal rather than
            // queued.
            QTFTPDB_CNFEntry::instance().refusals().refuse(ChangeRecordFault::kEmpty);
          } else {
            tracef(kDetail, "getBlocked got 0 length");
          }
          continue;
        }
        // Waits while the raw queue is full; the client keeps its place in the change log.
        m_cnfQueue.append(record, [this] { return m_Shutdown.load(); });
      }
    } catch (const odbc::SQLException& e) {
      // An SQL error ends only this subscription and is passed to the host. Any other exception
      // ends the process at once through _exit, without running destructors or exit handlers.
      tracef(kError, "Caught exception: [%x][%s]", e.getErrorCode(), e.what());
      m_host->handleException(e);
    } catch (...) {
      tracef(kError, "Unknown exception caught during change notification.");
      _exit(1);
    }
    {
      std::scoped_lock lock(m_clientLock);
      m_dbNotifyClient = nullptr;
    }
    client.reset();
    if (!m_Shutdown) {
      tracef(kError,
             "CQtftpChangeNotifyServer::ListenDbNotify(), change notification lost, subscribing "
             "again in %d seconds",
             static_cast<int>(kResubscribeDelay.count()));
      sleepUnlessShutdown(kResubscribeDelay);
    }
  }
  // Cleared only once the outer loop ends at shut-down; the monitor then leaves its loop on its
  // next check.
  m_DbNtfClientRunning = false;
  tracef(kDetail, "Return, ShutDown[%d], NtfClientRunning[%d], NtfServerRunning[%d]",
         m_Shutdown ? 1 : 0, 0, m_DbNtfServerRunning ? 1 : 0);
}

void CQtftpChangeNotifyServer::ChangeNotifyMain() {
  char scopeName[96];
  std::snprintf(scopeName, sizeof scopeName,
                "TID[%08lx] CQtftpChangeNotifyServer::ChangeNotifyMain()", threadTag());
  SDIScope scope(scopeName, SDI_TFTP_SYSTEM);
  // Registration repeats on every monitor start. A failed row is traced and the others are still
  // registered; certificate is registered twice with the same index.
  for (const TableName2TableIndex& row : gTableName2TableIndex) {
    if (qtftpdb_cnfentry_register_cnf_cbfunc(static_cast<QTFTPDB_CNFTableIndex>(row.tableIndex),
                                             &CQtftpChangeNotifyServer::cnfCbFunc)) {
      tracef(kSignificant, "table (%s) register callback success", row.tableName);
    } else {
      tracef(kError, "table (%s) register callback failed", row.tableName);
    }
  }
  // Marked running before buildCAConfig, so Restart does not start a second monitor while the
  // build is in progress.
  m_DbNtfServerRunning = true;
  m_host->buildCAConfig();
  while (!m_Shutdown && m_DbNtfClientRunning) {
    // Waits at most kMonitorRecheck per pass, so shut-down or a stopped listener is noticed within
    // about half a second even with an empty queue.
    m_cnfQueue.waitForSignal(kMonitorRecheck);
    if (ConsumePendingChanges() > 0) {
      m_host->changesQueued();
    }
  }
  m_DbNtfServerRunning = false;
  tracef(kDetail, "Return, ShutDown[%d], NtfClientRunning[%d], NtfServerRunning[%d]",
         m_Shutdown ? 1 : 0, m_DbNtfClientRunning ? 1 : 0, 0);
}

bool CQtftpChangeNotifyServer::handOver(LoggedRecord& record) {
  // The record is checked before its text is used. A refused record is counted and dropped, and
  // its text is never passed to the entry.
  if (const ChangeRecordFault fault = checkLoggedChangeRecord(record.table, record.text);
      fault != ChangeRecordFault::kNone) {
    QTFTPDB_CNFEntry::instance().refusals().refuse(fault);
    return false;
  }
  QTFTPDB_XMLString xml;
  // Moving the text leaves record.text empty, and the next removeFirst overwrites the record
  // anyway.
  xml.s = std::move(record.text);
  std::string error;
  // this becomes the context that cnfCbFunc receives; the error text filled in by the entry is not
  // inspected here.
  qtftpdb_cnfentry_notify_dbchangenotify(xml, this, &m_Factory, error);
  return true;
}

int CQtftpChangeNotifyServer::ConsumePendingChanges() {
  int count = 0;
  LoggedRecord record;
  // Shut-down is checked before each record, so the records still queued stay queued. With three
  // records where one is refused, the result is 2. A record whose handling threw an SQL error
  // still counts, so changesQueued is still called.
  while (!m_Shutdown && m_cnfQueue.removeFirst(record)) {
    try {
      count += handOver(record) ? 1 : 0;
    } catch (const odbc::SQLException& e) {
      tracef(kError, "Caught exception: [%x][%s]", e.getErrorCode(), e.what());
      m_host->handleException(e);
      ++count;
    }
  }
  return count;
}

void CQtftpChangeNotifyServer::ConsumeOneChange() {
  LoggedRecord record;
  // Unlike ConsumePendingChanges, this takes one record, ignores whether it was refused, and lets
  // exceptions reach the caller.
  if (m_cnfQueue.removeFirst(record)) {
    handOver(record);
  }
}

void CQtftpChangeNotifyServer::cnfCbFunc(QTFTPDB_XMLString& record, void* context) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CQtftpChangeNotifyServer::cnfCbFunc(), Cnf Received[%d] Bytes",
         static_cast<int>(record.s.size()));
  // Empty records are ignored; a null context falls back to the singleton instance.
  if (record.s.empty()) {
    return;
  }
  auto* server = context != nullptr ? static_cast<CQtftpChangeNotifyServer*>(context) : instance();
  CDBString xml(record.s);
  server->ProcessChangeNotification(xml);
}

bool CQtftpChangeNotifyServer::PostDBRepDoneEvent() {
  // The event carries reset build info and never sets the group-change mark.
  CNF_BUILD_INFO info = resetBuildInfo();
  EnqueueChangeEvent(CN_DBREPDONE, info, false);
  // Posted from outside the monitor: the configuration thread must still be told.
  m_host->changesQueued();
  return true;
}

void CQtftpChangeNotifyServer::dumpTableInfo(std::string& out) {
  qtftpdb_cnfentry_dump_tableinfo(out);
  tracef(kDetail, "%s", out.c_str());
}

void CQtftpChangeNotifyServer::dumpTableColumnInfo(std::string& out) {
  qtftpdb_cnfentry_dump_tablecolumninfo(out);
}

long CQtftpChangeNotifyServer::getDbAction(const std::string& action) {
  // Letter case is ignored, so "u" maps to DB_UPDATE_ENTRY; any other string, including an empty
  // one or "IU", gives CNF_DB_INVALID_ENTRY.
  if (strcasecmp(action.c_str(), "I") == 0) {
    return DB_ADD_ENTRY;
  }
  if (strcasecmp(action.c_str(), "D") == 0) {
    return DB_REMOVE_ENTRY;
  }
  if (strcasecmp(action.c_str(), "U") == 0) {
    return DB_UPDATE_ENTRY;
  }
  return CNF_DB_INVALID_ENTRY;
}

bool CQtftpChangeNotifyServer::FindTableName2TableIndex(const char* name, int& index) {
  // A linear scan that stops at the first match; the two certificate rows carry the same index, so
  // the duplicate cannot change the result.
  for (const TableName2TableIndex& row : gTableName2TableIndex) {
    if (strcasecmp(row.tableName, name) == 0) {
      index = row.tableIndex;
      return true;
    }
  }
  return false;
}
