// Thin wrapper: every operation keeps the POSIX result for ErrorCode and reports success as
// a bool; callers on any thread.
#include "servicecore/RWLock.h"

RWLock::RWLock() { error = pthread_rwlock_init(&lock, nullptr); }

RWLock::~RWLock() {
  pthread_rwlock_destroy(&lock);
  error = 0;
}

bool RWLock::LockForRead() {
  const int result = pthread_rwlock_rdlock(&lock);
  error = result;
  return result == 0;
}

bool RWLock::TryLockForRead() {
  const int result = pthread_rwlock_tryrdlock(&lock);
  error = result;
  return result == 0;
}

bool RWLock::LockForWrite() {
  const int result = pthread_rwlock_wrlock(&lock);
  error = result;
  return result == 0;
}

bool RWLock::Unlock() {
  const int result = pthread_rwlock_unlock(&lock);
  error = result;
  return result == 0;
}
