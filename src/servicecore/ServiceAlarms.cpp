// The stand-in alarms (nothing raised) and the installed ones.
#include "servicecore/ServiceAlarms.h"

#include "servicecore/InstalledService.h"

namespace {

class NoAlarms : public ServiceAlarms {
 public:
  void raise(Catalog, const char*, AlarmValueVector&) override {}
};

// Created on first use by either serviceAlarms or the install, so static start-up order does not
// matter.
InstalledService<ServiceAlarms>& installed() {
  static InstalledService<ServiceAlarms> alarms(std::make_unique<NoAlarms>());
  return alarms;
}

}  // namespace

ServiceAlarms& serviceAlarms() { return installed().get(); }

void installServiceAlarms(ServiceAlarmsPtr alarms) { installed().install(std::move(alarms)); }
