// The node's single post office. enqueueSignal (any thread) hands a signal to the network
// hooks' services or queues it by priority; the router thread ("SDLRouter") takes signals in
// strict priority order, delivers them to plain processes, moves them into threaded processes'
// queues, sends remote ones over the link, answers undeliverable ones with SdlProcessNE and
// deletes stopped processes.
#pragma once

#include <atomic>

#include "runtime/SdlMsgQueue.h"
#include "runtime/SdlPerfMon.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlSystemLog.h"

class SdlProcessBase;

class SdlRouter {
 public:
  SdlRouter(SdlMsgQueueType type, SdlPerfMon* perfMon);
  SdlRouter(const SdlRouter&) = delete;
  SdlRouter& operator=(const SdlRouter&) = delete;
  ~SdlRouter() = default;

  bool startScheduler();
  static void* schedulerInit(void* router);

  // Takes ownership of a fully addressed signal.
  void enqueueSignal(SdlSignal* signal);
  // Sends a copy of `signal` on behalf of a sender outside any process.
  void route(const SdlProcessId& sender, const SdlProcessId& destination, const SdlSignalTag& tag,
             SignalPriority priority, SdlSignal& signal);
  // Delivers to the local process; false when none has the destination id.
  bool callProcess(SdlSignal* signal, bool& deleteSignal, SdlSystemLog::SignalTraceType traceType,
                   int high, int normal, int low, int lowest, int lazy, int dbUpdate);
  void deleteProcess(SdlProcessBase* process);

  // Handles one signal taken from the queue (the router thread's loop body).
  void handleSignal(SdlSignal* signal, int high, int normal, int low, int lowest, int lazy,
                    int dbUpdate);

  SdlMsgQueue sdlMsgQueue;
  SdlPerfMon* sdlPerfMon;
  std::atomic<bool> mStopped{false};
  // Set by the router thread when it leaves its loop.
  std::atomic<bool> mSchedulerDone{false};

 private:
  void scheduler();
  void answerNotExisting(SdlSignal* signal);
  void errorTrace(const char* text, SdlSignal* signal, const char* state);
};
