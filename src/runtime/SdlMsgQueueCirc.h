// The ring kind of the seven-priority queue: one ring of 65,536 slots per priority (65,535
// usable), a short adaptive lock, and a non-blocking pipe on which the consumer sleeps when
// everything is empty. A signal that finds its ring full waits in an overflow list behind the
// ring (traced and counted) instead of being lost. Producers: any thread; one consumer.
#pragma once

#include <atomic>
#include <deque>
#include <memory>

#include "runtime/SdlMsgQueueBase.h"
#include "runtime/SdlMutex.h"

class SdlMsgQueueCirc : public SdlMsgQueueBase {
 public:
  static constexpr unsigned kSlots = 65536;

  SdlMsgQueueCirc();
  ~SdlMsgQueueCirc() override;

  // SdlMsgQueueBase
  bool enqueueSignal(void* signal, int priority) override;
  void* getSignalFromAQueue(int& deleteSize, int& highSize, int& normalSize, int& lowSize,
                            int& lowestSize, int& lazySize, int& dbUpdateSize,
                            int& priority) override;
  void wakeup() override;
  void* takeNoWait(int& priority) override;

 private:
  struct SdlQueueCirc {
    std::unique_ptr<void* []> queue { new void*[kSlots] };
    unsigned rd = 0;
    unsigned wr = 0;
    // Signals that arrived while the ring was full, oldest first; all newer than the ring's.
    std::deque<void*> overflow;
    bool full() const { return (wr + 1) % kSlots == rd; }
    bool empty() const { return rd == wr && overflow.empty(); }
  };

  void open();
  void close();
  void writeWakeup();
  // Caller holds mLock.
  void* take_i(int& index);

  SdlSpinLock mLock;
  SdlQueueCirc mRings[kQueues];  // guarded by mLock
  bool mReaderWaiting = false;   // guarded by mLock: the consumer sleeps on the pipe
  std::atomic<bool> running{true};
  std::atomic<bool> wake{false};
  std::atomic<int> mReadersInside{0};
  int mPipe[2] = {-1, -1};
};
