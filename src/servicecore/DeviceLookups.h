// What request routing reads of the device tables and the cluster before a device's file is
// built on demand: devices and cross-cluster devices by name, a device's activation-id flag,
// the active CAPF node's address and the cluster's OAuth mode. The builders' area answers from
// the in-memory tables and its caches; until the daemon installs that, nothing is found and
// no device's file is built. Implementations are thread-safe (request workers of both servers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "servicecore/RequestedNameAnalysis.h"

class DeviceLookups : public DeviceDirectory {
 public:
  // The device row of `pkid` exists and its enableactivationid flag is set.
  virtual bool activationIdEnabled(const std::string& pkid) = 0;
  // The active CAPF node's IPv4 address as the 32-bit number a "CTLCAPF" file name spells in
  // hexadecimal (0: none).
  virtual std::uint32_t activeCapfNodeIp() = 0;
  // The enterprise parameter "ClusterSIPOAuthMode" (0 when unset).
  virtual int clusterSipOAuthMode() = 0;
};
using DeviceLookupsPtr = std::unique_ptr<DeviceLookups>;

// Finds nothing: no device, no CAPF node, OAuth off.
class NoDeviceLookups : public DeviceLookups {
 public:
  std::optional<Device> findDevice(const std::string&) override { return std::nullopt; }
  std::optional<Device> findCrossClusterDevice(const std::string&) override { return std::nullopt; }
  bool activationIdEnabled(const std::string&) override { return false; }
  std::uint32_t activeCapfNodeIp() override { return 0; }
  int clusterSipOAuthMode() override { return 0; }
};
