// The log queues: the handle's choice of kind, and the ring and stack with their wake-up pipe.
#include "runtime/SdlLogQueue.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "runtime/SdlLogQueueCirc.h"

// Only kSdlLogQueueLifo gets the stack; every other value, including list, UDP, TCP and pipe, gets
// the ring.
void SdlLogQueue::initQueue(SdlLogQueueType type) {
  if (type == kSdlLogQueueLifo) {
    mQueue = std::make_unique<SdlLogQueueLifo>();
  } else {
    mQueue = std::make_unique<SdlLogQueueCirc>();
  }
}

SdlLogQueuePiped::SdlLogQueuePiped() {
  if (::pipe(mSignalPipe) != 0) {
    std::printf("Unable to create sdl msg queue pipe. errstring: %s", std::strerror(errno));
    mSignalPipe[0] = mSignalPipe[1] = -1;
  }
}

SdlLogQueuePiped::~SdlLogQueuePiped() { close(); }

// Runs once through mClosed, though both the derived and this class's destructor call it.
void SdlLogQueuePiped::close() {
  if (mClosed) {
    return;
  }
  mClosed = true;
  running = false;
  // With running cleared and a token written, a reader blocked in read returns and leaves its
  // loop.
  wakeup();
  // A blocked reader gets up to a second to leave before the pipe goes.
  for (int i = 0; i < 1000 && mBlockedReaders.load() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The descriptors are taken out under the lock, so signal(), which also locks, never writes to
  // one being closed.
  int fds[2];
  {
    std::scoped_lock guard(lock);
    fds[0] = mSignalPipe[0];
    fds[1] = mSignalPipe[1];
    mSignalPipe[0] = mSignalPipe[1] = -1;
  }
  for (int fd : fds) {
    if (fd > 0) {
      ::close(fd);
    }
  }
}

// The ring or stack refuses when full; size and high-water mark change only on success.
bool SdlLogQueuePiped::enqueue(void* msg, bool signalReader) {
  bool wasEmpty;
  {
    std::scoped_lock guard(lock);
    if (!running || !push(msg)) {
      return false;
    }
    // Size changes only under the lock, so wasEmpty is true for just the enqueue that took the
    // queue from empty to one entry.
    int now = ++mSize;
    wasEmpty = now == 1;
    if (mHWM.load() < now) {
      mHWM = now;
    }
  }
  // signal() takes the lock itself, so it is called after the locked section ends.
  if (signalReader && wasEmpty) {
    signal();
  }
  return true;
}

void SdlLogQueuePiped::signal() {
  std::scoped_lock guard(lock);
  if (mSignalPipe[1] >= 0) {
    // Each write adds one four-byte token; a failed write is ignored.
    std::int32_t zero = 0;
    [[maybe_unused]] ssize_t n = ::write(mSignalPipe[1], &zero, sizeof zero);
  }
}

void* SdlLogQueuePiped::dequeue(bool block, int& count) {
  // The count of readers inside lets close wait for them before closing the pipe.
  ++mBlockedReaders;
  void* result = nullptr;
  while (running) {
    int readFd;
    {
      std::scoped_lock guard(lock);
      if (mSize.load() > 0) {
        result = pop();
        --mSize;
      }
      // count is what is left after this take, read under the same lock.
      count = mSize.load();
      readFd = mSignalPipe[0];
    }
    // A non-blocking call returns after one look; a blocking call also stops once wakeup() has set
    // wake.
    if (result != nullptr || !block || wake) {
      break;
    }
    std::int32_t token;
    // A token only ends the wait; the loop then looks at the queue again, so a stray token costs
    // one extra pass.
    if (readFd < 0 || ::read(readFd, &token, sizeof token) <= 0) {
      // Without a pipe there is nothing to wait on; yield instead of spinning hard.
      std::this_thread::yield();
    }
  }
  // Only a blocking call that came back empty clears wake, so one wakeup() ends one empty wait.
  if (result == nullptr && block) {
    wake = false;
  }
  --mBlockedReaders;
  return result;
}

void SdlLogQueuePiped::wakeup() {
  wake = true;
  signal();
}

bool SdlLogQueueCirc::push(void* msg) {
  // One slot always stays empty so that rd == wr means empty, leaving room for 65,535 entries;
  // e.g. wr 65535 wraps next to 0, and the push fails when rd is 0.
  unsigned next = wr + 1 == kMax ? 0 : wr + 1;
  if (next == rd) {
    return false;
  }
  queue[wr] = msg;
  wr = next;
  return true;
}

void* SdlLogQueueCirc::pop() {
  void* entry = queue[rd];
  // The slot is cleared so the ring holds no stale pointer.
  queue[rd] = nullptr;
  rd = rd + 1 == kMax ? 0 : rd + 1;
  return entry;
}

bool SdlLogQueueLifo::push(void* msg) {
  // tos counts the stacked entries; at 16,384 the push fails.
  if (tos >= kMax) {
    return false;
  }
  queue[tos++] = msg;
  return true;
}

// dequeue calls this only when mSize shows an entry, so tos is above zero here.
void* SdlLogQueueLifo::pop() {
  void* entry = queue[--tos];
  queue[tos] = nullptr;
  return entry;
}
