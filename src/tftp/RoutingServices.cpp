// The stand-in routing services and the one place where the service installs its own. Until
// then the TFTP folder is served as it is: the stand-in's cache lists the folder's files afresh
// whenever it is asked for, and knows no devices, records or dumps.
#include "tftp/RoutingServices.h"

#include <optional>

#include "platform/PlatformPath.h"
#include "servicecore/InstalledService.h"
#include "servicecore/RequestedNameAnalysis.h"
#include "tftp/CReqContext.h"
#include "tftp/TFTPCache.h"

namespace tftp {
namespace {

constexpr const char* kTftpFolder = "/usr/local/vx/tftp";

class NoDevices : public DeviceDirectory {
 public:
  std::optional<Device> findDevice(const std::string&) override { return std::nullopt; }
  std::optional<Device> findCrossClusterDevice(const std::string&) override { return std::nullopt; }
};

class RoutingNotInstalled : public RoutingServices {
 public:
  TFTPCache& cache() override {
    m_cache.build_filelist(platform::platformPath(kTftpFolder).c_str());
    return m_cache;
  }
  DeviceDirectory& devices() override { return m_devices; }
  bool activationIdEnabled(const std::string&) override { return false; }
  std::uint32_t activeCapfNodeIp() override { return 0; }
  bool HasWaitingEvent(const std::string&) override { return false; }
  int ParamListPrint(char* buf, int bufsize) override {
    if (buf != nullptr && bufsize > 0) {
      buf[0] = '\0';
    }
    return 0;
  }
  bool tableDumpAllowed() override { return false; }
  void IMDBDumpPrint(const std::string&) override {}
  void releaseRequest(CReqContext& request) override { request.releaseRouting(); }
  bool shuttingDown() override { return false; }
  std::time_t now() override { return std::time(nullptr); }

 private:
  TFTPCache m_cache;
  NoDevices m_devices;
};

InstalledService<RoutingServices>& installed() {
  static InstalledService<RoutingServices> services(std::make_unique<RoutingNotInstalled>());
  return services;
}

}  // namespace

RoutingServices& routingServices() { return installed().get(); }

void installRoutingServices(RoutingServicesPtr services) {
  installed().install(std::move(services));
}

}  // namespace tftp
