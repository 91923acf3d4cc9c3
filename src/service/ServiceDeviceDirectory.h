// The HTTP dynamic-file builders' device lookups: the in-memory device tables, and the cluster's
// SIP OAuth mode as the service reads its parameters. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "http/DynamicFileServices.h"
#include "servicecore/TableDeviceDirectory.h"

class ServiceDeviceDirectory : public DeviceConfigDirectory {
 public:
  explicit ServiceDeviceDirectory(std::function<long()> clusterOAuthMode)
      : m_clusterOAuthMode(std::move(clusterOAuthMode)) {}

  std::optional<Device> findDevice(const std::string& name) override {
    return m_tables.findDevice(name);
  }
  std::optional<Device> findCrossClusterDevice(const std::string& name) override {
    return m_tables.findCrossClusterDevice(name);
  }
  bool activationIdEnabled(const std::string& pkid) override {
    return TableDeviceDirectory::activationIdEnabled(pkid);
  }
  int clusterSipOAuthMode() override { return static_cast<int>(m_clusterOAuthMode()); }

 private:
  TableDeviceDirectory m_tables;
  const std::function<long()> m_clusterOAuthMode;
};
