// Thin wrapper: every operation keeps the POSIX result for ErrorCode and reports success as
// a bool; callers on any thread.
#include "service/RWLock.h"

RWLock::RWLock() { error = pthread_rwlock_init(&lock, nullptr); }

RWLock::~RWLock() {
  pthread_rwlock_destroy(&lock);
  error = 0;
}

bool RWLock::LockForRead() {
  error = pthread_rwlock_rdlock(&lock);
  return error == 0;
}

bool RWLock::LockForWrite() {
  error = pthread_rwlock_wrlock(&lock);
  return error == 0;
}

bool RWLock::Unlock() {
  error = pthread_rwlock_unlock(&lock);
  return error == 0;
}
