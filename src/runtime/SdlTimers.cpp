/*
 * Keeps armed timers in a timing wheel, whose slot width and count start() derives from
 * clockResolution, and in a set ordered by (process, user key, signal id) that finds a timer to
 * replace or remove. add() files a copy of the timer signal in the slot of its expiry. Every 10 ms
 * the poll thread calls poll() with the SdlTime clock. poll() visits each slot whose period has
 * ended and hands its due timers to the router as signals from the timer service. Every change to
 * the wheel and the set happens under mTimerMutex, so handler threads and the poll thread can arm
 * and fire concurrently.
 */
#include "runtime/SdlTimers.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "runtime/SdlOS.h"
#include "runtime/SdlRouter.h"
#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"
#include "runtime/SdlThreadMonitor.h"
#include "runtime/SdlTime.h"
#include "runtime/SdlTimer.h"

// start() derives the period from this as (25 - 5) / 2 = 10 ms.
int SdlTimers::clockResolution = 25;

namespace {

// The process number that fired timers carry as their sender.
constexpr SdlProcessNumber kTimerServiceNumber = 3;

void errorTrace(const char* text) {
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlErrorTrace(text, nullptr, nullptr);
  }
}

template <class T>
int threeWay(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

SdlTimerElem::~SdlTimerElem() {
  // Lookup keys are built with list id -1 and borrow the caller's timer, so only wheel elements
  // delete their signal. poll clears deleteTimerSignal before deleting a fired element.
  if (timerListId != -1 && deleteTimerSignal) {
    delete timerSignal;
  }
}

int SdlTimerElem::compare(const SdlTimerElem& o) const {
  if (int c = processId.compare(o.processId)) {
    return c;
  }
  // An element without a signal compares equal to any element of the same process.
  if (timerSignal == nullptr || o.timerSignal == nullptr) {
    return 0;
  }
  if (int c = threeWay(timerSignal->mUserDefinedTimerKey, o.timerSignal->mUserDefinedTimerKey)) {
    return c;
  }
  return threeWay(timerSignal->mSignalId, o.timerSignal->mSignalId);
}

SdlTimers::~SdlTimers() {
  for (SdlTimerElem* e : timerList) {
    delete e;
  }
}

bool SdlTimers::start() {
  // The period in ms is (clockResolution - 5) / 2 and must divide 60,000, so one turn of the wheel
  // is exactly one minute. A value of 25 gives 10 ms and 6,000 slots.
  if ((clockResolution - 5) % 2 != 0) {
    errorTrace("SdlTimers::start() - (clockResolution-5) % 2 != 0");
    return false;
  }
  const long period = (clockResolution - 5) / 2;
  if (period <= 0 || 60000 % period != 0) {
    errorTrace("SdlTimers::start() - 60,000 % timerPeriod != 0");
    return false;
  }
  {
    SdlRecursiveMutexGuard guard(mTimerMutex);
    // The wheel is built only once, here or by an earlier add(), so a second start() keeps the
    // timers already armed.
    if (timerPollLists.empty()) {
      timerPeriod = ACE_Time_Value(0, period * 1000);
      numberOfTimePeriods = static_cast<int>(60000 / period);
      timerPollLists.assign(static_cast<size_t>(numberOfTimePeriods), {});
      nextPollTimePeriodIndex = 0;
      nextPollTimePeriod = SdlTime::get_timevalue();
    }
  }
  // A poll thread that is already active is not started twice.
  if (pollThreadActive) {
    return true;
  }
  pollThreadActive = true;
  pollThreadRunning = true;
  if (SdlOS::create(startPollThread, this) != 0) {
    pollThreadActive = false;
    pollThreadRunning = false;
    errorTrace("Unable to start timer service thread.");
    return false;
  }
  return true;
}

void SdlTimers::stop() {
  pollThreadActive = false;
  // Waits at most 1,000 × 1 ms for the thread to see the flag and leave, and returns even if it
  // has not.
  for (int i = 0; i < 1000 && pollThreadRunning.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int SdlTimers::add(const SdlProcessId& process, SdlTimer& timer, unsigned timeInMillis) {
  // Example: 2,500 ms becomes 2 s and 500,000 µs.
  return add(
      process, timer,
      ACE_Time_Value(timeInMillis / 1000, static_cast<suseconds_t>(timeInMillis % 1000) * 1000));
}

int SdlTimers::add(const SdlProcessId& process, SdlTimer& timer, ACE_Time_Value sleepTime) {
  const long requested = static_cast<long>(sleepTime.sec()) * 1000 + sleepTime.usec() / 1000;
  // Any length shorter than one period, zero included, is logged and armed for one period instead.
  if (requested < periodMillis()) {
    char text[256];
    std::snprintf(text, sizeof text, "SdlTimers::add() - timer length appears invalid: %ld",
                  requested);
    errorTrace(text);
    sleepTime = timerPeriod;
  }
  SdlRecursiveMutexGuard guard(mTimerMutex);
  if (timerPollLists.empty()) {
    // Armed before start(): the wheel begins now.
    numberOfTimePeriods = static_cast<int>(60000 / periodMillis());
    timerPollLists.assign(static_cast<size_t>(numberOfTimePeriods), {});
    nextPollTimePeriod = SdlTime::get_timevalue();
  }
  // Arming again replaces: an armed timer with the same process, key and signal id is removed
  // first.
  remove_i(process, timer);
  ACE_Time_Value expiry = SdlTime::get_timevalue() + sleepTime;
  // A timer expiring before the next period boundary goes in the slot polled next.
  int slot = nextPollTimePeriodIndex;
  if (expiry >= nextPollTimePeriod) {
    ACE_Time_Value distance = expiry - nextPollTimePeriod;
    // Example: index 100, a 10 ms period and an expiry 2,345 ms past nextPollTimePeriod give 234
    // periods, so slot 334. Beyond one minute the slot wraps, and poll leaves the timer in place
    // until a later turn reaches its expiry.
    long periods = static_cast<long>(distance.msec()) / periodMillis();
    slot = static_cast<int>((periods + nextPollTimePeriodIndex) % numberOfTimePeriods);
  }
  // The wheel owns this copy, so the caller may reuse or delete its own timer.
  SdlSignal* copy = timer.createCopy();
  auto* elem = new SdlTimerElem(process, static_cast<SdlTimer*>(copy), expiry, slot);
  timerList.insert(elem);
  timerPollLists[static_cast<size_t>(slot)].push_back(elem);
  ++numberTimersPopped;
  return 0;
}

void SdlTimers::remove(const SdlProcessId& process, SdlTimer& timer) {
  SdlRecursiveMutexGuard guard(mTimerMutex);
  remove_i(process, timer);
}

void SdlTimers::remove_i(const SdlProcessId& process, SdlTimer& timer) {
  // The key's -1 list id keeps its destructor from deleting the caller's timer.
  SdlTimerElem key(process, &timer, ACE_Time_Value::zero, -1);
  auto it = timerList.find(&key);
  if (it == timerList.end()) {
    return;
  }
  SdlTimerElem* elem = *it;
  timerList.erase(it);
  // An element's timerListId is the wheel slot it was filed in.
  timerPollLists[static_cast<size_t>(elem->timerListId)].remove(elem);
  delete elem;
}

bool SdlTimers::isActive(const SdlProcessId& process, SdlTimer& timer) {
  SdlRecursiveMutexGuard guard(mTimerMutex);
  SdlTimerElem key(process, &timer, ACE_Time_Value::zero, -1);
  return timerList.count(&key) != 0;
}

size_t SdlTimers::armedCount() {
  SdlRecursiveMutexGuard guard(mTimerMutex);
  return timerList.size();
}

void SdlTimers::poll(const ACE_Time_Value& now) {
  SdlRecursiveMutexGuard guard(mTimerMutex);
  if (timerPollLists.empty()) {
    return;
  }
  // Catches up: every period that has ended by now is polled in order, so a late pass fires
  // everything it missed.
  while (nextPollTimePeriod + timerPeriod <= now) {
    std::list<SdlTimerElem*>& slot = timerPollLists[static_cast<size_t>(nextPollTimePeriodIndex)];
    for (auto it = slot.begin(); it != slot.end();) {
      SdlTimerElem* elem = *it;
      // Timers whose expiry lies in a later turn of the wheel stay in the slot.
      if (elem->expirationTime > now) {
        ++it;
        continue;
      }
      timerList.erase(elem);
      SdlTimer* signal = elem->timerSignal;
      // Fired timers arrive as if sent by the timer service of this node and application, instance
      // 1.
      signal->mSenderPid =
          SdlProcessId(SdlService::myNodeId, SdlService::myAppId, kTimerServiceNumber, 1);
      signal->mDestinationPid = elem->processId;
      // The signal outlives its element. The router, or the delete below, takes it over.
      elem->deleteTimerSignal = false;
      delete elem;
      it = slot.erase(it);
      ++numberTimersPopped;
      if (SdlService::sdlRouter != nullptr) {
        SdlService::sdlRouter->enqueueSignal(signal);
      } else {
        delete signal;
      }
    }
    nextPollTimePeriod += timerPeriod;
    nextPollTimePeriodIndex = (nextPollTimePeriodIndex + 1) % numberOfTimePeriods;
  }
}

void* SdlTimers::startPollThread(void* timers) {
  static_cast<SdlTimers*>(timers)->pollThread();
  return nullptr;
}

void SdlTimers::pollThread() {
  {
    // The watchdog registration ends with this block, before pollThreadRunning is cleared for
    // stop().
    SdlThreadMonitor monitor("SDL Timer Thread");
    char text[128];
    std::snprintf(text, sizeof text, "SDL Timer Services started. ThreadId: 0x%lx", SdlOS::self());
    errorTrace(text);
    while (pollThreadActive) {
      try {
        poll(SdlTime::get_timevalue());
      } catch (...) {
        // A failed pass must not end the timer service; the next pass goes on.
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  pollThreadRunning = false;
}
