// A bound on a FIFO's hold over a reader: a test puts a FIFO where a file is read and expects an
// answer with no writer ever opening it. A reader that opens it blocking waits for a writer
// forever; this guard, once `limit` has passed, opens each FIFO for writing (which frees such a
// reader) and records that it had to, so that the fault fails the test instead of hanging it.
// Header-only; the guard's thread ends with it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qtftp::test {

class FifoRelease {
 public:
  FifoRelease(std::vector<std::filesystem::path> fifos, std::chrono::seconds limit)
      : m_fifos(std::move(fifos)), m_limit(limit), m_thread([this] { run(); }) {}
  ~FifoRelease() {
    {
      std::scoped_lock guard(m_lock);
      m_done = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }
  FifoRelease(const FifoRelease&) = delete;
  FifoRelease& operator=(const FifoRelease&) = delete;

  // Whether a reader had to be freed: the code under test waited for a writer.
  bool released() const { return m_released; }

 private:
  void run() {
    std::unique_lock guard(m_lock);
    while (!m_wake.wait_for(guard, m_limit, [this] { return m_done; })) {
      m_released = true;
      for (const auto& fifo : m_fifos) {
        // Read and write: never waits itself, and counts as the writer a blocked reader waits for.
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          ::close(fd);
        }
      }
    }
  }

  const std::vector<std::filesystem::path> m_fifos;
  const std::chrono::seconds m_limit;
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_done = false;  // guarded by m_lock
  std::atomic<bool> m_released{false};
  std::thread m_thread;  // last: starts once the members it reads are made
};

}  // namespace qtftp::test
