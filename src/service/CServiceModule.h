// The one service object: start-up and shut-down of the daemon, the main thread's signal loop,
// the timer and configuration threads, the runtime's engine thread, the trace, alarm and
// parameter set-up, and the run-time state those share. Constructed once (_Module); ServiceMain
// runs on the main thread, the thread functions on their own threads; flags between threads are
// atomics, parameters are read through m_params (locked).
#pragma once

#include <signal.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "auth/SSOTokenDecryptor.h"
#include "notify/ChangeEvents.h"
#include "notify/DeviceLookupUtil.h"
#include "service/CacheFolderChanges.h"
#include "service/FileSystemMonitor.h"
#include "service/FolderObserver.h"
#include "service/ServiceHooks.h"
#include "service/ServiceParameters.h"
#include "servicecore/ProcessNode.h"
#include "servicecore/ServiceSignalPayloads.h"
#include "servicecore/ThreadSignalEvent.h"
#include "tftp/ServingThrottle.h"
#include "tftp/TFTPCache.h"

class SDIControl;
namespace odbc {
class SQLException;
}
class SdiSdlForceIntercept;

class CServiceModule : public tftp::ServingThrottle {
 public:
  static constexpr const char* kServiceName = "Norva Tftp";
  static constexpr const char* kTftpFolder = "/usr/local/vx/tftp";
  static constexpr const char* kTempCacheFolder = "/usr/local/vx/tftp/tftpcache";
  static constexpr const char* kSignedFolder = "/usr/local/vx/tftp/tftpsgn/";
  static constexpr const char* kFeatureStatusFile = "/usr/local/vx/conf/tftp_meta.txt";
  static constexpr const char* kSdlTraceFolder = "/var/log/active/vx/trace/qtftp/sdl/";
  static constexpr unsigned kAppId = 600;
  static constexpr int kSdlPort = 8004;

  CServiceModule();
  ~CServiceModule() override;
  CServiceModule(const CServiceModule&) = delete;
  CServiceModule& operator=(const CServiceModule&) = delete;

  // The areas the configuration thread calls; set before ServiceMain. The file cache matches
  // per-device trust-list names against the hooks' device tables.
  void setHooks(ServiceHooks hooks);
  // Where the parameters are read from; without one, the first read opens the database's.
  void setParameterSource(ParameterSourcePtr source) { m_paramSource = std::move(source); }
  // The interceptor main installed as trace instance 0 (switched into the runtime's file).
  void setInterceptor(SdiSdlForceIntercept* interceptor) { m_interceptor = interceptor; }

  // The main thread's whole life after the account switch; never returns.
  [[noreturn]] void ServiceMain(int argc, char** argv);

  // Signal mask of the calling thread (0 blocks all; a number unblocks that one).
  sigset_t getSignalMask();
  void setSignalMask(int signum);
  void signalToIgn();
  void waitForSignals();

  // Trace, alarms and parameters.
  void InitTrace();
  virtual void SDIRereadNow(const char* reason);
  bool ReadConfiguration(int initState);
  bool ConfigItAll();
  void SDLReadConfig();
  // Ends the process (exit code 1) while "ExitOnException" holds.
  void handleException();
  // Reports the database's failure (the trace, or standard error before the trace runs), then
  // as above.
  void handleException(const odbc::SQLException& e);

  // The HTTP server reports once that it listens; a report before the wait is remembered.
  void httpListening();

  // The shared files kept one per row (units, dial rules, softkeys, policies, profiles).
  struct SharedFileKind;
  // Change events (configuration thread): one queued event turned into its rebuild.
  void HandleChangeNotification(CHANGE_NOTIFY eCN, CNF_BUILD_INFO& buildInfo,
                                CNF_OFFCLUSTER_INFO& ocNotifyInfo);
  void HandleDeviceCN(CNF_BUILD_INFO& buildInfo);
  void HandleDeviceCN(CNF_BUILD_INFO& buildInfo, BuildInfoList& infoList);
  void HandleDeviceCNFinal(CNF_BUILD_INFO& buildInfo);
  void HandleOffClusterCN(CNF_OFFCLUSTER_INFO& ocNotifyInfo);
  // Whether a rebuild event for this key waits; its cached file is then refused as busy. Any
  // thread.
  bool HasWaitingEvent(const std::string& pkid) { return m_hooks.notify->hasWaitingEvent(pkid); }
  // The device tables as request routing reads them; any thread.
  DeviceLookups& deviceLookups() { return *m_hooks.deviceLookups; }
  // Takes every waiting event off the change-notification server and handles it.
  void processChangeEvents();
  // The monitor queued events: wake the configuration thread (any thread).
  void changeEventsQueued();

  // Flips the global setting (57: trust-list reset pending; 58: restart for a redistributed
  // certificate) in the database: 1 becomes 0; 0 becomes 1 for 58 only. Database failures are
  // traced only. Any thread; each call uses its own connection.
  void updateITLresetNotifyDB(int globalsettingEnumValue);
  // Regenerates the trust lists while serving is throttled (configuration thread).
  void handleITLUpdate(bool forceRegenITL);

  // Puts the trust list of the TFTP folder into the file cache's whole files and traces them.
  void SetupBinFileCache();

  // Temporary folders.
  void handleTempCache();
  void DeleteSgnFiles();
  static void removeDirectory(const std::string& path);

  const ServiceParameters& params() const { return m_params; }
  int configState() const { return m_eConfigState.load(); }

  // The HTTP throttle pair: blocks and unblocks TFTP sending, then asks the HTTP server (through
  // the cluster gateway, not part of this build) to throttle or listen.
  // tftp::ServingThrottle
  void SendThrottleSignal() override;
  void SendListenSignal() override;

  // The file cache every way of serving reads; lives as long as the service object.
  tftp::TFTPCache& cache() { return m_cache; }

  // Reloads the OAuth token keys while the HTTP server is held throttled: after the first full
  // build when "ClusterSIPOAuthMode" is on, and when the key table changes.
  virtual void loadAuthzKeys();
  // The validator of the HTTP paths' bearer tokens, holding the loaded keys.
  SSOTokenDecryptor& ssoToken() { return m_ssoToken; }

  // "ClusterSecurityMode" greater than 0.
  static std::atomic<bool> m_bClusterIsSecure;

  // Run-time state shared between threads.
  std::atomic<bool> m_bSendBlocked{false};
  std::atomic<bool> m_isTerminate{false};
  std::atomic<bool> m_bStopTimer{false};
  std::atomic<bool> m_bDoConfig{false};
  std::atomic<bool> m_bStopConfig{false};
  std::atomic<bool> m_bProcessCN{false};
  std::atomic<bool> m_bIPv6OnPlatform{false};
  std::atomic<unsigned long> m_uTimerTickCount{0};
  std::atomic<bool> m_bInBuildAll{false};

 protected:
  // The first read of the parameters sets up the trace and the alarms (InitTrace, then
  // AlarmMessenger::init); exceptions from them leave the read failed.
  virtual void setUpTraceAndAlarms();
  // Raises an alarm of the TFTP catalog without parameters.
  virtual void raiseTftpAlarm(const char* name);
  // The configuration thread's loop after its start-up: waits (30 s at most) for a re-read, a
  // queued change event or the stop, and does what it was woken for.
  void configLoop();

 private:
  void startTimerThread();
  void startFileSystemMonitorThread();
  void TimerThread();
  void ConfigThread();
  // Configuration-thread start-up steps; false when the thread must end.
  bool configStartUp();
  void configPeriodic();
  // Frees the file cache's records marked for delete (at most this many without a throttle).
  static constexpr int kMarkedRecordsFreedWhileServing = 1000;
  void freeMarkedRecords();
  // Waits (bounded slices, a line each minute) until `ready` or a stop request; false on stop.
  template <class Ready>
  bool waitWithNotes(const char* what, Ready ready);
  bool waitForHttpListen();
  // Whether the HTTP server listens and so takes `signal` (a throttle-pair name, traced when not).
  bool httpServerListens(const char* signal);
  // A full build, starting from a fresh list of files on disk.
  bool buildAllFiles();
  // After a rebuild: ConfigItAll when the state is in error (the configuration-state check).
  void checkConfigState();
  void handleSharedFile(const SharedFileKind& kind, CHANGE_NOTIFY eCN, CNF_BUILD_INFO& buildInfo);
  void pushCounters();
  long oauthMode();
  void raiseStartStop(const char* alarm);
  [[noreturn]] void shutDown();
  void flushRuntimeTrace();

  // Runtime start-up.
  void init_sdl();
  void appEngineMain();
  bool startSdlService();

  tftp::TFTPCache m_cache;
  std::string m_szServiceName = kServiceName;
  std::string m_FileSearchPath = kTftpFolder;
  std::string m_TftpIpAddress;
  std::string m_TftpIpv6Address;
  std::string m_hostName;
  std::string m_shortHostName;
  std::time_t m_tStartTime = 0;
  ServiceHooks m_hooks;
  SSOTokenDecryptor m_ssoToken;
  SdiSdlForceIntercept* m_interceptor = nullptr;  // owned by the trace singleton
  std::unique_ptr<SDIControl> m_pSDIControl;      // main, then configuration thread
  ServiceParameters m_params;
  ParameterSourcePtr m_paramSource;  // configuration thread
  std::atomic<int> m_eConfigState{VIRIZUDU_STATE_CHANGE_RESTART};

  std::thread m_hTimerThread;
  std::thread m_hConfigThread;
  ThreadSignalEvent m_timer_cv;
  ThreadSignalEvent m_config_cv;

  // The configuration thread releases the engine thread once tables and parameters are read.
  ThreadSignalEvent m_IMDBReady;
  std::atomic<bool> bIMDBready{false};
  ThreadSignalEvent m_httpListen;
  std::atomic<bool> m_httpIsListening{false};

  // Declared before the observer, so the observer goes first and unregisters from a live subject.
  FileSystemMonitor m_FSMonitor;
  CacheFolderChanges m_folderChanges;
  FolderObserver m_FolderObserver;
};

// Blocks TFTP sending for its scope (new read requests are refused meanwhile), also when the
// scope is left by an exception.
class CBlockSend {
 public:
  explicit CBlockSend(CServiceModule* parent);
  ~CBlockSend();
  CBlockSend(const CBlockSend&) = delete;
  CBlockSend& operator=(const CBlockSend&) = delete;

 private:
  CServiceModule* const m_Parent;
};

// Copies of parameters that serving threads read directly, set by each read of the parameters:
// the limit of concurrent transfers and the audit interval of remote files (units of 30 days);
// the protocol of auto-registered phones is AutoRegPhoneProtocol (servicecore/ParameterSource.h).
extern std::atomic<unsigned> MaximumServingCount;
extern std::atomic<int> intervalFileFound;
// The audit intervals of the cluster route map ({"AuditRemoteFiles" x 2592000, 1800, 7200}
// seconds), posted to the cluster processes on every read of the parameters. Written by the
// configuration thread only; the engine thread reads it after the tables-ready event.
extern AuditParams auditParams;

// The one service object.
extern CServiceModule* pServiceModule;
