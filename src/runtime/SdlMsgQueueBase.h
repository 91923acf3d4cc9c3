// The seven-priority message queue: the router's, every threaded process's and the network
// service's. Any number of producers, exactly one consumer (the thread that takes). Signals are
// held by pointer and owned by the queue while queued. Priority 0 delete, 1 high, 2 normal,
// 3 low, 4 lowest, 6 dbUpdate; 5 and any other value go to the lazy queue; the queues are served
// in the order delete, high, normal, low, lowest, lazy, dbUpdate. Sizes, high-water marks and
// handled counts are atomics: other threads read them without a lock.
#pragma once

#include <atomic>

class SdlMsgQueueBase {
 public:
  // Queue index = priority (5 also for out-of-range values); served from index 0 up.
  static constexpr int kQueues = 7;

  SdlMsgQueueBase() = default;
  SdlMsgQueueBase(const SdlMsgQueueBase&) = delete;
  SdlMsgQueueBase& operator=(const SdlMsgQueueBase&) = delete;
  virtual ~SdlMsgQueueBase() = default;

  // Queues the signal at the priority; false (the caller keeps the signal) once the queue is
  // being destroyed.
  [[nodiscard]] virtual bool enqueueSignal(void* signal, int priority) = 0;
  // Blocks until a signal can be taken or the queue is woken (then null); gives the priority
  // taken at and the seven sizes right after the take.
  virtual void* getSignalFromAQueue(int& deleteSize, int& highSize, int& normalSize, int& lowSize,
                                    int& lowestSize, int& lazySize, int& dbUpdateSize,
                                    int& priority) = 0;
  // Makes a blocked or the next empty take return null once.
  virtual void wakeup() = 0;
  // Takes the next signal without waiting, or null; for the owner emptying a queue it deletes.
  virtual void* takeNoWait(int& priority) = 0;

  static int queueIndex(int priority);
  int size(int priority) const { return mQueueSize[queueIndex(priority)].load(); }
  int highWaterMark(int priority) const { return mQueueHWM[queueIndex(priority)].load(); }
  // Signals that found their ring full and waited in the overflow list instead.
  long overflowCount() const { return mOverflowCount.load(); }

  void resetQueueCounts() { resetQueueCountsFlag = true; }
  void setQueuesHitZero() { queuesHitZeroInLastSecond = true; }
  bool getQueuesHitZero() const { return !resetQueueCountsFlag && queuesHitZeroInLastSecond; }
  long getHighPrioritySignalsHandled() const { return handled(1); }
  long getNormalPrioritySignalsHandled() const { return handled(2); }
  long getLowPrioritySignalsHandled() const { return handled(3); }
  long getLowestPrioritySignalsHandled() const { return handled(4); }
  long getLazyPrioritySignalsHandled() const { return handled(5); }
  long getDbUpdatePrioritySignalsHandled() const { return handled(6); }

 protected:
  // Called by the consumer after each take (not for the delete queue).
  void countHandled(int index);
  void sizesAfterTake(int& d, int& h, int& n, int& l, int& lw, int& lz, int& db) const;
  void grew(int index);

  std::atomic<int> mQueueSize[kQueues] = {};
  std::atomic<int> mQueueHWM[kQueues] = {};
  std::atomic<long> mHandled[kQueues] = {};
  std::atomic<long> mOverflowCount{0};
  std::atomic<bool> resetQueueCountsFlag{false};
  std::atomic<bool> queuesHitZeroInLastSecond{false};

 private:
  long handled(int index) const { return resetQueueCountsFlag ? 0 : mHandled[index].load(); }
};
