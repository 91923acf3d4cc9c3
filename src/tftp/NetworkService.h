// The transfer transport: every running transfer's own UDP socket is signal-driven (one queued
// real-time signal per readiness event, carrying the descriptor) and registered in descriptor
// group fd mod 8. The main thread hands each signal to the group's queue (socketReady); eight
// I/O workers handle the ACKs, a timer thread sweeps for resends once a second and a clean-up
// thread releases finished requests. Owned by the TFTP server; the request workers register
// transfers, the engines report their stops and closes. All public calls are thread-safe.
#pragma once

#include "servicecore/ThreadSignalEvent.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tftp {

struct CReqContext;

class NetworkService {
 public:
  static constexpr int kGroups = 8;

  // The readiness signal of transfer sockets: the first real-time signal plus one.
  [[nodiscard]] static int asyncIOSignal() { return SIGRTMIN + 1; }

  // release destroys a finished request and returns it to its pool; now is the clock of the
  // sweep and of the releases.
  NetworkService(std::function<void(CReqContext*)> release, std::function<std::time_t()> now);
  ~NetworkService();
  NetworkService(const NetworkService&) = delete;
  NetworkService& operator=(const NetworkService&) = delete;

  // Starts the 8 I/O workers, the timer and the clean-up thread, once; later calls only answer.
  [[nodiscard]] bool init();
  // Ends every thread and releases the requests still registered or queued for clean-up.
  void stop();

  // Main thread: descriptor fd is ready; queued to its group's worker. fd <= 0 is ignored.
  void socketReady(int fd);
  // Main thread: as socketReady, but a sleeping worker is only woken by the next wakeQueued, so
  // that readiness taken in one go costs each worker one wake-up.
  void socketQueued(int fd);
  void wakeQueued();
  // Main thread: the real-time signal queue overflowed, so readiness may have been lost: every
  // registered transfer socket with input waiting is queued again.
  void rescan();

  // Request worker: makes the request's transfer socket signal-driven and registers it.
  [[nodiscard]] bool startAsyncIO(CReqContext& request);
  // Any transfer driver: the transfer stopped; the request goes to the clean-up thread.
  void transferStopped(CReqContext& request);
  // Before the transfer socket closes: the request leaves its group.
  void unregister(CReqContext& request);

  // One retransmission sweep over every registered transfer.
  void CheckStaleRequests();
  // Registered transfers (a test and trace aid).
  [[nodiscard]] std::size_t registered();

  // The fully qualified name of host, "" when it cannot be resolved.
  [[nodiscard]] static std::string GetFQDN(const std::string& hostname);

 private:
  struct Group {
    std::mutex mapLock;                               // taken before any transfer lock
    std::unordered_map<int, CReqContext*> transfers;  // guarded by mapLock
    ThreadSignalEvent event;
    std::deque<int> queue;  // guarded by event.m_mutex
    bool sleeping = false;  // the worker waits on event; guarded by event.m_mutex
  };
  [[nodiscard]] Group& groupOf(int fd) { return m_groups[static_cast<std::size_t>(fd) % kGroups]; }
  // Main thread: appends fd to its group's queue; true when the group's worker sleeps and so
  // must be woken (it is then no longer marked sleeping, so it is woken once).
  bool append(int fd);
  void sigpollWorkerThread(int grpId);
  // The worker of g: takes every queued descriptor at once into batch, waiting for one when
  // the queue is empty; false when the service is shut down.
  bool takeQueued(Group& g, int grpId, std::vector<int>& batch);
  void tftpTimerThread();
  void cleanupThread();
  bool ProcessAsyncIO(int handle);
  void destroy(CReqContext* request);
  void releaseLeftovers();
  template <class Body>
  void runGuarded(const char* name, Body body);

  const std::function<void(CReqContext*)> m_release;
  const std::function<std::time_t()> m_now;
  std::array<Group, kGroups> m_groups;
  std::array<bool, kGroups> m_wakeDue{};  // workers socketQueued owes a wake-up; main thread
  ThreadSignalEvent mcleanupQueueEvent;
  std::deque<CReqContext*> mcleanupQueue;  // guarded by mcleanupQueueEvent.m_mutex
  ThreadSignalEvent m_timerEvent;
  std::atomic<bool> m_bShutdown{false};
  std::mutex m_startLock;
  bool m_started = false;              // guarded by m_startLock
  std::vector<std::thread> m_threads;  // guarded by m_startLock
};

}  // namespace tftp
