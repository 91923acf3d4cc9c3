// The device lookups of the request paths over the in-memory tables: a device by name (the
// device table's name index, letter case ignored), a cross-cluster device by its device name
// (letter case ignored), whether a device waits for its activation id, and the cluster's SIP
// OAuth mode (read through the function given). Used by the TFTP routing and the HTTP
// dynamic-file builders; any thread (each lookup runs under the tables' own lock).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "servicecore/RequestedNameAnalysis.h"

class TableDeviceDirectory : public DeviceDirectory {
 public:
  // DeviceDirectory
  std::optional<Device> findDevice(const std::string& name) override;
  std::optional<Device> findCrossClusterDevice(const std::string& name) override;

  // The device row's "enableactivationid"; false for a key the table does not hold.
  [[nodiscard]] static bool activationIdEnabled(const std::string& pkid);
};
