// One UDP socket carrying datagrams for one owner: the connection base with the connection table
// minus the sendfile rows. Created by a listener (with the datagram that opened it) or by a
// connector (no peer); queue-reader thread.
#pragma once

#include "net/SdlConnectionBase.h"

class SdlUDPConnection : public SdlConnectionBase {
 public:
  SdlUDPConnection(const SdlProcessId& parentPid, const SdlProcessId& ownerPid, int handle,
                   const char* peerIPAddress, unsigned peerPort, const char* localIPAddress,
                   unsigned localPort, unsigned appCorr, const SdlStringBuffer& protocolName,
                   int family, int protocol, const SdlDoSConnectionsMap* pDoSConnectionsMap,
                   unsigned dataRateInterval, unsigned dataRateAllowed, const char* rxbuf,
                   int rxlen);
  static SdlProcessId create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid,
                             int handle, const char* peerIPAddress, unsigned peerPort,
                             const char* localIPAddress, unsigned localPort, unsigned appCorr,
                             const SdlStringBuffer& protocolName, int family, int protocol,
                             const SdlDoSConnectionsMap* pDoSConnectionsMap,
                             unsigned dataRateInterval, unsigned dataRateAllowed, const char* rxbuf,
                             int rxlen);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void StartTransition(SdlSignal& signal);
  void initSdlStateMachine();

  static SdlProcessType myType;
  static SdlStateMachine<SdlUDPConnection> FSM;
  static bool mInitialized;
};
