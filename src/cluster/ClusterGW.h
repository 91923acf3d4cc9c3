// The cluster gateway: the root process of the off-cluster search. The gateway API creates it
// once and sends every request in its name; it creates the cluster manager and the route-map
// audit, relays requests to them and turns every answer that reaches it into one call of the
// service's response callback, on its own thread. post/postToAudit are called from foreign
// threads (under the API lock); the handlers run on the gateway's reader thread.
#pragma once

#include <atomic>
#include <list>

#include "runtime/SdlProcessId.h"
#include "runtime/SdlState.h"
#include "runtime/SdlStateMachine.h"
#include "runtime/SdlThreadedProcess.h"
#include "servicecore/ClusterServices.h"
#include "servicecore/RARAClusterSigs.h"

class ClusterGW : public SdlThreadedProcess {
 public:
  // The one gateway: built and started by the first call, which returns its id; later calls
  // return the empty id. A faulty state table is logged and gives the empty id.
  static SdlProcessId create(const SdlProcessId& parentId,
                             const std::list<ClusterGWApiTftpPeer>& tftpPeers, int connectionCntMax,
                             int connectionAttemptMax, int param, SearchRspCallback searchRspCb,
                             const AuditParams& auditParams);

  [[nodiscard]] static ClusterGW* instance() { return mInstance.load(); }
  // Any thread: a copy of signal goes, in the gateway's name, to "ClusterMgr" or "Audit";
  // false when there is no gateway.
  static bool post(const SdlSignal& signal);
  static bool postToAudit(const SdlSignal& signal);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }

  void StartTransition(SdlSignal& signal);
  void wait_SearchReq(SdlSignal& signal);
  void wait_ServeReq(SdlSignal& signal);
  void wait_SearchRsp(SdlSignal& signal);
  void wait_ServeRsp(SdlSignal& signal);
  void wait_Forward(SdlSignal& signal);
  void wait_UpdateAuditParams(SdlSignal& signal);
  void wait_ClusterGWStopReq(SdlSignal& signal);
  void wait_StopRsp(SdlSignal& signal);

  static SdlProcessType myType;
  static SdlStateMachine<ClusterGW> FSM;
  static SdlState wait;
  static bool mInitialized;

 private:
  ClusterGW(const SdlProcessId& parentId, const std::list<ClusterGWApiTftpPeer>& tftpPeers,
            int connectionCntMax, int connectionAttemptMax, int param,
            SearchRspCallback searchRspCb, const AuditParams& auditParams);
  void initSdlStateMachine();
  // Calls the callback with the answer type (1 search, 2 serve) and the answer's record.
  void deliver(int type, SdlSignal& signal);
  static bool postTo(const SdlSignal& signal, const char* destination);

  // Constant after construction.
  const std::list<ClusterGWApiTftpPeer> mTftpPeers;
  const int mConnectionCntMax;
  const int mConnectionAttemptMax;
  const int mParam;  // kept, not used
  const SearchRspCallback mSearchRspCb;
  const AuditParams mAuditParams;
  // Set by the start transition on the gateway's thread.
  SdlProcessId clusterMgr;
  SdlProcessId AuditProcess;

  static std::atomic<ClusterGW*> mInstance;  // set once, never reset
};
