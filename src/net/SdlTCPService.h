// The process named "SdlTCPService": turns each SdlListenReq into an SdlTCPListener and each
// SdlConnectReq into an SdlTCPConnector, passing the request on. One per runtime, created by the
// network service at start-up; queue-reader thread.
#pragma once

#include "net/SdlNetworkBase.h"

class SdlTCPService : public SdlNetworkBase {
 public:
  explicit SdlTCPService(const SdlProcessId& parent);
  static SdlProcessId create(const SdlProcessId& parentPid);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void StartTransition(SdlSignal& signal);
  void started_SdlListenReq(SdlSignal& signal);
  void started_SdlConnectReq(SdlSignal& signal);
  static void initSdlStateMachine();

  static SdlProcessType myType;
  static SdlStateMachine<SdlTCPService> FSM;
  static SdlState started;
  static bool mInitialized;
};
