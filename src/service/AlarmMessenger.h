// The service's alarm set-up: the alarm library with its configuration from the database, the
// two catalogs, the three monitors, and one interface per catalog. init() is called at start-up
// and again by any raiser that finds its interface missing; raise() is the one way the service
// module sends an alarm (severity Null: the catalog's). Any thread.
#pragma once

#include <mutex>

#include "alarm/AlarmInterface.h"
#include "servicecore/ServiceAlarms.h"

class AlarmMessenger {
 public:
  // The builders raise through ServiceAlarms with the same catalogs.
  using Catalog = ServiceAlarms::Catalog;

  static void init();

  template <class... Values>
  static void raise(Catalog catalog, const char* alarm, const Values&... values) {
    AlarmInterface* target = interfaceFor(catalog);
    if (target != nullptr) {
      target->send(alarm, AlarmDefStruct::Null, values...);
    }
  }

  // The same with values gathered at run time.
  static void raiseValues(Catalog catalog, const char* alarm, AlarmValueVector& values) {
    AlarmInterface* target = interfaceFor(catalog);
    if (target != nullptr) {
      target->send(alarm, AlarmDefStruct::Null, values);
    }
  }

 private:
  // Sets the library up when needed and returns the catalog's interface (null when it failed).
  static AlarmInterface* interfaceFor(Catalog catalog);
};
