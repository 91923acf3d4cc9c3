// How near the process's open descriptors are to its open-files limit. A listener asks before
// each accept, so that connections it would take past the reserve wait in the kernel's queue
// and the descriptors left go to serving (files, transfer sockets) instead. One object per
// listener, used on the network service's thread; isResourceShortage from any thread.
#pragma once

#include <chrono>

// True for the error of a call that failed for want of descriptors or memory rather than for
// anything it was asked: the same call may succeed a moment later.
[[nodiscard]] bool isResourceShortage(int error);

class DescriptorReserve {
 public:
  using Clock = std::chrono::steady_clock;
  // Descriptors kept free below the limit: a few dozen transfers and answers at once.
  static constexpr long kReserve = 128;
  // Reading the kernel's list of open descriptors costs a few hundred microseconds per thousand
  // descriptors, so the count is taken again only after this long, or when the caller itself
  // has taken half the room the last count left (under the limit as it is now), or while the
  // reserve is reached.
  static constexpr std::chrono::milliseconds kRecountAfter{1000};

  // The reserve under `limit`: kReserve, or a quarter of a limit too small for it.
  [[nodiscard]] static long reserveFor(long limit);
  // The descriptors this process has open; -1 (errno set) when their list cannot be read.
  [[nodiscard]] static long openDescriptors();
  // The soft open-files limit; a very large number when there is none.
  [[nodiscard]] static long openFilesLimit();

  // Whether one more descriptor would leave fewer than the reserve free. A list that cannot be
  // read for want of a descriptor counts as reached; one that cannot be read otherwise, not.
  [[nodiscard]] bool reached(Clock::time_point now = Clock::now());
  // The caller took one descriptor since it last asked.
  void taken() { ++m_takenSince; }
  // The next question counts again: a call failed for want of descriptors the count did not see.
  void recount() { m_counted = false; }

  // What the last count found.
  long open() const { return m_open; }
  long limit() const { return m_limit; }

 private:
  bool m_counted = false;
  bool m_reached = false;
  long m_open = 0;
  long m_limit = 0;
  long m_takenSince = 0;
  Clock::time_point m_countedAt;
};
