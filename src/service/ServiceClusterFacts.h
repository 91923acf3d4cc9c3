// What the dynamic-file builders read of this cluster and of its devices, as the service knows
// them: the version from the component-version table, and the device lookups the daemon
// installed (the active CAPF node, the device tables by name, activation ids, the OAuth mode).
#pragma once

#include <cstdint>
#include <string>

#include "http/DynamicFileServices.h"
#include "servicecore/DeviceLookups.h"
#include "servicecore/VersionInformation.h"

class ServiceClusterFacts : public ClusterFacts {
 public:
  explicit ServiceClusterFacts(DeviceLookups& lookups) : m_lookups(lookups) {}
  bool versionInformation(std::string& text) override { return getVersionInformation(text); }
  std::uint32_t activeCapfNodeIp() override { return m_lookups.activeCapfNodeIp(); }

 private:
  DeviceLookups& m_lookups;
};

class ServiceDeviceConfigDirectory : public DeviceConfigDirectory {
 public:
  explicit ServiceDeviceConfigDirectory(DeviceLookups& lookups) : m_lookups(lookups) {}
  std::optional<Device> findDevice(const std::string& name) override {
    return m_lookups.findDevice(name);
  }
  std::optional<Device> findCrossClusterDevice(const std::string& name) override {
    return m_lookups.findCrossClusterDevice(name);
  }
  bool activationIdEnabled(const std::string& pkid) override {
    return m_lookups.activationIdEnabled(pkid);
  }
  int clusterSipOAuthMode() override { return m_lookups.clusterSipOAuthMode(); }

 private:
  DeviceLookups& m_lookups;
};
