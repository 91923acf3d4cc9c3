// The start-up quit watch: short bounded waits for a quit signal until stopped.
#include "service/StartupQuitWatch.h"

#include <ctime>
#include <utility>

namespace {

// How long the watch's stop may take: each wait lasts at most this long.
constexpr long kSliceNanoseconds = 100'000'000;

}  // namespace

StartupQuitWatch::StartupQuitWatch(OnQuit onQuit)
    : m_onQuit(std::move(onQuit)), m_thread([this] { watch(); }) {}

StartupQuitWatch::~StartupQuitWatch() { stop(); }

void StartupQuitWatch::stop() {
  m_stop = true;
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void StartupQuitWatch::watch() {
  sigset_t quit;
  sigemptyset(&quit);
  for (int s : kQuitSignals) {
    sigaddset(&quit, s);
  }
  // Waits in slices rather than for good, so that stop() takes the signals back for the main
  // loop; a signal that arrives between two slices stays pending and is taken by the next one.
  const timespec slice{0, kSliceNanoseconds};
  while (!m_stop) {
    const int s = sigtimedwait(&quit, nullptr, &slice);
    if (s > 0) {
      m_onQuit(s);
    }
  }
}
