// The pointer queues that move the signal-trace log's line buffers between threads: the lines
// waiting for the writer and the free buffers. SdlLogQueue is the owning handle that picks the
// kind (a bounded ring, first in first out, or a bounded stack); each queue can wake a reader
// blocked on it through a pipe. Any number of threads may append and remove.
#pragma once

#include <atomic>
#include <memory>

enum SdlLogQueueType {
  kSdlLogQueueList = 0,
  kSdlLogQueueCirc = 1,
  kSdlLogQueueLifo = 2,
  kSdlLogQueueUdp = 3,
  kSdlLogQueueTcp = 4,
  kSdlLogQueuePipe = 5,
};

class SdlLogQueueBase {
 public:
  virtual ~SdlLogQueueBase() = default;
  // False when the queue is closing or full; `signalReader` wakes a blocked reader when the
  // queue was empty.
  virtual bool enqueue(void* msg, bool signalReader) = 0;
  // The next entry and, in `count`, the entries left; null when empty (without `block`), after
  // a wakeup() (with `block`) or while closing.
  virtual void* dequeue(bool block, int& count) = 0;
  virtual void wakeup() = 0;
  virtual bool empty() = 0;

  int hwm() const { return mHWM.load(); }
  int size() const { return mSize.load(); }

 protected:
  std::atomic<int> mHWM{0};
  std::atomic<int> mSize{0};
};

class SdlLogQueue {
 public:
  SdlLogQueue() = default;
  explicit SdlLogQueue(SdlLogQueueType type) { initQueue(type); }

  // A stack for kSdlLogQueueLifo, a ring for every other type.
  void initQueue(SdlLogQueueType type);
  SdlLogQueueBase& queue() { return *mQueue; }

 private:
  std::unique_ptr<SdlLogQueueBase> mQueue;
};
