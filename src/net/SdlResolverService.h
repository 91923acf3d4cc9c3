// The runtime's blocking name look-ups, away from the process threads: the router hands every
// signal for process number 5 ("SdlResolverService") to this queue; resolver threads take the
// requests one at a time, look up (getaddrinfo, getnameinfo, DNS through libresolv) and put the
// answer on the router's queue. Queue guarded by mCond; any thread enqueues.
#pragma once

#include <atomic>
#include <deque>

#include "runtime/SdlMutex.h"

class SdlSignal;

class SdlResolverService {
 public:
  SdlResolverService() = default;
  SdlResolverService(const SdlResolverService&) = delete;
  SdlResolverService& operator=(const SdlResolverService&) = delete;

  // Starts `numThreads` resolver threads; false as soon as one cannot be started.
  bool init(int numThreads);
  // Takes the request's ownership.
  void enqueueSignal(SdlSignal* signal);

  static void* resolveThreadInit(void* self);

 private:
  void resolveThreadReader();
  // The answer to one request, or null for a request of a type not served.
  SdlSignal* serve(SdlSignal& request, struct __res_state* state);

  SdlCondition mCond;
  std::deque<SdlSignal*> mThreadQueue;  // guarded by mCond
  std::atomic<bool> running{false};
};
