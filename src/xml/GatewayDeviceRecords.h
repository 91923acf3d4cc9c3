// The device bundle a gateway build loads for itself (an endpoint's device on an MGCP gateway),
// with the service's constants. One per build, on the building thread.
#pragma once

#include <string>

#include "loader/DeviceVersionRecords.h"

class GatewayDeviceRecords : public QTFTPDB_DeviceVersionRecords {
 public:
  GatewayDeviceRecords();
  // Loads device `id`; true when the device row was found.
  bool load(const std::string& id);
};
