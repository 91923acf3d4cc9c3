// The cluster manager process.
#include "cluster/ClusterMgr.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>

#include "cluster/Cluster.h"
#include "cluster/InstalledHooks.h"
#include "cluster/StartProcess.h"
#include "cluster/WriterMgr.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "servicecore/VersionInformation.h"

namespace {

// Runs the cluster manager under the gateway. It creates one Cluster process per configured peer
// plus a writer manager, and keeps clusterId2PidMap and pid2ClusterIdMap in step. It routes a
// search through the cluster ids one live cluster at a time and a serve to the named cluster,
// raises each answer's result with determineResult, and passes answers to its parent. Version
// answers update the highest known version, kept in static strings under sVersionLock, which
// decides where Ringlist requests go. A stop request stops every child, and the manager reports
// and stops itself once the last cluster has answered.
constexpr auto kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr auto kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

// The installed children; one not installed is the real one.
ClusterMgrChildren currentChildren() {
  // Factories are fetched on each use, so installChildren can replace either one; a factory left
  // empty falls back to the real Cluster::create or WriterMgr::create.
  return InstalledHooks<ClusterMgrChildren>::current([](ClusterMgrChildren& children) {
    if (!children.createCluster) {
      children.createCluster = &Cluster::create;
    }
    if (!children.createWriterMgr) {
      children.createWriterMgr = &WriterMgr::create;
    }
  });
}

// The message is formatted once into 512 bytes, so longer text is truncated for the system log.
// The trace call receives the same format and arguments unchanged.
void appError(const SdlProcessBase* process, const char* function, const char* format,
              const std::string& clusterId) {
  if (SdlService::sdlSystemLog != nullptr) {
    char text[512];
    std::snprintf(text, sizeof text, format, function, clusterId.c_str());
    SdlService::sdlSystemLog->appTracef(process, 2048, 0x10000, "%s", text);
  }
  tracef(kError, format, function, clusterId.c_str());
}

// One number as "%d" reads it: white space, an optional sign, digits. false when it does not
// fit an int; `found` tells whether digits were there.
bool readNumber(const std::string& text, std::size_t& at, int& value, bool& found) {
  // Leading white space is consumed even when no digits follow, so at may advance on a not-found
  // result.
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
    ++at;
  }
  bool negative = false;
  std::size_t digitsAt = at;
  if (digitsAt < text.size() && (text[digitsAt] == '-' || text[digitsAt] == '+')) {
    negative = text[digitsAt] == '-';
    ++digitsAt;
  }
  long long number = 0;
  std::size_t end = digitsAt;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
    number = number * 10 + (text[end] - '0');
    // Accumulation stops once the value exceeds INT_MAX + 1, so the long long cannot overflow.
    // INT_MAX + 1 itself is allowed so that "-2147483648" still reads as INT_MIN.
    if (number > static_cast<long long>(INT_MAX) + 1) {
      return false;
    }
    ++end;
  }
  found = end > digitsAt;
  if (!found) {
    // With no digits, value and the position after the sign are untouched, and the result is true.
    return true;
  }
  number = negative ? -number : number;
  // For example, "2147483648" passes the digit loop but fails here because it is positive.
  if (number > INT_MAX || number < INT_MIN) {
    return false;
  }
  value = static_cast<int>(number);
  at = end;
  return true;
}

std::string withoutDots(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '.') {
      out += c;
    }
  }
  return out;
}

}  // namespace

SdlProcessType ClusterMgr::myType =
    SdlProcessControl::createProcessType("ClusterMgr", sizeof(ClusterMgr));
SdlStateMachine<ClusterMgr> ClusterMgr::FSM{myType.name(), myType.number(), 113};
SdlState ClusterMgr::wait{"wait"};
bool ClusterMgr::mInitialized = false;
// sVersionLock guards sHVer and sHVerClusterId. All three are static, so every ClusterMgr shares
// one highest version.
std::mutex ClusterMgr::sVersionLock;
std::string ClusterMgr::sHVer;
std::string ClusterMgr::sHVerClusterId;

// The new factories take effect at the next createCluster or StartTransition, since
// currentChildren is read each time.
void ClusterMgr::installChildren(ClusterMgrChildren children) {
  InstalledHooks<ClusterMgrChildren>::install(std::move(children));
}

SdlProcessId ClusterMgr::create(const SdlProcessId& parent,
                                const std::list<ClusterGWApiTftpPeer>& tftpPeers,
                                SearchRspCallback searchRspCb, int connectCntMax,
                                int connectAttemptMax) {
  return startClusterProcess<ClusterMgr>([&] {
    return new ClusterMgr(parent, tftpPeers, searchRspCb, connectCntMax, connectAttemptMax);
  });
}

// mSearchReqMax and mConnectCntMax both take connectCntMax.
ClusterMgr::ClusterMgr(const SdlProcessId& parent, const std::list<ClusterGWApiTftpPeer>& tftpPeers,
                       SearchRspCallback searchRspCb, int connectCntMax, int connectAttemptMax)
    : SdlProcess(myType, parent),
      mTftpPeers(tftpPeers),
      mSearchRspCb(searchRspCb),
      mSearchReqMax(connectCntMax),
      mConnectCntMax(connectCntMax),
      mConnectAttemptMax(connectAttemptMax) {
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

void ClusterMgr::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&ClusterMgr::StartTransition, 1);
  FSM.state(wait);
  FSM.input(SearchReq::myType.id);
  FSM.transition(&ClusterMgr::wait_SearchReq, 1);
  FSM.input(ServeReq::myType.id);
  FSM.transition(&ClusterMgr::wait_ServeReq, 1);
  FSM.input(SearchRsp::myType.id);
  FSM.transition(&ClusterMgr::wait_SearchRsp, 1);
  FSM.input(ServeRsp::myType.id);
  FSM.transition(&ClusterMgr::wait_ServeRsp, 1);
  FSM.input(VersionRsp::myType.id);
  FSM.transition(&ClusterMgr::wait_VersionRsp, 1);
  FSM.input(AddTftpPeer::myType.id);
  FSM.transition(&ClusterMgr::wait_AddTftpPeer, 1);
  FSM.input(RemTftpPeer::myType.id);
  FSM.transition(&ClusterMgr::wait_RemTftpPeer, 1);
  FSM.input(ClusterMgrStopReq::myType.id);
  FSM.transition(&ClusterMgr::wait_ClusterMgrStopReq, 1);
  FSM.input(ClusterStopRsp::myType.id);
  FSM.transition(&ClusterMgr::wait_ClusterStopRsp, 1);
  FSM.input(WriterMgrStopRsp::myType.id);
  FSM.transition(&ClusterMgr::wait_WriterMgrStopRsp, 1);
  FSM.definitionDone();
}

// All five connection and protocol failures collapse to Fail, and unknown values give
// UNKNOWN_RESULT. The answer handlers keep whichever of this value and mResult compares greater.
SearchResult ClusterMgr::determineResult(IntraClusterResult icResult) {
  switch (icResult) {
    case ic_Searching:
      return Searching;
    case ic_Fail:
    case ic_Error:
    case ic_ConnectionClosed:
    case ic_ConnectErr:
    case ic_ReadTimeOut:
      return Fail;
    case ic_Busy:
      return Busy;
    case ic_FileNotFound:
      return FileNotFound;
    case ic_FileFound:
      return FileFound;
    default:
      return UNKNOWN_RESULT;
  }
}

bool ClusterMgr::readVersion(const std::string& text, int& major, int& minor) {
  // Both outputs are zeroed first, so every early return leaves untouched parts at 0.
  major = 0;
  minor = 0;
  // Dots are removed before reading, so "12.5-3" becomes "125-3" and reads as major 125, minor 3.
  // "12.5" gives (125, 0).
  const std::string digits = withoutDots(text);
  std::size_t at = 0;
  bool found = false;
  if (!readNumber(digits, at, major, found)) {
    return false;
  }
  if (!found) {
    // Text that does not start with a number counts as (0, 0) and is not an error.
    return true;
  }
  while (at < digits.size() && std::isspace(static_cast<unsigned char>(digits[at]))) {
    ++at;
  }
  const std::size_t dashes = at;
  while (at < digits.size() && digits[at] == '-') {
    ++at;
  }
  // Without a dash after the major number, minor stays 0. Several dashes in a row are skipped
  // together.
  if (at == dashes) {
    return true;
  }
  // Whether the minor number had digits is ignored, so "7-" reads as (7, 0).
  return readNumber(digits, at, minor, found);
}

std::string ClusterMgr::hVer() {
  std::scoped_lock guard(sVersionLock);
  return sHVer;
}

std::string ClusterMgr::gethVerClusterId() {
  std::scoped_lock guard(sVersionLock);
  return sHVerClusterId;
}

void ClusterMgr::sethVer(const std::string& version, const std::string& clusterId) {
  std::scoped_lock guard(sVersionLock);
  sHVer = version;
  sHVerClusterId = clusterId;
}

bool ClusterMgr::getCluster(const std::string& clusterId, SdlProcessId& pid) const {
  auto it = clusterId2PidMap.find(clusterId);
  if (it == clusterId2PidMap.end()) {
    return false;
  }
  pid = it->second;
  return true;
}

// Both maps are written together so that lookups by id and by sender pid stay consistent;
// remCluster erases both.
void ClusterMgr::addCluster(const SdlProcessId& pid, const std::string& clusterId) {
  pid2ClusterIdMap[pid] = clusterId;
  clusterId2PidMap[clusterId] = pid;
}

void ClusterMgr::remCluster(const SdlProcessId& pid, const std::string& clusterId) {
  pid2ClusterIdMap.erase(pid);
  clusterId2PidMap.erase(clusterId);
}

void ClusterMgr::createCluster(const ClusterGWApiTftpPeer& tftpPeer) {
  const SDIScope scope("ClusterMgr::createCluster", SDI_TFTP_SERVE);
  SdlProcessId existing;
  // A duplicate id is refused: an existing peer must be removed, and its ClusterStopRsp handled,
  // before it can be created again.
  if (getCluster(tftpPeer.clusterId, existing)) {
    appError(this, "createCluster",
             "ClusterMgr::%s() - must remove clusterId(%s) before adding it a second time...",
             tftpPeer.clusterId);
    return;
  }
  tracef(kDetail, "Creating a new Cluster with clusterId (%s) and isclustersecure is (%s)",
         tftpPeer.clusterId.c_str(), tftpPeer.isClusterSecure ? "true" : "false");
  const SdlProcessId pid = currentChildren().createCluster(mkProcessId, tftpPeer, mSearchReqMax,
                                                           mConnectCntMax, mConnectAttemptMax);
  // A failed creation records nothing, so that id is neither searched nor routable.
  if (pid.isNull()) {
    tracef(kError, "Cluster [%s] could not be created", tftpPeer.clusterId.c_str());
    return;
  }
  // The order of mClusterIds is the order in which every search tries the clusters.
  mClusterIds.push_back(tftpPeer.clusterId);
  addCluster(pid, tftpPeer.clusterId);
  clusterMgrState().bOffClustersConfigured = true;
  clusterMgrState().setVersionAnswered(tftpPeer.clusterId, false);
}

void ClusterMgr::StartTransition(SdlSignal&) {
  const SDIScope scope("ClusterMgr::StartTransition", SDI_TFTP_SERVE);
  const ClusterMgrChildren made = currentChildren();
  if (made.createWriterMgr) {
    // Clusters get this manager as parent, and clusters are created in peer-list order.
    mWriterMgr = made.createWriterMgr(mkProcessId, mSearchRspCb);
  }
  if (!mTftpPeers.empty()) {
    tracef(kDetail, "ClusterMgr::StartTransition : First element in ClusterGWApiTftpPeer is [%s]",
           mTftpPeers.front().clusterId.c_str());
  }
  for (const ClusterGWApiTftpPeer& peer : mTftpPeers) {
    tracef(kDetail,
           "ClusterMgr::StartTransition : subsequent elements in ClusterGWApiTftpPeer is [%s]",
           peer.clusterId.c_str());
    createCluster(peer);
  }
  clusterMgrState().isSelfHVer = true;
  std::string version = hVer();
  // On success, the own version is stored with an empty cluster id. Ringlist requests are then
  // answered Fail until a peer reports a strictly higher version.
  if (getVersionInformation(version)) {
    sethVer(version, "");
    tracef(kDetail, "ClusterMgr::StartTransition : Version is [%s]", version.c_str());
  } else {
    tracef(kError, "ClusterMgr::StartTransition : Failed to fetch the version");
  }
  // This is the shared state's flag, not the static mInitialized that guards the FSM table.
  clusterMgrState().mInitialized = true;
  nextState(wait);
}

void ClusterMgr::passUp(SdlSignal& answer) { output(answer, mkParent, kNormalPriority); }

// Gives a request that cannot be routed its one answer. The result is raised to at least floor,
// and the answer goes to the parent.
template <class Rsp>
void ClusterMgr::answerUnrouted(const CSearchMsg& request, SearchResult floor) {
  Rsp answer;
  answer.mSearchMsg = request;
  if (answer.mSearchMsg.mResult < floor) {
    answer.mSearchMsg.mResult = floor;
  }
  tracef(kDetail, "No live cluster for TransID [%d] [%s], answered [%d]",
         static_cast<int>(request.mTransId), request.mFilename.c_str(),
         static_cast<int>(answer.mSearchMsg.mResult));
  passUp(answer);
}

// Ids with no live cluster are popped. The live one is sent the request and kept at the front so
// its answer can pop it. Example: with [A, B, C] and A removed, the request goes to B carrying [B,
// C].
bool ClusterMgr::sendSearchToNextLive(CSearchMsg& record) {
  while (!record.mSearchClusterIds.empty()) {
    SdlProcessId pid;
    if (getCluster(record.mSearchClusterIds.front(), pid)) {
      SearchReq request;
      request.mSearchMsg = record;
      tracef(kDetail, "Sending Search signal with TransID [%d] to Cluster [%s]",
             static_cast<int>(record.mTransId), record.mSearchClusterIds.front().c_str());
      output(request, pid, kNormalPriority);
      return true;
    }
    record.mSearchClusterIds.pop_front();
  }
  return false;
}

void ClusterMgr::wait_SearchReq(SdlSignal& signal) {
  const SDIScope scope("ClusterMgr::wait_SearchReq", SDI_TFTP_SERVE);
  CSearchMsg& request = static_cast<SearchReq&>(signal).mSearchMsg;
  if (mStopping) {
    answerUnrouted<SearchRsp>(request, Fail);
    return;
  }
  // The prefix match is case-insensitive on the first eight characters, so "RINGLIST.xml" also
  // matches.
  if (::strncasecmp(request.mFilename.c_str(), "Ringlist", 8) == 0) {
    tracef(kDetail, "ClusterMgr::wait_SearchReq[%s] Is a Ringlist File request",
           request.mFilename.c_str());
    SdlProcessId pid;
    const std::string highest = gethVerClusterId();
    if (!highest.empty() && getCluster(highest, pid)) {
      tracef(kDetail,
             "Sending Search signal with TransID [%d] to Cluster with highest version to fetch "
             "ringlist file[%s]",
             static_cast<int>(request.mTransId), highest.c_str());
      // The original signal is forwarded without a cluster list, so its answer is passed up
      // directly.
      output(signal, pid, kNormalPriority);
      return;
    }
    // Every request gets one answer: no peer runs a higher version that is still live.
    answerUnrouted<SearchRsp>(request, Fail);
    return;
  }
  // An empty list, or one with no live cluster, is answered FileNotFound.
  request.mSearchClusterIds = mClusterIds;
  if (!sendSearchToNextLive(request)) {
    answerUnrouted<SearchRsp>(request, FileNotFound);
  }
}

void ClusterMgr::wait_ServeReq(SdlSignal& signal) {
  const SDIScope scope("ClusterMgr::wait_ServeReq", SDI_TFTP_SERVE);
  CSearchMsg& request = static_cast<ServeReq&>(signal).mSearchMsg;
  // After a stop request, every new request is answered Fail at once.
  if (mStopping) {
    answerUnrouted<ServeRsp>(request, Fail);
    return;
  }
  tracef(kDetail, "Sending ServeReq signal with TransID [%d] to Cluster [%s]",
         static_cast<int>(request.mTransId), request.mClusterId.c_str());
  SdlProcessId pid;
  if (getCluster(request.mClusterId, pid)) {
    output(signal, pid, kNormalPriority);
    return;
  }
  answerUnrouted<ServeRsp>(request, Fail);
}

void ClusterMgr::wait_SearchRsp(SdlSignal& signal) {
  const SDIScope scope("ClusterMgr::wait_SearchRsp", SDI_TFTP_SERVE);
  CSearchMsg& answer = static_cast<SearchRsp&>(signal).mSearchMsg;
  const SearchResult mapped = determineResult(answer.mIcResult);
  if (mapped > answer.mResult) {
    answer.mResult = mapped;
  }
  if (answer.mResult == FileFound) {
    tracef(kDetail, "File found for the SearchReq with TransID [%d] in Cluster [%s]",
           static_cast<int>(answer.mTransId), answer.mClusterId.c_str());
    // A static file's answer comes from the writer that stored it.
    if (!answer.mIsStaticFile) {
      passUp(signal);
    }
    return;
  }
  // A miss pops the cluster that answered and tries the next live one. When none is left, the last
  // answer goes up as it is.
  if (!answer.mSearchClusterIds.empty()) {
    answer.mSearchClusterIds.pop_front();
    if (sendSearchToNextLive(answer)) {
      return;
    }
  }
  passUp(signal);
}

void ClusterMgr::wait_ServeRsp(SdlSignal& signal) {
  const SDIScope scope("ClusterMgr::wait_ServeRsp", SDI_TFTP_SERVE);
  CSearchMsg& answer = static_cast<ServeRsp&>(signal).mSearchMsg;
  const SearchResult mapped = determineResult(answer.mIcResult);
  if (mapped > answer.mResult) {
    answer.mResult = mapped;
  } else if (answer.mResult == FileFound &&
             (mapped == Fail || mapped == Busy || mapped == FileNotFound)) {
    // The client marks a serve found when the peer's header says so. When the body then broke
    // off, its cluster process may have asked another address, whose busy or not-found answer
    // still carries that mark; the writer gives no answer for a broken-off fetch, so the
    // outcome of the last exchange is passed up here.
    answer.mResult = mapped;
  }
  // A found serve is not passed up here; only failed serves reach the parent from this handler.
  if (answer.mResult == FileFound) {
    tracef(kDetail, "File found for the ServeReq with TransID [%d] in Cluster [%s]",
           static_cast<int>(answer.mTransId), answer.mClusterId.c_str());
    return;
  }
  tracef(kDetail, "Error[%d] for the ServeReq with TransID [%d] in Cluster [%s]",
         static_cast<int>(answer.mResult), static_cast<int>(answer.mTransId),
         answer.mClusterId.c_str());
  passUp(signal);
}

void ClusterMgr::wait_VersionRsp(SdlSignal& signal) {
  const SDIScope scope("ClusterMgr::wait_VersionRsp", SDI_TFTP_SERVE);
  const auto& rsp = static_cast<VersionRsp&>(signal);
  const std::string& clusterId = rsp.ClusterId.clusterId;
  const std::string& version = rsp.VersionInfo.versionInfo;
  tracef(kDetail, "ClusterMgr::wait_VersionRsp :Cluster Id from VersionRsp Signal is [%s]",
         clusterId.c_str());
  tracef(kDetail, "ClusterMgr::wait_VersionRsp :Version Info from VersionRsp Signal is [%s]",
         version.c_str());
  // An empty version is ignored entirely, and the peer is not marked answered.
  if (version.empty()) {
    return;
  }
  // Every peer entry with this id takes the version and marks the cluster as answered.
  for (ClusterGWApiTftpPeer& peer : mTftpPeers) {
    if (peer.clusterId == clusterId) {
      peer.clusterVersion = version;
      clusterMgrState().setVersionAnswered(clusterId, true);
      tracef(kDetail,
             "ClusterMgr::wait_VersionRsp : Set clusterVersion to cVinfo for Cluster Id [%s]",
             clusterId.c_str());
    }
  }
  tracef(kDetail, "ClusterMgr::wait_VersionRsp : cVInfo before reformatting is [%s]",
         version.c_str());
  int major = 0;
  int minor = 0;
  // A version that does not fit an int is still kept on the peer, but it never competes for
  // highest.
  if (!readVersion(version, major, minor)) {
    tracef(kError, "ClusterMgr::wait_VersionRsp : Version [%s] of Cluster [%s] is out of range",
           version.c_str(), clusterId.c_str());
    return;
  }
  tracef(kDetail, "ClusterMgr::wait_VersionRsp : Set clusterMajorVerNum to [%d]", major);
  tracef(kDetail, "ClusterMgr::wait_VersionRsp : Set clusterMinorVerNum to [%d]", minor);
  int highMajor = 0;
  int highMinor = 0;
  std::string highest = hVer();
  if (!highest.empty()) {
    // The stored highest is rewritten without dots and keeps its cluster id, which may be empty
    // for the own version.
    highest = withoutDots(highest);
    sethVer(highest, gethVerClusterId());
    // Our own version (or an earlier peer's accepted one) always reads; a text that does not
    // counts as (0, 0).
    if (!readVersion(highest, highMajor, highMinor)) {
      highMajor = 0;
      highMinor = 0;
    }
  }
  // Only a strictly higher version wins, so a tie keeps the earlier holder. Example: stored "9.1"
  // reads (91, 0), and a peer's "9.1-2" reads (91, 2), so the peer becomes the highest.
  if (major > highMajor || (major == highMajor && minor > highMinor)) {
    const std::string taken = withoutDots(version);
    sethVer(taken, clusterId);
    clusterMgrState().isSelfHVer = false;
    tracef(kDetail, "ClusterMgr::wait_VersionRsp :Highest Version is [%s]", taken.c_str());
    tracef(kDetail, "ClusterMgr::wait_VersionRsp :Highest Version cluster id is [%s]",
           clusterId.c_str());
  }
}

void ClusterMgr::wait_AddTftpPeer(SdlSignal& signal) {
  const SDIScope scope("ClusterMgr::wait_AddTftpPeer", SDI_TFTP_SERVE);
  const ClusterGWApiTftpPeer& peer = static_cast<AddTftpPeer&>(signal).mTftpPeerMsg;
  SdlProcessId pid;
  // For a known cluster the signal is forwarded to it. For an unknown one, a cluster is created
  // and the peer joins mTftpPeers so later VersionRsp answers can update it.
  if (getCluster(peer.clusterId, pid)) {
    tracef(kDetail, "Found Cluster [%s], hence sending AddTftpPeer signal.",
           peer.clusterId.c_str());
    output(signal, pid, kNormalPriority);
    return;
  }
  tracef(kDetail, "Not Found Cluster [%s], hence call createCluster.", peer.clusterId.c_str());
  createCluster(peer);
  mTftpPeers.push_back(peer);
}

void ClusterMgr::wait_RemTftpPeer(SdlSignal& signal) {
  const SDIScope scope("ClusterMgr::wait_RemTftpPeer", SDI_TFTP_SERVE);
  const ClusterGWApiTftpPeer& peer = static_cast<RemTftpPeer&>(signal).mTftpPeerMsg;
  SdlProcessId pid;
  if (!getCluster(peer.clusterId, pid)) {
    tracef(kDetail, "Not Found Cluster [%s], hence ignoring RemTftpPeer signal.",
           peer.clusterId.c_str());
    appError(this, "wait_RemTftpPeer", "ClusterMgr::%s() - clusterId(%s) is not active...",
             peer.clusterId);
    return;
  }
  tracef(kDetail, "Found Cluster [%s], hence sending RemTftpPeer signal.", peer.clusterId.c_str());
  // Only the first matching peer entry is removed. The maps and mClusterIds are cleared later,
  // when this cluster's ClusterStopRsp arrives.
  for (auto it = mTftpPeers.begin(); it != mTftpPeers.end(); ++it) {
    if (it->clusterId == peer.clusterId) {
      tracef(kDetail, "Removing cluster [%s] from mTftpPeers", peer.clusterId.c_str());
      mTftpPeers.erase(it);
      break;
    }
  }
  output(signal, pid, kNormalPriority);
}

void ClusterMgr::wait_ClusterMgrStopReq(SdlSignal&) {
  // mStopping is set first so that requests arriving during the stop are answered Fail.
  mStopping = true;
  for (const auto& [pid, clusterId] : pid2ClusterIdMap) {
    ClusterStopReq stop;
    output(stop, pid, kNormalPriority);
  }
  if (!mWriterMgr.isNull()) {
    WriterMgrStopReq stop;
    output(stop, mWriterMgr, kNormalPriority);
  }
  // With no cluster left there is no ClusterStopRsp to wait for.
  finishStopWhenDone();
}

void ClusterMgr::wait_ClusterStopRsp(SdlSignal& signal) {
  // The sender pid identifies the cluster. An unknown sender changes nothing but still triggers
  // the completion check.
  auto it = pid2ClusterIdMap.find(signal.mSenderPid);
  if (it != pid2ClusterIdMap.end()) {
    const std::string clusterId = it->second;
    remCluster(it->first, clusterId);
    clusterMgrState().forgetCluster(clusterId);
    // The configured flag drops only when the last cluster is gone.
    clusterMgrState().bOffClustersConfigured = !clusterId2PidMap.empty();
    tracef(kDetail, "No.of Clusters Remaining: [%d]", static_cast<int>(clusterId2PidMap.size()));
    for (auto id = mClusterIds.begin(); id != mClusterIds.end(); ++id) {
      if (*id == clusterId) {
        mClusterIds.erase(id);
        break;
      }
    }
  }
  finishStopWhenDone();
}

void ClusterMgr::finishStopWhenDone() {
  // Both conditions must hold, so a cluster stopping outside a stop (after RemTftpPeer) never ends
  // the manager.
  if (!pid2ClusterIdMap.empty() || !mStopping) {
    return;
  }
  // The parent gets exactly one ClusterMgrStopRsp, and then the manager stops itself.
  ClusterMgrStopRsp done;
  passUp(done);
  stopProcess(true);
}

// The manager does not wait for the writer manager; its answer ends nothing.
void ClusterMgr::wait_WriterMgrStopRsp(SdlSignal&) {}
