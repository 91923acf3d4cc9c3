// Plays the daemon's main thread for the TFTP server tests: blocks the transfer sockets'
// readiness signal and SIGIO in the calling thread (construct it first, while the test process
// is single-threaded, so every later thread inherits the mask), then takes them on a thread of
// its own and hands them to the server. dropReadiness() discards readiness signals, as an
// overflowing real-time queue would.
#pragma once

#include "tftp/NetworkService.h"
#include "tftp/TFTPServer.h"

#include <pthread.h>

#include <atomic>
#include <csignal>
#include <ctime>
#include <thread>

namespace tftp::test {

class ReadinessDispatcher {
 public:
  ReadinessDispatcher() {
    sigemptyset(&m_set);
    sigaddset(&m_set, NetworkService::asyncIOSignal());
    sigaddset(&m_set, SIGIO);
    pthread_sigmask(SIG_BLOCK, &m_set, nullptr);
  }
  ~ReadinessDispatcher() { stop(); }

  void start(TFTPServer& server) {
    m_thread = std::thread([this, &server] { run(server); });
  }
  void stop() {
    m_stop = true;
    if (m_thread.joinable()) {
      m_thread.join();
    }
  }
  void dropReadiness(bool drop) { m_drop = drop; }
  [[nodiscard]] int lostRescans() const { return m_rescans; }

 private:
  void run(TFTPServer& server) {
    const timespec slice{0, 50'000'000};
    while (!m_stop) {
      siginfo_t info{};
      const int s = sigtimedwait(&m_set, &info, &slice);
      if (s == NetworkService::asyncIOSignal() && !m_drop) {
        server.socketReady(info.si_fd);
      } else if (s == SIGIO) {
        ++m_rescans;
        server.readinessLost();
      }
    }
  }

  sigset_t m_set;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_drop{false};
  std::atomic<int> m_rescans{0};
  std::thread m_thread;
};

}  // namespace tftp::test
