// The service's alarms as the builders raise them ("BuildStat", "NoTelvaneFound"): one alarm of
// a catalog with its values, at the catalog's severity. The service installs its alarm set-up
// at start-up; until then an alarm goes nowhere, as no alarm library is set up for the builders
// on their own (tools and tests). Any thread.
#pragma once

#include <memory>

#include "alarm/AlarmValue.h"

class ServiceAlarms {
 public:
  enum class Catalog { Tftp, Generic };

  virtual ~ServiceAlarms() = default;
  virtual void raise(Catalog catalog, const char* alarm, AlarmValueVector& values) = 0;
};
using ServiceAlarmsPtr = std::unique_ptr<ServiceAlarms>;

// The installed alarms, or the stand-in that raises nothing. Any thread.
[[nodiscard]] ServiceAlarms& serviceAlarms();
// Start-up, before any build: the service's own replaces the stand-in.
void installServiceAlarms(ServiceAlarmsPtr alarms);
