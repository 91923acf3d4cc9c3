// An alarm configuration source whose settings its owner sets in memory (no database): used
// where a program configures its monitors itself. Called as CConfigurationData.h describes.
#pragma once

#include "alarm/CConfigurationData.h"

class CRegistryConfigData : public CConfigurationData {
 public:
  CRegistryConfigData() = default;
  explicit CRegistryConfigData(const char* appID_);

  using CConfigurationData::GetMonitorInformation;
  // Copies the settings and hands every registered monitor that wants them its servers.
  int GetMonitorInformation(MonitorMap& monitorMap_) override;
  // The file's bytes; 6 (with "File pointer is Null" on standard output) when unreadable.
  int GetCatalogContent(const char* szCatalogID_, std::string& content,
                        bool& bIsContentOrPath_) override;
  // The application name and this host's node name.
  int SetAppInfo(const char* appID_) override;
  int SetMonitorInformation(const char* monitorName, AlarmDefStruct::Severity logSeverityLevel,
                            const char* remoteServer, int Status) override;
  int SetClusterInfo(const char* clusterId);
  // False for the services of this product family on the node, true for any other name.
  bool IsServiceEnterpriseWide(const std::string& appID_) const;
  std::string getLocalHostName() const { return ""; }
};
