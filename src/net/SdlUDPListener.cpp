// Each datagram on the listening socket becomes a connection process with its own socket.
#include "net/SdlUDPListener.h"

#include <unistd.h>

#include "net/SdlUDPConnection.h"
#include "runtime/SdlProcessControl.h"

// Registers the listener's process type name and object size during static initialization.
SdlProcessType SdlUDPListener::myType =
    SdlProcessControl::createProcessType("SdlUDPListener", sizeof(SdlUDPListener));
SdlStateMachine<SdlUDPListener> SdlUDPListener::FSM{myType.name(), myType.number(), 113};
bool SdlUDPListener::mInitialized = false;

SdlUDPListener::SdlUDPListener(const SdlProcessId& parent, const SdlProcessId& owner)
    : SdlListenerBase(myType, parent, owner) {
  // The first listener fills the shared table with the base listener rows; later ones reuse it.
  if (!mInitialized) {
    declareRows<SdlStateMachine<SdlUDPListener>, SdlUDPListener>(FSM);
    mInitialized = true;
  }
}

SdlProcessId SdlUDPListener::create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid) {
  return createNetworkProcess<SdlUDPListener>(parentPid, ownerPid);
}

void SdlUDPListener::createConnection(const int& handle, const ACE_INET_Addr&,
                                      const ACE_INET_Addr&) {
  // Nothing will ever use this socket: closed at once rather than leaked.
  close(handle);
}

void SdlUDPListener::createConnection(const int& handle, const ACE_INET_Addr& remoteAddr,
                                      const ACE_INET_Addr& localAddr, const char* rxbuf,
                                      int rxlen) {
  char peer[64] = "";
  char local[64] = "";
  // Unlike the connector, the peer address is always formatted, since a received datagram always
  // has a sender.
  remoteAddr.get_host_addr(peer, sizeof peer);
  localAddr.get_host_addr(local, sizeof local);
  // The connection gets the listener's DoS map, rate interval and allowance, and the datagram that
  // opened it; its own appCorr is 0, while the listener's appCorr travels in the indication as
  // listenAppCorr.
  const SdlProcessId connection = SdlUDPConnection::create(
      mkProcessId, mOwnerPid, handle, peer, remoteAddr.get_port_number(), local,
      localAddr.get_port_number(), 0, mProtocolName, mFamily, mProtocol, &mDoSConnectionsMap,
      mDataRateInterval, mDataRateAllowed, rxbuf, rxlen);
  if (connection.isNull()) {
    // A failed create closes the socket and sends no indication.
    close(handle);
    return;
  }
  // Tells the new connection its peer, its local port, and which listener (process, address, port,
  // appCorr) it came from.
  SdlConnectionInd ind;
  ind.peerIPAddress.setBuffer(peer);
  ind.peerPort = remoteAddr.get_port_number();
  ind.localPort = localAddr.get_port_number();
  ind.listenPID = mkProcessId;
  ind.listenIPAddress.setBuffer(mIPAddress.c_str());
  ind.listenPort = mPort;
  ind.listenAppCorr = mAppCorr;
  ind.mFamily = mFamily;
  ind.mProtocol = mProtocol;
  // Addressed to the connection, not to the owner.
  output(ind, connection);
}
