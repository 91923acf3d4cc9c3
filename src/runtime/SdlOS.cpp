#include "runtime/SdlOS.h"

#include <ace/Thread.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

long SdlOS::effectivePriority(long priority, long policy) {
  if (priority == 0 || (policy != SCHED_FIFO && policy != SCHED_RR)) {
    return 0;
  }
  long low = sched_get_priority_min(static_cast<int>(policy));
  long high = sched_get_priority_max(static_cast<int>(policy));
  return std::clamp(priority, low, high);
}

int SdlOS::create(Routine routine, void* arg, long priority, long policy) {
  long flags = THR_NEW_LWP | THR_DETACHED;
  long chosen = effectivePriority(priority, policy);
  long acePriority = ACE_DEFAULT_THREAD_PRIORITY;
  if (chosen != 0) {
    flags |= (policy == SCHED_FIFO) ? THR_SCHED_FIFO : THR_SCHED_RR;
    acePriority = chosen;
  }
  ACE_thread_t id;
  ACE_hthread_t handle;
  int rc = ACE_Thread::spawn(reinterpret_cast<ACE_THR_FUNC>(routine), arg, flags, &id, &handle,
                             acePriority);
  return rc == 0 ? 0 : -1;
}

int SdlOS::create(Routine routine, void* arg, long priority) {
  return create(routine, arg, priority, SCHED_FIFO);
}

unsigned long SdlOS::self() { return static_cast<unsigned long>(pthread_self()); }

void SdlOS::yield() { sched_yield(); }

unsigned SdlOS::sleep(unsigned seconds) { return ::sleep(seconds); }

int SdlOS::nanosleep(const timespec* request, timespec* remaining) {
  return ::nanosleep(request, remaining);
}
