// A walk gives the host lock back after every 0x100000 rows, pauses through the nanosleep hook,
// and goes on after the row it stopped at, or ends when that row went away.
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
// The pause (as g_pauses counts it) in which the row the walk stopped at goes, 0 for none: keys
// run from 0, so a walk's nth pause comes at key n * 0x100000 - 1.
int g_removeAtPause = 0;
int g_removeKey = 0;

void pause(unsigned nanoseconds) {
  EXPECT_EQ(nanoseconds, 1000u);
  ++g_pauses;
  g_heldDuringPause = qtftp::test::HostLock::depth();
  if (g_pauses == g_removeAtPause) {
    qtftpdb_get_tiny_table().remove(g_removeKey, nullptr);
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

// Rows are stored up to each count in turn: a walk makes no pause below 0x100000 rows, one from
// there and two from 0x200000 on, each time going on after the row it stopped at; a row gone in
// a pause ends the walk there.
TEST(LongWalkTest, PausesOncePerMillionRowsAndResumesOrStops) {
  qtftp::test::HostLock::install();
  QTFTPDB_LOCK::qtftpdb_nanosleep = &pause;
  auto& table = qtftpdb_get_tiny_table();
  QTFTPDB_TINY row;
  int stored = 0;
  const struct {
    int rows;
    int pauses;
  } cases[] = {{kPauseEvery - 1, 0},     {kPauseEvery, 1},     {kPauseEvery + 3, 1},
               {2 * kPauseEvery - 1, 1}, {2 * kPauseEvery, 2}, {2 * kPauseEvery + 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    for (; stored < c.rows; ++stored) {
      row.enum_m = stored;
      table.insert(stored, row, nullptr);
    }
    g_pauses = 0;
    EXPECT_EQ(walk(), c.rows);
    EXPECT_EQ(g_pauses, c.pauses);
    EXPECT_EQ(g_heldDuringPause, 0);  // the walk gave its lock back
  }

  {
    QTFTPDB_LOCK held;  // a caller that holds the lock keeps the table locked in the pause
    EXPECT_EQ(walk(), stored);
  }
  EXPECT_EQ(g_heldDuringPause, 1);

  g_pauses = 0;
  g_removeAtPause = 2;
  g_removeKey = 2 * kPauseEvery - 1;
  EXPECT_EQ(walk(), 2 * kPauseEvery);
  EXPECT_EQ(g_pauses, 2);

  g_pauses = 0;
  g_removeAtPause = 1;
  g_removeKey = kPauseEvery - 1;
  EXPECT_EQ(walk(), kPauseEvery);
  EXPECT_EQ(g_pauses, 1);
}

}  // namespace
