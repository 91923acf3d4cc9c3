// The dynamic-file builder's process frame: creation, state table, answers.
#include "http/ServeDynamicFile.h"

#include <mutex>

#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlSystemLog.h"
#include "service/RARAClusterSigs.h"

SdlProcessType ServeDynamicFile::myType =
    SdlProcessControl::createProcessType("ServeDynamicFile", sizeof(ServeDynamicFile));
SdlStateMachine<ServeDynamicFile> ServeDynamicFile::FSM{myType.name(), myType.number(), 113};
SdlState ServeDynamicFile::wait{"wait"};
bool ServeDynamicFile::mInitialized = false;

ServeDynamicFile::ServeDynamicFile(const SdlProcessId& parent)
    : SdlThreadedProcess(myType, parent, true, nullptr, nullptr, CodeYellowTypeNone) {
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

ServeDynamicFile::~ServeDynamicFile() = default;

SdlProcessId ServeDynamicFile::create(const SdlProcessId& parent) {
  static std::mutex createMutex;
  std::scoped_lock guard(createMutex);
  try {
    auto* builder = new ServeDynamicFile(parent);
    return builder->startProcess();
  } catch (const SdlExceptionStateMachine& e) {
    if (SdlService::sdlSystemLog != nullptr) {
      SdlService::sdlSystemLog->sdlError(e, SdlProcessId());
    }
    return SdlProcessId();
  }
}

void ServeDynamicFile::fireSignal(SdlSignal& signal) { FSM.fire(*this, mCurrentState, signal); }

void ServeDynamicFile::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&ServeDynamicFile::StartTransition, 1);
  FSM.state(wait);
  FSM.input(FileRequest::myType.id);
  FSM.transition(&ServeDynamicFile::wait_FileRequest, 1);
  FSM.state(SdlState::star);
  FSM.input(StopServiceReq::myType.id);
  FSM.transition(&ServeDynamicFile::star_StopServiceReq, 1);
  FSM.definitionDone();
}

void ServeDynamicFile::StartTransition(SdlSignal&) { nextState(wait); }

void ServeDynamicFile::wait_FileRequest(SdlSignal& signal) {
  const auto& request = static_cast<FileRequest&>(signal);
  FileResponseInfo info;
  info.fileName = request.fileRequestInfo.fileName;
  info.requestId = request.fileRequestInfo.requestId;
  info.senderPID = request.fileRequestInfo.senderPID;
  sendResponse(info, signal.mSenderPid);
}

void ServeDynamicFile::star_StopServiceReq(SdlSignal&) {
  StopServiceRsp rsp;
  output(rsp, SdlProcessId("ServeFile"), kNormalPriority);
  stopProcess();
}

bool ServeDynamicFile::FindAndServe(const FileRequest&, const std::string&) { return false; }

void ServeDynamicFile::sendResponse(const FileResponseInfo& info, const SdlProcessId& destination) {
  FileResponse response(info);
  output(response, destination, kNormalPriority);
}

FileResponseInfo::SharedContent ServeDynamicFile::getVersionInfo(int& bufLength) {
  bufLength = 0;
  return nullptr;
}

bool ServeDynamicFile::isCTLCAPFRequest(const std::string&) { return false; }

bool ServeDynamicFile::authorizedForHTTPSConfig(const FileRequestInfo&, const std::string&, bool) {
  return false;
}
