// The runtime's process-wide configuration and start-up: this node's identity, the signal-trace
// settings every dispatching thread reads, the trace folders and the runtime's singletons.
// initService (once, on the embedding service's engine thread) creates the log, checks the host
// name, and creates the timer service, the router and, through the installed network hooks, the
// resolver, the network service and the link control; startService starts the timer and router
// threads. Nothing is torn down. The trace settings are atomics: the embedding service writes
// them while dispatching threads read them.
#pragma once

#include <atomic>
#include <list>
#include <string>

#include "runtime/SdlHAC.h"
#include "runtime/SdlMutex.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlTypes.h"

class SdlAlarmInterface;
class SdlLinkCompletor;
class SdlNetworkHooks;
class SdlPerfMon;
class SdlProcessBase;
class SdlRouter;
class SdlSignal;
class SdlSystemLog;
class SdlTimers;

enum SdlPosixSignalMode { SDL_POSIX_SIGNAL_MODE1 = 0, SDL_POSIX_SIGNAL_MODE2 = 1 };

class SdlService {
 public:
  static bool initService(unsigned localNodeId, unsigned appId, const char* myappname,
                          const char* hostName, int hostPort, int sdlLinkTOS,
                          SdlSystemLog* sdlsystemlog, int numResolverThreads,
                          const char* appVersion, const char* appProtocolVersion,
                          SdlLinkCompletor* sdlLinkCompletor, SdlAlarmInterface* sdlAlarmInterface,
                          SdlMsgQueueType sdlMsgQueueType, SdlPerfMon* sdlPerfMon);
  static bool startService();
  static void stopService(const char* message);
  static bool preinitService(SdlPosixSignalMode mode);
  static bool blockRtMax();
  static bool unblockRtMax();
  static void traceFilePath(const char* tracefilepath, const char* ramfsDestPath);
  static std::string getTraceFilePath();
  static std::string getRamfsDestPath();
  static size_t getRamfsDestPathLength();

  // The network area's services (not owned); install before initService.
  static void installNetworkHooks(SdlNetworkHooks* hooks) { sdlNetworkHooks = hooks; }
  static SdlProcessId getSdlTCPService();
  static SdlProcessId getSdlSSLTCPService();
  static SdlProcessId getSdlUDPService();

  static void postSignalAnalysis(SdlProcessBase* process, const char* stateName, SdlSignal& signal);
  // "%s(%d,%d,%d,%d)" with name, node, application, number, instance (see the .cpp).
  static std::string processIdText(const SdlProcessId& pid);

  static int hostInfo(const char* name, std::string& fqdn, std::string& addr);
  static int configHAC(const char* name, std::string& fqdn, std::string& addr);

  static void addSdlPerfMonQueue(SdlPerfMon* monitor);
  static SdlPerfMon* startSdlPerfMonQueue(std::list<SdlPerfMon*>::iterator& it);
  static SdlPerfMon* nextSdlPerfMonQueue(std::list<SdlPerfMon*>::iterator& it);

  // Whether a signal passes the trace filter: tracing on and its category selected.
  static bool passesTraceFilter(unsigned signalTraceFlag) {
    return mTraceFlag.load(std::memory_order_relaxed) != 0 &&
           (mTraceTypeFlags.load(std::memory_order_relaxed) & signalTraceFlag) != 0;
  }

  // Identity.
  static SdlNodeId myNodeId;
  static SdlAppId myAppId;
  static std::string myAppName;
  static std::string myAppVersion;
  static std::string myAppProtocolVersion;

  // Singletons (never freed).
  static SdlSystemLog* sdlSystemLog;
  static SdlRouter* sdlRouter;
  static SdlTimers* sdlTimers;
  static SdlNetworkHooks* sdlNetworkHooks;
  static SdlLinkCompletor* mSdlLinkCompletor;
  static SdlAlarmInterface* mSdlAlarmInterface;
  static int mSdlLinkTOS;
  static SdlMsgQueueType mSdlMsgQueueType;
  static SdlPosixSignalMode mSdlPosixSignalMode;

  // Signal-trace settings.
  static std::atomic<unsigned> mTraceFlag;
  static std::atomic<unsigned> mTraceTypeFlags;
  static std::atomic<unsigned> mTraceDataFlags;
  static std::atomic<unsigned> mTraceDataSize;
  static std::atomic<unsigned> mTraceMaxNumberLines;
  static std::atomic<unsigned> mTraceNumberFiles;
  static std::atomic<unsigned long> mTraceMaxNumberBytes;
  static std::atomic<int> mTraceFlushImmed;
  static std::atomic<int> mTransitionTraceFlag;
  static std::atomic<bool> mForceAllTrace;
  static std::atomic<bool> mSdlNoThrYield;

  static SdlSignalSeq lastSignalSeq;

  // What the router is handing over now, for post-mortem inspection (router thread only).
  static SdlProcessId lastSdlProcessId;
  static SdlSignalId lastSignalId;
  static SdlProcessBase* lastSdlProcessBase;
  static SdlSignal* lastSdlSignal;
  static int tcpFlag;
  static int localFlag;

 private:
  static SdlMutex mSdlServiceMutex;
  static char mTraceFilePath[255];                // guarded by mSdlServiceMutex
  static char mRamfsDestPath[255];                // guarded by mSdlServiceMutex
  static std::list<SdlPerfMon*> sdlPerfMonQueue;  // guarded by mSdlServiceMutex
  static SdlHAC mHAC;                             // engine thread only
};
