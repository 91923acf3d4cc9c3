// Where the alarm library learns about its environment: application, node and cluster ids, the
// monitors configured for this node with their settings, and the bytes of a catalog file. The
// base class keeps settings in memory; CDatabaseConfigData reads them from the database and
// CRegistryConfigData keeps what its owner sets. The library calls a source under its mutex,
// except the full read of a re-read, which fills fresh records that the library installs under
// its mutex (so a dispatch never sees a half-written record).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "alarm/AlarmDefStruct.h"

class AlarmMonitorBase;

// The settings of one monitor. A record published to the library's registry is not changed
// again except for mAlarmMonitor, which the library sets under its mutex.
struct MonitorData {
  static constexpr int kServers = 5;

  bool mMonitorEnabled = false;
  AlarmDefStruct::Severity mAlarmSeverity = AlarmDefStruct::Emergency;
  std::string mServer[kServers];                          // configured order; empty = free slot
  std::atomic<AlarmMonitorBase*> mAlarmMonitor{nullptr};  // borrowed; set by registration
  bool mEnableAlternativeLog = false;
};

using MonitorDataPtr = std::shared_ptr<MonitorData>;
using MonitorMap = std::map<std::string, MonitorDataPtr>;
using MapCatalogInfo = std::map<std::string, std::string>;

class CConfigurationData {
 public:
  CConfigurationData() = default;
  virtual ~CConfigurationData();
  CConfigurationData(const CConfigurationData&) = delete;
  CConfigurationData& operator=(const CConfigurationData&) = delete;

  // 7 when the node id is empty.
  virtual int GetNodeID(std::string& nodeID_);
  virtual int GetClusterID(std::string& clusterID_);
  // Replaces the caller's map by a copy of this source's map (the same records).
  virtual int GetMonitorInformation(MonitorMap& mapMonitorInfo_);
  // One database change record (the change-notification text; a CDBString is one); the base
  // ignores it and gives the settings as they are.
  virtual int GetMonitorInformation(MonitorMap& mapMonitorInfo_, const std::string& dbString);
  // The whole bytes of the catalog file `catalogID_` (a path); 0, else 6 (unreadable) or 36.
  virtual int GetCatalogContent(const char* catalogID_, std::string& content,
                                bool& isContentOrPath_);
  virtual int SetAppInfo(const char* appID_);
  virtual int SetMonitorInformation(const char* monitorName, AlarmDefStruct::Severity severity,
                                    const char* remoteServer, int Status);

  const std::string& nodeId() const { return mNodeID; }
  const std::string& clusterId() const { return mClusterID; }
  const std::string& appId() const { return mAppID; }

 protected:
  // A fresh record for `name` in mMonitorMap: never rewrites one the library may be reading.
  MonitorData& freshRecord(const std::string& name);
  static void splitServers(MonitorData& record, const std::string& servers);
  static int readFile(const char* path, std::string& content);

  MonitorMap mMonitorMap;
  MapCatalogInfo mMapCatalogInfo;
  std::string mClusterID;
  std::string mNodeID;
  std::string mAppID;
};
