// The read-write lock and the thread-safe map: results, readers together, writers alone, and
// the map's operations from several threads at once (bounded in count).
#include "servicecore/RWLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "servicecore/ThreadSafeMap.h"

namespace {

// Both reads are taken before either is released, so the first Unlock has to leave the second
// reader's hold in place. ErrorCode is read before and after the sequence; it should stay 0 when
// every call succeeds.
TEST(RWLockTest, OperationsReportTheirResult) {
  RWLock lock;
  EXPECT_EQ(lock.ErrorCode(), 0);
  EXPECT_TRUE(lock.LockForRead());
  EXPECT_TRUE(lock.LockForRead());  // a second reader
  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(lock.Unlock());
  EXPECT_TRUE(lock.LockForWrite());
  EXPECT_TRUE(lock.Unlock());
  EXPECT_EQ(lock.ErrorCode(), 0);
}

TEST(RWLockTest, WritersExcludeEveryoneAndReadersShare) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  RWLock lock;
  std::atomic<int> readers{0};
  std::atomic<int> writers{0};
  std::atomic<bool> violated{false};
  long counter = 0;  // guarded by lock
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Every fourth round of each thread is a write, shifted by t so the threads write in
        // different rounds. 2000 rounds divide evenly by 4, so each thread writes 500 times, and
        // the 8 threads write 4000 times in all, which is the count checked at the end.
        if ((i + t) % 4 == 0) {
          RWLockWriteGuard guard(lock);
          // fetch_add returns the count before the increment, so a nonzero value means another
          // writer was inside. Any reader still counted means a read overlapped this write.
          if (writers.fetch_add(1) != 0 || readers.load() != 0) {
            violated = true;
          }
          // counter is a plain long, so only the lock's exclusion keeps these increments from
          // being lost.
          ++counter;
          writers.fetch_sub(1);
        } else {
          RWLockReadGuard guard(lock);
          // The reader counts itself while it holds the guard, so a writer that got in during the
          // read would find readers above zero.
          readers.fetch_add(1);
          if (writers.load() != 0) {
            violated = true;
          }
          readers.fetch_sub(1);
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_FALSE(violated);
  EXPECT_EQ(counter, kThreads * kRounds / 4);
}

TEST(ThreadSafeMapTest, FirstTokenStaysAndErasedIdsReadEmpty) {
  ThreadSafeMap<unsigned long, std::string> map;
  map.insertToMap(7, "first");
  map.insertToMap(7, "second");
  EXPECT_EQ(map.getFromMap(7), "first");
  EXPECT_EQ(map.getFromMap(8), "");
  map.eraseFromMap(7);
  EXPECT_EQ(map.getFromMap(7), "");
  map.eraseFromMap(7);  // absent: nothing happens
}

TEST(ThreadSafeMapTest, ConcurrentInsertReadEraseKeepEveryOwnEntry) {
  constexpr unsigned long kThreads = 8;
  constexpr unsigned long kIds = 500;
  ThreadSafeMap<unsigned long, std::string> map;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (unsigned long t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned long i = 0; i < kIds; ++i) {
        const unsigned long id = t * kIds + i;
        const std::string token = "token-" + std::to_string(id);
        map.insertToMap(id, token);
        if (map.getFromMap(id) != token) {
          ++mismatches;
        }
        if (i % 2 == 0) {
          map.eraseFromMap(id);
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(mismatches, 0);
  for (unsigned long id = 0; id < kThreads * kIds; ++id) {
    const std::string expected = (id % kIds) % 2 == 0 ? "" : "token-" + std::to_string(id);
    ASSERT_EQ(map.getFromMap(id), expected) << id;
  }
}

}  // namespace
