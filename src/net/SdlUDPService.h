// The process named "SdlUDPService": turns each SdlListenReq into an SdlUDPListener and each
// SdlConnectReq into an SdlUDPConnector, passing the request on unchanged. One per runtime,
// created by the network service at start-up; queue-reader thread.
#pragma once

#include "net/SdlNetworkBase.h"

class SdlUDPService : public SdlNetworkBase {
 public:
  explicit SdlUDPService(const SdlProcessId& parent);
  static SdlProcessId create(const SdlProcessId& parentPid);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void StartTransition(SdlSignal& signal);
  void started_SdlListenReq(SdlSignal& signal);
  void started_SdlConnectReq(SdlSignal& signal);
  static void initSdlStateMachine();

  static SdlProcessType myType;
  static SdlStateMachine<SdlUDPService> FSM;
  static SdlState mStarted;
  static bool mInitialized;
};
