// One listening TCP socket: the listener base's work with the TCP state table; every accepted
// socket becomes an SdlTCPConnection, told of its peer by SdlConnectionInd. Queue-reader thread.
#pragma once

#include "net/SdlListenerBase.h"

class SdlTCPListener : public SdlListenerBase {
 public:
  SdlTCPListener(const SdlProcessId& parent, const SdlProcessId& owner);
  static SdlProcessId create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void createConnection(const int& handle, const ACE_INET_Addr& remoteAddr,
                        const ACE_INET_Addr& localAddr) override;
  void createConnection(const int&, const ACE_INET_Addr&, const ACE_INET_Addr&, const char*,
                        int) override {}

  static SdlProcessType myType;
  static SdlStateMachine<SdlTCPListener> FSM;
  static bool mInitialized;
};
