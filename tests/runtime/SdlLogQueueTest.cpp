// The log queues: capacity of the ring and the stack, order, counts, and the wake-up of a
// blocked reader.
#include "runtime/SdlLogQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

TEST(SdlLogQueueTest, ABlockedReaderGetsTheEntryOrReturnsAfterWakeup) {
  SdlLogQueue q(kSdlLogQueueCirc);
  std::atomic<void*> got{entry(99)};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    int left = 0;
    got = q.queue().dequeue(true, left);
    done = true;
  });
  q.queue().enqueue(entry(5), true);
  ASSERT_TRUE(waitUntil([&] { return done.load(); }));
  reader.join();
  EXPECT_EQ(got.load(), entry(5));

  done = false;
  std::thread sleeper([&] {
    int left = 0;
    got = q.queue().dequeue(true, left);
    done = true;
  });
  q.queue().wakeup();
  ASSERT_TRUE(waitUntil([&] { return done.load(); }));
  sleeper.join();
  EXPECT_EQ(got.load(), nullptr);
}

}  // namespace
}  // namespace runtime_test
