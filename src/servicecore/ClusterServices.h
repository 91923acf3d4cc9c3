// What the serving areas and the service ask of the cluster co-operation: the gateway that
// searches other clusters for a file and fetches it (ClusterGWApi), the route map that remembers
// per file name which cluster has it and how its search went (ClusterRouteMap), and the cluster
// manager's state flags. The cluster area implements the two interfaces; until it is installed,
// stand-ins stand for a cluster manager that runs with no other cluster: nothing is searched,
// nothing is remembered. Implementations are thread-safe (TFTP workers, HTTP processes, cluster
// threads).
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "servicecore/ServiceSignalPayloads.h"

// One route record; a new one is empty (empty texts, numbers 0). Times in seconds since the
// epoch, searchtime a duration in seconds.
struct CRMDB_CLUSTERROUTEMAP {
  std::string pkid;  // the file name, the key
  std::string clusterid;
  int count = 0;     // failed or busy searches
  int filetype = 0;  // 1 static, 0 dynamic
  long lastaccesstime = 0;
  long lastsearchtime = 0;
  std::string requeststate;  // the text of a SearchResult
  long searchtime = 0;
};

// Answers of the gateway: *type is 1 for a search answer (on the gateway's thread), 2 for a
// serve answer (on the writer thread that stored the fetched file).
using SearchRspCallback = void (*)(void* type, CSearchReq& result);

class ClusterGWApi {
 public:
  virtual ~ClusterGWApi() = default;
  // Once: creates the connection manager and the gateway; 0 on success, -1 on failure.
  virtual int start(const std::list<ClusterGWApiTftpPeer>& peers, int connectionCntMax,
                    int connectionAttemptMax, int param, SearchRspCallback searchRspCb,
                    const AuditParams& auditParams) = 0;
  // 1 when posted, 0 when the connection manager does not exist.
  virtual int sendThrottleStateReq() = 0;
  virtual int sendListenStateReq() = 0;
  // 0 when posted, -1 when the gateway is not started, stopped or absent.
  virtual int searchReq(const CSearchReq& request) = 0;
  virtual int serveReq(const CSearchReq& request) = 0;
  virtual int changeAuditParams(AuditParams& params) = 0;
  virtual int addTftpPeer(const ClusterGWApiTftpPeer& peer) = 0;
  virtual int remTftpPeer(const ClusterGWApiTftpPeer& peer) = 0;
};
using ClusterGWApiPtr = std::unique_ptr<ClusterGWApi>;

class ClusterRouteMap {
 public:
  virtual ~ClusterRouteMap() = default;
  virtual void InitCRM(std::list<ClusterGWApiTftpPeer>& peers) = 0;
  // Fills record from the map by its pkid; false when absent.
  virtual bool Lookup(CRMDB_CLUSTERROUTEMAP& record) = 0;
  // Stores record under its pkid, replacing one of the same name; 0.
  virtual int InsertRouteRecord(CRMDB_CLUSTERROUTEMAP& record) = 0;
  // 1 when a record of that name was removed, 0 when there was none.
  virtual int DeleteRouteRecord(const std::string& name) = 0;
  virtual int DeleteCluster(const std::string& clusterId) = 0;
  // Removes every record whose lower-cased name contains mac; true when any was removed.
  virtual bool CollectMACFiles(const std::string& mac) = 0;

  // "Searching", "FileNotFound", "Fail", "Busy", "FileFound", "UNKNOWN_RESULT"; any other
  // value "UndefinedResult".
  [[nodiscard]] static std::string SearchResultString(SearchResult result);
  // The reverse; a text that is none of those reads as Searching.
  [[nodiscard]] static SearchResult SearchResultValue(const std::string& text);
  // "ic_Searching" ... "ic_FileFound", "IC_UNKNOWN_RESULT"; any other value "UndefinedResult".
  [[nodiscard]] static std::string IcResultString(IntraClusterResult result);
};
using ClusterRouteMapPtr = std::unique_ptr<ClusterRouteMap>;

// The cluster manager's process-wide state, set by the cluster area and read by serving threads.
class ClusterMgrState {
 public:
  std::atomic<bool> mInitialized{false};            // the cluster manager runs
  std::atomic<bool> bOffClustersConfigured{false};  // other clusters are configured
  std::atomic<bool> isSelfHVer{false};  // this cluster runs the highest version among them

  // clusterId2VersionRspMap: a remote cluster's entry is false from the creation of its process
  // until its version answer arrives.
  void setVersionAnswered(const std::string& clusterId, bool answered);
  void forgetCluster(const std::string& clusterId);
  // True when every remote cluster has answered its version request, also when there is none.
  [[nodiscard]] bool getAllOffclusterVerRsp() const;

 private:
  mutable std::mutex m_lock;
  std::map<std::string, bool> m_clusterId2VersionRspMap;  // guarded by m_lock
};

// The installed gateway, route map and state, or the stand-ins (a manager that runs with no
// other cluster: searches and serves are refused with -1, no route record is ever found).
[[nodiscard]] ClusterGWApi& clusterGWApi();
[[nodiscard]] ClusterRouteMap& clusterRouteMap();
[[nodiscard]] ClusterMgrState& clusterMgrState();
// Start-up, before the cluster manager starts: the cluster area's implementations replace the
// stand-ins, and the state reads "not started" until the manager sets it.
void installClusterServices(ClusterGWApiPtr gateway, ClusterRouteMapPtr routeMap);

// The configured peer clusters, as the database lists them, appended to peers; none installed:
// there are none. Read once, when the engine starts the gateway.
using RemoteClustersLoader = std::function<void(std::list<ClusterGWApiTftpPeer>& peers)>;
void installRemoteClustersLoader(RemoteClustersLoader loader);
void loadRemoteClusters(std::list<ClusterGWApiTftpPeer>& peers);

// Serve answers of HTTP requests, which reach the TFTP side's answer callback, go on to the HTTP
// side's handler; none installed: they are dropped.
using HttpServeRspHandler = std::function<void(CSearchReq& result)>;
void installHttpServeRspHandler(HttpServeRspHandler handler);
void deliverHttpServeRsp(CSearchReq& result);
