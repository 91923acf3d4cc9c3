// The timer service: armed timers in a wheel of 6000 slots of 10 ms (one minute per turn) and
// the "SDL Timer Thread", which turns the wheel every 10 ms and hands due timer signals to the
// router. Arming, disarming and asking run on handler threads (under their process mutex); every
// operation and each poll pass take mTimerMutex (then the router queue's lock).
#pragma once

#include <ace/Time_Value.h>

#include <atomic>
#include <list>
#include <set>
#include <vector>

#include "runtime/SdlMutex.h"
#include "runtime/SdlProcessId.h"

class SdlTimer;

// One armed timer; owns its signal copy while it is in the wheel.
struct SdlTimerElem {
  SdlTimerElem(const SdlProcessId& process, SdlTimer* signal, const ACE_Time_Value& expiry,
               int listId)
      : processId(process), timerSignal(signal), expirationTime(expiry), timerListId(listId) {}
  virtual ~SdlTimerElem();
  SdlTimerElem(const SdlTimerElem&) = delete;
  SdlTimerElem& operator=(const SdlTimerElem&) = delete;

  // Process id, then (when this element has a signal) user key, then signal id.
  int compare(const SdlTimerElem& other) const;
  bool operator<(const SdlTimerElem& o) const { return compare(o) < 0; }

  SdlProcessId processId;
  SdlTimer* timerSignal;
  ACE_Time_Value expirationTime;
  int timerListId;
  bool deleteTimerSignal = true;
};

struct SdlTimerElemLT {
  bool operator()(const SdlTimerElem* a, const SdlTimerElem* b) const { return *a < *b; }
};

class SdlTimers {
 public:
  static int clockResolution;

  SdlTimers() = default;
  SdlTimers(const SdlTimers&) = delete;
  SdlTimers& operator=(const SdlTimers&) = delete;
  ~SdlTimers();

  // Prepares the wheel and starts the poll thread.
  bool start();
  // Ends the poll thread (waits up to a second for its pass to finish).
  void stop();
  int add(const SdlProcessId& process, SdlTimer& timer, unsigned timeInMillis);
  int add(const SdlProcessId& process, SdlTimer& timer, ACE_Time_Value sleepTime);
  void remove(const SdlProcessId& process, SdlTimer& timer);
  bool isActive(const SdlProcessId& process, SdlTimer& timer);
  size_t armedCount();

  // One pass of the poll thread at time `now`: fires every due timer of the ended periods.
  void poll(const ACE_Time_Value& now);

  static void* startPollThread(void* timers);

 private:
  void remove_i(const SdlProcessId& process, SdlTimer& timer);
  void pollThread();
  long periodMillis() const { return timerPeriod.msec(); }

  SdlRecursiveMutex mTimerMutex;
  std::vector<std::list<SdlTimerElem*>> timerPollLists;  // guarded by mTimerMutex
  std::set<SdlTimerElem*, SdlTimerElemLT> timerList;     // guarded by mTimerMutex
  unsigned long totalTime = 0;
  int numberTimersPopped = 0;  // guarded by mTimerMutex
  int numberOfTimersInserted = 0;
  int numberOfTimePeriods = 0;
  int nextPollTimePeriodIndex = 0;    // guarded by mTimerMutex
  ACE_Time_Value nextPollTimePeriod;  // guarded by mTimerMutex
  ACE_Time_Value timerPeriod{0, 10000};
  std::atomic<bool> pollThreadActive{false};
  std::atomic<bool> pollThreadRunning{false};
};
