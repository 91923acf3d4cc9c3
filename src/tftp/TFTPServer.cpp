// The TFTP server: binding the listening sockets, the listen thread's receive-and-admit loop,
// the serving counts, stopping, supervision and retry.
#include "tftp/TFTPServer.h"

#include "platform/trace/SDITrace.h"
#include "tftp/RequestPoller.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>

namespace tftp {
namespace {

constexpr auto kListen = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr auto kListenError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
// Requested SO_RCVBUF size in bytes for each listening socket; TFTPBind gives up on the socket
// when the kernel refuses it.
constexpr int kReceiveBuffer = 54000;
// The listen thread refreshes its heartbeat before every poll, so a live thread's heartbeat is at
// most about 30 seconds old, well under kStalledAfter.
constexpr int kPollSeconds = 30;
// checkAndRestartListenThreads treats a heartbeat at least this many seconds old as a stalled
// listen thread.
constexpr std::time_t kStalledAfter = 60;
constexpr int kStopWait = 1;       // seconds a restart waits for the listen thread
constexpr int kShutdownWait = 10;  // seconds the shut-down waits for it

// Formats only the address, not the port, for traces, alarms and the bind report; any family other
// than AF_INET6 is read as IPv4, and a failed inet_ntop leaves the zeroed buffer, giving "".
std::string addressText(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text, sizeof text);
  } else {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
  }
  return text;
}

bool parseAddress(const std::string& text, bool ipv6, sockaddr_storage& addr) {
  addr = sockaddr_storage{};
  if (ipv6) {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(addr);
    in6.sin6_family = AF_INET6;
    return text.empty() || inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr) == 1;
  }
  auto& in = reinterpret_cast<sockaddr_in&>(addr);
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_ANY);
  return text.empty() || inet_pton(AF_INET, text.c_str(), &in.sin_addr) == 1;
}

}  // namespace

// One listen thread: its wake-up descriptor and stop flag, and the handshake with which the
// configuration thread waits (bounded) for it to end. Shared by the thread and the server, so a
// thread given up on by a stop keeps what it uses.
struct TFTPServer::ListenThread {
  // When eventfd fails, wakeFd stays -1; the destructor skips closing it.
  ListenThread() : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ListenThread() {
    if (wakeFd >= 0) {
      ::close(wakeFd);
    }
  }
  // Adds 1 to the eventfd counter so the poller waiting on wakeFd returns; the descriptor is
  // non-blocking, so a full counter makes the write fail instead of blocking the stopping thread.
  void wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
  }
  // done is set under m before the notify, so the wait_for predicate in stopListenThread cannot
  // miss the end of the thread.
  void finished() {
    {
      std::scoped_lock lock(m);
      done = true;
    }
    cv.notify_all();
  }

  const int wakeFd;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;  // guarded by m
};

// The heartbeat starts at construction, so the first supervision does not take a server that has
// not listened yet for a stalled thread.
TFTPServer::TFTPServer(TftpServerHooks& hooks, std::uint16_t port)
    : m_hooks(hooks),
      m_port(port),
      // A finished transfer gives back its serving count at once, but its context returns only
      // when the clean-up thread has released it: the pool has room for those too.
      m_pool([this, &hooks] { return hooks.maximumServingCount() + finishedCount(); },
             [this](CReqContext& request) { returned(request); }),
      m_network([this](CReqContext* request) { destroyRequest(request); },
                [&hooks] { return hooks.now(); }),
      m_workers(hooks, [this](CReqContext* request) { destroyRequest(request); }),
      m_bindReport("UDP", port, "TFTP", kListenRetrySeconds),
      m_TFTPThreadTime(std::time(nullptr)) {}

// A full shut-down; when stopListen(true) already ran, the call returns at once.
TFTPServer::~TFTPServer() {
  tracef(kListen, "TFTPServer::~TFTPServer()");
  stopListen(true);
}

long TFTPServer::servingCount() {
  std::scoped_lock lock(m_buildwait_mutex);
  return m_lNumConnection[TFTP];
}

bool TFTPServer::listenThreadRunning() {
  std::scoped_lock lock(m_listenLock);
  return m_listenThread != nullptr;
}

// Useful after binding port 0, where only getsockname tells the chosen port; ports are read from
// the family's own field and converted from network order.
std::uint16_t TFTPServer::port(int slot) {
  std::scoped_lock lock(m_listenLock);
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  const int fd = m_TFTPlistenSocks[slot];
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return 0;
  }
  return ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                       : reinterpret_cast<sockaddr_in&>(a).sin_port);
}

sockaddr_storage TFTPServer::firstSocketAddress(bool bEnableIpv6) const {
  // The same rule for listen and retry: the any-address when no IPv4 address is configured, or
  // when IPv6 is on without an IPv6 address; with IPv6 on that is one dual-stack socket.
  const bool any = m_TftpIpAddress.empty() || (bEnableIpv6 && m_TftpIpv6Address.empty());
  sockaddr_storage addr{};
  parseAddress(any ? "" : m_TftpIpAddress, any && bEnableIpv6, addr);
  return addr;
}

bool TFTPServer::listen(const std::string& TftpIpAddress, const std::string& TftpIpv6Address,
                        bool bEnableIpv6) {
  m_bRetryListen = false;
  m_workers.init();
  if (!m_network.init()) {
    return false;
  }
  // Ends any earlier listen thread and closes its sockets before the same port is bound again.
  stopListen(false);
  // After a shut-down stopListen returns at once and nothing may start again.
  if (m_bShutdown) {
    return false;
  }
  m_TftpIpAddress = TftpIpAddress;
  m_TftpIpv6Address = TftpIpv6Address;
  // A failing first socket fails listen without setting the retry flag.
  if (!TFTPBind(firstSocketAddress(bEnableIpv6), 0, false)) {
    return false;
  }
  // A second socket is bound only when both addresses are configured; otherwise slot 0 covers
  // everything that is served.
  if (bEnableIpv6) {
    if (!m_hooks.ipv6OnPlatform()) {
      tracef(kListenError, "IPv6 address is not setup on platform");
      AlarmValueVector none;
      m_hooks.raiseAlarm("IPv6InterfaceNotInstalled", none);
    } else if (!m_TftpIpAddress.empty() && !m_TftpIpv6Address.empty()) {
      sockaddr_storage v6{};
      if (!parseAddress(m_TftpIpv6Address, true, v6) || !TFTPBind(v6, 1, true)) {
        // A failing IPv6 socket does not fail listen: the listen thread serves slot 0 and
        // superviseListen retries slot 1.
        m_bRetryListen = true;
      }
    }
  }
  // Cleared before the thread starts, or receiveFailed would end the new thread at its first
  // failed receive.
  m_bStopListen = false;
  const bool started = startListenThread();
  tracef(kListen, "tftp listen thread: %x ", static_cast<unsigned>(started));
  return started;
}

// addr is taken by value, so setting the port changes only this copy.
bool TFTPServer::TFTPBind(sockaddr_storage addr, int slot, bool bIPv6) {
  const bool v6 = addr.ss_family == AF_INET6;
  (v6 ? reinterpret_cast<sockaddr_in6&>(addr).sin6_port
      : reinterpret_cast<sockaddr_in&>(addr).sin_port) = htons(m_port);
  const std::string text = addressText(addr);
  char host[64] = {};
  ::gethostname(host, sizeof host - 1);
  tracef(kListen, "Host[%s] IP[%s]:Port[%d]", host, text.c_str(), m_port);
  const int fd = ::socket(addr.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  const int off = 0;
  const socklen_t len = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
  // The IPv6 any-address also takes IPv4 peers (as mapped addresses): one dual-stack socket.
  const bool made = fd >= 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
                    (!v6 || ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0);
  const bool bound = made && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  if (!bound) {
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    if (fd >= 0) {
      ::close(fd);
    }
    AlarmValueVector values{AlarmValue("nError", error),
                            AlarmValue("Reason", "Invalid Socket in TFTPServer Listen call")};
    m_hooks.raiseAlarm("SocketError", values);
    if (made) {
      // The socket is there; the port is not ours (another program holds it, or the address is
      // gone): the operator must learn which port and why.
      m_bindReport.failed(text, error);
    } else {
      tracef(kListenError, "socket() Failed, error[%d]", error);
    }
    return false;
  }
  m_bindReport.bound(text);
  const int size = kReceiveBuffer;
  // A refused receive buffer closes the socket and fails the bind; the alarm and trace always
  // report EOPNOTSUPP, whatever setsockopt set.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
    errno = EOPNOTSUPP;
    AlarmValueVector values{AlarmValue("nError", EOPNOTSUPP), AlarmValue("IPAddress", text),
                            AlarmValue("Port", static_cast<int>(m_port))};
    m_hooks.raiseAlarm("TFTPServerListenSetSockOptFailed", values);
    tracef(kListenError, "SO_RCVBUF, setsockopt() failed, error[%d]", EOPNOTSUPP);
    ::close(fd);
    return false;
  }
  setDSCP(fd, m_hooks.dscp(), bIPv6 || v6);
  // The socket is published only once fully set up, so the listen thread never polls a
  // half-configured one.
  std::scoped_lock lock(m_listenLock);
  m_TFTPlistenSocks[slot] = fd;
  return true;
}

void TFTPServer::setDSCP(int sock, int idscp, bool ipv6) {
  // The DSCP is the upper six bits of the TOS byte (traffic class); the lower two are ECN.
  const int tos = (idscp & 0x3f) << 2;
  int rc = ::setsockopt(sock, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
  // For IPv6, rc is replaced by the IPV6_TCLASS result, so the trace reports only that second
  // call.
  if (ipv6) {
    // A dual-stack socket sends IPv4 with the TOS byte and IPv6 with the traffic class.
    rc = ::setsockopt(sock, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
  }
  if (rc == 0) {
    tracef(kListen, "IP_TOS setdscp() rType=%s DSCP=%d [IPv%s]", "TFTP", idscp, ipv6 ? "6" : "4");
  } else {
    tracef(kListenError, "IP_TOS setdscp() failed rType=%s error[%d] errno=[%d] DSCP=%d [IPv%s]",
           "TFTP", rc, errno, idscp, ipv6 ? "6" : "4");
  }
}

void TFTPServer::updateDSCP(bool bEnableIpv6) {
  const int dscp = m_hooks.dscp();
  tracef(kListen, "updateDSCP iDSCPforTFTP=%d iDSCPforHTTP=%d", dscp, 0);
  std::scoped_lock lock(m_listenLock);
  for (int slot = 0; slot < 2; ++slot) {
    const int fd = m_TFTPlistenSocks[slot];
    // Slot 1 is skipped while IPv6 is off; a dual-stack slot 0 reports AF_INET6 and so gets both
    // the TOS byte and the traffic class.
    if (fd < 0 || (slot == 1 && !bEnableIpv6)) {
      continue;
    }
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    setDSCP(fd, dscp, a.ss_family == AF_INET6);
  }
}

bool TFTPServer::startListenThread() {
  // The thread's lambda holds its own shared_ptr, so the ListenThread outlives a detach by
  // stopListenThread.
  auto thread = std::make_shared<ListenThread>();
  try {
    thread->thread = std::thread([this, thread] {
      TFTPServerListenThread(*thread);
      thread->finished();
    });
  } catch (const std::system_error& e) {
    AlarmValueVector values{AlarmValue("Error", e.code().value()),
                            AlarmValue("Reason", "Failed to create ServerListenThread")};
    m_hooks.raiseAlarm("CreateThreadFailed", values);
    tracef(kListenError, "thread create failed, error[%d]", e.code().value());
    // Without a thread no socket would be read, so both are closed; listenThreadRunning stays
    // false.
    closeSocket(0);
    closeSocket(1);
    return false;
  }
  std::scoped_lock lock(m_listenLock);
  m_listenThread = std::move(thread);
  return true;
}

void TFTPServer::stopListenThread(int waitSeconds) {
  std::shared_ptr<ListenThread> thread;
  {
    std::scoped_lock lock(m_listenLock);
    // Taking the pointer out under the lock leaves one stopper per thread; a second call finds
    // nullptr and returns.
    thread = std::move(m_listenThread);
  }
  if (!thread) {
    return;
  }
  // A clean stop: the thread is woken from its poll and leaves at its next check; it is never
  // cancelled, so it can never leave a lock (the serving-count mutex) held.
  thread->stop = true;
  thread->wake();
  {
    // Bumping m_listenStops ends a pauseListening wait of this thread, which could otherwise hold
    // the thread past the bounded wait.
    std::scoped_lock lock(m_pauseMutex);
    ++m_listenStops;
  }
  m_pauseCv.notify_all();
  std::unique_lock lock(thread->m);
  // Once done is set only the lambda's return is left, so the join cannot wait long.
  if (thread->cv.wait_for(lock, std::chrono::seconds(waitSeconds), [&] { return thread->done; })) {
    lock.unlock();
    thread->thread.join();
    return;
  }
  lock.unlock();
  tracef(kListenError, "TFTPServer listen thread did not stop within %d seconds; left to end",
         waitSeconds);
  // A thread not done in time is detached, not joined, so the configuration thread is not held; it
  // keeps its ListenThread through the shared_ptr and leaves at its next stop check.
  thread->thread.detach();
}

void TFTPServer::closeSocket(int slot) {
  std::scoped_lock lock(m_listenLock);
  int& fd = m_TFTPlistenSocks[slot];
  if (fd >= 0) {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
    fd = -1;
  }
}

void TFTPServer::stopListen(bool bShutdown) {
  // Once shut down, every later stopListen, restart or listen is a no-op.
  if (m_bShutdown) {
    tracef(kListen, "TFTPServer::stopListen(%s) Server already shut down",
           bShutdown ? "true" : "false");
    return;
  }
  m_bShutdown = bShutdown;
  // Makes receiveFailed end the listen thread instead of starting a new pass.
  m_bStopListen = true;
  // The thread ends before its sockets close, so it never reads a descriptor number reused.
  stopListenThread(bShutdown ? kShutdownWait : kStopWait);
  closeSocket(0);
  closeSocket(1);
  if (!bShutdown) {
    return;
  }
  // Workers first: a worker still routing may register a transfer with the transport.
  m_workers.stop();
  m_network.stop();
  {
    std::scoped_lock lock(m_buildwait_mutex);
    if (m_lNumConnection[TFTP] != 0 || m_lNumConnection[HTTP] != 0) {
      tracef(kListen, "TFTPServer::stopListen(true) shutdown, m_lNumConnections TFTP[%d] HTTP[%d]",
             static_cast<int>(m_lNumConnection[TFTP]), static_cast<int>(m_lNumConnection[HTTP]));
    }
  }
  // Freed only after workers and transport have stopped and can no longer return contexts.
  m_pool.MemFree();
}

void TFTPServer::checkAndRestartListenThreads() {
  // Example: with the heartbeat 61 seconds old the thread is restarted; at 59 seconds nothing
  // happens.
  if (m_bShutdown || std::time(nullptr) - m_TFTPThreadTime < kStalledAfter) {
    return;
  }
  tracef(kListenError,
         "TFTPServer::checkAndRestartListenThreads() restarting TFTP listen thread - %d times",
         tftpRestartCount.load());
  stopListen(false);
  // retryListen, run next by superviseListen, rebinds the closed sockets and starts a new listen
  // thread.
  m_bRetryListen = true;
  m_bStopListen = false;
  ++tftpRestartCount;
  // A fresh heartbeat gives the new thread a full minute before the next stall check.
  m_TFTPThreadTime = std::time(nullptr);
}

void TFTPServer::superviseListen(bool bEnableIpv6) {
  // A writer holds the lock only for a listen thread's pause: no waiting for it here, the
  // configuration thread has change events to handle.
  const RWLockTryReadGuard guard(TFTPEngine::sleepLock);
  // A failed try-read means a listen thread holds the write lock for its pause; the supervision
  // skips this round rather than wait.
  if (!guard.held() || isSleepInvoked) {
    return;
  }
  checkAndRestartListenThreads();
  if (m_bRetryListen) {
    retryListen(bEnableIpv6);
  }
}

void TFTPServer::pauseListening(std::chrono::seconds pause) {
  {
    std::unique_lock lock(m_pauseMutex);
    // The stop count is taken before waiting, so a stop that happens during the pause ends it
    // early.
    const unsigned stops = m_listenStops;
    m_pauseCv.wait_for(lock, pause, [&] {
      return m_listenStops != stops || m_bStopListen.load() || m_bShutdown.load();
    });
  }
  // Alive all along: the pause is no stall.
  m_TFTPThreadTime = std::time(nullptr);
}

bool TFTPServer::retryListen(bool bEnableIpv6) {
  if (m_bShutdown) {
    // After a shut-down nothing is left to retry, hence true.
    return true;
  }
  bool complete = true;
  bool bound = false;
  bool open0 = false;
  bool open1 = false;
  {
    std::scoped_lock lock(m_listenLock);
    open0 = m_TFTPlistenSocks[0] >= 0;
    open1 = m_TFTPlistenSocks[1] >= 0;
  }
  if (!open0) {
    open0 = TFTPBind(firstSocketAddress(bEnableIpv6), 0, false);
    // bound records that a socket was opened now, which the running thread's poller does not yet
    // watch.
    bound = open0;
    complete = open0;
  }
  if (bEnableIpv6 && m_hooks.ipv6OnPlatform() && !m_TftpIpAddress.empty() &&
      !m_TftpIpv6Address.empty() && !open1) {
    sockaddr_storage v6{};
    open1 = parseAddress(m_TftpIpv6Address, true, v6) && TFTPBind(v6, 1, true);
    bound = bound || open1;
    complete = complete && open1;
  }
  if (bound) {
    // The running thread only polls the sockets taken at the start of its pass, so it is stopped
    // and a new one started to include the new socket.
    stopListenThread(kStopWait);
  }
  // A thread is started whenever any socket is open and none runs, e.g. after a restart or after
  // the thread ended with no sockets.
  if ((open0 || open1) && !listenThreadRunning()) {
    m_bStopListen = false;
    if (!startListenThread()) {
      return false;
    }
  }
  // With a socket still failing, m_bRetryListen stays set and the next supervision tries again;
  // e.g. slot 0 open and slot 1 failing gives false.
  if (complete) {
    m_bRetryListen = false;
    tracef(kListen, "TFTPServer::retryListen() listen thread renewed");
  }
  return complete;
}

void TFTPServer::TFTPServerListenThread(ListenThread& self) {
  CReqContext* spare = nullptr;
  // Each pass rebuilds the poller from the current sockets; with none open the thread ends and
  // retryListen restarts it later.
  while (!m_bShutdown && !self.stop) {
    int socks[2];
    {
      std::scoped_lock lock(m_listenLock);
      socks[0] = m_TFTPlistenSocks[0];
      socks[1] = m_TFTPlistenSocks[1];
    }
    RequestPoller poller(socks, 2, self.wakeFd);
    if (poller.size() == 0 || recvMessage(poller, self, spare)) {
      break;
    }
  }
  // The unused spare context is returned to the pool when the thread ends.
  if (spare != nullptr) {
    destroyRequest(spare);
  }
  tracef(kListen, m_bShutdown ? "TFTPServer is shutdown"
                  : self.stop ? "TFTPServer stops listen"
                              : "TFTPServer recvMessage() is done");
}

bool TFTPServer::recvMessage(RequestPoller& reqPoller, ListenThread& self, CReqContext*& spare) {
  // Without a context no request can be read; false starts a new pass after the 50 ms sleep in
  // newCReqContext.
  if (spare == nullptr && (spare = newCReqContext(TFTP)) == nullptr) {
    m_TFTPThreadTime = std::time(nullptr);
    return false;
  }
  while (!self.stop && !m_bShutdown) {
    m_TFTPThreadTime = std::time(nullptr);
    // A poll timeout only refreshes the heartbeat and re-checks the stop flags.
    if (reqPoller.pollForRequest(kPollSeconds) == REQ_POLL_TIMEDOUT) {
      continue;
    }
    for (int i = 0; i < reqPoller.size() && !self.stop; ++i) {
      PollInfo* info = reqPoller.getPollResult(i);
      if (info->pollStatus == REQ_POLL_NO_STATUS) {
        continue;
      }
      int got = -1;
      errno = 0;
      // A socket not ready, or a terminating service, leaves got at -1 with errno 0, which
      // receiveFailed turns into a new pass or the thread's end.
      if (info->pollStatus == REQ_POLL_READY && !m_hooks.terminating()) {
        spare->m_engine->setServerSocket(info->listenSock);
        got = spare->m_engine->getRequest();
      }
      if (got == 0) {
        // An empty datagram is nobody's request, not a failure of the socket: counted as one,
        // five of them from anyone would close the listening socket.
        continue;
      }
      if (got > 0) {
        info->errCount = 0;
        info->lastError = 0;
        admit(spare);
        // admit replaced spare; nullptr means the pool is exhausted and a new pass retries the
        // allocation.
        if (spare == nullptr) {
          m_TFTPThreadTime = std::time(nullptr);
          return false;
        }
        continue;
      }
      switch (receiveFailed(reqPoller, i, *spare, errno)) {
        case Failure::kNextSocket:
          break;
        case Failure::kNewPass:
          return false;
        case Failure::kEndThread:
          return true;
      }
    }
  }
  tracef(kListen, "Thread got cancelled");
  return true;
}

TFTPServer::Failure TFTPServer::receiveFailed(RequestPoller& reqPoller, int i,
                                              const CReqContext& spare, int error) {
  PollInfo* info = reqPoller.getPollResult(i);
  const int sock = info->listenSock;
  // Stopping or terminating ends the thread rather than reporting the error.
  if (m_bStopListen || m_hooks.terminating()) {
    return Failure::kEndThread;
  }
  const long serving = servingCount();
  // errno 0 (socket shut down or forced closed) or EINTR is not counted as a socket error; a new
  // pass rebuilds the poller from the current sockets.
  if (error == 0 || error == EINTR) {
    tracef(kListenError,
           error == 0 ? "Server forced socket(%d) close, Serving Count(%d)"
                      : "quit after socket(%d) shutdown/error, Serving Count(%d)",
           sock, static_cast<int>(serving));
    return Failure::kNewPass;
  }
  tracef(kListenError, "recvfrom(%d) failed, Error[%d], Serving Count(%d)", sock, error,
         static_cast<int>(serving));
  // Alarms are raised only when the error differs from this socket's last one, so a repeating
  // error does not flood; successful receives reset it.
  if (error != info->lastError) {
    info->lastError = error;
    const CReqContext& r = spare;
    AlarmValueVector full{
        AlarmValue("ErrorNumber", error),
        AlarmValue("FileName", r.m_szFileName),
        AlarmValue("IPAddress_Port", r.m_CorrelationTagBuff),
        AlarmValue("Mode", r.m_engine->mode()),
        AlarmValue("OpCode", r.m_engine->opcode()),
        AlarmValue("Reason", "call to recvfrom() failed in TftpServer RecvMessage()")};
    m_hooks.raiseAlarm("ServingFileWarning", full);
    AlarmValueVector brief{
        AlarmValue("ErrorNumber", error), AlarmValue("FileName", r.m_szFileName),
        AlarmValue("IPAddress_Port", r.m_CorrelationTagBuff),
        AlarmValue("Reason", "call to recvfrom() failed in TftpServer RecvMessage()")};
    m_hooks.raiseAlarm("ServingFileWarning", brief);
  }
  // Until incrementErrorCount returns true the thread moves to the next ready socket.
  if (!reqPoller.incrementErrorCount(i)) {
    return Failure::kNextSocket;
  }
  {
    std::scoped_lock lock(m_listenLock);
    // The failing socket is found by descriptor, since i is the poller's index and not a slot.
    for (int& fd : m_TFTPlistenSocks) {
      if (fd == sock) {
        ::close(fd);
        fd = -1;
      }
    }
  }
  tracef(kListenError, "socket closed after multiple failure, will retry in 30 sec");
  // superviseListen re-opens the closed socket through retryListen.
  m_bRetryListen = true;
  return Failure::kNewPass;
}

void TFTPServer::admit(CReqContext*& spare) {
  CReqContext& request = *spare;
  TFTPEngine& engine = *request.m_engine;
  tracef(kListen, "CReqContext[%p] Requested File[%s]", static_cast<void*>(&request),
         request.m_szFileName.c_str());
  // A refused request keeps spare, which is reused for the next datagram.
  if (!engine.isReadRequest()) {
    engine.sendNAK(kIllegalOperation);
    return;
  }
  m_hooks.requestReceived();
  if (m_hooks.sendBlocked()) {
    tracef(kListen, "sendBlocked hence 503");
    refuseBusy(request);
    return;
  }
  {
    std::scoped_lock lock(m_buildwait_mutex);
    // Example: with a maximum of 10 and 10 serving, the request gets ERROR 3 and no count is
    // taken.
    if (m_lNumConnection[TFTP] >= static_cast<long>(m_hooks.maximumServingCount())) {
      tracef(kListen, "Reached max count, returning 503");
      refuseBusy(request);
      return;
    }
    ++m_lNumConnection[TFTP];
  }
  // sendBlocked is checked again after taking a count, so a block that began during admission
  // still refuses and the count is given back.
  if (m_hooks.sendBlocked()) {
    tracef(kListen, "sendBlocked hence 503");
    refuseBusy(request);
    decrementCount(TFTP);
    return;
  }
  // Marks the count as taken, so finished or returned gives it back exactly once.
  request.m_bThreadIncremented = true;
  m_workers.processTftpReq(spare);
  // The worker now owns the old context; a fresh spare is taken for the next request.
  spare = newCReqContext(TFTP);
}

void TFTPServer::refuseBusy(CReqContext& request) {
  m_hooks.requestOverflow();
  request.m_engine->sendNAK(kServerBusy);
}

CReqContext* TFTPServer::newCReqContext(RequestType rt) {
  CReqContext* request = m_pool.getFromMemPool();
  if (request == nullptr) {
    tracef(kListenError, "newCReqContext(%s) Allocation of CReqContext failed, Serving Count(%d)",
           rt == TFTP ? "TFTP" : "HTTP", static_cast<int>(servingCount()));
    // The sleep keeps the listen thread from spinning while the pool is exhausted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return nullptr;
  }
  // A pooled context keeps its engine across uses; it is created only the first time and reset for
  // each request.
  if (rt == TFTP && !request->m_engine) {
    request->m_engine =
        std::make_unique<TFTPEngine>(*request, static_cast<TftpEngineHooks&>(*this));
  }
  request->resetForRequest(rt, m_hooks.now());
  return request;
}

void TFTPServer::destroyRequest(CReqContext* request) {
  request->release(m_hooks.now());
  m_pool.putToMemPool(request);
}

// Example: maximum 10, 10 serving, 3 transfers stop: the count drops to 7 and m_lNumFinished to 3,
// so the pool allows 13 contexts and 3 new requests fit while 3 contexts await clean-up.
void TFTPServer::finished(CReqContext& request) {
  std::scoped_lock lock(m_buildwait_mutex);
  if (request.m_bThreadIncremented) {
    request.m_bThreadIncremented = false;
    decrementCountLocked(request.m_request);
    request.m_bAwaitingRelease = true;
    ++m_lNumFinished;
  }
}

void TFTPServer::returned(CReqContext& request) {
  std::scoped_lock lock(m_buildwait_mutex);
  // A context returned without finished being called (e.g. refused or aborted by a worker) gives
  // its count back here.
  if (request.m_bThreadIncremented) {
    request.m_bThreadIncremented = false;
    decrementCountLocked(request.m_request);
  }
  if (request.m_bAwaitingRelease) {
    request.m_bAwaitingRelease = false;
    --m_lNumFinished;
  }
}

unsigned TFTPServer::finishedCount() {
  std::scoped_lock lock(m_buildwait_mutex);
  return static_cast<unsigned>(m_lNumFinished);
}

void TFTPServer::decrementCount(RequestType rt) {
  std::scoped_lock lock(m_buildwait_mutex);
  decrementCountLocked(rt);
}

void TFTPServer::decrementCountLocked(RequestType rt) {
  long& count = m_lNumConnection[rt];
  // Never goes below zero; an extra decrement is traced and ignored.
  if (count <= 0) {
    tracef(kListenError, "TFTPServer::DecrementCount(), *** ConnectionCount(%d) ***",
           static_cast<int>(count));
    return;
  }
  // Waiters on m_buildwait_cv are signalled only when the last transfer of the type ends.
  if (--count == 0) {
    m_buildwait_cv.signalLocked();
  }
}

void TFTPServer::servingFileWarning(const ServingFileWarning& warning) {
  m_hooks.servingFileWarning(warning);
}

void TFTPServer::transferStopped(CReqContext& request) {
  // A finished transfer no longer counts against the serving limit, although its context waits
  // for the clean-up thread: under load that thread runs behind, and places held by finished
  // transfers would refuse new requests far below the limit.
  finished(request);
  // The service is told before the transport drops the transfer.
  m_hooks.transferStopped(request);
  m_network.transferStopped(request);
}

bool TFTPServer::transferStarted(CReqContext& request) { return m_network.startAsyncIO(request); }

void TFTPServer::transferClosing(CReqContext& request) { m_network.unregister(request); }

}  // namespace tftp
