// Route records are read and written through the cluster view, which has its own lock; a record
// read here may change on other threads before it is stored again. The parked requests are the
// only state the writer thread shares with the router's thread.
#include "http/OffClusterSearch.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "http/ServeFile.h"
#include "platform/AsciiCase.h"
#include "platform/PlatformPath.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/RequestedNameValidator.h"
#include "tftp/OffClusterSearch.h"

namespace {

// Both masks trace under the TFTP serve area, at detailed and error level.
constexpr SDI_SystemBitType kServeDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kServeError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

// The size of a regular file that the path names itself (a link does not count); -1 when none.
long long regularFileSize(const std::string& path) {
  // lstat reports on the link itself rather than its target, so a symbolic link is refused even
  // when it points at a regular file.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return -1;
  }
  return static_cast<long long>(info.st_size);
}

}  // namespace

OffClusterSearch::OffClusterSearch(ClusterViewPtr cluster) : m_cluster(std::move(cluster)) {}

// Four outcomes come from the route record kept under the file's name. With no record, a search
// starts. A record that is searching, not found, failed or busy answers at once. A found record
// either serves the stored copy or parks the request while a peer sends the file. Every branch
// that returns Answer has already set answer.fileStatus.
OffClusterSearch::Outcome OffClusterSearch::searchFileInOffCluster(FileResponseInfo& answer) {
  SDIScope scope("ServeFile::searchFileInOffCluster", SDI_TFTP_SERVE);
  tracef(kServeDetail, "FileName = %s", answer.fileName.c_str());
  tracef(kServeDetail, "RequestID = %u", answer.requestId);
  tracef(kServeDetail, "IsStatic = %d", answer.isStatic ? 1 : 0);
  tracef(kServeDetail, "isAuthReq = %d", answer.isAuthReq ? 1 : 0);
  // docs/design.md §7: the name keys a route record and may become a path below the folder of
  // fetched copies; a name that is neither is not searched for.
  if (answer.fileName.size() > kRouteKeyLength || !isSafeRequestedName(answer.fileName)) {
    tracef(kServeDetail, "File Not Found - 404 - Failure");
    answer.fileStatus = FILE_NOT_FOUND;
    return Outcome::Answer;
  }
  // Only pkid is filled in; lookup fills the rest of the record when one is stored under that key.
  CRMDB_CLUSTERROUTEMAP record;
  record.pkid = answer.fileName;
  if (!m_cluster->lookup(record)) {
    // A fresh record holding only the key is used, so nothing the failed lookup may have left in
    // `record` is stored.
    CRMDB_CLUSTERROUTEMAP fresh;
    fresh.pkid = answer.fileName;
    StartSearchReq(fresh, answer);
    tracef(kServeDetail, "CRM DB Lookup failed, hence sending 503");
    tracef(kServeDetail, "Started the Search Request in the Off Cluster");
    answer.fileStatus = FILE_BUSY;
    return Outcome::Answer;
  }
  const SearchResult state = m_cluster->searchResultValue(record.requeststate);
  tracef(kServeDetail, "Found entry [%s] in state[%d] in CRMDB with count [%d]",
         record.pkid.c_str(), static_cast<int>(state), record.count);
  switch (state) {
    case Searching:
      tracef(kServeDetail, "File [%s] [SEARCHING]", record.pkid.c_str());
      answer.fileStatus = FILE_BUSY;
      return Outcome::Answer;
    case FileNotFound:
      // A forced search is allowed while the stored count is below kForcedSearchTries. Counts 0, 1
      // and 2 start a new search, and count 3 gives 404. The count is raised before StartSearchReq
      // stores the record, so the stored record carries the new count.
      if (answer.forceProxySearch && record.count < kForcedSearchTries) {
        tracef(kServeDetail, "Client initiated forced search for %s try[%d/%d]",
               record.pkid.c_str(), record.count, kForcedSearchTries);
        ++record.count;
        // The phone's route records are dropped before the new search starts; this only has an
        // effect for names of the shapes CheckAndDelete accepts.
        CheckAndDelete(record.pkid);
        StartSearchReq(record, answer);
        answer.fileStatus = FILE_BUSY;
      } else {
        tracef(kServeDetail, "File Not Found - 404 - Failure");
        answer.fileStatus = FILE_NOT_FOUND;
      }
      return Outcome::Answer;
    case Fail:
    case Busy:
      // Failed and busy records are retried while their stored count is below kSearchRetries. At
      // four or more the connection is closed instead of being asked to come back.
      if (record.count < kSearchRetries) {
        StartSearchReq(record, answer);
        answer.fileStatus = FILE_BUSY;
      } else {
        answer.fileStatus = CLOSE_CONNECTION;
      }
      return Outcome::Answer;
    case FileFound:
      return serveFoundRecord(record, answer);
    default:
      tracef(kServeDetail, "Unknown rstate found in CRMDB [%s] [%d]", record.pkid.c_str(),
             static_cast<int>(state));
      answer.fileStatus = FILE_NOT_FOUND;
      return Outcome::Answer;
  }
}

// The record is stored as searching before the search is posted, so requests that arrive meanwhile
// find it in the Searching case and get busy. The off-cluster counter is raised before the post
// and lowered again when the post returns -1, so it counts only posted searches.
void OffClusterSearch::StartSearchReq(CRMDB_CLUSTERROUTEMAP& record,
                                      const FileResponseInfo& answer) {
  record.lastsearchtime = static_cast<long>(m_cluster->now());
  record.requeststate = m_cluster->searchResultString(Searching);
  tracef(kServeDetail, "Inserting to CRMDB - [%s] [%d]", record.pkid.c_str(),
         answer.isStatic ? 1 : 0);
  m_cluster->insertRouteRecord(record);
  CSearchReq search;
  search.mFilename = record.pkid;
  search.mIsStaticFile = answer.isStatic;
  search.mTransId = answer.requestId;
  search.mProtocolType = TFTPREQUEST;
  search.isAuthReq = false;
  tracef(kServeDetail, "Sending New SearchReq signal with TransID [%d] to ClusterGWAPi",
         static_cast<int>(search.mTransId));
  tftp::countOffClusterRequest();
  if (m_cluster->searchReq(search) == -1) {
    tracef(kServeError, "ClusterGWAPi::searchReq Failed");
    tftp::uncountOffClusterRequest();
  }
}

// The name is taken by value, so lowering its case leaves the caller's name untouched. The length
// bounds match the accepted shapes: "kxp", twelve characters and ".tlv" make 19, and the
// six-letter prefixes make 22. In both cases `id` is the twelve characters after the prefix.
void OffClusterSearch::CheckAndDelete(std::string name) {
  tracef(kServeDetail, "FileName from CheckAndDelete is %s", name.c_str());
  platform::asciiLowerInPlace(name);
  if (name.size() < 19 || name.size() > 31) {
    return;
  }
  std::string id;
  if (name.starts_with("ctlkxp") || name.starts_with("itlkxp")) {
    id = name.substr(6, 12);
  } else if (name.starts_with("kxp")) {
    id = name.substr(3, 12);
  } else {
    return;
  }
  if (m_cluster->collectMACFiles(id)) {
    tracef(kServeDetail, "Files deleted successfully.");
  }
}

// The record is stored again with the new access time before either path is taken. A nonzero
// filetype means a copy is kept in the folder of fetched copies; zero means the file is fetched
// from the peer cluster named in the record.
OffClusterSearch::Outcome OffClusterSearch::serveFoundRecord(CRMDB_CLUSTERROUTEMAP& record,
                                                             FileResponseInfo& answer) {
  tracef(kServeDetail, "File [%s] Found in CRMDB. Sending ServeReq Signal to ClusterGWApi.",
         record.pkid.c_str());
  record.lastaccesstime = static_cast<long>(m_cluster->now());
  m_cluster->insertRouteRecord(record);
  if (record.filetype != 0) {
    return serveStoredCopy(answer);
  }
  return fetchFromPeer(record, answer);
}

OffClusterSearch::Outcome OffClusterSearch::serveStoredCopy(FileResponseInfo& answer) {
  // The name was already checked by isSafeRequestedName in searchFileInOffCluster, so it is used
  // as it stands below the folder.
  const std::string path = platform::platformPath(kRemoteFolder) + answer.fileName;
  const long long size = regularFileSize(path);
  if (size < 0) {
    tracef(kServeDetail, "File Not Found - 404 - Failure");
    // With the record deleted, the next request for the name fails the lookup in
    // searchFileInOffCluster and starts a new search; this one is asked to come back.
    m_cluster->deleteRouteRecord(answer.fileName);
    tracef(kServeDetail, "sending 503 after deleting RouteRecord");
    answer.fileStatus = FILE_BUSY;
    return Outcome::Answer;
  }
  tracef(kServeDetail, "File Found - 200 - Success");
  // From here on the answer names the full path of the copy rather than the requested name, and
  // the caller fits its byte range before sending it.
  answer.fileName = path;
  answer.fileContentLength = size;
  answer.fileStatus = FILE_FOUND;
  answer.isFileFromProxy = true;
  tracef(kServeDetail, "Sending Success FileResponse to connection object");
  return Outcome::AnswerWithRange;
}

// The serve goes to the cluster named in the record under the request's id. The connection that
// asked is parked under that id until ReceivedServeRsp takes it.
OffClusterSearch::Outcome OffClusterSearch::fetchFromPeer(const CRMDB_CLUSTERROUTEMAP& record,
                                                          FileResponseInfo& answer) {
  CSearchReq serve;
  serve.mFilename = record.pkid;
  serve.mTransId = answer.requestId;
  serve.mProtocolType = HTTPREQUEST;
  serve.mClusterId = record.clusterid;
  serve.isAuthReq = answer.isAuthReq;
  {
    // Parked before the serve is posted, so that its answer always finds the request.
    std::scoped_lock guard(m_txnMapEvent.m_mutex);
    // A second request parked under the same id replaces the connection of the first one.
    m_txnMap[serve.mTransId] = answer.senderPID;
  }
  tracef(kServeDetail,
         "Saved ConReq [%p]. Sending New ServeReq signal with TransID [%d] to "
         "ClusterGWAPi",
         static_cast<void*>(this), static_cast<int>(serve.mTransId));
  tftp::countOffClusterRequest();
  if (m_cluster->serveReq(serve) == -1) {
    tracef(kServeError, "ClusterGWApi::serveReq Failed");
    tftp::uncountOffClusterRequest();
    // No answer would ever come for it: the request is released and asked to come back.
    std::scoped_lock guard(m_txnMapEvent.m_mutex);
    m_txnMap.erase(serve.mTransId);
    answer.fileStatus = FILE_BUSY;
    return Outcome::Answer;
  }
  return Outcome::Parked;
}

// The parked entry is removed under the lock, so a second response with the same id finds nothing
// and returns -1. The file is then checked outside the lock.
int OffClusterSearch::ReceivedServeRsp(const CSearchReq& answer,
                                       std::optional<FileResponseInfo>& reply) {
  SdlProcessId connection;
  {
    std::scoped_lock guard(m_txnMapEvent.m_mutex);
    auto parked = m_txnMap.find(answer.mTransId);
    if (parked == m_txnMap.end()) {
      tracef(kServeDetail, "Cannot find transaction ID [%d] in transaction Map!",
             static_cast<int>(answer.mTransId));
      tftp::dropUnreadServeCopy(answer);
      return -1;
    }
    connection = parked->second;
    m_txnMap.erase(parked);
  }
  if (answer.mResult == FileFound) {
    tracef(kServeDetail, "Dynamic Filename [%s]", answer.mDynFileName.c_str());
    // A copy that is missing or not a regular file still gets an answer: FILE_NOT_FOUND with
    // length 0 instead of a negative size.
    const long long size = regularFileSize(answer.mDynFileName);
    if (size >= 0) {
      tracef(kServeDetail, "File Found - 200 - Success");
    } else {
      tracef(kServeDetail, "File Not Found - 404 - Failure");
    }
    reply.emplace(answer.mDynFileName, answer.mTransId, false,
                  static_cast<std::int32_t>(std::max(size, 0LL)), nullptr,
                  size >= 0 ? FILE_FOUND : FILE_NOT_FOUND, true, connection, false, false, false);
    reply->isAuthReq = answer.isAuthReq;
    reply->offClusterIp = answer.mClusterIp;
    return 0;
  }
  // Only these three results are stored as failures. Any other result is answered busy without
  // touching the route record.
  if (answer.mResult == FileNotFound || answer.mResult == Fail || answer.mResult == Busy) {
    tracef(kServeDetail, "[%s] Error [%d] while fetching file from offcluster",
           answer.mFilename.c_str(), static_cast<int>(answer.mResult));
    storeFailure(answer);
  }
  // Any other result would leave the connection waiting for ever: it is asked to come back.
  reply.emplace(answer.mFilename, answer.mTransId, false, 0, nullptr, FILE_BUSY, true, connection,
                false, false, false);
  return 0;
}

// The old record is replaced by one with count 1 and the failure's state. A later request then
// gets 404 for FileNotFound unless it forces a search, and a retry for Fail or Busy, since 1 is
// below kSearchRetries.
void OffClusterSearch::storeFailure(const CSearchReq& answer) {
  m_cluster->deleteRouteRecord(answer.mFilename);
  // Stored under the file's own name, so that the next request for it sees the failure.
  CRMDB_CLUSTERROUTEMAP failure;
  failure.pkid = answer.mFilename;
  failure.clusterid = answer.mClusterId;
  failure.requeststate = m_cluster->searchResultString(answer.mResult);
  failure.filetype = answer.mIsStaticFile ? 1 : 0;
  failure.count = 1;
  failure.lastaccesstime = 0;
  failure.lastsearchtime = 0;
  failure.searchtime = static_cast<long>(m_cluster->now()) - failure.lastsearchtime;
  m_cluster->insertRouteRecord(failure);
  tracef(kServeDetail, "Search req updated to CRMDB [%s] [%s] [%d] time taken [%ld] secs",
         failure.pkid.c_str(), failure.requeststate.c_str(), failure.count, failure.searchtime);
}

// The size is read under the same mutex the router and writer threads use for the parked requests.
std::size_t OffClusterSearch::parkedCount() {
  std::scoped_lock guard(m_txnMapEvent.m_mutex);
  return m_txnMap.size();
}

// Runs on the writer thread, so the answer is handed to the router through sendFromOtherThread
// rather than sent from here. When no request was parked, `reply` stays empty and nothing is sent.
int ReceivedServeRsp(const CSearchReq& answer) {
  SDIScope scope("ReceivedServeRsp", SDI_TFTP_SERVE);
  tracef(kServeDetail, "ReceivedServeRsp: Signal TransID[%d]", static_cast<int>(answer.mTransId));
  ServeFile* router = ServeFile::pServeFile.load();
  if (router == nullptr) {
    tracef(kServeDetail, "Sending FileResponse signal to connection object failed");
    // The router is gone (the service stops): no connection will read the copy.
    tftp::dropUnreadServeCopy(answer);
    return -1;
  }
  std::optional<FileResponseInfo> reply;
  const int result = router->offClusterSearch().ReceivedServeRsp(answer, reply);
  if (reply) {
    router->sendFromOtherThread(*reply);
    if (reply->fileStatus != FILE_BUSY) {
      tracef(kServeDetail, "FileResponse Signal sent to connection object");
    }
  }
  return result;
}
