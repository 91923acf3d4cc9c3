// Column statistics and the utilities beside them.
#include "imdb/Stats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Used as the column key of every step below; the report lists only columns that received a value,
// so a removal under another name must not add a second line.
const char kName[] = "name";

TEST(StatsTest, ColumnSizesKeepExtremesAndTheTotalHeld) {
  QTFTPDB_STATS stats;
  // Each value is counted as its length plus 24: "ab" counts 26 and "abcd" counts 28, so the total
  // after both inserts is 26 + 28 = 54.
  QTFTPDB_UTIL::column_size_update(stats, kName, "ab", true);
  QTFTPDB_UTIL::column_size_update(stats, kName, "abcd", true);
  const QTFTPDB_COLUMN_STATS& col = stats.column_sizes_m.at(kName);
  EXPECT_EQ(col.min_size, 26);
  EXPECT_EQ(col.max_size, 28);
  EXPECT_EQ(col.total_size, 54);
  // A removal takes its size off the total only (54 − 28 = 26); the minimum and maximum keep the
  // extremes ever stored.
  QTFTPDB_UTIL::column_size_update(stats, kName, "abcd", false);
  EXPECT_EQ(col.min_size, 26);
  EXPECT_EQ(col.max_size, 28);
  EXPECT_EQ(col.total_size, 26);
  // A removal under a column that was never inserted creates no entry, so the map still holds one
  // column.
  QTFTPDB_UTIL::column_size_update(stats, "other", "x", false);
  EXPECT_EQ(stats.column_sizes_m.size(), 1u);
  std::string info;
  QTFTPDB_UTIL::column_size_info(stats, info);
  // The report is one header line, then one "name, min, max, total" line per column.
  EXPECT_EQ(info, "column_name, min_size, max_size, total_size\nname, 26, 28, 26\n");
  stats.clear();
  info.clear();
  // After clear() the map is empty and only the header line is written.
  QTFTPDB_UTIL::column_size_info(stats, info);
  EXPECT_EQ(info, "column_name, min_size, max_size, total_size\n");
}

// Two column names in one text, so that the report's order (that of the name addresses) is known.
const char kColumnNames[] = "name\0description";
const char* const kFirst = kColumnNames;
// Points at "description", which starts 5 characters in, just past "name" and its terminator, so
// kFirst always has the lower address.
const char* const kSecond = kColumnNames + 5;

// Values whose counted sizes (length + 24) tell the minimum, maximum and total apart, stored so
// that neither the smallest nor the largest comes first or last; the whole report is pinned.
TEST(StatsTest, TheReportHoldsTheSmallestAndLargestEverStoredAndTheTotalHeld) {
  // One call of column_size_update: the column, the value whose size is counted, and whether it is
  // stored or removed.
  struct Step {
    const char* column;
    std::string value;
    bool insert;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string report;  // after the header line
  };
  // First case traced: 27 + 25 + 31 + 28 = 111, with 25 arriving second and 31 third, so neither
  // extreme sits at either end of the order.
  const Case cases[] = {
      {"smallest second, largest third",
       {{kFirst, "abc", true},      // 27
        {kFirst, "a", true},        // 25
        {kFirst, "abcdefg", true},  // 31
        {kFirst, "abcd", true}},    // 28
       "name, 25, 31, 111\n"},
      {"largest second, smallest third",
       {{kFirst, "abcd", true},      // 28
        {kFirst, "abcdefgh", true},  // 32
        {kFirst, "ab", true},        // 26
        {kFirst, "abcde", true}},    // 29
       "name, 26, 32, 115\n"},
      {"the smallest and the largest removed keep their marks",
       {{kFirst, "abcd", true},        // 28
        {kFirst, "a", true},           // 25
        {kFirst, "abcdefghij", true},  // 34
        {kFirst, "abc", true},         // 27
        {kFirst, "a", false},
        {kFirst, "abcdefghij", false}},
       "name, 25, 34, 55\n"},
      {"two columns kept apart",
       {{kSecond, "abcdef", true},         // 30
        {kFirst, "abcd", true},            // 28
        {kSecond, "", true},               // 24
        {kFirst, "abcdefghijk", true},     // 35
        {kSecond, "abcdefghijklm", true},  // 37
        {kFirst, "abc", true},             // 27
        {kSecond, "abcdefgh", true},       // 32
        {kFirst, "abcdefg", true}},        // 31
       "name, 27, 35, 121\ndescription, 24, 37, 123\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTFTPDB_STATS stats;
    for (const Step& step : c.steps) {
      QTFTPDB_UTIL::column_size_update(stats, step.column, step.value, step.insert);
    }
    // The text starts non-empty to show that column_size_info appends the report after what is
    // already there.
    std::string info = "before\n";
    QTFTPDB_UTIL::column_size_info(stats, info);
    EXPECT_EQ(info, "before\ncolumn_name, min_size, max_size, total_size\n" + c.report);
  }
}

// Digits, '-', ':' and '_' must come through unchanged; only the upper-case letters are lowered.
TEST(StatsTest, ToLowerChangesOnlyLetters) {
  std::string text = "AbC-09:_";
  QTFTPDB_UTIL::toLower(text);
  EXPECT_EQ(text, "abc-09:_");
}

TEST(StatsTest, ReadFileCutsLongLinesIntoPieces) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // 131,082 characters, longer than one read piece, so this line must come back cut into pieces.
  const std::string longLine(131072 + 10, 'x');
  std::fputs(("one\n" + longLine + "\nlast").c_str(), file);
  std::rewind(file);
  std::list<std::string> lines;
  // With a limit of 2 the call returns "one\n" and a first piece of 131,071 characters; the
  // remaining 11 characters, their line feed and "last" are left in the file.
  EXPECT_EQ(QTFTPDB_UTIL::readFile(file, lines, 2), 2);
  EXPECT_EQ(lines.front(), "one\n");
  EXPECT_EQ(lines.back().size(), 131071u);
  // The rest of the long line and "last" make the 2 lines read; "last" has no line feed because
  // the file ends there.
  EXPECT_EQ(QTFTPDB_UTIL::readFile(file, lines, 256), 2);
  EXPECT_EQ(lines.back(), "last");
  // At end of file, and for a null file, the call reads nothing and returns 0.
  EXPECT_EQ(QTFTPDB_UTIL::readFile(file, lines, 256), 0);
  EXPECT_EQ(QTFTPDB_UTIL::readFile(nullptr, lines, 256), 0);
  std::fclose(file);
}

}  // namespace
