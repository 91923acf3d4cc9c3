// The two kinds of log queue: SdlLogQueueCirc, a ring of 65,536 slots (one always empty), and
// SdlLogQueueLifo, a stack of 16,384. Both guard their indexes with one mutex and wake a reader
// blocked in dequeue through a pipe; entries are plain pointers the queue does not own.
#pragma once

#include <mutex>
#include <vector>

#include "runtime/SdlLogQueue.h"

// What both kinds share: the lock, the wake-up pipe and the closing flag.
class SdlLogQueuePiped : public SdlLogQueueBase {
 public:
  SdlLogQueuePiped();
  ~SdlLogQueuePiped() override;
  SdlLogQueuePiped(const SdlLogQueuePiped&) = delete;
  SdlLogQueuePiped& operator=(const SdlLogQueuePiped&) = delete;

  bool enqueue(void* msg, bool signalReader) override;
  void* dequeue(bool block, int& count) override;
  void wakeup() override;
  bool empty() override { return mSize.load() == 0; }

 protected:
  // Called under the lock.
  virtual bool push(void* msg) = 0;
  virtual void* pop() = 0;
  // Derived destructors call this first, so that no reader runs into a half-destroyed queue.
  void close();

 private:
  void signal();

  int mSignalPipe[2] = {-1, -1};  // guarded by lock
  std::atomic<bool> wake{false};
  std::atomic<bool> running{true};
  std::atomic<int> mBlockedReaders{0};
  bool mClosed = false;

 protected:
  std::mutex lock;
};

class SdlLogQueueCirc : public SdlLogQueuePiped {
 public:
  static constexpr unsigned kMax = 65536;
  SdlLogQueueCirc() : queue(kMax, nullptr) {}
  ~SdlLogQueueCirc() override { close(); }

 private:
  bool push(void* msg) override;
  void* pop() override;

  unsigned rd = 0;           // guarded by lock
  unsigned wr = 0;           // guarded by lock
  std::vector<void*> queue;  // guarded by lock
};

class SdlLogQueueLifo : public SdlLogQueuePiped {
 public:
  static constexpr unsigned kMax = 16384;
  SdlLogQueueLifo() : queue(kMax, nullptr) {}
  ~SdlLogQueueLifo() override { close(); }

 private:
  bool push(void* msg) override;
  void* pop() override;

  unsigned tos = 0;          // guarded by lock
  std::vector<void*> queue;  // guarded by lock
};
