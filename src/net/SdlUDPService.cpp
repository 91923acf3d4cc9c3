// Listen and connect requests become UDP listener and connector processes.
#include "net/SdlUDPService.h"

#include "net/SdlUDPConnector.h"
#include "net/SdlUDPListener.h"
#include "runtime/SdlProcessControl.h"

// Registers the service's process type name and object size during static initialization.
SdlProcessType SdlUDPService::myType =
    SdlProcessControl::createProcessType("SdlUDPService", sizeof(SdlUDPService));
SdlStateMachine<SdlUDPService> SdlUDPService::FSM{myType.name(), myType.number(), 113};
// The only state besides start; all request rows live in it.
SdlState SdlUDPService::mStarted{"started"};
bool SdlUDPService::mInitialized = false;

SdlUDPService::SdlUDPService(const SdlProcessId& parent) : SdlNetworkBase(myType, parent) {
  // Only the first instance builds the shared table.
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

SdlProcessId SdlUDPService::create(const SdlProcessId& parentPid) {
  return createNetworkProcess<SdlUDPService>(parentPid);
}

void SdlUDPService::initSdlStateMachine() {
  // SdlStartSig moves start to started; only in started do listen and connect requests have rows.
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&SdlUDPService::StartTransition, 1);
  FSM.state(mStarted);
  FSM.input(SdlListenReq::myType.id);
  FSM.transition(&SdlUDPService::started_SdlListenReq, 1);
  FSM.input(SdlConnectReq::myType.id);
  FSM.transition(&SdlUDPService::started_SdlConnectReq, 1);
  FSM.definitionDone();
}

void SdlUDPService::StartTransition(SdlSignal&) { nextState(mStarted); }

void SdlUDPService::started_SdlListenReq(SdlSignal& signal) {
  // The request's sender becomes the new listener's owner, and the unchanged request is forwarded
  // to the listener to carry out.
  output(signal, SdlUDPListener::create(mkProcessId, signal.mSenderPid));
}

void SdlUDPService::started_SdlConnectReq(SdlSignal& signal) {
  // Same as for listening: the sender owns the connector, which receives the request itself.
  output(signal, SdlUDPConnector::create(mkProcessId, signal.mSenderPid));
}
