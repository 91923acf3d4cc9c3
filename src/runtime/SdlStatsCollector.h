// The statistics collector's entry points that the core calls (per-signal timings while the
// collector is switched on). INTERIM: the collector itself (console thread on standard input,
// timing tables, dumps) is added later; until then it is never enabled and records nothing.
#pragma once

#include "runtime/SdlTypes.h"

class SdlStatsCollector {
 public:
  static bool StatsCollectorEnabled() { return false; }
  static void startStatsThread() {}
  static void addStats(SdlSignalId, SdlProcessNumber, SdlStateId, double) {}
  static void addCreateCopyStats(SdlSignalId, double) {}
};
