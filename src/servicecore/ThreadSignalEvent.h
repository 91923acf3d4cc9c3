// The event the service's threads sleep on: a condition variable with a mutex of its own. The
// waiter holds `m_mutex` (std::unique_lock) around its check-and-wait; a signaller may hold it
// or not, but flags it sets before signalling are atomics, so no wake-up is lost while the
// waiter checks under the mutex. Any thread.
#pragma once

#include <condition_variable>
#include <mutex>

class ThreadSignalEvent {
 public:
  void signal() { m_cond.notify_all(); }
  // Signals under the mutex, so a waiter between its check and its wait cannot miss it.
  void signalLocked() {
    std::scoped_lock guard(m_mutex);
    m_cond.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_cond;
};
