// The cluster route map: for every file name searched for on the peer clusters, how the last
// search went. The service's request paths consult and update it through the ClusterRouteMap
// interface; the audit ages it out and writes it to its file. Records live in the route-map
// store (one table, its own recursive lock); static files fetched from peers are kept under the
// remote folder for as long as their record lives. Thread-safe: every operation takes the
// store's lock.
#pragma once

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "cluster/RouteMapStore.h"
#include "servicecore/ClusterServices.h"

// The context of one ageing run.
struct AuditAppObject {
  std::uint32_t intervalFileFound = 0;
  std::uint32_t intervalFNF = 0;
  std::uint32_t intervalBusy = 0;
  timeval tv{};
};

// The store's lock: one process-wide recursive mutex.
void tftpcrmdb_lock_acquire();
void tftpcrmdb_lock_release();

class ClusterRouteMapImpl : public ClusterRouteMap {
 public:
  static constexpr const char* kMapFolder = "/usr/local/vx/tftp/tftpcfg";
  static constexpr const char* kRemoteFolder = "/common/log/remote/";

  // Start-up: remembers the configured peer clusters, installs the lock, loads the map file and
  // cleans what it loaded.
  void InitCRM(std::list<ClusterGWApiTftpPeer>& tftpPeers) override;
  bool Lookup(CRMDB_CLUSTERROUTEMAP& record) override;
  bool Lookup(const std::string& filename);
  int InsertRouteRecord(CRMDB_CLUSTERROUTEMAP& record) override;
  int DeleteRouteRecord(const std::string& filename) override;
  int DeleteCluster(const std::string& cluster_pkid) override;
  bool CollectMACFiles(const std::string& mac) override;
  // Ages the map out; context is an AuditAppObject.
  int Audit(void* context);
  // Writes the map file.
  int Persist();

  int CleanupCRMDB(void* app_context, CRMDB_CLUSTERROUTEMAP_TABLE::MatchFunc matchFunc);
  int SyncCRMDB(std::map<std::string, int>* clusterIdMap);
  int LoadCRMDB(std::map<std::string, int>& clusterIdMap);
  // Removes the files under path that no record refers to; 0, or -1 when a folder cannot be
  // opened.
  int DeleteUnreferencedFiles(const std::string& path);

  // The folders as this process sees them (platform paths).
  static std::string mapFolder();
  static std::string remoteFolder();

  // Set by every change of the map; the audit clears it when it writes the file. Read and
  // written by several threads, hence atomic.
  static inline std::atomic<bool> m_needPersist{false};

 private:
  std::map<std::string, int> m_clusterIdMap;  // configured peer clusters; start-up only
};
