/*
 * Holds the runtime's process-wide state as static members and runs start-up. initService records
 * identity and settings, makes or takes the system log, and resolves the listening host through
 * configHAC. It then creates the timers, the router and, when hooks are installed, the resolver,
 * the network service and the link control. startService must come afterwards to start the
 * threads. The trace folders and the performance-monitor list are read and written only under
 * mSdlServiceMutex.
 */
#include "runtime/SdlService.h"

#include <ace/INET_Addr.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "runtime/SdlNetworkHooks.h"
#include "runtime/SdlPostSignalAnalysis.h"
#include "runtime/SdlProcessBase.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlStatsCollector.h"
#include "runtime/SdlSystemLog.h"
#include "runtime/SdlTimers.h"

SdlNodeId SdlService::myNodeId = 0;
SdlAppId SdlService::myAppId = 0;
std::string SdlService::myAppName;
std::string SdlService::myAppVersion;
std::string SdlService::myAppProtocolVersion;
SdlSystemLog* SdlService::sdlSystemLog = nullptr;
SdlRouter* SdlService::sdlRouter = nullptr;
SdlTimers* SdlService::sdlTimers = nullptr;
SdlNetworkHooks* SdlService::sdlNetworkHooks = nullptr;
SdlLinkCompletor* SdlService::mSdlLinkCompletor = nullptr;
SdlAlarmInterface* SdlService::mSdlAlarmInterface = nullptr;
int SdlService::mSdlLinkTOS = 0;
SdlMsgQueueType SdlService::mSdlMsgQueueType = kMsgQueueCirc;
SdlPosixSignalMode SdlService::mSdlPosixSignalMode = SDL_POSIX_SIGNAL_MODE2;
std::atomic<unsigned> SdlService::mTraceFlag{0};
std::atomic<unsigned> SdlService::mTraceTypeFlags{0};
std::atomic<unsigned> SdlService::mTraceDataFlags{0};
std::atomic<unsigned> SdlService::mTraceDataSize{0};
std::atomic<unsigned> SdlService::mTraceMaxNumberLines{0};
std::atomic<unsigned> SdlService::mTraceNumberFiles{0};
std::atomic<unsigned long> SdlService::mTraceMaxNumberBytes{0};
std::atomic<int> SdlService::mTraceFlushImmed{0};
std::atomic<int> SdlService::mTransitionTraceFlag{0};
std::atomic<bool> SdlService::mForceAllTrace{false};
std::atomic<bool> SdlService::mSdlNoThrYield{false};
SdlSignalSeq SdlService::lastSignalSeq = 0;
SdlProcessId SdlService::lastSdlProcessId;
SdlSignalId SdlService::lastSignalId = 0;
SdlProcessBase* SdlService::lastSdlProcessBase = nullptr;
SdlSignal* SdlService::lastSdlSignal = nullptr;
int SdlService::tcpFlag = 0;
int SdlService::localFlag = 0;
SdlMutex SdlService::mSdlServiceMutex;
// traceFilePath fills both folders. Each 255-byte array includes the terminator.
char SdlService::mTraceFilePath[255] = "";
char SdlService::mRamfsDestPath[255] = "";
std::list<SdlPerfMon*> SdlService::sdlPerfMonQueue;
SdlHAC SdlService::mHAC;

namespace {

// Before a system log exists, error lines are dropped.
void errorLine(const char* text) {
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlErrorTrace(text, nullptr, nullptr);
  }
}

// The folder rule of traceFilePath: "\" becomes "/", a final "/" is added; false when the text
// would not fit (over 253 characters without a final "/").
bool normaliseFolder(const char* given, std::string& out) {
  // At most 255 characters of the input are read. Example: "C:\trace" becomes "C:/trace/".
  out.assign(given, strnlen(given, 255));
  for (char& c : out) {
    if (c == '\\') {
      c = '/';
    }
  }
  // Example: a 253-character folder without a final slash grows to 254 characters plus the
  // terminator, which fits in 255 bytes. A 254-character folder is refused.
  if (out.empty() || out.back() != '/') {
    if (out.size() > 253) {
      return false;
    }
    out += '/';
  }
  return true;
}

}  // namespace

bool SdlService::initService(unsigned localNodeId, unsigned appId, const char* myappname,
                             const char* hostName, int hostPort, int sdlLinkTOS,
                             SdlSystemLog* sdlsystemlog, int /*numResolverThreads*/,
                             const char* appVersion, const char* appProtocolVersion,
                             SdlLinkCompletor* sdlLinkCompletor,
                             SdlAlarmInterface* sdlAlarmInterface, SdlMsgQueueType sdlMsgQueueType,
                             SdlPerfMon* sdlPerfMon) {
  // The stats thread is started on every call, including a repeated call that returns early below.
  SdlStatsCollector::startStatsThread();
  // Setting SDL_FORCE_TRACE to any value forces tracing, sets all type flags and sets the fixed
  // data mask.
  if (std::getenv("SDL_FORCE_TRACE") != nullptr) {
    mForceAllTrace = true;
    mTraceTypeFlags = 0xFFFFFFFFu;
    mTraceDataFlags = 0xFFFFFDFFu;
  }
  mSdlLinkTOS = sdlLinkTOS;
  mSdlMsgQueueType = sdlMsgQueueType;
  {
    // The monitor list is cleared on every call. Only a new router's constructor adds to it again.
    SdlMutexGuard guard(mSdlServiceMutex);
    sdlPerfMonQueue.clear();
  }
  // An existing timer service marks the runtime as initialised, so a later call changes only the
  // settings above and returns true.
  if (sdlTimers != nullptr) {
    return true;
  }
  myNodeId = localNodeId;
  myAppId = appId;
  myAppName = myappname != nullptr ? myappname : "";
  mSdlLinkCompletor = sdlLinkCompletor;
  mSdlAlarmInterface = sdlAlarmInterface;
  myAppVersion = appVersion != nullptr ? appVersion : "";
  myAppProtocolVersion = appProtocolVersion != nullptr ? appProtocolVersion : "";
  // When the caller passes no log, one is created with the runtime's default sizes and is never
  // freed.
  sdlSystemLog = sdlsystemlog != nullptr ? sdlsystemlog : new SdlSystemLog(1000, 5000);
  sdlSystemLog->init();

  std::string fqdn;
  std::string addr;
  char text[1024];
  // Any non-zero result fails, including 1 for a host name already in the table.
  if (configHAC(hostName, fqdn, addr) != 0) {
    std::snprintf(text, sizeof text,
                  "SdlLinkControl::initServer - configHAC failed listening address [%s:%d]",
                  hostName != nullptr ? hostName : "", hostPort);
    errorLine(text);
    return false;
  }
  ACE_INET_Addr listen;
  // The listening address is built from the resolved dotted address, not from the given name.
  if (listen.set(static_cast<u_short>(hostPort), addr.c_str(), 1, AF_INET) != 0) {
    std::snprintf(text, sizeof text,
                  "SdlLinkControl::initServer - Illegal SdlLink listening address [%s:%d]",
                  addr.c_str(), hostPort);
    errorLine(text);
    return false;
  }
  // Timers and router are created only after both address checks pass, so a failed call leaves
  // sdlTimers null and the call may be made again.
  sdlTimers = new SdlTimers();
  sdlRouter = new SdlRouter(mSdlMsgQueueType, sdlPerfMon);
  if (sdlNetworkHooks != nullptr) {
    // The runtime asks for two resolver threads whatever the caller passes.
    if (!sdlNetworkHooks->initResolverService(2)) {
      return false;
    }
    if (!sdlNetworkHooks->initNetworkService(mSdlMsgQueueType)) {
      return false;
    }
    // The link control gets process number 1, instance 1, on this node and application.
    sdlNetworkHooks->createLinkControl(SdlProcessId(myNodeId, myAppId, 1, 1), listen);
  }
  lastSignalSeq = 0;
  return true;
}

bool SdlService::startService() {
  // initService must have succeeded first. The timer thread starts before the router thread, and a
  // timer failure stops there.
  if (sdlTimers == nullptr || sdlRouter == nullptr) {
    return false;
  }
  if (!sdlTimers->start()) {
    return false;
  }
  return sdlRouter->startScheduler();
}

void SdlService::stopService(const char* message) {
  if (sdlSystemLog == nullptr) {
    return;
  }
  sdlSystemLog->sdlAppStopped(message);
  // Waits up to 1000 × 100 µs, about 0.1 s, for the log's queues to drain, then returns even if
  // lines remain.
  for (int i = 0; i < 1000 && !sdlSystemLog->queuesEmpty(); ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

bool SdlService::preinitService(SdlPosixSignalMode mode) {
  mSdlPosixSignalMode = mode;
  // Only mode 2 blocks SIGRTMAX, and only in the calling thread's mask. Threads created afterwards
  // inherit that mask, so the call belongs before any runtime thread starts.
  return mode != SDL_POSIX_SIGNAL_MODE2 || blockRtMax();
}

bool SdlService::blockRtMax() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGRTMAX);
  return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

bool SdlService::unblockRtMax() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGRTMAX);
  return pthread_sigmask(SIG_UNBLOCK, &set, nullptr) == 0;
}

void SdlService::traceFilePath(const char* tracefilepath, const char* ramfsDestPath) {
  // An empty folder setting would otherwise become "/": refuse it and keep the folder in use.
  if (tracefilepath != nullptr && tracefilepath[0] == '\0') {
    std::fprintf(stderr, "SdlService::traceFilePath: empty trace folder refused\n");
    errorLine("traceFilePath: empty trace folder refused");
    return;
  }
  std::string folder;
  // A null folder means "./". A folder that is too long is dropped without any message.
  if (!normaliseFolder(tracefilepath != nullptr ? tracefilepath : "./", folder)) {
    return;
  }
  // An empty second folder means none.
  std::string second;
  if (ramfsDestPath != nullptr && ramfsDestPath[0] != '\0' &&
      !normaliseFolder(ramfsDestPath, second)) {
    return;
  }
  {
    SdlMutexGuard guard(mSdlServiceMutex);
    // An unchanged main folder returns early, so the second folder is not updated either and no
    // header line is written.
    if (folder == mTraceFilePath) {
      return;
    }
    std::snprintf(mTraceFilePath, sizeof mTraceFilePath, "%s", folder.c_str());
    // A null second folder leaves the stored one unchanged; an empty one clears it.
    if (ramfsDestPath != nullptr) {
      std::snprintf(mRamfsDestPath, sizeof mRamfsDestPath, "%s", second.c_str());
    }
  }
  // The file header is queued after the lock is released, so the log is not entered while
  // mSdlServiceMutex is held.
  if (sdlSystemLog != nullptr) {
    unsigned long sub = 0;
    sdlSystemLog->enqueueTraceLine(sdlSystemLog->formatFileHeader(false), 0, sub);
  }
}

std::string SdlService::getTraceFilePath() {
  // Each getter copies under the lock, so a caller never sees a folder that is only half written.
  SdlMutexGuard guard(mSdlServiceMutex);
  return mTraceFilePath;
}

std::string SdlService::getRamfsDestPath() {
  SdlMutexGuard guard(mSdlServiceMutex);
  return mRamfsDestPath;
}

size_t SdlService::getRamfsDestPathLength() {
  SdlMutexGuard guard(mSdlServiceMutex);
  return std::strlen(mRamfsDestPath);
}

SdlProcessId SdlService::getSdlTCPService() {
  // Each of these service ids falls back to a default SdlProcessId when no hooks are installed.
  return sdlNetworkHooks != nullptr ? sdlNetworkHooks->tcpServicePid() : SdlProcessId();
}

SdlProcessId SdlService::getSdlSSLTCPService() {
  return sdlNetworkHooks != nullptr ? sdlNetworkHooks->sslTcpServicePid() : SdlProcessId();
}

SdlProcessId SdlService::getSdlUDPService() {
  return sdlNetworkHooks != nullptr ? sdlNetworkHooks->udpServicePid() : SdlProcessId();
}

std::string SdlService::processIdText(const SdlProcessId& pid) {
  char text[128];
  // A name with number 0 prints "*" for both number and instance; the instance is shown only when
  // the number is non-zero. Example: a name of "x" at (3,7,0,2) gives "x(3,7,*,*)". The text is
  // cut at 127 characters.
  if (pid.mSdlProcessName != nullptr && pid.mSdlProcessNumber != 0) {
    std::snprintf(text, sizeof text, "%s(%u,%u,%u,%u)", pid.mSdlProcessName->c_str(),
                  pid.mSdlNodeId, pid.mSdlAppId, pid.mSdlProcessNumber, pid.mSdlProcessInstance);
  } else if (pid.mSdlProcessName != nullptr) {
    std::snprintf(text, sizeof text, "%s(%u,%u,%s,%s)", pid.mSdlProcessName->c_str(),
                  pid.mSdlNodeId, pid.mSdlAppId, "*", "*");
  } else {
    std::snprintf(text, sizeof text, "%s(%u,%u,%u,%u)", "UnknownProcessNumber", pid.mSdlNodeId,
                  pid.mSdlAppId, pid.mSdlProcessNumber,
                  pid.mSdlProcessNumber == 0 ? 0u : pid.mSdlProcessInstance);
  }
  return text;
}

void SdlService::postSignalAnalysis(SdlProcessBase* process, const char* stateName,
                                    SdlSignal& signal) {
  // Nothing is built unless analysis is enabled. An alarm is raised only when the analysis returns
  // true and a log exists, and the severity stays "Error" unless the analysis changes it.
  if (!will_post_signal_analysis()) {
    return;
  }
  std::string message;
  std::string alarmClass;
  std::string alarmName;
  std::string severity = "Error";
  if (post_signal_analysis(process, stateName != nullptr ? stateName : "",
                           signal.mSignalName != nullptr ? signal.mSignalName : "",
                           processIdText(signal.mSenderPid), processIdText(signal.mDestinationPid),
                           message, alarmClass, alarmName, severity) &&
      sdlSystemLog != nullptr) {
    sdlSystemLog->errAlarmEvent(alarmClass.c_str(), alarmName.c_str(), severity.c_str(),
                                message.c_str());
  }
}

int SdlService::hostInfo(const char* name, std::string& fqdn, std::string& addr) {
  char text[1024];
  const char* failed = name != nullptr ? name : "";
  hostent entry{};
  hostent* result = nullptr;
  char work[1024];
  int error = 0;
  if (name != nullptr && gethostbyname_r(name, &entry, work, sizeof work, &result, &error) == 0 &&
      result != nullptr && result->h_addrtype == AF_INET && result->h_addr_list[0] != nullptr) {
    const auto* b = reinterpret_cast<const unsigned char*>(result->h_addr_list[0]);
    char dotted[16];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    addr = dotted;
    in_addr address{};
    std::memcpy(&address, result->h_addr_list[0], sizeof address);
    hostent reverse{};
    hostent* reverseResult = nullptr;
    char reverseWork[1024];
    // The forward answer is reverse-resolved, and the name found becomes fqdn. If the reverse
    // lookup fails, the error line names the address instead of the given name.
    if (gethostbyaddr_r(&address, sizeof address, AF_INET, &reverse, reverseWork,
                        sizeof reverseWork, &reverseResult, &error) == 0 &&
        reverseResult != nullptr && reverseResult->h_name != nullptr) {
      fqdn = reverseResult->h_name;
      return 0;
    }
    failed = addr.c_str();
  }
  // Returns -1 for a null name, a failed or non-IPv4 lookup, or a failed reverse lookup. In the
  // last case addr is already set.
  std::snprintf(text, sizeof text, "hostInfo: %s unable to resolve", failed);
  errorLine(text);
  return -1;
}

int SdlService::configHAC(const char* name, std::string& fqdn, std::string& addr) {
  // A name already in the table returns 1 without any lookup, and fqdn and addr are left
  // untouched.
  if (name != nullptr && mHAC.contains(name)) {
    return 1;
  }
  int rc = hostInfo(name, fqdn, addr);
  if (rc != 0) {
    return rc;
  }
  // After a successful lookup, the given name, its canonical name and its address are each added
  // to the table.
  mHAC.addEntry(name);
  mHAC.addEntry(fqdn);
  mHAC.addEntry(addr);
  return 0;
}

void SdlService::addSdlPerfMonQueue(SdlPerfMon* monitor) {
  SdlMutexGuard guard(mSdlServiceMutex);
  sdlPerfMonQueue.push_back(monitor);
}

// The lock is held only for each step. std::list push_back leaves existing iterators valid, so a
// monitor added between steps does not disturb a walk in progress.
SdlPerfMon* SdlService::startSdlPerfMonQueue(std::list<SdlPerfMon*>::iterator& it) {
  SdlMutexGuard guard(mSdlServiceMutex);
  it = sdlPerfMonQueue.begin();
  return it == sdlPerfMonQueue.end() ? nullptr : *it;
}

SdlPerfMon* SdlService::nextSdlPerfMonQueue(std::list<SdlPerfMon*>::iterator& it) {
  SdlMutexGuard guard(mSdlServiceMutex);
  // At the end this returns null without advancing, so further calls stay at the end.
  if (it == sdlPerfMonQueue.end()) {
    return nullptr;
  }
  ++it;
  return it == sdlPerfMonQueue.end() ? nullptr : *it;
}
