// Alarm library set-up for the service: configuration source, catalogs, monitors, interfaces.
// The objects live for the process's life (the process ends with _exit).
#include "service/AlarmMessenger.h"

#include <memory>

#include "alarm/CDatabaseConfigData.h"
#include "alarm/EventLogAlarmMonitor.h"
#include "alarm/SDIAlarmMonitor.h"
#include "alarm/SysLogAlarmMonitor.h"
#include "service/SwitchUser.h"

namespace {

// Holds the alarm library's configuration, monitors and one interface per catalog in a single
// process-wide state that is created on first use and never destroyed. init builds only the pieces
// still null, all under one lock, so repeated calls from start-up or from raisers add nothing
// twice. interfaceFor returns the catalog's interface and runs init first when that interface is
// missing.
constexpr const char* kServiceName = "Norva Tftp";

// Every member is read and set under `lock` in this file; a null pointer means init has not built
// that piece yet.
struct AlarmState {
  std::mutex lock;
  std::unique_ptr<CDatabaseConfigData> config;  // guarded by lock
  std::unique_ptr<SDIAlarmMonitor> sdiMonitor;
  std::unique_ptr<EventLogAlarmMonitor> eventLogMonitor;
  std::unique_ptr<SysLogAlarmMonitor> sysLogMonitor;
  std::unique_ptr<AlarmInterface> generic;
  std::unique_ptr<AlarmInterface> tftp;
};

AlarmState& state() {
  static AlarmState* s = new AlarmState;  // never destroyed: monitors may still be called
  return *s;
}

}  // namespace

void AlarmMessenger::init() {
  AlarmState& s = state();
  std::scoped_lock guard(s.lock);
  // Library initialisation and both catalog bindings run once, tied to `config` being null.
  if (s.config == nullptr) {
    s.config = std::make_unique<CDatabaseConfigData>(kServiceName, nullptr, true);
    AlarmInterface::init(kServiceName, s.config.get());
    AlarmInterface::bind("TFTPAlarmCatalog");
    AlarmInterface::bind("GenericAlarmCatalog");
  }
  // The null check keeps a repeated init from registering a second monitor under the same name.
  if (s.sdiMonitor == nullptr) {
    s.sdiMonitor = std::make_unique<SDIAlarmMonitor>(kServiceName);
    AlarmInterface::registerMonitor(s.sdiMonitor.get(), "SDI");
  }
  if (s.eventLogMonitor == nullptr) {
    s.eventLogMonitor = std::make_unique<EventLogAlarmMonitor>(kServiceName, false);
    AlarmInterface::registerMonitor(s.eventLogMonitor.get(), "Event Log");
  }
  if (s.sysLogMonitor == nullptr) {
    s.sysLogMonitor = std::make_unique<SysLogAlarmMonitor>(kServiceName, nullptr);
    AlarmInterface::registerMonitor(s.sysLogMonitor.get(), "Sys Log");
  }
  if (s.generic == nullptr) {
    s.generic = std::make_unique<AlarmInterface>("GenericAlarmCatalog");
  }
  if (s.tftp == nullptr) {
    s.tftp = std::make_unique<AlarmInterface>("TFTPAlarmCatalog");
  }
}

AlarmInterface* AlarmMessenger::interfaceFor(Catalog catalog) {
  AlarmState& s = state();
  {
    std::scoped_lock guard(s.lock);
    // Any catalog other than Tftp gets the generic interface.
    AlarmInterface* found = catalog == Catalog::Tftp ? s.tftp.get() : s.generic.get();
    if (found != nullptr) {
      return found;
    }
  }
  // The inner scope has already released the guard: init takes the same non-recursive mutex, so
  // calling it while still holding the lock would deadlock.
  init();
  std::scoped_lock guard(s.lock);
  return catalog == Catalog::Tftp ? s.tftp.get() : s.generic.get();
}
