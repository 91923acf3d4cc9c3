// A walk over more than 0x100000 rows gives the host lock back once, pauses through the
// nanosleep hook, and goes on after the row it stopped at, or ends when that row went away.
#include <gtest/gtest.h>

#include "HostLock.h"
#include "generated/imdb/tiny.h"

QTFTPDB_TINY_TABLE& qtftpdb_get_tiny_table() {
  static QTFTPDB_TINY_TABLE table;
  return table;
}

namespace {

constexpr int kPauseEvery = 0x100000;
int g_pauses = 0;
int g_heldDuringPause = 0;
bool g_removeDuringPause = false;

void pause(unsigned nanoseconds) {
  EXPECT_EQ(nanoseconds, 1000u);
  ++g_pauses;
  g_heldDuringPause = qtftp::test::HostLock::depth();
  if (g_removeDuringPause) {
    // The row the walk stopped at: keys run from 0, so the 0x100000th row has key 0xFFFFF.
    qtftpdb_get_tiny_table().remove(kPauseEvery - 1, nullptr);
  }
}

bool countRows(const QTFTPDB_ROW&, const QTFTPDB_ROW&, bool&, void* app_object) {
  ++*static_cast<int*>(app_object);
  return false;  // take no text: only the walk matters here
}

int walk() {
  int walked = 0;
  QTFTPDB_STRING_LIST texts;
  QTFTPDB_ROW match;
  qtftpdb_get_tiny_table().to_xml_list(match, texts, countRows, &walked, QTFTPDB_CLEAR);
  return walked;
}

TEST(LongWalkTest, PausesOncePerMillionRowsAndResumesOrStops) {
  qtftp::test::HostLock::install();
  QTFTPDB_LOCK::qtftpdb_nanosleep = &pause;
  auto& table = qtftpdb_get_tiny_table();
  QTFTPDB_TINY row;
  for (int key = 0; key < kPauseEvery + 3; ++key) {
    row.enum_m = key;
    table.insert(key, row, nullptr);
  }
  EXPECT_EQ(walk(), kPauseEvery + 3);
  EXPECT_EQ(g_pauses, 1);
  EXPECT_EQ(g_heldDuringPause, 0);  // the walk gave its lock back

  {
    QTFTPDB_LOCK held;  // a caller that holds the lock keeps the table locked in the pause
    EXPECT_EQ(walk(), kPauseEvery + 3);
  }
  EXPECT_EQ(g_heldDuringPause, 1);

  g_removeDuringPause = true;
  EXPECT_EQ(walk(), kPauseEvery);
  EXPECT_EQ(g_pauses, 3);
}

}  // namespace
