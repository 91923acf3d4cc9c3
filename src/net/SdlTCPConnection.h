// One open TCP connection: the connection base with the full TCP table (sendfile rows
// included). Created by a listener for an accepted socket or by a connector for a connected one;
// queue-reader thread.
#pragma once

#include "net/SdlConnectionBase.h"

class SdlTCPConnection : public SdlConnectionBase {
 public:
  SdlTCPConnection(const SdlProcessId& parentPid, const SdlProcessId& ownerPid, int handle,
                   const char* peerIPAddress, unsigned peerPort, const char* localIPAddress,
                   unsigned localPort, unsigned appCorr, const SdlStringBuffer& protocolName,
                   int family, int protocol, const SdlDoSConnectionsMap* pDoSConnectionsMap,
                   unsigned dataRateInterval, unsigned dataRateAllowed);
  static SdlProcessId create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid,
                             int handle, const char* peerIPAddress, unsigned peerPort,
                             const char* localIPAddress, unsigned localPort, unsigned appCorr,
                             const SdlStringBuffer& protocolName, int family, int protocol,
                             const SdlDoSConnectionsMap* pDoSConnectionsMap,
                             unsigned dataRateInterval, unsigned dataRateAllowed);

  void fireSignal(SdlSignal& signal) override { FSM.fire(*this, mCurrentState, signal); }
  void TCPStartTransition(SdlSignal& signal);
  void initSdlStateMachine();

  static SdlProcessType myType;
  static SdlStateMachine<SdlTCPConnection> FSM;
  static bool mInitialized;
};
