// The start-up quit watch: a quit signal sent while the main thread is busy reaches the callback
// at once; after the watch stops, quit signals stay pending for the main thread's signal loop.
#include "service/StartupQuitWatch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

class StartupQuitWatchTest : public ::testing::Test {
 protected:
  // As the service does before it starts any thread: the quit signals are blocked everywhere.
  void SetUp() override {
    sigemptyset(&m_quit);
    for (int s : StartupQuitWatch::kQuitSignals) {
      sigaddset(&m_quit, s);
    }
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &m_quit, nullptr), 0);
  }
  void TearDown() override {
    const timespec none{0, 0};
    while (sigtimedwait(&m_quit, nullptr, &none) > 0) {
    }
  }

  // Waits (bounded) until the callback has seen `count` signals.
  bool waitForSignals(std::size_t count) {
    std::unique_lock lock(m_lock);
    return m_seenChanged.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_seen.size() >= count; });
  }
  StartupQuitWatch::OnQuit recorder() {
    return [this](int s) {
      std::scoped_lock guard(m_lock);
      m_seen.push_back(s);
      m_seenChanged.notify_all();
    };
  }

  sigset_t m_quit;
  std::mutex m_lock;
  std::condition_variable m_seenChanged;
  std::vector<int> m_seen;  // guarded by m_lock
};

TEST_F(StartupQuitWatchTest, EveryQuitSignalDuringStartUpReachesTheCallback) {
  StartupQuitWatch watch(recorder());
  for (int s : StartupQuitWatch::kQuitSignals) {
    SCOPED_TRACE(sigabbrev_np(s));
    const std::size_t before = [&] {
      std::scoped_lock guard(m_lock);
      return m_seen.size();
    }();
    ASSERT_EQ(kill(getpid(), s), 0);
    ASSERT_TRUE(waitForSignals(before + 1));
    std::scoped_lock guard(m_lock);
    EXPECT_EQ(m_seen.back(), s);
  }
}

TEST_F(StartupQuitWatchTest, AfterTheWatchStopsAQuitSignalWaitsForTheMainLoop) {
  StartupQuitWatch watch(recorder());
  watch.stop();
  ASSERT_EQ(kill(getpid(), SIGTERM), 0);
  const timespec limit{10, 0};
  EXPECT_EQ(sigtimedwait(&m_quit, nullptr, &limit), SIGTERM);
  std::scoped_lock guard(m_lock);
  EXPECT_TRUE(m_seen.empty());
}

}  // namespace
