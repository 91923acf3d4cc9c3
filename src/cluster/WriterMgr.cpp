// The writer manager process.
#include "cluster/WriterMgr.h"

#include <algorithm>

#include "cluster/StartProcess.h"
#include "cluster/Writer.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlStartSig.h"

namespace {

// Trace mask for opening-less requests that are dropped.
constexpr auto kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;

}  // namespace

SdlProcessType WriterMgr::myType =
    SdlProcessControl::createProcessType("WriterMgr", sizeof(WriterMgr));
SdlStateMachine<WriterMgr> WriterMgr::FSM{myType.name(), myType.number(), 113};
bool WriterMgr::mInitialized = false;
SdlState WriterMgr::wait{"wait"};

SdlProcessId WriterMgr::create(const SdlProcessId& parent, SearchRspCallback searchRspCb) {
  return startClusterProcess<WriterMgr>([&] { return new WriterMgr(parent, searchRspCb); });
}

WriterMgr::WriterMgr(const SdlProcessId& parent, SearchRspCallback searchRspCb)
    : SdlProcess(myType, parent), mSearchRspCb(searchRspCb) {
  // The state table is static, so only the first manager built declares it; startClusterProcess
  // holds this type's lock around construction, so two managers cannot both declare it.
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

WriterMgr::~WriterMgr() {
  WritersLoadMap.clear();
  transId2WriterPIDMap.clear();
}

void WriterMgr::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&WriterMgr::StartTransition, 1);
  FSM.state(wait);
  FSM.input(WriteReq::myType.id);
  FSM.transition(&WriterMgr::wait_WriteReq, 1);
  FSM.input(WriterRsp::myType.id);
  FSM.transition(&WriterMgr::wait_WriterRsp, 1);
  FSM.input(WriterMgrStopReq::myType.id);
  FSM.transition(&WriterMgr::wait_WriterMgrStopReq, 1);
  FSM.input(WriterStopRsp::myType.id);
  FSM.transition(&WriterMgr::wait_WriterStopRsp, 1);
  FSM.definitionDone();
}

// A writer whose creation gives the null id is left out of the load map, so fewer than
// kWriterCount writers may serve; with none at all, every opening request is dropped.
void WriterMgr::StartTransition(SdlSignal&) {
  for (int i = 0; i < kWriterCount; ++i) {
    const SdlProcessId writer = Writer::create(mkProcessId, mSearchRspCb);
    if (!writer.isNull()) {
      add2WritersLoadMap(writer);
    }
  }
  nextState(wait);
}

bool WriterMgr::getTransaction(std::uint64_t fetchId, SdlProcessId& pid) const {
  const auto found = transId2WriterPIDMap.find(fetchId);
  if (found == transId2WriterPIDMap.end()) {
    return false;
  }
  pid = found->second;
  return true;
}

// A repeated fetch id overwrites its writer.
void WriterMgr::addTransaction(std::uint64_t fetchId, const SdlProcessId& pid) {
  transId2WriterPIDMap[fetchId] = pid;
}

void WriterMgr::removeTransaction(std::uint64_t fetchId) { transId2WriterPIDMap.erase(fetchId); }

// A writer joins with no fetches counted, so new openings go to it first.
void WriterMgr::add2WritersLoadMap(const SdlProcessId& pid) { WritersLoadMap[pid] = 0; }

void WriterMgr::Incr_WriterLoad(const SdlProcessId& pid) {
  const auto found = WritersLoadMap.find(pid);
  if (found != WritersLoadMap.end()) {
    ++found->second;
  }
}

// The count never goes below zero, and an unknown writer is ignored.
void WriterMgr::Dec_WriterLoad(const SdlProcessId& pid) {
  const auto found = WritersLoadMap.find(pid);
  if (found != WritersLoadMap.end() && found->second > 0) {
    --found->second;
  }
}

bool WriterMgr::leastLoad(const PID2IntMap::value_type& lhs, const PID2IntMap::value_type& rhs) {
  return lhs.second < rhs.second;
}

// False only when no writer is left. Example: loads {A:2, B:0, C:0} pick B.
bool WriterMgr::getLeastLoadedWriter(SdlProcessId& pid) const {
  // min_element keeps the first of equal counts, so ties go to the earliest writer.
  const auto least = std::min_element(WritersLoadMap.begin(), WritersLoadMap.end(), leastLoad);
  if (least == WritersLoadMap.end()) {
    return false;
  }
  pid = least->first;
  return true;
}

void WriterMgr::sendWriteReq(SdlSignal& req, const SdlProcessId& pid) {
  output(req, pid, kNormalPriority);
}

void WriterMgr::sendWriterStopReq(const SdlProcessId& dst) {
  WriterStopReq stop;
  output(stop, dst, kNormalPriority);
}

// A fetch id already routed always goes to the same writer, so its FileOpen, FileWrite pieces and
// last step reach one writer in the order sent.
void WriterMgr::wait_WriteReq(SdlSignal& signal) {
  const auto& req = static_cast<const WriteReq&>(signal);
  const std::uint64_t fetchId = req.WriterMsg.mFetchId;
  SdlProcessId writer;
  if (getTransaction(fetchId, writer)) {
    sendWriteReq(signal, writer);
    return;
  }
  // Only an opening request starts a fetch: a piece of one already finished (or never opened)
  // would be ignored by any writer, and counting it would leave the writer's load raised for
  // good.
  if (req.WriterMsg.mwAction != FileOpen) {
    tracef(kDetail, "WriterMgr: request [%d] for unknown transaction [%u] dropped",
           static_cast<int>(req.WriterMsg.mwAction), req.WriterMsg.mTransId);
    return;
  }
  // While stopping, or with no writer, a new fetch is dropped without any answer.
  if (mStopping || !getLeastLoadedWriter(writer)) {
    return;
  }
  // The fetch is recorded and counted before its opening is sent, so the pieces that follow find
  // their writer.
  addTransaction(fetchId, writer);
  Incr_WriterLoad(writer);
  sendWriteReq(signal, writer);
}

// A writer answers once per fetch, after its FileClose or Write_Error; the sender's load drops by
// one (e.g. 2 to 1) and the fetch id is forgotten, so later pieces with that id are dropped.
void WriterMgr::wait_WriterRsp(SdlSignal& signal) {
  const auto& rsp = static_cast<const WriterRsp&>(signal);
  Dec_WriterLoad(signal.mSenderPid);
  removeTransaction(rsp.WriterMsg.mFetchId);
}

// mStopping blocks new fetches; the parent is answered now if no writer exists, otherwise once the
// last writer confirms its stop.
void WriterMgr::wait_WriterMgrStopReq(SdlSignal&) {
  mStopping = true;
  if (WritersLoadMap.empty()) {
    WriterMgrStopRsp rsp;
    output(rsp, mkParent, kNormalPriority);
    stopProcess(true);
    return;
  }
  for (const auto& [writer, load] : WritersLoadMap) {
    sendWriterStopReq(writer);
  }
}

// Each writer's WriterStopRsp removes it; the manager answers its parent and stops only when the
// map becomes empty.
void WriterMgr::wait_WriterStopRsp(SdlSignal& signal) {
  WritersLoadMap.erase(signal.mSenderPid);
  if (WritersLoadMap.empty()) {
    WriterMgrStopRsp rsp;
    output(rsp, mkParent, kNormalPriority);
    stopProcess(true);
  }
}
