// Rows, owning row lists and the lock hooks.
#include "imdb/Row.h"

#include <gtest/gtest.h>

#include "HostLock.h"

namespace {

struct CountedRow : QTFTPDB_ROW {
  explicit CountedRow(int& alive) : QTFTPDB_ROW(7), m_alive(alive) { ++m_alive; }
  ~CountedRow() override { --m_alive; }
  int& m_alive;
};

TEST(RowTest, NumbersStartAtZeroAndCopyAlong) {
  QTFTPDB_ROW row(111);
  EXPECT_EQ(row.row_idx_m, 0);
  EXPECT_EQ(row.table_idx_m, 111);
  row.row_idx_m = 4;
  QTFTPDB_ROW copy(row);
  EXPECT_EQ(copy.row_idx_m, 4);
  EXPECT_EQ(copy.table_idx_m, 111);
}

TEST(RowTest, ListOwnsAndDeletesItsRows) {
  int alive = 0;
  {
    QTFTPDB_ROW_LIST list;
    for (int i = 0; i < 3; ++i) {
      list.push_back(new CountedRow(alive));
    }
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(list.size(), 3u);
  }
  EXPECT_EQ(alive, 0);
  QTFTPDB_ROW_LIST list;
  list.push_back(new CountedRow(alive));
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
    EXPECT_EQ(qtftp::test::HostLock::depth(), 2);
  }
  EXPECT_EQ(qtftp::test::HostLock::depth(), 0);
  auto other = [] {};
  EXPECT_FALSE(QTFTPDB_LOCK::qtftpdb_lock_register(other, other, nullptr, nullptr));
  EXPECT_NE(QTFTPDB_LOCK::qtftpdb_lock_acquire, static_cast<QTFTPDB_LOCK::LockFunc>(other));
}

}  // namespace
