/*
 * Base of every process: it sends, receives and saves signals. output and its variants copy the
 * signal, stamp the sender, destination, priority and tag, and pass the copy to the router.
 * inputSignal delivers a signal under the process mutex, traces it, runs the handler through fire,
 * and keeps a copy in the save queue when the handler saved it. After a state change, runSaveQueue
 * replays saved signals. stopProcess marks the process stopped, which makes any replay discard the
 * save queue. Timers and link-status watches are passed on to the timer service and the network
 * hooks, when those exist.
 */
#include "runtime/SdlProcessBase.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlNetworkHooks.h"
#include "runtime/SdlOS.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlProcessStop.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "runtime/SdlStatsCollector.h"
#include "runtime/SdlTimer.h"
#include "runtime/SdlTimers.h"

namespace {

// Seconds on the steady clock as a double, used only to time copies and handlers for the
// statistics collector.
double secondsNow() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool contains(const std::list<SdlStateId>& ids, SdlStateId id) {
  for (SdlStateId x : ids) {
    if (x == id) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Orders by from-state id, then to-state id, then signal name, and returns -1, 0 or 1.
int SdlStateStats::compare(const SdlStateStats& o) const {
  if (s1.mId != o.s1.mId) {
    return s1.mId < o.s1.mId ? -1 : 1;
  }
  if (s2.mId != o.s2.mId) {
    return s2.mId < o.s2.mId ? -1 : 1;
  }
  int c = sigName.compare(o.sigName);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The whole object is zero-filled before any constructor runs, so a member the constructors do not
// set reads as zero.
void* SdlProcessBase::operator new(std::size_t size) {
  void* p = ::operator new(size);
  std::memset(p, 0, size);
  return p;
}

void SdlProcessBase::operator delete(void* p) { ::operator delete(p); }

SdlProcessBase::SdlProcessBase(SdlProcessType type, const SdlProcessId& parent)
    : sdlProcessType(type), mkParent(parent) {
  // Per-type count of live instances; the destructor lowers it again.
  ++sdlProcessType.sdlProcessTypeData->processInstanceCount;
}

SdlProcessBase::~SdlProcessBase() {
  for (SdlSaveSignal* entry : mSaveQueue) {
    delete entry;
  }
  mSaveQueue.clear();
  --sdlProcessType.sdlProcessTypeData->processInstanceCount;
  mStats.clear();
}

void SdlProcessBase::freshTag(SdlSignalTag& tag) {
  tag.pid = mkProcessId;
  tag.userInfo1[0] = tag.userInfo1[sizeof tag.userInfo1 - 1] = '\0';
  tag.userInfo2[0] = tag.userInfo2[sizeof tag.userInfo2 - 1] = '\0';
  // Tag ids wrap from 0xFFFFFFFF back to 1, never 0, because tagId 0 means "no tag" in
  // prepareSignal, inputSignal and runSaveQueue.
  mLastSignalTag = (mLastSignalTag == 0xFFFFFFFFu) ? 1 : mLastSignalTag + 1;
  tag.tagId = mLastSignalTag;
}

// The caller keeps its own signal; only a copy is sent. The copy gets the current trace tag, so
// every signal sent while handling one signal carries the same tag. A fresh tag is made only when
// no signal is being handled.
void SdlProcessBase::prepareSignal(SdlSignal& signal, const SignalPriority& priority,
                                   const SdlProcessId& destination) {
  SdlSignal* copy;
  if (SdlStatsCollector::StatsCollectorEnabled) {
    double start = secondsNow();
    copy = signal.createCopy();
    SdlStatsCollector::addCreateCopyStats(signal.mSignalId, secondsNow() - start);
  } else {
    copy = signal.createCopy();
  }
  if (copy == nullptr) {
    // Aborts the process: a signal that cannot be copied cannot be sent.
    crashBecauseWeCannotCopySignal("NULL returned from signal create copy");
  }
  copy->mSenderPid = mkProcessId;
  copy->mDestinationPid = destination;
  copy->mPriority = priority;
  const SdlSignalTag* current = SdlSystemLog::getCurSignalTag();
  if (current->tagId != 0) {
    copy->mSdlSignalTag = *current;
  } else {
    freshTag(copy->mSdlSignalTag);
  }
  // The copy is routed only when the destination has both a node id and an app id and a router
  // exists. On that path it is passed to the router and not deleted here.
  if (destination.mSdlNodeId != 0 && destination.mSdlAppId != 0 &&
      SdlService::sdlRouter != nullptr) {
    SdlService::sdlRouter->enqueueSignal(copy);
    return;
  }
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlErrorTrace(SdlService::sdlRouter == nullptr
                                                ? "Runtime not initialised: signal not sent"
                                                : "Destination NodeId or AppId == 0",
                                            copy, "NA");
  }
  // On the failing paths the copy is traced as an error and then deleted, so nothing is sent.
  delete copy;
}

void SdlProcessBase::output(SdlSignal& signal, const SdlProcessId& destination,
                            SignalPriority priority) {
  prepareSignal(signal, priority, destination);
}

void SdlProcessBase::highPriorityOutput(SdlSignal& signal, const SdlProcessId& destination) {
  prepareSignal(signal, kHighPriority, destination);
}

void SdlProcessBase::lowPriorityOutput(SdlSignal& signal, const SdlProcessId& destination) {
  prepareSignal(signal, kLowPriority, destination);
}

void SdlProcessBase::lowestPriorityOutput(SdlSignal& signal, const SdlProcessId& destination) {
  prepareSignal(signal, kLowestPriority, destination);
}

void SdlProcessBase::lazyPriorityOutput(SdlSignal& signal, const SdlProcessId& destination) {
  prepareSignal(signal, kLazyPriority, destination);
}

// The base version handles nothing. It only traces an error naming the sender, destination, signal
// name and parent.
void SdlProcessBase::fireSignal(SdlSignal& signal) {
  const SdlProcessId& s = signal.mSenderPid;
  const SdlProcessId& d = signal.mDestinationPid;
  char text[256];
  std::snprintf(text, sizeof text,
                "Destination process not fully constructed yet.:[%u,%u,%u]->[%u,%u,%u] - [%s], "
                "ParentId: [%u, %u, %u]",
                s.mSdlNodeId, s.mSdlProcessNumber, s.mSdlProcessInstance, d.mSdlNodeId,
                d.mSdlProcessNumber, d.mSdlProcessInstance,
                signal.mSignalName != nullptr ? signal.mSignalName : "", mkParent.mSdlNodeId,
                mkParent.mSdlProcessNumber, mkParent.mSdlProcessInstance);
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlErrorTrace(text, nullptr, nullptr);
  }
}

void SdlProcessBase::findTraceSettings(SdlSignal&, int* setting) {
  if (setting != nullptr) {
    *setting = 1;
  }
}

int SdlProcessBase::getProcessQueueEntries() { return 0; }

// Marks the signal Disposed, so inputSignal and runSaveQueue trace it as disposed and do not save
// it.
void SdlProcessBase::consumeSignal(SdlSignal&) { mSignalProcessState = Disposed; }

void SdlProcessBase::saveSignal(SdlSignal& signal) { saveSignal(signal, true); }

// Marks the signal Enqueued so that the caller keeps a copy in the save queue. With
// ignoreCurrentState, the current state id is recorded and replay skips this signal while the
// process is still in that state.
void SdlProcessBase::saveSignal(SdlSignal&, bool ignoreCurrentState) {
  mSignalProcessState = Enqueued;
  mIgnoreCurrentState = ignoreCurrentState;
  if (ignoreCurrentState) {
    mSaveSignalStateId = mCurrentState.mId;
  }
}

void SdlProcessBase::nextState(const SdlState& state) {
  // kThisStateId means "stay in the current state", so no assignment is made.
  if (state.mId != kThisStateId) {
    mCurrentState = state;
  }
}

void SdlProcessBase::fire(SdlSignal& signal) {
  // With statistics enabled, only the handler time is recorded; transition counting and
  // post-signal analysis are skipped on this path.
  if (SdlStatsCollector::StatsCollectorEnabled) {
    SdlStateId before = mCurrentState.mId;
    double start = secondsNow();
    fireSignal(signal);
    SdlStatsCollector::addStats(signal.mSignalId, getProcessNumber(), before, secondsNow() - start);
    return;
  }
  const SdlState before = mCurrentState;
  fireSignal(signal);
  // A transition is counted only when tracing is switched on and the handler actually changed the
  // state.
  if (SdlService::mTransitionTraceFlag.load(std::memory_order_relaxed) != 0 &&
      mCurrentState.mId != before.mId) {
    ++mStats[SdlStateStats{before, mCurrentState,
                           signal.mSignalName != nullptr ? signal.mSignalName : "", 0}];
  }
  SdlService::postSignalAnalysis(this, before.mName, signal);
}

// Must be called from inside a catch block: the bare throw rethrows the active exception so it can
// be sorted by type. The SdlExceptionStateMachine handler is listed before the SdlExceptionBase
// one, so it is matched first. The trace block begun for the signal is closed at the end.
void SdlProcessBase::reportHandlerException(const char* where) {
  SdlSystemLog* log = SdlService::sdlSystemLog;
  char text[1024];
  try {
    throw;
  } catch (const char* description) {
    std::snprintf(text, sizeof text, "Exception caught in SdlProcessBase::%s. Description: %s",
                  where, description != nullptr ? description : "");
    if (log != nullptr) {
      log->sdlProcessError(mkProcessId, text);
    }
  } catch (const SdlExceptionStateMachine& e) {
    if (log != nullptr) {
      log->sdlError(e, mkProcessId);
    }
  } catch (const SdlExceptionBase& e) {
    std::snprintf(text, sizeof text,
                  "SDL exception caught in SdlProcessBase::%s. ErrorCode: %d, Description: %s",
                  where, e.mErrorId, e.mMessage);
    if (log != nullptr) {
      log->sdlProcessError(mkProcessId, text);
    }
  }
  SdlSystemLog::endTraceBlock();
}

bool SdlProcessBase::inputSignal(SdlSignal* signal, SdlSystemLog::SignalTraceType traceType,
                                 int high, int normal, int low, int lowest, int lazy,
                                 int dbUpdate) {
  // Recursive because a handler run from here on the same thread may call stopProcess, which takes
  // the same mutex.
  SdlRecursiveMutexGuard guard(mProcessMutex);
  const SdlStateId before = mCurrentState.mId;
  mCurSignalId = signal->mSignalId;
  mCurSignalSender = signal->mSenderPid;
  // A signal from a remote sender is dropped without tracing unless its link is in service. The
  // state counts as 1 (not in service) when no network hooks are installed.
  if (mIgnoreDeadLinks && !signal->mSenderPid.isLocal()) {
    SdlNetworkHooks* hooks = SdlService::sdlNetworkHooks;
    int state = hooks != nullptr ? hooks->getLinkServiceState(signal->mSenderPid.mSdlNodeId,
                                                              signal->mSenderPid.mSdlAppId,
                                                              signal->mLinkInstance)
                                 : 1;
    if (state != 0) {
      return true;
    }
  }
  if (signal->mSdlSignalTag.tagId == 0) {
    freshTag(signal->mSdlSignalTag);
  }
  SdlSystemLog::beginTraceBlock(signal, mCurrentState, traceType);
  SdlSystemLog* log = SdlService::sdlSystemLog;
  bool traced = false;
  try {
    int setting = 1;
    findTraceSettings(*signal, &setting);
    traced = log != nullptr && SdlService::passesTraceFilter(signal->traceFlag());
    if (traced && setting != 0) {
      if (signal->mSenderPid.isLocal()) {
        log->traceSignal(mCurrentState, *signal, traceType, high, normal, low, lowest, lazy,
                         dbUpdate, setting);
      } else {
        log->traceIncomingRemoteSignal(mCurrentState, *signal, traceType, high, normal, low, lowest,
                                       lazy, dbUpdate, setting);
      }
    }
    // Set before firing; the handler may change it to Disposed or Enqueued through consumeSignal
    // or saveSignal.
    mSignalProcessState = Process;
    fire(*signal);
    if (traced && mSignalProcessState == Disposed) {
      log->traceSignalDisposed(mCurrentState, *signal);
    } else if (traced && mSignalProcessState == Enqueued) {
      log->traceSignalEnqueued(mCurrentState, *signal);
    }
    if (mSignalProcessState == Enqueued) {
      // The save queue owns its own copy, apart from the delivered signal.
      SdlSignal* copy = signal->createCopy();
      if (copy == nullptr) {
        crashBecauseWeCannotCopySignal("NULL returned from signal create copy");
      }
      auto* entry = new SdlSaveSignal(copy);
      if (mIgnoreCurrentState) {
        entry->ignoreStateIdList.push_back(mSaveSignalStateId);
      }
      mSaveQueue.push_back(entry);
    }
    SdlSystemLog::endTraceBlock();
    // Saved signals are replayed only after a state change and only while the process is not
    // stopped.
    if (!mStopped && mCurrentState.mId != before) {
      runSaveQueue();
    }
  } catch (const char*) {
    reportHandlerException("inputSignal");
  } catch (const SdlExceptionBase&) {
    reportHandlerException("inputSignal");
  }
  // Returns true on every path, including dropped signals and handler exceptions.
  return true;
}

void SdlProcessBase::discardSaveQueue() {
  for (SdlSaveSignal* entry : mSaveQueue) {
    delete entry;
  }
  mSaveQueue.clear();
}

// Walks the save queue in order. Entries that ignore the current state are skipped. A fired entry
// that was not saved again is deleted, and if it changed the state the walk restarts from the
// front in the new state. An entry saved again stays, marked to be ignored in the state it was
// saved in. The walk ends at the end of the queue, or on a state change that it did not restart
// from.
void SdlProcessBase::runSaveQueue() {
  SdlSystemLog* log = SdlService::sdlSystemLog;
  SdlStateId current = mCurrentState.mId;
  auto it = mSaveQueue.begin();
  for (;;) {
    // A handler may stop the process mid-replay; every remaining entry is then discarded.
    if (mStopped) {
      discardSaveQueue();
      return;
    }
    if (it == mSaveQueue.end() || mCurrentState.mId != current) {
      return;
    }
    SdlSaveSignal* entry = *it;
    if (contains(entry->ignoreStateIdList, current)) {
      ++it;
      continue;
    }
    SdlSignal& signal = *entry->sigPtr;
    if (signal.mSdlSignalTag.tagId == 0) {
      freshTag(signal.mSdlSignalTag);
    }
    SdlSystemLog::beginTraceBlock(&signal, mCurrentState, SdlSystemLog::SignalSaveQueue);
    const bool traced = log != nullptr && SdlService::passesTraceFilter(signal.traceFlag());
    if (traced) {
      log->traceQueuedSignal(mCurrentState, signal);
    }
    SdlOS::yield();
    mSignalProcessState = Process;
    try {
      fire(signal);
    } catch (const char*) {
      reportHandlerException("runSaveQueue");
      // The failing signal is removed so it is not replayed again; reportHandlerException has
      // already closed its trace block.
      delete entry;
      it = mSaveQueue.erase(it);
      continue;
    } catch (const SdlExceptionBase&) {
      reportHandlerException("runSaveQueue");
      delete entry;
      it = mSaveQueue.erase(it);
      continue;
    }
    if (mSignalProcessState != Enqueued) {
      SdlSystemLog::endTraceBlock();
      if (traced && mSignalProcessState == Disposed) {
        log->traceSignalDisposed(mCurrentState, signal);
      }
      delete entry;
      it = mSaveQueue.erase(it);
      // Example: in state A, entry e1 moves the process to B. The walk restarts at the front with
      // current = B, so entries skipped in A get a chance as well.
      if (mCurrentState.mId != current) {
        current = mCurrentState.mId;
        it = mSaveQueue.begin();
      }
      continue;
    }
    if (traced) {
      log->traceSignalEnqueued(mCurrentState, signal);
    }
    // Records the state the signal was saved in again, once, so that further replays in that state
    // skip it.
    if (mIgnoreCurrentState && !contains(entry->ignoreStateIdList, mSaveSignalStateId)) {
      entry->ignoreStateIdList.push_back(mSaveSignalStateId);
    }
    ++it;
    SdlSystemLog::endTraceBlock();
  }
}

SdlProcessId SdlProcessBase::startProcess() {
  // The id must be assigned before the creation trace and the start signal, both of which use it.
  mkProcessId = SdlProcessControl::startProcess(this);
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlProcessEventTrace(
        SdlSystemLog::Created, sdlProcessType, mkProcessId,
        SdlProcessControl::getProcessType(mkParent.mSdlProcessNumber), mkParent);
  }
  // The start signal goes to the process itself at high priority.
  if (sdlProcessType.sdlProcessTypeData->startSignalRule == SdlProcessType::StartSignalRequired) {
    SdlStartSig start;
    highPriorityOutput(start, mkProcessId);
  }
  return mkProcessId;
}

void SdlProcessBase::stopProcess(bool SendStopSignal) {
  SdlRecursiveMutexGuard guard(mProcessMutex);
  SdlSystemLog* log = SdlService::sdlSystemLog;
  // A second stop only traces an error, so hooks and process control hear of each stop once.
  if (mStopped) {
    if (log != nullptr) {
      log->sdlErrorTrace("Process Stopped called twice. Ignoring second request.", nullptr,
                         nullptr);
    }
    return;
  }
  // Set before any notification, so a replay still running in a handler discards the save queue.
  mStopped = true;
  if (SdlService::sdlNetworkHooks != nullptr) {
    SdlService::sdlNetworkHooks->processStopped(mkProcessId);
  }
  SdlProcessControl::processStopped(mkProcessId);
  const auto rule = sdlProcessType.sdlProcessTypeData->processDisposalRule;
  if (rule == SdlProcessType::SaveOnStop || SendStopSignal) {
    if (log != nullptr) {
      log->sdlProcessEventTrace(SdlSystemLog::Stopping, sdlProcessType, mkProcessId, sdlProcessType,
                                mkProcessId);
    }
  }
  // Only DeleteOnStop with SendStopSignal sends the stop signal to the process itself at normal
  // priority; other cases only trace.
  if (rule == SdlProcessType::DeleteOnStop && SendStopSignal) {
    SdlProcessStop stop(this, sdlProcessType);
    output(stop, mkProcessId, kNormalPriority);
  }
}

int SdlProcessBase::startTimer(SdlTimer& timer, unsigned timeInMillis) {
  // The timer keeps the current trace tag, so its expiry is traced under the signal that started
  // it. Returns -1 when no timer service exists.
  timer.mSdlSignalTag = *SdlSystemLog::getCurSignalTag();
  if (SdlService::sdlTimers == nullptr) {
    return -1;
  }
  return SdlService::sdlTimers->add(mkProcessId, timer, timeInMillis);
}

void SdlProcessBase::stopTimer(SdlTimer& timer) {
  if (SdlService::sdlTimers != nullptr) {
    SdlService::sdlTimers->remove(mkProcessId, timer);
  }
}

bool SdlProcessBase::activeTimer(SdlTimer& timer) {
  return SdlService::sdlTimers != nullptr && SdlService::sdlTimers->isActive(mkProcessId, timer);
}

bool SdlProcessBase::getCallThrottlingFlag() const {
  SdlRouter* router = SdlService::sdlRouter;
  return router != nullptr && router->sdlPerfMon != nullptr &&
         router->sdlPerfMon->bCallThrottlingFlag;
}

// True only when network hooks are installed and the registration returned 0.
bool SdlProcessBase::registerLinkStatus(SdlLinkId linkId) {
  SdlNetworkHooks* hooks = SdlService::sdlNetworkHooks;
  return hooks != nullptr && hooks->registerLinkStatus(mkProcessId, linkId) == 0;
}

bool SdlProcessBase::unregisterLinkStatus(SdlLinkId linkId) {
  SdlNetworkHooks* hooks = SdlService::sdlNetworkHooks;
  return hooks != nullptr && hooks->unregisterLinkStatus(mkProcessId, linkId) == 0;
}

void SdlProcessBase::mapTag(const char* key, const char* value, const char* key1,
                            const char* value1, const char* key2, const char* value2) {
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->traceTagMap(mkProcessId, *SdlSystemLog::getCurSignalTag(), key, value,
                                          key1, value1, key2, value2);
  }
}

void SdlProcessBase::crashBecauseWeCannotCopySignal(const char* text) {
  std::printf("%s\n", text);
  // Flushed so the text is written before abort ends the process.
  std::fflush(stdout);
  std::abort();
}
