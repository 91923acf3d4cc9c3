// The tables' read-write lock: the depths of every nesting, readers inside together, a writer
// alone and waiting for the readers inside, a reader that asks for the exclusive side (alone
// and two at once), and readers that never see a writer's half-done change (bounded in count).
#include "servicecore/SharedRecursiveLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"

namespace {

using qtftp::test::waitUntil;

// Long enough for a thread that could enter to have entered; only ever waited out when the
// lock works, never when it fails.
constexpr auto kHeldOff = std::chrono::milliseconds(100);

TEST(SharedRecursiveLockTest, EitherSideNestsOnOneThreadAndUnwinds) {
  SharedRecursiveLock lock;
  struct Step {
    const char* name;
    void (SharedRecursiveLock::*op)();
    int shared;
    int exclusive;
  };
  const Step steps[] = {
      {"shared", &SharedRecursiveLock::lock_shared, 1, 0},
      {"shared again", &SharedRecursiveLock::lock_shared, 2, 0},
      {"exclusive inside shared", &SharedRecursiveLock::lock, 2, 1},
      {"exclusive again", &SharedRecursiveLock::lock, 2, 2},
      {"shared inside exclusive", &SharedRecursiveLock::lock_shared, 3, 2},
      {"release shared", &SharedRecursiveLock::unlock_shared, 2, 2},
      {"release exclusive", &SharedRecursiveLock::unlock, 2, 1},
      {"release exclusive again", &SharedRecursiveLock::unlock, 2, 0},
      {"release shared again", &SharedRecursiveLock::unlock_shared, 1, 0},
      {"release the first", &SharedRecursiveLock::unlock_shared, 0, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    (lock.*step.op)();
    EXPECT_EQ(lock.sharedDepth(), step.shared);
    EXPECT_EQ(lock.exclusiveDepth(), step.exclusive);
  }
  // Another lock's depths are its own.
  SharedRecursiveLock other;
  lock.lock_shared();
  EXPECT_EQ(other.sharedDepth(), 0);
  lock.unlock_shared();
}

TEST(SharedRecursiveLockTest, ReadersAreInsideTogether) {
  constexpr int kReaders = 4;
  SharedRecursiveLock lock;
  std::atomic<int> inside{0};
  std::atomic<int> sawAll{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      lock.lock_shared();
      ++inside;
      // Each stays until all are in: with one reader at a time none would see the others.
      if (waitUntil([&] { return inside.load() == kReaders; }, std::chrono::seconds(10))) {
        ++sawAll;
      }
      lock.unlock_shared();
    });
  }
  for (std::thread& reader : readers) {
    reader.join();
  }
  EXPECT_EQ(sawAll.load(), kReaders);
}

TEST(SharedRecursiveLockTest, AWriterWaitsForTheReadersInsideAndHoldsLaterReadersOff) {
  SharedRecursiveLock lock;
  lock.lock_shared();
  std::atomic<bool> writing{false};
  std::atomic<bool> release{false};
  std::thread writer([&] {
    lock.lock();
    writing = true;
    waitUntil([&] { return release.load(); });
    lock.unlock();
  });
  EXPECT_FALSE(waitUntil([&] { return writing.load(); }, kHeldOff)) << "a reader is inside";
  lock.unlock_shared();
  ASSERT_TRUE(waitUntil([&] { return writing.load(); }));

  std::atomic<bool> reading{false};
  std::thread reader([&] {
    lock.lock_shared();
    reading = true;
    lock.unlock_shared();
  });
  EXPECT_FALSE(waitUntil([&] { return reading.load(); }, kHeldOff)) << "the writer is inside";
  release = true;
  EXPECT_TRUE(waitUntil([&] { return reading.load(); }));
  writer.join();
  reader.join();
}

TEST(SharedRecursiveLockTest, AReaderTakingTheExclusiveSideKeepsItsReadAfterwards) {
  SharedRecursiveLock lock;
  std::atomic<bool> otherInside{false};
  std::atomic<bool> otherLeaves{false};
  std::thread other([&] {
    lock.lock_shared();
    otherInside = true;
    waitUntil([&] { return otherLeaves.load(); });
    lock.unlock_shared();
  });
  ASSERT_TRUE(waitUntil([&] { return otherInside.load(); }));
  lock.lock_shared();
  std::atomic<bool> exclusive{false};
  std::thread upgrade([&] {
    // This thread's own read: taken, then the exclusive side on top of it.
    lock.lock_shared();
    lock.lock();
    exclusive = true;
    lock.unlock();
    EXPECT_EQ(lock.sharedDepth(), 1);
    lock.unlock_shared();
  });
  EXPECT_FALSE(waitUntil([&] { return exclusive.load(); }, kHeldOff)) << "two readers inside";
  lock.unlock_shared();
  otherLeaves = true;
  EXPECT_TRUE(waitUntil([&] { return exclusive.load(); }));
  upgrade.join();
  other.join();
}

TEST(SharedRecursiveLockTest, TwoReadersTakingTheExclusiveSideAtOnceBothGetIt) {
  SharedRecursiveLock lock;
  std::atomic<int> reading{0};
  std::atomic<int> wrote{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      lock.lock_shared();
      ++reading;
      waitUntil([&] { return reading.load() == 2; });
      lock.lock();  // each waits for the other's read: neither may keep it while waiting
      ++wrote;
      lock.unlock();
      lock.unlock_shared();
    });
  }
  EXPECT_TRUE(waitUntil([&] { return wrote.load() == 2; }));
  for (std::thread& thread : threads) {
    thread.join();
  }
}

TEST(SharedRecursiveLockTest, ReadersNeverSeeAWritersChangeHalfDone) {
  constexpr int kReaders = 6;
  constexpr int kWriters = 2;
  constexpr int kRounds = 20000;
  SharedRecursiveLock lock;
  long first = 0;   // guarded by lock
  long second = 0;  // guarded by lock; always equal to first outside a writer
  std::atomic<int> torn{0};
  std::atomic<int> writes{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds / 10; ++i) {
        lock.lock();
        ++first;
        std::this_thread::yield();
        ++second;
        ++writes;
        lock.unlock();
      }
    });
  }
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        lock.lock_shared();
        lock.lock_shared();  // nested reads see the same
        if (first != second) {
          ++torn;
        }
        lock.unlock_shared();
        lock.unlock_shared();
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(writes.load(), kWriters * kRounds / 10);
  EXPECT_EQ(first, kWriters * kRounds / 10);
  EXPECT_EQ(second, first);
}

}  // namespace
