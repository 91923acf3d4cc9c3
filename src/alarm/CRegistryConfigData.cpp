// In-memory alarm settings.
// Used by its owner's thread and by the alarm library under its mutex.
#include "alarm/CRegistryConfigData.h"

#include <unistd.h>

#include <array>
#include <cstdio>

#include "alarm/AlarmMonitorBase.h"

namespace {

// The node-local services of the product family (deployment data; only our own is known here).
constexpr std::array<const char*, 1> kNodeServices = {"Norva Tftp"};

}  // namespace

// Only the application id is set; the node and cluster ids stay empty until SetAppInfo and
// SetClusterInfo.
CRegistryConfigData::CRegistryConfigData(const char* appID_) {
  mAppID = appID_ != nullptr ? appID_ : "";
}

// The map is copied first; then each registered monitor that requires a server name receives the
// address of its record's first server slot.
int CRegistryConfigData::GetMonitorInformation(MonitorMap& monitorMap_) {
  monitorMap_ = mMonitorMap;
  for (const auto& [name, record] : mMonitorMap) {
    AlarmMonitorBase* monitor = record->mAlarmMonitor;
    if (monitor != nullptr && monitor->IsServerNameRequired()) {
      monitor->ServerName(&record->mServer[0]);
    }
  }
  return 0;
}

// Any failure of readFile prints the message, including a short read of an existing file.
int CRegistryConfigData::GetCatalogContent(const char* szCatalogID_, std::string& content, bool&) {
  const int result = readFile(szCatalogID_, content);
  if (result != 0) {
    std::fputs("File pointer is Null", stdout);
  }
  return result;
}

int CRegistryConfigData::SetAppInfo(const char* appID_) {
  mAppID = appID_ != nullptr ? appID_ : "";
  char host[1025] = {};
  // A failed gethostname leaves the node id empty, but 0 is still returned.
  mNodeID = ::gethostname(host, sizeof(host) - 1) == 0 ? host : "";
  return 0;
}

// Any nonzero Status enables the monitor; the alternative log is always switched off, unlike in
// the database source, where the record's earlier flag is kept.
int CRegistryConfigData::SetMonitorInformation(const char* monitorName,
                                               AlarmDefStruct::Severity logSeverityLevel,
                                               const char* remoteServer, int Status) {
  MonitorData& record = freshRecord(monitorName != nullptr ? monitorName : "");
  record.mMonitorEnabled = Status != 0;
  record.mAlarmSeverity = logSeverityLevel;
  record.mEnableAlternativeLog = false;
  splitServers(record, remoteServer != nullptr ? remoteServer : "");
  return 0;
}

int CRegistryConfigData::SetClusterInfo(const char* clusterId) {
  mClusterID = clusterId != nullptr ? clusterId : "";
  return 0;
}

// Exact, case-sensitive comparison with the list: only a listed name gives false, and any other
// text, "" included, gives true.
bool CRegistryConfigData::IsServiceEnterpriseWide(const std::string& appID_) const {
  for (const char* service : kNodeServices) {
    if (appID_ == service) {
      return false;
    }
  }
  return true;
}
