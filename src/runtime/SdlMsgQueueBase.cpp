/*
 * Maps priorities to queue indexes and keeps each queue's size, high-water mark and handled count,
 * with resets carried out by the consumer.
 */
#include "runtime/SdlMsgQueueBase.h"

int SdlMsgQueueBase::queueIndex(int priority) {
  // Example: priority 3 keeps index 3; -1, 5 and 9 all go to index 5, the lazy queue.
  return (priority >= 0 && priority <= 6) ? priority : 5;
}

void SdlMsgQueueBase::countHandled(int index) {
  if (index == 0) {
    return;
  }
  // A reset asked for from another thread is carried out here: counts 1 to 6 and the hit-zero flag
  // are cleared before this take is counted.
  if (resetQueueCountsFlag) {
    for (int i = 1; i < kQueues; ++i) {
      mHandled[i] = 0;
    }
    queuesHitZeroInLastSecond = false;
    resetQueueCountsFlag = false;
  }
  ++mHandled[index];
}

void SdlMsgQueueBase::sizesAfterTake(int& d, int& h, int& n, int& l, int& lw, int& lz,
                                     int& db) const {
  d = mQueueSize[0];
  h = mQueueSize[1];
  n = mQueueSize[2];
  l = mQueueSize[3];
  lw = mQueueSize[4];
  lz = mQueueSize[5];
  db = mQueueSize[6];
}

void SdlMsgQueueBase::grew(int index) {
  int now = ++mQueueSize[index];
  int mark = mQueueHWM[index].load();
  // The mark only rises: a failed exchange reloads mark and retries while now is still larger, so
  // concurrent producers never lower it.
  while (now > mark && !mQueueHWM[index].compare_exchange_weak(mark, now)) {
  }
}
