// The list kind of the seven-priority queue: growing lists under one mutex with a condition
// variable the consumer waits on. Producers: any thread; one consumer.
#pragma once

#include <atomic>
#include <list>

#include "runtime/SdlMsgQueueBase.h"
#include "runtime/SdlMutex.h"

class SdlMsgQueueList : public SdlMsgQueueBase {
 public:
  SdlMsgQueueList() = default;
  ~SdlMsgQueueList() override;

  // SdlMsgQueueBase
  bool enqueueSignal(void* signal, int priority) override;
  void* getSignalFromAQueue(int& deleteSize, int& highSize, int& normalSize, int& lowSize,
                            int& lowestSize, int& lazySize, int& dbUpdateSize,
                            int& priority) override;
  void wakeup() override;
  void* takeNoWait(int& priority) override;

 private:
  // Caller holds mCondition.
  void* take_i(int& index);

  SdlCondition mCondition;
  std::list<void*> mLists[kQueues];  // guarded by mCondition
  bool wake = false;                 // guarded by mCondition
  std::atomic<bool> running{true};
  std::atomic<int> mReadersInside{0};
};
