// The route-map audit: a threaded process that every ten minutes ages stale records out of the
// cluster route map and, when the map changed since it was last written, rewrites the map file.
// The cluster gateway creates it once with the three audit intervals, forwards interval changes
// (UpdateAuditParams) and stops it (AuditStopReq, answered with AuditStopRsp).
#pragma once

#include <cstdint>

#include "cluster/ClusterRouteMapImpl.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlState.h"
#include "runtime/SdlStateMachine.h"
#include "runtime/SdlThreadedProcess.h"
#include "servicecore/RARAClusterSigs.h"

class Audit : public SdlThreadedProcess {
 public:
  static constexpr unsigned kAuditMillis = 600000;

  // Builds and starts the audit; a faulty state table is reported to the runtime's log and gives
  // the null id. Tests pass a shorter period.
  static SdlProcessId create(const SdlProcessId& parent, const AuditParams& params,
                             unsigned periodMillis = kAuditMillis);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }

  void StartTransition(SdlSignal& signal);
  void wait_AuditTimer(SdlSignal& signal);
  void wait_UpdateAuditParams(SdlSignal& signal);
  void wait_AuditStopReq(SdlSignal& signal);

  // The interval that applies to a record of the given result; 0xFFFFFFFF for one never aged.
  [[nodiscard]] std::uint32_t getAuditInterval(SearchResult result) const;
  // The context of one ageing run: now and the current intervals.
  [[nodiscard]] AuditAppObject makeAuditAppObject() const;

  static SdlProcessType myType;
  static SdlStateMachine<Audit> FSM;
  static SdlState wait;
  static bool mInitialized;

 private:
  Audit(const SdlProcessId& parent, const AuditParams& params, unsigned periodMillis);
  void initSdlStateMachine();
  void startAuditTimer();

  AuditParams m_Params;  // handler thread only
  unsigned m_periodMillis;
  AuditTimer m_timer;
  ClusterRouteMapImpl m_routeMap;
};
