// The TFTP server's thread: admission of read requests, the DATA/ACK exchange of every running
// transfer and the once-a-second retransmission check.
#include "tftp/TFTPServer.h"

#include "platform/trace/SDITrace.h"
#include "tftp/CReqContext.h"
#include "tftp/FileBlockSource.h"
#include "tftp/TFTPEngine.h"
#include "tftp/TftpEngineHooks.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace tftp {
namespace {

// The DSCP is the upper six bits of the TOS byte; the lower two belong to ECN.
void markDscp(int fd, int dscp) {
  if (fd < 0) {
    return;
  }
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int tos = (dscp & 0x3f) << 2;
  const bool v6 = a.ss_family == AF_INET6;
  const int rc = v6 ? ::setsockopt(fd, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos)
                    : ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  if (rc != 0) {
    tracef(SDI_TFTP_SERVE | SDI_LEVEL_ERROR, "TFTP IP_TOS for sock failed err=%d dscp=%d", errno,
           dscp);
  }
}

}  // namespace

struct TFTPServer::Transfer {
  explicit Transfer(TftpEngineHooks& hooks) : engine(request, hooks) {}
  CReqContext request;
  TFTPEngine engine;
};

TFTPServer::TFTPServer(TftpEngineHooks& hooks) : m_hooks(hooks) {}

TFTPServer::~TFTPServer() { stop(); }

bool TFTPServer::start(const sockaddr_storage& address, socklen_t length) {
  const int fd = ::socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    return false;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  m_listenSock = fd;
  markDscp(m_listenSock, m_dscp);
  m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  m_stopping = false;
  m_thread = std::thread([this] { run(); });
  return true;
}

void TFTPServer::stop() {
  if (m_thread.joinable()) {
    m_stopping = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
    m_thread.join();
  }
  m_transfers.clear();
  m_next.reset();
  for (int* fd : {&m_listenSock, &m_wakeFd}) {
    if (*fd >= 0) {
      ::close(*fd);
      *fd = -1;
    }
  }
}

void TFTPServer::setDSCP(int dscp) {
  m_dscp = dscp;
  // The listening socket is only replaced by start, on the caller's thread.
  markDscp(m_listenSock, dscp);
}

std::uint16_t TFTPServer::port() const {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (m_listenSock < 0 || ::getsockname(m_listenSock, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return 0;
  }
  return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                       : reinterpret_cast<sockaddr_in&>(a).sin_port);
}

void TFTPServer::run() {
  tracef(SDI_TFTP_SERVE | SDI_LEVEL_SIGNIFICANT, "TFTPServer: listening on port %d", port());
  auto lastSweep = std::chrono::steady_clock::now();
  while (!m_stopping) {
    std::vector<pollfd> fds{{m_wakeFd, POLLIN, 0}, {m_listenSock, POLLIN, 0}};
    for (const auto& t : m_transfers) {
      fds.push_back({t->engine.getTransportHandle(), POLLIN, 0});
    }
    const int ready = ::poll(fds.data(), fds.size(), 250);
    if (ready > 0) {
      if (fds[1].revents & POLLIN) {
        admit();
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents & (POLLIN | POLLERR)) {
          m_transfers[i - 2]->engine.processMessage();
        }
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastSweep >= std::chrono::seconds(1)) {
      lastSweep = now;
      checkStale();
    }
    dropStopped();
  }
}

void TFTPServer::admit() {
  if (!m_next) {
    m_next = std::make_unique<Transfer>(m_hooks);
  }
  Transfer& t = *m_next;
  t.engine.initialize();
  t.request.resetTransfer();
  t.engine.setServerSocket(m_listenSock);
  if (t.engine.getRequest() <= 0) {
    return;
  }
  if (!t.engine.isReadRequest()) {
    t.engine.sendNAK(kIllegalOperation);
    return;
  }
  m_hooks.requestReceived();
  if (static_cast<int>(m_transfers.size()) >= m_maxServing) {
    tracef(SDI_TFTP_SERVE | SDI_LEVEL_DETAILED, "Reached max count, returning 503");
    m_hooks.requestOverflow();
    t.engine.sendNAK(kServerBusy);
    return;
  }
  int error = 0;
  t.request.m_source = FileBlockSource::open(t.request.m_szFileName, &error);
  if (!t.request.m_source) {
    t.engine.sendNAK(error);
    return;
  }
  if (!t.engine.openTransferSocket()) {
    t.engine.sendNAK(kSystemErrorBase + errno);
    return;
  }
  markDscp(t.engine.getTransportHandle(), m_dscp);
  t.request.m_Tx.fillCurrent(*t.request.m_source);
  if (t.engine.startAsyncIO() && t.engine.asyncWrite(false)) {
    m_transfers.push_back(std::move(m_next));
  } else {
    t.engine.shutdown();
  }
}

void TFTPServer::checkStale() {
  for (const auto& t : m_transfers) {
    t->engine.checkStale();
  }
}

void TFTPServer::dropStopped() {
  std::erase_if(m_transfers, [](const auto& t) { return !t->engine.inAsyncIO(); });
}

}  // namespace tftp
