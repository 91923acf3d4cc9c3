// A listen thread's pause as a test sees it: the engine's pause hook records how long it was to
// last and whether the pause flag was set and the sleep lock held for writing meanwhile, and
// (with `hold`) keeps the pausing thread waiting, at most 10 s, until the test releases it.
// The pausing thread and the test's thread use it at once.
#pragma once

#include "servicecore/RWLock.h"
#include "tftp/TFTPEngine.h"
#include "tftp/TFTPServer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tftp::test {

class ListenPause {
 public:
  explicit ListenPause(bool hold = false) : m_hold(hold) {}

  // The engine's pause hook.
  void pause(std::chrono::seconds length) {
    const bool flagSet = TFTPServer::isSleepInvoked;
    bool lockHeld = false;
    {
      const RWLockTryReadGuard probe(TFTPEngine::sleepLock);
      lockHeld = !probe.held();
    }
    std::unique_lock lock(m_mutex);
    m_lengths.push_back(length);
    m_flagSet = flagSet;
    m_lockHeld = lockHeld;
    m_cv.notify_all();
    m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return !m_hold; });
  }
  // Waits (at most 10 s) until a pause has begun.
  bool waitUntilPaused() {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return !m_lengths.empty(); });
  }
  void release() {
    std::scoped_lock lock(m_mutex);
    m_hold = false;
    m_cv.notify_all();
  }
  std::vector<std::chrono::seconds> lengths() {
    std::scoped_lock lock(m_mutex);
    return m_lengths;
  }
  // Seen by the last pause: TFTPServer::isSleepInvoked set, TFTPEngine::sleepLock held.
  bool flagSet() {
    std::scoped_lock lock(m_mutex);
    return m_flagSet;
  }
  bool lockHeld() {
    std::scoped_lock lock(m_mutex);
    return m_lockHeld;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_hold;                                  // guarded by m_mutex
  std::vector<std::chrono::seconds> m_lengths;  // guarded by m_mutex
  bool m_flagSet = false;                       // guarded by m_mutex
  bool m_lockHeld = false;                      // guarded by m_mutex
};

}  // namespace tftp::test
