// Base of every runtime process: identity, current state, the recursive process mutex, the save
// queue, the sending operations (which stamp a copy of a signal and give it to the router) and
// the dispatch of one signal (inputSignal: trace, fire into the state machine, keep saved
// signals, replay them after a change of state). Sending runs on the thread that runs the
// handler and takes no process lock; dispatch runs under the process mutex on the router thread
// (plain processes), the process's reader thread (threaded ones) or the network thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <map>
#include <string>

#include "runtime/SdlLinkId.h"
#include "runtime/SdlMutex.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlProcessType.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlState.h"
#include "runtime/SdlSystemLog.h"

class SdlTimer;

// One saved signal and the states in which it is not retried; owns the signal.
struct SdlSaveSignal {
  explicit SdlSaveSignal(SdlSignal* signal) : sigPtr(signal) {}
  ~SdlSaveSignal() { delete sigPtr; }
  SdlSaveSignal(const SdlSaveSignal&) = delete;
  SdlSaveSignal& operator=(const SdlSaveSignal&) = delete;
  SdlSignal* sigPtr;
  std::list<SdlStateId> ignoreStateIdList;
};

// Key of the transition counts: (state before, state after, signal name).
struct SdlStateStats {
  SdlState s1;
  SdlState s2;
  std::string sigName;
  int cnt = 0;
  int compare(const SdlStateStats& other) const;
  bool operator<(const SdlStateStats& other) const { return compare(other) < 0; }
};

class SdlProcessBase {
 public:
  enum SignalProcessState { Process = 0, Disposed = 1, Enqueued = 2 };

  SdlProcessBase(SdlProcessType type, const SdlProcessId& parent);
  SdlProcessBase(const SdlProcessBase&) = delete;
  SdlProcessBase& operator=(const SdlProcessBase&) = delete;

  // Every process object is allocated zero-filled before its constructor runs.
  static void* operator new(std::size_t size);
  static void operator delete(void* p);

  // Sending: a copy of `signal` goes to the router; the caller keeps `signal`.
  virtual void prepareSignal(SdlSignal& signal, const SignalPriority& priority,
                             const SdlProcessId& destination);
  virtual void lowestPriorityOutput(SdlSignal& signal, const SdlProcessId& destination);
  virtual void lowPriorityOutput(SdlSignal& signal, const SdlProcessId& destination);
  virtual void output(SdlSignal& signal, const SdlProcessId& destination,
                      SignalPriority priority = kNormalPriority);
  virtual void highPriorityOutput(SdlSignal& signal, const SdlProcessId& destination);
  virtual void lazyPriorityOutput(SdlSignal& signal, const SdlProcessId& destination);
  // Runs the handler of the current state; concrete classes dispatch through their table.
  virtual void fireSignal(SdlSignal& signal);
  virtual void findTraceSettings(SdlSignal& signal, int* setting);
  // Dispatches one signal; true: the caller deletes it.
  virtual bool inputSignal(SdlSignal* signal, SdlSystemLog::SignalTraceType traceType,
                           int highPriority, int normalPriority, int lowPriority,
                           int lowestPriority, int lazyPriority, int dbUpdatePriority);
  virtual ~SdlProcessBase();
  virtual int getProcessQueueEntries();

  // Handlers usable directly as transitions.
  void consumeSignal(SdlSignal& signal);
  void saveSignal(SdlSignal& signal);
  void saveSignal(SdlSignal& signal, bool ignoreCurrentState);
  // Makes `state` current unless it is thisState.
  void nextState(const SdlState& state);

  // Process control.
  SdlProcessId startProcess();
  void stopProcess(bool SendStopSignal);

  // Timers: the timer arrives as a signal from the timer service.
  int startTimer(SdlTimer& timer, unsigned timeInMillis);
  void stopTimer(SdlTimer& timer);
  bool activeTimer(SdlTimer& timer);

  SdlProcessName processName() const { return sdlProcessType.name(); }
  SdlProcessNumber getProcessNumber() const { return sdlProcessType.number(); }
  bool getCallThrottlingFlag() const;
  // Asks the link control for link in-service / out-of-service signals; true when it answered 0.
  bool registerLinkStatus(SdlLinkId linkId);
  bool unregisterLinkStatus(SdlLinkId linkId);
  // A tag-map trace line: this process, the tag of the signal being handled, three pairs.
  void mapTag(const char* key, const char* value, const char* key1, const char* value1,
              const char* key2, const char* value2);
  // Writes the text and aborts: a signal class that cannot copy itself is a programming error.
  [[noreturn]] static void crashBecauseWeCannotCopySignal(const char* text);

  const SdlProcessId& processId() const { return mkProcessId; }
  const SdlState& currentState() const { return mCurrentState; }
  bool stopped() const { return mStopped; }
  size_t saveQueueLength() const { return mSaveQueue.size(); }

  SdlProcessType sdlProcessType;
  SdlProcessId mkProcessId;
  SdlProcessId mkParent;
  std::atomic<bool> mStopped{false};
  bool mIgnoreCurrentState = false;
  SdlStateId mSaveSignalStateId = 0;
  SdlState mCurrentState = SdlState::start;
  SignalProcessState mSignalProcessState = Process;
  std::list<SdlSaveSignal*> mSaveQueue;
  SdlRecursiveMutex mProcessMutex;
  std::map<SdlStateStats, unsigned> mStats;
  SdlSignalId mCurSignalId = 0;
  SdlProcessId mCurSignalSender;
  bool mIgnoreDeadLinks = false;
  std::uint32_t mLastSignalTag = 0;
  SdlSignal* mLastSignalPtr = nullptr;

 protected:
  // Gives a signal without a tag a fresh one from this process's counter.
  void freshTag(SdlSignalTag& tag);

 private:
  void fire(SdlSignal& signal);
  void runSaveQueue();
  void discardSaveQueue();
  // Traces and drops a handler's exception; `where` names the dispatch or the replay.
  void reportHandlerException(const char* where);
};
