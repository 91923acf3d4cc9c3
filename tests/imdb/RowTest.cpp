// Rows, owning row lists and the lock hooks, with and without a shared side.
#include "imdb/Row.h"

#include <gtest/gtest.h>

#include "HostLock.h"

namespace {

// Counts live instances through a shared counter, so a test can see when a list deletes its rows;
// 7 is passed as the table index.
struct CountedRow : QTFTPDB_ROW {
  explicit CountedRow(int& alive) : QTFTPDB_ROW(7), m_alive(alive) { ++m_alive; }
  ~CountedRow() override { --m_alive; }
  int& m_alive;
};

TEST(RowTest, NumbersStartAtZeroAndCopyAlong) {
  // The constructor argument becomes table_idx_m, and row_idx_m starts at 0.
  QTFTPDB_ROW row(111);
  EXPECT_EQ(row.row_idx_m, 0);
  EXPECT_EQ(row.table_idx_m, 111);
  row.row_idx_m = 4;
  // A copy keeps both numbers, including the row index set afterwards.
  QTFTPDB_ROW copy(row);
  EXPECT_EQ(copy.row_idx_m, 4);
  EXPECT_EQ(copy.table_idx_m, 111);
}

TEST(RowTest, ListOwnsAndDeletesItsRows) {
  int alive = 0;
  {
    QTFTPDB_ROW_LIST list;
    for (int i = 0; i < 3; ++i) {
      // The list takes raw pointers and owns them: leaving the scope deletes all three.
      list.push_back(new CountedRow(alive));
    }
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(list.size(), 3u);
  }
  EXPECT_EQ(alive, 0);
  QTFTPDB_ROW_LIST list;
  list.push_back(new CountedRow(alive));
  // clear deletes the row at once, and a second clear on the empty list changes nothing.
  list.clear();
  list.clear();
  EXPECT_EQ(list.size(), 0u);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(alive, 0);
}

TEST(RowTest, LockHooksAreOptionalAndTheFirstRegistrationHolds) {
  { QTFTPDB_LOCK unlocked; }  // no hooks: a no-op
  QTFTPDB_LOCK::nanosleep(1000);
  qtftp::test::HostLock::install();
  {
    QTFTPDB_LOCK outer;
    QTFTPDB_LOCK inner;  // the same thread takes it again
    // HostLock counts nesting depth: two holders on one thread give 2.
    EXPECT_EQ(qtftp::test::HostLock::depth(), 2);
  }
  EXPECT_EQ(qtftp::test::HostLock::depth(), 0);
  auto other = [] {};
  // A second registration is refused and leaves the first acquire hook in place.
  EXPECT_FALSE(QTFTPDB_LOCK::qtftpdb_lock_register(other, other, nullptr, nullptr));
  EXPECT_NE(QTFTPDB_LOCK::qtftpdb_lock_acquire, static_cast<QTFTPDB_LOCK::LockFunc>(other));
}

// Counts what each hook was called for.
struct HookCalls {
  // Net depths: each acquire adds one and each release takes one away, so 0 means every hold was
  // released.
  static inline int exclusive = 0;
  static inline int shared = 0;
  static void acquire() { ++exclusive; }
  static void release() { --exclusive; }
  static void acquireShared() { ++shared; }
  static void releaseShared() { --shared; }
  // Registration is refused while hooks are set, so each part of the test clears all four first.
  static void uninstall() {
    QTFTPDB_LOCK::qtftpdb_lock_acquire = nullptr;
    QTFTPDB_LOCK::qtftpdb_lock_release = nullptr;
    QTFTPDB_LOCK::qtftpdb_lock_acquire_shared = nullptr;
    QTFTPDB_LOCK::qtftpdb_lock_release_shared = nullptr;
  }
};

TEST(RowTest, LookupsTakeTheSharedSideWhenTheHostGivesOneAndTheLockOtherwise) {
  qtftp::test::HostLock::install();
  {
    QTFTPDB_READ_LOCK read;
    EXPECT_EQ(qtftp::test::HostLock::depth(), 1) << "no shared side: the recursive lock";
  }
  EXPECT_EQ(qtftp::test::HostLock::depth(), 0);

  HookCalls::uninstall();
  // Exclusive pair, two null hooks, then a shared pair.
  ASSERT_TRUE(QTFTPDB_LOCK::qtftpdb_lock_register(&HookCalls::acquire, &HookCalls::release, nullptr,
                                                  nullptr, &HookCalls::acquireShared,
                                                  &HookCalls::releaseShared));
  {
    QTFTPDB_READ_LOCK read;
    QTFTPDB_LOCK write;
    // The read lock used the shared pair and the write lock the exclusive one.
    EXPECT_EQ(HookCalls::shared, 1);
    EXPECT_EQ(HookCalls::exclusive, 1);
  }
  EXPECT_EQ(HookCalls::shared, 0);
  EXPECT_EQ(HookCalls::exclusive, 0);

  // Half a shared side is none: acquire and release must come from one lock.
  HookCalls::uninstall();
  // Only the shared acquire is given, without its release.
  ASSERT_TRUE(QTFTPDB_LOCK::qtftpdb_lock_register(&HookCalls::acquire, &HookCalls::release, nullptr,
                                                  nullptr, &HookCalls::acquireShared, nullptr));
  {
    QTFTPDB_READ_LOCK read;
    // The read lock therefore falls back to the exclusive pair.
    EXPECT_EQ(HookCalls::shared, 0);
    EXPECT_EQ(HookCalls::exclusive, 1);
  }
  // Leaves no hooks behind for later tests.
  HookCalls::uninstall();
}

}  // namespace
