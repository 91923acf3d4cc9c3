/*
 * Builds the adaptive mutex attributes for SdlSpinLock, and gives SdlCondition its destructor and
 * a timed wait.
 */
#include "runtime/SdlMutex.h"

#include <ace/OS_NS_sys_time.h>
#include <pthread.h>

namespace {

// ACE_Thread_Mutex takes pthread attributes; the adaptive type is glibc's spinning mutex.
pthread_mutexattr_t* adaptiveAttributes() {
  // Built once on first use under C++ static-init rules and shared by every SdlSpinLock.
  static pthread_mutexattr_t attr = [] {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_ADAPTIVE_NP);
    return a;
  }();
  return &attr;
}

}  // namespace

SdlSpinLock::SdlSpinLock() : m_lock(nullptr, adaptiveAttributes()) {}

// Every waiter is woken under the lock before the condition is destroyed.
SdlCondition::~SdlCondition() {
  m_lock.acquire();
  m_cond.broadcast();
  m_lock.release();
}

bool SdlCondition::timedWait(const ACE_Time_Value& relative) {
  // The condition waits until an absolute time, so the relative span is added to the current time.
  ACE_Time_Value until = ACE_OS::gettimeofday() + relative;
  return m_cond.wait(&until) == 0;
}
