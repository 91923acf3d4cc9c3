// A thread that takes one entry from a queue, blocking while the queue is empty, for tests of a
// queue's wake-up. sleeps() waits (bounded) until the thread sleeps in a given system call, as
// /proc shows it: from then on only the queue's own wake-up ends its wait, so a test that hands
// it work only then fails every time that wake-up is missing, even where a fallback period
// would end the wait later than the test looks.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace qtftp::test {

class BlockedTaker {
 public:
  // `take` runs on the thread; `release` ends a take that never returned (the destructor's).
  BlockedTaker(std::function<void*()> take, std::function<void()> release)
      : m_release(std::move(release)) {
    m_thread = std::thread([this, take = std::move(take)] {
      m_tid = ::gettid();
      m_taken = take();
      m_done = true;
    });
  }
  ~BlockedTaker() {
    if (!m_done) {
      m_release();
    }
    m_thread.join();
  }
  BlockedTaker(const BlockedTaker&) = delete;
  BlockedTaker& operator=(const BlockedTaker&) = delete;

  // True once the thread sleeps in system call `call` (SYS_read, SYS_futex, ...) without having
  // returned; false after 10 s.
  bool sleeps(long call) {
    return within([&] { return m_done || (m_tid != 0 && sleepsIn(m_tid, call)); }) && !m_done;
  }
  // True once the take returned; false after `limit`.
  bool returns(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return within([&] { return m_done.load(); }, limit);
  }
  void* taken() const { return m_taken.load(); }

  // Polls `done` every millisecond for at most `limit`.
  static bool within(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

 private:
  static bool sleepsIn(pid_t tid, long call) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long current = -1;
    return static_cast<bool>(in >> current) && current == call;
  }

  std::function<void()> m_release;
  std::atomic<pid_t> m_tid{0};
  std::atomic<bool> m_done{false};
  std::atomic<void*> m_taken{nullptr};
  std::thread m_thread;
};

}  // namespace qtftp::test
