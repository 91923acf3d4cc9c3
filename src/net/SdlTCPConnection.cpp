// The TCP connection's table and start.
#include "net/SdlTCPConnection.h"

#include "runtime/SdlProcessControl.h"

SdlProcessType SdlTCPConnection::myType =
    SdlProcessControl::createProcessType("SdlTCPConnection", sizeof(SdlTCPConnection));
SdlStateMachine<SdlTCPConnection> SdlTCPConnection::FSM{myType.name(), myType.number(), 113};
bool SdlTCPConnection::mInitialized = false;

SdlTCPConnection::SdlTCPConnection(const SdlProcessId& parentPid, const SdlProcessId& ownerPid,
                                   int handle, const char* peerIPAddress, unsigned peerPort,
                                   const char* localIPAddress, unsigned localPort, unsigned appCorr,
                                   const SdlStringBuffer& protocolName, int family, int protocol,
                                   const SdlDoSConnectionsMap* pDoSConnectionsMap,
                                   unsigned dataRateInterval, unsigned dataRateAllowed)
    : SdlConnectionBase(parentPid, ownerPid, handle, peerIPAddress, peerPort, localIPAddress,
                        localPort, appCorr, protocolName, myType, family, protocol,
                        pDoSConnectionsMap, dataRateInterval, dataRateAllowed) {
  // The table is built by the first constructed connection only, and every later instance shares
  // the static FSM.
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

SdlProcessId SdlTCPConnection::create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid,
                                      int handle, const char* peerIPAddress, unsigned peerPort,
                                      const char* localIPAddress, unsigned localPort,
                                      unsigned appCorr, const SdlStringBuffer& protocolName,
                                      int family, int protocol,
                                      const SdlDoSConnectionsMap* pDoSConnectionsMap,
                                      unsigned dataRateInterval, unsigned dataRateAllowed) {
  // All fourteen values go through unchanged to the connection base, along with this type's
  // myType.
  return createNetworkProcess<SdlTCPConnection>(
      parentPid, ownerPid, handle, peerIPAddress, peerPort, localIPAddress, localPort, appCorr,
      protocolName, family, protocol, pDoSConnectionsMap, dataRateInterval, dataRateAllowed);
}

// The start signal's work is left to the connection base's start. That call is given this
// transition's name as a label.
void SdlTCPConnection::TCPStartTransition(SdlSignal&) {
  start("SdlTCPConnection::StartTransition");
}

// The start row comes first. declareRows then appends the rows shared with other connection types,
// and definitionDone must come last to close the table.
void SdlTCPConnection::initSdlStateMachine() {
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&SdlTCPConnection::TCPStartTransition, 1);
  declareRows<SdlStateMachine<SdlTCPConnection>, SdlTCPConnection>(FSM, true);
  FSM.definitionDone();
}
