// The device lookups of request routing answered from the in-memory device and cross-cluster
// device tables, the process-node cache (the active CAPF node) and the enterprise-parameter
// cache. Holds no state of its own: every answer reads the tables as they are now.
#pragma once

#include "servicecore/DeviceLookups.h"

class DeviceTableLookups : public DeviceLookups {
 public:
  std::optional<Device> findDevice(const std::string& name) override;
  std::optional<Device> findCrossClusterDevice(const std::string& name) override;
  bool activationIdEnabled(const std::string& pkid) override;
  std::uint32_t activeCapfNodeIp() override;
  int clusterSipOAuthMode() override;
};
