// Off-cluster search and serve for TFTP requests: search requests, search answers recorded in
// the route map (with the fetched copy of a static file moved under "/common/log/remote/"),
// serve requests with the requesting context parked until the fetched file arrives.
#include "tftp/OffClusterSearch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "platform/PlatformPath.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/PerfMonCache.h"
#include "servicecore/RequestedNameValidator.h"
#include "tftp/CReqContext.h"
#include "tftp/RoutingServices.h"
#include "tftp/TftpPacket.h"

namespace tftp {
namespace {

constexpr auto kServe = SDI_TFTP_SERVE;
constexpr const char* kRemoteFolder = "/common/log/remote/";
constexpr std::size_t kMaxMovedName = 241;
// A parked request answered other than "found" comes back later by itself after this long.
constexpr std::time_t kQueueFallbackSeconds = 2;

struct Parked {
  CReqContext* request;
  std::time_t since;
};

struct ParkedRequests {
  std::mutex lock;
  std::map<unsigned long, Parked> byTransaction;  // m_TFTPtxnMap, guarded by lock
};

ParkedRequests& parked() {
  static ParkedRequests requests;
  return requests;
}

// Removes and returns the parked request of transId; null when none.
CReqContext* takeParked(unsigned long transId) {
  std::scoped_lock guard(parked().lock);
  auto it = parked().byTransaction.find(transId);
  if (it == parked().byTransaction.end()) {
    return nullptr;
  }
  CReqContext* request = it->second.request;
  parked().byTransaction.erase(it);
  return request;
}

void answerAndRelease(CReqContext& request, int code) {
  request.sendNAK(code);
  routingServices().releaseRequest(request);
}

// Creates the folders of a name below the remote folder one by one (mode 0700); a folder that
// already exists is gone through.
void makeFolders(const std::string& target, std::size_t prefixLength, const std::string& name) {
  for (std::size_t slash = target.find('/', prefixLength + 1); slash != std::string::npos;
       slash = target.find('/', slash + 1)) {
    const std::string folder = target.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
      tracef(kServe | SDI_LEVEL_ERROR,
             "Unable to create directory in remote directory [%s] [%s] with error[%d]",
             folder.c_str(), name.c_str(), errno);
      return;
    }
  }
}

// What became of a found static file's fetched copy.
enum class CopyFate {
  Moved,       // it is the stored copy under the remote folder now
  NotMovable,  // the name cannot be a path below the remote folder
  MoveFailed,  // the move was tried and failed
};

// Removes a fetched copy that no one will read: each fetch has a copy of its own, so one left
// behind would stay until the next start.
void removeFetchedCopy(const std::string& path) {
  if (path.empty() || ::unlink(path.c_str()) == 0 || errno == ENOENT) {
    return;
  }
  tracef(kServe | SDI_LEVEL_ERROR, "Removing fetched copy [%s] failed, error[%d]", path.c_str(),
         errno);
}

CopyFate moveFetchedStaticFile(const CSearchReq& result) {
  const std::string& name = result.mFilename;
  // docs/design.md §7: a name a peer cluster sends passes the validator before a path is built.
  if (name.size() >= kMaxMovedName || !isSafeRequestedName(name)) {
    removeFetchedCopy(result.mDynFileName);
    return CopyFate::NotMovable;
  }
  const std::string prefix = platform::platformPath(kRemoteFolder);
  const std::string target = prefix + name;
  if (name.find('/') != std::string::npos && name.front() != '/') {
    makeFolders(target, prefix.size() - 1, name);
  }
  if (::rename(result.mDynFileName.c_str(), target.c_str()) == 0) {
    tracef(kServe | SDI_LEVEL_DETAILED, "mv [%s] as [%s] Success", result.mDynFileName.c_str(),
           target.c_str());
    return CopyFate::Moved;
  }
  tracef(kServe | SDI_LEVEL_ERROR, "mv failed [%s] as [%s], error[%d]", result.mDynFileName.c_str(),
         target.c_str(), errno);
  removeFetchedCopy(result.mDynFileName);
  return CopyFate::MoveFailed;
}

// Reads the fetched file into the request's buffer; false (answered or dropped) when it cannot.
bool readFetchedFile(CReqContext& request) {
  const int fd = ::open(request.m_dynFileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    tracef(kServe | SDI_LEVEL_ERROR, "open(%s) failed, Error[%d]", request.m_szFileName.c_str(),
           errno);
    routingServices().releaseRequest(request);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    tracef(kServe | SDI_LEVEL_ERROR, "fstat failed.");
    answerAndRelease(request, kFileNotFound);
    return false;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  auto bytes = std::make_shared_for_overwrite<unsigned char[]>(size + 1);
  std::size_t total = 0;
  while (total < size) {
    const ssize_t got = ::read(fd, bytes.get() + total, size - total);
    if (got <= 0) {
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (total != size) {
    tracef(kServe | SDI_LEVEL_ERROR,
           "Reading file [%s] failed. Requested [%zu] bytes, Read [%zu] bytes.",
           request.m_dynFileName.c_str(), size, total);
    answerAndRelease(request, kServerBusy);
    return false;
  }
  tracef(kServe | SDI_LEVEL_DETAILED,
         "Reading file [%s] success. Requested [%zu] bytes, Read [%zu] bytes.",
         request.m_dynFileName.c_str(), size, total);
  request.m_dynBufPtr = {bytes, bytes.get()};
  request.m_dynBufLen = static_cast<long>(size);
  return true;
}

}  // namespace

void countOffClusterRequest() { PerfMonCache::add(PERF_REQUESTS_TO_OFF_CLUSTER, 1, true); }

void uncountOffClusterRequest() {
  static_cast<void>(PerfMonCache::decreaseToZero(PERF_REQUESTS_TO_OFF_CLUSTER));
}

void dropUnreadServeCopy(const CSearchReq& result) {
  if (result.mResult == FileFound && !result.mIsStaticFile) {
    removeFetchedCopy(result.mDynFileName);
  }
}

unsigned long generateTransactionID() {
  static std::atomic<unsigned long> counter{0};
  unsigned long id = ++counter;
  while (id == 0) {
    id = ++counter;
  }
  return id;
}

int StartSearchReq(CRMDB_CLUSTERROUTEMAP& record, bool isStaticFile) {
  record.lastsearchtime = static_cast<long>(routingServices().now());
  record.requeststate = ClusterRouteMap::SearchResultString(Searching);
  SDIScope scope("StartSearchReq", kServe);
  tracef(kServe | SDI_LEVEL_DETAILED, "StartSearchReq: [%s] [%d]", record.pkid.c_str(),
         isStaticFile);
  clusterRouteMap().InsertRouteRecord(record);
  CSearchReq search(record.pkid.c_str(), static_cast<std::uint32_t>(generateTransactionID()),
                    TFTPREQUEST);
  search.mResult = Searching;
  search.mIcResult = ic_Searching;
  search.mIsStaticFile = isStaticFile;
  search.isAuthReq = false;
  tracef(kServe | SDI_LEVEL_DETAILED,
         "Sending New SearchReq signal with TransID [%u] to ClusterGWAPi", search.mTransId);
  countOffClusterRequest();
  if (clusterGWApi().searchReq(search) == -1) {
    tracef(kServe | SDI_LEVEL_ERROR, "ClusterGWAPi::searchReq Failed");
    uncountOffClusterRequest();
  }
  return 0;
}

void SearchRspCb(void* type, CSearchReq& result) {
  SDIScope scope("SearchRspCb", kServe);
  const int kind = type != nullptr ? *static_cast<int*>(type) : 0;
  if (kind == 1 || kind == 2) {
    // The count of requests pending stays a count: an answer beyond the requests sent is traced,
    // not counted.
    if (!PerfMonCache::decreaseToZero(PERF_REQUESTS_TO_OFF_CLUSTER)) {
      tracef(kServe | SDI_LEVEL_ERROR,
             "Answer [%d] with TransID [%u] for [%s] comes with no off-cluster request pending",
             kind, result.mTransId, result.mFilename.c_str());
    }
  }
  if (kind == 1) {
    tracef(kServe | SDI_LEVEL_DETAILED, "Received Search Query response from search engine");
    UpdateSearchRsp(result);
  } else if (kind == 2) {
    tracef(kServe | SDI_LEVEL_DETAILED,
           "Received Serve Query response from search engine. Protocol = [%d] isAuthReq = [%d]",
           static_cast<int>(result.mProtocolType), result.isAuthReq);
    if (result.mProtocolType == HTTPREQUEST) {
      deliverHttpServeRsp(result);
    } else if (result.mProtocolType == TFTPREQUEST) {
      ReceivedTFTPServeRsp(result);
    }
  } else {
    tracef(kServe | SDI_LEVEL_ERROR, "Received unknown response from search engine");
  }
}

int UpdateSearchRsp(CSearchReq& result) {
  SDIScope scope("UpdateSearchRsp", kServe);
  tracef(kServe | SDI_LEVEL_DETAILED,
         "SearchRsp received filename[%s] result [%d] transId [%u] clusterId [%s]isStatic [%d] "
         "DynamicFile [%s]",
         result.mFilename.c_str(), static_cast<int>(result.mResult), result.mTransId,
         result.mClusterId.c_str(), result.mIsStaticFile, result.mDynFileName.c_str());
  // A found static file whose copy could not be put in place is not there to serve: recorded
  // as a failed search, the next request searches again (up to the retry limit) instead of
  // being sent after a missing copy.
  SearchResult outcome = result.mResult;
  if (result.mResult == FileFound && result.mIsStaticFile &&
      moveFetchedStaticFile(result) == CopyFate::MoveFailed) {
    outcome = Fail;
  }
  CRMDB_CLUSTERROUTEMAP record;
  record.pkid = result.mFilename;
  if (!clusterRouteMap().Lookup(record)) {
    tracef(kServe | SDI_LEVEL_ERROR, "Received SearchRsp signal but Lookup failed [%s]",
           result.mFilename.c_str());
    return 0;
  }
  record.clusterid = result.mClusterId;
  record.requeststate = ClusterRouteMap::SearchResultString(outcome);
  record.filetype = result.mIsStaticFile ? 1 : 0;
  if (outcome == Fail || outcome == Busy) {
    ++record.count;
  }
  record.searchtime = static_cast<long>(routingServices().now()) - record.lastsearchtime;
  clusterRouteMap().InsertRouteRecord(record);
  tracef(kServe | SDI_LEVEL_DETAILED,
         "Search req updated to CRMDB [%s] [%s] [%d] time taken [%ld] secs", record.pkid.c_str(),
         record.requeststate.c_str(), record.count, record.searchtime);
  return 0;
}

int ReceivedTFTPServeRsp(CSearchReq& result) {
  SDIScope scope("ReceivedServeRsp", kServe);
  CReqContext* request = takeParked(result.mTransId);
  if (request == nullptr) {
    tracef(kServe | SDI_LEVEL_DETAILED, "Cannot find transaction ID [%u] in transaction Map!",
           result.mTransId);
    // The request gave up waiting (or was released) before its file came: no one will read it.
    dropUnreadServeCopy(result);
    return -1;
  }
  // An answer can come back before the worker that parked the request has let go of it.
  { std::scoped_lock worker(request->m_workerLock); }
  if (result.mResult == FileFound) {
    tracef(kServe | SDI_LEVEL_DETAILED, "Dynamic Filename [%s]", result.mDynFileName.c_str());
    request->m_dynFileName = result.mDynFileName.substr(0, kMaxFileName);
    request->m_ecode = CReqContext::kFetchSucceeded;
    SendFileFromProxy(request);
    return 0;
  }
  request->m_state = IDLE;
  const std::string& name = request->m_szFileName;
  if (result.mResult == FileNotFound) {
    clusterRouteMap().DeleteRouteRecord(name);
    answerAndRelease(*request, kFileNotFound);
  } else if (result.mResult == Fail || result.mResult == Busy) {
    tracef(kServe | SDI_LEVEL_DETAILED, "[%s] Error [%d] while fetching file from offcluster",
           name.c_str(), static_cast<int>(result.mResult));
    clusterRouteMap().DeleteRouteRecord(name);
    CRMDB_CLUSTERROUTEMAP record;
    record.pkid = name;
    record.clusterid = result.mClusterId;
    record.requeststate = ClusterRouteMap::SearchResultString(result.mResult);
    record.filetype = result.mIsStaticFile ? 1 : 0;
    record.count = 1;
    record.lastsearchtime = 0;
    record.searchtime = static_cast<long>(routingServices().now());
    clusterRouteMap().InsertRouteRecord(record);
    tracef(kServe | SDI_LEVEL_DETAILED,
           "Search req updated to CRMDB [%s] [%s] [%d] time taken [%ld] secs", name.c_str(),
           record.requeststate.c_str(), record.count, record.searchtime);
    answerAndRelease(*request, kServerBusy);
  } else {
    // No such answer comes from the cluster processes; the phone may ask again.
    answerAndRelease(*request, kServerBusy);
  }
  return 0;
}

void SendFileFromProxy(CReqContext* request) {
  if (request == nullptr) {
    SDIScope scope("SendFileFromProxy,Connection details empty", kServe);
    return;
  }
  SDIScope scope("SendFileFromProxy", kServe);
  try {
    if (routingServices().shuttingDown()) {
      routingServices().releaseRequest(*request);
      tracef(kServe | SDI_LEVEL_DETAILED, "Sevice Shutdown Returning, Queue Not Empty.");
      return;
    }
    if (request->m_ecode == CReqContext::kFetchSucceeded) {
      if (!readFetchedFile(*request)) {
        return;
      }
      if (!request->serve() && !request->transferOwned()) {
        routingServices().releaseRequest(*request);
      }
      return;
    }
    request->m_state = IDLE;
    request->m_bSendBusy = request->m_ecode == CReqContext::kFetchBusy;
    if (routingServices().now() - request->m_InitialRequestTime > kQueueFallbackSeconds) {
      tracef(kServe | SDI_LEVEL_DETAILED, "[%s], Too much time in Queue will make it come back.",
             request->m_CorrelationTagBuff.c_str());
    }
    answerAndRelease(*request, kServerBusy);
  } catch (const std::exception&) {
    tracef(kServe | SDI_LEVEL_ERROR, "Caught Unknown Exception, Error[%d]", errno);
    routingServices().releaseRequest(*request);
  }
}

void parkRequest(unsigned long transId, CReqContext& request, std::time_t now) {
  std::scoped_lock guard(parked().lock);
  parked().byTransaction[transId] = Parked{&request, now};
}

bool unparkRequest(unsigned long transId) { return takeParked(transId) != nullptr; }

int expireParkedRequests(std::time_t now, std::time_t maxSeconds) {
  std::vector<CReqContext*> expired;
  {
    std::scoped_lock guard(parked().lock);
    auto& map = parked().byTransaction;
    for (auto it = map.begin(); it != map.end();) {
      if (now - it->second.since > maxSeconds) {
        expired.push_back(it->second.request);
        it = map.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Answered outside the lock: each context now has this call as its one owner.
  for (CReqContext* request : expired) {
    tracef(kServe | SDI_LEVEL_ERROR, "[%s] No serve answer for transaction [%lu], giving up",
           request->m_CorrelationTagBuff.c_str(), request->m_TransID);
    request->m_state = IDLE;
    answerAndRelease(*request, kServerBusy);
  }
  return static_cast<int>(expired.size());
}

std::size_t parkedRequestCount() {
  std::scoped_lock guard(parked().lock);
  return parked().byTransaction.size();
}

int pollFor(int fd, short events, int seconds, bool monitorLink) {
  if (fd == -1) {
    return 2;
  }
  pollfd one{fd, events, 0};
  const int rc = ::poll(&one, 1, seconds * 1000);
  if (rc < 0) {
    tracef(kServe | SDI_LEVEL_ERROR, "pollFor(%d), Time(%d), poll(%d) error(%d)", events, seconds,
           fd, errno);
    return 2;
  }
  if (rc == 0) {
    if (!monitorLink) {
      tracef(kServe | SDI_LEVEL_DETAILED, "pollFor(%d), Time(%d), poll(%d) Timed-out", events,
             seconds, fd);
    }
    return 4;
  }
  if (one.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    tracef(kServe | SDI_LEVEL_DETAILED, "pollFor(%d), Time(%d), poll(%d) received error(%d)",
           events, seconds, fd, one.revents);
    return 3;
  }
  if (one.revents & POLLIN) {
    tracef(kServe | SDI_LEVEL_DETAILED, "pollFor(%d), Time(%d), poll(%d) Read Ready", events,
           seconds, fd);
    return 0;
  }
  if (one.revents & POLLOUT) {
    tracef(kServe | SDI_LEVEL_DETAILED, "pollFor(%d), Time(%d), poll(%d) Write Ready", events,
           seconds, fd);
    return 1;
  }
  if (!monitorLink) {
    tracef(kServe | SDI_LEVEL_DETAILED, "pollFor(%d), Time(%d), poll(%d) Timed-out, error(%d)",
           events, seconds, fd, one.revents);
  }
  return 4;
}

}  // namespace tftp

namespace tftp {

bool CReqContext::parkOnServeRequest(const CRMDB_CLUSTERROUTEMAP& record) {
  const std::time_t now = routingServices().now();
  const unsigned long transId = generateTransactionID();
  CSearchReq serve(m_szFileName.c_str(), static_cast<std::uint32_t>(transId), TFTPREQUEST);
  serve.mClusterId = record.clusterid;
  tracef(kServe | SDI_LEVEL_DETAILED,
         "Saved ConReq [%p]. Sending New ServeReq signal with TransID [%lu] to ClusterGWAPi",
         static_cast<void*>(this), transId);
  // Parked before the request goes out: the answer may come back on another thread at once.
  m_state = REDIRECT;
  m_TransID = transId;
  parkRequest(transId, *this, now);
  countOffClusterRequest();
  if (clusterGWApi().serveReq(serve) == -1) {
    tracef(kServe | SDI_LEVEL_ERROR, "ClusterGWApi::serveReq Failed");
    uncountOffClusterRequest();
    unparkRequest(transId);
    m_state = IDLE;
    m_TransID = 0;
    sendNAK(kServerBusy);
    return false;
  }
  return true;
}

void CReqContext::CleanupTxnMap() {
  tracef(kServe | SDI_LEVEL_DETAILED,
         "CReqContext::CleanupTxnMap() - transaction ID [%lu] associated with cReq[%s], "
         "MapSize[%zu]",
         m_TransID, m_CorrelationTagBuff.c_str(), parkedRequestCount());
  if (m_TransID == 0) {
    return;
  }
  if (unparkRequest(m_TransID)) {
    tracef(kServe | SDI_LEVEL_DETAILED,
           "CReqContext::CleanupTxnMap() - transaction ID [%lu] associated with cReq[%s] is "
           "found in transaction Map!! - Cleaning the map",
           m_TransID, m_CorrelationTagBuff.c_str());
  }
}

}  // namespace tftp
