// One UDP endpoint being opened for an owner: the connector base binds the local socket and
// completes at once (no peer); the socket becomes an SdlUDPConnection that answers the owner.
// Queue-reader thread.
#pragma once

#include "net/SdlConnectorBase.h"

class SdlUDPConnector : public SdlConnectorBase {
 public:
  SdlUDPConnector(const SdlProcessId& parent, const SdlProcessId& owner);
  static SdlProcessId create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void createConnection(const ACE_INET_Addr& remoteAddr, const ACE_INET_Addr& localAddr) override;

  static SdlProcessType myType;
  static SdlStateMachine<SdlUDPConnector> FSM;
  static bool mInitialized;
};
