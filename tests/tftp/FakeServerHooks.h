// The service as the TFTP server tests see it: flags and limits the test sets, counters and
// alarms it reads back, the real clock. Thread-safe, as the server calls it from its threads.
#pragma once

#include "tftp/TftpServerHooks.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tftp::test {

// A turnstile for the listen thread. While armed, every call that stops at it waits (at most
// 10 s) until the test lets it pass; disarming lets every waiting call go.
class ListenGate {
 public:
  void stopHere() {
    std::unique_lock lock(m_lock);
    if (!m_armed) {
      return;
    }
    ++m_waiting;
    m_cv.notify_all();
    m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_passes > 0 || !m_armed; });
    if (m_passes > 0) {
      --m_passes;
    }
    --m_waiting;
    m_cv.notify_all();
  }
  void arm(bool on) {
    std::scoped_lock lock(m_lock);
    m_armed = on;
    m_cv.notify_all();
  }
  // Waits (at most 10 s) until a call waits at the gate, or gaveUp() holds (checked every 20 ms).
  bool waitArrived(const std::function<bool()>& gaveUp = [] { return false; }) {
    std::unique_lock lock(m_lock);
    for (int i = 0; i < 500 && m_waiting == 0; ++i) {
      if (gaveUp()) {
        return false;
      }
      m_cv.wait_for(lock, std::chrono::milliseconds(20), [this] { return m_waiting > 0; });
    }
    return m_waiting > 0;
  }
  // Lets the waiting call go, and waits (at most 10 s) until it has gone.
  void pass() {
    std::unique_lock lock(m_lock);
    ++m_passes;
    m_cv.notify_all();
    m_cv.wait_for(lock, std::chrono::seconds(10), [this] { return m_passes == 0; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  bool m_armed = false;  // guarded by m_lock
  int m_waiting = 0;     // guarded by m_lock
  int m_passes = 0;      // guarded by m_lock
};

class FakeServerHooks : public TftpServerHooks {
 public:
  // TftpEngineHooks
  void servingFileWarning(const ServingFileWarning&) override { ++warnings; }
  void segmentSent() override {}
  void segmentAcknowledged() override {}
  void requestProcessed() override { ++processed; }
  void requestReceived() override { ++received; }
  void requestOverflow() override { ++overflows; }
  void requestAborted() override { ++aborted; }
  long transfersInProgress() override { return 0; }
  std::time_t now() override { return std::time(nullptr); }
  // With holdNextStop set, the next transfer to stop waits here (at most 10 s) until
  // releaseStop(): its context is finished but not yet queued for the clean-up thread.
  void transferStopped(CReqContext&) override {
    std::unique_lock lock(m_lock);
    if (!holdNextStop) {
      return;
    }
    holdNextStop = false;
    m_stopHeld = true;
    m_stopCv.notify_all();
    m_stopCv.wait_for(lock, std::chrono::seconds(10), [this] { return !m_stopHeld; });
    m_stopHeld = false;
  }
  // Waits (at most 10 s) until a stop is held.
  bool waitForHeldStop() {
    std::unique_lock lock(m_lock);
    return m_stopCv.wait_for(lock, std::chrono::seconds(10), [this] { return m_stopHeld; });
  }
  void releaseStop() {
    std::scoped_lock lock(m_lock);
    m_stopHeld = false;
    m_stopCv.notify_all();
  }

  // TftpServerHooks
  bool sendBlocked() override {
    const int call = ++sendBlockedCalls;
    return blocked || (blockFromCall > 0 && call >= blockFromCall);
  }
  // The listen thread asks this after a poll found a request and again when a receive failed:
  // the gate holds it there.
  bool terminating() override {
    gate.stopHere();
    return false;
  }
  unsigned maximumServingCount() override { return maximum; }
  int dscp() override { return dscpValue; }
  bool ipv6OnPlatform() override { return ipv6; }
  void raiseAlarm(const char* alarm, AlarmValueVector&) override {
    std::scoped_lock lock(m_lock);
    m_alarms.emplace_back(alarm);
  }

  bool raised(const std::string& alarm) { return raisedCount(alarm) > 0; }
  long raisedCount(const std::string& alarm) {
    std::scoped_lock lock(m_lock);
    return std::count(m_alarms.begin(), m_alarms.end(), alarm);
  }

  std::atomic<bool> blocked{false};
  // When above 0, sendBlocked() answers true from that call on (counted from 1).
  std::atomic<int> blockFromCall{0};
  std::atomic<int> sendBlockedCalls{0};
  std::atomic<unsigned> maximum{500};
  std::atomic<int> dscpValue{0};
  std::atomic<bool> ipv6{true};
  std::atomic<int> warnings{0}, processed{0}, received{0}, overflows{0}, aborted{0};
  bool holdNextStop = false;  // guarded by m_lock once the server runs; set before it does
  ListenGate gate;

 private:
  std::mutex m_lock;
  std::vector<std::string> m_alarms;  // guarded by m_lock
  std::condition_variable m_stopCv;
  bool m_stopHeld = false;  // guarded by m_lock
};

}  // namespace tftp::test
