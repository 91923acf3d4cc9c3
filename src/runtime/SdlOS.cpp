#include "runtime/SdlOS.h"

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

// Plain POSIX threads: a thread started through ACE first sets up ACE's process-wide service
// configuration, and a detached thread that the scheduler starts late, after main has returned,
// would do that while exit tears the same objects down.
int SdlOS::create(Routine routine, void* arg, long priority, long policy) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) {
    return -1;
  }
  int rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const long chosen = effectivePriority(priority, policy);
  if (rc == 0 && chosen != 0) {
    sched_param param{};
    param.sched_priority = static_cast<int>(chosen);
    rc = pthread_attr_setschedpolicy(&attr, static_cast<int>(policy));
    if (rc == 0) {
      rc = pthread_attr_setschedparam(&attr, &param);
    }
  }
  if (rc == 0) {
    pthread_t id;
    rc = pthread_create(&id, &attr, routine, arg);
  }
  pthread_attr_destroy(&attr);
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
