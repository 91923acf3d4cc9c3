// The device file of an analog access gateway, also built for a device on an MGCP gateway's
// endpoint: the shared gateway part, then (analog access protocol only) the network locale,
// port limit, ports and help URL. Runs on the device-file or unit-file build's thread.
#pragma once

#include <string>

#include "xml/CXMLAccessGateway.h"

class CXMLAnalogAccess : public CXMLAccessGateway {
 public:
  void BuildFromRecord(CDeviceVersionRecords& dRec, bool dp_flag);
  // Loads the device's bundle; an empty or unknown pkid leaves the element empty.
  void BuildFromId(const std::string& id, bool dp_flag);
};
