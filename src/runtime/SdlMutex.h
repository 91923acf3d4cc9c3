// The runtime's locks over ACE: a plain mutex, a recursive one, an adaptive (briefly spinning)
// one for the ring queues, scoped guards, and a mutex with a condition variable for the list
// queues. Each satisfies BasicLockable, so std::scoped_lock works too. Any thread.
#pragma once

#include <ace/Condition_Thread_Mutex.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Mutex.h>
#include <ace/Time_Value.h>

class SdlMutex {
 public:
  SdlMutex() = default;
  SdlMutex(const SdlMutex&) = delete;
  SdlMutex& operator=(const SdlMutex&) = delete;
  void lock() { m_lock.acquire(); }
  void unlock() { m_lock.release(); }
  bool tryLock() { return m_lock.tryacquire() == 0; }

 private:
  ACE_Thread_Mutex m_lock;
};

// The owning thread may lock it again; it is free after as many unlocks.
class SdlRecursiveMutex {
 public:
  SdlRecursiveMutex() = default;
  SdlRecursiveMutex(const SdlRecursiveMutex&) = delete;
  SdlRecursiveMutex& operator=(const SdlRecursiveMutex&) = delete;
  void lock() { m_lock.acquire(); }
  void unlock() { m_lock.release(); }
  bool tryLock() { return m_lock.tryacquire() == 0; }

 private:
  ACE_Recursive_Thread_Mutex m_lock;
};

// A mutex of the adaptive kind: it spins briefly before it blocks (short critical sections).
class SdlSpinLock {
 public:
  SdlSpinLock();
  SdlSpinLock(const SdlSpinLock&) = delete;
  SdlSpinLock& operator=(const SdlSpinLock&) = delete;
  void lock() { m_lock.acquire(); }
  void unlock() { m_lock.release(); }

 private:
  ACE_Thread_Mutex m_lock;
};

template <class Mutex>
class SdlGuard {
 public:
  explicit SdlGuard(Mutex& lock) : lock(lock) { lock.lock(); }
  ~SdlGuard() { lock.unlock(); }
  SdlGuard(const SdlGuard&) = delete;
  SdlGuard& operator=(const SdlGuard&) = delete;

 private:
  Mutex& lock;
};
using SdlMutexGuard = SdlGuard<SdlMutex>;
using SdlRecursiveMutexGuard = SdlGuard<SdlRecursiveMutex>;

// A mutex with a condition variable; destruction wakes every waiter first.
class SdlCondition {
 public:
  SdlCondition() : m_cond(m_lock) {}
  ~SdlCondition();
  SdlCondition(const SdlCondition&) = delete;
  SdlCondition& operator=(const SdlCondition&) = delete;

  void lock() { m_lock.acquire(); }
  void unlock() { m_lock.release(); }
  // Caller holds the lock.
  void wait() { m_cond.wait(); }
  // Caller holds the lock; false when `relative` passed without a signal.
  bool timedWait(const ACE_Time_Value& relative);
  void signal() { m_cond.signal(); }
  void broadcast() { m_cond.broadcast(); }

 private:
  ACE_Thread_Mutex m_lock;
  ACE_Condition_Thread_Mutex m_cond;
};
