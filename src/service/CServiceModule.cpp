// Start-up, the signal loop, shut-down and the trace and parameter set-up of the service object.
// The timer, configuration and engine threads are in ServiceThreads.cpp.
#include "service/CServiceModule.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netdb.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "net/IPv6Utils.h"
#include "net/IpPrefsMod.h"
#include "platform/PlatformPath.h"
#include "platform/dbl/ProcessNodeId.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIControl.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SDIDBConfigData.h"
#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"
#include "service/AlarmMessenger.h"
#include "service/HostAddress.h"
#include "service/StartupQuitWatch.h"
#include "service/SwitchUser.h"
#include "servicecore/FileSigning.h"
#include "servicecore/PerfMonCache.h"

CServiceModule* pServiceModule = nullptr;
std::atomic<unsigned> MaximumServingCount{DefaultServingCount};
std::atomic<int> intervalFileFound{1};
AuditParams auditParams{2592000, 1800, 7200};
std::atomic<bool> CServiceModule::m_bClusterIsSecure{false};

namespace {

constexpr SDI_SystemBitType kSysDetail = SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kSysError = SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kAllLevels = SDI_TFTP_ALL | SDI_LEVEL_ALL;

unsigned long threadId() { return static_cast<unsigned long>(pthread_self()); }

// The mask's first 64 bits as two words, the higher first.
void maskWords(const sigset_t& set, unsigned long& high, unsigned long& low) {
  high = 0;
  low = 0;
  for (int s = 1; s <= 64; ++s) {
    if (sigismember(&set, s) == 1) {
      if (s <= 32) {
        low |= 1UL << (s - 1);
      } else {
        high |= 1UL << (s - 33);
      }
    }
  }
}

}  // namespace

CServiceModule::CServiceModule() : m_folderChanges(m_cache, platform::platformPath(kTftpFolder)) {
  pServiceModule = this;
  m_cache.setServingThrottle(this);
}

// Out of line: the trace control's type is complete only here.
CServiceModule::~CServiceModule() = default;

void CServiceModule::setHooks(ServiceHooks hooks) {
  m_hooks = std::move(hooks);
  // The routing asks the cache whether "ITL<device>.tlv" and its kin name a device of the
  // database: the cache reads the same device tables as the rest of the routing.
  m_cache.setDeviceDirectory(m_hooks.deviceLookups.get());
}

void CServiceModule::SetupBinFileCache() {
  SDIScope scope("CServiceModule::SetupBinFileCache()", SDI_TFTP_BUILD);
  m_cache.BinFileCacheInsert(platform::platformPath(m_FileSearchPath).c_str(),
                             tftp::TFTPCache::kTrustListFile);
  m_cache.BinFileCachePrint(nullptr, 0);
}

void CServiceModule::SendThrottleSignal() {
  m_bSendBlocked = true;
  if (!httpServerListens("ThrottleStateReq")) {
    return;
  }
  if (!m_hooks.http->throttle()) {
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR,
           "Send the ThrottleStateReq signal to the ClusterGWApi failed");
  }
}

void CServiceModule::SendListenSignal() {
  m_bSendBlocked = false;
  if (!httpServerListens("ListenStateReq")) {
    return;
  }
  if (!m_hooks.http->listen()) {
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR,
           "Send the ListenStateReq signal to the ClusterGWApi failed");
  }
}

bool CServiceModule::httpServerListens(const char* signal) {
  // Until its port listens the HTTP server serves nothing and has no use for the pair: it starts
  // throttled, and the configuration thread's first listen signal follows its first build.
  if (m_httpIsListening) {
    return true;
  }
  tracef(kSysDetail, "HTTP server not listening yet: no %s sent", signal);
  return false;
}

CBlockSend::CBlockSend(CServiceModule* parent) : m_Parent(parent) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_ENTRY_EXIT, "CBlockSend::CBlockSend()");
  m_Parent->m_bSendBlocked = true;
}

CBlockSend::~CBlockSend() {
  m_Parent->m_bSendBlocked = false;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CBlockSend::~CBlockSend()");
}

void CServiceModule::ServiceMain(int, char**) {
  m_FileSearchPath = kTftpFolder;
  m_tStartTime = std::time(nullptr);
  std::string ipv6Output;
  const int ipv6Status = isPlatformIPv6Enable(ipv6Output);
  m_bIPv6OnPlatform = ipv6Status == 0;

  setSignalMask(0);
  // Until the main thread waits for signals, a quit signal ends start-up here: the steps before
  // (the database connects above all) may take long, and nothing needs stopping in order yet.
  StartupQuitWatch quitWatch([](int s) {
    tracef(kAllLevels, "TID[%08lx] Signal[%d] Received to QUIT during start-up, quitting.",
           threadId(), s);
    LogEvent("Signal[%d] Received to QUIT during start-up, quitting.", s);
    std::fflush(nullptr);
    _exit(0);
  });
  InitTrace();
  SDIScope scope("CServiceModule::ServiceMain()", SDI_TFTP_SYSTEM);
  tracef(kSysDetail, "CServiceModule::isIPv6EnabledOnPlatform() rc[%d][%s]", ipv6Status,
         ipv6Output.c_str());
  rlimit limit{};
  if (getrlimit(RLIMIT_SIGPENDING, &limit) != 0) {
    tracef(kSysError, "getrlimit() failed, errno(%d)", errno);
  }
  tracef(kSysDetail, "RLIMIT_SIGPENDING, Soft Limit(%d) Hard Limit(%d)",
         static_cast<int>(limit.rlim_cur), static_cast<int>(limit.rlim_max));
  // Raised to the hard limit by SwitchUser: idle connections are held against it.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    tracef(kSysError, "getrlimit() failed, errno(%d)", errno);
  }
  tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT,
         "RLIMIT_NOFILE, Soft Limit(%llu) Hard Limit(%llu)",
         static_cast<unsigned long long>(limit.rlim_cur),
         static_cast<unsigned long long>(limit.rlim_max));
  tracef(kSysError,
         "This is not an ERROR message. TFTP service being restarted. ITL file will be "
         "re-generated.");
  getSignalMask();
  AlarmMessenger::init();
  PerfMonCache::Init();
  m_hooks.builderFacts->loadGatewayDefaults();
  // The trust lists are generated afresh at every start: a pending reset is taken as done.
  updateITLresetNotifyDB(57);
  // The signer's own line says why it did not start, at the level of what it is: a cluster that
  // is not secure may have no key at all.
  if (!fileSigning().envelopeWriterStart(false)) {
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT,
           "EnvelopeWriter not initialized: files are served unsigned");
  }

  try {
    ipprefs_mod::IpPrefsMod prefs;
    for (const char* port : {"qtftp-tftp", "qtftp-http", "qtftp-https", "qtftp-https-tomcat"}) {
      prefs.enablePort(port, true);
    }
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ARBITRARY, "ports has been enabled");
  } catch (const ipprefs_mod::IpPrefsModException& e) {
    tracef(kSysError, "ports could not be enabled, error: %s", e.what());
  }
  handleTempCache();
  DeleteSgnFiles();
  startTimerThread();

  char host[64] = "";
  gethostname(host, sizeof host - 1);
  m_hostName = host;
  getDottedHostIP(m_hostName, m_TftpIpAddress);
  getHostUnicastIPv6(m_hostName, m_TftpIpv6Address);
  m_hooks.builderFacts->hostKnown(m_hostName);
  raiseStartStop("ServiceStarted");
  startFileSystemMonitorThread();
  tracef(kSysDetail, "FileSystem Monitor thread started");
  signalToIgn();
  init_sdl();
  quitWatch.stop();
  waitForSignals();
  shutDown();
}

void CServiceModule::startFileSystemMonitorThread() {
  SDIScope scope("CServiceModule::startFileSystemMonitorThread", SDI_TFTP_SYSTEM);
  std::FILE* status = std::fopen(platform::platformPath(kFeatureStatusFile).c_str(), "w");
  if (status == nullptr) {
    tracef(kSysError, "Error opening feature status file");
  } else {
    std::fputs("iNotifyFolder=CTL+TZ\n", status);
    std::fclose(status);
  }
  INotifySubject& folder =
      m_FSMonitor.observe(platform::platformPath(kTftpFolder), FolderObserver::kFolderMask);
  m_FolderObserver.setup(&m_folderChanges, folder, FolderObserver::kFolderMask, &m_FSMonitor);
  m_FSMonitor.start();
}

void CServiceModule::raiseStartStop(const char* alarm) {
  const std::string address = m_TftpIpAddress.empty() ? "0.0.0.0" : m_TftpIpAddress;
  const AlarmValue ip("IPAddress", address);
  const AlarmValue name("Hostname", m_hostName);
  const AlarmValue service("ServiceName", kServiceName);
  const AlarmValue pid("ProcessID", static_cast<unsigned long>(getpid()));
  if (std::strcmp(alarm, "ServiceStarted") == 0 && m_bIPv6OnPlatform) {
    AlarmMessenger::raise(AlarmMessenger::Catalog::Generic, alarm, ip, name, service, pid,
                          AlarmValue("IPV6Address", m_TftpIpv6Address));
  } else {
    AlarmMessenger::raise(AlarmMessenger::Catalog::Generic, alarm, ip, name, service, pid);
  }
}

void CServiceModule::shutDown() {
  SDIScope scope("CServiceModule::ServiceMain()", SDI_TFTP_SYSTEM);
  // No connection manager is built: the stop goes straight to the HTTP server.
  if (!m_hooks.http->stop()) {
    tracef(kAllLevels, "TID[%08lx] Error sending StopServiceReq to the ConnectionManager process",
           threadId());
  }
  if (m_hTimerThread.joinable()) {
    m_bStopTimer = true;
    m_timer_cv.signalLocked();
    tracef(kSysDetail, "Waiting for TimerThread to exit.");
    m_hTimerThread.join();
  }
  raiseStartStop("ServiceStopped");
  m_cache.RefreshBinFileCache();
  handleTempCache();
  DeleteSgnFiles();
  tracef(kAllLevels, "Service stopped");
  flushRuntimeTrace();
  std::fflush(nullptr);
  _exit(0);
}

void CServiceModule::flushRuntimeTrace() {
  // _exit skips every destructor: the runtime's writer thread gets a bounded moment to write the
  // lines of the stop, which would otherwise be lost.
  SdlSystemLog* log = SdlService::sdlSystemLog;
  if (log == nullptr) {
    return;
  }
  SdlService::stopService("Norva Tftp stopped");
  for (int i = 0; i < 200 && log->writerRunning(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

sigset_t CServiceModule::getSignalMask() {
  sigset_t current;
  sigemptyset(&current);
  const int rc = pthread_sigmask(SIG_SETMASK, nullptr, &current);
  if (rc != 0) {
    errno = rc;
    tracef(kSysError, "TID[%08lx] CServiceModule::getSignalMask() , error(%d) in pthread_sigmask()",
           threadId(), rc);
    return current;
  }
  unsigned long high = 0;
  unsigned long low = 0;
  maskWords(current, high, low);
  tracef(kSysDetail, "TID[%08lx] CServiceModule::getSignalMask(), CurrMask(%08lx%08lx)", threadId(),
         high, low);
  return current;
}

void CServiceModule::setSignalMask(int signum) {
  sigset_t set;
  sigset_t previous;
  sigemptyset(&previous);
  int how = SIG_BLOCK;
  if (signum == 0) {
    sigfillset(&set);
  } else {
    tracef(kSysDetail, "TID[%08lx] CServiceModule::setSignalMask(), Adding Singal(%d)", threadId(),
           signum);
    sigemptyset(&set);
    sigaddset(&set, signum);
    how = SIG_UNBLOCK;
  }
  const int rc = pthread_sigmask(how, &set, &previous);
  if (rc != 0) {
    errno = rc;
    tracef(kSysError, "CServiceModule::setSignalMask() , error(%d) in pthread_sigmask()", rc);
    return;
  }
  unsigned long high = 0;
  unsigned long low = 0;
  unsigned long prevHigh = 0;
  unsigned long prevLow = 0;
  maskWords(set, high, low);
  maskWords(previous, prevHigh, prevLow);
  tracef(kSysDetail,
         "TID[%08lx] CServiceModule::setSignalMask(%d), CurrMask(%08lx%08lx), "
         "PrevMask(%08lx%08lx)",
         threadId(), signum, high, low, prevHigh, prevLow);
}

void CServiceModule::signalToIgn() {
  SDIScope scope("CServiceModule::signalToIgn()", SDI_TFTP_SYSTEM);
  struct Ignored {
    int signal;
    const char* failure;
  };
  static constexpr Ignored kIgnored[] = {
      {SIGPIPE, "error(%d) in signal(SIGPIPE, SIG_IGN)"},
      {SIGALRM, "error(%d) in signal(SIGALRM, SIG_IGN)"},
      {SIGTSTP, "error(%d) in signal(SIGSTP, SIG_IGN)"},
      {SIGTTIN, "error(%d) in signal(SIGTTIN, SIG_IGN)"},
      {SIGTTOU, "error(%d) in signal(SIGTTOU, SIG_IGN)"},
      {SIGVTALRM, "error(%d) in signal(SIGVTALRM, SIG_IGN)"},
      {SIGUSR1, "error(%d) in signal(SIGUSR1, SIG_IGN)"},
      {SIGUSR2, "error(%d) in signal(SIGUSR2, SIG_IGN)"},
  };
  for (const Ignored& entry : kIgnored) {
    if (signal(entry.signal, SIG_IGN) == SIG_ERR) {
      tracef(kSysError, entry.failure, errno);
    }
  }
}

void CServiceModule::waitForSignals() {
  SDIScope scope("CServiceModule::waitForSignals()", SDI_TFTP_SYSTEM);
  const int tftpSignal = SIGRTMIN + 1;
  sigset_t waited;
  sigemptyset(&waited);
  for (int s : StartupQuitWatch::kQuitSignals) {
    sigaddset(&waited, s);
  }
  sigaddset(&waited, SIGIO);
  sigaddset(&waited, tftpSignal);
  long tftpSignals = 0;
  long sigioSignals = 0;
  long otherSignals = 0;
  // queued: taken right after another signal, so the I/O worker may wait for wakeQueued.
  const auto handle = [&](int s, const siginfo_t& info, bool queued) {
    if (s == tftpSignal) {
      ++tftpSignals;
      if (info.si_fd < 1) {
        tracef(kSysError, "TID[%08lx] TFTP Callback, With Invalid fd[%d], Ignored", threadId(),
               info.si_fd);
      } else if (queued) {
        m_hooks.tftp->socketQueued(info.si_fd);
      } else {
        m_hooks.tftp->socketReady(info.si_fd);
      }
    } else if (s == SIGIO) {
      // The kernel raises SIGIO when the real-time signal queue is full: readiness signals of
      // transfer sockets were dropped, so every registered transfer socket is looked at again.
      ++sigioSignals;
      tracef(kSysError, "TID[%08lx] So far [%ld] SIGIO Received, transfer sockets rescanned.",
             threadId(), sigioSignals);
      m_hooks.tftp->readinessLost();
    } else if (s == SIGHUP || s == SIGINT || s == SIGQUIT || s == SIGTERM || s == SIGSTKFLT ||
               s == SIGPWR) {
      ++otherSignals;
      tracef(kAllLevels, "TID[%08lx] Signal[%d] Received to QUIT, quitting.", threadId(), s);
      m_isTerminate = true;
    } else {
      ++otherSignals;
      tracef(kSysError, "TID[%08lx] Signal[%d], Received and ignored.", threadId(), s);
    }
  };
  // The first signal is handed over at once; the signals already waiting behind it are taken
  // without sleeping (up to kTakenAtOnce) and their I/O workers woken once for the lot, instead
  // of one wake-up call for nearly every signal when many transfers run.
  constexpr int kTakenAtOnce = 64;
  const timespec noWait{0, 0};
  while (!m_isTerminate) {
    siginfo_t info{};
    int s = sigwaitinfo(&waited, &info);
    if (s == -1) {
      tracef(kSysError, "TID[%08lx] sigwaitinfo(), Error[%d]", threadId(), errno);
      continue;
    }
    for (int taken = 1; s != -1; ++taken) {
      handle(s, info, taken > 1);
      if (m_isTerminate || taken == kTakenAtOnce) {
        break;
      }
      s = sigtimedwait(&waited, &info, &noWait);
    }
    m_hooks.tftp->wakeQueued();
  }
  tracef(kAllLevels,
         "TID[%08lx] Total : tftpSinals[%ld], httpSignals[%ld], SIGIO[%ld], otherSignals[%ld] "
         "Handled.",
         threadId(), tftpSignals, 0L, sigioSignals, otherSignals);
}

void CServiceModule::InitTrace() {
  if (m_pSDIControl == nullptr) {
    m_pSDIControl =
        std::make_unique<SDIControl>(m_szServiceName.c_str(), SDI_LEVEL_SIGNIFICANT, false, 20,
                                     false, false, false, SDI_CIID_APP, nullptr, false);
    auto settings = std::make_unique<SDIDBConfigData>(SERVICE_TFTP);
    const SDIDBConfigData& record = *settings;  // the control's from init on
    try {
      const dbl::util::ProcessNodeId node;
      nodeId = node.empty() ? "NULL" : node.str();
    } catch (const dbl::util::ProcessNodeIdException& e) {
      // The operator needs the database and the reason (both in the text), not this function.
      LogEvent("Cannot start: %s", e.getMessage().c_str());
      handleException();
    } catch (const odbc::SQLException& e) {
      LogEvent("Cannot start: the configuration database failed: %s [%x]", e.what(),
               e.getErrorCode());
      handleException();
    }
    if (m_pSDIControl->init(settings.release()) != 0) {
      // Without a trace this line is all an operator gets: it carries the record's reason (the
      // step that failed and the database's message).
      if (record.failure().empty()) {
        LogEvent("InitTrace()-init error");
      } else {
        LogEvent("InitTrace()-init error: %s", record.failure().c_str());
      }
      _exit(1);
    }
  }
  if (m_pSDIControl->IsError()) {
    LogEvent("InitTrace()-m_pSDIControl->IsError()");
    m_pSDIControl.reset();
    _exit(1);
  }
}

void CServiceModule::SDIRereadNow(const char* reason) {
  char text[512];
  std::snprintf(text, sizeof text, "SDI control re-read failed on %s notification", reason);
  tracef(kSysDetail, "CServiceModule::SDIRereadNow(), Calling Rereadnow for [%s]", reason);
  if (m_pSDIControl != nullptr && (m_pSDIControl->RereadNow() != 0 || m_pSDIControl->Init() != 0)) {
    AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp, "SDIControlLayerFailed",
                          AlarmValue("Error", errno), AlarmValue("Reason", text));
  }
  if (AlarmInterface::reRead() != 0) {
    AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp, "SDIControlLayerFailed",
                          AlarmValue("Error", errno), AlarmValue("Reason", text));
  }
  SDLReadConfig();
}

void CServiceModule::handleException() {
  if (m_params.flag("ExitOnException")) {
    LogEvent("CServiceModule::handleException(), exiting");
    _exit(1);
  }
}

void CServiceModule::handleException(const odbc::SQLException& e) {
  if (m_pSDIControl == nullptr || m_pSDIControl->IsError()) {
    LogEvent("handleException(odbc::SQLException& e) [%x][%s]", e.getErrorCode(), e.what());
  } else {
    tracef(SDI_TFTP_ALL | SDI_LEVEL_ERROR, "%s", e.what());
    tracef(SDI_TFTP_ALL | SDI_LEVEL_ERROR, "handleException(odbc::SQLException& e) [%x]",
           e.getErrorCode());
  }
  handleException();
}

void CServiceModule::httpListening() {
  std::scoped_lock guard(m_httpListen.m_mutex);
  m_httpIsListening = true;
  m_httpListen.signal();
}

void CServiceModule::handleTempCache() {
  tracef(kSysDetail, "CServiceModule::handleTempCache()");
  const std::string folder = platform::platformPath(kTempCacheFolder);
  removeDirectory(folder);
  // The cache folder is the service's own scratch space: no one else needs to write there.
  if (mkdir(folder.c_str(), 0750) == 0) {
    tracef(kSysDetail, "Directory[%s] created successfully", folder.c_str());
  } else {
    tracef(kSysDetail, "Failed to create Directory[%s]", folder.c_str());
  }
}

void CServiceModule::DeleteSgnFiles() {
  tracef(kSysDetail, "CServiceModule::DeleteSgnFiles()");
  removeDirectory(platform::platformPath(kSignedFolder));
}

void CServiceModule::removeDirectory(const std::string& path) {
  tracef(kSysDetail, "CServiceModule::removeDirectory()");
  std::vector<std::string> folders{path};
  for (std::size_t i = 0; i < folders.size(); ++i) {
    DIR* dir = opendir(folders[i].c_str());
    if (dir == nullptr) {
      // A folder that is not there yet (the scratch folder on a fresh root) has nothing to
      // remove; one that is there and cannot be read keeps its files, which is a fault.
      tracef(SDI_TFTP_SERVE | (errno == ENOENT ? SDI_LEVEL_DETAILED : SDI_LEVEL_ERROR),
             "Failed to load files");
      continue;
    }
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      const std::string child = folders[i] + "/" + name;
      if (entry->d_type == DT_DIR && name != "." && name != "..") {
        folders.push_back(child);
      } else if (entry->d_type == DT_REG) {
        std::remove(child.c_str());
      }
    }
    closedir(dir);
  }
  // The signed-files folder itself stays; its sub-folders go, deepest first.
  const std::string keep = platform::platformPath(kSignedFolder);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (*it != keep) {
      rmdir(it->c_str());
    }
  }
}
