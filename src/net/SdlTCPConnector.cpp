// A connected TCP socket becomes a connection process.
#include "net/SdlTCPConnector.h"

#include <unistd.h>

#include "net/SdlResolverSigs.h"
#include "net/SdlTCPConnection.h"
#include "runtime/SdlProcessControl.h"

SdlProcessType SdlTCPConnector::myType =
    SdlProcessControl::createProcessType("SdlTCPConnector", sizeof(SdlTCPConnector));
SdlStateMachine<SdlTCPConnector> SdlTCPConnector::FSM{myType.name(), myType.number(), 113};
bool SdlTCPConnector::mInitialized = false;

SdlTCPConnector::SdlTCPConnector(const SdlProcessId& parent, const SdlProcessId& owner)
    : SdlConnectorBase(parent, owner, myType) {
  // Only the rows shared by connectors are declared, by the first instance. The connector base
  // supplies all the transitions except createConnection.
  if (!mInitialized) {
    declareRows<SdlStateMachine<SdlTCPConnector>, SdlTCPConnector>(FSM);
    mInitialized = true;
  }
}

SdlProcessId SdlTCPConnector::create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid) {
  return createNetworkProcess<SdlTCPConnector>(parentPid, ownerPid);
}

void SdlTCPConnector::createConnection(const ACE_INET_Addr& remoteAddr,
                                       const ACE_INET_Addr& localAddr) {
  // The 64-byte buffers start empty, so a failed address conversion leaves an empty string rather
  // than garbage.
  char peer[64] = "";
  char local[64] = "";
  remoteAddr.get_host_addr(peer, sizeof peer);
  localAddr.get_host_addr(local, sizeof local);
  // Unlike a listener's connection, this one gets no DoS map and zero data-rate values. It carries
  // the connect request's correlator and protocol name.
  const SdlProcessId connection = SdlTCPConnection::create(
      mkProcessId, mOwnerPid, mSocketHandle, peer, remoteAddr.get_port_number(), local,
      localAddr.get_port_number(), mSdlConnectReq.appCorr, mSdlConnectReq.protocolName, mFamily, 6,
      nullptr, 0, 0);
  // No process owns the socket when creation fails, so the connector closes it itself. The request
  // is then not passed on.
  if (connection.isNull()) {
    close(mSocketHandle);
    return;
  }
  // The original connect request goes on to the new connection.
  output(mSdlConnectReq, connection);
}
