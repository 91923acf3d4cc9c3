// The time-zone data that the platform places in the TFTP folder: the version in the first line
// of "tzupdater.ver" and the names of the two time-zone files that phones fetch. Read by the
// configuration thread after the start-up read of the parameters and by the file-system
// monitor whenever the file changes; the phone builders read copies from their own threads
// through DaylightSaving (installServiceFacts).
#pragma once

#include "servicecore/DaylightSaving.h"

struct DSTInfo : TimeZoneFiles {
  // Re-reads the version file; the three texts are empty while the file is missing or empty.
  static void read();
  // A copy of the last reading.
  static DSTInfo current();
};
