// The five TFTP request workers: the listen thread queues each admitted request here, and a
// worker opens the request's transfer socket and routes it (CReqContext::TFTPProxyRun); a
// request that did not start a transfer or get parked is released at once. Owned by the TFTP
// server: init and stop from the configuration thread, processTftpReq from the listen thread.
#pragma once

#include "servicecore/ThreadSignalEvent.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tftp {

struct CReqContext;
class TftpServerHooks;

class CReqProcessThreads {
 public:
  static constexpr int kWorkers = 5;

  // release destroys a request and returns its context to the pool.
  CReqProcessThreads(TftpServerHooks& hooks, std::function<void(CReqContext*)> release);
  ~CReqProcessThreads();
  CReqProcessThreads(const CReqProcessThreads&) = delete;
  CReqProcessThreads& operator=(const CReqProcessThreads&) = delete;

  // Starts the five workers once; later calls only answer true.
  bool init();
  // Queues one admitted request; always true.
  bool processTftpReq(CReqContext* request);
  // Ends the workers (each finishes the request in hand) and releases the requests still queued.
  void stop();
  // Workers started (a test aid).
  [[nodiscard]] int workers();

 private:
  void TftpReqThread();
  void runOne(CReqContext* request);

  TftpServerHooks& m_hooks;
  const std::function<void(CReqContext*)> m_release;
  std::mutex m_startLock;
  std::vector<std::thread> m_hTftpReqThread;  // guarded by m_startLock
  bool m_stopped = false;                     // guarded by m_startLock
  ThreadSignalEvent mCReqContextQueueEvent;
  std::deque<CReqContext*> mCReqContextQueue;  // guarded by mCReqContextQueueEvent.m_mutex
  std::atomic<bool> m_bShutdown{false};
};

}  // namespace tftp
