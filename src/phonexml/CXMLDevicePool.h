// The "devicePool" fragment of a device pool: revert priority, name, the cached date and time,
// server group and SRST fragments, and the connection monitor duration; and the cross-cluster
// form whose "srstInfo" comes from the visiting phone's login row. Built by
// CXMLDevicePoolCache. Runs on the building thread; reads copied rows and the fragment caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class QTFTPDB_DEVICEPOOL;

class CXMLDevicePool : public CXMLElement {
 public:
  ~CXMLDevicePool() override = default;

  // The section of the pool `dpid` for a device of this cluster; `cpid` only names the device's
  // common device configuration in the trace. Nameless and empty when the pool is missing.
  void BuildFromId(const std::string& dpid, const std::string& cpid);
  // The section of the pool `dpid` for a phone of another cluster, with the SRST data of its
  // login row `emccdynamicid`; `emcc` and `cpid` only appear in the trace.
  void BuildFromId(const std::string& dpid, bool emcc, const std::string& emccdynamicid,
                   const std::string& cpid);

 private:
  // Uuid, revert priority, name and the date and time and server group fragments.
  void putHead(const QTFTPDB_DEVICEPOOL& pool);
  void putConnectionMonitorDuration(const QTFTPDB_DEVICEPOOL& pool);
};
