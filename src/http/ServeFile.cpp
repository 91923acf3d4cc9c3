// The router keeps no lock of its own: its lists, queue, map and timer state are touched only by
// its reader thread. The counters take their slot's mutex; the off-cluster search keeps its
// parked requests under its own mutex.
#include "http/ServeFile.h"

#include <strings.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "http/ServeDynamicFile.h"
#include "http/ServeStaticFile.h"
#include "net/SdlNetworkServiceSigs.h"
#include "platform/AsciiCase.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "servicecore/PerfMonCache.h"

namespace {

// Trace masks for this file: the serve subsystem bit combined with the detailed or the error
// level.
constexpr SDI_SystemBitType kServeDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kServeError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

// The static rule looks at no more than the characters of a route key.
constexpr std::size_t kRouteKeyLength = OffClusterSearch::kRouteKeyLength;

// Case-sensitive substring test.
bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The length check comes first so strncasecmp never compares past the end of `text`; only the
// prefix's characters are compared, without regard to ASCII case. Example: "SIPDefault.cnf" with
// prefix "sip" is true.
bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Cuts the name so that it begins at `from` when it contains one of the markers.
bool cutAt(std::string& name, std::initializer_list<std::string_view> markers,
           std::string_view from) {
  // The first marker found wins. Everything before the first occurrence of `from` is dropped. Each
  // call in this file passes markers that contain `from`, so the find succeeds. Example:
  // "x/VDPC/AppDialRules.xml" becomes "AppDialRules.xml".
  for (std::string_view marker : markers) {
    if (contains(name, marker)) {
      name.erase(0, name.find(from));
      return true;
    }
  }
  return false;
}

// One row of the configuration-file counters: the name prefix and the PerfMon slot for each
// outcome.
struct CounterPair {
  std::string_view prefix;
  PerfMonIndex found;
  PerfMonIndex notFound;
};

// Tried in this order.
constexpr CounterPair kConfigCounters[] = {
    {"gk", PERF_GK_FOUND_COUNT, PERF_GK_NOT_FOUND_COUNT},
    {"ld", PERF_LD_FOUND_COUNT, PERF_LD_NOT_FOUND_COUNT},
    {"SIP", PERF_SIP_FOUND_COUNT, PERF_SIP_NOT_FOUND_COUNT},
    {"KXP", PERF_KXP_FOUND_COUNT, PERF_KXP_NOT_FOUND_COUNT},
};

// The default configuration file and its signed forms.
bool isDefaultConfigFile(std::string_view name) {
  // The prefix test ignores case, so the signed and encrypted forms that extend "xmldefault.cnf"
  // match as well.
  return name.size() > 13 && startsWithIgnoreCase(name, "xmldefault.cnf");
}

// The default factory for the five dynamic builders in Setup.
SdlProcessId createDynamicDefault(const SdlProcessId& parent) {
  return ServeDynamicFile::create(parent);
}

}  // namespace

// "/AXG" is checked before "/axg", and both checks are case-sensitive, so a mixed-case "/Axg" is
// left alone. The name is cut at the first "AXG" and keeps it without the slash. Example:
// "cfg/AXG12.cnf" becomes "AXG12.cnf".
std::string cleanRequestedFileName(std::string name) {
  if (contains(name, "/AXG")) {
    tracef(kServeDetail, "File Contains /AXG");
    name.erase(0, name.find("AXG"));
  } else if (contains(name, "/axg")) {
    tracef(kServeDetail, "File Contains axg");
    name.erase(0, name.find("axg"));
  }
  tracef(kServeDetail, "File Requested %s", name.c_str());
  if (cutAt(name, {"VDPC\\AppDialRules", "VDPC/AppDialRules"}, "AppDialRules")) {
    tracef(kServeDetail, "File name modified to %s", name.c_str());
  }
  if (cutAt(name, {"VDPC\\DirLookupDialRules", "VDPC/DirLookupDialRules"}, "DirLookupDialRules")) {
    tracef(kServeDetail, "File name modified to %s", name.c_str());
  }
  // An empty name is only traced as failed and is still returned. The router then routes it:
  // isStaticFileName("") finds no "/" and no ".xml", so it goes to a static server.
  if (name.empty()) {
    tracef(kServeDetail, "No File provided for validation");
    tracef(kServeDetail, "File Validation Failed for %s", name.c_str());
    return name;
  }
  tracef(kServeDetail, "File Validation Success and the File to be Searched is %s", name.c_str());
  return name;
}

// A name with a "/" is static unless it contains "headset/config/user/" (case-sensitive). Other
// names are judged on at most their first kRouteKeyLength characters, lowered, so an extension
// past that limit is not seen. Dynamic extensions are tested first: "SEP1.cnf.xml" is dynamic
// through ".cnf", "ring.xml" is static, and "dr1.xml" is dynamic.
bool isStaticFileName(std::string_view name) {
  if (contains(name, "/")) {
    const bool isStatic = !contains(name, "headset/config/user/");
    const std::string text(name);
    tracef(kServeDetail, isStatic ? "%s is (Static) File" : "%s is (Not a Static) File",
           text.c_str());
    return isStatic;
  }
  const std::string lower = platform::asciiLower(name.substr(0, kRouteKeyLength));
  bool isStatic;
  if (contains(lower, ".cnf") || contains(lower, ".tlv") || contains(lower, ".cfg") ||
      contains(lower, "caconfig.json") || contains(lower, "version.txt")) {
    isStatic = false;
  } else if (!contains(lower, ".xml")) {
    isStatic = true;
  } else {
    isStatic = !(lower.starts_with("dr") || lower.starts_with("sk") || lower.starts_with("sp") ||
                 lower.starts_with("appdialrules") || lower.starts_with("dirlookupdialrules"));
  }
  tracef(kServeDetail, "%s is (%s) File", lower.c_str(), isStatic ? "Static" : "Not a Static");
  return isStatic;
}

// Only the first matching prefix counts, in table order, and a name that matches none is not
// counted.
void updateConfigFileCounter(std::string_view fileName, bool found) {
  for (const CounterPair& pair : kConfigCounters) {
    if (startsWithIgnoreCase(fileName, pair.prefix)) {
      PerfMonCache::add(found ? pair.found : pair.notFound, 1, true);
      return;
    }
  }
}

// The answer's range is fitted to its own content length. The router calls this on every answer it
// completes, and on the off-cluster answers that ask for it.
void setRangeRequest(FileResponseInfo& answer) {
  answer.staticFileRange.fitToLength(answer.fileContentLength);
}

SdlProcessType ServeFile::myType =
    SdlProcessControl::createProcessType("ServeFile", sizeof(ServeFile));
SdlStateMachine<ServeFile> ServeFile::FSM{myType.name(), myType.number(), 113};
SdlState ServeFile::wait{"wait"};
bool ServeFile::mInitialized = false;
// Stays null until the first router is constructed.
std::atomic<ServeFile*> ServeFile::pServeFile{nullptr};

// The cluster view is copied out before `sources` is moved into the lambda; after the move only
// the lambda holds the sources.
SdlProcessId ServeFile::create(const SdlProcessId& parent, tftp::TFTPCache* cache) {
  ServeStaticFile::Sources sources = ServeStaticFile::defaultSources(cache);
  ClusterViewPtr cluster = sources.cluster;
  auto createStatic = [sources = std::move(sources)](const SdlProcessId& router) {
    return ServeStaticFile::create(router, sources);
  };
  return create(parent, Setup{createStatic, createDynamicDefault}, std::move(cluster));
}

SdlProcessId ServeFile::create(const SdlProcessId& parent, Setup setup, ClusterViewPtr cluster) {
  // Construction is serialized across callers. The constructor writes the shared mInitialized flag
  // and pServeFile.
  static std::mutex creation;
  std::scoped_lock guard(creation);
  // Only state-table faults are caught. They are logged when the runtime log exists and produce
  // the null id.
  try {
    auto* process = new ServeFile(parent, std::move(setup), std::move(cluster));
    return process->startProcess();
  } catch (const SdlExceptionStateMachine& e) {
    if (SdlService::sdlSystemLog != nullptr) {
      SdlService::sdlSystemLog->sdlError(e, SdlProcessId());
    }
    return SdlProcessId();
  }
}

ServeFile::ServeFile(const SdlProcessId& parent, Setup setup, ClusterViewPtr cluster)
    : SdlThreadedProcess(myType, parent, false, nullptr, nullptr, CodeYellowTypeNone),
      setup(std::move(setup)),
      offCluster(std::move(cluster)) {
  // Every request passes the router twice: no yield after each signal (see HTTPConnection).
  noThrYield = true;
  // The shared state table is defined by the first router only. The creation mutex in create()
  // keeps two routers from defining it together.
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
  isTimerExpired = false;
  pServeFile = this;
}

// The pointer is cleared only while it still names this router, so a newer router's entry is never
// wiped.
ServeFile::~ServeFile() {
  ServeFile* self = this;
  pServeFile.compare_exchange_strong(self, nullptr);
  pendingDynamicFileReq.clear();
  largeFileTransfers.clear();
  staticPIDs.clear();
  dynamicPIDs.clear();
}

// The start state accepts only the start signal. The wait state accepts requests, answers,
// tracking signals and the health timer. The stop signals are registered under SdlState::star.
void ServeFile::initSdlStateMachine() {
  using F = ServeFile;
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&F::StartTransition, 1);
  FSM.state(wait);
  FSM.input(FileRequest::myType.id);
  FSM.transition(&F::wait_FileRequest, 1);
  FSM.input(FileResponse::myType.id);
  FSM.transition(&F::wait_FileResponse, 1);
  FSM.input(StartTrackReq::myType.id);
  FSM.transition(&F::wait_StartTrackReq, 1);
  FSM.input(StopTrackReq::myType.id);
  FSM.transition(&F::wait_StopTrackReq, 1);
  FSM.input(DBHealthTimer::myType.id);
  FSM.transition(&F::wait_DBHealthTimer, 1);
  FSM.state(SdlState::star);
  FSM.input(StopServiceReq::myType.id);
  FSM.transition(&F::star_StopServiceReq, 1);
  FSM.input(StopServiceRsp::myType.id);
  FSM.transition(&F::star_StopServiceRsp, 1);
  FSM.definitionDone();
}

// Each null id from the factory is skipped, so fewer than five builders may exist. Builders are
// later recognized by process number, so the last one created is the one remembered. If none is
// created, the number stays 0 and every dynamic request waits in the queue.
void ServeFile::StartTransition(SdlSignal&) {
  // The builders are made once the router has its own id, which is their parent.
  for (int i = 0; i < kDynamicBuilders; ++i) {
    const SdlProcessId builder = setup.createDynamic(mkProcessId);
    if (builder.isNull()) {
      continue;
    }
    dynamicPIDs.push_back(builder);
    pnServeDynamicFile = builder.mSdlProcessNumber;
  }
  nextState(wait);
}

// The signal is copied so the name can be cleaned. "CTLFile.tlv" (any case) is checked before the
// static rule, which would send a ".tlv" name to a builder.
void ServeFile::wait_FileRequest(SdlSignal& signal) {
  SDIScope scope("ServeFile::wait_FileRequest", SDI_TFTP_SERVE);
  FileRequest request = static_cast<FileRequest&>(signal);
  FileRequestInfo& info = request.fileRequestInfo;
  tracef(kServeDetail, "Received File request for %s with Request ID %u", info.fileName.c_str(),
         info.requestId);
  info.fileName = cleanRequestedFileName(info.fileName);
  if (strcasecmp(info.fileName.c_str(), "CTLFile.tlv") == 0) {
    tracef(kServeDetail,
           "Sending signal to ProcessServeStaticFile process to search CTL file in filesystem");
    routeToStatic(request);
  } else if (isStaticFileName(info.fileName)) {
    tracef(kServeDetail, "Sending the FileRequest signal to ProcessServeStaticFile process");
    routeToStatic(request);
  } else {
    tracef(kServeDetail, "Sending the FileRequest signal to ProcessServeDynamicFile process");
    routeToDynamic(request);
  }
}

// A new static server is made for each request and is remembered until its answer arrives. If the
// factory gives the null id, the connection gets FILE_BUSY straight away and nothing is routed.
void ServeFile::routeToStatic(const FileRequest& request) {
  const SdlProcessId server = setup.createStatic(mkProcessId);
  if (server.isNull()) {
    // The request cannot be served at all: the client is told to come back.
    FileResponseInfo busy(request.fileRequestInfo.fileName, request.fileRequestInfo.requestId, true,
                          0, nullptr, FILE_BUSY, false, request.fileRequestInfo.senderPID, false,
                          false, false);
    tracef(kServeError, "ServeStaticFile process not created for %s",
           request.fileRequestInfo.fileName.c_str());
    sendToConnection(busy);
    return;
  }
  staticPIDs.push_back(server);
  FileRequest copy = request;
  output(copy, server, kNormalPriority);
}

// Idle builders are taken first-in first-out. While none is idle, the request waits, and
// freeServer hands it to the next builder that answers.
void ServeFile::routeToDynamic(const FileRequest& request) {
  if (dynamicPIDs.empty()) {
    pendingDynamicFileReq.push_back(request);
    tracef(kServeDetail, "Dynamic File Request Added to pending Queue");
    return;
  }
  const SdlProcessId builder = dynamicPIDs.front();
  dynamicPIDs.pop_front();
  FileRequest copy = request;
  output(copy, builder, kNormalPriority);
}

// The order matters. The running transfer is updated first, then the answer goes out, and only
// then is the sender freed, so a queued request follows the answer.
void ServeFile::wait_FileResponse(SdlSignal& signal) {
  SDIScope scope("ServeFile::wait_FileResponse", SDI_TFTP_SERVE);
  FileResponseInfo answer = static_cast<FileResponse&>(signal).fileResponseInfo;
  tracef(kServeDetail, "File Response signal received by ServeFile process");
  tracef(kServeDetail, "FileStatus : %d -- OffClusters Configured : %d",
         static_cast<int>(answer.fileStatus), offCluster.offClustersConfigured() ? 1 : 0);
  if (updateLargeTransfer(answer)) {
    tracef(kServeDetail, "Large File Transfer updated to new transfer size.");
  }
  completeAnswer(answer);
  freeServer(signal.mSenderPid);
}

// A not-found answer may leave early, uncounted. Only FOUND and NOT_FOUND answers are counted. The
// default-file rule can still turn an answer into busy or close before its range is fitted.
void ServeFile::completeAnswer(FileResponseInfo& answer) {
  if (answer.fileStatus == FILE_NOT_FOUND) {
    if (answerNotFoundAsIs(answer)) {
      return;
    }
    updateConfigFileCounter(answer.fileName, false);
  } else if (answer.fileStatus == FILE_FOUND) {
    updateConfigFileCounter(answer.fileName, true);
  }
  applyDefaultFileRule(answer);
  setRangeRequest(answer);
  tracef(kServeDetail,
         "File found in proxy tftp itself. Sending the file response to corresponding connection "
         "object");
  sendToConnection(answer);
}

// The checks run in this order: "ITLFile.tlv" (exact case) goes back as not found; before the
// cluster manager starts, the connection is closed; proxy requests are never searched elsewhere.
// Returning false, when no other cluster is configured, lets the caller count the miss and go on.
// In the Parked case nothing is sent here; the off-cluster completion sends the answer later.
bool ServeFile::answerNotFoundAsIs(FileResponseInfo& answer) {
  if (answer.fileName == "ITLFile.tlv") {
    tracef(kServeDetail, "Default ITLfile, sending 404");
    sendToConnection(answer);
    return true;
  }
  if (!offCluster.managerInitialized()) {
    answer.fileStatus = CLOSE_CONNECTION;
    tracef(kServeDetail, "Cluster Manager is not yet Initialized. Close Connection");
    sendToConnection(answer);
    return true;
  }
  if (answer.isProxyReq) {
    tracef(kServeDetail,
           "ProxyReq header field is set, hence not searching in OffClusters and sending "
           "NOTFOUND reply for request");
    sendToConnection(answer);
    return true;
  }
  if (!offCluster.offClustersConfigured()) {
    return false;
  }
  tracef(kServeDetail, "OffClusters are configured. Have to search in off-cluster");
  switch (offCluster.searchFileInOffCluster(answer)) {
    case OffClusterSearch::Outcome::AnswerWithRange:
      setRangeRequest(answer);
      sendToConnection(answer);
      break;
    case OffClusterSearch::Outcome::Answer:
      sendToConnection(answer);
      break;
    case OffClusterSearch::Outcome::Parked:
      break;
  }
  return true;
}

// Trace of a default-file request while the database is down: the first answer starts the timer
// and gets FILE_BUSY. Later answers stay busy until the timer fires. After that, each one closes
// the connection until an answer arrives with the database up, which clears the flag and stops the
// timer.
void ServeFile::applyDefaultFileRule(FileResponseInfo& answer) {
  if (!isDefaultConfigFile(answer.fileName)) {
    return;
  }
  if (!answer.isDBDown) {
    tracef(kServeError,
           "Db is up and request is for XMLdefault file, hence setting and resetting "
           "flags");
    isTimerExpired = false;
    if (activeTimer(timerX)) {
      tracef(kServeDetail, "db is up, hence stop the timer");
      stopTimer(timerX);
    }
    return;
  }
  tracef(kServeError, "Db is down and request is for XMLdefault file");
  if (activeTimer(timerX)) {
    tracef(kServeDetail, "DBHealthTimer has already started , but not expired hence sending 503");
    answer.fileStatus = FILE_BUSY;
  } else if (isTimerExpired) {
    tracef(kServeDetail,
           "DBHealthTimer has expired and DB is still down,so need to close the connection");
    answer.fileStatus = CLOSE_CONNECTION;
  } else {
    startTimer(timerX, setup.dbHealthMillis);
    tracef(kServeDetail, "DB is down, Starting the DBHealth timer");
    answer.fileStatus = FILE_BUSY;
  }
}

// Only found static answers that came with a Range header qualify. The key is the client address
// followed by the file name, and it must equal the downloadID that a StartTrackReq registered.
bool ServeFile::updateLargeTransfer(const FileResponseInfo& answer) {
  if (!answer.isStatic || answer.fileStatus != FILE_FOUND ||
      !answer.staticFileRange.mRangeHeaderPresent) {
    return false;
  }
  const std::string id = answer.clientIP + answer.fileName;
  auto tracked = largeFileTransfers.find(id);
  if (tracked == largeFileTransfers.end()) {
    tracef(kServeDetail, "[%s] not found in map to send an update.", id.c_str());
    return false;
  }
  SdlSendfileUpdate update;
  update.appSendCorr = 0;
  // All 64 bits: a start past 4 GiB must not cut the running transfer at its low 32 bits.
  update.fileBytes = static_cast<std::size_t>(answer.staticFileRange.mStartRange);
  output(update, tracked->second, kNormalPriority);
  return true;
}

// Builders are recognized by process number alone. An idle builder goes to the back of the pool
// unless a request is waiting, in which case it gets that request at once.
void ServeFile::freeServer(const SdlProcessId& server) {
  if (pnServeDynamicFile != 0 && server.mSdlProcessNumber == pnServeDynamicFile) {
    if (pendingDynamicFileReq.empty()) {
      dynamicPIDs.push_back(server);
      return;
    }
    FileRequest next = std::move(pendingDynamicFileReq.front());
    pendingDynamicFileReq.pop_front();
    tracef(kServeDetail, "sending Pending Dynamic File Request from Queue");
    output(next, server, kNormalPriority);
    return;
  }
  tracef(kServeDetail, "Response from ServeStaticFile process... stopping the process");
  staticPIDs.remove(server);
  if (pnServeDynamicFile == 0) {
    tracef(kServeDetail, "Not able to get ServeDynamicFile process Number");
  }
}

// The map's operator[] replaces any earlier connection registered under the same download id.
void ServeFile::wait_StartTrackReq(SdlSignal& signal) {
  auto& start = static_cast<StartTrackReq&>(signal);
  largeFileTransfers[start.downloadID] = start.tcpPID;
  tracef(kServeDetail,
         "Received Start Track req for [%s] on connection [%d,%d,%d,%d], currently tracking [%d] "
         "downloads",
         start.downloadID.c_str(), static_cast<int>(start.tcpPID.mSdlNodeId),
         static_cast<int>(start.tcpPID.mSdlAppId), static_cast<int>(start.tcpPID.mSdlProcessNumber),
         static_cast<int>(start.tcpPID.mSdlProcessInstance),
         static_cast<int>(largeFileTransfers.size()));
}

// Erasing an id that is not tracked changes nothing.
void ServeFile::wait_StopTrackReq(SdlSignal& signal) {
  auto& stop = static_cast<StopTrackReq&>(signal);
  largeFileTransfers.erase(stop.downloadID);
  tracef(kServeDetail, "Received Stop Track req for [%s], currently tracking [%d] downloads",
         stop.downloadID.c_str(), static_cast<int>(largeFileTransfers.size()));
}

// Only the flag is set; the next default-file answer acts on it.
void ServeFile::wait_DBHealthTimer(SdlSignal&) { isTimerExpired = true; }

void ServeFile::star_StopServiceReq(SdlSignal&) {
  tracef(kServeDetail, "Received StopServiceReq IMPLEMENT!!!!");
}

void ServeFile::star_StopServiceRsp(SdlSignal&) {
  // The parent is told and the process stops on the second response. The count is never reset, so
  // later responses only trace.
  if (++stopResponses == 2) {
    tracef(kServeDetail, "My childrens are No More... Informing my Parent and killing myself");
    StopServiceRsp answer;
    output(answer, mkParent, kNormalPriority);
    stopProcess();
    return;
  }
  tracef(kServeDetail, "One more child to respond with StopServiceRsp");
}

void ServeFile::sendToConnection(const FileResponseInfo& answer) {
  FileResponse response(answer);
  output(response, answer.senderPID, kNormalPriority);
}

// Without the runtime router the answer is dropped. The current thread's signal tag is reused;
// when it is zero, a tag is built from the router's id and the request id.
void ServeFile::sendFromOtherThread(const FileResponseInfo& answer) {
  if (SdlService::sdlRouter == nullptr) {
    return;
  }
  // The answer carries the tag of the signal the calling thread handles, or a tag of its own;
  // the router object's own tag counter belongs to its reader thread.
  SdlSignalTag tag = *SdlSystemLog::getCurSignalTag();
  if (tag.tagId == 0) {
    tag.pid = mkProcessId;
    tag.tagId = answer.requestId;
  }
  FileResponse response(answer);
  SdlService::sdlRouter->route(mkProcessId, answer.senderPID, tag, kNormalPriority, response);
}
