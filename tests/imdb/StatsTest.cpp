// Column statistics and the utilities beside them.
#include "imdb/Stats.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

const char kName[] = "name";

TEST(StatsTest, ColumnSizesKeepExtremesAndTheTotalHeld) {
  QTFTPDB_STATS stats;
  QTFTPDB_UTIL::column_size_update(stats, kName, "ab", true);
  QTFTPDB_UTIL::column_size_update(stats, kName, "abcd", true);
  const QTFTPDB_COLUMN_STATS& col = stats.column_sizes_m.at(kName);
  EXPECT_EQ(col.min_size, 26);
  EXPECT_EQ(col.max_size, 28);
  EXPECT_EQ(col.total_size, 54);
  QTFTPDB_UTIL::column_size_update(stats, kName, "abcd", false);
  EXPECT_EQ(col.min_size, 26);
  EXPECT_EQ(col.max_size, 28);
  EXPECT_EQ(col.total_size, 26);
  QTFTPDB_UTIL::column_size_update(stats, "other", "x", false);
  EXPECT_EQ(stats.column_sizes_m.size(), 1u);
  std::string info;
  QTFTPDB_UTIL::column_size_info(stats, info);
  EXPECT_EQ(info, "column_name, min_size, max_size, total_size\nname, 26, 28, 26\n");
  stats.clear();
  info.clear();
  QTFTPDB_UTIL::column_size_info(stats, info);
  EXPECT_EQ(info, "column_name, min_size, max_size, total_size\n");
}

TEST(StatsTest, ToLowerChangesOnlyLetters) {
  std::string text = "AbC-09:_";
  QTFTPDB_UTIL::toLower(text);
  EXPECT_EQ(text, "abc-09:_");
}

TEST(StatsTest, ReadFileCutsLongLinesIntoPieces) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::string longLine(131072 + 10, 'x');
  std::fputs(("one\n" + longLine + "\nlast").c_str(), file);
  std::rewind(file);
  std::list<std::string> lines;
  EXPECT_EQ(QTFTPDB_UTIL::readFile(file, lines, 2), 2);
  EXPECT_EQ(lines.front(), "one\n");
  EXPECT_EQ(lines.back().size(), 131071u);
  EXPECT_EQ(QTFTPDB_UTIL::readFile(file, lines, 256), 2);
  EXPECT_EQ(lines.back(), "last");
  EXPECT_EQ(QTFTPDB_UTIL::readFile(file, lines, 256), 0);
  EXPECT_EQ(QTFTPDB_UTIL::readFile(nullptr, lines, 256), 0);
  std::fclose(file);
}

}  // namespace
