// The service's read-write lock over a POSIX read-write lock: any number of readers or one
// writer; not re-entrant for writers. Guards the trust-list flags, the XML fragment caches, the
// builders' caches, the TFTP engine's sleep lock and ThreadSafeMap. Any thread; callers unlock
// on every path (RWLockReadGuard / RWLockWriteGuard do it for them).
#pragma once

#include <pthread.h>

#include <atomic>

class RWLock {
 public:
  RWLock();
  ~RWLock();
  RWLock(const RWLock&) = delete;
  RWLock& operator=(const RWLock&) = delete;

  // Each is true when the POSIX call returned 0; its result is kept for ErrorCode.
  bool LockForRead();
  // Takes the lock shared only when no writer holds it: never waits.
  bool TryLockForRead();
  bool LockForWrite();
  bool Unlock();
  int ErrorCode() const { return error.load(std::memory_order_relaxed); }

 private:
  // Written by every operation; only a diagnostic, read by the thread that just called.
  // Atomic: readers holding the lock together all write it.
  std::atomic<int> error{0};
  pthread_rwlock_t lock;
};

// Scoped holders: take the lock in the constructor, Unlock in the destructor.
class RWLockReadGuard {
 public:
  explicit RWLockReadGuard(RWLock& lock) : m_lock(lock) { m_lock.LockForRead(); }
  ~RWLockReadGuard() { m_lock.Unlock(); }
  RWLockReadGuard(const RWLockReadGuard&) = delete;
  RWLockReadGuard& operator=(const RWLockReadGuard&) = delete;

 private:
  RWLock& m_lock;
};

// Takes the lock for reading unless a writer holds it, without waiting; held() tells which.
class RWLockTryReadGuard {
 public:
  explicit RWLockTryReadGuard(RWLock& lock) : m_lock(lock), m_held(m_lock.TryLockForRead()) {}
  ~RWLockTryReadGuard() {
    if (m_held) {
      m_lock.Unlock();
    }
  }
  RWLockTryReadGuard(const RWLockTryReadGuard&) = delete;
  RWLockTryReadGuard& operator=(const RWLockTryReadGuard&) = delete;
  [[nodiscard]] bool held() const { return m_held; }

 private:
  RWLock& m_lock;
  const bool m_held;
};

class RWLockWriteGuard {
 public:
  explicit RWLockWriteGuard(RWLock& lock) : m_lock(lock) { m_lock.LockForWrite(); }
  ~RWLockWriteGuard() { m_lock.Unlock(); }
  RWLockWriteGuard(const RWLockWriteGuard&) = delete;
  RWLockWriteGuard& operator=(const RWLockWriteGuard&) = delete;

 private:
  RWLock& m_lock;
};
