// The transfer transport's threads: the hand-off of readiness to the eight I/O queues, the I/O
// workers, the retransmission sweep and the clean-up of finished requests.
#include "tftp/NetworkService.h"

#include "platform/trace/SDITrace.h"
#include "tftp/CReqContext.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <set>
#include <system_error>

namespace tftp {
namespace {

constexpr auto kIo = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr auto kIoError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

unsigned long threadId() { return static_cast<unsigned long>(::pthread_self()); }

// Set by the readiness signal's handler, which runs only if some thread left the signal
// unblocked; it may do nothing but this (async-signal-safe), and the sweep rescans.
std::atomic<bool> g_readinessLost{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void SigpollHandler(int, siginfo_t*, void*) { g_readinessLost = true; }

bool InitializeAsyncIO(int signo) {
  struct sigaction action {};
  action.sa_sigaction = SigpollHandler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigfillset(&action.sa_mask);
  if (sigaction(signo, &action, nullptr) != 0) {
    tracef(kIoError, "%s::InitializeAsyncIO() sigaction failed errno[%d]", "TFTPEngine", errno);
    return false;
  }
  return true;
}

bool setsig(int fd, int signo) {
  if (::fcntl(fd, F_SETOWN, ::getpid()) != 0) {
    tracef(kIoError, "%s::setsig error[%d] in fcntl(_fd[%d], F_SETOWN, getpid())", "TFTPEngine",
           errno, fd);
    return false;
  }
  if (::fcntl(fd, F_SETFL, O_RDWR | O_NONBLOCK | O_ASYNC) != 0) {
    tracef(kIoError, "%s::setsig error[%d] in fcntl(_fd[%d],F_SETFL,O_RDWR|O_NONBLOCK|O_ASYNC)",
           "TFTPEngine", errno, fd);
    return false;
  }
  if (::fcntl(fd, F_SETSIG, signo) != 0) {
    tracef(kIoError, "%s::setsig error[%d] in fcntl(_fd[%d], F_SETSIG, signo[%d])", "TFTPEngine",
           errno, fd, signo);
    return false;
  }
  return true;
}

}  // namespace

NetworkService::NetworkService(std::function<void(CReqContext*)> release,
                               std::function<std::time_t()> now)
    : m_release(std::move(release)), m_now(std::move(now)) {}

NetworkService::~NetworkService() { stop(); }

template <class Body>
void NetworkService::runGuarded(const char* name, Body body) {
  tracef(kIo, "TID[%08lx] NetworkService::%s, Started.", threadId(), name);
  try {
    body();
  } catch (...) {
    tracef(kIoError, "TID[%08lx] NetworkService::%s Caught Unknown Exception, errno[%d]",
           threadId(), name, errno);
  }
}

bool NetworkService::init() {
  std::scoped_lock lock(m_startLock);
  if (m_started) {
    return true;
  }
  // Marked first: a failed start is not tried again.
  m_started = true;
  try {
    for (int g = 0; g < kGroups; ++g) {
      m_threads.emplace_back([this, g] {
        runGuarded("sigpollWorkerThread()", [this, g] { sigpollWorkerThread(g); });
      });
    }
    m_threads.emplace_back(
        [this] { runGuarded("tftpTimerThread()", [this] { tftpTimerThread(); }); });
    m_threads.emplace_back([this] { runGuarded("cleanupThread()", [this] { cleanupThread(); }); });
  } catch (const std::system_error& e) {
    tracef(kIoError, "NetworkService thread start failed, errno[%d]", e.code().value());
    return false;
  }
  if (!InitializeAsyncIO(asyncIOSignal())) {
    tracef(kIoError, "TFTPEngine initialize async IO failed");
    return false;
  }
  return true;
}

void NetworkService::stop() {
  std::scoped_lock lock(m_startLock);
  if (m_bShutdown.exchange(true)) {
    return;
  }
  for (Group& g : m_groups) {
    g.event.signalLocked();
  }
  mcleanupQueueEvent.signalLocked();
  m_timerEvent.signalLocked();
  for (std::thread& t : m_threads) {
    t.join();
  }
  m_threads.clear();
  releaseLeftovers();
}

void NetworkService::releaseLeftovers() {
  // No thread of the transport runs any more and the request workers have stopped: what is
  // still registered or queued is released here, so that no transfer socket stays open.
  std::set<CReqContext*> leftovers(mcleanupQueue.begin(), mcleanupQueue.end());
  mcleanupQueue.clear();
  for (Group& g : m_groups) {
    std::scoped_lock lock(g.mapLock);
    for (const auto& [fd, request] : g.transfers) {
      leftovers.insert(request);
    }
    g.queue.clear();
  }
  for (CReqContext* request : leftovers) {
    m_release(request);
  }
}

bool NetworkService::append(int fd) {
  if (fd <= 0) {
    tracef(kIoError, "TID[%08lx] TFTPEngine::PollHandler(), Ignore Invalid fd[%d]", threadId(), fd);
    return false;
  }
  if (m_bShutdown) {
    tracef(kIo, "TFTPEngine::PollHandler(), shutdown in progress...");
    return false;
  }
  Group& g = groupOf(fd);
  std::scoped_lock lock(g.event.m_mutex);
  // A worker that is awake looks at the queue again before it sleeps, and it marks itself
  // sleeping under this mutex: only a sleeping worker needs a wake-up, and only one.
  const bool wake = g.sleeping;
  g.sleeping = false;
  g.queue.push_back(fd);
  return wake;
}

void NetworkService::socketReady(int fd) {
  // Woken after the mutex is let go, the worker does not at once block on it again.
  if (append(fd)) {
    groupOf(fd).event.signal();
  }
}

void NetworkService::socketQueued(int fd) {
  if (append(fd)) {
    m_wakeDue[static_cast<std::size_t>(fd) % kGroups] = true;
  }
}

void NetworkService::wakeQueued() {
  for (std::size_t g = 0; g < kGroups; ++g) {
    if (m_wakeDue[g]) {
      m_wakeDue[g] = false;
      m_groups[g].event.signal();
    }
  }
}

void NetworkService::rescan() {
  std::vector<pollfd> fds;
  for (Group& g : m_groups) {
    std::scoped_lock lock(g.mapLock);
    for (const auto& entry : g.transfers) {
      fds.push_back({entry.first, POLLIN, 0});
    }
  }
  int requeued = 0;
  if (!fds.empty() && ::poll(fds.data(), fds.size(), 0) > 0) {
    for (const pollfd& p : fds) {
      if ((p.revents & (POLLIN | POLLERR)) != 0) {
        socketReady(p.fd);
        ++requeued;
      }
    }
  }
  tracef(kIoError, "TID[%08lx] NetworkService::rescan() Sockets[%d] Ready[%d]", threadId(),
         static_cast<int>(fds.size()), requeued);
}

bool NetworkService::startAsyncIO(CReqContext& request) {
  const int fd = request.m_engine->getTransportHandle();
  const char* tag = request.m_CorrelationTagBuff.c_str();
  Group& g = groupOf(fd);
  std::scoped_lock lock(g.mapLock);
  if (m_bShutdown) {
    return false;
  }
  if (!setsig(fd, asyncIOSignal())) {
    tracef(kIoError,
           "TID[%08lx] TFTPEngine::startAsyncIO[%s] Socket[%d] Couldn't setsig, err[%d]. Closing",
           threadId(), tag, fd, errno);
    return false;
  }
  g.transfers[fd] = &request;
  request.m_inTransport = true;
  tracef(kIo, "TID[%08lx] TFTPEngine::startAsyncIO[%s] Socket[%d] Async IO started successfully",
         threadId(), tag, fd);
  return true;
}

void NetworkService::transferStopped(CReqContext& request) {
  {
    std::scoped_lock lock(mcleanupQueueEvent.m_mutex);
    mcleanupQueue.push_back(&request);
    mcleanupQueueEvent.signal();
  }
  tracef(kIo, "TID[%08lx] TFTPEngine::stopAsyncIO[%s] Socket[%d] Queued for cleanup", threadId(),
         request.m_CorrelationTagBuff.c_str(), request.m_engine->getTransportHandle());
}

void NetworkService::unregister(CReqContext& request) {
  const int fd = request.m_engine->getTransportHandle();
  Group& g = groupOf(fd);
  std::scoped_lock lock(g.mapLock);
  const auto it = g.transfers.find(fd);
  if (it != g.transfers.end() && it->second == &request) {
    g.transfers.erase(it);
  }
  // An I/O worker that found the request before the erase took its transfer lock while holding
  // the group lock: waiting for that lock here means none is still reading the socket.
  std::scoped_lock transfer(request.m_engine->transferLock());
}

std::size_t NetworkService::registered() {
  std::size_t count = 0;
  for (Group& g : m_groups) {
    std::scoped_lock lock(g.mapLock);
    count += g.transfers.size();
  }
  return count;
}

void NetworkService::sigpollWorkerThread(int grpId) {
  Group& g = m_groups[static_cast<std::size_t>(grpId)];
  std::vector<int> batch;
  while (takeQueued(g, grpId, batch)) {
    // In queue order: the readiness events of one descriptor stay in signal order.
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (m_bShutdown) {
        tracef(kIo,
               "TID[%08lx] NetworkService::sigpollWorkerThread[%d] shutdown in progress. "
               "QueueSize[%d] returning",
               threadId(), grpId, static_cast<int>(batch.size() - i));
        return;
      }
      ProcessAsyncIO(batch[i]);
    }
  }
}

bool NetworkService::takeQueued(Group& g, int grpId, std::vector<int>& batch) {
  batch.clear();
  std::unique_lock lock(g.event.m_mutex);
  while (!m_bShutdown && g.queue.empty()) {
    g.sleeping = true;
    g.event.m_cond.wait(lock);
  }
  g.sleeping = false;
  if (m_bShutdown) {
    tracef(kIo,
           "TID[%08lx] NetworkService::sigpollWorkerThread[%d] shutdown in progress. "
           "QueueSize[%d] returning",
           threadId(), grpId, static_cast<int>(g.queue.size()));
    return false;
  }
  batch.assign(g.queue.begin(), g.queue.end());
  g.queue.clear();
  return true;
}

bool NetworkService::ProcessAsyncIO(int handle) {
  Group& g = groupOf(handle);
  std::unique_lock map(g.mapLock);
  const auto it = g.transfers.find(handle);
  if (it == g.transfers.end()) {
    tracef(kIo, "TFTPEngine::ProcessAsyncIO(), Socket[%d] not found in aync IO table", handle);
    return false;
  }
  TFTPEngine& engine = *it->second->m_engine;
  // Taken before the group lock is let go, so that the request cannot be released meanwhile
  // (unregister waits for this lock) and the sweep cannot resend in the middle of an ACK.
  std::unique_lock transfer(engine.transferLock());
  map.unlock();
  // The receive itself tells whether a datagram waits (a readiness already handled finds
  // none), which spares a poll before every ACK.
  return engine.processReady();
}

void NetworkService::tftpTimerThread() {
  while (true) {
    {
      std::unique_lock lock(m_timerEvent.m_mutex);
      m_timerEvent.m_cond.wait_for(lock, std::chrono::seconds(1),
                                   [this] { return m_bShutdown.load(); });
    }
    if (m_bShutdown) {
      tracef(kIo, "TID[%08lx] NetworkService::tftpTimerThread() shutdown in progress. returning",
             threadId());
      return;
    }
    if (g_readinessLost.exchange(false)) {
      rescan();
    }
    CheckStaleRequests();
  }
}

void NetworkService::CheckStaleRequests() {
  for (Group& g : m_groups) {
    if (m_bShutdown) {
      tracef(kIo, "TID[%08lx] TFTPEngine::CheckStaleRequests() shutdown in progress. returning",
             threadId());
      return;
    }
    // The group lock is held for the whole walk: a request cannot be released under it.
    std::scoped_lock lock(g.mapLock);
    for (const auto& entry : g.transfers) {
      entry.second->m_engine->checkStale();
    }
  }
}

void NetworkService::cleanupThread() {
  while (true) {
    CReqContext* request = nullptr;
    {
      std::unique_lock lock(mcleanupQueueEvent.m_mutex);
      mcleanupQueueEvent.m_cond.wait(lock,
                                     [this] { return m_bShutdown || !mcleanupQueue.empty(); });
      if (m_bShutdown) {
        tracef(kIo, "TID[%08lx] NetworkService::cleanupThread() shutdown in progress, returning",
               threadId());
        return;
      }
      request = mcleanupQueue.front();
      mcleanupQueue.pop_front();
    }
    destroy(request);
  }
}

void NetworkService::destroy(CReqContext* request) {
  tracef(kIo, "TID[%08lx] NetworkService::cleanupThread() Socket[%d], CReqContext[%s]", threadId(),
         request->m_engine->getTransportHandle(), request->m_CorrelationTagBuff.c_str());
  // The request worker that started the transfer may still be returning from its routing.
  { std::scoped_lock worker(request->m_workerLock); }
  m_release(request);
}

std::string NetworkService::GetFQDN(const std::string& hostname) {
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(hostname.c_str(), nullptr, nullptr, &found);
  if (rc != 0) {
    tracef(kIoError, "Error executing getaddrinfo() - [%s]", ::gai_strerror(rc));
    return "";
  }
  char name[65] = {};
  const int nameRc =
      ::getnameinfo(found->ai_addr, found->ai_addrlen, name, sizeof name - 1, nullptr, 0, 0);
  ::freeaddrinfo(found);
  if (nameRc != 0) {
    tracef(kIoError, "Error executing getnameinfo() - [%s]", ::gai_strerror(nameRc));
    return "";
  }
  tracef(kIo, "FQDN is %s\n", name);
  return name;
}

}  // namespace tftp
