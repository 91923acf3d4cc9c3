// What the routing of a TFTP request needs of the service around it, besides the builder,
// signer and cluster seams: the file cache, the device tables, the active CAPF node, pending
// change events, the parameter listing, the table dump and the clock. The service installs its
// implementation at start-up; until then a stand-in answers with an empty cache of its own and
// no devices. Called from request workers and cluster threads: implementations are thread-safe.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

class DeviceDirectory;

namespace tftp {

class TFTPCache;
struct CReqContext;

class RoutingServices {
 public:
  virtual ~RoutingServices() = default;
  [[nodiscard]] virtual TFTPCache& cache() = 0;
  [[nodiscard]] virtual DeviceDirectory& devices() = 0;
  // The device row's enableactivationid flag (false for an unknown device).
  [[nodiscard]] virtual bool activationIdEnabled(const std::string& pkid) = 0;
  // The address of the active CAPF node as the process-node cache gives it; 0 for none.
  [[nodiscard]] virtual std::uint32_t activeCapfNodeIp() = 0;
  // A change event waits for the configuration-file record of this key.
  [[nodiscard]] virtual bool HasWaitingEvent(const std::string& key) = 0;
  // The listing "ParamList.txt" into buf (bounded by bufsize); bytes written.
  virtual int ParamListPrint(char* buf, int bufsize) = 0;
  // Whether a request may make the service dump an in-memory table, and the dump itself.
  [[nodiscard]] virtual bool tableDumpAllowed() = 0;
  virtual void IMDBDumpPrint(const std::string& table) = 0;
  // Ends a request that holds no transfer (released, returned to its pool): a parked request
  // whose off-cluster answer came, failed or never came.
  virtual void releaseRequest(CReqContext& request) = 0;
  // The TFTP server is shutting down.
  [[nodiscard]] virtual bool shuttingDown() = 0;
  [[nodiscard]] virtual std::time_t now() = 0;
};
using RoutingServicesPtr = std::unique_ptr<RoutingServices>;

[[nodiscard]] RoutingServices& routingServices();
// Start-up, before the first request is routed.
void installRoutingServices(RoutingServicesPtr services);

}  // namespace tftp
