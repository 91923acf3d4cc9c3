// The service's cluster view: the installed gateway, route map and manager state of the cluster
// area (stand-ins until it is installed), and the system clock.
#include "http/ClusterView.h"

namespace {

// Holds no state: every call goes to the cluster area's installed objects at that moment, so it
// follows whatever is installed later.
class InstalledClusterView : public ClusterView {
 public:
  // ClusterView
  bool managerInitialized() override { return clusterMgrState().mInitialized.load(); }
  bool offClustersConfigured() override { return clusterMgrState().bOffClustersConfigured.load(); }
  bool selfHighestVersion() override { return clusterMgrState().isSelfHVer.load(); }
  bool lookup(CRMDB_CLUSTERROUTEMAP& row) override { return clusterRouteMap().Lookup(row); }
  void insertRouteRecord(const CRMDB_CLUSTERROUTEMAP& row) override {
    // InsertRouteRecord takes a non-const row, so a local copy is passed instead of the const
    // argument.
    CRMDB_CLUSTERROUTEMAP copy = row;
    clusterRouteMap().InsertRouteRecord(copy);
  }
  bool deleteRouteRecord(const std::string& name) override {
    // True only when the route map reports exactly one removed record.
    return clusterRouteMap().DeleteRouteRecord(name) == 1;
  }
  bool collectMACFiles(const std::string& id) override {
    return clusterRouteMap().CollectMACFiles(id);
  }
  SearchResult searchResultValue(const std::string& state) override {
    return ClusterRouteMap::SearchResultValue(state);
  }
  std::string searchResultString(SearchResult result) override {
    return ClusterRouteMap::SearchResultString(result);
  }
  int searchReq(const CSearchReq& record) override { return clusterGWApi().searchReq(record); }
  int serveReq(const CSearchReq& record) override { return clusterGWApi().serveReq(record); }
  // Wall-clock seconds, so route-record times jump if the system clock is set.
  std::time_t now() override { return std::time(nullptr); }
};

}  // namespace

// A fresh shared view each call; since views hold nothing, any two behave the same.
ClusterViewPtr defaultClusterView() { return std::make_shared<InstalledClusterView>(); }
