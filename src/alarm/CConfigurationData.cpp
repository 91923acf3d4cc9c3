// Default behaviour of the alarm configuration sources.
// Called by the alarm library as CConfigurationData.h describes.
#include "alarm/CConfigurationData.h"

#include <fcntl.h>
#include <unistd.h>

#include "alarm/AlarmUtility.h"

// Clearing drops only this source's references; records still held elsewhere through their shared
// pointers stay alive.
CConfigurationData::~CConfigurationData() {
  mMonitorMap.clear();
  mMapCatalogInfo.clear();
}

// When there is no node id the caller's string is left untouched and 7 is returned.
int CConfigurationData::GetNodeID(std::string& nodeID_) {
  if (mNodeID.empty()) {
    return 7;
  }
  nodeID_ = mNodeID;
  return 0;
}

// Always 0; an empty cluster id is handed over as empty.
int CConfigurationData::GetClusterID(std::string& clusterID_) {
  clusterID_ = mClusterID;
  return 0;
}

// The map of shared pointers is copied, so the caller and this source share the same record
// objects.
int CConfigurationData::GetMonitorInformation(MonitorMap& mapMonitorInfo_) {
  mapMonitorInfo_ = mMonitorMap;
  return 0;
}

int CConfigurationData::GetMonitorInformation(MonitorMap& mapMonitorInfo_, const std::string&) {
  return CConfigurationData::GetMonitorInformation(mapMonitorInfo_);
}

int CConfigurationData::GetCatalogContent(const char* catalogID_, std::string&,
                                          bool& isContentOrPath_) {
  // No operation fills the catalog map, so the base class never has bytes to give.
  if (catalogID_ == nullptr || mMapCatalogInfo.find(catalogID_) == mMapCatalogInfo.end()) {
    return 36;
  }
  isContentOrPath_ = false;
  return 36;
}

// A null application id is stored as empty.
int CConfigurationData::SetAppInfo(const char* appID_) {
  mAppID = appID_ != nullptr ? appID_ : "";
  return 0;
}

// Every argument is ignored; the base class keeps nothing from this call.
int CConfigurationData::SetMonitorInformation(const char*, AlarmDefStruct::Severity, const char*,
                                              int) {
  return 0;
}

// Always installs a new object under `name` instead of rewriting the old one, so a reader still
// holding the previous record sees it unchanged. An existing record's enabled flag, severity,
// alternative-log flag, registered monitor and servers are carried over as defaults for the caller
// to overwrite.
MonitorData& CConfigurationData::freshRecord(const std::string& name) {
  auto record = std::make_shared<MonitorData>();
  if (const auto it = mMonitorMap.find(name); it != mMonitorMap.end()) {
    record->mMonitorEnabled = it->second->mMonitorEnabled;
    record->mAlarmSeverity = it->second->mAlarmSeverity;
    record->mEnableAlternativeLog = it->second->mEnableAlternativeLog;
    record->mAlarmMonitor = it->second->mAlarmMonitor.load();
    for (int i = 0; i < MonitorData::kServers; ++i) {
      record->mServer[i] = it->second->mServer[i];
    }
  }
  mMonitorMap[name] = record;
  return *record;
}

// All five slots are emptied first, so a shorter list leaves no old servers behind; "a%b" fills
// slots 0 and 1 and leaves 2 to 4 empty.
void CConfigurationData::splitServers(MonitorData& record, const std::string& servers) {
  for (auto& server : record.mServer) {
    server.clear();
  }
  if (!servers.empty()) {
    AlarmUtility().ParseDeLimitedSTRs(record.mServer, servers, "%");
  }
}

// The size comes from seeking to the end, and reads repeat until that many bytes have arrived; a
// null path, a failed open or a failed seek gives 6.
int CConfigurationData::readFile(const char* path, std::string& content) {
  const int fd = path != nullptr ? ::open(path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) {
    return 6;
  }
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::close(fd);
    return 6;
  }
  content.assign(static_cast<size_t>(size), '\0');
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::read(fd, content.data() + done, content.size() - done);
    // End of file or a read error ends the loop; the size check after it decides the result.
    if (n <= 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // A short read would hand the parser a truncated catalog: refuse it.
  return done == content.size() ? 0 : 6;
}
