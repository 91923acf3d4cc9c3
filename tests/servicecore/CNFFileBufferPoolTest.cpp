// The request-time build buffers' pool: reuse, the bound on idle sets, leases beyond it, and
// concurrent leases never sharing a set.
#include "servicecore/CNFFileBufferPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

TEST(CNFFileBufferPoolTest, ALeaseEndedIsReusedByTheNext) {
  // The 2 bounds the idle sets, as the second test shows when five ended leases leave two idle.
  CNFFileBufferPool pool(2);
  const CNFFileBuffer* first = nullptr;
  {
    CNFFileBufferLease lease = pool.lease();
    first = lease.get();
    lease->xmlbuf[0] = 'x';
  }
  // Ending the lease returns its set to the idle list; the next lease gets the same address and no
  // new set is allocated.
  EXPECT_EQ(pool.idleCount(), 1u);
  CNFFileBufferLease again = pool.lease();
  EXPECT_EQ(again.get(), first);
  EXPECT_EQ(pool.allocatedCount(), 1u);
  EXPECT_EQ(pool.idleCount(), 0u);
}

TEST(CNFFileBufferPoolTest, LeasesBeyondTheIdleLimitAreFreedWhenTheyEnd) {
  CNFFileBufferPool pool(2);
  {
    std::vector<CNFFileBufferLease> leases;
    for (int i = 0; i < 5; ++i) {
      leases.push_back(pool.lease());
    }
    std::set<const CNFFileBuffer*> distinct;
    for (const CNFFileBufferLease& lease : leases) {
      distinct.insert(lease.get());
    }
    // All five leases are live at once, so five distinct sets must exist.
    EXPECT_EQ(distinct.size(), 5u) << "a set is never handed to two holders";
  }
  EXPECT_EQ(pool.idleCount(), 2u);
  // Of the five ended leases only 2 stay idle and 3 are freed; the allocated count stays at 5, so
  // it counts sets made over the pool's life, not sets alive now.
  EXPECT_EQ(pool.allocatedCount(), 5u);
}

TEST(CNFFileBufferPoolTest, ConcurrentHoldersEachHaveTheirOwnSet) {
  CNFFileBufferPool pool(4);
  std::atomic<int> clashes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&pool, &clashes, t] {
      for (int round = 0; round < 50; ++round) {
        CNFFileBufferLease lease = pool.lease();
        // Each thread writes its own mark, yields so others can run, and reads it back; a changed
        // mark means another holder wrote into the same set.
        const auto mark = static_cast<unsigned char>(t * 31 + round);
        lease->cnfbuf[0] = mark;
        std::this_thread::yield();
        if (lease->cnfbuf[0] != mark) {
          ++clashes;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_LE(pool.idleCount(), 4u);
  // Eight threads of 50 rounds can at most need one set per lease, plus slack: a loose upper
  // bound, not an exact count.
  EXPECT_LE(pool.allocatedCount(), 8u + 50u * 8u);
}
