// A recursive read-write lock whose shared side scales with cores: each thread counts its shared
// holds in a reader slot on a cache line of its own, so lookups on many threads never write a
// line that other cores write; a writer raises its flag and waits for every slot to empty. The
// service's in-memory tables lock through it (service/IMDBLoad.cpp): lookups shared, changes
// exclusive. Any thread; a thread may take either side again while it holds either.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>

class SharedRecursiveLock {
 public:
  SharedRecursiveLock();
  SharedRecursiveLock(const SharedRecursiveLock&) = delete;
  SharedRecursiveLock& operator=(const SharedRecursiveLock&) = delete;

  // Exclusive side. A thread that holds only the shared side gives it up while it waits and
  // takes it back when its exclusive hold ends: writers of other threads may run in between,
  // which is what keeps two such threads from waiting on each other for ever.
  void lock();
  void unlock();
  // Shared side; free (no shared memory written) when the thread already holds either side.
  void lock_shared();
  void unlock_shared();

  // The calling thread's holds of this lock: for tests and checks.
  [[nodiscard]] int sharedDepth() const;
  [[nodiscard]] int exclusiveDepth() const;

 private:
  // More slots than cores: threads share a slot only when there are more than this many.
  static constexpr std::size_t kSlots = 16;
  struct alignas(64) Slot {
    std::atomic<int> readers{0};
  };
  struct Holds;

  Holds& holds() const;
  void enterSlot(Holds& mine);
  void leaveSlot(Holds& mine);
  void waitForReaders() const;

  // Constant after construction: this lock's index into every thread's table of holds.
  const std::size_t m_id;

  Slot m_slots[kSlots];
  // Lock order: m_writer, then m_writing. Held by a writer for its whole exclusive hold; readers
  // that find m_writing set wait on it.
  std::mutex m_writer;
  std::atomic<bool> m_writing{false};  // written only by the thread holding m_writer
};
