// Thread helpers of the runtime: detached POSIX threads (optionally with a real-time
// policy), the calling thread's id, yielding and sleeping. Used by the router, the timer service,
// threaded processes and the network services; any thread.
#pragma once

#include <ctime>

class SdlOS {
 public:
  using Routine = void* (*)(void*);

  // Starts a detached thread running routine(arg). A non-zero priority with policy SCHED_FIFO (1)
  // or SCHED_RR (2) asks for that policy and the priority clamped to the policy's range; any
  // other combination keeps the default scheduling. 0 when the thread runs, -1 otherwise.
  static int create(Routine routine, void* arg, long priority, long policy);
  static int create(Routine routine, void* arg) { return create(routine, arg, 0, 0); }
  static int create(Routine routine, void* arg, long priority);

  // The priority create() would ask for, or 0 for the default scheduling.
  static long effectivePriority(long priority, long policy);

  static unsigned long self();
  static void yield();
  static unsigned sleep(unsigned seconds);
  static int nanosleep(const timespec* request, timespec* remaining);
};
