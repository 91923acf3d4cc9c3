// Listen request, accept, close and hand-over of a listening socket.
#include "net/SdlListenerBase.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "net/SdlFirewall.h"
#include "net/SdlNetworkService.h"
#include "runtime/SdlMutex.h"
#include "runtime/SdlStartSig.h"

// Runs one listening socket as a state machine. The start signal moves it to wfListenReq, where
// one listen request sets the socket up and answers the owner with success or failure: firewall,
// address, socket, registration with the network service, bind, options, DoS data and the
// asynchronous listen. In active, each readiness call takes connections through acceptOne and
// hands them to the concrete class's createConnection. A descriptor shortage sets mAcceptPaused,
// and the accept-pause timer empties the queue later. Close and reassociate requests are honoured
// only from the current owner; an accept error that cannot be mended closes the socket and waits
// in wfCloseAck.
SdlState SdlListenerBase::mActive{"active"};
SdlState SdlListenerBase::mWFListenReq{"wfListenReq"};
SdlState SdlListenerBase::mWFCloseAck{"wfCloseAck"};
SdlState SdlListenerBase::mClosing{"closing"};
SdlSignalTypeOf<SdlAcceptPauseTimer> SdlAcceptPauseTimer::myType{"SdlAcceptPauseTimer",
                                                                 SdlSignalType::TimerEvent};

namespace {

// Dereferences the singleton without a check, so it is used only while the network service exists;
// the destructor instead checks instance() for null.
SdlNetworkService& net() { return *SdlNetworkService::instance(); }

bool isNumeric(const std::string& text, int family) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(family, text.c_str(), buffer) == 1;
}

// Formats only the host part of addr; the buffer starts empty, so a failed get_host_addr yields an
// empty string.
std::string hostText(const ACE_INET_Addr& addr) {
  char text[INET6_ADDRSTRLEN + 1] = "";
  addr.get_host_addr(text, sizeof text);
  return text;
}

}  // namespace

SdlListenerBase::SdlListenerBase(SdlProcessType type, const SdlProcessId& parent,
                                 const SdlProcessId& owner)
    : SdlNetworkBase(type, parent), mOwnerPid(owner) {}

// A socket still open at destruction is first dropped from the network service's registry, if the
// service still exists, and then closed directly rather than through asyncClose.
SdlListenerBase::~SdlListenerBase() {
  if (mListenHandle != -1) {
    if (SdlNetworkService* service = SdlNetworkService::instance()) {
      service->dropSocket(mListenHandle, mkProcessId);
    }
    close(mListenHandle);
  }
}

// The start signal carries nothing used here; the process just waits for its one listen request.
void SdlListenerBase::StartTransition(SdlSignal&) { nextState(mWFListenReq); }

// On failure the owner gets SdlListenErrRsp with mErrno as listen() left it, and the process
// stops; mClosing then swallows any signal still arriving. On success the response carries the
// port actually bound, which differs from the request when port 0 was asked.
void SdlListenerBase::wfListenReq_SdlListenReq(SdlSignal& signal) {
  auto& req = static_cast<SdlListenReq&>(signal);
  if (listen(req)) {
    SdlListenRsp rsp(mIPAddress.c_str(), mPort, mAppCorr, mFamily);
    output(rsp, mOwnerPid);
    nextState(mActive);
    return;
  }
  sendListenErrRsp(req, mErrno);
  stopProcess(true);
  nextState(mClosing);
}

// Port 0 gets no firewall change because the kernel picks the port later. An empty tag only warns
// and the tag IGNORE skips the firewall, so only a failed openPort stops the listen.
bool SdlListenerBase::openFirewall(const SdlListenReq& req) {
  if (req.listenPort == 0) {
    return true;
  }
  const std::string tag = req.portTag.text();
  if (tag.empty()) {
    netEventTrace("Warning: no port tag supplied for firewall");
    return true;
  }
  if (tag == "IGNORE") {
    return true;
  }
  std::string errorText;
  if (SdlFirewall::openPort(tag.c_str(), static_cast<int>(req.listenPort), errorText) != 0) {
    netErrorTrace("Firewall exception: %s on tag %s, port %u", errorText.c_str(), tag.c_str(),
                  req.listenPort);
    return false;
  }
  netEventTrace("Firewall updated for tag %s, port %u", tag.c_str(), req.listenPort);
  return true;
}

bool SdlListenerBase::chooseAddress(const SdlListenReq& req, ACE_INET_Addr& bindAddr) {
  const std::string address = req.listenAddress.text();
  if (address.empty() || address == "::") {
    mFamily = address.empty() ? AF_INET : AF_INET6;
    if (getLocalHostname(mFamily, mIPAddress) != 0) {
      return false;
    }
    bindAddr.set(static_cast<u_short>(mPort), address.empty() ? "0.0.0.0" : "::", 1, mFamily);
    // The address about to be bound, an event: a bind that fails says so itself (tcpbind).
    netEventTrace(address.empty() ? "binding socket mPort(%u) family(%s) only."
                                  : "binding socket mPort(%u) family(%s) and empty IPV6 address.",
                  mPort, SdlNetworkService::get_family(bindAddr));
    return true;
  }
  mFamily = address.find(':') != std::string::npos ? AF_INET6 : AF_INET;
  if (!isNumeric(address, mFamily)) {
    mErrno = errno;
    netErrorTrace("Resolution of host name not supported.");
    return false;
  }
  mIPAddress = address;
  bindAddr.set(static_cast<u_short>(mPort), address.c_str(), 1, mFamily);
  netEventTrace("binding socket mPort(%u) family(%s) mIPAddress(%s).", mPort,
                SdlNetworkService::get_family(bindAddr), mIPAddress.c_str());
  return true;
}

// Every request field is copied before anything can fail. The steps then run in a fixed order:
// socket, the reuse option before bind, registration with the network service, bind, no-delay (TCP
// only), and type of service, whose failure does not stop the listen.
bool SdlListenerBase::listen(const SdlListenReq& req) {
  mAppCorr = req.appCorr;
  mListenBacklog = req.listenBacklog;
  mPort = req.listenPort;
  // An empty protocol name in the request keeps the name already set.
  if (req.protocolName.mLen > 0) {
    mProtocolName = req.protocolName;
  }
  mTcpNoDelay = req.tcpNoDelay;
  mTos = req.tos;
  mProtocol = req.mProtocol;
  mDataRateInterval = req.mDataRateInterval;
  mDataRateAllowed = req.mDataRateAllowed;
  mTCPKeepalive = req.mTCPKeepalive;
  if (!openFirewall(req)) {
    return false;
  }
  ACE_INET_Addr bindAddr;
  if (!chooseAddress(req, bindAddr)) {
    return false;
  }
  // Protocol 6 takes the TCP calls; any other value is handled as UDP. A negative result is set to
  // -1 so the destructor and closeSocket see no socket.
  mListenHandle =
      mProtocol == 6 ? tcpsocket(mFamily, mErrno, "listen") : udpsocket(mFamily, mErrno, "listen");
  if (mListenHandle < 0) {
    mListenHandle = -1;
    return false;
  }
  if (setReuseAddr(mListenHandle, mErrno, "listen") != 0) {
    closeSocket();
    return false;
  }
  if (!net().asyncOpen(mListenHandle, mkProcessId, curTag(), mProtocol,
                       "SdlListenerBase::wfListenReq_SdlListenReq")) {
    mErrno = errno;
    closeSocket();
    return false;
  }
  const int bound = mProtocol == 6 ? tcpbind(mListenHandle, bindAddr, mErrno)
                                   : udpbind(mListenHandle, bindAddr, mErrno);
  if (bound != 0 ||
      (mProtocol == 6 && setTcpNoDelay(mListenHandle, mTcpNoDelay, mErrno, true) != 0)) {
    closeSocket();
    return false;
  }
  setTos(mListenHandle, mTos, bindAddr, mErrno, true);
  // The real port is read back from the socket when the kernel chose it (request port 0) or when
  // the address has a length of at most one. mIPAddress is replaced only for a longer address, so
  // the host-name address from chooseAddress stays in the empty case. A failed lookup is traced
  // but does not fail the listen.
  if (req.listenPort == 0 || req.listenAddress.mLen <= 1) {
    ACE_INET_Addr local;
    if (getLocalAddress(mListenHandle, mFamily, local, mErrno, "listen") != 0) {
      netErrorTrace("Error getting local address.");
    } else {
      mPort = local.get_port_number();
      if (req.listenAddress.mLen > 1) {
        mIPAddress = hostText(local);
      }
    }
  }
  // A zero DoS interval creates no DoS data for this listener.
  if (req.mDoSInterval != 0) {
    mDoSConnectionsMap.createDoSData(mkProcessId, req.mDoSInterval, req.mDoSConnsAllowed, false, 0);
  } else {
    netEventTrace("DoS Protection not used on port %u", mPort);
  }
  // A failure here closes the already bound socket and reports errno to the owner through the
  // error response.
  if (!net().asyncListenRequest(mListenHandle, mkProcessId, curTag(), mListenBacklog, mProtocol)) {
    mErrno = errno;
    closeSocket();
    return false;
  }
  return true;
}

// Echoes the requested address, port and correlation so the owner can match the failure to its
// request. mFamily is what chooseAddress decided, or AF_INET if it was never reached.
void SdlListenerBase::sendListenErrRsp(const SdlListenReq& request, int error) {
  SdlListenErrRsp rsp;
  rsp.listenAddress.setBuffer(request.listenAddress.text());
  rsp.listenPort = request.listenPort;
  rsp.appCorr = request.appCorr;
  rsp.mFamily = mFamily;
  rsp.mErrno = error;
  output(rsp, mOwnerPid);
}

// Does nothing when no socket was created; otherwise the close goes through the network service
// asynchronously.
void SdlListenerBase::closeSocket() {
  if (mListenHandle != -1) {
    net().asyncClose(mListenHandle, mkProcessId, curTag());
  }
}

// Resolves this machine's name in the given family and returns the first numeric address. For IPv6
// it passes over addresses with a '%' zone suffix while later results remain, so "fe80::1%eth0" is
// kept only if it comes last. It traces and returns -1 when resolution or formatting fails.
int SdlListenerBase::getLocalHostname(int family, std::string& out) {
  char host[1024] = "";
  gethostname(host, sizeof host - 1);
  addrinfo hints{};
  hints.ai_family = family;
  addrinfo* results = nullptr;
  const int code = getaddrinfo(host, nullptr, &hints, &results);
  if (code != 0 || results == nullptr) {
    netErrorTrace("getaddrinfo failed: %d", code);
    return -1;
  }
  std::string text;
  for (addrinfo* r = results; r != nullptr; r = r->ai_next) {
    char name[1025];
    if (getnameinfo(r->ai_addr, family == AF_INET ? 16 : 28, name, sizeof name, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
      netErrorTrace("getname failed");
      freeaddrinfo(results);
      return -1;
    }
    text = name;
    if (family != AF_INET6 || text.find('%') == std::string::npos) {
      break;
    }
  }
  freeaddrinfo(results);
  out = text;
  return 0;
}

// Runs on a readiness notification under the process mutex and takes at most one connection per
// call. Outside active, or while paused, it does nothing.
void SdlListenerBase::handleAcceptComplete(int) {
  SdlRecursiveMutexGuard guard(mProcessMutex);
  // While paused, the pause timer takes what waits in the queue.
  if (mCurrentState.mId != mActive.mId || mAcceptPaused) {
    return;
  }
  // Only a descriptor shortage needs more here. On kClosed, acceptOne has already closed the
  // socket and told the owner.
  if (acceptOne(false) == Accepted::kShort) {
    pauseAccepts();
  }
}

// A timer that fires after a resume or a close finds mAcceptPaused false and returns.
void SdlListenerBase::active_SdlAcceptPauseTimer(SdlSignal&) {
  if (!mAcceptPaused) {
    return;
  }
  // The readiness of what came meanwhile was spent while paused: the queue is emptied here. A
  // queue that keeps filling faster than this takes from it waits for the next round.
  const int most = 2 * std::max(mListenBacklog, 1) + 2;
  for (int round = 0; round < most; ++round) {
    switch (acceptOne(true)) {
      case Accepted::kOne:
        break;
      // Only an empty queue ends the pause.
      case Accepted::kNone:
        mAcceptPaused = false;
        // At the pause's level: whoever the trace settings show a pause must see its end too.
        netErrorTrace("Accepts resumed: %ld descriptors open of %ld", mDescriptorReserve.open(),
                      mDescriptorReserve.limit());
        return;
      // Descriptors are still short: mAcceptPaused stays true and the listener looks again after
      // another kAcceptPauseMillis.
      case Accepted::kShort: {
        SdlAcceptPauseTimer timer;
        startTimer(timer, kAcceptPauseMillis);
        return;
      }
      // acceptFailed has already cleared the pause and stopped the timer.
      case Accepted::kClosed:
        return;
    }
  }
  // The bound was used up while connections kept coming, so the pause holds and the timer runs
  // again.
  SdlAcceptPauseTimer timer;
  startTimer(timer, kAcceptPauseMillis);
}

// Called only from handleAcceptComplete. mAcceptPaused stays true until a drain finds the queue
// empty or the socket closes.
void SdlListenerBase::pauseAccepts() {
  mAcceptPaused = true;
  // After a failed accept the count is old: the numbers traced are those of now.
  static_cast<void>(mDescriptorReserve.reached());
  netErrorTrace("Accepts paused: %ld descriptors open of %ld, %ld kept for serving",
                mDescriptorReserve.open(), mDescriptorReserve.limit(),
                DescriptorReserve::reserveFor(mDescriptorReserve.limit()));
  SdlAcceptPauseTimer timer;
  startTimer(timer, kAcceptPauseMillis);
}

// Stops the timer only when a pause is running, so the flag and the timer stay in step.
void SdlListenerBase::stopAcceptPause() {
  if (mAcceptPaused) {
    mAcceptPaused = false;
    SdlAcceptPauseTimer timer;
    stopTimer(timer);
  }
}

// Returns kShort before any socket call when the reserve is reached. TCP takes one queued
// connection. UDP reads one datagram of up to 65536 bytes and creates a fresh socket bound to the
// listener's address with port 0; the datagram goes with that socket to the connection.
SdlListenerBase::Accepted SdlListenerBase::acceptOne(bool draining) {
  // Descriptors left near the limit go to serving what was taken already.
  if (mDescriptorReserve.reached()) {
    return Accepted::kShort;
  }
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  errno = 0;
  int fd = -1;
  std::string datagram;
  if (mProtocol == 6) {
    fd = accept4(mListenHandle, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    if (fd < 0) {
      mErrno = errno;
    }
  } else {
    std::string buffer(65536, '\0');
    const ssize_t n = recvfrom(mListenHandle, buffer.data(), buffer.size(), 0,
                               reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (n < 0) {
      mErrno = errno;
    } else {
      datagram.assign(buffer.data(), n);
      fd = udpsocket(mFamily, mErrno, "udp accept");
      ACE_INET_Addr any(static_cast<u_short>(0), mIPAddress.c_str(), mFamily);
      if (fd >= 0 &&
          (setReuseAddr(fd, mErrno, "udp accept") != 0 || udpbind(fd, any, mErrno) != 0)) {
        close(fd);
        fd = -1;
      }
    }
  }
  if (fd < 0) {
    // An empty queue is how emptying it ends, no error.
    if (!(draining && mErrno == EAGAIN)) {
      netErrorTrace("Accept error. errno: %.200s", std::strerror(mErrno));
    }
    // EAGAIN means the queue is empty. ECONNABORTED means the peer left before it was taken; it
    // counts as one handled connection, so draining goes on.
    if (mErrno == EAGAIN) {
      return Accepted::kNone;
    }
    if (mErrno == ECONNABORTED) {
      return Accepted::kOne;
    }
    if (isResourceShortage(mErrno)) {
      // Closing the socket would refuse every client until it is open again, and lose the
      // connections in its queue: they wait there instead. The count was too old to see this.
      mDescriptorReserve.recount();
      return Accepted::kShort;
    }
    // Any other error ends listening altogether.
    acceptFailed();
    return Accepted::kClosed;
  }
  // Records the new descriptor with the reserve.
  mDescriptorReserve.taken();
  netEventTrace("Connection Attempt from peer.");
  ACE_INET_Addr remote;
  remote.set_addr(&peer, peer.ss_family == AF_INET ? 16 : 28);
  ACE_INET_Addr local;
  getLocalAddress(fd, mFamily, local, mErrno, "accepted");
  bool notifyOwner = false;
  // A peer refused by the DoS data is closed at once, and the owner hears of it only when
  // checkAddr sets notifyOwner. The refusal still returns kOne, so draining goes on.
  if (!mDoSConnectionsMap.checkAddr(remote, &notifyOwner)) {
    const std::string address = hostText(remote);
    netErrorTrace("Peer %s id rejected. Closing socket!", address.c_str());
    close(fd);
    if (notifyOwner) {
      SdlDoSInd ind;
      ind.appCorr = mAppCorr;
      ind.peerIPAddress.setBuffer(address.c_str());
      output(ind, mOwnerPid);
    }
    return Accepted::kOne;
  }
  if (mProtocol == 6) {
    setTcpNoDelay(fd, mTcpNoDelay, mErrno, false);
  }
  setTos(fd, mTos, remote, mErrno, false);
  if (mProtocol == 6) {
    setKeepAlive(fd, mTCPKeepalive, mErrno, false);
  }
  // A UDP accept passes its datagram along; TCP has none, and an empty datagram is passed as none.
  if (!datagram.empty()) {
    createConnection(fd, remote, local, datagram.data(), static_cast<int>(datagram.size()));
  } else {
    createConnection(fd, remote, local);
  }
  return Accepted::kOne;
}

void SdlListenerBase::acceptFailed() {
  stopAcceptPause();
  closeSocket();
  SdlCloseInd ind;
  ind.appCorr = mAppCorr;
  ind.mErrno = mErrno;
  output(ind, mOwnerPid);
  nextState(mWFCloseAck);
}

// A close from anyone but the owner is traced and ignored, and the listener stays active. The
// owner's close stops any pause, closes the socket, answers and stops the process; mClosing then
// consumes whatever is still queued.
void SdlListenerBase::active_SdlCloseReq(SdlSignal& signal) {
  if (signal.mSenderPid != mOwnerPid) {
    netErrorTrace("Cannot close this listen port. Not owner. OwnerPid: [%u,%u,%u,%u]",
                  mOwnerPid.mSdlNodeId, mOwnerPid.mSdlAppId, mOwnerPid.mSdlProcessNumber,
                  mOwnerPid.mSdlProcessInstance);
    return;
  }
  stopAcceptPause();
  closeSocket();
  SdlCloseRsp rsp;
  rsp.appCorr = mAppCorr;
  output(rsp, mOwnerPid);
  stopProcess(true);
  nextState(mClosing);
}

// The old owner gets the response naming both owners. mOwnerPid changes next, so the indication
// with address, port and correlation goes to the new owner, and later close requests are accepted
// only from it.
void SdlListenerBase::active_SdlReassociateReq(SdlSignal& signal) {
  auto& req = static_cast<SdlReassociateReq&>(signal);
  if (req.mSenderPid != mOwnerPid) {
    netErrorTrace("Cannot reassociate this listen port. Not owner. OwnerPid: [%u,%u,%u,%u]",
                  mOwnerPid.mSdlNodeId, mOwnerPid.mSdlAppId, mOwnerPid.mSdlProcessNumber,
                  mOwnerPid.mSdlProcessInstance);
    return;
  }
  SdlReassociateRsp rsp;
  rsp.origOwnerPid = mOwnerPid;
  rsp.newOwnerPid = req.newHandlePID;
  output(rsp, mOwnerPid);
  mOwnerPid = req.newHandlePID;
  SdlReassociateInd ind;
  ind.localIPAddress.setBuffer(mIPAddress.c_str());
  ind.localPort = mPort;
  ind.appCorr = mAppCorr;
  ind.mFamily = mFamily;
  output(ind, mOwnerPid);
}

// The new owner may replace the correlation value that later responses and indications carry;
// otherwise the old value stays.
void SdlListenerBase::active_SdlReassociateAck(SdlSignal& signal) {
  auto& ack = static_cast<SdlReassociateAck&>(signal);
  if (ack.mModifyAppCorr) {
    mAppCorr = ack.appCorr;
  }
}

// After an accept failure, the owner's close acknowledgement is what finally stops the process;
// every other signal in wfCloseAck is consumed.
void SdlListenerBase::wfCloseAck_SdlCloseAck(SdlSignal&) { stopProcess(true); }
