// Connect request, name resolution, socket preparation, completion, errors and time-out.
#include "net/SdlConnectorBase.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "net/SdlNetworkService.h"
#include "net/SdlResolverSigs.h"

// Registers the connect time-out as a timer event; its id is what declareRows routes to
// connecting_SdlConnectTimer.
SdlSignalTypeOf<SdlConnectTimer> SdlConnectTimer::myType{"SdlConnectTimer",
                                                         SdlSignalType::TimerEvent};
SdlState SdlConnectorBase::mResolving{"resolving"};
SdlState SdlConnectorBase::mConnecting{"connecting"};

namespace {

// Dereferences the service instance without a check; closeHandle tests the instance for null
// itself and still closes the descriptor when there is none.
SdlNetworkService& net() { return *SdlNetworkService::instance(); }

bool parses(const char* text, int family) {
  // Sized for an in6_addr, so it holds the result for either family; only the success test is
  // used.
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(family, text, buffer) == 1;
}

bool isUnspecified(const ACE_INET_Addr& addr) {
  if (addr.get_type() == AF_INET) {
    return static_cast<const sockaddr_in*>(addr.get_addr())->sin_addr.s_addr == 0;
  }
  const auto* in6 = static_cast<const sockaddr_in6*>(addr.get_addr());
  return IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr);
}

}  // namespace

// The owner is the process that later receives the single SdlConnectErrRsp; the parent goes to the
// base class.
SdlConnectorBase::SdlConnectorBase(const SdlProcessId& parentPid, const SdlProcessId& ownerPid,
                                   SdlProcessType processType)
    : SdlNetworkBase(processType, parentPid), mOwnerPid(ownerPid) {}

SdlConnectorBase::~SdlConnectorBase() { closeHandle(); }

// The -1 sentinel makes this safe to repeat from errors, the time-out and the destructor: the
// socket is dropped from the service, then the descriptor is closed.
void SdlConnectorBase::closeHandle() {
  if (mSocketHandle != -1) {
    if (SdlNetworkService* service = SdlNetworkService::instance()) {
      service->asyncClose(mSocketHandle, mkProcessId, curTag());
      service->dropSocket(mSocketHandle, mkProcessId);
    }
    close(mSocketHandle);
    mSocketHandle = -1;
  }
}

// The start signal only moves to connecting, the state that accepts SdlConnectReq.
void SdlConnectorBase::StartTransition(SdlSignal&) { nextState(mConnecting); }

void SdlConnectorBase::connecting_SdlConnectReq(SdlSignal& signal) {
  mSdlConnectReq = static_cast<SdlConnectReq&>(signal);
  mProtocol = mSdlConnectReq.mProtocol;
  const std::string peer = mSdlConnectReq.peerAddress.text();
  // Protocol 17 (UDP) skips address parsing and resolution: the family comes from the request and
  // the remote address stays default.
  if (mProtocol == 17) {
    mFamily = mSdlConnectReq.mFamily;
    connect(ACE_INET_Addr());
    return;
  }
  mFamily = peer.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  if (parses(peer.c_str(), mFamily)) {
    ACE_INET_Addr remote;
    if (remote.set(static_cast<u_short>(mSdlConnectReq.peerPort), peer.c_str(), 1, mFamily) != 0) {
      connectionError("Check remote address.");
    } else if (isUnspecified(remote)) {
      connectionError("Outgoing TCP connections must provide a unique IP address.");
    } else {
      connect(remote);
    }
    return;
  }
  // The guessed family travels in appCorr, while the resolver itself is asked for IPv4; the reply
  // arrives in the resolving state.
  SdlGetHostByNameReq req;
  req.hostname.setBuffer(peer.c_str());
  req.appCorr = static_cast<unsigned>(mFamily);
  req.reqType = 0;
  req.mFamily = AF_INET;
  req.mProtocol = 0;
  output(req, SdlProcessId("SdlResolverService"));
  nextState(mResolving);
}

void SdlConnectorBase::resolving_SdlGetHostByNameRsp(SdlSignal& signal) {
  auto& rsp = static_cast<SdlGetHostByNameRsp&>(signal);
  // Only the first returned address is tried.
  const std::string first = rsp.hostaddrs.empty() ? "" : rsp.hostaddrs.front().text();
  in_addr v4{};
  if (inet_pton(AF_INET, first.c_str(), &v4) != 1 || v4.s_addr == INADDR_BROADCAST) {
    connectionError("Unable to correctly resolve hostname.");
    return;
  }
  ACE_INET_Addr remote;
  if (remote.set(static_cast<u_short>(mSdlConnectReq.peerPort), first.c_str(), 1, AF_INET) != 0) {
    connectionError("Check remote address returned by resolver.");
    return;
  }
  // The resolver is asked for IPv4 only.
  mFamily = AF_INET;
  connect(remote);
  // connect may already have failed and stopped the process through connectionError, so the state
  // changes only while the process is alive.
  if (!mStopped) {
    nextState(mConnecting);
  }
}

void SdlConnectorBase::resolving_SdlGetHostByNameErr(SdlSignal&) {
  connectionError("Unable to resolve hostname.");
}

// Order matters: create and bind the socket, register it with the service, arm the time-out, then
// request the connect. Any failure goes through connectionError, which closes what exists and
// answers the owner.
void SdlConnectorBase::connect(const ACE_INET_Addr& remote) {
  ACE_INET_Addr local;
  const std::string localText = mSdlConnectReq.localAddress.text();
  const u_short localPort = static_cast<u_short>(mSdlConnectReq.localPort);
  // A given local address must be a literal of the same family; otherwise the wildcard of that
  // family is bound with the requested port.
  if (!localText.empty()) {
    if (!parses(localText.c_str(), mFamily)) {
      connectionError("Do not support address resolution. Local address must be a dotted address.");
      return;
    }
    if (local.set(localPort, localText.c_str(), 1, mFamily) != 0) {
      connectionError("Check local address.");
      return;
    }
  } else {
    local.set(localPort, mFamily == AF_INET ? "0.0.0.0" : "::", 1, mFamily);
  }
  if (!prepareConnection(local)) {
    connectionError("prepareConnection failed...");
    return;
  }
  if (!net().asyncOpen(mSocketHandle, mkProcessId, curTag(), mProtocol,
                       "SdlConnectorBase::connecting_SdlConnectReq")) {
    connectionError("asyncOpen failed...");
    return;
  }
  // A time-out of 0 means no timer; handleConnectComplete and connectionError test the same field
  // before stopping it.
  if (mSdlConnectReq.mTimeout != 0) {
    SdlConnectTimer timer;
    startTimer(timer, mSdlConnectReq.mTimeout);
  }
  if (!net().asyncConnectRequest(mSocketHandle, mkProcessId, curTag(), remote)) {
    connectionError("asyncConnectRequest failed...");
  }
}

bool SdlConnectorBase::prepareConnection(ACE_INET_Addr& localAddr) {
  // Protocol 6 gets a TCP socket, any other value a UDP one; errors land in mErrno.
  mSocketHandle = mProtocol == 6 ? tcpsocket(mFamily, mErrno, "connector")
                                 : udpsocket(mFamily, mErrno, "connector");
  if (mSocketHandle < 0) {
    // A negative result is normalised to -1 so closeHandle skips it; later failures leave the
    // socket for connectionError to close.
    mSocketHandle = -1;
    return false;
  }
  if (setReuseAddr(mSocketHandle, mErrno, "connector") != 0) {
    return false;
  }
  const int bound = mProtocol == 6 ? tcpbind(mSocketHandle, localAddr, mErrno)
                                   : udpbind(mSocketHandle, localAddr, mErrno);
  if (bound != 0) {
    return false;
  }
  if (mProtocol == 6 &&
      setTcpNoDelay(mSocketHandle, mSdlConnectReq.tcpNoDelay, mErrno, false) != 0) {
    return false;
  }
  // The TOS result is not checked, so it never fails the preparation.
  setTos(mSocketHandle, mSdlConnectReq.tos, localAddr, mErrno, false);
  return true;
}

void SdlConnectorBase::answerError(int error) {
  // Resetting the owner after sending means a second error, a late time-out or a null owner
  // produce no response.
  if (mOwnerPid.isNull()) {
    return;
  }
  SdlConnectErrRsp rsp;
  rsp.localAddress.setBuffer(mSdlConnectReq.localAddress.text());
  rsp.peerAddress.setBuffer(mSdlConnectReq.peerAddress.text());
  rsp.peerPort = mSdlConnectReq.peerPort;
  rsp.appCorr = mSdlConnectReq.appCorr;
  rsp.mFamily = mFamily;
  rsp.mErrno = error;
  output(rsp, mOwnerPid);
  mOwnerPid.reset();
}

void SdlConnectorBase::connectionError() {
  // This overload answers with error 0; only the time-out path sends ETIMEDOUT.
  if (mSdlConnectReq.mTimeout != 0) {
    SdlConnectTimer timer;
    stopTimer(timer);
  }
  netErrorTrace("SdlConnectorBase::connectionError");
  closeHandle();
  answerError(0);
  if (!mStopped) {
    stopProcess(true);
  }
}

void SdlConnectorBase::connectionError(const char* errmsg) {
  netErrorTrace("%s", errmsg);
  connectionError();
}

// A time-out closes the pending socket, so a later completion finds handle -1 and returns early.
void SdlConnectorBase::connecting_SdlConnectTimer(SdlSignal&) {
  netEventTrace("SdlConnectorBase::connecting_SdlConnectTimer");
  closeHandle();
  answerError(ETIMEDOUT);
  stopProcess(true);
}

void SdlConnectorBase::handleConnectComplete(int) {
  // Completion arrives from the service, so the process mutex orders it against errors and the
  // time-out; a completion after stop or close is ignored.
  SdlRecursiveMutexGuard guard(mProcessMutex);
  if (mStopped || mSocketHandle == -1) {
    return;
  }
  netEventTrace("SdlConnectorBase::handleConnectComplete");
  if (mSdlConnectReq.mTimeout != 0) {
    SdlConnectTimer timer;
    stopTimer(timer);
  }
  int pending = 0;
  socklen_t length = sizeof pending;
  // SO_ERROR holds the outcome of the asynchronous connect; non-zero means it failed, for example
  // ECONNREFUSED.
  if (getsockopt(mSocketHandle, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
    netErrorTrace("getsockopt() failed error: %d", errno);
    connectionError();
    return;
  }
  if (pending != 0) {
    netErrorTrace("Connect failed: %s", std::strerror(pending));
    connectionError();
    return;
  }
  ACE_INET_Addr local;
  ACE_INET_Addr remote;
  if (getLocalAddress(mSocketHandle, mFamily, local, mErrno, "connector") != 0) {
    connectionError();
    return;
  }
  // Only TCP reads the peer back and sets keep-alive; for UDP the remote passed on stays default.
  if (mProtocol == 6) {
    if (getPeerAddress(mSocketHandle, mFamily, remote, mErrno, "connector") != 0) {
      connectionError();
      return;
    }
    setKeepAlive(mSocketHandle, mSdlConnectReq.mTCPKeepalive, mErrno, false);
  }
  createConnection(remote, local);
  // The connection process now owns the socket, so the handle is forgotten before stopping;
  // otherwise the destructor would close it. Resetting the owner suppresses any error response.
  mSocketHandle = -1;
  mOwnerPid.reset();
  stopProcess(true);
}
