// The process named "SdlSSLTCPService": turns each SdlListenReq into an SdlSSLTCPListener and
// each SdlConnectReq into an SdlSSLTCPConnector, and (re)loads the client certificate pairs on
// SdlTCPCertReadReq. One per runtime, created by the network service; queue-reader thread.
#pragma once

#include "net/SdlNetworkBase.h"

class SdlSSLTCPService : public SdlNetworkBase {
 public:
  explicit SdlSSLTCPService(const SdlProcessId& parent);
  static SdlProcessId create(const SdlProcessId& parentPid);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void StartTransition(SdlSignal& signal);
  void started_SdlListenReq(SdlSignal& signal);
  void started_SdlConnectReq(SdlSignal& signal);
  void started_SdlTCPCertReadReq(SdlSignal& signal);
  static void initSdlStateMachine();

  static SdlProcessType myType;
  static SdlStateMachine<SdlSSLTCPService> FSM;
  static SdlState mStarted;
  static bool mInitialized;
};
