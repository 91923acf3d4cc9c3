// The TFTP protocol engine: request receipt and checks, ERROR packets, DATA sends and ACK
// handling for one read request.
#include "tftp/TFTPEngine.h"

#include "platform/AsciiCase.h"
#include "platform/trace/SDITrace.h"
#include "tftp/CReqContext.h"
#include "tftp/TFTPServer.h"
#include "tftp/TftpEngineHooks.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

namespace tftp {
namespace {

constexpr auto kServe = SDI_TFTP_SERVE;
constexpr std::size_t kMaxTag = 64;
// Resends happen only once more than 3 seconds have passed since the last send. With a last send
// at t=10, a check at t=13 still waits and one at t=14 resends.
constexpr std::time_t kResendAfter = 3;    // seconds since the last send, exclusive
// The clock is m_InitialUpdateTime, which asyncWrite resets on every new block but not on a
// resend. It therefore measures from a block's first send, not from the start of the transfer.
constexpr std::time_t kAbandonAfter = 25;  // seconds since the first send, exclusive
// This is how long pauseOnClosedSocket holds the listen thread off before getRequest returns.
constexpr std::chrono::seconds kClosedSocketPause{60};

// Gives the numeric text of an IPv4 or IPv6 address and sets *port from network order. Any other
// family gives empty text and port 0.
std::string addressText(const sockaddr_storage& addr, int* port) {
  char text[INET6_ADDRSTRLEN] = {};
  *port = 0;
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    *port = ntohs(in.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    *port = ntohs(in6.sin6_port);
  }
  return text;
}

// docs/design.md §7: a transfer's packets count only from the address and port that opened it.
bool samePeer(const sockaddr_storage& a, const sockaddr_storage& b) {
  // Different families never match, so an IPv4 packet can never pass as the IPv6 peer.
  if (a.ss_family != b.ss_family) {
    return false;
  }
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    // Only the port and the 16 address bytes are compared; flow info and scope id are not.
    return x.sin6_port == y.sin6_port &&
           std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

}  // namespace

// The hooks are held by reference and must outlive the engine.
TFTPEngine::TFTPEngine(CReqContext& request, TftpEngineHooks& hooks)
    : ProtocolEngine(request), m_hooks(hooks) {}

// Only closes the descriptor. The transferClosing hook is reached only through shutdown.
TFTPEngine::~TFTPEngine() { closeTransferSocket(); }

// Clears the per-request protocol state after the base reset, so that a reused engine carries no
// mode, opcode or bytes from its previous request.
void TFTPEngine::initialize() {
  ProtocolEngine::initialize();
  std::memset(m_msgbuf, 0, sizeof m_msgbuf);
  m_pMode.clear();
  m_iopcode = 0;
}

// Tells the hooks before the close, and only when a transfer socket is open.
void TFTPEngine::shutdown() {
  if (m_ConnectSock >= 0) {
    // A descriptor number is reused at once: its readiness must be forgotten before the close.
    m_hooks.transferClosing(*m_cReq);
  }
  closeTransferSocket();
}

// Setting -1 makes a second call a no-op, which lets setupTransport, openTransferSocket, shutdown
// and the destructor all call it.
void TFTPEngine::closeTransferSocket() {
  if (m_ConnectSock >= 0) {
    ::close(m_ConnectSock);
    m_ConnectSock = -1;
  }
}

// Returns the byte count of a received request, the recvfrom result (0 or -1) on failure, or -1
// with errno 0 after a pause when the listening socket is invalid.
int TFTPEngine::getRequest() {
  // Zeroing first means any bytes past the datagram read as zero.
  std::memset(m_msgbuf, 0, sizeof m_msgbuf);
  if (m_pServerSock < 0) {
    return pauseOnClosedSocket();
  }
  // recvfrom overwrites the length in place, so it is reset each call. Otherwise a shorter earlier
  // address length would truncate the next sender's address.
  m_remote_len = sizeof m_remote_addr;
  const ssize_t got = ::recvfrom(m_pServerSock, m_msgbuf, sizeof m_msgbuf, 0,
                                 reinterpret_cast<sockaddr*>(&m_remote_addr), &m_remote_len);
  if (got < 0 && (errno == EBADF || errno == ENOTSOCK)) {
    // Closed after the listen thread polled it.
    return pauseOnClosedSocket();
  }
  // An empty datagram (0) is treated like a failure and returned as is, with nothing parsed.
  if (got <= 0) {
    tracef(kServe | SDI_LEVEL_ERROR, "recv() failed, Error(%d), ret(%d)", errno,
           static_cast<int>(got));
    return static_cast<int>(got);
  }
  const ReceivedRequest request = parseRequest({m_msgbuf, static_cast<std::size_t>(got)});
  tracef(kServe | SDI_LEVEL_DETAILED, "INFO:: File Requested %s", request.fileName.c_str());
  // Both names start as the name received.
  m_cReq->m_szFileName = request.fileName;
  m_cReq->m_szOrigFileName = request.fileName;
  m_pMode = request.mode;
  m_iopcode = request.opcode;
  // This runs after m_remote_addr is filled, so the tag names the sender of this request.
  writeCorrelationTag();
  return static_cast<int>(got);
}

// Always returns -1 with errno cleared, after the 60-second pause.
int TFTPEngine::pauseOnClosedSocket() {
  tracef(kServe | SDI_LEVEL_ERROR, "serverSock is invalid");
  {
    // The listen thread's heartbeat stands still while it waits: the supervision sees the flag
    // (or the lock it cannot take) and leaves the thread alone instead of restarting it.
    RWLockWriteGuard paused(sleepLock);
    TFTPServer::isSleepInvoked = true;
    m_hooks.pauseListening(kClosedSocketPause);
    TFTPServer::isSleepInvoked = false;
  }
  // No receive error of the socket (none to count towards its closing or to alarm): the listen
  // thread polls the sockets that are open now.
  errno = 0;
  return -1;
}

// Builds "request address~memory ID~peer text~port". Anything past kMaxTag characters is cut off
// by snprintf.
void TFTPEngine::writeCorrelationTag() {
  int port = 0;
  const std::string peer = addressText(m_remote_addr, &port);
  char tag[kMaxTag + 1] = {};
  std::snprintf(tag, sizeof tag, "%p~%d~%s~%d", static_cast<void*>(m_cReq), m_cReq->m_iMemID,
                peer.c_str(), port);
  m_cReq->m_CorrelationTagBuff = tag;
}

bool TFTPEngine::isReadRequest() {
  ReceivedRequest request{m_iopcode, m_cReq->m_szFileName, m_pMode};
  // A refused request leaves the mode as sent, since it is lower-cased only on acceptance.
  if (!isAcceptableReadRequest(request)) {
    tracef(kServe | SDI_LEVEL_DETAILED, "TFTPEngine::isReadRequest[%s], refused opcode(%d)",
           m_cReq->m_CorrelationTagBuff.c_str(), m_iopcode);
    return false;
  }
  platform::asciiLowerInPlace(m_pMode);
  // This records when the accepted request started.
  m_cReq->m_InitialRequestTime = m_hooks.now();
  tracef(kServe | SDI_LEVEL_DETAILED, "TFTPEngine::isReadRequest[%s], File[%s], In progress[%ld]",
         m_cReq->m_CorrelationTagBuff.c_str(), m_cReq->m_szFileName.c_str(),
         m_hooks.transfersInProgress());
  return true;
}

// True only when the whole datagram was handed to the kernel. MSG_NOSIGNAL keeps a send on a
// broken socket from raising SIGPIPE.
bool TFTPEngine::sendTo(const void* bytes, std::size_t size, int fd, const sockaddr_storage& to,
                        socklen_t toLen) {
  const ssize_t sent =
      ::sendto(fd, bytes, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), toLen);
  return sent == static_cast<ssize_t>(size);
}

// Bundles the request's name, tag, mode and opcode with the error for the warning hook.
void TFTPEngine::warn(const char* errorName, int error, const char* reason) {
  m_hooks.servingFileWarning({errorName, error, m_cReq->m_szFileName, m_cReq->m_CorrelationTagBuff,
                              m_pMode, m_iopcode, reason});
}

bool TFTPEngine::sendNAK(int errorCode) {
  tracef(kServe | SDI_LEVEL_ERROR, "INFO: TFTPEngine::sendNAK[%s], File[%s], Error(%d)",
         m_cReq->m_CorrelationTagBuff.c_str(), m_cReq->m_szFileName.c_str(), errorCode);
  const std::vector<char> packet = buildErrorPacket(errorCode);
  // A refused request is answered from the port it was sent to.
  const int fd = m_ConnectSock >= 0 ? m_ConnectSock : m_pServerSock;
  if (!sendTo(packet.data(), packet.size(), fd, m_remote_addr, m_remote_len)) {
    warn("ErrorNumber", errno, "send() call in TFTPEngine::SendNAK() failed");
    return false;
  }
  return true;
}

// Opens a non-blocking socket of the peer's family on the wildcard address. Port 0 lets the kernel
// choose the port.
bool TFTPEngine::openTransferSocket() {
  closeTransferSocket();
  const int family = m_remote_addr.ss_family == AF_INET6 ? AF_INET6 : AF_INET;
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  sockaddr_storage any{};
  any.ss_family = static_cast<sa_family_t>(family);
  const socklen_t len = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&any), len) != 0) {
    // close may overwrite errno, so bind's error is saved and restored for the caller.
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  m_ConnectSock = fd;
  return true;
}

// Always returns false, so each failure path can return it directly after the warning and the
// abort count.
bool TFTPEngine::abortTransport(const char* reason) {
  warn("ErrorNumber", errno, reason);
  m_hooks.requestAborted();
  return false;
}

bool TFTPEngine::setupTransport() {
  // An open transfer socket is left as it is, and the request is aborted.
  if (m_ConnectSock >= 0) {
    tracef(kServe | SDI_LEVEL_ERROR, "Socket[%d] is already set. FileName[%s]", m_ConnectSock,
           m_cReq->m_szFileName.c_str());
    return abortTransport("Socket is already set in TFTPEngine::setupTransport()");
  }
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (m_pServerSock < 0 ||
      ::getsockname(m_pServerSock, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
    tracef(kServe | SDI_LEVEL_ERROR, "Failed to get local address. Server socket[%d] FileName[%s]",
           m_pServerSock, m_cReq->m_szFileName.c_str());
    return abortTransport("Get local address failed in TFTPEngine::setupTransport()");
  }
  // This keeps the local address the request reached but takes a fresh kernel-chosen port. That
  // port becomes the transfer's own identifier, and the peer's ACKs come back to it.
  if (local.ss_family == AF_INET6) {
    reinterpret_cast<sockaddr_in6&>(local).sin6_port = 0;
  } else {
    reinterpret_cast<sockaddr_in&>(local).sin_port = 0;
  }
  // Unlike openTransferSocket this socket is blocking. The receives in this file pass MSG_DONTWAIT
  // instead.
  const int fd = ::socket(local.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), len) != 0) {
    const int error = errno;
    if (fd >= 0) {
      ::close(fd);
    }
    errno = error;
    return abortTransport(
        "Creation of socket to receive data failed in TFTPEngine::setupTransport()");
  }
  m_ConnectSock = fd;
  const timeval fiveSeconds{5, 0};
  // On failure the new socket is closed again. errno is set to EOPNOTSUPP so the warning carries a
  // definite value.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &fiveSeconds, sizeof fiveSeconds) != 0) {
    closeTransferSocket();
    errno = EOPNOTSUPP;
    return abortTransport(
        "Setting socket option for receive socket failed in TFTPEngine::setupTransport()");
  }
  markDscp();
  return true;
}

// The getsockname result is not checked. If it fails, the family stays 0 and only IP_TOS is set.
void TFTPEngine::markDscp() {
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  ::getsockname(m_ConnectSock, reinterpret_cast<sockaddr*>(&local), &len);
  const int dscp = m_hooks.transferDscp();
  // The DSCP is the upper six bits of the TOS byte (traffic class); the lower two are ECN.
  const int tos = (dscp & 0x3f) << 2;
  const bool v6 = local.ss_family == AF_INET6;
  // An IPv6 socket serving an IPv4 peer (dual-stack) sends with the IPv4 TOS byte.
  int rc = ::setsockopt(m_ConnectSock, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  if (v6) {
    // On IPv6 this result replaces the IP_TOS one, so the trace reports only the traffic-class
    // call.
    rc = ::setsockopt(m_ConnectSock, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
  }
  if (rc == 0) {
    tracef(kServe | SDI_LEVEL_DETAILED,
           v6 ? "TFTP IPv6 IP_TOS conn sock dscp=%d" : "TFTP IP_TOS conn sock dscp=%d", dscp);
  } else {
    tracef(kServe | SDI_LEVEL_ERROR,
           v6 ? "TFTP IPv6 IP_TOS for conn sock failed err=%d dscp=%d"
              : "TFTP IP_TOS for conn sock failed err=%d dscp=%d",
           errno, dscp);
  }
}

// Returns false when there is no transfer socket, the transfer is already running, or the hook
// refuses it.
bool TFTPEngine::startAsyncIO() {
  if (m_ConnectSock < 0) {
    return false;
  }
  // Registered before the transfer lock is taken: the sweep and the I/O workers take their
  // descriptor group's lock first and the transfer lock second, never the other way round.
  if (m_bInAsyncIO || !m_hooks.transferStarted(*m_cReq)) {
    return false;
  }
  std::scoped_lock lock(m_transferLock);
  // Both clocks start now, so the first stale check measures from this moment.
  m_cReq->m_LastUpdateTime = m_cReq->m_InitialUpdateTime = m_hooks.now();
  m_cReq->m_RetryCount = 0;
  m_bInAsyncIO = true;
  return true;
}

// The exchange lets exactly one caller see true and call transferStopped. It is reached from
// asyncWrite, checkAck, advance and checkStale while they already hold m_transferLock, so the same
// thread takes the lock again.
bool TFTPEngine::stopAsyncIO() {
  std::scoped_lock lock(m_transferLock);
  if (!m_bInAsyncIO.exchange(false)) {
    return false;
  }
  m_hooks.transferStopped(*m_cReq);
  return true;
}

bool TFTPEngine::asyncWrite(bool retry) try {
  std::scoped_lock lock(m_transferLock);
  const char* tag = m_cReq->m_CorrelationTagBuff.c_str();
  if (!m_bInAsyncIO) {
    tracef(kServe | SDI_LEVEL_DETAILED, "TFTPEngine::asyncWrite[%s], Socket[%d] in Close State",
           tag, m_ConnectSock);
    return false;
  }
  TransmitBuf& slot = m_cReq->m_Tx.current();
  // counter holds the data bytes of the block, without its 4-byte header.
  const int size = slot.counter;
  // A negative counter means reading the file failed. The peer gets a NAK whose code is the read
  // errno offset by kSystemErrorBase.
  if (size < 0) {
    tracef(kServe | SDI_LEVEL_ERROR, "TFTPEngine::asyncWrite[%s], Data size[%d] errno[%d] Abort",
           tag, size, slot.readErrno);
    sendNAK(slot.readErrno + kSystemErrorBase);
    stopAsyncIO();
    return false;
  }
  // A short block ends the transfer. A file whose size is a whole number of segments ends with a
  // 0-byte block, sent as a 4-byte datagram.
  if (size < static_cast<int>(kSegmentSize)) {
    m_cReq->m_LastPacketSent = true;
  }
  const std::time_t now = m_hooks.now();
  // A resend sends the already headed bytes again and moves only m_LastUpdateTime, so the abandon
  // clock keeps counting from the block's first send.
  if (!retry) {
    writeDataHeader(slot.buf, m_cReq->m_Tx.m_block_index);
    m_hooks.segmentSent();
    m_cReq->m_InitialUpdateTime = now;
  }
  m_cReq->m_LastUpdateTime = now;
  if (!sendTo(slot.buf, static_cast<std::size_t>(size) + 4, m_ConnectSock, m_remote_addr,
              m_remote_len)) {
    const int error = errno;
    warn("Error", error, "Call to sendto() failed inside asyncWrite()");
    tracef(kServe | SDI_LEVEL_ERROR,
           "TFTPEngine::asyncWrite[%s], socket[%d] error[%d], Filename[%s] retValue[%d]", tag,
           m_ConnectSock, error, m_cReq->m_szFileName.c_str(), -1);
    stopAsyncIO();
    return false;
  }
  return true;
} catch (const std::exception& ex) {
  tracef(kServe | SDI_LEVEL_ERROR, "TFTPEngine::asyncWrite exception(%s) errno(%d)", ex.what(),
         errno);
  return false;
}

TFTPEngine::AckReceipt TFTPEngine::receiveAck() {
  sockaddr_storage from{};
  socklen_t fromLen = sizeof from;
  // An ACK is its first 4 bytes; the rest of a longer datagram is dropped by the receive.
  const ssize_t got = ::recvfrom(m_ConnectSock, m_msgbuf, 4, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
  // errno is captured here, before checkAck can run anything that changes it.
  return checkAck(got, got < 0 ? errno : 0, from, fromLen);
}

// Classifies one receive result. The order of checks matters: no datagram first, then a foreign
// sender, then any size other than 4, which stops the transfer.
TFTPEngine::AckReceipt TFTPEngine::checkAck(ssize_t got, int error, const sockaddr_storage& from,
                                            socklen_t fromLen) {
  m_recvSize = 0;
  if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK)) {
    // A readiness already handled (or of a closed descriptor whose number was reused): no
    // datagram is waiting and the transfer goes on.
    return AckReceipt::kNothing;
  }
  // The peer check applies only when something was received. Any other receive error falls through
  // to the size check and fails.
  if (got >= 0 && !samePeer(from, m_remote_addr)) {
    // docs/design.md §7: a stranger is told so and the transfer goes on.
    const std::vector<char> packet = buildErrorPacket(kUnknownTransferId);
    sendTo(packet.data(), packet.size(), m_ConnectSock, from, fromLen);
    tracef(kServe | SDI_LEVEL_ERROR, "TFTPEngine::asyncRead[%s], packet from unknown peer",
           m_cReq->m_CorrelationTagBuff.c_str());
    return AckReceipt::kStranger;
  }
  // A longer datagram arrives cut to 4 bytes and passes. A shorter one from the peer ends the
  // transfer.
  if (got != 4) {
    warn("Error", error, "Call to recv() failed inside TFTPEngine::asyncRead()");
    tracef(kServe | SDI_LEVEL_ERROR, "TFTPEngine::asyncRead[%s], recv() ret(%d) errno(%d)",
           m_cReq->m_CorrelationTagBuff.c_str(), static_cast<int>(got), error);
    stopAsyncIO();
    return AckReceipt::kFailed;
  }
  m_recvSize = 4;
  return AckReceipt::kAck;
}

bool TFTPEngine::asyncRead() try {
  std::scoped_lock lock(m_transferLock);
  return receiveAck() == AckReceipt::kAck;
} catch (const std::exception& ex) {
  tracef(kServe | SDI_LEVEL_ERROR, "TFTPEngine::asyncRead exception(%s) errno(%d)", ex.what(),
         errno);
  return false;
}

// Handles at most one waiting datagram.
bool TFTPEngine::processMessage() { return handleWaiting(1); }

// Drains up to kMaxAcksPerReadiness datagrams in one call.
bool TFTPEngine::processReady() { return handleWaiting(kMaxAcksPerReadiness); }

bool TFTPEngine::handleWaiting(int max) try {
  std::scoped_lock lock(m_transferLock);
  if (!m_bInAsyncIO) {
    tracef(kServe | SDI_LEVEL_DETAILED, "TFTPEngine::processMessage[%s], Socket[%d] in Close State",
           m_cReq->m_CorrelationTagBuff.c_str(), m_ConnectSock);
    return false;
  }
  // One receive takes all that waits (nearly always the one ACK the readiness announced), so
  // no second receive is spent only to find the socket empty.
  char bytes[kMaxAcksPerReadiness][4];
  sockaddr_storage from[kMaxAcksPerReadiness];
  iovec parts[kMaxAcksPerReadiness];
  mmsghdr messages[kMaxAcksPerReadiness];
  // Keeps the count within the arrays, so a max of 0 still receives one message.
  max = std::clamp(max, 1, kMaxAcksPerReadiness);
  for (int i = 0; i < max; ++i) {
    parts[i] = {bytes[i], sizeof bytes[i]};
    messages[i] = {};
    messages[i].msg_hdr.msg_name = &from[i];
    messages[i].msg_hdr.msg_namelen = sizeof from[i];
    messages[i].msg_hdr.msg_iov = &parts[i];
    messages[i].msg_hdr.msg_iovlen = 1;
  }
  const int got =
      ::recvmmsg(m_ConnectSock, messages, static_cast<unsigned>(max), MSG_DONTWAIT, nullptr);
  if (got < 0) {
    // Only the error matters here. EAGAIN returns quietly, and any other error is warned and stops
    // the transfer. Either way the result is false.
    checkAck(-1, errno, from[0], 0);
    return false;
  }
  bool result = false;
  // Stops at once when an earlier message in the batch ended the transfer, for example the ACK of
  // the last block.
  for (int i = 0; i < got && m_bInAsyncIO; ++i) {
    // An ACK is its first 4 bytes; the rest of a longer datagram is dropped by the receive.
    std::memcpy(m_msgbuf, bytes[i], sizeof bytes[i]);
    switch (checkAck(messages[i].msg_len, 0, from[i], messages[i].msg_hdr.msg_namelen)) {
      case AckReceipt::kStranger:
        // A foreign packet is skipped. A batch made only of such packets still returns true.
        result = true;
        continue;
      case AckReceipt::kFailed:
      case AckReceipt::kNothing:
        return false;
      case AckReceipt::kAck:
        break;
    }
    // The result of the last ACK handled becomes the call's result.
    result = handleAck();
    if (!result) {
      return false;
    }
  }
  return result;
} catch (const std::exception& ex) {
  tracef(kServe | SDI_LEVEL_ERROR, "TFTPEngine::processMessage exception(%s) errno(%d)", ex.what(),
         errno);
  return false;
}

// Reads the opcode and the 16-bit block from the first 4 bytes. With 7 expected, block 7 advances,
// block 6 is ignored as a duplicate, and block 5 aborts.
bool TFTPEngine::handleAck() {
  const char* tag = m_cReq->m_CorrelationTagBuff.c_str();
  const std::uint16_t expected = m_cReq->m_Tx.m_block_index;
  const int opcode = readNumber(m_msgbuf);
  const std::uint16_t block = readNumber(m_msgbuf + 2);
  if (opcode != ACK) {
    tracef(kServe | SDI_LEVEL_ERROR,
           "TFTPEngine::processMessage[%s], Unexpected Opcode[%d] Expecting ACK Block[%d], "
           "Socket[%d] FileName[%s], th_block [%d] Abort...",
           tag, opcode, expected, m_ConnectSock, m_cReq->m_szFileName.c_str(), block);
    stopAsyncIO();
    return false;
  }
  if (block == expected) {
    return advance();
  }
  // The cast wraps at the 16-bit rollover, so with 0 expected, block 65535 counts as the
  // duplicate.
  if (block == static_cast<std::uint16_t>(expected - 1)) {
    // A duplicate ACK of the previous block: resending is the timer's job.
    tracef(kServe | SDI_LEVEL_DETAILED,
           "TFTPEngine::processMessage[%s], Received Block-1. Socket[%d] Exp block[%d] last "
           "update time[%d], retry cnt[%d]",
           tag, m_ConnectSock, expected, static_cast<int>(m_cReq->m_LastUpdateTime),
           m_cReq->m_RetryCount);
    return true;
  }
  tracef(kServe | SDI_LEVEL_ERROR,
         "INFO: TFTPEngine::processMessage[%s], Got Out-Of-Sync Socket[%d] FileName[%s] Bad "
         "Block[%d], Expected[%d], Abort...",
         tag, m_ConnectSock, m_cReq->m_szFileName.c_str(), block, expected);
  stopAsyncIO();
  return false;
}

// Counts the ACK, then either finishes the transfer or switches to the other of the two buffers
// and sends the next block.
bool TFTPEngine::advance() {
  m_hooks.segmentAcknowledged();
  // The last block is now acknowledged: the request is counted as processed, async I/O stops, and
  // the call still returns true.
  if (m_cReq->m_LastPacketSent) {
    tracef(kServe | SDI_LEVEL_SIGNIFICANT,
           "TID[%08lx] INFO: TFTPEngine::processMessage[%s], Transferred[%s] Socket[%d]",
           static_cast<unsigned long>(::pthread_self()), m_cReq->m_CorrelationTagBuff.c_str(),
           m_cReq->m_szFileName.c_str(), m_ConnectSock);
    m_hooks.requestProcessed();
    stopAsyncIO();
    return true;
  }
  CSendBuffer& tx = m_cReq->m_Tx;
  // The refill runs before the acknowledged slot is marked empty and m_current flips. It is
  // skipped when there is no source.
  if (tx.other().counter == TransmitBuf::kEmpty && m_cReq->m_source) {
    tx.FillBufferAndStatus(*m_cReq->m_source);
  }
  tx.current().counter = TransmitBuf::kEmpty;
  // m_current toggles between 0 and 1.
  tx.m_current = 1 - tx.m_current;
  ++tx.m_block_index;
  // Each new block starts with no retries.
  m_cReq->m_RetryCount = 0;
  return asyncWrite(false);
}

// Returns kWaiting when the transfer is not running or not yet due. Otherwise it resends the
// block, or abandons the transfer once it is too old.
TFTPEngine::StaleCheck TFTPEngine::checkStale() {
  // The same lock as the ACK handling: a resend never interleaves with advancing the block.
  std::scoped_lock lock(m_transferLock);
  const std::time_t now = m_hooks.now();
  if (!m_bInAsyncIO || now - m_cReq->m_LastUpdateTime <= kResendAfter) {
    return StaleCheck::kWaiting;
  }
  const char* tag = m_cReq->m_CorrelationTagBuff.c_str();
  // Block 1 gets only one resend. Sent at t=0, it is resent at t=4 (retry count becomes 1) and
  // abandoned at t=8. Checked every second, any later block is resent at 4, 8, … 24 and abandoned
  // at 28.
  const bool firstBlockResent = m_cReq->m_Tx.m_block_index == 1 && m_cReq->m_RetryCount == 1;
  if (now - m_cReq->m_InitialUpdateTime > kAbandonAfter || firstBlockResent) {
    tracef(kServe | SDI_LEVEL_ERROR,
           "TID[%08lx] TFTPEngine::CheckStaleRequests(),[%s] No ACK, Closing Socket[%d] Serving "
           "File[%s] After[%d]retries...",
           static_cast<unsigned long>(::pthread_self()), tag, m_ConnectSock,
           m_cReq->m_szFileName.c_str(), m_cReq->m_RetryCount);
    m_hooks.requestAborted();
    stopAsyncIO();
    return StaleCheck::kAbandoned;
  }
  tracef(kServe | SDI_LEVEL_DETAILED,
         "TFTPEngine::CheckStaleRequests(),[%s] No ACK, Socket[%d] Serving File[%s] Expecting "
         "block[%d] Retrying [%d] times...",
         tag, m_ConnectSock, m_cReq->m_szFileName.c_str(), m_cReq->m_Tx.m_block_index,
         m_cReq->m_RetryCount);
  // The send result is ignored. A failed send has already stopped async I/O, so the next check
  // returns kWaiting, yet this call still counts the retry and reports kResent.
  asyncWrite(true);
  ++m_cReq->m_RetryCount;
  return StaleCheck::kResent;
}

}  // namespace tftp
