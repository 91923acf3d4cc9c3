// Takes the quit signals while the main thread is busy starting the service. Every signal is
// blocked from the first start-up step on, and the main thread reaches its signal loop only at
// the end, after database connects that may wait on an unreachable host: meanwhile a quit
// signal would wait unseen. The watch hands each quit signal to its callback (which ends the
// process) on a thread of its own. Made and stopped by the main thread, with the quit signals
// blocked in every thread.
#pragma once

#include <signal.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>

class StartupQuitWatch {
 public:
  // The signals that end the service (the main loop waits on them too).
  static constexpr std::array<int, 6> kQuitSignals = {SIGQUIT,   SIGHUP,  SIGPWR,
                                                      SIGSTKFLT, SIGTERM, SIGINT};
  using OnQuit = std::function<void(int signal)>;

  explicit StartupQuitWatch(OnQuit onQuit);
  ~StartupQuitWatch();
  StartupQuitWatch(const StartupQuitWatch&) = delete;
  StartupQuitWatch& operator=(const StartupQuitWatch&) = delete;

  // Ends the watch and waits for its thread (a fraction of a second). A quit signal that comes
  // later stays pending for the main thread's signal loop.
  void stop();

 private:
  void watch();

  const OnQuit m_onQuit;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};
