// The stand-in service (no service object yet) and the installed one.
#include "servicecore/RunningService.h"

#include "servicecore/InstalledService.h"

namespace {

class NoServiceYet : public RunningService {
 public:
  void handleException(const odbc::SQLException&) override {}
  void handleException() override {}
  void updateITLresetNotifyDB(int) override {}
  bool configFilesCached() override { return false; }
};

// Function-local static, created on first use by either the lookup or the install, so neither
// depends on start-up order.
InstalledService<RunningService>& installed() {
  static InstalledService<RunningService> service(std::make_unique<NoServiceYet>());
  return service;
}

}  // namespace

RunningService& runningService() { return installed().get(); }

void installRunningService(RunningServicePtr service) { installed().install(std::move(service)); }
