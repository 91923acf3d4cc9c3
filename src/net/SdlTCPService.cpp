// Listen and connect requests become listener and connector processes.
#include "net/SdlTCPService.h"

#include "net/SdlTCPConnector.h"
#include "net/SdlTCPListener.h"
#include "runtime/SdlProcessControl.h"

SdlProcessType SdlTCPService::myType =
    SdlProcessControl::createProcessType("SdlTCPService", sizeof(SdlTCPService));
SdlStateMachine<SdlTCPService> SdlTCPService::FSM{myType.name(), myType.number(), 113};
SdlState SdlTCPService::started{"started"};
bool SdlTCPService::mInitialized = false;

SdlTCPService::SdlTCPService(const SdlProcessId& parent) : SdlNetworkBase(myType, parent) {
  // The first service instance builds the table, and later ones reuse it.
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

SdlProcessId SdlTCPService::create(const SdlProcessId& parentPid) {
  return createNetworkProcess<SdlTCPService>(parentPid);
}

// After the start signal, only listen and connect requests have rows in the started state.
void SdlTCPService::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&SdlTCPService::StartTransition, 1);
  FSM.state(started);
  FSM.input(SdlListenReq::myType.id);
  FSM.transition(&SdlTCPService::started_SdlListenReq, 1);
  FSM.input(SdlConnectReq::myType.id);
  FSM.transition(&SdlTCPService::started_SdlConnectReq, 1);
  FSM.definitionDone();
}

void SdlTCPService::StartTransition(SdlSignal&) { nextState(started); }

// Each listen request creates its own listener and is forwarded to it, with the requester as the
// listener's owner.
void SdlTCPService::started_SdlListenReq(SdlSignal& signal) {
  output(signal, SdlTCPListener::create(mkProcessId, signal.mSenderPid));
}

// Each connect request gets a new connector in the same way, with the request passed on and its
// sender as owner.
void SdlTCPService::started_SdlConnectReq(SdlSignal& signal) {
  output(signal, SdlTCPConnector::create(mkProcessId, signal.mSenderPid));
}
