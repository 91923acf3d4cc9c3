// What the configuration-file builder needs of the running service: the file cache, the
// cluster's security mode and the legacy-file setting, the send block of a full build, the
// full-build flag, the pending group change, the "BuildStat" alarm, the trust-list host for
// loading the trust lists, the certificate-authority file and the handling of failures. The
// daemon implements it over the service object (src/daemon/ServiceBuildHost); tests give their
// own.
// Thread-safety: every member may be called from the configuration thread and from the request
// threads at once.
#pragma once

#include <memory>
#include <string>

#include "cnfbuild/TFTPList.h"

namespace tftp {
class TFTPCache;
}
class TrustListHost;

class BuildHost : public BuildFailureHandling {
 public:
  // Held while sending is blocked; its end unblocks.
  class SendBlock {
   public:
    virtual ~SendBlock() = default;
  };
  using SendBlockPtr = std::unique_ptr<SendBlock>;

  // The cache of built files.
  virtual tftp::TFTPCache& cache() = 0;
  // "ClusterSecurityMode" greater than 0.
  [[nodiscard]] virtual bool clusterIsSecure() = 0;
  // "BuildCNFType" (CNF_BUILD_TYPE).
  [[nodiscard]] virtual int buildCnfType() = 0;
  // TFTP read requests are refused while set.
  [[nodiscard]] virtual bool sendBlocked() = 0;
  [[nodiscard]] virtual SendBlockPtr blockSend() = 0;
  // A full build runs.
  virtual void setInBuildAll(bool running) = 0;
  [[nodiscard]] virtual bool inBuildAll() = 0;
  // The folder of the files served from disk (a platform path).
  [[nodiscard]] virtual std::string fileSearchPath() = 0;
  // A group change waits in the change-notification event list.
  [[nodiscard]] virtual bool groupChangePending() = 0;
  // Raises "BuildStat" with the builder's statistics.
  virtual void sendBuildStatAlarm() = 0;
  // The service's side of loading trust-list files into the cache.
  virtual TrustListHost& trustListHost() = 0;
  // Rebuilds "caconfig.json" into the cache (a full build's step).
  virtual void buildCAConfig() = 0;
};
using BuildHostPtr = std::unique_ptr<BuildHost>;
