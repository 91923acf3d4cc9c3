// What HTTP file serving asks of the cluster co-operation, in its own terms: the cluster
// manager's flags, the route map of files found on other clusters, the off-cluster gateway and
// the clock of the route records. The service's view reads the cluster area's objects; tests
// give a fake. Called from the router's thread, the runtime's router thread (static-file
// processes) and a writer thread (completion of a serve): implementations are thread-safe.
#pragma once

#include <ctime>
#include <memory>
#include <string>

#include "servicecore/ClusterServices.h"
#include "servicecore/ServiceSignalPayloads.h"

class ClusterView {
 public:
  virtual ~ClusterView() = default;

  // The cluster manager has started / peer clusters are configured / this cluster has the
  // highest version among them.
  virtual bool managerInitialized() = 0;
  virtual bool offClustersConfigured() = 0;
  virtual bool selfHighestVersion() = 0;

  // Route map: the record of row.pkid (true when found); insert or replace by key; remove by
  // name (true when one was removed); remove every record whose lower-cased name contains `id`
  // (true when any was).
  virtual bool lookup(CRMDB_CLUSTERROUTEMAP& row) = 0;
  virtual void insertRouteRecord(const CRMDB_CLUSTERROUTEMAP& row) = 0;
  virtual bool deleteRouteRecord(const std::string& name) = 0;
  virtual bool collectMACFiles(const std::string& id) = 0;
  // A record's state name as a result (unknown names count as Searching), and back.
  virtual SearchResult searchResultValue(const std::string& state) = 0;
  virtual std::string searchResultString(SearchResult result) = 0;

  // Posts a copy of the record to the off-cluster gateway: 0, or -1 when it is not running.
  virtual int searchReq(const CSearchReq& record) = 0;
  virtual int serveReq(const CSearchReq& record) = 0;

  // Seconds since the epoch, for the route records' times.
  virtual std::time_t now() = 0;
};

// Shared by the router and every static-file process it makes, which may outlive one another.
using ClusterViewPtr = std::shared_ptr<ClusterView>;

// The service's view over the cluster area.
ClusterViewPtr defaultClusterView();
