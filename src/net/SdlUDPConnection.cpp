// The UDP connection's table and start.
#include "net/SdlUDPConnection.h"

#include "runtime/SdlProcessControl.h"

// Registers the process type's name and object size during static initialization, before any
// connection is created.
SdlProcessType SdlUDPConnection::myType =
    SdlProcessControl::createProcessType("SdlUDPConnection", sizeof(SdlUDPConnection));
// One table shared by every connection instance; it stays empty until the first constructor fills
// it.
SdlStateMachine<SdlUDPConnection> SdlUDPConnection::FSM{myType.name(), myType.number(), 113};
bool SdlUDPConnection::mInitialized = false;

SdlUDPConnection::SdlUDPConnection(const SdlProcessId& parentPid, const SdlProcessId& ownerPid,
                                   int handle, const char* peerIPAddress, unsigned peerPort,
                                   const char* localIPAddress, unsigned localPort, unsigned appCorr,
                                   const SdlStringBuffer& protocolName, int family, int protocol,
                                   const SdlDoSConnectionsMap* pDoSConnectionsMap,
                                   unsigned dataRateInterval, unsigned dataRateAllowed,
                                   const char* rxbuf, int rxlen)
    : SdlConnectionBase(parentPid, ownerPid, handle, peerIPAddress, peerPort, localIPAddress,
                        localPort, appCorr, protocolName, myType, family, protocol,
                        pDoSConnectionsMap, dataRateInterval, dataRateAllowed, rxbuf, rxlen) {
  // Only the first connection built fills the shared table; every later instance finds
  // mInitialized set and reuses it.
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

SdlProcessId SdlUDPConnection::create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid,
                                      int handle, const char* peerIPAddress, unsigned peerPort,
                                      const char* localIPAddress, unsigned localPort,
                                      unsigned appCorr, const SdlStringBuffer& protocolName,
                                      int family, int protocol,
                                      const SdlDoSConnectionsMap* pDoSConnectionsMap,
                                      unsigned dataRateInterval, unsigned dataRateAllowed,
                                      const char* rxbuf, int rxlen) {
  // Passes every argument through unchanged; callers check the returned id for null and close the
  // handle themselves.
  return createNetworkProcess<SdlUDPConnection>(parentPid, ownerPid, handle, peerIPAddress,
                                                peerPort, localIPAddress, localPort, appCorr,
                                                protocolName, family, protocol, pDoSConnectionsMap,
                                                dataRateInterval, dataRateAllowed, rxbuf, rxlen);
}

// The start signal hands control to the connection base's start, with this name as its label.
void SdlUDPConnection::StartTransition(SdlSignal&) { start("SdlUDPConnection::StartTransition"); }

void SdlUDPConnection::initSdlStateMachine() {
  // The start state gets one row, SdlStartSig to StartTransition; declareRows then adds the shared
  // connection rows, and definitionDone closes the table, so every row must be declared before it.
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&SdlUDPConnection::StartTransition, 1);
  declareRows<SdlStateMachine<SdlUDPConnection>, SdlUDPConnection>(FSM, false);
  FSM.definitionDone();
}
