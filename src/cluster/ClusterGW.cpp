// The cluster gateway process.
#include "cluster/ClusterGW.h"

#include "cluster/Audit.h"
#include "cluster/ClusterMgr.h"
#include "cluster/StartProcess.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"

namespace {

// Runs the single cluster gateway process. create builds it only while no instance is recorded,
// and the constructor registers the state table once and publishes the instance. The start
// transition creates the cluster manager and the audit process as children and enters wait. In
// wait, requests and peer changes go to the manager, audit updates go to Audit, and search or
// serve answers go out through deliver. Other threads use postTo to enqueue copies in the
// gateway's name, counting their tags in gForeignTag.
constexpr auto kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;

// Tags of the signals that foreign threads send in the gateway's name. The gateway's own
// counter belongs to its thread, so foreign senders count here instead.
std::atomic<std::uint32_t> gForeignTag{0};

}  // namespace

SdlProcessType ClusterGW::myType =
    SdlProcessControl::createProcessType("ClusterGW", sizeof(ClusterGW));
SdlStateMachine<ClusterGW> ClusterGW::FSM{myType.name(), myType.number(), 113};
SdlState ClusterGW::wait{"wait"};
bool ClusterGW::mInitialized = false;
std::atomic<ClusterGW*> ClusterGW::mInstance{nullptr};

SdlProcessId ClusterGW::create(const SdlProcessId& parentId,
                               const std::list<ClusterGWApiTftpPeer>& tftpPeers,
                               int connectionCntMax, int connectionAttemptMax, int param,
                               SearchRspCallback searchRspCb, const AuditParams& auditParams) {
  // The constructor sets mInstance, so a later call sees it and gets no second gateway from this
  // factory.
  return startClusterProcess<ClusterGW>([&]() -> ClusterGW* {
    if (mInstance.load() != nullptr) {
      return nullptr;
    }
    // The runtime deletes a process when it stops; the gateway never stops.
    return new ClusterGW(parentId, tftpPeers, connectionCntMax, connectionAttemptMax, param,
                         searchRspCb, auditParams);
  });
}

ClusterGW::ClusterGW(const SdlProcessId& parentId, const std::list<ClusterGWApiTftpPeer>& tftpPeers,
                     int connectionCntMax, int connectionAttemptMax, int param,
                     SearchRspCallback searchRspCb, const AuditParams& auditParams)
    : SdlThreadedProcess(myType, parentId, false, nullptr, nullptr, CodeYellowTypeNone),
      mTftpPeers(tftpPeers),
      mConnectionCntMax(connectionCntMax),
      mConnectionAttemptMax(connectionAttemptMax),
      mParam(param),
      mSearchRspCb(searchRspCb),
      mAuditParams(auditParams) {
  // mInitialized is static, so the shared FSM table is defined at most once per program and not
  // once per construction.
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
  // The instance is published only once every member is set, because postTo and instance() read it
  // from other threads.
  mInstance = this;
}

// The start state accepts only the start signal. Both peer changes share wait_Forward, and both
// children's stop answers share wait_StopRsp.
void ClusterGW::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&ClusterGW::StartTransition, 1);
  FSM.state(wait);
  FSM.input(SearchReq::myType.id);
  FSM.transition(&ClusterGW::wait_SearchReq, 1);
  FSM.input(ServeReq::myType.id);
  FSM.transition(&ClusterGW::wait_ServeReq, 1);
  FSM.input(SearchRsp::myType.id);
  FSM.transition(&ClusterGW::wait_SearchRsp, 1);
  FSM.input(ServeRsp::myType.id);
  FSM.transition(&ClusterGW::wait_ServeRsp, 1);
  FSM.input(AddTftpPeer::myType.id);
  FSM.transition(&ClusterGW::wait_Forward, 1);
  FSM.input(RemTftpPeer::myType.id);
  FSM.transition(&ClusterGW::wait_Forward, 1);
  FSM.input(UpdateAuditParams::myType.id);
  FSM.transition(&ClusterGW::wait_UpdateAuditParams, 1);
  FSM.input(ClusterGWStopReq::myType.id);
  FSM.transition(&ClusterGW::wait_ClusterGWStopReq, 1);
  FSM.input(ClusterMgrStopRsp::myType.id);
  FSM.transition(&ClusterGW::wait_StopRsp, 1);
  FSM.input(AuditStopRsp::myType.id);
  FSM.transition(&ClusterGW::wait_StopRsp, 1);
  FSM.definitionDone();
}

bool ClusterGW::postTo(const SdlSignal& signal, const char* destination) {
  ClusterGW* gateway = mInstance.load();
  // Callers in the API turn this false into -1.
  if (gateway == nullptr || SdlService::sdlRouter == nullptr) {
    return false;
  }
  // Stamped as output() would stamp it, but without touching the gateway's own tag counter,
  // which its thread uses at the same time.
  SdlSignal* copy = signal.createCopy();
  // The copy is stamped with the gateway as sender, so the manager or Audit treats it like a
  // signal from the gateway's own thread.
  copy->mSenderPid = gateway->mkProcessId;
  // The destination is resolved by process name: "ClusterMgr" for post, "Audit" for postToAudit.
  copy->mDestinationPid = SdlProcessId(destination);
  copy->mPriority = kNormalPriority;
  copy->mSdlSignalTag.pid = gateway->mkProcessId;
  // The atomic pre-increment gives each concurrent caller its own value, and the top bit is set on
  // every foreign tag. For example, the first foreign post gets 0x80000001.
  copy->mSdlSignalTag.tagId = ++gForeignTag | 0x80000000u;
  SdlService::sdlRouter->enqueueSignal(copy);
  return true;
}

bool ClusterGW::post(const SdlSignal& signal) { return postTo(signal, "ClusterMgr"); }

bool ClusterGW::postToAudit(const SdlSignal& signal) { return postTo(signal, "Audit"); }

void ClusterGW::StartTransition(SdlSignal&) {
  // The gateway is passed as parent, so the manager's passUp answers come back here as SearchRsp,
  // ServeRsp or ClusterMgrStopRsp.
  clusterMgr = ClusterMgr::create(mkProcessId, mTftpPeers, mSearchRspCb, mConnectionCntMax,
                                  mConnectionAttemptMax);
  tracef(kDetail, "Creating AuditProcess [FF:%d, FNF:%d, BZ:%d]",
         static_cast<int>(mAuditParams.intervalFileFound),
         static_cast<int>(mAuditParams.intervalFNF), static_cast<int>(mAuditParams.intervalBusy));
  AuditProcess = Audit::create(mkProcessId, mAuditParams);
  nextState(wait);
}

void ClusterGW::wait_SearchReq(SdlSignal& signal) {
  tracef(kDetail, "Sending SearchReq signal with Trans ID[%d] to ClusterMgr.",
         static_cast<int>(static_cast<SearchReq&>(signal).mSearchMsg.mTransId));
  output(signal, clusterMgr, kNormalPriority);
}

void ClusterGW::wait_ServeReq(SdlSignal& signal) {
  tracef(kDetail, "Sending ServeReq signal with Trans ID[%d] to ClusterMgr.",
         static_cast<int>(static_cast<ServeReq&>(signal).mSearchMsg.mTransId));
  output(signal, clusterMgr, kNormalPriority);
}

void ClusterGW::deliver(int type, SdlSignal& signal) {
  // Without a callback, answers are dropped silently.
  if (mSearchRspCb == nullptr) {
    return;
  }
  // Both answer classes carry the record as their one payload.
  CSearchMsg& record = type == 1 ? static_cast<SearchRsp&>(signal).mSearchMsg
                                 : static_cast<ServeRsp&>(signal).mSearchMsg;
  // The callback receives a pointer to this local copy, so a write through it does not change the
  // caller's type argument.
  int answerType = type;
  mSearchRspCb(&answerType, record);
}

void ClusterGW::wait_SearchRsp(SdlSignal& signal) { deliver(1, signal); }

void ClusterGW::wait_ServeRsp(SdlSignal& signal) { deliver(2, signal); }

void ClusterGW::wait_Forward(SdlSignal& signal) { output(signal, clusterMgr, kNormalPriority); }

void ClusterGW::wait_UpdateAuditParams(SdlSignal& signal) {
  output(signal, AuditProcess, kNormalPriority);
}

// The gateway stays in wait and keeps relaying; each child is asked to stop, and their answers are
// only traced.
void ClusterGW::wait_ClusterGWStopReq(SdlSignal&) {
  ClusterMgrStopReq managerStop;
  output(managerStop, clusterMgr, kNormalPriority);
  AuditStopReq auditStop;
  output(auditStop, AuditProcess, kNormalPriority);
}

// The gateway keeps relaying after a stop; the two stop answers only end the stop.
void ClusterGW::wait_StopRsp(SdlSignal&) { tracef(kDetail, "ClusterGW: a stop answer arrived"); }
