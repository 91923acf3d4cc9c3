// The log queues: capacity of the ring and the stack, order, counts, and the wake-up of a
// blocked reader.
#include "runtime/SdlLogQueue.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include "RuntimeFixture.h"

namespace runtime_test {
namespace {

void* entry(uintptr_t n) { return reinterpret_cast<void*>(n); }

TEST(SdlLogQueueTest, RingHolds65535EntriesInArrivalOrder) {
  SdlLogQueue q(kSdlLogQueueCirc);
  for (uintptr_t i = 1; i <= 65535; ++i) {
    ASSERT_TRUE(q.queue().enqueue(entry(i), false)) << i;
  }
  EXPECT_FALSE(q.queue().enqueue(entry(70000), false));
  int left = -1;
  EXPECT_EQ(q.queue().dequeue(false, left), entry(1));
  EXPECT_EQ(left, 65534);
  EXPECT_TRUE(q.queue().enqueue(entry(70000), false));
  EXPECT_EQ(q.queue().hwm(), 65535);
}

TEST(SdlLogQueueTest, StackReturnsTheNewestAndHolds16384) {
  SdlLogQueue q(kSdlLogQueueLifo);
  for (uintptr_t i = 1; i <= 16384; ++i) {
    ASSERT_TRUE(q.queue().enqueue(entry(i), false));
  }
  EXPECT_FALSE(q.queue().enqueue(entry(1), false));
  int left = 0;
  EXPECT_EQ(q.queue().dequeue(false, left), entry(16384));
  EXPECT_EQ(left, 16383);
}

TEST(SdlLogQueueTest, CountsWhatIsLeft) {
  SdlLogQueue q(kSdlLogQueuePipe);  // every other type is a ring
  int left = -1;
  EXPECT_EQ(q.queue().dequeue(false, left), nullptr);
  EXPECT_EQ(left, 0);
  EXPECT_TRUE(q.queue().empty());
  for (uintptr_t i = 1; i <= 3; ++i) {
    q.queue().enqueue(entry(i), false);
  }
  EXPECT_EQ(q.queue().dequeue(false, left), entry(1));
  EXPECT_EQ(left, 2);
}

// A reader blocked on an idle queue returns with nothing after wakeup(); the next reader blocks
// again (the wake-up is used up) and takes the one line written into the idle queue. Each
// hand-over waits until the reader sleeps in its read of the pipe: the queue has no period of
// its own, so only its wake-up can end that sleep.
TEST(SdlLogQueueTest, ABlockedReaderGetsTheEntryOrReturnsAfterWakeup) {
  SdlLogQueue q(kSdlLogQueueCirc);
  const auto take = [&] {
    int left = -1;
    return q.queue().dequeue(true, left);
  };
  const auto release = [&] { q.queue().wakeup(); };
  {
    BlockedTaker first(take, release);
    ASSERT_TRUE(first.sleeps(SYS_read));
    q.queue().wakeup();
    ASSERT_TRUE(first.returns());
    EXPECT_EQ(first.taken(), nullptr);
  }
  BlockedTaker second(take, release);
  ASSERT_TRUE(second.sleeps(SYS_read)) << "a used wake-up released the next reader";
  ASSERT_TRUE(q.queue().enqueue(entry(5), true));
  ASSERT_TRUE(second.returns()) << "the line did not wake the reader";
  EXPECT_EQ(second.taken(), entry(5));
  EXPECT_TRUE(q.queue().empty());
}

}  // namespace
}  // namespace runtime_test
