// The search on the other clusters for a file this cluster has not found: from the file's route
// record the router's answer becomes busy (a search runs or was just started), not found, a
// closed connection after repeated failures, the locally stored copy of a file fetched earlier,
// or no answer yet while the file is fetched from a peer for this one request (a parked
// request, completed by ReceivedServeRsp). The decisions run on the router's thread; the
// completion runs on a writer thread of the cluster processes and shares only the parked
// requests, under their mutex.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "http/ClusterView.h"
#include "runtime/SdlProcessId.h"
#include "servicecore/FileSignals.h"
#include "servicecore/ThreadSignalEvent.h"

class OffClusterSearch {
 public:
  enum class Outcome {
    Answer,           // send the answer as it now is
    AnswerWithRange,  // fit its byte range first, then send it
    Parked,           // no answer now: a serve fetches the file
  };

  static constexpr int kForcedSearchTries = 3;
  static constexpr int kSearchRetries = 4;
  static constexpr std::size_t kRouteKeyLength = 259;
  static constexpr const char* kRemoteFolder = "/common/log/remote/";

  explicit OffClusterSearch(ClusterViewPtr cluster);
  OffClusterSearch(const OffClusterSearch&) = delete;
  OffClusterSearch& operator=(const OffClusterSearch&) = delete;

  bool managerInitialized() const { return m_cluster->managerInitialized(); }
  bool offClustersConfigured() const { return m_cluster->offClustersConfigured(); }

  // Router thread: decides on one not-found answer, changing it in place.
  Outcome searchFileInOffCluster(FileResponseInfo& answer);
  // Router thread: marks the record as searching, stores it and posts a search.
  void StartSearchReq(CRMDB_CLUSTERROUTEMAP& record, const FileResponseInfo& answer);
  // Router thread: drops the route records of the phone a name belongs to.
  void CheckAndDelete(std::string name);

  // Writer thread: takes the request parked under the answer's transaction id and fills
  // `reply` with what its connection gets. -1 when no request is parked under that id.
  int ReceivedServeRsp(const CSearchReq& answer, std::optional<FileResponseInfo>& reply);

  std::size_t parkedCount();

 private:
  Outcome serveFoundRecord(CRMDB_CLUSTERROUTEMAP& record, FileResponseInfo& answer);
  Outcome serveStoredCopy(FileResponseInfo& answer);
  Outcome fetchFromPeer(const CRMDB_CLUSTERROUTEMAP& record, FileResponseInfo& answer);
  void storeFailure(const CSearchReq& answer);

  // Constant after construction.
  const ClusterViewPtr m_cluster;

  // Only the mutex of the event is used.
  ThreadSignalEvent m_txnMapEvent;
  std::map<std::uint32_t, SdlProcessId> m_txnMap;  // guarded by m_txnMapEvent.m_mutex
};

// Writer thread, the search-response callback of serve answers for HTTP requests: completes
// the parked request through the router. 0, or -1 when nothing is parked under the answer's id.
int ReceivedServeRsp(const CSearchReq& answer);
