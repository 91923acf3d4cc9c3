// One listening UDP socket: the listener base's work with the listener table; every datagram
// that arrives opens a socket of its own (ephemeral port) that becomes an SdlUDPConnection,
// handed the datagram and told of its peer by SdlConnectionInd. Queue-reader thread.
#pragma once

#include "net/SdlListenerBase.h"

class SdlUDPListener : public SdlListenerBase {
 public:
  SdlUDPListener(const SdlProcessId& parent, const SdlProcessId& owner);
  static SdlProcessId create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  // A socket without a datagram (an empty one, or a TCP accept) makes no connection.
  void createConnection(const int& handle, const ACE_INET_Addr& remoteAddr,
                        const ACE_INET_Addr& localAddr) override;
  void createConnection(const int& handle, const ACE_INET_Addr& remoteAddr,
                        const ACE_INET_Addr& localAddr, const char* rxbuf, int rxlen) override;

  static SdlProcessType myType;
  static SdlStateMachine<SdlUDPListener> FSM;
  static bool mInitialized;
};
