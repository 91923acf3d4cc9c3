// The raw change queue's wake-ups: the monitor waiting on the empty queue wakes for an append and
// for signal(); the listener waiting for room wakes for a removal and, told to stop, for
// signal(). Each waiting thread sleeps before the test acts and waits with a period of a minute,
// so only the wake-up can end its wait within the test's bound.
#include "notify/DbMtQueue.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <string>

#include "support/BlockedTaker.h"

namespace {

using qtftp::test::BlockedTaker;

enum class Waiter { Consumer, Producer };
enum class Wake { Append, Remove, Signal };

struct WakeCase {
  const char* name;
  Waiter waiter;
  Wake wake;
  std::deque<int> left;  // the queue once the waiter returned
};

class DbMtQueueWakeTest : public ::testing::TestWithParam<WakeCase> {};

TEST_P(DbMtQueueWakeTest, AWaitingThreadWakesAtOnce) {
  const WakeCase& c = GetParam();
  DbMtQueue<int> q(1);
  std::atomic<bool> stop{false};
  const auto stopped = [&] { return stop.load(); };
  if (c.waiter == Waiter::Producer) {
    ASSERT_TRUE(q.append(1, stopped));
  }
  BlockedTaker waiting(
      [&]() -> void* {
        if (c.waiter == Waiter::Consumer) {
          q.waitForSignal(std::chrono::minutes(1));
        } else {
          q.append(2, stopped, std::chrono::minutes(1));
        }
        return nullptr;
      },
      [&] {
        stop = true;
        q.signal();
        int item = 0;
        q.removeFirst(item);
        q.append(0, stopped);
      });
  ASSERT_TRUE(waiting.sleeps(SYS_futex));
  int item = 0;
  switch (c.wake) {
    case Wake::Append:
      ASSERT_TRUE(q.append(3, stopped));
      break;
    case Wake::Remove:
      ASSERT_TRUE(q.removeFirst(item));
      break;
    case Wake::Signal:
      stop = true;
      q.signal();
      break;
  }
  ASSERT_TRUE(waiting.returns());
  std::deque<int> left;
  while (q.removeFirst(item)) {
    left.push_back(item);
  }
  EXPECT_EQ(left, c.left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbMtQueueWakeTest,
    ::testing::Values(WakeCase{"AnAppendWakesTheConsumer", Waiter::Consumer, Wake::Append, {3}},
                      WakeCase{"SignalWakesTheConsumer", Waiter::Consumer, Wake::Signal, {}},
                      WakeCase{"ARemovalWakesTheProducer", Waiter::Producer, Wake::Remove, {2}},
                      WakeCase{"SignalWakesAStoppedProducer", Waiter::Producer, Wake::Signal, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
