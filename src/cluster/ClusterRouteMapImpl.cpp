// The cluster route map over the route-map store.
#include "cluster/ClusterRouteMapImpl.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "cluster/RouteMapFile.h"
#include "cluster/RouteMapRegistry.h"
#include "imdb/Table.h"
#include "platform/PlatformPath.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/RequestedNameValidator.h"

namespace {

constexpr auto kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr auto kError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

// The mutex is a function-local static, so it exists before the first lock call whatever the order
// of static initialisation. Being recursive, it lets a thread that already holds it take it again
// without deadlocking.
std::recursive_mutex& tftpcrmdb_mutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

// "TID[%08lx] <name>" for the scope trace of the calling thread.
class ThreadScope {
 public:
  // snprintf cuts the text to fit the 128-byte buffer and always ends it with a terminator, so a
  // long name only shortens the trace label.
  explicit ThreadScope(const char* name) {
    std::snprintf(m_name, sizeof m_name, "TID[%08lx] %s",
                  static_cast<unsigned long>(pthread_self()), name);
  }
  const char* name() const { return m_name; }

 private:
  char m_name[128];
};

// It is registered for every table change by LoadCRMDB, so any insert or remove marks the map as
// needing to be written by the next audit.
void fCallBack(CRMDB_ACTION, const CRMDB_ROW&, const CRMDB_ROW&, void*, void*) {
  ClusterRouteMapImpl::m_needPersist = true;
}

// The stored file of a static record, or "" when its name may not be put below the remote
// folder (a name from a peer or a client that escapes the folder).
std::string storedFile(const std::string& pkid) {
  // A name that fails the check maps to an empty path. fileExists reports an empty path as
  // missing, so IsDeleteCandidate drops such a record instead of touching a path outside the
  // folder.
  if (!isSafeRequestedName(pkid)) {
    return {};
  }
  return ClusterRouteMapImpl::remoteFolder() + pkid;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a symbolic link counts as present even when its target is
  // gone.
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool MatchMAC(const CRMDB_CLUSTERROUTEMAP_ROW& row, const CRMDB_CLUSTERROUTEMAP_ROW&, bool&,
              void* context) {
  const auto& mac = *static_cast<const std::string*>(context);
  // Only the record key is lowered, so the caller's mac must already be lower-case to match.
  return qtftpdb_lower_key(row.pkid_m).find(mac) != std::string::npos;
}

bool EntryInCluster(const CRMDB_CLUSTERROUTEMAP_ROW& row, const CRMDB_CLUSTERROUTEMAP_ROW&, bool&,
                    void* context) {
  return context != nullptr && row.clusterid_m == *static_cast<const std::string*>(context);
}

bool IsDeleteCandidate(const CRMDB_CLUSTERROUTEMAP_ROW& row, const CRMDB_CLUSTERROUTEMAP_ROW&,
                       bool&, void* context) {
  // Only FileFound records survive a sync. Records of file type 0 stay while their cluster is
  // still configured, and any other type stays while its stored file is on disk.
  if (ClusterRouteMap::SearchResultValue(row.requeststate_m) != FileFound) {
    return true;
  }
  if (row.filetype_m == 0) {
    const auto& clusters = *static_cast<const std::map<std::string, int>*>(context);
    // The map's values are ignored; presence of the cluster id is all that counts.
    return clusters.count(row.clusterid_m) == 0;
  }
  return !fileExists(storedFile(row.pkid_m));
}

bool IsAuditCandidate(const CRMDB_CLUSTERROUTEMAP_ROW& row, const CRMDB_CLUSTERROUTEMAP_ROW&, bool&,
                      void* context) {
  const auto& audit = *static_cast<const AuditAppObject*>(context);
  // The times are compared as unsigned seconds. For example, with now 1000 and lastsearchtime 400,
  // the age is 600, which exceeds an intervalFNF of 300, so the record goes.
  const auto now = static_cast<std::uint32_t>(audit.tv.tv_sec);
  auto age = [now](std::int32_t stamp) { return now - static_cast<std::uint32_t>(stamp); };
  switch (ClusterRouteMap::SearchResultValue(row.requeststate_m)) {
    case FileNotFound:
      // Misses age by their last search, and so do failures and busy answers on the next case,
      // each against its own interval.
      return age(row.lastsearchtime_m) > audit.intervalFNF;
    case Fail:
    case Busy:
      return age(row.lastsearchtime_m) > audit.intervalBusy;
    case FileFound:
      // A found file ages by its last access rather than its last search, so files still being
      // served are kept.
      if (age(row.lastaccesstime_m) <= audit.intervalFileFound) {
        return false;
      }
      if (row.filetype_m != 0) {
        // The stored copy of a static file is unlinked before its record is removed, keeping the
        // rule that the file under the remote folder lives only as long as its record.
        if (const std::string file = storedFile(row.pkid_m); !file.empty()) {
          ::unlink(file.c_str());
        }
      }
      return true;
    default:
      // Any other state, such as one still searching, is never aged out.
      return false;
  }
}

CRMDB_CLUSTERROUTEMAP_ROW toRow(const CRMDB_CLUSTERROUTEMAP& record) {
  CRMDB_CLUSTERROUTEMAP_ROW row;
  row.pkid_m = record.pkid;
  row.clusterid_m = record.clusterid;
  row.count_m = record.count;
  row.filetype_m = record.filetype;
  // The record's times are narrowed to the row's 32-bit fields.
  row.lastaccesstime_m = static_cast<std::int32_t>(record.lastaccesstime);
  row.lastsearchtime_m = static_cast<std::int32_t>(record.lastsearchtime);
  row.requeststate_m = record.requeststate;
  row.searchtime_m = static_cast<std::int32_t>(record.searchtime);
  return row;
}

void fromRow(const CRMDB_CLUSTERROUTEMAP_ROW& row, CRMDB_CLUSTERROUTEMAP& record) {
  record.pkid = row.pkid_m;
  record.clusterid = row.clusterid_m;
  record.count = row.count_m;
  record.filetype = row.filetype_m;
  record.lastaccesstime = row.lastaccesstime_m;
  record.lastsearchtime = row.lastsearchtime_m;
  record.requeststate = row.requeststate_m;
  record.searchtime = row.searchtime_m;
}

}  // namespace

void tftpcrmdb_lock_acquire() { tftpcrmdb_mutex().lock(); }
void tftpcrmdb_lock_release() { tftpcrmdb_mutex().unlock(); }

std::string ClusterRouteMapImpl::mapFolder() { return platform::platformPath(kMapFolder); }
std::string ClusterRouteMapImpl::remoteFolder() { return platform::platformPath(kRemoteFolder); }

void ClusterRouteMapImpl::InitCRM(std::list<ClusterGWApiTftpPeer>& tftpPeers) {
  // The value 1 only marks presence; IsDeleteCandidate tests the cluster ids with count.
  m_clusterIdMap.clear();
  for (const ClusterGWApiTftpPeer& peer : tftpPeers) {
    m_clusterIdMap[peer.clusterId] = 1;
  }
  LoadCRMDB(m_clusterIdMap);
}

int ClusterRouteMapImpl::LoadCRMDB(std::map<std::string, int>& clusterIdMap) {
  const ThreadScope scope("ClusterRouteMap::LoadCRMDB()");
  const SDIScope trace(scope.name(), SDI_TFTP_SERVE);
  // The hooks are installed only when neither is set, so a pair put in place earlier is left as it
  // is.
  if (CRMDB_LOCK::crmdb_lock_acquire == nullptr && CRMDB_LOCK::crmdb_lock_release == nullptr) {
    CRMDB_LOCK::crmdb_lock_acquire = tftpcrmdb_lock_acquire;
    CRMDB_LOCK::crmdb_lock_release = tftpcrmdb_lock_release;
    CRMDB_LOCK::crmdb_nanosleep = nullptr;
    CRMDB_LOCK::crmdb_parsejson = nullptr;
  }
  auto& table = crmdb_get_clusterroutemap_table();
  table.register_cb(CRMDB_STR_REGISTER_ALL_KEY, 7, fCallBack, nullptr);
  if (!fileExists(CRMDB_dBProcs::tableFile(mapFolder()))) {
    tracef(kDetail, "ClusterRouteMap::LoadCRMDB, ClusterRouteMap cache information not found");
  } else {
    // No database stands behind the map: the base factory's cursors are never used, since
    // the file goes straight into the table.
    CRMDB_FastAccessFactory factory;
    // The map file is read only when it exists; without it, the sync below runs on whatever the
    // table already holds.
    CRMDB_dBProcs().CRMDB_FromXml_ALL_TABLES(factory, mapFolder(), nullptr, false);
  }
  tracef(kDetail, "Starting CRMDB Sync");
  SyncCRMDB(&clusterIdMap);
  // Ring list entries are removed under both spellings after every load.
  table.remove("Ringlist.xml", nullptr);
  tracef(kDetail, "Successfully deleted Ringlist entry from CRMDB");
  table.remove("ringlist.xml", nullptr);
  tracef(kDetail, "Successfully deleted ringlist entry from CRMDB");
  return 0;
}

int ClusterRouteMapImpl::SyncCRMDB(std::map<std::string, int>* clusterIdMap) {
  CleanupCRMDB(clusterIdMap, IsDeleteCandidate);
  DeleteUnreferencedFiles(remoteFolder());
  return 0;
}

bool ClusterRouteMapImpl::Lookup(CRMDB_CLUSTERROUTEMAP& record) {
  CRMDB_CLUSTERROUTEMAP_ROW row;
  if (!crmdb_get_clusterroutemap_table().find(record.pkid, row)) {
    return false;
  }
  fromRow(row, record);
  return true;
}

bool ClusterRouteMapImpl::Lookup(const std::string& filename) {
  return crmdb_get_clusterroutemap_table().find(filename);
}

int ClusterRouteMapImpl::InsertRouteRecord(CRMDB_CLUSTERROUTEMAP& record) {
  crmdb_get_clusterroutemap_table().insert(record.pkid, toRow(record), nullptr);
  return 0;
}

int ClusterRouteMapImpl::DeleteRouteRecord(const std::string& filename) {
  return crmdb_get_clusterroutemap_table().remove(filename, nullptr) ? 1 : 0;
}

int ClusterRouteMapImpl::CleanupCRMDB(void* app_context,
                                      CRMDB_CLUSTERROUTEMAP_TABLE::MatchFunc matchFunc) {
  const ThreadScope scope("ClusterRouteMap::cleanupCRMDB()");
  const SDIScope trace(scope.name(), SDI_TFTP_SERVE);
  tracef(kDetail, "Starting cluster routemap cleanup");
  auto& table = crmdb_get_clusterroutemap_table();
  CRMDB_CLUSTERROUTEMAP_LIST list;
  // The matches are gathered first and removed afterwards, so the table is not changed while the
  // match function walks it.
  table.build_custom_list(CRMDB_CLUSTERROUTEMAP_ROW(), list, matchFunc, app_context, CRMDB_CLEAR);
  for (const auto& row : list) {
    tracef(kDetail, "Deleting %s state[%s] lastsearch[%d] lastaccess[%d] cluster[%s].",
           row->pkid_m.c_str(), row->requeststate_m.c_str(), row->lastsearchtime_m,
           row->lastaccesstime_m, row->clusterid_m.c_str());
    // A failed removal is traced and the loop goes on with the remaining rows.
    if (!table.remove(row->pkid_m, nullptr)) {
      tracef(kError, "Error while removing stale entry %s.", row->pkid_m.c_str());
    }
  }
  return 0;
}

int ClusterRouteMapImpl::DeleteCluster(const std::string& cluster_pkid) {
  const ThreadScope scope("ClusterRouteMap::DeleteCluster()");
  const SDIScope trace(scope.name(), SDI_TFTP_SERVE);
  // The id is copied so it can be passed as the non-const context that EntryInCluster reads.
  std::string clusterId = cluster_pkid;
  CleanupCRMDB(&clusterId, EntryInCluster);
  return 0;
}

bool ClusterRouteMapImpl::CollectMACFiles(const std::string& mac) {
  const SDIScope trace("CollectMACFiles", SDI_TFTP_SERVE);
  tracef(kDetail, "Searching for [%s] in IMDB", mac.c_str());
  auto& table = crmdb_get_clusterroutemap_table();
  std::string text = mac;
  CRMDB_CLUSTERROUTEMAP_LIST list;
  // A false result from building the list is traced as no match, and nothing is removed.
  if (!table.build_custom_list(CRMDB_CLUSTERROUTEMAP_ROW(), list, MatchMAC, &text, CRMDB_CLEAR)) {
    tracef(kDetail, "No matching entries in IMDB");
    return false;
  }
  for (const auto& row : list) {
    tracef(kDetail, "Matching entry in crmList : %s", row->pkid_m.c_str());
    table.remove(row->pkid_m, nullptr);
  }
  return true;
}

int ClusterRouteMapImpl::Audit(void* context) {
  CleanupCRMDB(context, IsAuditCandidate);
  return 0;
}

int ClusterRouteMapImpl::Persist() {
  CRMDB_dBProcs().CRMDB_ToXml_Any_TABLE("ClusterRouteMap", mapFolder());
  return 0;
}

int ClusterRouteMapImpl::DeleteUnreferencedFiles(const std::string& path) {
  const ThreadScope scope("ClusterRouteMap::DeleteUnreferencedFiles()");
  const SDIScope trace(scope.name(), SDI_TFTP_SERVE);
  const std::string root = remoteFolder();
  // The folders are walked depth first with an explicit stack. A folder that cannot be opened ends
  // the whole walk with -1, leaving the rest unvisited and no folder removed.
  std::vector<std::string> stack{path};
  std::vector<std::string> visited;
  while (!stack.empty()) {
    const std::string folder = stack.back();
    stack.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
      tracef(kError, "Error opening remote directory [%s].", folder.c_str());
      return -1;
    }
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") {
        continue;
      }
      std::string full = folder;
      if (full.empty() || full.back() != '/') {
        full += '/';
      }
      full += name;
      struct stat st {};
      // Links, and entries that cannot be read, are skipped, so nothing outside the tree is
      // followed or deleted.
      if (::lstat(full.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
        continue;
      }
      if (S_ISDIR(st.st_mode)) {
        stack.push_back(full + "/");
        visited.push_back(full + "/");
        continue;
      }
      // The record keys are relative to the remote folder. For example, "<remote>/a/b.cnf" is
      // looked up as "a/b.cnf", the same name that storedFile turns back into the path.
      const std::string relative =
          full.compare(0, root.size(), root) == 0 ? full.substr(root.size()) : full;
      if (!Lookup(relative)) {
        tracef(kDetail, "Deleting [%s].", full.c_str());
        ::unlink(full.c_str());
      }
    }
    ::closedir(dir);
  }
  // Folders are removed in reverse order of discovery, so children go before their parents. rmdir
  // only succeeds on folders that have become empty, so a folder still holding referenced files
  // stays.
  for (auto it = visited.rbegin(); it != visited.rend(); ++it) {
    // The remote folder itself is never removed.
    if (*it == root) {
      continue;
    }
    if (::rmdir(it->c_str()) == 0) {
      tracef(kDetail, "Deleted folder [%s].", it->c_str());
    } else {
      tracef(kDetail, "errno [%d] while deleting folder [%s].", errno, it->c_str());
    }
  }
  return 0;
}
