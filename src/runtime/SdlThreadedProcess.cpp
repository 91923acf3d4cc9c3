/*
 * Runs an SDL process on a reader thread of its own. The router thread calls inputSignal, which
 * keeps the first start signal and launches the reader, then queues every later signal by
 * priority. The reader handles the start signal first. It then takes queued signals one at a time
 * and passes each through dispatch to the state machine until a handler sets mStopped. At that
 * point it sends the process its stop signal and sets mReaderLeft as its last touch of the object.
 * The destructor waits on mReaderLeft before deleting whatever is still queued.
 */
#include "runtime/SdlThreadedProcess.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlOS.h"
#include "runtime/SdlProcessStop.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlThreadMonitor.h"

// Delegates with a stack size of 0.
SdlThreadedProcess::SdlThreadedProcess(SdlProcessType type, const SdlProcessId& parent,
                                       bool usePriorityQueues, const char* consoleDisplayName,
                                       const char* alarmName, CodeYellowType codeYellowType)
    : SdlThreadedProcess(type, parent, 0, usePriorityQueues, consoleDisplayName, alarmName,
                         codeYellowType) {}

SdlThreadedProcess::SdlThreadedProcess(SdlProcessType type, const SdlProcessId& parent,
                                       unsigned stackSize, bool usePriorityQueues,
                                       const char* consoleDisplayName, const char* alarmName,
                                       CodeYellowType codeYellowType)
    : SdlProcessBase(type, parent),
      mStackSize(stackSize),
      sdlMsgQueue(SdlService::mSdlMsgQueueType),
      usePriorityQueues(usePriorityQueues) {
  // Runs after sdlMsgQueue is built, since the monitor is handed that queue's address.
  createPerfMon(consoleDisplayName, alarmName, codeYellowType);
}

SdlThreadedProcess::~SdlThreadedProcess() {
  // Wakes any thread still waiting on the queue, so a reader blocked in getSignalFromAQueue can
  // return.
  sdlMsgQueue.queue().wakeup();
  // The reader sent the stop signal that led here; let it finish leaving before the object goes.
  if (mReaderStarted) {
    // Waits at most 10,000 × 100 µs, about one second. If the reader never started there is
    // nothing to wait for.
    for (int i = 0; i < 10000 && !mReaderLeft.load(); ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  deleteQueuedSignals();
}

// Drains the queue without blocking, deleting each signal undelivered, then traces how many were
// lost.
void SdlThreadedProcess::deleteQueuedSignals() {
  int lost = 0;
  int priority = 0;
  while (void* item = sdlMsgQueue.queue().takeNoWait(priority)) {
    delete static_cast<SdlSignal*>(item);
    ++lost;
  }
  // Nothing is traced when the queue was already empty or no system log exists.
  if (lost > 0 && SdlService::sdlSystemLog != nullptr) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "SdlThreadedProcess %s(%u,%u,%u,%u) deleted with %d queued signals undelivered",
                  processName(), mkProcessId.mSdlNodeId, mkProcessId.mSdlAppId,
                  mkProcessId.mSdlProcessNumber, mkProcessId.mSdlProcessInstance, lost);
    SdlService::sdlSystemLog->sdlErrorTrace(text, nullptr, nullptr);
  }
}

void SdlThreadedProcess::createPerfMon(const char* consoleDisplayName, const char* alarmName,
                                       CodeYellowType type) {
  // CodeYellowTypeNone leaves sdlPerfMon null and registers nothing with the service.
  if (type == CodeYellowTypeNone) {
    return;
  }
  sdlPerfMon = new SdlPerfMon(consoleDisplayName, alarmName, type);
  // The monitor watches this process's own queue.
  sdlPerfMon->sdlMsgQueue = &sdlMsgQueue;
  SdlService::addSdlPerfMonQueue(sdlPerfMon);
}

bool SdlThreadedProcess::inputSignal(SdlSignal* signal, SdlSystemLog::SignalTraceType, int, int,
                                     int, int, int, int) {
  // Only the first start signal launches the reader. mReaderStarted is set only after the thread
  // exists, so a start signal arriving later is queued like any other.
  if (signal->mSignalId == SdlStartSig::myType.id && !mReaderStarted) {
    // Signals sent to the process directly (not through the router) can be queued before its
    // start signal: the reader handles the start signal first, so no signal meets the process
    // in its start state.
    mStartSignal.reset(signal);
    // mStartSignal is filled before the thread is created, so the reader finds it at once.
    if (SdlOS::create(threadQueueReaderInit, this) != 0) {
      (void)mStartSignal.release();  // the caller still owns it
      throw SdlExceptionBase(0, "threadQueueReaderInit failure");
    }
    mReaderStarted = true;
    // False tells the caller the process now holds the signal, in mStartSignal.
    return false;
  }
  if (!usePriorityQueues) {
    // Without priority queues, every signal goes to the normal-priority queue, whatever priority
    // it was sent with.
    signal->mPriority = kNormalPriority;
  }
  // Answers true, so the caller deletes the signal, only when the queue refused it.
  return !sdlMsgQueue.queue().enqueueSignal(signal, signal->mPriority);
}

int SdlThreadedProcess::getProcessQueueEntries() {
  const SdlMsgQueueBase& q = sdlMsgQueue.queue();
  // Counts only the high, normal and low priority queues.
  return q.size(kHighPriority) + q.size(kNormalPriority) + q.size(kLowPriority);
}

int SdlThreadedProcess::getProcessNormalPriorityQueueEntries() {
  return sdlMsgQueue.queue().size(kNormalPriority);
}

void* SdlThreadedProcess::threadQueueReaderInit(void* process) {
  // Each reader thread has its own trace block for its whole life.
  SdlSystemLog::createTraceBlock();
  static_cast<SdlThreadedProcess*>(process)->threadQueueReader();
  SdlSystemLog::deleteTraceBlock();
  return nullptr;
}

void SdlThreadedProcess::dispatch(SdlSignal* signal, SdlSystemLog::SignalTraceType traceType,
                                  int high, int normal, int low, int lowest, int lazy,
                                  int dbUpdate) {
  // Starts true, so a signal whose handler threw is still deleted below.
  bool deleteIt = true;
  try {
    deleteIt =
        SdlProcessBase::inputSignal(signal, traceType, high, normal, low, lowest, lazy, dbUpdate);
  } catch (const std::exception& e) {
    // Kinds the dispatcher does not handle must not end the reader thread.
    if (SdlService::sdlSystemLog != nullptr) {
      char text[1024];
      std::snprintf(text, sizeof text, "Exception caught in SdlThreadedProcess. Description: %s",
                    e.what());
      SdlService::sdlSystemLog->sdlProcessError(mkProcessId, text);
    }
    // Ends the trace block of the signal whose handling the exception cut short.
    SdlSystemLog::endTraceBlock();
  }
  if (deleteIt) {
    delete signal;
  }
}

void SdlThreadedProcess::threadQueueReader() {
  char name[256];
  std::snprintf(name, sizeof name, "SdlThreadedProcess: %s(%u,%u,%u,%u)", processName(),
                mkProcessId.mSdlNodeId, mkProcessId.mSdlAppId, mkProcessId.mSdlProcessNumber,
                mkProcessId.mSdlProcessInstance);
  // Registers this thread with the watchdog until the function returns. The monitor keeps its own
  // copy of the name, so its destructor does not touch this object.
  SdlThreadMonitor monitor(name);
  const auto traceType = usePriorityQueues ? SdlSystemLog::SignalThreadedWithPriorities
                                           : SdlSystemLog::SignalThreadedNoPriorities;
  // release() hands ownership to dispatch, which deletes the start signal unless the state machine
  // keeps it.
  if (SdlSignal* start = mStartSignal.release()) {
    dispatch(start, traceType, 0, 0, 0, 0, 0, 0);
  }
  while (!mStopped) {
    // getSignalFromAQueue fills these counters, which are passed on for tracing; the first and the
    // last are not passed on.
    int d = 0, h = 0, n = 0, l = 0, lw = 0, lz = 0, db = 0, priority = 0;
    auto* signal = static_cast<SdlSignal*>(
        sdlMsgQueue.queue().getSignalFromAQueue(d, h, n, l, lw, lz, db, priority));
    // mStopped is read again after the wait. A signal taken after a handler stopped the process is
    // deleted, not handled.
    if (mStopped) {
      delete signal;
    } else if (signal != nullptr) {
      dispatch(signal, traceType, h, n, l, lw, lz, db);
    }
    // Yields after each pass unless yielding is turned off for this process or for the whole
    // service.
    if (!noThrYield && !SdlService::mSdlNoThrYield) {
      SdlOS::yield();
    }
  }
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlProcessEventTrace(SdlSystemLog::Stopping, sdlProcessType,
                                                   mkProcessId, sdlProcessType, mkProcessId);
  }
  SdlProcessStop stop(this, sdlProcessType);
  // The stop signal goes out through the router, which deletes the process on it. That is why
  // mReaderLeft is set only after this.
  output(stop, mkProcessId, kNormalPriority);
  // Nothing below may touch this object: the router may delete it from here on.
  mReaderLeft = true;
}
