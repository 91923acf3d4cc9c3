// The writer manager: routes every write request of one fetch (one fetch id, which the cluster
// client gives each fetch: a transaction id alone does not tell an HTTP request's fetch from a
// TFTP request's) to the same one of its five writers, choosing the least-loaded writer for a
// new fetch, and stops the writers when the cluster manager stops it. Addressed by its process
// name "WriterMgr" by the cluster clients, so there is exactly one. A plain process: router
// thread.
#pragma once

#include <cstdint>
#include <map>

#include "runtime/SdlProcess.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlProcessType.h"
#include "runtime/SdlState.h"
#include "runtime/SdlStateMachine.h"
#include "servicecore/ClusterServices.h"
#include "servicecore/RARAClusterSigs.h"

class WriterMgr : public SdlProcess {
 public:
  static constexpr int kWriterCount = 5;
  using PID2IntMap = std::map<SdlProcessId, int>;
  // Keyed by fetch id (CWriterMsg::mFetchId).
  using UInt2PIDMap = std::map<std::uint64_t, SdlProcessId>;

  // Builds and starts the manager, which creates the writers; the null id on a faulty table.
  static SdlProcessId create(const SdlProcessId& parent, SearchRspCallback searchRspCb);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  ~WriterMgr() override;

  void StartTransition(SdlSignal& signal);
  void wait_WriteReq(SdlSignal& signal);
  void wait_WriterRsp(SdlSignal& signal);
  void wait_WriterMgrStopReq(SdlSignal& signal);
  void wait_WriterStopRsp(SdlSignal& signal);

  // A transaction here is one fetch, named by its fetch id.
  bool getTransaction(std::uint64_t fetchId, SdlProcessId& pid) const;
  void addTransaction(std::uint64_t fetchId, const SdlProcessId& pid);
  void removeTransaction(std::uint64_t fetchId);
  void add2WritersLoadMap(const SdlProcessId& pid);
  void Incr_WriterLoad(const SdlProcessId& pid);
  void Dec_WriterLoad(const SdlProcessId& pid);
  // The first writer in process-id order with the smallest count; false when there is none.
  bool getLeastLoadedWriter(SdlProcessId& pid) const;
  static bool leastLoad(const PID2IntMap::value_type& lhs, const PID2IntMap::value_type& rhs);

  static SdlProcessType myType;
  static SdlStateMachine<WriterMgr> FSM;
  static bool mInitialized;
  static SdlState wait;

 private:
  WriterMgr(const SdlProcessId& parent, SearchRspCallback searchRspCb);
  void initSdlStateMachine();
  void sendWriteReq(SdlSignal& req, const SdlProcessId& pid);
  void sendWriterStopReq(const SdlProcessId& dst);

  bool mStopping = false;
  SearchRspCallback mSearchRspCb = nullptr;
  PID2IntMap WritersLoadMap;
  // The writer of every fetch routed and not yet reported complete. A request asked again at
  // another address of the peer is a fetch of its own: its pieces never meet those of the fetch
  // that broke off, whichever writers the two have.
  UInt2PIDMap transId2WriterPIDMap;
};
