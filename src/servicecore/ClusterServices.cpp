// The route-state texts, the cluster manager's state, and the stand-ins that serve until the
// cluster area is installed: a manager that runs with no other cluster, so that a file found
// nowhere locally is answered "not found" instead of being searched for.
#include "servicecore/ClusterServices.h"

#include <array>
#include <utility>

#include "servicecore/InstalledService.h"

namespace {

// ResultName pairs a SearchResult with the text kept in a route record's requeststate.
// kResultNames is the one table that both SearchResultString and SearchResultValue scan, so for
// these six values each conversion undoes the other.
struct ResultName {
  SearchResult result;
  const char* text;
};
constexpr std::array<ResultName, 6> kResultNames{{
    {Searching, "Searching"},
    {FileNotFound, "FileNotFound"},
    {Fail, "Fail"},
    {Busy, "Busy"},
    {FileFound, "FileFound"},
    {UNKNOWN_RESULT, "UNKNOWN_RESULT"},
}};

class GatewayNotBuilt : public ClusterGWApi {
 public:
  int start(const std::list<ClusterGWApiTftpPeer>&, int, int, int, SearchRspCallback,
            const AuditParams&) override {
    return -1;
  }
  int sendThrottleStateReq() override { return 0; }
  int sendListenStateReq() override { return 0; }
  int searchReq(const CSearchReq&) override { return -1; }
  int serveReq(const CSearchReq&) override { return -1; }
  int changeAuditParams(AuditParams&) override { return -1; }
  int addTftpPeer(const ClusterGWApiTftpPeer&) override { return -1; }
  int remTftpPeer(const ClusterGWApiTftpPeer&) override { return -1; }
};

class RouteMapNotBuilt : public ClusterRouteMap {
 public:
  void InitCRM(std::list<ClusterGWApiTftpPeer>&) override {}
  bool Lookup(CRMDB_CLUSTERROUTEMAP&) override { return false; }
  int InsertRouteRecord(CRMDB_CLUSTERROUTEMAP&) override { return 0; }
  int DeleteRouteRecord(const std::string&) override { return 0; }
  int DeleteCluster(const std::string&) override { return 0; }
  bool CollectMACFiles(const std::string&) override { return false; }
};

InstalledService<ClusterGWApi>& gateway() {
  static InstalledService<ClusterGWApi> installed(std::make_unique<GatewayNotBuilt>());
  return installed;
}

InstalledService<ClusterRouteMap>& routeMap() {
  static InstalledService<ClusterRouteMap> installed(std::make_unique<RouteMapNotBuilt>());
  return installed;
}

ClusterMgrState& makeStandInState() {
  static ClusterMgrState state;
  state.mInitialized = true;
  state.isSelfHVer = true;
  return state;
}

struct HttpServeRsp {
  std::mutex lock;
  HttpServeRspHandler handler;  // guarded by lock
};

struct RemoteClusters {
  std::mutex lock;
  RemoteClustersLoader loader;  // guarded by lock
};

RemoteClusters& remoteClusters() {
  static RemoteClusters installed;
  return installed;
}

HttpServeRsp& httpServeRsp() {
  static HttpServeRsp installed;
  return installed;
}

}  // namespace

// This is a linear scan of the six pairs. For example, Busy gives "Busy", while an integer cast to
// SearchResult that is not in the table gives "UndefinedResult".
std::string ClusterRouteMap::SearchResultString(SearchResult result) {
  for (const auto& name : kResultNames) {
    if (name.result == result) {
      return name.text;
    }
  }
  return "UndefinedResult";
}

// The match is exact and case-sensitive. "busy", "" and "UndefinedResult" all read as Searching,
// so a value outside the table does not survive a round trip.
SearchResult ClusterRouteMap::SearchResultValue(const std::string& text) {
  for (const auto& name : kResultNames) {
    if (text == name.text) {
      return name.result;
    }
  }
  return Searching;
}

// operator[] adds the entry when it is missing. A first call with false registers a cluster whose
// version answer is still awaited.
void ClusterMgrState::setVersionAnswered(const std::string& clusterId, bool answered) {
  std::scoped_lock guard(m_lock);
  m_clusterId2VersionRspMap[clusterId] = answered;
}

// Erasing an id that has no entry changes nothing.
void ClusterMgrState::forgetCluster(const std::string& clusterId) {
  std::scoped_lock guard(m_lock);
  m_clusterId2VersionRspMap.erase(clusterId);
}

// The lock is held for the whole scan. For example, {A:true, B:false} gives false, and an empty
// map gives true.
bool ClusterMgrState::getAllOffclusterVerRsp() const {
  std::scoped_lock guard(m_lock);
  for (const auto& [id, answered] : m_clusterId2VersionRspMap) {
    if (!answered) {
      return false;
    }
  }
  return true;
}

ClusterGWApi& clusterGWApi() { return gateway().get(); }

ClusterRouteMap& clusterRouteMap() { return routeMap().get(); }

// Every caller shares this one object. Installing only clears its flags and never replaces it, so
// references taken before start-up stay valid.
ClusterMgrState& clusterMgrState() {
  static ClusterMgrState& state = makeStandInState();
  return state;
}

// The running flags are cleared before the implementations are installed, and they stay "not
// started" until the cluster manager sets them. bOffClustersConfigured and the version map are
// left as they are.
void installClusterServices(ClusterGWApiPtr gatewayApi, ClusterRouteMapPtr routes) {
  clusterMgrState().mInitialized = false;
  clusterMgrState().isSelfHVer = false;
  gateway().install(std::move(gatewayApi));
  routeMap().install(std::move(routes));
}

// Replacing the handler does not affect a delivery that has already copied the previous one.
void installHttpServeRspHandler(HttpServeRspHandler handler) {
  std::scoped_lock guard(httpServeRsp().lock);
  httpServeRsp().handler = std::move(handler);
}

// The handler is copied under the lock so that it can be called after the lock is released. With
// no handler installed, the result is dropped.
void deliverHttpServeRsp(CSearchReq& result) {
  HttpServeRspHandler handler;
  {
    std::scoped_lock guard(httpServeRsp().lock);
    handler = httpServeRsp().handler;
  }
  // Called outside the lock: the handler posts to the HTTP processes and may take their locks.
  if (handler) {
    handler(result);
  }
}

// This follows the same pattern as the HTTP serve handler: it is replaced under the lock and
// copied out before use.
void installRemoteClustersLoader(RemoteClustersLoader loader) {
  std::scoped_lock guard(remoteClusters().lock);
  remoteClusters().loader = std::move(loader);
}

// With no loader installed, peers is left unchanged, which means there are no remote clusters.
void loadRemoteClusters(std::list<ClusterGWApiTftpPeer>& peers) {
  RemoteClustersLoader loader;
  {
    std::scoped_lock guard(remoteClusters().lock);
    loader = remoteClusters().loader;
  }
  if (loader) {
    loader(peers);
  }
}
