// The time-zone facts that the phone documents carry: the version in the first line of the TFTP
// folder's "tzupdater.ver" and the names of the two time-zone files that phones fetch. The
// service reads them (at start-up and whenever the file changes) and installs its reading at
// start-up; until then every text is empty, as before the service's first reading. Any thread.
#pragma once

#include <memory>
#include <string>

struct TimeZoneFiles {
  std::string m_sTzolsonVersion;
  std::string m_sTzupdater;
  std::string m_sTzupdaterLodown;
};

class DaylightSaving {
 public:
  virtual ~DaylightSaving() = default;
  // A copy of the last reading.
  [[nodiscard]] virtual TimeZoneFiles current() = 0;
};
using DaylightSavingPtr = std::unique_ptr<DaylightSaving>;

// The installed reading, or the stand-in whose texts are empty. Any thread.
[[nodiscard]] DaylightSaving& daylightSaving();
// Start-up, before any build: the service's own replaces the stand-in.
void installDaylightSaving(DaylightSavingPtr facts);
