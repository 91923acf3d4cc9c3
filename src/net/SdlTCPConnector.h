// One outgoing TCP connection being opened: the connector base's work with the TCP table; the
// connected socket becomes an SdlTCPConnection that answers the owner. Queue-reader thread.
#pragma once

#include "net/SdlConnectorBase.h"

class SdlTCPConnector : public SdlConnectorBase {
 public:
  SdlTCPConnector(const SdlProcessId& parent, const SdlProcessId& owner);
  static SdlProcessId create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void createConnection(const ACE_INET_Addr& remoteAddr, const ACE_INET_Addr& localAddr) override;

  static SdlProcessType myType;
  static SdlStateMachine<SdlTCPConnector> FSM;
  static bool mInitialized;
};
