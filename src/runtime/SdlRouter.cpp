/*
 * Routes every signal of this node. enqueueSignal may be called from any thread: it passes local
 * signals for network processes, link control and the resolver to the network hooks, and puts
 * everything else into the priority message queue. The thread started by startScheduler runs
 * scheduler, which takes one signal at a time from that queue and passes it to handleSignal.
 * handleSignal does one of four things: it deletes a stopped process, delivers a local signal
 * through callProcess, answers an unknown destination with SdlProcessNE, or sends a remote signal
 * through the hooks. Afterwards it deletes the signal unless ownership passed on.
 */
#include "runtime/SdlRouter.h"

#include <cstdio>
#include <exception>

#include "runtime/SdlExceptionBase.h"
#include "runtime/SdlNetworkHooks.h"
#include "runtime/SdlOS.h"
#include "runtime/SdlProcessBase.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlProcessNE.h"
#include "runtime/SdlProcessStop.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlThreadMonitor.h"

namespace {

// A local signal addressed to this process number goes to the hooks' resolver service. With no
// hooks installed, it is traced and dropped.
constexpr SdlProcessNumber kResolverProcessNumber = 5;

}  // namespace

SdlRouter::SdlRouter(SdlMsgQueueType type, SdlPerfMon* perfMon)
    : sdlMsgQueue(type), sdlPerfMon(perfMon) {
  // A given monitor is pointed at this router's queue and registered with SdlService, where the
  // service's monitor list can reach it.
  if (perfMon != nullptr) {
    perfMon->sdlMsgQueue = &sdlMsgQueue;
    SdlService::addSdlPerfMonQueue(perfMon);
  }
}

void SdlRouter::errorTrace(const char* text, SdlSignal* signal, const char* state) {
  // Until SdlService has a system log, error reports are dropped, so the router can run without
  // one.
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlErrorTrace(text, signal, state);
  }
}

bool SdlRouter::startScheduler() {
  // The new thread runs schedulerInit with this router as its argument. A non-zero result is
  // treated as failure.
  if (SdlOS::create(schedulerInit, this) != 0) {
    errorTrace("Unable to start the scheduler thread.", nullptr, nullptr);
    return false;
  }
  return true;
}

void* SdlRouter::schedulerInit(void* router) {
  // The trace block lives for the whole thread. It is deleted only after scheduler returns, once
  // mStopped is set.
  SdlSystemLog::createTraceBlock();
  static_cast<SdlRouter*>(router)->scheduler();
  SdlSystemLog::deleteTraceBlock();
  return nullptr;
}

void SdlRouter::enqueueSignal(SdlSignal* signal) {
  const SdlProcessId& d = signal->mDestinationPid;
  SdlNetworkHooks* hooks = SdlService::sdlNetworkHooks;
  // Only local destinations can be diverted. A remote one falls through to the queue, and
  // handleSignal later sends it over the link.
  if (d.isLocal()) {
    const SdlProcessNumber number = d.mSdlProcessNumber;
    if (hooks != nullptr && hooks->isNetworkProcess(number)) {
      hooks->enqueueNetworkSignal(signal);
      return;
    }
    // A start signal for link control is not diverted: it is queued here like any other local
    // signal.
    if (hooks != nullptr && hooks->isLinkControl(number) &&
        signal->mSignalId != SdlStartSig::myType.id) {
      hooks->enqueueLinkControlSignal(signal);
      return;
    }
    if (number == kResolverProcessNumber) {
      if (hooks != nullptr) {
        hooks->enqueueResolverSignal(signal);
      } else {
        errorTrace("No resolver service: signal deleted", signal, "NA");
        delete signal;
      }
      return;
    }
  }
  // Stop signals are queued at kDeletePriority, whatever priority they carried.
  if (signal->mSignalId == SdlProcessStop::myType.id) {
    signal->mPriority = kDeletePriority;
  }
  // Ownership was taken on entry, so a signal the queue refuses is deleted here and the sender is
  // not told.
  if (!sdlMsgQueue.queue().enqueueSignal(signal, signal->mPriority)) {
    delete signal;
  }
}

void SdlRouter::route(const SdlProcessId& sender, const SdlProcessId& destination,
                      const SdlSignalTag& tag, SignalPriority priority, SdlSignal& signal) {
  // A zero node or application id cannot be routed. The caller's own signal is stamped with the
  // sender only for the trace line, and nothing is queued.
  if (destination.mSdlNodeId == 0 || destination.mSdlAppId == 0) {
    signal.mSenderPid = sender;
    errorTrace("Destination NodeId or AppId == 0", &signal, "NA");
    return;
  }
  // The caller keeps its signal. The copy carries the addressing, and the queue owns the copy.
  SdlSignal* copy = signal.createCopy();
  if (copy == nullptr) {
    signal.mSenderPid = sender;
    signal.mDestinationPid = destination;
    errorTrace("NULL signal createCopy()", &signal, "NA");
    return;
  }
  copy->mSdlSignalTag = tag;
  copy->mPriority = priority;
  copy->mSenderPid = sender;
  copy->mDestinationPid = destination;
  enqueueSignal(copy);
}

bool SdlRouter::callProcess(SdlSignal* signal, bool& deleteSignal,
                            SdlSystemLog::SignalTraceType traceType, int high, int normal, int low,
                            int lowest, int lazy, int dbUpdate) {
  SdlProcessBase* process = SdlProcessControl::getProcessInstance(signal->mDestinationPid);
  // When no instance has the id, deleteSignal is set so the caller deletes the signal after
  // answering the sender.
  if (process == nullptr) {
    deleteSignal = true;
    return false;
  }
  // These fields record the hand-over in progress. localFlag is 1 only while inputSignal runs.
  SdlService::lastSdlProcessId = signal->mDestinationPid;
  SdlService::lastSignalId = signal->mSignalId;
  SdlService::lastSdlProcessBase = process;
  SdlService::lastSdlSignal = signal;
  SdlService::localFlag = 1;
  // inputSignal's result decides ownership: true means the router deletes the signal, false means
  // the process kept it.
  deleteSignal = process->inputSignal(signal, traceType, high, normal, low, lowest, lazy, dbUpdate);
  SdlService::localFlag = 0;
  return true;
}

void SdlRouter::deleteProcess(SdlProcessBase* process) {
  // A dispatch still running on another thread finishes before the object goes.
  process->mProcessMutex.lock();
  process->mProcessMutex.unlock();
  delete process;
}

void SdlRouter::answerNotExisting(SdlSignal* signal) {
  errorTrace("Destination process does not exist", signal, "NA");
  // An undeliverable SdlProcessNE gets no answer of its own, so two missing processes cannot
  // bounce answers back and forth.
  if (signal->mSignalId == SdlProcessNE::myType.id) {
    return;
  }
  // The answer names the lost signal's id and name, swaps sender and destination, keeps the tag
  // and travels at high priority.
  auto* answer = new SdlProcessNE(signal->mSignalId, signal->mSignalName);
  answer->mSenderPid = signal->mDestinationPid;
  answer->mDestinationPid = signal->mSenderPid;
  answer->mPriority = kHighPriority;
  answer->mSdlSignalTag = signal->mSdlSignalTag;
  if (answer->mDestinationPid.isLocal()) {
    enqueueSignal(answer);
    return;
  }
  SdlNetworkHooks* hooks = SdlService::sdlNetworkHooks;
  // With no hooks or a failed send, the answer is traced and deleted here, since nothing else owns
  // it.
  if (hooks == nullptr || hooks->sendRemote(answer) != 0) {
    errorTrace("Remote SdlLink not active", answer, "NA RemoteSignal");
    delete answer;
  }
}

void SdlRouter::handleSignal(SdlSignal* signal, int h, int n, int l, int lw, int lz, int db) {
  // This starts true so that every path that does not hand the signal over deletes it, including
  // the paths after an exception.
  bool deleteSignal = true;
  SdlSystemLog* log = SdlService::sdlSystemLog;
  try {
    if (signal->mSignalId == SdlProcessStop::myType.id) {
      auto* stop = static_cast<SdlProcessStop*>(signal);
      SdlState noted = SdlState::start;
      // The process's state is read before it is deleted, for the trace line. When no process is
      // attached, the start state is traced instead.
      if (stop->sdlProcessBase != nullptr) {
        noted = stop->sdlProcessBase->mCurrentState;
        deleteProcess(stop->sdlProcessBase);
      }
      if (log != nullptr && SdlService::passesTraceFilter(signal->traceFlag())) {
        log->traceSignal(noted, *signal, SdlSystemLog::SignalRouterThread, h, n, l, lw, lz, db, 1);
      }
    } else if (signal->mDestinationPid.isLocal()) {
      if (!callProcess(signal, deleteSignal, SdlSystemLog::SignalRouterThread, h, n, l, lw, lz,
                       db)) {
        answerNotExisting(signal);
      }
    } else {
      if (log != nullptr && SdlService::passesTraceFilter(signal->traceFlag())) {
        log->traceOutgoingRemoteSignal(*signal, h, n, l, lw, lz, db, 1);
      }
      SdlNetworkHooks* hooks = SdlService::sdlNetworkHooks;
      SdlService::lastSdlProcessId = signal->mDestinationPid;
      SdlService::lastSignalId = signal->mSignalId;
      SdlService::lastSdlProcessBase = nullptr;
      SdlService::lastSdlSignal = signal;
      SdlService::tcpFlag = 1;
      // With no hooks the send counts as failed (-1). On success sendRemote owns the signal;
      // otherwise the signal is traced and deleted below.
      int result = hooks != nullptr ? hooks->sendRemote(signal) : -1;
      SdlService::tcpFlag = 0;
      if (result == 0) {
        deleteSignal = false;
      } else {
        errorTrace("Remote SdlLink not active", signal, "NA RemoteSignal");
      }
    }
  } catch (const char* text) {
    // Each catch only logs, cut to 1024 bytes by snprintf, and then falls through to the common
    // end, so the loop carries on with the next signal.
    char line[1024];
    std::snprintf(line, sizeof line, "Exception caught in SdlRouter. Description: %s",
                  text != nullptr ? text : "");
    errorTrace(line, nullptr, nullptr);
  } catch (const SdlExceptionBase& e) {
    char line[1024];
    std::snprintf(line, sizeof line,
                  "SDL exception caught in SdlRouter. ErrorCode: %d, Description: %s", e.mErrorId,
                  e.mMessage);
    errorTrace(line, nullptr, nullptr);
  } catch (const std::exception& e) {
    // Any other kind would end the router thread and with it every plain process.
    char line[1024];
    std::snprintf(line, sizeof line, "Exception caught in SdlRouter. Description: %s", e.what());
    errorTrace(line, nullptr, nullptr);
  }
  // A handler that threw may have left this thread's current signal set: it is deleted below.
  SdlSystemLog::endTraceBlock();
  if (deleteSignal) {
    delete signal;
  }
}

void SdlRouter::scheduler() {
  {
    // The monitor lives in this inner block, so it is destroyed before mSchedulerDone is set.
    SdlThreadMonitor monitor("SDLRouter");
    char text[128];
    std::snprintf(text, sizeof text, "SDL Router Services started. ThreadId: 0x%lx", SdlOS::self());
    errorTrace(text, nullptr, nullptr);
    SdlMsgQueueBase& queue = sdlMsgQueue.queue();
    // mStopped is tested once per pass, so the loop ends only after the current
    // getSignalFromAQueue call returns.
    while (!mStopped) {
      int d = 0, h = 0, n = 0, l = 0, lw = 0, lz = 0, db = 0, priority = 0;
      auto* signal =
          static_cast<SdlSignal*>(queue.getSignalFromAQueue(d, h, n, l, lw, lz, db, priority));
      // When no signal was taken, the loop just goes back to the mStopped test.
      if (signal == nullptr) {
        continue;
      }
      // When the high, normal and low values reported for this pass are all zero, the queue is
      // told so before the signal is handled.
      if (h == 0 && n == 0 && l == 0) {
        queue.setQueuesHitZero();
      }
      handleSignal(signal, h, n, l, lw, lz, db);
    }
  }
  // Last touch of shared state: the watchdog registration is gone by now.
  mSchedulerDone = true;
}
