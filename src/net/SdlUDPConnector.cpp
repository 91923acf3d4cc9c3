// A bound UDP socket becomes a connection process.
#include "net/SdlUDPConnector.h"

#include <unistd.h>

#include "net/SdlUDPConnection.h"
#include "runtime/SdlProcessControl.h"

// Registers the connector's process type name and object size during static initialization.
SdlProcessType SdlUDPConnector::myType =
    SdlProcessControl::createProcessType("SdlUDPConnector", sizeof(SdlUDPConnector));
SdlStateMachine<SdlUDPConnector> SdlUDPConnector::FSM{myType.name(), myType.number(), 113};
bool SdlUDPConnector::mInitialized = false;

SdlUDPConnector::SdlUDPConnector(const SdlProcessId& parent, const SdlProcessId& owner)
    : SdlConnectorBase(parent, owner, myType) {
  // The first connector fills the shared table with the base connector rows alone; no start row of
  // its own is declared here.
  if (!mInitialized) {
    declareRows<SdlStateMachine<SdlUDPConnector>, SdlUDPConnector>(FSM);
    mInitialized = true;
  }
}

SdlProcessId SdlUDPConnector::create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid) {
  return createNetworkProcess<SdlUDPConnector>(parentPid, ownerPid);
}

void SdlUDPConnector::createConnection(const ACE_INET_Addr& remoteAddr,
                                       const ACE_INET_Addr& localAddr) {
  char peer[64] = "";
  char local[64] = "";
  // With no peer to report, peer stays the empty string while its port number is still passed.
  if (remoteAddr.get_type() == AF_INET || remoteAddr.get_type() == AF_INET6) {
    remoteAddr.get_host_addr(peer, sizeof peer);
  }
  localAddr.get_host_addr(local, sizeof local);
  // The connection takes over the same socket handle and the request's appCorr, protocol name and
  // family; it gets no DoS map, no rate limits and no opening datagram.
  const SdlProcessId connection = SdlUDPConnection::create(
      mkProcessId, mOwnerPid, mSocketHandle, peer, remoteAddr.get_port_number(), local,
      localAddr.get_port_number(), mSdlConnectReq.appCorr, mSdlConnectReq.protocolName,
      mSdlConnectReq.mFamily, 17, nullptr, 0, 0, nullptr, 0);
  if (connection.isNull()) {
    // No process owns the socket after a failed create, so it is closed here.
    close(mSocketHandle);
    return;
  }
  // The original SdlConnectReq itself goes on to the new connection rather than to the owner.
  output(mSdlConnectReq, connection);
}
