// The request workers' loop: take the oldest admitted request, open its transfer socket and
// route it, and release it unless its transfer (or an off-cluster serve) now owns it.
#include "tftp/CReqProcessThreads.h"

#include "platform/trace/SDITrace.h"
#include "tftp/CReqContext.h"
#include "tftp/TftpServerHooks.h"

#include <pthread.h>

#include <cerrno>
#include <system_error>

namespace tftp {
namespace {

constexpr auto kWork = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr auto kWorkError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

unsigned long threadId() { return static_cast<unsigned long>(::pthread_self()); }

}  // namespace

CReqProcessThreads::CReqProcessThreads(TftpServerHooks& hooks,
                                       std::function<void(CReqContext*)> release)
    : m_hooks(hooks), m_release(std::move(release)) {}

CReqProcessThreads::~CReqProcessThreads() { stop(); }

bool CReqProcessThreads::init() {
  std::scoped_lock lock(m_startLock);
  tracef(kWork, "TID[%08lx] CReqProcessThreads::init(%d)", threadId(),
         static_cast<int>(!m_hTftpReqThread.empty()));
  // Once workers exist or stop has run, no thread is started; the answer is true only while not
  // stopped, so init after stop reports failure.
  if (!m_hTftpReqThread.empty() || m_stopped) {
    return !m_stopped;
  }
  try {
    for (int i = 0; i < kWorkers; ++i) {
      // Each worker captures this, so stop, which the destructor also calls, must join every
      // worker before the members go away.
      m_hTftpReqThread.emplace_back([this] { TftpReqThread(); });
    }
  } catch (const std::system_error& e) {
    tracef(kWorkError, "Error(%d) Creating TftpReqThreadInit threads.", e.code().value());
    return false;
  }
  return true;
}

int CReqProcessThreads::workers() {
  std::scoped_lock lock(m_startLock);
  return static_cast<int>(m_hTftpReqThread.size());
}

bool CReqProcessThreads::processTftpReq(CReqContext* request) {
  tracef(SDI_TFTP_SERVE | SDI_LEVEL_SIGNIFICANT,
         "TID[%08lx] CReqProcessThreads::processTftpReq(push CReqContext[%p])", threadId(),
         static_cast<void*>(request));
  std::scoped_lock lock(mCReqContextQueueEvent.m_mutex);
  mCReqContextQueue.push_back(request);
  // One request was added, so waking one waiting worker is enough.
  mCReqContextQueueEvent.m_cond.notify_one();
  return true;
}

void CReqProcessThreads::stop() {
  std::scoped_lock lock(m_startLock);
  // Makes a second stop, such as the destructor's after an explicit stop, do nothing.
  if (m_stopped) {
    return;
  }
  m_stopped = true;
  tracef(kWork, "TID[%08lx] CReqProcessThreads::~CReqProcessThreads(%d)", threadId(),
         static_cast<int>(m_hTftpReqThread.size()));
  // The flag is set before the signal so that every woken worker's wait predicate sees it and
  // returns.
  m_bShutdown = true;
  mCReqContextQueueEvent.signalLocked();
  for (std::thread& t : m_hTftpReqThread) {
    // After the joins no worker touches the queue, so the requests still in it can be released
    // below without racing a worker.
    t.join();
  }
  m_hTftpReqThread.clear();
  // Requests still queued were admitted but never routed: they give their counts back.
  for (CReqContext* request : mCReqContextQueue) {
    m_release(request);
  }
  mCReqContextQueue.clear();
}

void CReqProcessThreads::TftpReqThread() {
  while (true) {
    CReqContext* request = nullptr;
    {
      std::unique_lock lock(mCReqContextQueueEvent.m_mutex);
      // The predicate covers spurious wake-ups. Shutdown is checked before the queue, so a worker
      // leaves queued requests behind for stop to release.
      mCReqContextQueueEvent.m_cond.wait(
          lock, [this] { return m_bShutdown || !mCReqContextQueue.empty(); });
      if (m_bShutdown) {
        tracef(kWork, "Sevice Shutdown Returning.");
        return;
      }
      request = mCReqContextQueue.front();
      mCReqContextQueue.pop_front();
    }
    if (request->m_request != TFTP) {
      tracef(kWorkError, "Non TFTP Request");
      continue;
    }
    runOne(request);
  }
}

void CReqProcessThreads::runOne(CReqContext* request) {
  bool keep = false;
  {
    std::scoped_lock worker(request->m_workerLock);
    // Any exception is caught here, because one escaping a std::thread function would end the
    // process. keep then stays false, so the request is released unless its transport already
    // holds it.
    try {
      keep = request->TFTPProxyRun();
    } catch (...) {
      tracef(kWorkError, "Caught Unknown Exception, Error[%d]", errno);
      AlarmValueVector none;
      m_hooks.raiseAlarm("ThreadPoolProxyUnknownException", none);
    }
  }
  // Once its transfer socket is registered the transport releases the request, whatever the
  // routing answered.
  if (!keep && !request->m_inTransport) {
    m_release(request);
  }
}

}  // namespace tftp
