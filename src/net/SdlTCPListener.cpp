// Accepted TCP sockets become connection processes.
#include "net/SdlTCPListener.h"

#include <unistd.h>
#include "net/SdlTCPConnection.h"

#include "runtime/SdlProcessControl.h"

SdlProcessType SdlTCPListener::myType =
    SdlProcessControl::createProcessType("SdlTCPListener", sizeof(SdlTCPListener));
SdlStateMachine<SdlTCPListener> SdlTCPListener::FSM{myType.name(), myType.number(), 113};
bool SdlTCPListener::mInitialized = false;

SdlTCPListener::SdlTCPListener(const SdlProcessId& parent, const SdlProcessId& owner)
    : SdlListenerBase(myType, parent, owner) {
  if (!mInitialized) {
    // Only the shared listener rows are declared, by the first instance.
    declareRows<SdlStateMachine<SdlTCPListener>, SdlTCPListener>(FSM);
    mInitialized = true;
  }
}

SdlProcessId SdlTCPListener::create(const SdlProcessId& parentPid, const SdlProcessId& ownerPid) {
  return createNetworkProcess<SdlTCPListener>(parentPid, ownerPid);
}

void SdlTCPListener::createConnection(const int& handle, const ACE_INET_Addr& remoteAddr,
                                      const ACE_INET_Addr& localAddr) {
  char peer[64] = "";
  char local[64] = "";
  remoteAddr.get_host_addr(peer, sizeof peer);
  localAddr.get_host_addr(local, sizeof local);
  // The correlator is 0 here. The listener's DoS map and data-rate limits are passed in, so every
  // connection accepted on this socket shares one map.
  const SdlProcessId connection =
      SdlTCPConnection::create(mkProcessId, mOwnerPid, handle, peer, remoteAddr.get_port_number(),
                               local, localAddr.get_port_number(), 0, mProtocolName, mFamily,
                               mProtocol, &mDoSConnectionsMap, mDataRateInterval, mDataRateAllowed);
  // When no connection process could be made, the accepted socket has no owner, so it is closed
  // here and no indication is sent.
  if (connection.isNull()) {
    close(handle);
    return;
  }
  // The indication tells the new connection the peer's address and port and the local port. It
  // also gives the listener's process, address, port and correlator, but not the local IP address.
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
  output(ind, connection);
}
