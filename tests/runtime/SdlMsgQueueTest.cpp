/*
 * Runs one set of checks against both queue kinds, the ring and the list, which SdlMsgQueue builds
 * from the test parameter. The checks cover strict priority order of takes, sizes reported after a
 * take, a wake-up that yields null only on an empty queue, a consumer blocked in another thread,
 * and the reset of the handled counts. A separate test fills SdlMsgQueueCirc past its slots to
 * check that overflow keeps every signal, in order. Entries are small integers cast to pointers
 * and are never dereferenced.
 */
#include "runtime/SdlMsgQueue.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <vector>

#include "runtime/SdlMsgQueueCirc.h"
#include "support/BlockedTaker.h"

namespace {

// Queue entries are opaque pointers; small integers stand in for signals.
void* item(std::uintptr_t n) { return reinterpret_cast<void*>(n); }
// A null entry reads as 0, and the wake-up tests compare against that.
std::uintptr_t number(void* p) { return reinterpret_cast<std::uintptr_t>(p); }

struct Taken {
  std::uintptr_t item;
  int priority;
};

// Takes one entry together with its priority; the seven size outputs are filled in by the queue
// but ignored here.
Taken take(SdlMsgQueueBase& q) {
  int d, h, n, l, lw, lz, db, priority = -1;
  void* p = q.getSignalFromAQueue(d, h, n, l, lw, lz, db, priority);
  return Taken{number(p), priority};
}

class SdlMsgQueueTest : public ::testing::TestWithParam<SdlMsgQueueType> {
 protected:
  // q refers into the queue that holder builds, so holder must be declared first: members are
  // initialised in declaration order.
  SdlMsgQueue holder{GetParam()};
  SdlMsgQueueBase& q = holder.queue();
};

TEST_P(SdlMsgQueueTest, TakesInStrictPriorityOrderAndOddPrioritiesAreLazy) {
  ASSERT_TRUE(q.enqueueSignal(item(1), kLowPriority));
  ASSERT_TRUE(q.enqueueSignal(item(2), kHighPriority));
  ASSERT_TRUE(q.enqueueSignal(item(3), kNormalPriority));
  ASSERT_TRUE(q.enqueueSignal(item(4), kDeletePriority));
  ASSERT_TRUE(q.enqueueSignal(item(5), kDbUpdatePriority));
  ASSERT_TRUE(q.enqueueSignal(item(6), 9));
  ASSERT_TRUE(q.enqueueSignal(item(7), kLowestPriority));
  std::vector<std::uintptr_t> order;
  for (int i = 0; i < 7; ++i) {
    order.push_back(take(q).item);
  }
  // The delete priority (item 4) comes first, then high, normal, low and lowest. Item 6 (priority
  // 9) and item 5 (kDbUpdatePriority) come after the lowest, with 6 before 5.
  EXPECT_EQ(order, (std::vector<std::uintptr_t>{4, 2, 3, 1, 7, 6, 5}));
  EXPECT_EQ(q.highWaterMark(kLazyPriority), 1);
}

TEST_P(SdlMsgQueueTest, SizesAfterTheTakeAreReported) {
  ASSERT_TRUE(q.enqueueSignal(item(1), kNormalPriority));
  ASSERT_TRUE(q.enqueueSignal(item(2), kNormalPriority));
  ASSERT_TRUE(q.enqueueSignal(item(3), kHighPriority));
  int d, h, n, l, lw, lz, db, priority;
  // Item 3 is taken before the two normal items because it has high priority; h and n then report
  // what is left after the take, 0 high and 2 normal.
  EXPECT_EQ(number(q.getSignalFromAQueue(d, h, n, l, lw, lz, db, priority)), 3u);
  EXPECT_EQ(priority, kHighPriority);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(n, 2);
}

TEST_P(SdlMsgQueueTest, WakeupGivesOneNullOnlyOnceTheQueueIsEmpty) {
  // On an empty queue, a wake-up makes the next take return null instead of waiting.
  q.wakeup();
  EXPECT_EQ(take(q).item, 0u);
  ASSERT_TRUE(q.enqueueSignal(item(1), kNormalPriority));
  ASSERT_TRUE(q.enqueueSignal(item(2), kNormalPriority));
  // With entries queued, the wake-up is held back: both entries come out first, and only then one
  // null.
  q.wakeup();
  EXPECT_EQ(take(q).item, 1u);
  EXPECT_EQ(take(q).item, 2u);
  EXPECT_EQ(take(q).item, 0u);
}

// The consumer sleeps (the ring in its read of the pipe, the list on its condition) before the
// signal is queued, so only the queue's wake-up can end its wait.
TEST_P(SdlMsgQueueTest, ABlockedReaderWakesForASignalFromAnotherThread) {
  qtftp::test::BlockedTaker reader(
      [&] {
        int d, h, n, l, lw, lz, db, priority = -1;
        return q.getSignalFromAQueue(d, h, n, l, lw, lz, db, priority);
      },
      [&] { q.wakeup(); });
  // The reader must be asleep where its kind waits: in a read of the pipe for the ring, or on a
  // futex for the list's condition.
  ASSERT_TRUE(reader.sleeps(GetParam() == kMsgQueueCirc ? SYS_read : SYS_futex));
  // Queued only after the reader sleeps, so this enqueue itself has to end the wait.
  ASSERT_TRUE(q.enqueueSignal(item(9), kLowPriority));
  ASSERT_TRUE(reader.returns()) << "the signal did not wake the consumer";
  EXPECT_EQ(number(reader.taken()), 9u);
}

TEST_P(SdlMsgQueueTest, ResetCountsReadZeroUntilTheNextTake) {
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(q.enqueueSignal(item(static_cast<std::uintptr_t>(i)), kNormalPriority));
  }
  take(q);
  take(q);
  EXPECT_EQ(q.getNormalPrioritySignalsHandled(), 2);
  q.setQueuesHitZero();
  // Clears both the handled count and the hit-zero flag that was set just before.
  q.resetQueueCounts();
  EXPECT_EQ(q.getNormalPrioritySignalsHandled(), 0);
  EXPECT_FALSE(q.getQueuesHitZero());
  take(q);
  // Counting starts again from zero, so the third take is counted as 1.
  EXPECT_EQ(q.getNormalPrioritySignalsHandled(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SdlMsgQueueTest, ::testing::Values(kMsgQueueCirc, kMsgQueueList),
                         [](const auto& info) {
                           return info.param == kMsgQueueCirc ? std::string("Ring")
                                                              : std::string("List");
                         });

TEST(SdlMsgQueueCircTest, AFullRingLosesNothingAndKeepsTheOrder) {
  SdlMsgQueueCirc q;
  // 5000 more signals than the ring has slots, so some of them must go to the overflow list.
  const std::uintptr_t total = SdlMsgQueueCirc::kSlots + 5000;
  for (std::uintptr_t i = 1; i <= total; ++i) {
    ASSERT_TRUE(q.enqueueSignal(item(i), kNormalPriority));
  }
  // The expected count treats the ring as holding kSlots - 1 entries, so the overflow is total -
  // kSlots + 1, which is 5001 here.
  EXPECT_EQ(q.overflowCount(), static_cast<long>(total - (SdlMsgQueueCirc::kSlots - 1)));
  // size counts the ring and the overflow list together.
  EXPECT_EQ(q.size(kNormalPriority), static_cast<int>(total));
  // Signals arriving while the overflow list drains queue behind it.
  for (std::uintptr_t i = 1; i <= total; ++i) {
    ASSERT_EQ(take(q).item, i);
    if (i == 10) {
      ASSERT_TRUE(q.enqueueSignal(item(total + 1), kNormalPriority));
    }
  }
  EXPECT_EQ(take(q).item, total + 1);
  EXPECT_EQ(q.size(kNormalPriority), 0);
}

}  // namespace
