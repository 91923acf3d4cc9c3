// The alarm settings of this node read from the configuration database through the database
// layer's default data source: the service type and cluster id (SetAppInfo) and every
// AlarmConfig row of the application's service on a node whose name resolves to this host's
// IPv4 address (GetMonitorInformation). The service makes one for "Norva Tftp" before the alarm
// library starts. Called by the alarm library (see CConfigurationData.h for the threads).
#pragma once

#include "alarm/CConfigurationData.h"

class CDatabaseConfigData : public CConfigurationData {
 public:
  static constexpr int kHostNameSize = 1025;

  CDatabaseConfigData(const char* appID_, const char* DSN, bool useDatabase);
  CDatabaseConfigData(const char* appID, const char* clusterID, const char* nodeID, const char* DSN,
                      bool useDatabase);

  // 0; 1 the service type is 11; 3 no node name; 4 no cluster id; 85 the database failed.
  int SetAppInfo(const char* appID_) override;
  // 0 read at least one row of this node; 82 the host's name does not resolve; 86 no row.
  // Database exceptions reach the caller.
  int GetMonitorInformation(MonitorMap& mapMonitorInfo_) override;
  // Applies one change record of table "alarmconfig" (insert or update) of this node's service
  // row: 0 applied (or an empty text), 86 not such a record. Hands registered monitors that
  // want them their servers at once.
  int GetMonitorInformation(MonitorMap& mapMonitorInfo_, const std::string& dbString) override;
  int GetCatalogContent(const char* catalogId_, std::string& content,
                        bool& isContentOrPath_) override;
  // Sets one monitor's settings in memory only (enabled, threshold, servers); 0.
  virtual int SetMonitorInformation(const char* monitorName,
                                    AlarmDefStruct::Severity logSeverityLevel,
                                    const char* remoteServer);
  using CConfigurationData::SetMonitorInformation;
  int getAppType(const char* appId) const;

  const char* hostName() const { return myHostName; }

 private:
  // Constant after construction.
  const bool mUseDatabase;
  const std::string mDSN;  // kept; the database layer's default data source is used
  char myHostName[kHostNameSize] = {};

  std::string fkLocalNodeService;  // this node's service row, learned by the last full read
};
