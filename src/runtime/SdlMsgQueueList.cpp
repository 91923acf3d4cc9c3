/*
 * Seven priority lists under one SdlCondition, filled by any number of producers and drained by
 * one consumer. Producers push a signal and signal the condition under the lock. The consumer
 * takes from the lowest index first and waits on the condition while every list is empty. wakeup()
 * and the destructor set wake or clear running to end a wait with no signal.
 */
#include "runtime/SdlMsgQueueList.h"

#include <chrono>
#include <mutex>
#include <thread>

SdlMsgQueueList::~SdlMsgQueueList() {
  running = false;
  wakeup();
  // A consumer still inside the queue gets up to one second to leave it.
  for (int i = 0; i < 1000 && mReadersInside.load() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool SdlMsgQueueList::enqueueSignal(void* signal, int priority) {
  if (!running) {
    return false;
  }
  const int index = queueIndex(priority);
  // SdlCondition satisfies BasicLockable, so std::scoped_lock locks its mutex directly.
  std::scoped_lock guard(mCondition);
  mLists[index].push_back(signal);
  grew(index);
  // The condition is signalled while the lock is held, so the push and the wake-up reach the
  // waiting consumer together.
  mCondition.signal();
  return true;
}

void* SdlMsgQueueList::take_i(int& index) {
  for (index = 0; index < kQueues; ++index) {
    if (!mLists[index].empty()) {
      void* signal = mLists[index].front();
      mLists[index].pop_front();
      --mQueueSize[index];
      return signal;
    }
  }
  return nullptr;
}

void* SdlMsgQueueList::takeNoWait(int& priority) {
  std::scoped_lock guard(mCondition);
  return take_i(priority);
}

void* SdlMsgQueueList::getSignalFromAQueue(int& d, int& h, int& n, int& l, int& lw, int& lz,
                                           int& db, int& priority) {
  if (!running) {
    return nullptr;
  }
  ++mReadersInside;
  void* signal = nullptr;
  int index = 0;
  {
    std::scoped_lock guard(mCondition);
    // The take is retried after each wait, so a wake-up that finds every list empty simply waits
    // again.
    while ((signal = take_i(index)) == nullptr) {
      if (wake || !running) {
        // wake is consumed here, so one wakeup() ends exactly one empty wait.
        wake = false;
        break;
      }
      mCondition.wait();
    }
    if (signal != nullptr) {
      sizesAfterTake(d, h, n, l, lw, lz, db);
    }
  }
  if (signal != nullptr) {
    priority = index;
    countHandled(index);
  }
  --mReadersInside;
  return signal;
}

void SdlMsgQueueList::wakeup() {
  std::scoped_lock guard(mCondition);
  wake = true;
  mCondition.signal();
}
