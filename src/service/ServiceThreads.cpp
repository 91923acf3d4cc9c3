// The service object's threads: the one-second timer thread (counters, the 30-second wake-up of
// the configuration thread), the configuration thread (start-up of serving, then changes and
// retries), and the runtime's engine thread with the reading of the parameters they share.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <list>
#include <thread>

#include "http/DynamicFileServices.h"
#include "http/OffClusterSearch.h"
#include "http/ServeFile.h"
#include "http/TFTPCacheFiles.h"
#include "net/SdlNetworkHooksImpl.h"
#include "platform/PlatformPath.h"
#include "platform/ProductInformation.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdiSdlForceIntercept.h"
#include "runtime/SdiSdlLogInterleaved.h"
#include "runtime/SdlLinkCompletor.h"
#include "runtime/SdlService.h"
#include "runtime/SdlThreadMonitor.h"
#include "service/AlarmMessenger.h"
#include "service/CServiceModule.h"
#include "service/DSTInfo.h"
#include "service/ServiceClusterFacts.h"
#include "service/ServiceTokenValidator.h"
#include "service/SwitchUser.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/ClusterServices.h"
#include "servicecore/PerfMonCache.h"
#include "servicecore/RequestTokenMap.h"
#include "tftp/OffClusterSearch.h"

namespace {

constexpr SDI_SystemBitType kSysDetail = SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kSysSignificant = SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT;
constexpr SDI_SystemBitType kSysError = SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kAllLevels = SDI_TFTP_ALL | SDI_LEVEL_ALL;
constexpr auto kConfigPeriod = std::chrono::seconds(30);
constexpr int kMinimumTraceBytes = 409600;
// The route map's audit: "AuditRemoteFiles" counts 30-day units; answers "not found" and "busy"
// are forgotten after fixed times.
constexpr std::uint32_t kAuditUnitSeconds = 2592000;
constexpr std::uint32_t kAuditNotFoundSeconds = 1800;
constexpr std::uint32_t kAuditBusySeconds = 7200;

// The audit interval in seconds of the 32-bit signal field: beyond 1657 units the product no
// longer fits and would wrap to a short interval, so it stops at the largest value; a negative
// count is no interval.
std::uint32_t auditSeconds(long units) {
  const long long seconds = static_cast<long long>(units) * kAuditUnitSeconds;
  return static_cast<std::uint32_t>(
      std::clamp<long long>(seconds, 0, std::numeric_limits<std::uint32_t>::max()));
}

// An exception that escapes a service thread ends the process.
[[noreturn]] void threadDied(const char* thread) {
  tracef(kSysError, "CServiceModule::%s(%p), unknown exception caught", thread,
         static_cast<void*>(pServiceModule));
  AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp, "ConfigThreadUnknownExceptionCaught");
  _exit(1);
}

void setCounter(PerfMonIndex index, unsigned long value) { PerfMonCache::set(index, value); }

}  // namespace

void CServiceModule::startTimerThread() {
  try {
    m_hTimerThread = std::thread([this] {
      tracef(kSysDetail, "CServiceModule::StartTimerThread(%p)", static_cast<void*>(this));
      try {
        TimerThread();
      } catch (...) {
        threadDied("StartTimerThread");
      }
    });
  } catch (const std::system_error& e) {
    AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp, "CreateThreadFailed",
                          AlarmValue("Error", e.code().value()),
                          AlarmValue("Reason", "TFTP timer thread creation failed"));
    _exit(1);
  }
}

void CServiceModule::TimerThread() {
  SDIScope scope("CServiceModule::TimerThread()", SDI_TFTP_SYSTEM);
  try {
    m_hConfigThread = std::thread([this] {
      tracef(kSysDetail, "CServiceModule::StartConfigThread(%p)", static_cast<void*>(this));
      try {
        ConfigThread();
      } catch (...) {
        threadDied("StartConfigThread");
      }
    });
  } catch (const std::system_error& e) {
    AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp, "CreateThreadFailed",
                          AlarmValue("Error", e.code().value()),
                          AlarmValue("Reason", "TFTP config thread creation failed"));
    _exit(1);
  }
  while (true) {
    {
      std::unique_lock lock(m_timer_cv.m_mutex);
      m_timer_cv.m_cond.wait_until(lock, std::chrono::system_clock::now() + std::chrono::seconds(1),
                                   [this] { return m_bStopTimer.load(); });
    }
    if (m_bStopTimer) {
      break;
    }
    const unsigned long tick = ++m_uTimerTickCount;
    pushCounters();
    if (tick % 30 == 29) {
      tracef(kSysDetail, "signal reRead config[%d]", static_cast<int>(tick));
      m_bDoConfig = true;
      m_config_cv.signalLocked();
    }
  }
  if (m_hConfigThread.joinable()) {
    {
      std::scoped_lock guard(m_config_cv.m_mutex);
      m_bStopConfig = true;
      m_config_cv.signal();
    }
    // The HTTP-listen wait watches the same flag.
    m_httpListen.signalLocked();
    tracef(kSysDetail, "Waiting for ConfigThread to exit.");
    m_hConfigThread.join();
  }
}

void CServiceModule::pushCounters() {
  PerfMonCache::add(PERF_HEARTBEAT, 1, false);
  if (m_bInBuildAll) {
    PerfMonCache::add(PERF_BUILD_DURATION, 1, false);
  }
  BuildStatistics::instance().copyToCounters();
  setCounter(PERF_REQUESTS_IN_PROGRESS,
             static_cast<unsigned long>(std::max(0L, m_hooks.tftp->transfersInProgress())));
  setCounter(PERF_MAX_SERVING_COUNT,
             static_cast<unsigned long>(m_params.number("MaximumServingThreadCount")));
  PerfMonCache::PushChanged();
}

template <class Ready>
bool CServiceModule::waitWithNotes(const char* what, Ready ready) {
  const auto start = std::chrono::steady_clock::now();
  auto nextNote = start + std::chrono::minutes(1);
  while (!ready()) {
    if (m_bStopConfig) {
      return false;
    }
    {
      std::unique_lock lock(m_httpListen.m_mutex);
      m_httpListen.m_cond.wait_for(lock, std::chrono::seconds(1),
                                   [&] { return ready() || m_bStopConfig.load(); });
    }
    // A wait the design leaves without limit says so in the trace once a minute.
    if (std::chrono::steady_clock::now() >= nextNote) {
      const auto minutes =
          std::chrono::duration_cast<std::chrono::minutes>(std::chrono::steady_clock::now() - start)
              .count();
      tracef(kSysSignificant, "Still waiting for %s after %ld minute(s)", what,
             static_cast<long>(minutes));
      nextNote += std::chrono::minutes(1);
    }
  }
  return true;
}

bool CServiceModule::waitForHttpListen() {
  if (!m_hooks.http->willListen()) {
    return true;
  }
  return waitWithNotes("the HTTP server to listen", [this] { return m_httpIsListening.load(); });
}

void CServiceModule::ConfigThread() {
  SDIScope scope("CServiceModule::ConfigThread()", SDI_TFTP_SYSTEM);
  if (configStartUp()) {
    configLoop();
  }
}

bool CServiceModule::configStartUp() {
  ChangeNotifyServer& notify = *m_hooks.notify;
  if (!notify.startListener()) {
    tracef(kSysError, "ChangeNotifyServer.StartListener() Failed");
    AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp,
                          "ConfigThreadChangeNotifyServerStartFailed");
    _exit(1);
  }
  // The listener usually subscribes within a few milliseconds: look often at first, so that the
  // load does not wait out a whole slice of the noted wait.
  for (int look = 0; look < 100 && !notify.clientRunning() && !m_bStopConfig; ++look) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!waitWithNotes("the change-notification client", [&] { return notify.clientRunning(); })) {
    tracef(kAllLevels, "Stop config event occur before fully initialized - quiting");
    return false;
  }
  try {
    m_hooks.tables->loadAll();
  } catch (const odbc::SQLException& e) {
    // A table that could not be read must not pass for an empty one.
    handleException(e);
    return false;
  }
  const int pending = notify.consumePendingChanges();
  tracef(kSysSignificant, "Consuming [%d] Waiting Changes", pending);
  if (!notify.startMonitor()) {
    tracef(kSysError, "ChangeNotifyServer.start() Failed");
    AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp,
                          "ConfigThreadChangeNotifyServerStartFailed");
    _exit(1);
  }
  if (!ReadConfiguration(VIRIZUDU_STATE_CHANGE_RESTART)) {
    m_eConfigState = VIRIZUDU_STATE_ERROR;
    AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp, "ConfigThreadReadConfigurationFailed");
    return false;
  }
  DSTInfo::read();
  m_hooks.builderFacts->tablesLoaded(m_params.flag("RollBackToPreRookmoor"));
  {
    std::scoped_lock guard(m_IMDBReady.m_mutex);
    bIMDBready = true;
    m_IMDBReady.signal();
  }
  if (m_eConfigState != VIRIZUDU_STATE_ERROR && waitForHttpListen()) {
    m_bInBuildAll = true;
    const bool built = buildAllFiles();
    m_bInBuildAll = false;
    // Serving waits while the trust lists are rewritten; the HTTP server, throttled since it
    // started listening, serves from the end of this first update on.
    SendThrottleSignal();
    m_hooks.trustList->update(false);
    SendListenSignal();
    if (oauthMode() != 0) {
      loadAuthzKeys();
    }
    if (!built) {
      m_eConfigState = VIRIZUDU_STATE_ERROR;
      AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp, "ConfigThreadBuildFileFailed");
    }
  }
  if (m_bStopConfig) {
    tracef(kAllLevels, "Stop config event occur before fully initialized - quiting");
    return false;
  }
  if ((m_eConfigState & VIRIZUDU_STATE_CHANGE_RESTART) != 0) {
    if (m_hooks.tftp->listen(m_TftpIpAddress, m_TftpIpv6Address, m_params.flag("EnableIPV6"))) {
      m_eConfigState = VIRIZUDU_STATE_WAIT;
    } else {
      m_eConfigState = VIRIZUDU_STATE_ERROR;
      tracef(kSysDetail, "Failed to start listen.");
    }
  }
  tracef(kSysSignificant, "Configuration thread started, state[%d]", m_eConfigState.load());
  return true;
}

void CServiceModule::configLoop() {
  while (true) {
    {
      std::unique_lock lock(m_config_cv.m_mutex);
      m_config_cv.m_cond.wait_until(lock, std::chrono::system_clock::now() + kConfigPeriod, [this] {
        return m_bStopConfig.load() || m_bDoConfig.load() || m_bProcessCN.load();
      });
    }
    if (m_bStopConfig) {
      break;
    }
    if (m_bDoConfig.exchange(false)) {
      configPeriodic();
      freeMarkedRecords();
    }
    if (m_bProcessCN.exchange(false)) {
      processChangeEvents();
    }
  }
  tracef(kAllLevels, "Stop config event - quiting");
  m_hooks.tftp->stopListen();
  m_hooks.notify->shutdown();
}

void CServiceModule::configPeriodic() {
  ChangeNotifyServer& notify = *m_hooks.notify;
  if (!notify.running()) {
    tracef(kSysSignificant, "Receive Notify server has failed, atempting restart");
    if (notify.restart()) {
      tracef(kSysSignificant, "Receive Notify server has failed to restart");
      m_eConfigState = VIRIZUDU_STATE_ERROR;
    } else {
      tracef(kSysSignificant, "Receive Notify server has restarted");
    }
    return;
  }
  if (m_eConfigState == VIRIZUDU_STATE_ERROR) {
    CBlockSend block(this);
    ConfigItAll();
  } else {
    m_hooks.tftp->checkListen(m_params.flag("EnableIPV6"));
  }
}

void CServiceModule::setUpTraceAndAlarms() {
  InitTrace();
  AlarmMessenger::init();
}

void CServiceModule::raiseTftpAlarm(const char* name) {
  AlarmMessenger::raise(AlarmMessenger::Catalog::Tftp, name);
}

bool CServiceModule::ReadConfiguration(int initState) {
  int state = initState;
  m_eConfigState = initState;
  SDIScope scope("CServiceModule::ReadConfiguration()", SDI_TFTP_SYSTEM);
  if (m_pSDIControl == nullptr) {
    try {
      setUpTraceAndAlarms();
    } catch (...) {
      LogEvent("Caught exception during InitTrace() and AlarmMessenger()");
      handleException();
      return false;
    }
  }
  if (m_paramSource == nullptr) {
    m_paramSource = std::make_unique<DatabaseParameterSource>(nodeId);
  }
  m_paramSource->clear();
  tracef(kSysDetail, "Reading Service Parameters");
  const long securityBefore = m_params.number("ClusterSecurityMode");
  bool read = true;
  try {
    m_params.read(*m_paramSource, state);
  } catch (const odbc::SQLException& e) {
    raiseTftpAlarm("ReadConfigurationUnknownException");
    tracef(kSysError, "Caught exception reading Service Parameters");
    tracef(kSysError, "%s", e.what());
    handleException();
    read = false;
  } catch (...) {
    raiseTftpAlarm("ReadConfigurationUnknownException");
    tracef(kSysError, "Caught Unknown exception Reading service Parameters");
    handleException();
    read = false;
  }
  m_eConfigState = state;
  if (!read) {
    return false;
  }
  // The serving limit applies at once; the TFTP engine reads it where it admits requests.
  MaximumServingCount = static_cast<unsigned>(m_params.number("MaximumServingThreadCount"));
  AutoRegPhoneProtocol = m_params.number("AutoRegistrationPhoneProtocol");
  intervalFileFound = static_cast<int>(m_params.number("AuditRemoteFiles"));
  // Posted on every read, changed or not; before the cluster processes exist it is dropped and
  // they take auditParams when they are created.
  auditParams =
      AuditParams(auditSeconds(intervalFileFound), kAuditNotFoundSeconds, kAuditBusySeconds);
  clusterGWApi().changeAuditParams(auditParams);
  m_bClusterIsSecure = m_params.number("ClusterSecurityMode") > 0;
  tracef(kSysSignificant, "config state is[%x]", state);
  tracef(kSysDetail, "Done Reading Service Parameters:");
  for (const std::string& line : m_params.summary(m_FileSearchPath)) {
    tracef(kSysDetail, "%s", line.c_str());
  }
  const long securityAfter = m_params.number("ClusterSecurityMode");
  if (securityAfter != securityBefore) {
    tracef(kSysSignificant, "Security Mode Change From [%ld] to [%ld]", securityBefore,
           securityAfter);
    m_cache.RefreshBinFileCache();
    try {
      SetupBinFileCache();
    } catch (...) {
      tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR, "Caught exception caching files");
    }
  }
  return true;
}

void CServiceModule::freeMarkedRecords() {
  const int marked = m_cache.markedDeleteCount();
  if (marked <= 0) {
    return;
  }
  // Readers hold the buffers they send by shared ownership, so freeing the slots need not wait
  // for transfers or connections to end; a large pass holds serving off while it has the lock.
  if (marked <= kMarkedRecordsFreedWhileServing) {
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT, "Removing ITLFile from cache");
    m_cache.LazyDeviceRemove();
    return;
  }
  SendThrottleSignal();
  m_cache.LazyDeviceRemove();
  SendListenSignal();
}

bool CServiceModule::buildAllFiles() {
  m_cache.build_filelist(platform::platformPath(m_FileSearchPath).c_str());
  tracef(kSysDetail, "done filelist refresh (for ignoring case)");
  return m_hooks.builder->buildAll();
}

void CServiceModule::loadAuthzKeys() {
  tracef(SDI_TFTP_SERVE | SDI_LEVEL_DETAILED, "CServiceModule::loadAuthzKeys()");
  // Validations read the keys on the serving threads; they wait in the throttle meanwhile.
  SendThrottleSignal();
  m_ssoToken.loadKeys();
  SendListenSignal();
}

long CServiceModule::oauthMode() {
  // Read where used, as the builders do; a failed read counts as OAuth off.
  try {
    const auto stored = m_paramSource->find("ClusterSIPOAuthMode");
    return stored && !stored->empty() ? std::strtol(stored->c_str(), nullptr, 10) : 0;
  } catch (const odbc::SQLException&) {
    return 0;
  }
}

bool CServiceModule::ConfigItAll() {
  SDIScope scope("CServiceModule::ConfigItAll()", SDI_TFTP_BUILD);
  const bool forced = m_eConfigState == VIRIZUDU_STATE_ERROR;
  if (forced) {
    tracef(kSysDetail, "Force Restart");
  }
  bool result = ReadConfiguration(VIRIZUDU_STATE_CHANGE_NOACTION);
  if (!result) {
    m_eConfigState = VIRIZUDU_STATE_ERROR;
    raiseTftpAlarm("ConfigItAllReadConfigurationFailed");
    return false;
  }
  const int state = m_eConfigState;
  if ((state & VIRIZUDU_STATE_CHANGE_TRACE) != 0) {
    const long compression = m_params.number("EnableTraceCompression");
    tracef(kSysDetail, "EnableTraceCompression changed to [%s][%ld]",
           compression != 0 ? "true" : "false", compression);
    SDIRereadNow("CN_PROCESSCONFIG");
  }
  if ((state & VIRIZUDU_STATE_CHANGE_REBUILD) != 0) {
    result = buildAllFiles();
    if (!result) {
      m_eConfigState = VIRIZUDU_STATE_ERROR;
      raiseTftpAlarm("ConfigItAllBuildFilesFailed");
      return false;
    }
  }
  const bool ipv6 = m_params.flag("EnableIPV6");
  if ((state & VIRIZUDU_STATE_CHANGE_DSCP) != 0) {
    tracef(kSysDetail, "DSCP changed. PhoneServices(http)=%ld PhoneConfig(tftp)=%ld",
           m_params.number("DSCPForSCCPPhoneServices"), m_params.number("DSCPForSCCPPhoneConfig"));
    m_hooks.tftp->updateDSCP(ipv6);
  }
  if ((state & VIRIZUDU_STATE_CHANGE_RESTART) != 0 || forced) {
    result = m_hooks.tftp->listen(m_TftpIpAddress, m_TftpIpv6Address, ipv6);
    m_eConfigState = result ? VIRIZUDU_STATE_WAIT : VIRIZUDU_STATE_ERROR;
  } else {
    m_eConfigState = VIRIZUDU_STATE_WAIT;
  }
  return result;
}

void CServiceModule::SDLReadConfig() {
  SdlService::mTraceFlag = m_params.flag("SdlTraceFlag") ? 1 : 0;
  const bool all = SdlService::mForceAllTrace;
  SdlService::mTraceTypeFlags =
      all ? 0xFFFFFFFFu : static_cast<unsigned>(m_params.number("SdlTraceTypeFlags"));
  SdlService::mTraceDataFlags =
      all ? 0xFFFFFDFFu : static_cast<unsigned>(m_params.number("SdlTraceDataFlags"));
  SdlService::mTraceDataSize = static_cast<unsigned>(m_params.number("SdlTraceDataSize"));
  const long files = m_params.number("SdlTraceTotalNumFiles");
  const unsigned numberFiles = files < 1 ? 1u : static_cast<unsigned>(files);
  const auto rawBytes = static_cast<uint32_t>(
      static_cast<unsigned long>(m_params.number("SdlTraceMaxFileSize")) * 1048576UL);
  const unsigned long bytes = rawBytes < kMinimumTraceBytes ? kMinimumTraceBytes : rawBytes;
  const bool flush = m_params.flag("SdlTraceFlushImmed");
  // The limits in use are compared with the byte count before its minimum: a size of 0 never
  // equals the raised limit, so each re-read of it starts a new file.
  const bool running = SdlService::mTraceNumberFiles != 0 && SdlService::mTraceMaxNumberBytes != 0;
  if (running && SdlService::mTraceNumberFiles == numberFiles &&
      SdlService::mTraceMaxNumberBytes == rawBytes) {
    SdlService::mTraceFlushImmed = flush ? 1 : 0;
    return;
  }
  // New limits while the trace runs: a header line first, so the trace shows where they begin.
  if (running && SdlService::sdlSystemLog != nullptr) {
    unsigned long sub = 0;
    SdlService::sdlSystemLog->enqueueTraceLine(SdlService::sdlSystemLog->formatFileHeader(false), 0,
                                               sub);
  }
  SdlService::mTraceNumberFiles = numberFiles;
  SdlService::mTraceMaxNumberBytes = bytes;
  SdlService::mTraceMaxNumberLines = 0;
  SdlService::mTraceFlushImmed = flush ? 1 : 0;
}

void CServiceModule::init_sdl() {
  utsname names{};
  const std::string node = uname(&names) == 0 ? names.nodename : "";
  m_shortHostName = node.substr(0, node.find('.'));
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  std::string dotted;
  uint32_t number = 0;
  if (!node.empty() && getaddrinfo(node.c_str(), nullptr, &hints, &found) == 0) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    dotted = text;
    number = in->sin_addr.s_addr;
    freeaddrinfo(found);
  }
  if (number == 0 || dotted == "127.0.0.1" || dotted == "0.0.0.0") {
    std::fprintf(stderr, "ERROR: Can't resolve ip: Host(%s) IP(%s, %d)\nExiting\n",
                 m_shortHostName.c_str(), dotted.c_str(), static_cast<int>(number));
    std::fflush(stderr);
    _exit(1);
  }
  try {
    std::thread([this] { appEngineMain(); }).detach();
  } catch (const std::system_error&) {
    std::fprintf(stderr, "CreateThread for app main failed\n");
    _exit(-1);
  }
}

void CServiceModule::appEngineMain() {
  SdlThreadMonitor monitor("appEngineMain");
  std::fprintf(stderr, "main::appEngineMain\n");
  {
    std::unique_lock lock(m_IMDBReady.m_mutex);
    m_IMDBReady.m_cond.wait(lock, [this] { return bIMDBready.load(); });
  }
  if (!startSdlService()) {
    std::fprintf(stderr, "main::appEngineMain::startSdlService failed\n");
    _exit(-1);
  }
  std::fprintf(stderr, "main::appEngineMain::sdlService::startService\n");
  if (!SdlService::startService()) {
    std::fprintf(stderr, "main() - Unable to start SDLService.");
    _exit(-1);
  }
  tracef(kSysSignificant, "Runtime started");
  // The file-serving router lives for the life of the service and is created before the HTTP
  // server, so that no request can reach a router that does not exist yet; connections address
  // it by name. Its builders read the services installed here. Serve answers of HTTP requests
  // complete its parked requests.
  DynamicFileServices dynamic;
  dynamic.cache = std::make_unique<TFTPCacheFiles>(m_cache);
  dynamic.cluster = std::make_unique<ServiceClusterFacts>(deviceLookups());
  dynamic.devices = std::make_unique<ServiceDeviceConfigDirectory>(deviceLookups());
  dynamic.requestToTokenMap = &requestToTokenMap();
  dynamic.tokens = std::make_unique<ServiceTokenValidator>(m_ssoToken);
  dynamic.softClients = std::move(m_hooks.softClients);
  DynamicFileServices::install(std::move(dynamic));
  installHttpServeRspHandler([](CSearchReq& result) { ReceivedServeRsp(result); });
  if (ServeFile::create(SdlProcessId(), &m_cache).isNull()) {
    tracef(kSysError, "The file-serving router could not be created");
  }
  // The off-cluster search: the route map from its file, then the gateway with the configured
  // peers, 10 connections per peer address and 1 immediate connect attempt.
  std::list<ClusterGWApiTftpPeer> peers;
  loadRemoteClusters(peers);
  clusterRouteMap().InitCRM(peers);
  if (clusterGWApi().start(peers, 10, 1, 0, tftp::SearchRspCb, auditParams) != 0) {
    tracef(kSysError, "ClusterGWApi::start failed");
  }
  // The HTTP server stands for the connection manager: it starts here and reports its listen
  // to the configuration thread.
  if (m_hooks.http->willListen() && !m_hooks.http->start(m_params.flag("EnableIPV6"))) {
    std::fprintf(stderr, "main::appEngineMain - Unable to start the HTTP server\n");
    _exit(-1);
  }
  while (true) {
    sleep(100);
  }
}

bool CServiceModule::startSdlService() {
  SdlService::traceFilePath(platform::platformPath(kSdlTraceFolder).c_str(), nullptr);
  SDLReadConfig();
  auto* log = new SdiSdlLogInterleaved(2000, 5000);
  const std::string version = platform::getProductVersion();
  // The runtime node id comes from this node's call-control server row; that table is not part
  // of the in-memory database yet, so every node runs as runtime node 1.
  const unsigned nodeNumber = 1;
  if (m_shortHostName.empty()) {
    std::fprintf(stderr, "missing my Hostname\n");
    _exit(-1);
  }
  SdlNetworkHooksImpl::install();
  if (!SdlService::initService(nodeNumber, kAppId, "TFTP", m_shortHostName.c_str(), kSdlPort, 0,
                               log, 2, version.c_str(), "a", new SdlLinkCompletorImpl, nullptr,
                               kMsgQueueCirc, nullptr)) {
    delete log;
    return false;
  }
  if (m_interceptor != nullptr) {
    m_interceptor->switchToSdl();
  }
  tracef(SDI_TFTP_SDL_APP | SDI_LEVEL_SIGNIFICANT,
         " SDL Info - NodeId[%d], Listen IP/Hostname[%s], Listen Port[%d]",
         static_cast<int>(nodeNumber), m_shortHostName.c_str(), kSdlPort);
  return true;
}
