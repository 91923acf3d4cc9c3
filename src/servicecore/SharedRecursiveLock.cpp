// The reader slots and the writer's hand-shake. A reader adds itself to its slot and then
// looks for a writer; a writer raises its flag and then looks at the slots. Both orders are
// sequentially consistent, so of a reader and a writer arriving together at least one sees the
// other: the reader backs off, or the writer waits for it.
#include "servicecore/SharedRecursiveLock.h"

#include <chrono>
#include <thread>
#include <vector>

struct SharedRecursiveLock::Holds {
  int shared = 0;
  int exclusive = 0;
  bool slotHeld = false;  // this thread is counted in its slot
};

namespace {

std::atomic<std::size_t> nextLockId{0};
std::atomic<std::size_t> nextThreadSlot{0};

// The calling thread's reader slot, handed out in turn so that the threads of a pool spread
// over the slots.
std::size_t threadSlot(std::size_t slots) {
  thread_local const std::size_t slot = nextThreadSlot.fetch_add(1) % slots;
  return slot;
}

void pause(int round) {
  if (round < 64) {
    return;  // spin: a lookup is short
  }
  if (round < 128) {
    std::this_thread::yield();
    return;
  }
  // A reader that was preempted while it holds its slot can take a while.
  std::this_thread::sleep_for(std::chrono::microseconds(50));
}

}  // namespace

SharedRecursiveLock::SharedRecursiveLock() : m_id(nextLockId.fetch_add(1)) {}

SharedRecursiveLock::Holds& SharedRecursiveLock::holds() const {
  // Indexed by lock: every lock has its own depths on every thread.
  thread_local std::vector<Holds> table;
  if (table.size() <= m_id) {
    table.resize(m_id + 1);
  }
  return table[m_id];
}

void SharedRecursiveLock::enterSlot(Holds& mine) {
  Slot& slot = m_slots[threadSlot(kSlots)];
  for (;;) {
    slot.readers.fetch_add(1, std::memory_order_seq_cst);
    if (!m_writing.load(std::memory_order_seq_cst)) {
      mine.slotHeld = true;
      return;
    }
    // A writer holds the lock or waits for the slots: step back and queue behind it.
    slot.readers.fetch_sub(1, std::memory_order_seq_cst);
    std::scoped_lock wait(m_writer);
  }
}

void SharedRecursiveLock::leaveSlot(Holds& mine) {
  m_slots[threadSlot(kSlots)].readers.fetch_sub(1, std::memory_order_release);
  mine.slotHeld = false;
}

void SharedRecursiveLock::waitForReaders() const {
  for (const Slot& slot : m_slots) {
    for (int round = 0; slot.readers.load(std::memory_order_seq_cst) != 0; ++round) {
      pause(round);
    }
  }
}

void SharedRecursiveLock::lock() {
  Holds& mine = holds();
  if (mine.exclusive > 0) {
    ++mine.exclusive;
    return;
  }
  if (mine.slotHeld) {
    leaveSlot(mine);
  }
  m_writer.lock();
  m_writing.store(true, std::memory_order_seq_cst);
  waitForReaders();
  mine.exclusive = 1;
}

void SharedRecursiveLock::unlock() {
  Holds& mine = holds();
  if (--mine.exclusive > 0) {
    return;
  }
  m_writing.store(false, std::memory_order_seq_cst);
  m_writer.unlock();
  if (mine.shared > 0) {
    // The shared hold taken before (or inside) this exclusive one goes on.
    enterSlot(mine);
  }
}

void SharedRecursiveLock::lock_shared() {
  Holds& mine = holds();
  if (mine.shared++ > 0 || mine.exclusive > 0) {
    return;
  }
  enterSlot(mine);
}

void SharedRecursiveLock::unlock_shared() {
  Holds& mine = holds();
  if (--mine.shared == 0 && mine.slotHeld) {
    leaveSlot(mine);
  }
}

int SharedRecursiveLock::sharedDepth() const { return holds().shared; }

int SharedRecursiveLock::exclusiveDepth() const { return holds().exclusive; }
