/*
 * Seven priority rings with overflow lists, filled by any number of producers and drained by one
 * consumer. Producers add to the ring of a priority under mLock, or to its overflow list once the
 * ring is full. The consumer takes from the lowest index first, and when every ring is empty it
 * sleeps in a read on the pipe. mReaderWaiting is set under the same lock, so the next producer
 * knows to write one byte to the pipe. wakeup() and the destructor end a wait with no signal: they
 * set wake or clear running and then write to the pipe.
 */
#include "runtime/SdlMsgQueueCirc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"

// If the pipe cannot be opened, both ends stay -1 and getSignalFromAQueue polls every millisecond
// instead of blocking.
SdlMsgQueueCirc::SdlMsgQueueCirc() { open(); }

SdlMsgQueueCirc::~SdlMsgQueueCirc() {
  running = false;
  wakeup();
  // A consumer still inside the queue gets up to one second to leave it.
  for (int i = 0; i < 1000 && mReadersInside.load() != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close();
}

void SdlMsgQueueCirc::open() {
  if (::pipe2(mPipe, O_CLOEXEC) != 0) {
    std::printf("Unable to create sdl msg queue pipe. errstring: %s\n", std::strerror(errno));
    mPipe[0] = mPipe[1] = -1;
    return;
  }
  int flags = ::fcntl(mPipe[1], F_GETFL);
  // Only the write end is made non-blocking, so a producer never stalls on a full pipe while the
  // read end still blocks the consumer.
  if (flags < 0 || ::fcntl(mPipe[1], F_SETFL, flags | O_NONBLOCK) != 0) {
    std::printf("failed to set flag with the error EAGAIN : %d\n", errno);
  }
}

void SdlMsgQueueCirc::close() {
  for (int& fd : mPipe) {
    if (fd > 0) {
      ::close(fd);
    }
    fd = -1;
  }
}

void SdlMsgQueueCirc::writeWakeup() {
  if (mPipe[1] < 0) {
    return;
  }
  // A full pipe (EAGAIN) already holds a pending wake-up.
  char x = 'x';
  (void)!::write(mPipe[1], &x, 1);
}

bool SdlMsgQueueCirc::enqueueSignal(void* signal, int priority) {
  if (!running) {
    return false;
  }
  const int index = queueIndex(priority);
  bool startedOverflow = false;
  bool wakeReader;
  {
    SdlGuard<SdlSpinLock> guard(mLock);
    SdlQueueCirc& ring = mRings[index];
    // Once the overflow list holds anything, new signals join it even if the ring has room again,
    // so every ring entry stays older than every overflow entry and take_i keeps FIFO order.
    if (!ring.overflow.empty() || ring.full()) {
      // This is true only when the overflow list goes from empty to non-empty, so one trace is
      // written per overflow episode, not one per signal.
      startedOverflow = ring.overflow.empty();
      ring.overflow.push_back(signal);
      ++mOverflowCount;
    } else {
      ring.queue[ring.wr] = signal;
      // full() keeps one slot unused so that rd == wr means empty; a ring therefore holds kSlots -
      // 1 = 65535 signals.
      ring.wr = (ring.wr + 1) % kSlots;
    }
    grew(index);
    // Only a sleeping consumer needs the pipe: a busy one finds the signal on its next take.
    wakeReader = mReaderWaiting;
    // The flag is cleared under the lock, so only the first producer after the consumer goes to
    // sleep writes to the pipe.
    mReaderWaiting = false;
  }
  if (wakeReader) {
    writeWakeup();
  }
  if (startedOverflow && SdlService::sdlSystemLog != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "SdlMsgQueueCirc: queue of priority %d full (%u signals); further signals wait "
                  "in its overflow list",
                  index, kSlots - 1);
    SdlService::sdlSystemLog->sdlErrorTrace(text, nullptr, nullptr);
  }
  return true;
}

// Index 0 is checked first, so a lower index always wins; within one index the ring drains before
// its overflow list.
void* SdlMsgQueueCirc::take_i(int& index) {
  for (index = 0; index < kQueues; ++index) {
    SdlQueueCirc& ring = mRings[index];
    if (ring.rd != ring.wr) {
      void* signal = ring.queue[ring.rd];
      ring.rd = (ring.rd + 1) % kSlots;
      --mQueueSize[index];
      return signal;
    }
    if (!ring.overflow.empty()) {
      void* signal = ring.overflow.front();
      ring.overflow.pop_front();
      --mQueueSize[index];
      return signal;
    }
  }
  return nullptr;
}

void* SdlMsgQueueCirc::takeNoWait(int& priority) {
  SdlGuard<SdlSpinLock> guard(mLock);
  return take_i(priority);
}

void* SdlMsgQueueCirc::getSignalFromAQueue(int& d, int& h, int& n, int& l, int& lw, int& lz,
                                           int& db, int& priority) {
  if (!running) {
    return nullptr;
  }
  // Counted so that the destructor can wait for this call to return before it closes the pipe.
  ++mReadersInside;
  void* signal = nullptr;
  for (;;) {
    int index = 0;
    {
      SdlGuard<SdlSpinLock> guard(mLock);
      signal = take_i(index);
      if (signal != nullptr) {
        sizesAfterTake(d, h, n, l, lw, lz, db);
      } else if (!wake) {
        // The flag is set before the lock is released, so any enqueue after a failed take sees it
        // and writes a byte; the read below cannot miss that signal.
        mReaderWaiting = true;
      }
    }
    if (signal != nullptr) {
      priority = index;
      countHandled(index);
      break;
    }
    if (wake || !running) {
      break;
    }
    if (mPipe[0] < 0) {
      // Without a pipe the consumer cannot block: poll.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    char drain[4096];
    (void)!::read(mPipe[0], drain, sizeof drain);
  }
  if (signal == nullptr) {
    // wake is cleared only when the call returns empty. A wakeup that raced with a found signal
    // stays set and ends the next call that finds nothing.
    wake = false;
  }
  --mReadersInside;
  return signal;
}

void SdlMsgQueueCirc::wakeup() {
  // wake is set before the byte is written, so the consumer sees it as soon as its read returns.
  wake = true;
  writeWakeup();
}
