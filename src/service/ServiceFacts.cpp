// The service's implementations of the builders' interfaces in servicecore.
#include "service/ServiceFacts.h"

#include <memory>

#include "service/AlarmMessenger.h"
#include "service/CServiceModule.h"
#include "service/DSTInfo.h"
#include "servicecore/ClusterSecurity.h"
#include "servicecore/DaylightSaving.h"
#include "servicecore/RunningService.h"
#include "servicecore/ServiceAlarms.h"

namespace {

// Reads the module's static flag, so it answers even before any service object exists.
class ServiceClusterSecurity : public ClusterSecurity {
 public:
  bool clusterIsSecure() override { return CServiceModule::m_bClusterIsSecure.load(); }
};

class ServiceAlarmMessenger : public ServiceAlarms {
 public:
  // Forwards the catalog, alarm name and values unchanged.
  void raise(Catalog catalog, const char* alarm, AlarmValueVector& values) override {
    AlarmMessenger::raiseValues(catalog, alarm, values);
  }
};

class ServiceDaylightSaving : public DaylightSaving {
 public:
  TimeZoneFiles current() override { return DSTInfo::current(); }
};

// Through the one service object, which exists once the daemon has made it; nothing before.
class ServiceObject : public RunningService {
 public:
  // Each call checks pServiceModule first; before the daemon has made the module, the call does
  // nothing.
  void handleException(const odbc::SQLException& e) override {
    if (pServiceModule != nullptr) {
      pServiceModule->handleException(e);
    }
  }
  void handleException() override {
    if (pServiceModule != nullptr) {
      pServiceModule->handleException();
    }
  }
  void updateITLresetNotifyDB(int globalsettingEnumValue) override {
    if (pServiceModule != nullptr) {
      pServiceModule->updateITLresetNotifyDB(globalsettingEnumValue);
    }
  }
  // False when there is no module or when its config-file cache is empty.
  bool configFilesCached() override {
    return pServiceModule != nullptr && !pServiceModule->cache().configFileCacheEmpty();
  }
};

}  // namespace

// Each interface gets a fresh object whose ownership passes to servicecore; later builder calls go
// through these.
void installServiceFacts() {
  installClusterSecurity(std::make_unique<ServiceClusterSecurity>());
  installServiceAlarms(std::make_unique<ServiceAlarmMessenger>());
  installDaylightSaving(std::make_unique<ServiceDaylightSaving>());
  installRunningService(std::make_unique<ServiceObject>());
}
